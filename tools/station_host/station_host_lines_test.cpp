// The station host against a faulty line: garbage and drop-outs, an unplugged
// or silent unit, a unit that never reads, a serial line that hangs up.

#include <gtest/gtest.h>

#include "tools/station_host/host_run_testing.h"

#include <sys/socket.h>

namespace station_host {
namespace {

TEST_F(StationHost, LineFaultsLeaveGapsAndErrorsButNoLostOrRepeatedRecords) {
    // Reports 10 and on: a 2.5 s silence, a repeated block, two blocks
    // never sent, a bit flipped, junk on the line. They come once the host
    // records: a loaded machine may start it after the tenth report.
    SimProcess sim({"--pty", "--hold", "--scenario", script, "--period", "200", "--seconds", "60", "--faults",
                    "silence@10x2500,repeat@14,skip@18x2,flip@22,stray@25x5"});
    ASSERT_FALSE(sim.address().empty());
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& host) {
        const std::string time_file = well + "/0007.realtim";
        wait_for_growth(time_file, wait_for_growth(time_file));
        sim.release();
        EXPECT_TRUE(host.wait_line("device: data again"));
        // The junk is the last fault; the host records a while after it.
        EXPECT_TRUE(sim.wait_line("+stray"));
        wait_for_growth(time_file, wait_for_growth(time_file, size_of(time_file)));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_GE(r.summary_count("s without data"), 1) << r.summary;
    EXPECT_TRUE(r.has("device: no data on " + sim.address()));
    EXPECT_TRUE(r.has("device: data again"));
    EXPECT_TRUE(r.has("follows a block that never came"));
    EXPECT_GE(r.summary_count("lost blocks"), 1);
    // The same in the station's error log.
    const std::string log = slurp(fs::path(well) / "registr.errors.log");
    EXPECT_NE(log.find("no data on"), std::string::npos) << log;

    auto files = read_trip_files(well, 7);
    const TripFile& time = files[0];
    EXPECT_GE(time.time_gaps, 1);
    EXPECT_GE(files[3].time_gaps, 1);
    EXPECT_EQ(time.duplicates, 0);
    EXPECT_EQ(time.records, r.summary_count("time"));
    EXPECT_EQ(files[3].records, r.summary_count("fast"));
    EXPECT_TRUE(time.warnings.empty()) << ::testing::PrintToString(time.warnings);
    // A damaged frame is refused, never recorded as values.
    expect_steady_values(time.path);
}

TEST_F(StationHost, AnUnpluggedUnitOverTcpLeavesAClosedTripAndTheHostRunning) {
    SimProcess sim({"--tcp", "0", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(sim.address().empty());
    HostRun r = run_host(host_args(sim.address(), well, 7), [&](pid_t) {
        // Records on file first, then the unit goes.
        const std::string time_file = well + "/0007.realtim";
        wait_for_growth(time_file, wait_for_growth(time_file));
        sim.unplug();
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("device: no data on"));
    EXPECT_GE(r.summary_count("s without data"), 2) << r.summary;
    auto files = read_trip_files(well, 7);
    EXPECT_GE(files[0].records, 1);
    EXPECT_EQ(files[0].records, r.summary_count("time"));
    EXPECT_TRUE(files[0].has_end);
}

// A unit that reports and never reads what the station sends, its line's
// queue full: the confirmations and the display cannot go. Each write ends
// at its bound as a line fault, the line is reopened, the recording goes on
// and a stop is taken; the exit status says the line failed.
TEST_F(StationHost, AUnitThatNeverReadsCostsLineFaultsNotTheRecorder) {
    os::testing::PtyPair line;
    ASSERT_TRUE(line.ok());
    ASSERT_GT(line.fill_toward_master(), 0u);
    std::atomic<bool> done{false};
    std::thread unit([&] {
        devsim::ConsoleReport report;
        for (int block = 0; !done; ++block) {
            report.block = std::uint8_t(block);
            const devsim::Bytes payload = report.payload();
            const devsim::Bytes wire = devsim::encode_message("SP", payload.data(), payload.size(), 0);
            (void)line.send(wire.data(), wire.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    HostRun r = run_host(host_args(line.path(), well, 0), [&](pid_t pid, HostOutput& host) {
        EXPECT_TRUE(host.wait_line("cycle 3:"));
        EXPECT_TRUE(host.wait_line("stopped taking bytes"));
        ::kill(pid, SIGTERM);
        host.wait_line_where([](const std::string&) { return false; }, 60000);
        if (!host.has_ended()) {
            ADD_FAILURE() << "SIGTERM did not stop the host";
            ::kill(pid, SIGKILL);
        }
    });
    done = true;
    unit.join();
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 5) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("write timed out")) << ::testing::PrintToString(r.lines);
    EXPECT_GE(r.summary_count("frames"), 1) << r.summary;
    auto files = read_trip_files(well, 7);
    EXPECT_GE(files[0].records, 1);
    EXPECT_TRUE(files[0].has_end);
}

// A TCP unit that trickles junk (a byte each 0.8 s) or stays silent once
// connected: the cycle still runs every second, and the silence is told;
// also with the clock set back and forward meanwhile.
TEST_F(StationHost, ATricklingOrSilentTcpUnitLeavesTheCycleOnItsSecond) {
    for (const char* const kind : {"trickling", "silent", "silent under a stepping clock"}) {
        SCOPED_TRACE(kind);
        const bool trickles = kind == std::string("trickling");
        const bool stepping = kind == std::string("silent under a stepping clock");
        std::optional<ScopedEnv> steps;
        if (stepping) steps.emplace("STATION_HOST_CLOCK_STEPS", "2:-3600,4.5:+7200");
        os::testing::LoopbackListener unit;
        ASSERT_NE(unit.port(), 0);
        std::atomic<bool> done{false};
        std::thread peer([&] {
            const int fd = unit.accept(120000);
            while (fd >= 0 && !done) {
                // The host may be gone before the peer is told to stop: a
                // write into its closed socket must not end the test.
                if (trickles) (void)!::send(fd, "U", 1, MSG_NOSIGNAL);
                for (int t = 0; t < 16 && !done; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (fd >= 0) ::close(fd);
        });
        HostRun r = run_host(host_args(unit.address(), well + (trickles ? "1" : stepping ? "3" : "2"), 8));
        done = true;
        peer.join();
        ASSERT_TRUE(r.code);
        EXPECT_EQ(*r.code, 4) << "no frame came" << ::testing::PrintToString(r.lines);
        // Eight seconds give seven cycles or more; a read held for the
        // line's own wait gave two or three.
        EXPECT_GE(r.summary_count("cycles"), 6) << r.summary;
        EXPECT_GE(r.summary_count("s without data"), 5) << r.summary;
        EXPECT_TRUE(r.has("device: no data on " + unit.address())) << ::testing::PrintToString(r.lines);
        if (stepping) {
            EXPECT_TRUE(r.has("clock: the station's clock was set back by 3600 s")) << ::testing::PrintToString(r.lines);
            EXPECT_TRUE(r.has("clock: the station's clock was set forward by 7200 s"))
                << ::testing::PrintToString(r.lines);
        }
    }
}

// A converter named by a host name the name server says does not exist, or
// by one whose name server never answers: the host says the lookup's
// outcome, not only that it waits to connect (a misspelt name is not a
// converter that is down), once.
TEST_F(StationHost, AConvertersNameThatDoesNotResolveIsSaidAsSuch) {
    if (::geteuid() != 0) STATION_SKIP_UNLESS_CI("only root makes a network namespace here");
    using os::testing::NameServer;
    const std::string port = "converter.rig.invalid:4001";
    const struct {
        NameServer server;
        const char* says;
    } cases[] = {
        {NameServer::no_such_host, "the name server says there is no host 'converter.rig.invalid'"},
        {NameServer::silent, "the name server has not answered for 'converter.rig.invalid' within 3 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string result = os::testing::with_name_server(c.server, [&]() -> std::string {
            bool said = false;
            HostRun r = run_host({"--port", port, "--well", well, "--seconds", "120"}, [&](pid_t pid, HostOutput& out) {
                said = out.wait_line(c.says, 60000);
                // A second attempt's failure, the same, is not said again.
                out.wait_line("cycle 10:", 60000);
                ::kill(pid, SIGTERM);
            });
            if (!said) return "not said: " + ::testing::PrintToString(r.lines);
            if (r.count(c.says) != 1) return "said other than once: " + ::testing::PrintToString(r.lines);
            for (const std::string& l : r.lines)
                if (l.find(c.says) != std::string::npos && l.rfind("device: ", 0) != 0)
                    return "not as the converter's cause: " + l;
            return "";
        });
        EXPECT_EQ(result, "ok");
    }
}

TEST_F(StationHost, ADeviceThatNeverSpeaksIsAnError) {
    auto line = devsim::Endpoint::open_pty();
    HostRun r = run_host({"--port", line->address(), "--well", well, "--seconds", "2"});
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 4);
    EXPECT_TRUE(r.has("no frame came from the device on " + line->address())) << ::testing::PrintToString(r.lines);
    // The trip is still closed properly: header and end, no records.
    auto files = read_trip_files(well, 1);
    EXPECT_TRUE(files[0].has_end);
    EXPECT_EQ(files[0].records, 0);
}

TEST_F(StationHost, ASerialLineThatHangsUpAndReturnsIsRecordedAgain) {
    // The unit's line under a name of its own, as a device node would be.
    const fs::path line = fs::path(dir.path()) / "ttyUNIT";
    auto first = std::make_unique<SimProcess>(
        std::vector<std::string>{"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
    ASSERT_FALSE(first->address().empty());
    fs::create_symlink(first->address(), line);
    std::unique_ptr<SimProcess> second;
    const std::string time_file = well + "/0007.realtim";
    HostRun r = run_host(host_args(line.string(), well, 0), [&](pid_t pid, HostOutput& seen) {
        // Records first, then the hang-up, which the host notices.
        wait_for_growth(time_file, wait_for_growth(time_file) + 1000);
        // The name leads nowhere until the unit is back, and goes before the
        // unit does: the unplugged pty's number is free for any other
        // test's new pty, which a host reopening the old name would take.
        fs::remove(line);
        first->unplug();
        EXPECT_TRUE(seen.wait_line("device: the line " + line.string() + " is gone"));
        // The unit stays away until the host has had a whole second without
        // a frame: a unit back within the second would leave no silence
        // (and no gap) to see.
        EXPECT_TRUE(seen.wait_line("device: no data on " + line.string()));
        const std::uintmax_t before = fs::file_size(time_file);
        second = std::make_unique<SimProcess>(
            std::vector<std::string>{"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
        fs::create_symlink(second->address(), line);
        // Records again, then the stop.
        EXPECT_TRUE(seen.wait_line("device: data again"));
        wait_for_growth(time_file, before + 100);
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("device: the line " + line.string() + " is gone")) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("device: the line " + line.string() + " is open again")) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("device: data again")) << ::testing::PrintToString(r.lines);
    // Records before the hang-up and after the return; the gap between.
    auto files = read_trip_files(well, 7);
    EXPECT_GE(files[0].time_gaps, 1);
    EXPECT_GE(files[0].records, 4);
    EXPECT_EQ(files[0].records, r.summary_count("time"));
}

}  // namespace
}  // namespace station_host
