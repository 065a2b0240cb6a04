// The station on a disk whose every sync takes a second or more: the host's
// cycle never waits on it (the operator's «Отчет» included), and a stop
// that must wait for it says at once what it waits for, and as it goes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gti/registr_old/reg_plugin_manager.h"
#include "gti/registr_old/reg_system.h"
#include "gti/registr_old/root_testing.h"
#include "platform/os/fault_plan.h"
#include "platform/os/testing.h"
#include "platform/rtl/ini_file.h"
#include "plugins/cement/cement_files.h"
#include "plugins/cement/cement_plugin.h"
#include "plugins/cement/cement_points.h"
#include "plugins/cement/cement_report.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/station_setup.h"
#include "tools/station_host/stop_signals.h"

#ifdef STATION_CEMENT_PLUGIN

namespace station_host {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What a host in this process says, each line with when it was said.
struct Heard {
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    Host::Out out(const std::string& mark) {
        return [this, mark](const std::string& l) {
            std::lock_guard<std::mutex> hold(mutex);
            lines.emplace_back(Clock::now(), mark + l);
        };
    }
    std::vector<std::string> text() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> t;
        for (const auto& l : lines) t.push_back(l.second);
        return t;
    }
    // The cycles said after the first line holding `text` (none: -1).
    int cycles_after(const std::string& text) {
        std::lock_guard<std::mutex> hold(mutex);
        int n = -1;
        for (const auto& l : lines) {
            if (n < 0 && l.second.find(text) != std::string::npos)
                n = 0;
            else if (n >= 0 && l.second.rfind("cycle ", 0) == 0)
                ++n;
        }
        return n;
    }
};

// A cementing station of this process's plug-in on the simulated
// cementing-control station.
void prepare(testing::StationRig& rig) {
    prepare_cement_station(rig.station().string(), "101", {});
    rig.add_plugin(STATION_CEMENT_PLUGIN, "cement.so", true);
    rig.write_script("t pressure density temperature flow\n0 40 1.20 20 10\n1000 40 1.20 20 10\n");
}

// «Отчет» pressed right after an element's end, every sync of the cement
// folder a second late: the report program starts once the element's files
// have landed (its report values are in the programme it reads), and the
// host's cycles go on while they land.
TEST(SlowDisk, TheReportProgramStartsOnceTheJobsFilesLandAndTheCycleGoesOn) {
    root_testing::in_fresh_process([] {
        testing::StationRig rig;
        prepare(rig);
        ASSERT_TRUE(rig.start_simulator({"--device", "cement", "--seconds", "120"}));
        const fs::path cement = rig.station() / "101" / "cement";
        const fs::path programs = rig.root() / "programs";
        const fs::path marker = rig.root() / "report started";
        fs::create_directories(programs);
        // A stand-in for the report program: it tells whether the element's
        // report values were in the programme when it started.
        os::testing::write_bytes((programs / "Grouttab").string(),
                                 "#!/bin/sh\nif grep -q '^V_inc=' '" + (cement / "cement_program_2.ini").string() +
                                     "'; then echo landed; else echo early; fi > '" + marker.string() + ".new'\nmv '" +
                                     marker.string() + ".new' '" + marker.string() + "'\n");
        ::chmod((programs / "Grouttab").c_str(), 0755);
        ::chmod(programs.c_str(), 0755);
        ::chmod(rig.root().c_str(), 0755);

        HostOptions o = rig.host_options();
        o.protocol = "СКЦ";
        o.trip = 1;
        // The stage's files take many syncs to land (the programme, its
        // report data and diagram are kept current as it records).
        o.duration_s = 50;
        o.presses = {{1, "Начать программу"}, {4, "Следующий этап"}, {5, "Отчет"}};
        Heard heard;
        Host host(o, heard.out(""), heard.out("error: "));
        CementPlugin* plugin = nullptr;
        int cycles_before_report = -1;
        host.on_turn = [&] {
            if (!plugin && host.system() && host.system()->get_plugin_manager().get_size() > 0) {
                plugin = dynamic_cast<CementPlugin*>(host.system()->get_plugin_manager().get_item(0));
                if (plugin) plugin->set_programs_folder(programs.string());
            }
            std::error_code ec;
            if (cycles_before_report < 0 && fs::exists(marker, ec))
                cycles_before_report = heard.cycles_after("operator: \"Отчет\"");
        };
        os::FaultPlan plan;
        plan.slow_syncs(std::chrono::seconds(1), cement.string());
        int status = -1;
        {
            os::ScopedFaultPlan installed(plan);
            status = host.run(-1);
        }
        EXPECT_EQ(status, 0) << ::testing::PrintToString(heard.text());
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(fs::exists(marker)) << ::testing::PrintToString(heard.text());
        EXPECT_EQ(os::testing::read_bytes(marker.string()), "landed\n");
        // The element's files take three writes of two syncs each or more;
        // the cycles went on meanwhile, a second each (a cycle held on the
        // disk would leave the report's start at most a cycle or two behind
        // the press, its own start's).
        EXPECT_GE(cycles_before_report, 5) << ::testing::PrintToString(heard.text());
    });
}

// Every sync of the station's files 1.5 s late, a cementing stage running
// at the end: the stop takes many seconds, and from its start to the end
// of the run (the plug-ins' settings written, "summary:" its last word)
// the host says what it waits for (the records left to write, the
// plug-ins' files and settings, the state) at once and then every second
// or so.
TEST(SlowDisk, AStopSaysAtOnceWhatItWaitsForAndThenAsItGoesToItsEnd) {
    root_testing::in_fresh_process([] {
        testing::StationRig rig;
        prepare(rig);
        fs::create_directories(rig.well());
        ASSERT_TRUE(rig.start_simulator({"--device", "cement", "--seconds", "120"}));
        HostOptions o = rig.host_options();
        o.protocol = "СКЦ";
        o.trip = 1;
        o.duration_s = 10;
        o.time_step = 1;
        o.state_save_s = 2;
        o.presses = {{1, "Начать программу"}, {4, "Следующий этап"}};
        Heard heard;
        Host host(o, heard.out(""), heard.out("error: "));
        os::FaultPlan plan;
        plan.slow_syncs(std::chrono::milliseconds(1500), rig.root().string());
        int status = -1;
        {
            os::ScopedFaultPlan installed(plan);
            status = host.run(-1);
        }
        const Clock::time_point returned = Clock::now();
        EXPECT_EQ(status, 0) << ::testing::PrintToString(heard.text());

        std::vector<std::pair<Clock::time_point, std::string>> lines;
        {
            std::lock_guard<std::mutex> hold(heard.mutex);
            lines = heard.lines;
        }
        auto at = [&](const std::string& start) {
            return std::find_if(lines.begin(), lines.end(),
                                [&](const auto& l) { return l.second.rfind(start, 0) == 0; });
        };
        const auto first = at("stop: ");
        const auto summary = at("summary: ");
        ASSERT_NE(first, lines.end()) << ::testing::PrintToString(heard.text());
        ASSERT_NE(summary, lines.end());
        EXPECT_TRUE(std::next(summary) == lines.end()) << "said after the summary: " << std::next(summary)->second;
        EXPECT_NE(first->second.find("records left to write to " + rig.well().string()), std::string::npos)
            << first->second;
        // No cycle between the end of the recording and the stop's word.
        EXPECT_TRUE(std::none_of(first, lines.end(), [](const auto& l) { return l.second.rfind("cycle ", 0) == 0; }));
        const double stop_s = std::chrono::duration<double>(summary->first - first->first).count();
        ASSERT_GT(stop_s, 6) << "the disk was not slow enough to show anything";
        // To the run's return: nothing of the stop is left for after its
        // last word.
        double longest = 0;
        std::string timed;
        for (auto l = first; l != lines.end(); ++l) {
            const double after =
                std::chrono::duration<double>((std::next(l) == lines.end() ? returned : std::next(l)->first) - l->first)
                    .count();
            longest = std::max(longest, after);
            timed += "\n" + std::to_string(after) + " s after " + l->second;
        }
        // A line a second; a loaded machine may be late with one.
        EXPECT_LE(longest, 3.0) << "silent for " << longest << " s of a stop of " << stop_s << " s:" << timed;
        for (const char* said : {"stop: waiting for the plug-ins' files",
                                 "stop: the plug-ins are writing their settings", "stop: saving the state to "})
            EXPECT_NE(at(said), lines.end()) << said;
    });
}

// A cementing station's host in a process of its own, its stop signals
// caught as the station host program catches them, every sync under the
// rig's root late by `sync_ms`. It is forked before the simulator's reader
// thread starts (a fork beside a thread that holds the allocator's lock
// leaves the child waiting on it for ever) and learns its line through a
// pipe; what it says goes to a file, a line a write.
class SlowDiskHost {
public:
    SlowDiskHost(testing::StationRig& rig, HostOptions o, int sync_ms) : said_(rig.root() / "host said.txt") {
        int line = -1;
        pid_ = testing::fork_awaiting_line(
            [&](const std::string& port) {
                o.port = port;
                const int out = ::open(said_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                auto say = [out](const std::string& mark) {
                    return [out, mark](const std::string& l) {
                        const std::string text = mark + l + "\n";
                        [[maybe_unused]] auto n = ::write(out, text.data(), text.size());
                    };
                };
                int stop[2];
                if (!catch_stop_signals(stop)) return 98;
                os::FaultPlan plan;
                plan.slow_syncs(std::chrono::milliseconds(sync_ms), rig.root().string());
                os::ScopedFaultPlan installed(plan);
                Host h(o, say(""), say("error: "));
                return h.run(stop[0]);
            },
            line);
        if (pid_ < 0) return;
        started_ = rig.start_simulator({"--device", "cement", "--seconds", "300"});
        started_ = testing::tell_line(line, started_ ? rig.port() : std::string()) && started_;
    }
    ~SlowDiskHost() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
    }
    SlowDiskHost(const SlowDiskHost&) = delete;
    SlowDiskHost& operator=(const SlowDiskHost&) = delete;

    bool started() const { return started_; }
    void signal(int sig) const {
        if (pid_ > 0 && !status_) ::kill(pid_, sig);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string line;
        for (char c : os::testing::read_bytes(said_.string())) {
            if (c != '\n') {
                line += c;
                continue;
            }
            out.push_back(line);
            line.clear();
        }
        return out;
    }
    std::string said() const { return ::testing::PrintToString(lines()); }
    // How many lines start so (bounded waits look at it).
    int count(const std::string& start) const {
        const auto l = lines();
        return int(std::count_if(l.begin(), l.end(), [&](const std::string& x) { return x.rfind(start, 0) == 0; }));
    }
    // The wait status once the process ended, waiting up to timeout_ms.
    std::optional<int> wait_end(int timeout_ms) {
        os::testing::wait_until([this] { return reap(false); }, timeout_ms, 20);
        return status_;
    }

private:
    bool reap(bool block) {
        if (status_) return true;
        int status = 0;
        pid_t got;
        while ((got = ::waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {}
        if (got == pid_) status_ = status;
        return bool(status_);
    }
    fs::path said_;
    pid_t pid_ = -1;
    bool started_ = false;
    std::optional<int> status_;
};

// Files whose name says they are a replacement's temporary file.
std::vector<std::string> temporaries_under(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".tmp") != std::string::npos) found.push_back(e.path().string());
    return found;
}

// The stage files in the cement folder that do not read whole: programmes,
// points and report data.
std::vector<std::string> unreadable_job_files(const fs::path& cement) {
    std::vector<std::string> faults = testing::unreadable_stage_files(cement);
    for (const auto& e : fs::directory_iterator(cement)) {
        if (e.path().extension() == ".rpt") {
            const auto data = cement::read_report_data(e.path().string());
            if (!std::count(data.begin(), data.end(), std::make_pair(std::string("name"), std::string("101"))))
                faults.push_back(e.path().filename().string() + " does not read whole");
        }
    }
    return faults;
}

// SIGTERM in the slurry on a disk whose every sync is 1.5 s late, and a
// second one 1.5 s later, while the stop still waits on the disk: the host
// ends soon after with a status its --help lists (3: files left unwritten),
// says so and names each file of the stage it did not write, and leaves no
// temporary file anywhere, every stage file on the disk reading whole (the
// stage's report data written before among them).
TEST(SlowDisk, ASecondSignalEndsTheStopWithItsFilesNamedAndNoTemporaryFileLeft) {
    root_testing::in_fresh_process([] {
        testing::StationRig rig;
        prepare(rig);
        fs::create_directories(rig.well());
        HostOptions o = rig.host_options();
        o.protocol = "СКЦ";
        o.trip = 1;
        o.duration_s = 0;  // until stopped
        o.state_save_s = 2;
        o.presses = {{1, "Начать программу"}, {4, "Следующий этап"}};
        // Report data of the stage already on the disk, as a write of it
        // while the stage recorded leaves it.
        const fs::path cement = rig.station() / "101" / "cement";
        const std::string rpt = (cement / "cement_program_2.rpt").string();
        os::testing::write_bytes(rpt, "[Report]\r\nversion=1.0\r\nname=101\r\n");
        SlowDiskHost host(rig, o, 1500);
        ASSERT_TRUE(host.started());
        // Two cycles into the slurry.
        ASSERT_TRUE(os::testing::wait_until([&] { return host.count("operator: \"Следующий этап\"") > 0; }, 120000))
            << host.said();
        const int cycles = host.count("cycle ");
        ASSERT_TRUE(os::testing::wait_until([&] { return host.count("cycle ") >= cycles + 2; }, 60000)) << host.said();
        host.signal(SIGTERM);
        ASSERT_TRUE(os::testing::wait_until([&] { return host.count("stop: ") > 0; }, 60000)) << host.said();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        host.signal(SIGTERM);
        const std::optional<int> status = host.wait_end(120000);
        ASSERT_TRUE(status) << "still running: " << host.said();
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << ": " << host.said();
        EXPECT_EQ(WEXITSTATUS(*status), 3) << host.said();

        const std::vector<std::string> lines = host.lines();
        const auto has = [&](const std::string& text) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.find(text) != std::string::npos; });
        };
        EXPECT_TRUE(has("stop: a second signal")) << host.said();
        EXPECT_TRUE(has("a plug-in's file left unwritten: " + cement.string())) << host.said();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("summary: ", 0), 0u) << host.said();
        EXPECT_EQ(temporaries_under(rig.root()), std::vector<std::string>{}) << host.said();
        // The report data is there, the old or a whole new one.
        EXPECT_TRUE(fs::exists(rpt));
        EXPECT_EQ(unreadable_job_files(cement), std::vector<std::string>{});
    });
}

// A new stage killed (kill -9) at each moment of its start's files landing
// on a disk whose every sync is 1.5 s late, and at its first element's end:
// the station started again goes on with the stage whose programme on the
// disk shows it ran (the new one, once its programme has landed), whether
// or not its mark in "cement.ini" landed, and marks it there.
TEST(SlowDisk, AStageKilledAsItsFilesLandIsTheOneARestartGoesOnWith) {
    root_testing::in_fresh_process([] {
        struct Moment {
            const char* name;
            std::function<bool(const fs::path& cement)> reached;
        };
        const auto replacing = [](const std::string& file) {
            return [file](const fs::path& cement) {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(cement, ec))
                    if (e.path().filename().string().rfind(file + ".tmp", 0) == 0) return true;
                return false;
            };
        };
        const auto elements_run = [](const fs::path& programme, int mode) {
            std::error_code ec;
            if (!fs::exists(programme, ec)) return 0;
            rtl::IniFile ini(programme);
            int n = 0;
            for (int i = 0; i < ini.ReadInteger("Main", "Count", 0); ++i)
                n += ini.ReadInteger("Item" + std::to_string(i), "mode", cement::state_waiting) >= mode;
            return n;
        };
        const std::vector<Moment> moments = {
            {"the programme being replaced", replacing("cement_program_2.ini")},
            {"the programme landed running",
             [&](const fs::path& c) { return elements_run(c / "cement_program_2.ini", cement::state_running) > 0; }},
            {"the points being replaced", replacing("2.cem")},
            {"the mark being replaced", replacing("cement.ini")},
            {"the first element's end landed",
             [&](const fs::path& c) { return elements_run(c / "cement_program_2.ini", cement::state_done) > 0; }},
        };
        for (const Moment& m : moments) {
            SCOPED_TRACE(m.name);
            testing::StationRig rig;
            prepare(rig);
            fs::create_directories(rig.well());
            const fs::path cement = rig.station() / "101" / "cement";
            HostOptions o = rig.host_options();
            o.protocol = "СКЦ";
            o.trip = 1;
            o.duration_s = 60;
            o.state_save_s = 2;
            o.presses = {{1, "Начать программу"}, {6, "Следующий этап"}};
            {
                SlowDiskHost host(rig, o, 1500);
                ASSERT_TRUE(host.started());
                // Each rewrite is a rename: every read sees one whole file.
                ASSERT_TRUE(os::testing::wait_until([&] { return m.reached(cement); }, 90000, 2)) << host.said();
                host.signal(SIGKILL);
                ASSERT_TRUE(host.wait_end(30000));
            }
            // What a restart must go on with: the new stage once its
            // programme on the disk shows it ran, else the one before.
            const bool ran = elements_run(cement / "cement_program_2.ini", cement::state_running) > 0;
            const std::string expected = ran ? "2" : "1";
            auto next = rig.host_program({"--trip", "2", "--seconds", "2", "--protocol", "СКЦ", "--continue"});
            const std::optional<int> code = next.finish(false);
            ASSERT_TRUE(code);
            const std::vector<std::string> lines = next.lines();
            const auto said = [&](const std::string& text) {
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.find(text) != std::string::npos; });
            };
            EXPECT_TRUE(said("Продолжить ступень: " + expected)) << ::testing::PrintToString(lines);
            EXPECT_EQ(cement::load_last_stage((cement / "cement.ini").string()), std::stoi(expected));
            // Once the programme landed, the moments all find it ran.
            if (&m != &moments.front()) EXPECT_TRUE(ran);
        }
    });
}

}  // namespace
}  // namespace station_host

#endif
