// "Диаграмма" on a virtual X server, with and without a window manager:
// when the stage's data file is missing, or the desktop has no program for
// it, a box says why in Russian, naming the file, and Enter closes it; the
// same words go to the error log (standard error here).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os/process.h"
#include "platform/os/testing.h"
#include "platform/ui/testdata/screen_testing.h"
#include "platform/ui/testdata/virtual_screen_testing.h"
#include "programs/grouttab/testdata/stage_files.h"

namespace grouttab {
namespace {

namespace fs = std::filesystem;
using ui::testing::run_tool;

// The first visible window named `name`, waited for; empty when none came.
std::string window_named(const std::string& name, int timeout_ms) {
    std::string id;
    os::testing::wait_until(
        [&] {
            std::string out;
            if (run_tool({"xdotool", "search", "--onlyvisible", "--name", name}, &out, 10000) != 0 || out.empty())
                return false;
            id = out.substr(0, out.find('\n'));
            return true;
        },
        timeout_ms, 100);
    return id;
}

bool gone(const std::string& id) {
    return os::testing::wait_until([&] { return run_tool({"xdotool", "getwindowname", id}) != 0; }, 60000, 100);
}

// Presses "Диаграмма" in a program beside well 7 (stage 2) and returns what
// it logged once the box showed and Enter closed it.
std::string press_diagram(const std::string& folder, const std::string& path_first = "") {
    const std::string program = folder + "/Grouttab";
    if (!fs::exists(program)) {
        fs::copy_file(std::string(STATION_BINARY_DIR) + "/bin/Grouttab", program);
        fs::permissions(program, fs::perms::owner_all);
    }
    os::Process p;
    os::SpawnOptions o;
    o.program = "/bin/sh";
    const std::string path = path_first.empty() ? "" : "PATH='" + path_first + "':\"$PATH\" ";
    o.args = {"-c", path + "exec '" + program + "' -p7 2>'" + folder + "/err.txt' >/dev/null </dev/null"};
    EXPECT_TRUE(p.start(o));
    os::testing::KillAtEnd end(p);
    const std::string id = window_named("Отчет по цементированию", 180000);
    EXPECT_FALSE(id.empty()) << "the window did not show";
    if (id.empty()) return {};
    std::string box;
    // A press before the window takes input is lost: pressed again until
    // the box shows.
    EXPECT_TRUE(os::testing::wait_until(
        [&] {
            run_tool({"xdotool", "mousemove", "--window", id, "208", "127", "click", "1"});
            box = window_named("Диаграмма", 3000);
            return !box.empty();
        },
        120000, 100))
        << "no box for \"Диаграмма\"";
    if (box.empty()) return {};
    EXPECT_EQ(run_tool({"xdotool", "windowfocus", "--sync", box}), 0);
    EXPECT_EQ(run_tool({"xdotool", "key", "Return"}), 0);
    EXPECT_TRUE(gone(box)) << "Enter left the box open";
    EXPECT_EQ(run_tool({"xdotool", "windowclose", id}), 0);
    EXPECT_TRUE(p.wait(60000)) << "the program did not end with its window";
    return os::testing::read_bytes(folder + "/err.txt");
}

void diagram_says_why() {
    os::testing::TempDir folder;
    testing::write_well(folder.path(), "7", "2");
    const std::string data = folder.path() + "/7/cement/report/7_2.realtim";
    {
        SCOPED_TRACE("no data file");
        const std::string log = press_diagram(folder.path());
        EXPECT_NE(log.find("Не удалось показать диаграмму (" + data + "): нет файла данных этапа."), std::string::npos)
            << log;
    }
    {
        SCOPED_TRACE("no program for it");
        os::testing::write_bytes(data, "data");
        // The desktop's handler finds no program for the file (its status 3).
        const std::string bin = folder.path() + "/bin";
        fs::create_directories(bin);
        os::testing::write_bytes(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"${0%/*}/args\"\nexit 3\n");
        fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
        const std::string log = press_diagram(folder.path(), bin);
        EXPECT_EQ(os::testing::read_bytes(bin + "/args"), data + "\n");
        EXPECT_NE(log.find("Не удалось показать диаграмму (" + data +
                           "): не найдена программа для просмотра файлов данных (.realtim)."),
                  std::string::npos)
            << log;
    }
}

TEST(GrouttabDiagram, SaysWhyItShowsNothing) {
    ui::testing::VirtualScreen screen;
    VIRTUAL_SCREEN_OR_SKIP(screen.start(), screen.error());
    ASSERT_TRUE(fs::exists(std::string(STATION_BINARY_DIR) + "/bin/Grouttab")) << "Grouttab is not built";
    {
        SCOPED_TRACE("without a window manager");
        diagram_says_why();
    }
    SCOPED_TRACE("with a window manager");
    ui::testing::WindowManager wm;
    ASSERT_TRUE(wm.start()) << "no window manager: " << wm.error();
    diagram_says_why();
}

}  // namespace
}  // namespace grouttab
