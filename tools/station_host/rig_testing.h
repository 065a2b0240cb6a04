#pragma once
// A station under test: a temporary root with the well's folder, the
// station's set-up folder and a plug-ins folder; the device simulator on a
// pseudo-terminal (or loopback TCP); and the station host on the
// simulator's line, either in this process or as the program of the build.
// The simulator ends before the root is removed.

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/fault_plan.h"
#include "platform/os/testing.h"
#include "tools/station_host/child_testing.h"
#include "tools/station_host/host.h"

#ifdef STATION_CEMENT_PLUGIN
#include "plugins/cement/cement_data.h"
#include "plugins/cement/cement_files.h"
#include "plugins/cement/cement_points.h"
#endif

namespace station_host::testing {

// A rig standing still: the string on the hook, the block where it is, so
// the depth stays where the trip put it.
inline const char* const still_rig =
    "t   hook_load block_pos spp annulus_p torque pump1 pump2 pump3 gas methane flow_in flow_out\n"
    "0   100       20        12  0.5       6.5    60    61    0     2   1.5     32      31\n"
    "100 100       20        12  0.5       6.5    60    61    0     2   1.5     32      31\n";

class StationRig {
public:
    enum class Line { pty, tcp };

    StationRig() { std::filesystem::create_directories(plugins()); }
    StationRig(const StationRig&) = delete;
    StationRig& operator=(const StationRig&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path well() const { return root_ / "well"; }
    std::filesystem::path station() const { return root_ / "station"; }
    std::filesystem::path plugins() const { return root_ / "plugins"; }
    std::filesystem::path script() const { return root_ / "script.txt"; }

    // A plug-in of the build in the plug-ins folder under `name`: a copy,
    // or a link to the build's own file.
    void add_plugin(const std::string& built, const std::string& name, bool link = false) const {
        if (link) {
            std::filesystem::create_symlink(std::filesystem::absolute(built), plugins() / name);
        } else {
            std::filesystem::copy_file(built, plugins() / name);
        }
    }
    // The simulator's script (its columns and their values over time).
    void write_script(const std::string& text) const { os::testing::write_bytes(script().string(), text); }

    // The device simulator on its line, with the script when one was
    // written; ready once it has named its line.
    ::testing::AssertionResult start_simulator(std::vector<std::string> args, Line line = Line::pty) {
        if (line == Line::tcp) {
            args.insert(args.end(), {"--tcp", "0"});
        } else {
            args.push_back("--pty");
        }
        if (std::filesystem::exists(script())) args.insert(args.end(), {"--scenario", script().string()});
        sim_ = std::make_unique<ChildProgram>(bin() + "device_simulator", args, true);
        if (sim_->first_line().rfind("line: ", 0) != 0)
            return ::testing::AssertionFailure() << "the simulator named no line: \"" << sim_->first_line() << "\"\n"
                                                 << sim_->output();
        return ::testing::AssertionSuccess();
    }
    ChildProgram& simulator() { return *sim_; }
    // The simulator's line, as the host's port takes it.
    std::string port() const { return sim_ ? sim_->first_line().substr(6) : std::string(); }

    // The host's options on the simulator's line with the rig's folders (the
    // station's set-up folder when one was made).
    HostOptions host_options() const {
        HostOptions o;
        o.port = port();
        o.well_folder = well().string();
        o.plugin_folder = plugins().string();
        if (std::filesystem::exists(station())) o.station_folder = station().string();
        return o;
    }
    // What a host in this process says, its errors marked so.
    Host::Out progress() {
        return [this](const std::string& l) { add_line(l); };
    }
    Host::Out errors() {
        return [this](const std::string& l) { add_line("error: " + l); };
    }
    std::vector<std::string> host_lines() {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }
    std::string host_output() { return ::testing::PrintToString(host_lines()); }

    // The station host program on the simulator's line with the rig's
    // folders, then `args`.
    ChildProgram host_program(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"--port", port(), "--well", well().string(), "--plugins", plugins().string()};
        if (std::filesystem::exists(station())) all.insert(all.end(), {"--station", station().string()});
        all.insert(all.end(), args.begin(), args.end());
        return ChildProgram(bin() + "station_host", all);
    }

    static std::string bin() { return std::string(STATION_BINARY_DIR) + "/bin/"; }

private:
    void add_line(const std::string& l) {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(l);
    }

    os::testing::TempDir dir_;
    std::filesystem::path root_ = dir_.path();
    std::unique_ptr<ChildProgram> sim_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A child process forked now that dies with this one, waits for its line,
// which tell_line sends through `line`, and ends with what `body` returns
// for it; told none, it ends with 99 (no status of the host). Fork it while
// this process has no other thread (a fork beside a thread that holds the
// allocator's lock leaves the child waiting on it for ever). Its id, or -1
// when it could not be forked.
inline pid_t fork_awaiting_line(const std::function<int(const std::string& port)>& body, int& line) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return -1;
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(ends[1]);
        std::string port;
        char c = 0;
        while (::read(ends[0], &c, 1) == 1 && c != '\n') port += c;
        ::_exit(port.empty() ? 99 : body(port));
    }
    ::close(ends[0]);
    line = ends[1];
    return child;
}

// The host with `o` in a child process (fork_awaiting_line), every sync
// under `slow_folder` a second late there.
inline pid_t fork_host_on_slow_disk(HostOptions o, const std::string& slow_folder, int& line) {
    return fork_awaiting_line(
        [&](const std::string& port) {
            o.port = port;
            os::FaultPlan plan;
            plan.slow_syncs(std::chrono::seconds(1), slow_folder);
            os::ScopedFaultPlan installed(plan);
            Host h(
                o, [](const std::string&) {}, [](const std::string&) {});
            return h.run(-1);
        },
        line);
}

// Tells a child fork_awaiting_line started its line (an empty one ends
// it) and closes `line`; whether all of it was sent.
inline bool tell_line(int line, const std::string& port) {
    const std::string text = port + "\n";
    const bool told = ::write(line, text.data(), text.size()) == ssize_t(text.size());
    ::close(line);
    return told;
}

#ifdef STATION_CEMENT_PLUGIN

// The cementing stage's programmes and points files in the folder `cement`
// that do not read whole; none when there is no such folder.
inline std::vector<std::string> unreadable_stage_files(const std::filesystem::path& cement) {
    std::vector<std::string> faults;
    if (!std::filesystem::exists(cement)) return faults;
    for (const auto& e : std::filesystem::directory_iterator(cement)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("cement_program_", 0) == 0 && e.path().extension() == ".ini") {
            CementData job;
            TReportOptions report;
            if (!cement::load_programme(e.path().string(), job, report) || job.program.empty())
                faults.push_back(name + " does not read");
        }
        if (e.path().extension() == ".cem") {
            ChartPoints table;
            if (cement::load_points_file(e.path().string(), table) != cement::PointsRead::ok)
                faults.push_back(name + " does not read whole");
        }
    }
    return faults;
}

#endif

}  // namespace station_host::testing
