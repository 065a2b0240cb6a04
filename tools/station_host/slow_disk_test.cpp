// The station on a disk whose every sync takes a second or more: the host's
// cycle never waits on it (the operator's «Отчет» included), and a stop
// that must wait for it says at once what it waits for, and as it goes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "gti/registr_old/reg_plugin_manager.h"
#include "gti/registr_old/reg_system.h"
#include "gti/registr_old/root_testing.h"
#include "platform/os/fault_plan.h"
#include "platform/os/testing.h"
#include "plugins/cement/cement_plugin.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/station_setup.h"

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
        o.duration_s = 26;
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
            const double after = std::chrono::duration<double>(
                                     (std::next(l) == lines.end() ? returned : std::next(l)->first) - l->first)
                                     .count();
            longest = std::max(longest, after);
            timed += "\n" + std::to_string(after) + " s after " + l->second;
        }
        // A line a second; a loaded machine may be late with one.
        EXPECT_LE(longest, 3.0) << "silent for " << longest << " s of a stop of " << stop_s << " s:" << timed;
        for (const char* said : {"stop: waiting for the plug-ins' files", "stop: the plug-ins are writing their settings",
                                 "stop: saving the state to "})
            EXPECT_NE(at(said), lines.end()) << said;
    });
}

}  // namespace
}  // namespace station_host

#endif
