// What the station host refuses at start, naming the cause, and the tools'
// command lines.

#include <gtest/gtest.h>

#include "tools/station_host/host_run_testing.h"

namespace station_host {
namespace {

TEST_F(StationHost, StartErrorsNameTheirCauseAndWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const std::string missing = dir.path() + "/no-such-device";
    const std::string station = dir.path() + "/station";
    const std::string not_a_folder = dir.path() + "/plain-file";
    std::ofstream(not_a_folder) << "x";
    auto line = devsim::Endpoint::open_pty();  // a port that opens
    const std::vector<Case> cases = {
        {{"--port", missing, "--well", well, "--seconds", "1"}, 1, "cannot open the port"},
        {{"--well", well}, 2, "--port is needed"},
        {{"--port", missing, "--well", well, "--trip", "x"}, 2, "bad value 'x' for --trip"},
        {{"--port", missing, "--well", well, "--depth", "15001"}, 2, "bad value '15001' for --depth"},
        {{"--port", line->address(), "--well", well, "--plugins", dir.path() + "/no-such-folder"},
         1,
         "no plug-in folder"},
        {{"--port", line->address(), "--well", not_a_folder + "/well", "--station", station},
         1,
         "cannot create the well folder"},
    };
    for (const Case& c : cases) {
        HostRun r = run_host(c.args);
        ASSERT_TRUE(r.code);
        EXPECT_EQ(*r.code, c.code) << c.message;
        EXPECT_TRUE(r.has(c.message)) << ::testing::PrintToString(r.lines);
        // No set-up, no snapshot folder, no error log, no trip.
        for (const std::string& folder : {well, station})
            for (const char* name : {"params.tbl", "station.ini", "data", "registr.errors.log", "0001.realtim"})
                EXPECT_FALSE(fs::exists(fs::path(folder) / name)) << c.message << ": " << folder << "/" << name;
        EXPECT_FALSE(fs::exists(well)) << c.message;  // not even the well folder
    }
}

// A tool's run with its standard output and error apart.
struct ToolRun {
    std::optional<int> code;
    std::string out, err;
};

ToolRun run_tool(const std::string& program, const std::vector<std::string>& args) {
    os::Process p;
    os::SpawnOptions o;
    o.program = bin + program;
    o.args = args;
    o.capture_output = true;
    ToolRun r;
    std::string error;
    EXPECT_TRUE(p.start(o, &error)) << error;
    pollfd fds[2] = {{p.stdout_fd(), POLLIN, 0}, {p.stderr_fd(), POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                into[i]->append(buffer, std::size_t(n));
            else
                fds[i].fd = -1;
        }
    }
    r.code = p.wait(60000);
    if (!r.code) p.kill();
    return r;
}

// The three tools share one command line: --help on standard output with
// every option and the exit statuses; a bad argument named on standard
// error, a pointer to --help, exit status 2, and nothing done.
TEST(ToolCommandLines, HelpAndBadArguments) {
    struct Tool {
        const char* program;
        std::vector<const char*> options;
        std::vector<int> exits;
        std::vector<std::pair<std::vector<std::string>, std::string>> bad;
    };
    const std::vector<Tool> tools = {
        {"station_host",
         {"--port PORT", "--well DIR", "--station DIR", "--trip N", "--seconds S", "--time-step S", "--depth M",
          "--continue", "--plugins DIR", "--help"},
         {0, 1, 2, 3, 4},
         {{{"--bogus"}, "unknown option '--bogus'"},
          {{"-x"}, "unknown option '-x'"},
          {{"--well", "w", "--port"}, "the option '--port' needs a value"},
          {{"--continue=yes"}, "the option '--continue' takes no value"},
          {{"--port", "p", "--well", "w", "stray"}, "unexpected argument 'stray'"},
          {{"--port", "p", "--well", "w", "--seconds", "1e9"}, "bad value '1e9' for --seconds"},
          {{"--port", "p", "--well", "w", "--time-step", "7s"}, "bad value '7s' for --time-step"}}},
        {"station_files",
         {"--well DIR", "--trip N", "--help"},
         {0, 1, 2},
         {{{"--bogus"}, "unknown option '--bogus'"}, {{"--trip", "-1"}, "bad value '-1' for --trip"}}},
        {"device_simulator",
         {"--device KIND", "--pty", "--tcp PORT", "--scenario FILE", "--seed N", "--period MS", "--reports N",
          "--seconds S", "--faults LIST", "--resend", "--hold", "--bmv 48|11", "--help"},
         {0, 1, 2},
         {{{"--bogus"}, "unknown option '--bogus'"},
          {{"--device", "toaster"}, "unknown device 'toaster'"},
          {{"--faults", "flip@"}, "flip@"},
          {{"--bmv", "20"}, "bad value '20' for --bmv"}}},
    };
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.program);
        ToolRun help = run_tool(t.program, {"--help"});
        ASSERT_TRUE(help.code);
        EXPECT_EQ(*help.code, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind("usage: " + std::string(t.program), 0), 0u) << help.out;
        for (const char* o : t.options) EXPECT_NE(help.out.find("\n  " + std::string(o) + " "), std::string::npos) << o;
        EXPECT_NE(help.out.find("\nexit status:\n"), std::string::npos);
        for (int e : t.exits) EXPECT_NE(help.out.find("\n  " + std::to_string(e) + "  "), std::string::npos) << e;
        for (const auto& [args, message] : t.bad) {
            ToolRun r = run_tool(t.program, args);
            ASSERT_TRUE(r.code) << message;
            EXPECT_EQ(*r.code, 2) << message;
            EXPECT_EQ(r.out, "") << message;  // nothing started
            EXPECT_EQ(r.err.rfind(std::string(t.program) + ": ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Try '" + std::string(t.program) + " --help'"), std::string::npos) << r.err;
        }
    }
}

// What the start refuses, at once and naming the file: a FIFO where a
// settings or state file belongs (an open would block for ever), a link to
// a device or elsewhere in place of a file the host writes.
TEST_F(StationHost, OddFilesInTheWellAreRefusedAtOnceAndNothingIsWritten) {
    const std::string missing = dir.path() + "/no-such-device";
    const fs::path w(well);
    struct Case {
        const char* what;
        std::function<fs::path()> plant;
        std::vector<std::string> extra;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"FIFO settings",
         [&] {
             ::mkfifo((w / settings_file).c_str(), 0600);
             return w / settings_file;
         },
         {},
         "not a regular file"},
        {"FIFO state",
         [&] {
             ::mkfifo((w / "sys.bin").c_str(), 0600);
             return w / "sys.bin";
         },
         {"--continue"},
         "not a regular file"},
        {"settings on /dev/zero",
         [&] {
             fs::create_symlink("/dev/zero", w / settings_file);
             return w / settings_file;
         },
         {},
         "a symbolic link in place of the file"},
        {"planted trip file",
         [&] {
             fs::create_symlink(dir.path() + "/outside", w / "0007.realtim");
             return w / "0007.realtim";
         },
         {},
         "a symbolic link in place of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(well);
        fs::create_directories(well);
        const fs::path planted = c.plant();
        // A line that opens: the odd files are refused after the port is
        // tried and before anything is written.
        auto line = devsim::Endpoint::open_pty();
        std::vector<std::string> args = {"--port", line->address(), "--well", well, "--trip", "7", "--seconds", "1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        HostRun r = run_host(args);
        ASSERT_TRUE(r.code);
        EXPECT_EQ(*r.code, 1);
        EXPECT_TRUE(r.has("refusing '" + planted.string() + "': " + c.why)) << ::testing::PrintToString(r.lines);
        EXPECT_FALSE(fs::exists(w / params_file));
        EXPECT_FALSE(fs::exists(dir.path() + "/outside"));
    }
}

TEST_F(StationHost, ADamagedTableRefusesTheStart) {
    // Record 8 of the table cut in its middle: the trip would record the
    // parameters before it as if they were all.
    ensure_default_setup(well);
    const fs::path table = fs::path(well) / params_file;
    ParTabl whole;
    whole.load_from(table.string());
    ASSERT_GT(whole.get_items_count(), 9);
    // The first eight records alone, without calibration blocks, end where
    // record 8 begins (and two bytes of end marker further).
    ParTabl first8;
    for (int i = 0; i < 8; ++i) {
        Param p = whole.at(i);
        p.channel = -1;
        first8.add(p);
    }
    const std::string head = (fs::path(dir.path()) / "head").string();
    first8.save_to(head);
    fs::resize_file(table, fs::file_size(head) + 10);
    auto line = devsim::Endpoint::open_pty();
    HostRun r = run_host({"--port", line->address(), "--well", well, "--seconds", "1"});
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 1) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("the parameter table '" + table.string() + "' is damaged")) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("record 8 ")) << ::testing::PrintToString(r.lines);
    EXPECT_FALSE(r.has("recording trip")) << ::testing::PrintToString(r.lines);
    EXPECT_FALSE(fs::exists(fs::path(well) / "0001.realtim"));
}

TEST_F(StationHost, DepthsNoWellHasAreRefusedAndTheHostRecordsAndStops) {
    ensure_default_setup(well);
    {
        rtl::IniFile ini((fs::path(well) / settings_file).string());
        rtl::IniFile::Batch batch(ini);
        ini.WriteString("рейс", "глубина_забоя", "1e30");
        ini.WriteString("рейс", "глубина_долота", "inf");
        batch.commit();
    }
    SimProcess sim({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    HostRun r = run_host({"--port", sim.address(), "--well", well, "--trip", "7", "--seconds", "0", "--time-step", "1"},
                         [&](pid_t pid) {
                             // Two records past the first on file, then the stop.
                             const std::string time_file = well + "/0007.realtim";
                             wait_for_growth(time_file, wait_for_growth(time_file, wait_for_growth(time_file)));
                             ::kill(pid, SIGTERM);
                         });
    ASSERT_TRUE(r.code) << "the host did not stop";
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("глубина_забоя=1e30")) << ::testing::PrintToString(r.lines);
    auto files = read_trip_files(well, 7);
    EXPECT_GE(files[0].records, 2);
    EXPECT_LT(files[0].depth_max, 10.0);
    EXPECT_LE(files[1].records, 10);
}

// Record steps in the settings that no recording can follow (a depth step
// that rounds to nothing or is deeper than any well, a time step of days)
// would leave a file empty for the whole trip: refused at start, named.
TEST_F(StationHost, RecordStepsNoTripCanFollowAreRefusedAtStart) {
    struct Case {
        const char *key, *value;
    };
    for (const Case& c : {Case{"запись_по_глубине", "0,0001"}, Case{"запись_по_глубине", "1e30"},
                          Case{"запись_по_времени", "100000"}}) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        fs::remove_all(well);
        ensure_default_setup(well);
        rtl::IniFile((fs::path(well) / settings_file).string()).WriteString("запись_и_осреднение", c.key, c.value);
        auto line = devsim::Endpoint::open_pty();
        HostRun r = run_host({"--port", line->address(), "--well", well, "--seconds", "2"});
        ASSERT_TRUE(r.code);
        EXPECT_EQ(*r.code, 1) << ::testing::PrintToString(r.lines);
        EXPECT_TRUE(r.has(std::string("\"") + c.key + "\" = ")) << ::testing::PrintToString(r.lines);
        EXPECT_FALSE(r.has("recording trip")) << ::testing::PrintToString(r.lines);
        EXPECT_FALSE(fs::exists(fs::path(well) / "0001.realtim"));
    }
}

TEST_F(StationHost, ASecondHostOnTheSameWellIsToldWhoHoldsIt) {
    SimProcess sim({"--tcp", "0", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    HostRun second;
    HostRun first = run_host(host_args(sim.address(), well, 0), [&](pid_t pid) {
        wait_for_growth(well + "/0007.realtim");
        second = run_host(host_args(sim.address(), well, 5));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(second.code);
    EXPECT_EQ(*second.code, 1);
    EXPECT_TRUE(second.has("'" + well + "' is held by process ")) << ::testing::PrintToString(second.lines);
    EXPECT_FALSE(second.has("recording trip"));
    ASSERT_TRUE(first.code);
    EXPECT_EQ(*first.code, 0) << ::testing::PrintToString(first.lines);
    // Only the first host's records are in the files.
    EXPECT_EQ(read_trip_files(well, 7)[0].records, first.summary_count("time"));
}

// The host as another user when run as root, so that a folder's
// permissions bind it; its standard output and error as lines.
HostRun run_host_unprivileged(const std::vector<std::string>& args) {
    HostRun r;
    int out[2];
    if (::pipe(out) != 0) return r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
        std::vector<std::string> all = {bin + "station_host"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(91);
    }
    ::close(out[1]);
    std::string line;
    while (true) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 120000) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        char c;
        if (::read(out[0], &c, 1) != 1) break;
        if (c == '\n') {
            r.lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    return r;
}

TEST_F(StationHost, AReadOnlyWellIsRefusedBeforeRecording) {
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directories(well);
    fs::permissions(well, fs::perms(0555));
    // A loopback line the unprivileged host can open, so the well is what fails.
    auto line = devsim::Endpoint::listen_tcp();
    HostRun r = run_host_unprivileged({"--port", line->address(), "--well", well, "--seconds", "1"});
    fs::permissions(well, fs::perms(0755));
    ASSERT_TRUE(r.code);
    if (*r.code == 90) STATION_SKIP_UNLESS_CI("cannot drop root privileges here");
    EXPECT_EQ(*r.code, 1) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("cannot write into the well folder '" + well + "'")) << ::testing::PrintToString(r.lines);
    EXPECT_FALSE(r.has("recording trip"));
}

}  // namespace
}  // namespace station_host
