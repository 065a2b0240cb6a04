// The station host when its cycles come late or the station's clock steps.

#include <filesystem>

#include <gtest/gtest.h>

#include "library/storage/rt_blocks.h"
#include "tools/station_host/child_testing.h"
#include "tools/station_host/host_run_testing.h"

namespace station_host {
namespace {

// The unit on a pseudo-terminal, five reports a second, its block moving
// from `from` to `to` over the first 100 s (1 m/s from 100 to 0: the most
// drilling makes, five depth steps a second).
SimProcess drilling(const std::string& script, int from, int to) {
    std::ofstream(script)
        << "t   hook_load block_pos spp annulus_p torque pump1 pump2 pump3 gas methane flow_in flow_out\n"
        << "0   100       " << from << "       12  0.5       6.5    60    61    0     2   1.5     32      31\n"
        << "100 100       " << to << "       12  0.5       6.5    60    61    0     2   1.5     32      31\n";
    return SimProcess({"--pty", "--scenario", script, "--period", "200", "--seconds", "600"});
}

// The time stamps of the trip's time records (or of another of its files:
// 3 the fast one) in the file's order, read from the blocks as they stand
// (what the readers make of a stamp is theirs).
std::vector<std::int64_t> time_stamps(const std::string& well, int trip, int file = 0) {
    namespace rt = lib::realtime;
    const std::string bytes = slurp(read_trip_files(well, trip)[std::size_t(file)].path);
    rt::BlockScanner scan(bytes.data(), bytes.size());
    rt::Block block;
    std::vector<std::int64_t> stamps;
    while (scan.next(block))
        if (block.type == rt::block_record) stamps.push_back(rt::load_u32(block.payload));
    return stamps;
}

// Where a stamp does not follow the one before by a second.
std::vector<std::size_t> breaks_in(const std::vector<std::int64_t>& stamps) {
    std::vector<std::size_t> at;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        if (stamps[i] - stamps[i - 1] != 1) at.push_back(i);
    return at;
}

// The number before `what` on the line; -1 when it is not there.
long count_before(const std::string& line, const std::string& what) {
    const std::size_t at = line.find(what);
    if (at == std::string::npos || at == 0) return -1;
    return number_at(line, line.rfind(' ', at - 1) + 1);
}

// What the readers make of the trip's time file: the records station_files
// counts in it and those it says it left out, whether it says some repeat
// another's stamp, and the rows and records left out of the LAS file
// trip_export writes (which an independent LAS reader takes).
struct ReadByTheReaders {
    long counted = -1, left_out = 0;
    bool repeated = false;
    long rows = -1, rows_left_out = 0;
    double stop = -1;  // the LAS file's last TIME
    std::string said;
};

ReadByTheReaders read_by_the_readers(const std::string& well, int trip) {
    ReadByTheReaders r;
    testing::BuiltProgram files("station_files", {"--well", well, "--trip", std::to_string(trip)});
    EXPECT_EQ(files.finish(false), 0) << files.output();
    bool in_time_file = false;
    for (const std::string& l : files.lines()) {
        if (l.find(" file ") != std::string::npos && l.rfind("  ", 0) != 0) in_time_file = l.rfind("time file ", 0) == 0;
        if (!in_time_file) continue;
        if (l.rfind("time file ", 0) == 0) {
            r.counted = count_before(l, " records,");
            r.repeated = l.find("repeated") != std::string::npos;
        }
        if (const long n = count_before(l, " records left out"); n > 0) r.left_out += n;
        if (l.find(" record left out") != std::string::npos) ++r.left_out;
    }
    const std::string las = well + "/trip.las";
    testing::BuiltProgram exported("trip_export", {"--well", well, "--trip", std::to_string(trip), "--las", las});
    EXPECT_EQ(exported.finish(false), 0) << exported.output();
    for (const std::string& l : exported.lines()) {
        if (l.rfind("LAS: ", 0) == 0) r.rows = count_before(l, " rows");
        if (const long n = count_before(l, " records left out of the LAS file"); n > 0) r.rows_left_out = n;
        if (l.find(" record left out of the LAS file") != std::string::npos) r.rows_left_out = 1;
    }
    // An independent reader takes the LAS file: its index rising throughout.
    testing::ChildProgram checked("/usr/bin/python3",
                                  {std::string(STATION_SOURCE_DIR) + "/tools/road/testdata/las2_check.py", las});
    EXPECT_EQ(checked.finish(false), 0) << checked.output();
    EXPECT_TRUE(testing::has(checked.lines(), "ROWS " + std::to_string(r.rows))) << checked.output();
    for (const std::string& l : checked.lines())
        if (l.rfind("W STOP=", 0) == 0) r.stop = std::stod(l.substr(7));
    r.said = files.output() + exported.output();
    return r;
}

// The times the line was called silent once frames had come (a loaded
// machine may start the simulator's reports after the host's first cycle);
// -1 when none came.
long silences_after_first_frames(const HostRun& r) {
    const auto first_frames = std::find_if(r.lines.begin(), r.lines.end(), [](const std::string& l) {
        const std::size_t at = l.find(", frames ");
        return l.rfind("cycle ", 0) == 0 && at != std::string::npos && number_at(l, at + 9) > 0;
    });
    if (first_frames == r.lines.end()) return -1;
    return std::count_if(first_frames, r.lines.end(),
                         [](const std::string& l) { return l.find("no data") != std::string::npos; });
}

// Drilling at 1 m/s, the most drilling makes: five depth steps a second.
// The host held up for three seconds (as a loaded machine holds it) finds
// the unit's reports waiting and reads them in the cycles after: a record
// for every step passed, and no jump.
TEST_F(StationHost, ACycleThatComesLateWritesEveryDepthStepItPassed) {
    SimProcess sim = drilling(script, 100, 0);
    ASSERT_FALSE(sim.address().empty());
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& host) {
        // A few seconds drilled on record before the hold-up, and a few
        // cycles after it to read what waited (the file's growth would
        // tell only of the writer, which may flush at once on the resume).
        EXPECT_TRUE(host.wait_line("cycle 3:"));
        const int before = sim.reports();
        ::kill(pid, SIGSTOP);
        EXPECT_TRUE(os::testing::wait_until([&] { return sim.reports() >= before + 15; }, 120000));
        ::kill(pid, SIGCONT);
        EXPECT_TRUE(host.wait_line("cycle 7:"));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_FALSE(r.has("bottom jumped")) << ::testing::PrintToString(r.lines);
    auto files = read_trip_files(well, 7);
    const TripFile& depth = files[1];
    EXPECT_GT(depth.depth_max, 1003.5);  // past what was drilled while it stood
    EXPECT_EQ(depth.records, std::lround((depth.depth_max - 1000) / 0.2)) << depth.depth_min << " .. " << depth.depth_max;
    EXPECT_EQ(depth.duplicates, 0);
    EXPECT_EQ(depth.records, r.summary_count("depth"));
}

// Drilling at 1 m/s while the station's clock is set back an hour, then
// forward an hour, then the machine sleeps five seconds: each step is said
// once with its size, the cycle keeps to its second (no cycle of the step's
// own, which would find no frame and call the line silent), every depth
// step gets its record, and the time file's readers keep the records the
// clock stamped an hour back and say the clock was wrong for them.
TEST_F(StationHost, TheClockSetBackAndForwardWhileDrillingIsSaidOnceAndCostsNoRecord) {
    SimProcess sim = drilling(script, 100, 0);
    ASSERT_FALSE(sim.address().empty());
    ScopedEnv steps("STATION_HOST_CLOCK_STEPS", "3:-3600,6:3600,8:j5");
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& host) {
        EXPECT_TRUE(host.wait_line("cycle 12:"));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.count("clock: the station's clock was set back by 3600 s while recording trip 7"), 1)
        << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.count("clock: the station's clock was set forward by 3600 s while recording trip 7"), 1)
        << ::testing::PrintToString(r.lines);
    // A sleep moves the monotonic clock with the wall clock: no step.
    EXPECT_EQ(r.count("clock: "), 2) << ::testing::PrintToString(r.lines);
    // No step called the line silent.
    EXPECT_EQ(silences_after_first_frames(r), 0) << ::testing::PrintToString(r.lines);
    EXPECT_FALSE(r.has("bottom jumped")) << ::testing::PrintToString(r.lines);
    // A cycle of its own at a step would split a second's five frames.
    long short_cycles = 0;
    for (std::size_t i = 1; i < r.lines.size(); ++i) {
        const std::size_t at = r.lines[i].find(", frames ");
        if (r.lines[i].rfind("cycle ", 0) == 0 && r.lines[i].rfind("cycle 1:", 0) != 0 && at != std::string::npos &&
            number_at(r.lines[i], at + 9) < 3)
            ++short_cycles;
    }
    EXPECT_LT(short_cycles, 2) << ::testing::PrintToString(r.lines);
    auto files = read_trip_files(well, 7);
    const TripFile& time = files[0];
    EXPECT_EQ(time.bad_times, 0) << ::testing::PrintToString(time.warnings);
    EXPECT_EQ(time.clock_steps_back, 0);
    EXPECT_EQ(time.clock_steps_forward, 0);
    EXPECT_EQ(time.clock_spells, 1);
    EXPECT_GE(time.clock_spell_records, 2);
    EXPECT_LE(time.clock_spell_records, 4);
    const TripFile& depth = files[1];
    EXPECT_GT(depth.depth_max, 1005.0);
    EXPECT_EQ(depth.records, std::lround((depth.depth_max - 1000) / 0.2)) << depth.depth_min << " .. " << depth.depth_max;
    EXPECT_EQ(depth.duplicates, 0);
    EXPECT_EQ(depth.records, r.summary_count("depth"));
}

// The machine put to sleep for a second and woken twenty times, each at
// another moment of the second (a twentieth later each time): a wake runs
// the cycle of the second it woke in at once, and the next second's turn,
// a moment later, may come before any frame. None of them calls the line
// silent.
TEST_F(StationHost, AMachineWokenFromSleepCallsNoLineSilent) {
    SimProcess sim = drilling(script, 100, 0);
    ASSERT_FALSE(sim.address().empty());
    std::string wakes;
    for (int k = 0; k < 20; ++k) {
        char at[32];
        std::snprintf(at, sizeof at, "%s%.2f:j1", k ? "," : "", 3 + 1.05 * k);
        wakes += at;
    }
    ScopedEnv steps("STATION_HOST_CLOCK_STEPS", wakes);
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& host) {
        EXPECT_TRUE(host.wait_line("cycle 28:"));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.count("clock: "), 0) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(silences_after_first_frames(r), 0) << ::testing::PrintToString(r.lines);
    auto files = read_trip_files(well, 7);
    const TripFile& depth = files[1];
    EXPECT_EQ(depth.records, std::lround((depth.depth_max - 1000) / 0.2)) << depth.depth_min << " .. " << depth.depth_max;
    EXPECT_EQ(depth.duplicates, 0);
}

// The wall clock standing still for eight seconds while the unit sends as
// usual: said once each way, and the cycles keep their second by the
// machine's own count, so each second gets its record instead of the
// frames of eight folding into one.
TEST_F(StationHost, AClockStandingStillIsSaidAndKeepsARecordASecond) {
    SimProcess sim = drilling(script, 30, 30);
    ASSERT_FALSE(sim.address().empty());
    ScopedEnv steps("STATION_HOST_CLOCK_STEPS", "3:s8");
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& host) {
        EXPECT_TRUE(host.wait_line("cycle 16:"));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.count("clock: the station's clock stands still while recording trip 7"), 1)
        << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.count("clock: the station's clock runs again after "), 1) << ::testing::PrintToString(r.lines);
    // No cycle held the frames of several seconds.
    for (const std::string& l : r.lines) {
        const std::size_t at = l.find(", frames ");
        if (l.rfind("cycle ", 0) == 0 && at != std::string::npos) {
            EXPECT_LE(number_at(l, at + 9), 10) << l;
        }
    }
    const long cycles = r.summary_count("cycles");
    ASSERT_GE(cycles, 16) << r.summary;
    auto files = read_trip_files(well, 7);
    EXPECT_GE(files[0].records, cycles - 2) << r.summary;
    EXPECT_EQ(files[0].records, r.summary_count("time")) << r.summary;
}

// The wall clock standing still for eight seconds: the records the host
// keeps a second apart meanwhile are stamped a second apart by the
// machine's own count, not all with the second the clock shows (which
// would squeeze those seconds into milliseconds of the LAS file's TIME).
TEST_F(StationHost, RecordsWhileTheClockStandsStillAreStampedASecondApart) {
    SimProcess sim = drilling(script, 30, 30);
    ASSERT_FALSE(sim.address().empty());
    ScopedEnv steps("STATION_HOST_CLOCK_STEPS", "3:s8");
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& host) {
        EXPECT_TRUE(host.wait_line("clock: the station's clock runs again after "));
        EXPECT_TRUE(host.wait_line("cycle 16:"));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    auto files = read_trip_files(well, 7);
    ASSERT_GE(files[0].records, 14) << r.summary;
    // A wake of the clock may share one second with the record before it.
    EXPECT_LE(files[0].duplicates, 1) << r.summary;
    // The clock runs on from where it stood: behind the machine's count by
    // the seconds it stood, one step back.
    EXPECT_EQ(files[0].clock_steps_back, 1);
    EXPECT_GE(files[0].largest_step_back, 6u);
    EXPECT_LE(files[0].largest_step_back, 9u);
}

// The wall clock standing still, then set two days forward while it
// stands: every record made after the step is stamped with the clock as it
// is then, none with the second it stood at before the step, so the
// readers leave none out of any file.
TEST_F(StationHost, ARecordMadeAfterAStepIsStampedWithTheStepsClock) {
    SimProcess sim = drilling(script, 100, 0);
    ASSERT_FALSE(sim.address().empty());
    ScopedEnv steps("STATION_HOST_CLOCK_STEPS", "3:s20,7:172800");
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& host) {
        EXPECT_TRUE(host.wait_line("cycle 14:"));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.has("clock: the station's clock was set forward by 172800 s")) << ::testing::PrintToString(r.lines);
    for (const TripFile& f : read_trip_files(well, 7)) {
        EXPECT_GT(f.records, 0) << f.kind;
        EXPECT_EQ(f.bad_times, 0) << f.kind << ": " << ::testing::PrintToString(f.warnings);
        // One run before the step, one after it: nothing stepped back.
        EXPECT_EQ(f.clock_steps_back, 0) << f.kind;
    }
    // The records after the step carry its two days.
    const TripFile time = read_trip_files(well, 7)[0];
    EXPECT_GE(time.time_last - time.time_first, 172800u) << time.time_first << " .. " << time.time_last;
}

// The wall clock standing still ten seconds from the third, set (or not)
// while it stands, then running on from where it stood or caught up with
// the time it would show had it not stood: the records keep a second apart
// all along, the one that found it standing stamped the second after the
// one it stood at, those after a set moved by the set alone (a second
// apart and the set), and those after it ran again stamped by the clock.
// So no second goes without its record, no two records share a stamp, the
// set is said once, and a clock that caught up goes on from the records'
// count with no second skipped or lagging, and is called set by nobody.
struct StillClockCase {
    const char* name;
    std::int64_t set_s;       // 0: not set while it stands
    int from_s = 3;           // 0: it stands from the start
    double set_at_s = 7;      // when it is set
    bool caught_up = false;   // it comes back to the time it would show
    // The host held up a second and a half: 1 while it sets up, 2 as its
    // recording starts (before it can tell the clock stands).
    int held = 0;
};

void PrintTo(const StillClockCase& c, std::ostream* out) { *out << c.name; }

// Waits for the moment `ms` into a second of the wall clock: a host started
// then finds its clock at that point of its second.
void start_at_ms_of_second(int ms) {
    while ((os::system_clock().wall_ms() % 1000 + 1000) % 1000 / 50 != ms / 50) os::system_clock().sleep_ms(10);
}

std::string fixed_seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

class StationHostStillClock : public StationHost, public ::testing::WithParamInterface<StillClockCase> {};

TEST_P(StationHostStillClock, KeepsItsRecordsASecondApartAndLosesNoSecond) {
    constexpr std::int64_t stood_s = 10;
    const StillClockCase& c = GetParam();
    SimProcess sim = drilling(script, 30, 30);
    ASSERT_FALSE(sim.address().empty());
    std::string steps = std::to_string(c.from_s) + ":s" + std::to_string(stood_s);
    if (c.set_s) steps += "," + fixed_seconds(c.set_at_s) + ":" + std::to_string(c.set_s);
    if (c.caught_up) steps += "," + std::to_string(c.from_s + stood_s) + ":" + std::to_string(stood_s);
    ScopedEnv clock_steps("STATION_HOST_CLOCK_STEPS", steps);
    // Standing from the start, its turns are not the host's to see: where
    // it stood past the middle of its second, the seconds the machine
    // counts lie more than half a second off the turns it comes back with.
    if (c.from_s == 0) start_at_ms_of_second(700);
    HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& host) {
        if (c.held) {
            // As a loaded machine holds it: once the well folder it makes
            // first is there, or once it says it records.
            if (c.held == 1) {
                EXPECT_TRUE(os::testing::wait_until([&] { return std::filesystem::exists(well); }, 120000));
            } else {
                EXPECT_TRUE(host.wait_line("recording trip 7"));
            }
            ::kill(pid, SIGSTOP);
            const int before = sim.reports();
            EXPECT_TRUE(os::testing::wait_until([&] { return sim.reports() >= before + 8; }, 120000));
            ::kill(pid, SIGCONT);
        }
        EXPECT_TRUE(host.wait_line("clock: the station's clock runs again after "));
        EXPECT_TRUE(host.wait_line("cycle 20:"));
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
    // One stand, said once each way, and a set said once as what it was.
    EXPECT_EQ(r.count("clock: the station's clock stands still"), 1) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.count("clock: the station's clock runs again after "), 1) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.count("clock: the station's clock was set"), c.set_s ? 1 : 0) << ::testing::PrintToString(r.lines);
    if (c.set_s) {
        EXPECT_EQ(r.count(std::string("clock: the station's clock was set ") + (c.set_s > 0 ? "forward" : "back") +
                          " by " + std::to_string(std::abs(c.set_s)) + " s"),
                  1)
            << ::testing::PrintToString(r.lines);
        // Set where the host already found it standing.
        if (c.set_at_s >= c.from_s + 2) {
            EXPECT_EQ(r.count("; it still stands still: its records go on a second apart, moved by the set"), 1)
                << ::testing::PrintToString(r.lines);
        }
    }

    const std::vector<std::int64_t> t = time_stamps(well, 7);
    ASSERT_GE(t.size(), 18u) << r.summary;
    EXPECT_EQ(long(t.size()), r.summary_count("time")) << r.summary;
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_NE(t[i], t[i - 1]) << "records " << i - 1 << ", " << i;
    // A second apart but where the clock was set (by the set and the
    // second) and where it ran on from where it stood (a step back).
    const std::vector<std::size_t> breaks = breaks_in(t);
    ASSERT_EQ(breaks.size(), std::size_t(c.set_s ? 1 : 0) + (c.caught_up ? 0 : 1)) << ::testing::PrintToString(t);
    if (c.set_s) {
        EXPECT_EQ(t[breaks.front()] - t[breaks.front() - 1], c.set_s + 1) << ::testing::PrintToString(t);
        // Where it was set, seconds before it ran again: a record a cycle,
        // the cycles before the line saying so.
        const auto ran_again = std::find_if(r.lines.begin(), r.lines.end(), [](const std::string& l) {
            return l.rfind("clock: the station's clock runs again after ", 0) == 0;
        });
        const long cycles_before = std::count_if(r.lines.begin(), ran_again,
                                                 [](const std::string& l) { return l.rfind("cycle ", 0) == 0; });
        EXPECT_LE(long(breaks.front()), cycles_before - 3) << ::testing::PrintToString(t);
    }
    if (!c.caught_up) {
        EXPECT_LT(t[breaks.back()], t[breaks.back() - 1]) << ::testing::PrintToString(t);
    }
    // No second lost: from the first record to the last the clock showed
    // the seconds between their stamps less the set, and stood ten more
    // unless it caught up.
    EXPECT_EQ(std::int64_t(t.size()), t.back() - t.front() - c.set_s + (c.caught_up ? 0 : stood_s) + 1)
        << ::testing::PrintToString(t);

    // The readers keep every record, in the LAS file too, and find no two
    // in one second: stamps a second apart are the clock's.
    const ReadByTheReaders read = read_by_the_readers(well, 7);
    EXPECT_EQ(read.left_out, 0) << read.said;
    EXPECT_EQ(read.rows_left_out, 0) << read.said;
    EXPECT_FALSE(read.repeated) << read.said;
    EXPECT_EQ(read.counted, long(t.size())) << read.said;
    EXPECT_EQ(read.rows, long(t.size())) << read.said;
    // TIME spans the trip's own length: a second a record, a step of the
    // clock one step.
    EXPECT_GE(read.stop, double(t.size() - 1)) << read.said;
    EXPECT_LE(read.stop, double(t.size() + 1)) << read.said;
}

INSTANTIATE_TEST_SUITE_P(
    , StationHostStillClock,
    ::testing::Values(StillClockCase{"NotSet", 0}, StillClockCase{"SetADayOn", 86400},
                      StillClockCase{"SetAnHourBack", -3600}, StillClockCase{"FromTheStart", 0, 0},
                      StillClockCase{"SetADayOnAndCaughtUp", 86400, 3, 7, true},
                      StillClockCase{"SetAnHourBackAndCaughtUp", -3600, 3, 7, true},
                      // Set a moment after it stopped, before the host can
                      // tell it stands.
                      StillClockCase{"SetADayOnAsItStops", 86400, 3, 3.4, true},
                      StillClockCase{"SetAnHourBackAsItStops", -3600, 3, 3.4, true},
                      StillClockCase{"FromTheStartCaughtUpAfterASlowSetUp", 0, 0, 0, true, 1},
                      StillClockCase{"FromTheStartCaughtUpHeldAsItStarts", 0, 0, 0, true, 2}),
    [](const ::testing::TestParamInfo<StillClockCase>& i) { return std::string(i.param.name); });

// A clock that stood still is set only where it moves as no running clock
// could: one that comes back to the time it would have shown (it caught up
// as it ran again) was set by nobody, and neither was one that the host,
// held up a while, finds fallen behind the machine's count by that while.
// One that catches up lands inside a second the machine's count may have
// had already: stood four times, each caught up a quarter of a second
// further into its second, it keeps no two records of a file in one second.
TEST_F(StationHost, AClockStandingStillIsNotCalledSetWhenItCatchesUpOrTheHostIsHeld) {
    {
        SimProcess sim = drilling(script, 30, 30);
        ASSERT_FALSE(sim.address().empty());
        ScopedEnv steps("STATION_HOST_CLOCK_STEPS", "3:s8,11:8");
        HostRun r = run_host(host_args(sim.address(), well, 0), [&](pid_t pid, HostOutput& host) {
            EXPECT_TRUE(host.wait_line("clock: the station's clock runs again after "));
            EXPECT_TRUE(host.wait_line("cycle 16:"));
            ::kill(pid, SIGTERM);
        });
        ASSERT_TRUE(r.code);
        EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
        EXPECT_EQ(r.count("clock: the station's clock was set"), 0) << ::testing::PrintToString(r.lines);
        EXPECT_EQ(r.count("clock: the station's clock runs again after 8 s standing still"), 1)
            << ::testing::PrintToString(r.lines);
        // Its records a second apart all along: the clock came back to the
        // second the machine's count had reached.
        const std::vector<std::int64_t> t = time_stamps(well, 7);
        ASSERT_GE(t.size(), 14u) << r.summary;
        EXPECT_TRUE(breaks_in(t).empty()) << ::testing::PrintToString(t);
    }
    {
        SimProcess sim = drilling(script, 30, 30);
        ASSERT_FALSE(sim.address().empty());
        ScopedEnv steps("STATION_HOST_CLOCK_STEPS", "3:s12");
        HostRun r = run_host(host_args(sim.address(), well + "2", 0), [&](pid_t pid, HostOutput& host) {
            EXPECT_TRUE(host.wait_line("clock: the station's clock stands still"));
            // Held up for a couple of seconds while the clock stands.
            const int before = sim.reports();
            ::kill(pid, SIGSTOP);
            EXPECT_TRUE(os::testing::wait_until([&] { return sim.reports() >= before + 12; }, 120000));
            ::kill(pid, SIGCONT);
            EXPECT_TRUE(host.wait_line("clock: the station's clock runs again after "));
            ::kill(pid, SIGTERM);
        });
        ASSERT_TRUE(r.code);
        EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
        EXPECT_EQ(r.count("clock: the station's clock was set"), 0) << ::testing::PrintToString(r.lines);
    }
    {
        SimProcess sim = drilling(script, 30, 30);
        ASSERT_FALSE(sim.address().empty());
        ScopedEnv steps("STATION_HOST_CLOCK_STEPS", "3:s4,7:4,10.25:s4,14.25:4,17.5:s4,21.5:4,24.75:s4,28.75:4");
        HostRun r = run_host(host_args(sim.address(), well + "3", 0), [&](pid_t pid, HostOutput& host) {
            EXPECT_TRUE(host.wait_line("cycle 33:"));
            ::kill(pid, SIGTERM);
        });
        ASSERT_TRUE(r.code);
        EXPECT_EQ(*r.code, 0) << ::testing::PrintToString(r.lines);
        EXPECT_EQ(r.count("clock: the station's clock was set"), 0) << ::testing::PrintToString(r.lines);
        // Each stand seen and its end said; how long it stood is as the host
        // found it, which a host held past the catch-up finds later.
        EXPECT_EQ(r.count("clock: the station's clock stands still"), 4) << ::testing::PrintToString(r.lines);
        EXPECT_EQ(r.count("clock: the station's clock runs again after "), 4) << ::testing::PrintToString(r.lines);
        for (const std::string& line : r.lines)
            if (const long stood = count_before(line, " s standing still"); stood >= 0) EXPECT_GE(stood, 4) << line;
        // Rising by the second (a loaded machine may hold a cycle past the
        // next second: a gap, never a second twice).
        for (const int file : {0, 3}) {
            const std::vector<std::int64_t> t = time_stamps(well + "3", 7, file);
            ASSERT_GE(t.size(), 30u) << r.summary;
            std::string seconds;
            for (const std::int64_t at : t) seconds += " " + std::to_string(at - t.front());
            for (std::size_t i = 1; i < t.size(); ++i)
                EXPECT_GT(t[i], t[i - 1]) << "file " << file << ", record " << i << ":" << seconds;
        }
    }
}

}  // namespace
}  // namespace station_host
