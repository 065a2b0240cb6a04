// The report program started on a virtual X server, with and without a
// window manager, beside no well folder, and with "-p" naming a well that is
// not there: its window says so in the lines it grows by under its buttons,
// and "Таблица" and "Диаграмма" are greyed, having nothing to work on;
// beside the well it asked for, the window keeps its designed size, says
// nothing, and both buttons are enabled. What killed builds left beside a
// well's report goes at the start.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/os/folder_lock.h"
#include "platform/os/process.h"
#include "platform/os/testing.h"
#include "platform/ui/canvas.h"
#include "platform/ui/testdata/screen_testing.h"
#include "platform/ui/testdata/virtual_screen_testing.h"
#include "programs/grouttab/testdata/stage_files.h"

namespace grouttab {
namespace {

namespace fs = std::filesystem;
using ui::testing::run_tool;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the window's own area lies on the screen, as the X server has it
// (under a window manager, inside its frame).
Box geometry(const std::string& window) {
    std::string out;
    Box b;
    if (run_tool({"xwininfo", "-id", window}, &out, 10000) != 0) return b;
    auto value = [&](const std::string& key) {
        const auto at = out.find(key);
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + key.size());
    };
    return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
}

// The program in a folder of its own, started with `argument`; the
// window's box once it shows, and the count of dark (text) pixels under its
// buttons, the window kept as test_output/<png>.
struct Seen {
    Box box;
    int dark_below_buttons = 0;
    // Dark (caption) pixels inside "Таблица" and "Диаграмма".
    int dark_in_table = 0, dark_in_diagram = 0;
};
Seen start_and_look(const std::string& folder, const std::string& argument, const std::string& png) {
    Seen seen;
    const std::string program = folder + "/Grouttab";
    fs::copy_file(std::string(STATION_BINARY_DIR) + "/bin/Grouttab", program);
    fs::permissions(program, fs::perms::owner_all);
    os::Process p;
    os::SpawnOptions o;
    o.program = program;
    o.args = {argument};
    o.null_stdio = true;
    EXPECT_TRUE(p.start(o));
    struct Kill {
        os::Process& p;
        ~Kill() { p.kill(); }
    } kill{p};
    std::string id;
    // Only a hung program takes this long (the sanitizer build on a loaded machine is slow).
    EXPECT_TRUE(os::testing::wait_until(
        [&] {
            std::string out;
            if (run_tool({"xdotool", "search", "--onlyvisible", "--name", "Отчет по цементированию"}, &out, 10000) !=
                    0 ||
                out.empty())
                return false;
            id = out.substr(0, out.find('\n'));
            seen.box = geometry(id);
            return seen.box.height > 0;
        },
        180000, 100))
        << "the window did not show";
    if (id.empty()) return seen;
    // The window paints once it shows; its buttons' row ends 143 down. Until
    // it paints, its area on the virtual screen is black, so dark pixels alone
    // do not say it is drawn: the face must be light, and the same count seen
    // on two grabs in a row, so a half-painted window is not the one judged.
    Seen last{};
    bool had_last = false;
    EXPECT_TRUE(os::testing::wait_until(
        [&] {
            ui::testing::ScreenGrab grab;
            if (!ui::testing::grab_screen(grab)) return false;
            const Box& b = seen.box;
            ui::TBitmap shot(b.width, b.height);
            int dark = 0, any_dark = 0, light = 0, table = 0, diagram = 0;
            // Inside a button's frame (client coordinates of its box).
            auto inside = [](int x, int y, int left) { return x >= left + 4 && x < left + 107 && y >= 116 && y < 139; };
            for (int y = 0; y < b.height && b.y + y < grab.height; ++y)
                for (int x = 0; x < b.width && b.x + x < grab.width; ++x) {
                    const std::uint32_t c = grab.color_at(b.x + x, b.y + y);
                    shot.Canvas().SetPixel(x, y, static_cast<ui::TColor>(c));
                    const bool is_dark = (c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60;
                    any_dark += is_dark;
                    light += (c & 0xFF) > 0xA0 && ((c >> 8) & 0xFF) > 0xA0 && ((c >> 16) & 0xFF) > 0xA0;
                    dark += is_dark && y > 150;
                    table += is_dark && inside(x, y, 8);
                    diagram += is_dark && inside(x, y, 153);
                }
            seen.dark_below_buttons = dark;
            seen.dark_in_table = table;
            seen.dark_in_diagram = diagram;
            const fs::path out = fs::path(STATION_BINARY_DIR) / "test_output";
            fs::create_directories(out);
            shot.SaveToFile((out / png).string());
            const bool drawn = any_dark > 100 && light > b.width * b.height / 2;
            const bool steady = had_last && last.dark_below_buttons == dark && last.dark_in_table == table &&
                                last.dark_in_diagram == diagram;
            last = seen;
            had_last = drawn;
            return drawn && steady;
        },
        60000, 200))
        << "the window was not painted";
    return seen;
}

void start_without_and_with_a_well(const std::string& how) {
    {  // No well folder beside the program.
        os::testing::TempDir folder;
        const Seen s = start_and_look(folder.path(), "-p7", "grouttab_start_no_well" + how + ".png");
        EXPECT_GT(s.box.height, 150 + 2 * 15) << "the window did not grow by the notice's lines";
        EXPECT_GT(s.dark_below_buttons, 200) << "nothing is written under the buttons";
        EXPECT_EQ(s.dark_in_table, 0) << "\"Таблица\" is not greyed";
        EXPECT_EQ(s.dark_in_diagram, 0) << "\"Диаграмма\" is not greyed";
    }
    {  // The well asked for is there: nothing to say.
        os::testing::TempDir folder;
        testing::write_well(folder.path(), "7", "2");
        const Seen s = start_and_look(folder.path(), "-p7", "grouttab_start_well" + how + ".png");
        EXPECT_EQ(s.box.height, 150);
        EXPECT_EQ(s.dark_below_buttons, 0);
        EXPECT_GT(s.dark_in_table, 30) << "\"Таблица\" shows no caption";
        EXPECT_GT(s.dark_in_diagram, 30) << "\"Диаграмма\" shows no caption";
    }
}

TEST(GrouttabStart, TheWindowSaysWhatItDidNotFind) {
    ui::testing::VirtualScreen screen;
    VIRTUAL_SCREEN_OR_SKIP(screen.start(), screen.error());
    ASSERT_TRUE(fs::exists(std::string(STATION_BINARY_DIR) + "/bin/Grouttab")) << "Grouttab is not built";
    {
        SCOPED_TRACE("without a window manager");
        start_without_and_with_a_well("");
    }
    SCOPED_TRACE("with a window manager");
    ui::testing::WindowManager wm;
    ASSERT_TRUE(wm.start()) << "no window manager: " << wm.error();
    start_without_and_with_a_well("_managed");
}

// What builds left beside well 7's report when the program starts: the
// folder of a build that took hold of it and was killed goes, however
// young; the folder of a living build and one that no build has held yet
// (made an instant ago, its build about to take hold) stay. Their times are
// a minute ahead, so that however slow the start, none is old enough for
// its age alone to tell.
TEST(GrouttabStart, ClearsTheFolderOfAKilledBuildHoweverYoung) {
    ui::testing::VirtualScreen screen;
    VIRTUAL_SCREEN_OR_SKIP(screen.start(), screen.error());
    ASSERT_TRUE(fs::exists(std::string(STATION_BINARY_DIR) + "/bin/Grouttab")) << "Grouttab is not built";
    os::testing::TempDir folder;
    testing::write_well(folder.path(), "7", "2");
    const std::string report = folder.path() + "/7/cement/report";
    const std::string killed = report + "/.grouttab-killed", living = report + "/.grouttab-living",
                      unheld = report + "/.grouttab-unheld";
    for (const std::string& f : {killed, living, unheld}) fs::create_directories(f);
    // Held by a process that then dies: the system drops its hold, its id
    // stays in the lock file.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        os::FolderHolderLock hold;
        ::_exit(hold.try_lock(killed, ".holder") == os::FolderHolderLock::Result::held ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the killed build's hold was not taken";
    os::FolderHolderLock alive;
    ASSERT_EQ(alive.try_lock(living, ".holder"), os::FolderHolderLock::Result::held) << alive.error();
    const auto ahead = fs::file_time_type::clock::now() + std::chrono::minutes(1);
    for (const std::string& f : {killed, living, unheld}) fs::last_write_time(f, ahead);

    start_and_look(folder.path(), "-p7", "grouttab_start_build_folders.png");
    EXPECT_FALSE(fs::exists(killed)) << "the killed build's folder was left";
    EXPECT_TRUE(fs::exists(living)) << "a living build's folder was taken";
    EXPECT_TRUE(fs::exists(unheld)) << "a folder no build has held yet was taken";
}

}  // namespace
}  // namespace grouttab
