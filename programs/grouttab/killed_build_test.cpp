// Grouttab killed while "Таблица" builds the report, on a virtual X server
// with and without a window manager: the office that build started ends
// with the program (asked to end, or killed outright), no window left
// unseen; the office's profile lies in the user's own cache folder, not in
// a folder the machine shares; what the killed build left beside the
// report goes at the next start; and the office that shows a finished
// report stays after "Выход", with the report.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/os/directory.h"
#include "platform/os/process.h"
#include "platform/os/testing.h"
#include "platform/ui/testdata/screen_testing.h"
#include "programs/grouttab/testdata/stage_files.h"
#include "programs/grouttab/uno_server.h"

namespace grouttab {
namespace {

namespace fs = std::filesystem;
using os::testing::processes;
using os::testing::wait_until;
using ui::testing::run_tool;

std::string window_named(const std::string& name) {
    std::string out;
    if (run_tool({"xdotool", "search", "--onlyvisible", "--name", name}, &out, 10000) != 0) return {};
    return out.substr(0, out.find('\n'));
}

// The build folders beside the report.
std::vector<std::string> build_folders(const std::string& report_folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(report_folder, ec))
        if (e.path().filename().string().rfind(".grouttab-", 0) == 0) found.push_back(e.path().string());
    return found;
}

// A program folder with Grouttab, its template and well 7 with stage 2; the
// office's profile in a cache folder of the test's own, warmed once per
// build (a fresh profile's first start makes the office restart, which
// only slows the test).
class KilledBuild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!office_installed()) {
            if (os::testing::under_ci()) FAIL() << "LibreOffice is not installed (scripts/setup.sh installs it)";
            GTEST_SKIP() << "LibreOffice is not installed";
        }
        ASSERT_TRUE(os::file_exists(grouttab_)) << grouttab_ << " is not built";
        VIRTUAL_SCREEN_OR_SKIP(screen_.start(), screen_.error());
        fs::copy_file(grouttab_, station_.path() + "/Grouttab");
        fs::permissions(station_.path() + "/Grouttab", fs::perms::owner_all);
        fs::create_directories(station_.path() + "/params/cement");
        fs::copy_file(std::string(STATION_SOURCE_DIR) + "/programs/grouttab/params/cement/report_new.xls",
                      station_.path() + "/params/cement/report_new.xls");
        testing::write_well(station_.path(), "7", "2");
        const std::string warmed = std::string(STATION_BINARY_DIR) + "/test_output/killed_build_office_profile";
        if (!fs::exists(warmed + "/user")) {
            const std::string making = warmed + ".making." + std::to_string(::getpid());
            std::string why;
            ASSERT_TRUE(os::testing::tool_runs(office_settings().program,
                                               {"-env:UserInstallation=file://" + making, "--headless", "--norestore",
                                                "--nologo", "--terminate_after_init"},
                                               &why, 300000))
                << "the office's profile could not be prepared: " << why;
            std::error_code ec;
            fs::rename(making, warmed, ec);  // another run may have made it meanwhile
            if (ec) fs::remove_all(making, ec);
        }
        fs::create_directories(cache() + "/station");
        fs::permissions(cache() + "/station", fs::perms::owner_all);
        fs::copy(warmed, profile(), fs::copy_options::recursive);
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        ::setenv("XDG_CACHE_HOME", cache().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        // The office's pipe is this test's own: another Grouttab on the
        // machine must not reach this test's office, nor this one another's.
        ::setenv("OSL_SOCKET_PATH", runtime().c_str(), 1);
        const std::string suppressions = runtime() + "/lsan.supp";
        os::testing::write_bytes(
            suppressions,
            os::testing::read_bytes(std::string(STATION_SOURCE_DIR) + "/platform/ui/testdata/lsan.supp") +
                os::testing::read_bytes(std::string(STATION_SOURCE_DIR) + "/programs/grouttab/testdata/lsan.supp"));
        ::setenv("LSAN_OPTIONS", ("suppressions=" + suppressions + ":print_suppressions=0").c_str(), 1);
    }
    void TearDown() override {
        program_.kill();
        for (int pid : offices()) ::kill(pid, SIGKILL);
        for (const char* v : {"XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "OSL_SOCKET_PATH", "LSAN_OPTIONS"}) ::unsetenv(v);
    }

    std::string cache() const { return home_.path() + "/cache"; }
    std::string runtime() const { return home_.path() + "/runtime"; }
    std::string profile() const { return cache() + "/station/grouttab-office"; }
    std::string report_folder() const { return station_.path() + "/7/cement/report"; }

    // The office processes of a profile in this test's folders (wherever
    // the program put it).
    std::vector<int> offices() const {
        std::vector<int> pids;
        for (const auto& p : processes())
            if (p.command.find(home_.path()) != std::string::npos && p.command.find("soffice") != std::string::npos &&
                p.state != 'Z')
                pids.push_back(p.pid);
        return pids;
    }

    // Starts the program on well 7 and waits for its window.
    void start() {
        program_.kill();
        os::SpawnOptions o;
        o.program = station_.path() + "/Grouttab";
        o.args = {"-p7"};
        o.null_stdio = true;
        ASSERT_TRUE(program_.start(o));
        ASSERT_TRUE(wait_until([&] { return !(form_ = window_named("Отчет по цементированию")).empty(); }, 180000, 100))
            << "Grouttab's window did not appear";
    }
    // A button along the bottom of the window, by the pointer.
    void click(int x) {
        run_tool({"xdotool", "windowactivate", form_});
        ASSERT_EQ(run_tool({"xdotool", "mousemove", "--window", form_, std::to_string(x), "127", "click", "1"}), 0);
    }
    void click_table() { click(60); }
    void click_exit() { click(353); }

    std::string grouttab_ = std::string(STATION_BINARY_DIR) + "/bin/Grouttab";
    ui::testing::VirtualScreen screen_;
    os::testing::TempDir station_, home_;
    os::Process program_;
    std::string form_;
};

class KilledBuildRun : public KilledBuild {
public:
    void run(bool managed) {
        ui::testing::WindowManager wm;
        if (managed) {
            ASSERT_TRUE(wm.start()) << "no window manager: " << wm.error();
        }
        const std::string shared_profile = runtime() + "/station/grouttab-office";
        struct Case {
            const char* name;
            int signal;
            bool once_folder;  // killed once the build's folder is there, else once its office runs
        };
        const Case cases[] = {{"SIGTERM as its office starts", SIGTERM, false},
                              {"SIGKILL as its office starts", SIGKILL, false},
                              {"SIGTERM while it fills the report", SIGTERM, true},
                              {"SIGKILL while it fills the report", SIGKILL, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_NO_FATAL_FAILURE(start());
            click_table();
            const bool reached =
                wait_until([&] { return c.once_folder ? !build_folders(report_folder()).empty() : !offices().empty(); },
                           240000, 20);
            ASSERT_TRUE(reached) << "the build never got so far";
            ::kill(program_.pid(), c.signal);
            ASSERT_TRUE(program_.wait(30000)) << "Grouttab did not end on its signal";
            EXPECT_TRUE(wait_until([&] { return offices().empty(); }, 30000, 100))
                << "the office of the killed build runs on";
            EXPECT_TRUE(window_named("LibreOffice").empty());
            // Nor a lock of the ended office beside the template (it goes
            // once the office has ended).
            std::vector<std::string> beside_template;
            wait_until(
                [&] {
                    beside_template.clear();
                    for (const auto& e : fs::directory_iterator(station_.path() + "/params/cement"))
                        beside_template.push_back(e.path().filename().string());
                    return beside_template == std::vector<std::string>{"report_new.xls"};
                },
                20000, 50);
            EXPECT_EQ(beside_template, std::vector<std::string>{"report_new.xls"});
            if (c.signal == SIGTERM) {
                EXPECT_EQ(build_folders(report_folder()), std::vector<std::string>{});
            }
        }
        EXPECT_FALSE(fs::exists(shared_profile)) << "the office's profile went into the shared folder";

        // The next start clears what the killed build left; its build shows
        // the report, and the office showing it stays after "Выход".
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_TRUE(wait_until([&] { return build_folders(report_folder()).empty(); }, 20000, 50))
            << "the next start left the killed build's folder";
        ui::testing::save_screen_part(ui::Rect(0, 0, 1280, 1024),
                                      std::string("grouttab_window") + (managed ? "_wm" : "_bare") + ".png");
        click_table();
        std::string calc;
        ASSERT_TRUE(wait_until([&] { return !(calc = window_named("7_2.xls")).empty(); }, 240000, 200))
            << "no Calc window shows the report";
        EXPECT_TRUE(wait_until([&] { return os::path_exists(report_folder() + "/.~lock.7_2.xls#"); }, 180000, 100))
            << "the report never loaded";
        // The office paints its cells a moment after the load (bounded: the
        // picture is for a look, the test does not stand on it).
        wait_until(
            [] {
                ui::testing::ScreenGrab g;
                if (!ui::testing::grab_screen(g)) return true;
                std::set<std::uint32_t> colours;
                for (int y = 60; y < g.height / 2 && colours.size() < 16; y += 3)
                    for (int x = 0; x < g.width; x += 3) colours.insert(g.at(x, y));
                return colours.size() >= 16;
            },
            60000, 500);
        ui::testing::save_screen_part(ui::Rect(0, 0, 1280, 1024), std::string("grouttab_report_after_killed_builds") +
                                                                      (managed ? "_wm" : "_bare") + ".png");
        // The report's window is put aside from the program's (it may lie
        // over "Выход"), and the program's raised, for as long as it runs.
        std::optional<int> code;
        for (int attempt = 0; attempt < 6 && !code; ++attempt) {
            run_tool({"xdotool", "windowsize", calc, "400", "300", "windowmove", calc, "0", "0"});
            run_tool({"xdotool", "windowraise", form_});
            if (!window_named("Отчет по цементированию").empty()) click_exit();
            code = program_.wait(10000);
        }
        ASSERT_TRUE(code) << "Grouttab did not end on \"Выход\"";
        EXPECT_EQ(*code, 0);
        // The office's watcher would have ended it at once.
        const std::vector<int> shown_by = offices();
        EXPECT_FALSE(shown_by.empty()) << "the report went with the program";
        EXPECT_FALSE(wait_until([&] { return offices().empty(); }, 8000, 200)) << "the report's office ended";
    }
};

TEST_F(KilledBuildRun, TheOfficeEndsWithTheProgramAndTheNextStartClearsWhatWasLeftWithoutAWindowManager) { run(false); }

TEST_F(KilledBuildRun, TheOfficeEndsWithTheProgramAndTheNextStartClearsWhatWasLeftUnderAWindowManager) { run(true); }

}  // namespace
}  // namespace grouttab
