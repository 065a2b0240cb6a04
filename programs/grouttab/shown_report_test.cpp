// The report program as the user runs it: Grouttab started on a virtual X
// server beside a well whose report folder is missing, "Таблица" clicked
// with the pointer, the folder made and the finished report shown in
// a Calc window of an office with a window (not a headless one), the
// program left with "Выход". Nothing it started is left dead and unreaped,
// and no lock file stays once the report is closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/os/clock.h"
#include "platform/os/directory.h"
#include "platform/os/process.h"
#include "platform/os/testing.h"
#include "platform/ui/testdata/virtual_screen_testing.h"
#include "programs/grouttab/testdata/stage_files.h"
#include "programs/grouttab/uno_server.h"

namespace grouttab {
namespace {

namespace fs = std::filesystem;
using ui::testing::run_tool;

bool eventually(const std::function<bool()>& condition, int bound_ms) {
    const std::int64_t end = os::system_clock().now_ms() + bound_ms;
    while (!condition()) {
        if (os::system_clock().now_ms() >= end) return false;
        os::system_clock().sleep_ms(100);
    }
    return true;
}

// The first visible window whose name holds `name`; empty when none.
std::string window_named(const std::string& name) {
    std::string out;
    if (run_tool({"xdotool", "search", "--onlyvisible", "--name", name}, &out, 10000) != 0) return {};
    return out.substr(0, out.find('\n'));
}

// How many visible windows' names hold `name`: the program's own message
// boxes bear its window's title.
int windows_named(const std::string& name) {
    std::string out;
    if (run_tool({"xdotool", "search", "--onlyvisible", "--name", name}, &out, 10000) != 0) return 0;
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// The names of the visible windows on the screen, for a failure to show
// what was there instead of what the test waited for.
std::string visible_windows() {
    std::string ids, names;
    run_tool({"xdotool", "search", "--onlyvisible", "--name", ""}, &ids, 10000);
    std::size_t at = 0;
    for (std::size_t end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string name;
        run_tool({"xdotool", "getwindowname", ids.substr(at, end - at)}, &name, 10000);
        while (!name.empty() && name.back() == '\n') name.pop_back();
        if (!name.empty()) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    return names.empty() ? "none" : names;
}

struct Box {
    int x = 0, y = 0, width = -1, height = -1;
    bool valid() const { return width >= 0 && height >= 0; }
    bool holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    std::string text() const {
        return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
    }
};

// Where a window lies on the screen, as xdotool reports it.
Box geometry(const std::string& window) {
    std::string out;
    Box b;
    if (run_tool({"xdotool", "getwindowgeometry", "--shell", window}, &out, 10000) != 0) return b;
    auto value = [&](const std::string& key) {
        const auto at = out.find(key + "=");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size() + 1);
    };
    b.x = value("X");
    b.y = value("Y");
    b.width = value("WIDTH");
    b.height = value("HEIGHT");
    return b;
}

using os::testing::dead_children_of;
using os::testing::processes;

TEST(ShownReport, TableOpensTheReportInACalcWindowAndLeavesNothingBehind) {
    if (!office_installed()) {
        if (os::testing::under_ci()) FAIL() << "LibreOffice is not installed (scripts/setup.sh installs it)";
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    const std::string grouttab = std::string(STATION_BINARY_DIR) + "/bin/Grouttab";
    ASSERT_TRUE(os::file_exists(grouttab)) << grouttab << " is not built";
    ui::testing::VirtualScreen screen;
    VIRTUAL_SCREEN_OR_SKIP(screen.start(), screen.error());

    // The program folder: the program itself, its template, one well.
    os::testing::TempDir station;
    fs::copy_file(grouttab, station.path() + "/Grouttab");
    fs::permissions(station.path() + "/Grouttab", fs::perms::owner_all);
    fs::create_directories(station.path() + "/params/cement");
    fs::copy_file(std::string(STATION_SOURCE_DIR) + "/programs/grouttab/params/cement/report_new.xls",
                  station.path() + "/params/cement/report_new.xls");
    testing::write_well(station.path(), "7", "2");
    // The well's report folder is not there: the build makes it.
    fs::remove_all(station.path() + "/7/cement/report");
    const std::string report = station.path() + "/7/cement/report/7_2.xls";
    const std::string lock = station.path() + "/7/cement/report/.~lock.7_2.xls#";
    // The office's profile (and so its command line) is this test's own.
    os::testing::TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", runtime.path().c_str(), 1);
    // Under the sanitizer build the program's leak check passes over what
    // the toolkit of the screen and the office's runtime keep for the life
    // of the process (one suppressions file holds both lists).
    const std::string suppressions = runtime.path() + "/lsan.supp";
    os::testing::write_bytes(
        suppressions,
        os::testing::read_bytes(std::string(STATION_SOURCE_DIR) + "/platform/ui/testdata/lsan.supp") +
            os::testing::read_bytes(std::string(STATION_SOURCE_DIR) + "/programs/grouttab/testdata/lsan.supp"));
    ::setenv("LSAN_OPTIONS", ("suppressions=" + suppressions + ":print_suppressions=0").c_str(), 1);
    const std::string profile = runtime.path() + "/station/grouttab-office";
    // A profile that has been through its first start. A fresh one makes
    // the office end at once and ask to be started again (status 81), which
    // the office tests go through; under a heavily loaded machine that
    // restart beside the report's own load left the report unshown. The
    // one warmed profile of the build is copied for each run.
    {
        const std::string warmed = std::string(STATION_BINARY_DIR) + "/test_output/shown_report_office_profile";
        if (!fs::exists(warmed + "/user")) {
            const std::string making = warmed + ".making." + std::to_string(::getpid());
            std::string why;
            ASSERT_TRUE(os::testing::tool_runs(grouttab::office_settings().program,
                                               {"-env:UserInstallation=" + ("file://" + making), "--headless",
                                                "--norestore", "--nologo", "--terminate_after_init"},
                                               &why, 300000))
                << "the office's profile could not be prepared: " << why;
            std::error_code ec;
            fs::rename(making, warmed, ec);  // another run may have made it meanwhile
            if (ec) fs::remove_all(making, ec);
        }
        // The program's own folder there is its user's alone, or it is not taken.
        fs::create_directories(fs::path(profile).parent_path());
        fs::permissions(fs::path(profile).parent_path(), fs::perms::owner_all);
        fs::copy(warmed, profile, fs::copy_options::recursive);
    }
    // The office's pipe too: the program's pipe name is the same in every
    // run, and a Grouttab of another test run at the same time (another
    // build, another worktree) would otherwise reach this test's office and
    // show its report on this test's screen, or this one's on its screen.
    ::setenv("OSL_SOCKET_PATH", runtime.path().c_str(), 1);

    auto office_pids = [&] {
        std::vector<int> pids;
        for (const auto& p : processes())
            if (p.command.find(profile) != std::string::npos && p.command.find("soffice") != std::string::npos)
                pids.push_back(p.pid);
        return pids;
    };
    struct Cleanup {
        std::function<void()> f;
        ~Cleanup() { f(); }
    } cleanup{[&] {
        for (int pid : office_pids()) ::kill(pid, SIGKILL);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_CACHE_HOME");
        ::unsetenv("OSL_SOCKET_PATH");
        ::unsetenv("LSAN_OPTIONS");
    }};

    os::Process program;
    // A test that stops early must not wait on a program whose window waits
    // for a click.
    struct KillProgram {
        os::Process& p;
        ~KillProgram() { p.kill(); }
    } kill_program{program};
    // What the program says on its standard error (its log and the
    // sanitizer's) goes to a file that a failure shows.
    const std::string said = runtime.path() + "/grouttab.err";
    os::SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "exec \"$0\" -p7 2>\"$1\"", station.path() + "/Grouttab", said};
    o.null_stdio = true;
    ASSERT_TRUE(program.start(o));
    auto what_happened = [&] {
        std::string log;
        try {
            log = os::testing::read_bytes(said);
        } catch (...) {
        }
        std::string offices;
        for (int pid : office_pids()) offices += " " + std::to_string(pid);
        return "\nwindows on the screen: " + visible_windows() +
               "\noffice processes of this test:" + (offices.empty() ? " none" : offices) +
               "\nGrouttab's standard error:\n" + log;
    };
    // Under the sanitizer build on a loaded machine the program takes a
    // while to show its window; only a hung one takes minutes.
    std::string form;
    ASSERT_TRUE(eventually([&] { return !(form = window_named("Отчет по цементированию")).empty(); }, 180000))
        << "Grouttab's window did not appear" << what_happened();
    // "Таблица": the first of the buttons along the bottom.
    ASSERT_EQ(run_tool({"xdotool", "mousemove", "--window", form, "60", "127", "click", "1"}), 0);

    // The first start of a fresh profile is the slow one. An error box, or
    // the program's end, ends the wait at once.
    std::string calc;
    ASSERT_TRUE(eventually(
        [&] {
            return !(calc = window_named("7_2.xls")).empty() || !window_named("Error").empty() ||
                   windows_named("Отчет по цементированию") > 1 || program.wait(0).has_value();
        },
        300000))
        << "no Calc window shows the report" << what_happened();
    ASSERT_FALSE(calc.empty()) << "no Calc window shows the report" << what_happened();
    EXPECT_TRUE(window_named("Error").empty()) << "an error box came up" << what_happened();
    EXPECT_EQ(windows_named("Отчет по цементированию"), 1) << "a message box came up" << what_happened();
    EXPECT_EQ(os::testing::read_bytes(report).rfind("\xD0\xCF\x11\xE0", 0), 0u);
    ASSERT_FALSE(office_pids().empty()) << "the window is no office's of this test";
    // The office's watcher, let go as the report shows, ends a moment
    // before the program reaps it; a child left unreaped stays.
    EXPECT_TRUE(eventually([&] { return dead_children_of(program.pid()).empty(); }, 10000))
        << "Grouttab left a dead child: " << ::testing::PrintToString(dead_children_of(program.pid()));

    // "Выход": the program ends; the report stays open for the user. The
    // report's window may lie over the program's, and the office may still
    // bring it forward when its loading ends (the lock file comes then), so
    // the report is moved aside and the click waits until the pointer is
    // over the button's window.
    EXPECT_TRUE(eventually([&] { return os::path_exists(lock); }, 180000)) << "the report never loaded";
    std::string where;
    const bool aside = eventually(
        [&] {
            run_tool({"xdotool", "windowsize", calc, "400", "300", "windowmove", calc, "0", "0", "windowraise", form});
            const Box report_box = geometry(calc), form_box = geometry(form);
            where = "report " + report_box.text() + ", program " + form_box.text();
            return report_box.valid() && form_box.valid() && !report_box.holds(form_box.x + 353, form_box.y + 127);
        },
        60000);
    ASSERT_TRUE(aside) << "the report's window stays over \"Выход\": " << where;
    // On a loaded machine the office can still raise its window, or the
    // click can land before the pointer's move is seen; the click is given
    // again, over the button's window raised anew, while the program runs.
    std::optional<int> code;
    for (int attempt = 0; attempt < 6 && !code; ++attempt) {
        // A program whose window has gone is ending: it is only waited for.
        if (attempt > 0 && window_named("Отчет по цементированию").empty()) {
            code = program.wait(20000);
            continue;
        }
        if (attempt > 0) run_tool({"xdotool", "windowmove", calc, "0", "0", "windowraise", form});
        ASSERT_EQ(run_tool({"xdotool", "mousemove", "--window", form, "353", "127"}), 0);
        ASSERT_EQ(run_tool({"xdotool", "click", "1"}), 0);
        code = program.wait(20000);
    }
    if (!code) program.kill();
    ASSERT_TRUE(code) << "Grouttab did not end" << what_happened();
    EXPECT_EQ(*code, 0) << what_happened();
    EXPECT_FALSE(window_named("7_2.xls").empty()) << "the report went with the program";
    for (int pid : office_pids()) {
        for (const auto& p : processes())
            if (p.pid == pid) {
                EXPECT_NE(p.state, 'Z') << "office process " << pid << " is dead and unreaped";
            }
    }

    // The user closes the report: no lock file stays beside it. On a busy
    // machine the keys can reach the window before it takes the focus, so
    // they are pressed again while the report's window stays.
    std::int64_t pressed = 0;
    EXPECT_TRUE(eventually(
        [&] {
            if (!os::path_exists(lock)) return true;
            const std::int64_t now = os::system_clock().now_ms();
            if (now - pressed >= 10000 && !window_named("7_2.xls").empty()) {
                run_tool({"xdotool", "windowfocus", "--sync", calc});
                run_tool({"xdotool", "key", "--window", calc, "ctrl+w"});
                pressed = now;
            }
            return false;
        },
        120000))
        << lock << " stays" << what_happened();
}

}  // namespace
}  // namespace grouttab
