// The station host as the end-to-end tests run it: the real device_simulator
// and station_host programs, the host's output as it comes, and a well in a
// temporary folder with a steady rig to play. Shared by the host's test files,
// one file a theme.

#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "gti/registr_old/par_tabl.h"
#include "gti/registr_old/param.h"
#include "library/storage/file_storage.h"
#include "platform/os/process.h"
#include "platform/os/testing.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/numbers.h"
#include "platform/os/test_peers.h"
#include "tools/devsim/endpoint.h"
#include "tools/devsim/frames.h"
#include "tools/devsim/wire.h"
#include "tools/devsim/scenario.h"
#include "tools/station_host/station_setup.h"
#include "tools/station_host/trip_files.h"

namespace station_host {

namespace fs = std::filesystem;

inline const std::string bin = std::string(STATION_BINARY_DIR) + "/bin/";

// A steady rig drilling ahead: every channel constant, the block going down
// 0.1 m a second with the string on the hook, so the depth grows by that.
inline const char* const steady_rig =
    "t   hook_load block_pos spp annulus_p torque pump1 pump2 pump3 gas methane flow_in flow_out\n"
    "0   100       20        12  0.5       6.5    60    61    0     2   1.5     32      31\n"
    "100 100       10        12  0.5       6.5    60    61    0     2   1.5     32      31\n";

// What the steady rig's channels read as parameters, in the unit's own measure.
inline const std::vector<std::pair<const char*, double>> steady_values = {
    {"вес_на_крюке", 100}, {"давление_на_входе", 12}, {"давление_в_затрубъе", 0.5}, {"момент_ротора", 6.5},
    {"сумм_газ", 2},       {"метан_абс", 1.5},        {"расход_на_входе", 32},      {"расход_на_выходе", 31},
    {"ходы_насоса1", 60},  {"ходы_насоса2", 61},
};

using os::testing::read_line;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The simulator as a process: started, its line read, its output drained on
// a thread of its own so it never blocks on a full pipe.
class SimProcess {
public:
    SimProcess(const std::vector<std::string>& args) {
        os::SpawnOptions o;
        o.program = bin + "device_simulator";
        o.args = args;
        o.capture_output = true;
        std::string error;
        started_ = proc_.start(o, &error);
        EXPECT_TRUE(started_) << error;
        if (!started_) return;
        std::string first = read_line(proc_.stdout_fd(), 120000);
        EXPECT_EQ(first.rfind("line: ", 0), 0u) << first;
        if (first.rfind("line: ", 0) == 0) address_ = first.substr(6);
        drain_ = std::thread([this] {
            code_ = proc_.read_lines(
                [this](const std::string& l) {
                    std::lock_guard<std::mutex> hold(mutex_);
                    lines_.push_back(l);
                },
                600000);
        });
    }
    ~SimProcess() {
        if (drain_.joinable()) {
            if (proc_.running()) ::kill(proc_.pid(), SIGTERM);
            drain_.join();
        }
    }
    const std::string& address() const { return address_; }
    // Stops it the way an unplugged unit stops: at once.
    void unplug() { ::kill(proc_.pid(), SIGKILL); }
    // Starts the scenario of a simulator started with --hold.
    void release() { ::kill(proc_.pid(), SIGUSR1); }
    // Whether it said a line holding `part` (waits at most timeout_ms, a
    // bound for a hung simulator only).
    bool wait_line(const std::string& part, int timeout_ms = 120000) {
        return os::testing::wait_until(
            [&] {
                std::lock_guard<std::mutex> hold(mutex_);
                for (const auto& l : lines_)
                    if (l.find(part) != std::string::npos) return true;
                return false;
            },
            timeout_ms, 20);
    }
    // How many reports it has said it sent.
    int reports() {
        std::lock_guard<std::mutex> hold(mutex_);
        return int(std::count_if(lines_.begin(), lines_.end(),
                                 [](const std::string& l) { return l.rfind("report ", 0) == 0; }));
    }
    std::vector<std::string> finish() {
        if (drain_.joinable()) {
            if (proc_.running()) ::kill(proc_.pid(), SIGTERM);
            drain_.join();
        }
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }

private:
    os::Process proc_;
    bool started_ = false;
    std::string address_;
    std::thread drain_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::optional<int> code_;
};

struct HostRun {
    std::optional<int> code;
    std::vector<std::string> lines;  // standard output and error, in order
    std::string summary;
    bool has(const std::string& part) const { return count(part) > 0; }
    // How many lines hold `part`.
    long count(const std::string& part) const {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // The number written just before " what" in the summary; -1 for none.
    long summary_count(const std::string& what) const {
        for (std::size_t at = summary.find(" " + what); at != std::string::npos;
             at = summary.find(" " + what, at + 1)) {
            std::size_t begin = at;
            while (begin > 0 && std::isdigit(static_cast<unsigned char>(summary[begin - 1]))) --begin;
            if (begin < at) return std::stol(summary.substr(begin, at - begin));
        }
        return -1;
    }
};

// The host's output as it comes, for the test's side that acts on the
// running host: it waits for what the host says instead of for a while.
class HostOutput {
public:
    void add(const std::string& line) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            lines_.push_back(line);
        }
        changed_.notify_all();
    }
    void ended() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }
    // Whether a line that `fits` came; waits for it at most timeout_ms (a
    // bound for a hung host only) or until the host ended.
    bool wait_line_where(const std::function<bool(const std::string&)>& fits, int timeout_ms = 120000) {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                          [&] { return ended_ || std::any_of(lines_.begin(), lines_.end(), fits); });
        return std::any_of(lines_.begin(), lines_.end(), fits);
    }
    bool has_ended() {
        std::lock_guard<std::mutex> hold(mutex_);
        return ended_;
    }
    bool wait_line(const std::string& part, int timeout_ms = 120000) {
        return wait_line_where([&](const std::string& l) { return l.find(part) != std::string::npos; }, timeout_ms);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

// The number at `at` of the text; -1 for none.
inline long number_at(const std::string& text, std::size_t at) {
    long n = -1;
    if (at > text.size()) return n;
    std::from_chars(text.data() + at, text.data() + text.size(), n);
    return n;
}

// The records queued for the writer that a cycle line reports; -1 on
// another line.
inline long queued_in(const std::string& line) {
    const std::size_t at = line.find("(queued ");
    if (line.rfind("cycle ", 0) != 0 || at == std::string::npos) return -1;
    return number_at(line, at + 8);
}

inline HostRun run_host(const std::vector<std::string>& args, const std::function<void(pid_t, HostOutput&)>& meanwhile) {
    os::Process host;
    os::SpawnOptions o;
    o.program = bin + "station_host";
    o.args = args;
    o.capture_output = true;
    // Gone with a test killed outright: see ChildProgram.
    o.die_with_parent = true;
    std::string error;
    HostRun r;
    EXPECT_TRUE(host.start(o, &error)) << error;
    HostOutput seen;
    std::thread side;
    if (meanwhile) side = std::thread([&] { meanwhile(host.pid(), seen); });
    r.code = host.read_lines(
        [&](const std::string& l) {
            r.lines.push_back(l);
            seen.add(l);
        },
        600000);
    seen.ended();
    if (side.joinable()) side.join();
    for (const auto& l : r.lines)
        if (l.rfind("summary: ", 0) == 0) r.summary = l;
    return r;
}

inline HostRun run_host(const std::vector<std::string>& args, const std::function<void(pid_t)>& meanwhile = {}) {
    if (!meanwhile) return run_host(args, std::function<void(pid_t, HostOutput&)>());
    return run_host(args, [&](pid_t pid, HostOutput&) { meanwhile(pid); });
}

inline int column(const FileStorage& t, const char* name) { return t.get_param_index(name); }

// Waits (at most two minutes, however slowly a loaded machine starts the host)
// until the file has grown past `than` bytes; its size then.
inline std::uintmax_t wait_for_growth(const std::string& file, std::uintmax_t than = 0) {
    std::error_code ec;
    for (int waited = 0; waited < 120000; waited += 50) {
        const std::uintmax_t size = fs::file_size(file, ec);
        if (!ec && size > than) return size;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// The file's size now; 0 for none.
inline std::uintmax_t size_of(const std::string& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// An environment variable set for the hosts a test starts, put back after.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name.c_str())) old_ = old;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class StationHost : public ::testing::Test {
protected:
    void SetUp() override {
        script = dir.path() + "/rig.txt";
        std::ofstream(script) << steady_rig;
        well = dir.path() + "/well";
    }

    // Every record of a file holds the steady rig's values, within the
    // converter's step (full scale / 4095) and the rates' own precision.
    void expect_steady_values(const std::string& file) {
        FileStorage t;
        t.add_file(file, false);
        ASSERT_GT(t.get_data_size(), 0) << file;
        for (const auto& [name, value] : steady_values) {
            const int c = column(t, name);
            ASSERT_GE(c, 0) << name << " in " << file;
            // In the table's unit; the converter's step grows with it.
            double scale = 1;
            for (const DefaultChannel& d : default_channels())
                if (std::string(d.global_name) == name) scale = d.per_unit_measure;
            for (int i = 0; i < t.get_data_size(); ++i)
                EXPECT_NEAR(t.get_record(i)->values[std::size_t(c)], value * scale, 0.07 * scale)
                    << name << " record " << i;
        }
    }

    // The string hangs on the hook all along: the block went down exactly
    // as far as the bit, so their sum stays where it started (within the
    // block's second of averaging at 0.1 m/s).
    void expect_block_follows_bit(const std::string& file, double sum) {
        FileStorage t;
        t.add_file(file, false);
        const int c = column(t, "тальблок");
        ASSERT_GE(c, 0) << file;
        ASSERT_GT(t.get_data_size(), 0) << file;
        for (int i = 0; i < t.get_data_size(); ++i)
            EXPECT_NEAR(t.get_record(i)->values[std::size_t(c)] + t.get_record(i)->depth_cur, sum, 0.12) << i;
    }

    os::testing::TempDir dir;
    std::string script, well;
};

inline std::vector<std::string> host_args(const std::string& port, const std::string& well, int seconds) {
    return {"--port",      port, "--well",  well,  "--trip", "7", "--seconds", std::to_string(seconds),
            "--time-step", "1",  "--depth", "1000"};
}

}  // namespace station_host
