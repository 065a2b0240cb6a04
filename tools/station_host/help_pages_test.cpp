// The help of the station host's windows on a virtual X server, with and
// without a window manager: each "?" of the console plug-in's windows, and
// F1 in the window, opens its page of the help shipped beside the program, through the desktop's
// handler (a stand-in xdg-open first on PATH that writes down the page it is
// given), and no message box says the page could not be opened: the console
// page's own, the degasser's dialog's (through "Управление...") and the
// console settings' (through "Настройки").

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/os/testing.h"
#include "platform/ui/testdata/screen_testing.h"
#include "platform/ui/testdata/virtual_screen_testing.h"
#include "tools/station_host/operator_session_testing.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/window_testing.h"

#ifdef STATION_PULT_PLUGIN

namespace station_host {
namespace {

namespace fs = std::filesystem;
using namespace station_host::testing;

// A folder put first on PATH while it lives, holding an "xdg-open" that
// adds the page it is given to "opened.txt" beside itself.
class RecordingOpener {
public:
    RecordingOpener() {
        const std::string script = dir_ / "xdg-open";
        os::testing::write_bytes(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"${0%/*}/opened.txt\"\n");
        ::chmod(script.c_str(), 0755);
        if (const char* p = std::getenv("PATH")) saved_ = p;
        ::setenv("PATH", (dir_.path() + ":" + saved_).c_str(), 1);
    }
    ~RecordingOpener() { ::setenv("PATH", saved_.c_str(), 1); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    std::string opened() const { return os::testing::read_bytes(dir_ / "opened.txt"); }
    // Until the handler has been run `count` times in all, the last time
    // with the page (bounded).
    bool wait_for(const std::string& page, int count) const {
        const std::string tail = page + "\n";
        return os::testing::wait_until(
            [&] {
                const std::string text = opened();
                return std::count(text.begin(), text.end(), '\n') == count && text.size() >= tail.size() &&
                       text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
            },
            30000, 50);
    }

private:
    os::testing::TempDir dir_;
    std::string saved_;
};

// The page of the shipped help the handler gets for an anchor of the
// console's page.
std::string console_page(const std::string& anchor) {
    return "file://" + fs::canonical(std::string(STATION_BINARY_DIR) + "/bin/help/pult.htm").string() + "#" + anchor;
}

void run_the_console_help(bool managed) {
    SCOPED_TRACE(managed ? "with a window manager" : "without a window manager");
    std::optional<ui::testing::WindowManager> wm;
    if (managed) {
        wm.emplace();
        ASSERT_TRUE(wm->start()) << "no window manager: " << wm->error();
    }
    const RecordingOpener opener;
    StationRig rig;
    rig.add_plugin(STATION_PULT_PLUGIN, "pult.so");
    rig.write_script("t hook_load spp torque flow_in flow_out gas\n0 120 12 6.5 32 31 2\n600 120 12 6.5 32 31 2\n");
    ASSERT_TRUE(rig.start_simulator({"--seconds", "600"}));
    const std::string map_path = (rig.root() / "screen.map").string();
    ::setenv("STATION_HOST_SCREEN_MAP", map_path.c_str(), 1);
    ChildProgram host = rig.host_program({"--trip", "3", "--seconds", "0", "--window"});
    ::unsetenv("STATION_HOST_SCREEN_MAP");
    const ScreenOperator op(map_path);
    auto why = [&] {
        return "\npages opened:\n" + opener.opened() + "\nhost:\n" + host.output() + "\nscreen:\n" + op.map_text();
    };
    const std::string id = window_named("рейс 3");
    ASSERT_FALSE(id.empty()) << "no window" << why();
    auto click = [&](const std::function<bool(const MapEntry&)>& what, const std::string& name) {
        const auto b = op.wait_steady(what);
        ASSERT_TRUE(b) << "no " << name << why();
        op.click(b->box);
    };
    auto no_box = [&] {
        for (const MapEntry& e : op.map())
            EXPECT_FALSE(e.kind == "form" && e.form() == "Справка")
                << "a message box says the page did not open" << why();
    };

    // Each window's "?", then F1 in it (the keys go to the control the
    // click left with them), open the window's page.
    int opened = 0;
    auto question_mark_and_f1 = [&](const std::string& form, const std::string& anchor) {
        ASSERT_NO_FATAL_FAILURE(click(control_captioned(form, "?"), "\"?\" in \"" + form + "\""));
        EXPECT_TRUE(opener.wait_for(console_page(anchor), ++opened)) << "\"?\" opened no " << anchor << why();
        op.key("F1");
        EXPECT_TRUE(opener.wait_for(console_page(anchor), ++opened)) << "F1 opened no " << anchor << why();
        no_box();
    };

    // The console's page.
    ASSERT_NO_FATAL_FAILURE(click(tab_named("Пульт бурильщика"), "console page"));
    ASSERT_NO_FATAL_FAILURE(question_mark_and_f1("рейс 3", "window"));

    // "Управление..." opens the degasser's dialog.
    ASSERT_NO_FATAL_FAILURE(click(control_captioned("рейс 3", "Управление..."), "\"Управление...\""));
    ASSERT_TRUE(op.wait(form_named("Активный дегазатор"))) << "the degasser's dialog did not open" << why();
    ASSERT_NO_FATAL_FAILURE(question_mark_and_f1("Активный дегазатор", "degasser"));
    ASSERT_NO_FATAL_FAILURE(click(control_captioned("Активный дегазатор", "Отмена"), "\"Отмена\""));
    EXPECT_TRUE(op.wait_gone(form_named("Активный дегазатор"))) << why();

    // "Настройки" → "Пульт бурильщика": the console's settings.
    const std::string menu = op.choose("Настройки", "Пульт бурильщика");
    ASSERT_TRUE(menu.empty()) << menu << why();
    ASSERT_TRUE(op.wait(form_named("Настройки пульта бурильщика"))) << "the settings did not open" << why();
    ASSERT_NO_FATAL_FAILURE(question_mark_and_f1("Настройки пульта бурильщика", "settings"));
    ASSERT_NO_FATAL_FAILURE(click(control_captioned("Настройки пульта бурильщика", "Отмена"), "\"Отмена\""));
    EXPECT_TRUE(op.wait_gone(form_named("Настройки пульта бурильщика"))) << why();
    close_window(id, host);
}

TEST(HelpPages, QuestionMarkAndF1OfEachConsoleWindowOpenItsShippedPage) {
    ui::testing::VirtualScreen screen;
    VIRTUAL_SCREEN_OR_SKIP(screen.start(), screen.error());
    suppress_gtk_leaks();
    for (const bool managed : {false, true}) ASSERT_NO_FATAL_FAILURE(run_the_console_help(managed));
}

}  // namespace
}  // namespace station_host

#endif
