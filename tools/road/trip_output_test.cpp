// The trip's outputs from small time files written by the station's own
// block writer: the LAS file against the data-file table's reading of the
// same file and against an independent LAS 2.0 reader (Python), a clock set
// back mid-trip, the chart's time grid, and the command-line faults of the
// road's programs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <tuple>
#include <sstream>

#include "gti/registr_old/par_tabl.h"
#include "gti/registr_old/param.h"
#include "library/io/binary_stream.h"
#include "library/number_conv.h"
#include "library/storage/file_storage.h"
#include "library/storage/rt_blocks.h"
#include "library/time_conv.h"
#include "platform/os/process.h"
#include "platform/os/testing.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/canvas.h"
#include "tools/road/trip_output.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/station_setup.h"
#include "tools/station_host/trip_scan.h"

namespace road {
namespace {

namespace fs = std::filesystem;

const std::string kBin = std::string(STATION_BINARY_DIR) + "/bin/";
// A station time stamp of late 2023 (seconds from 1969-12-31).
constexpr std::uint32_t kT = 1700000000;

struct Ran {
    std::optional<int> code;
    std::string out;  // standard output and error, in the order they came
};

Ran run(const std::string& program, const std::vector<std::string>& args, const std::string& folder = "") {
    Ran r;
    os::Process p;
    os::SpawnOptions o;
    o.program = program;
    o.args = args;
    o.folder = folder;
    o.capture_output = true;
    std::string error;
    EXPECT_TRUE(p.start(o, &error)) << error;
    r.code = p.read_lines([&](const std::string& l) { r.out += l + "\n"; }, 120000);
    return r;
}

// A time file built block by block with the recording hub's encoder.
class TripBytes {
public:
    TripBytes& params(const std::vector<FileStorageParam>& p) {
        enc_.write_params(out_, p);
        count_ = p.size();
        return *this;
    }
    TripBytes& record(std::uint32_t t, float depth, std::vector<float> values) {
        enc_.write_record(out_, t, depth, depth - 1, depth - 4, 1, values.data(), values.size());
        return *this;
    }
    TripBytes& text(const std::string& lines) {
        enc_.write_text(out_, lines);
        return *this;
    }
    void save(const std::string& path) const {
        fs::create_directories(fs::path(path).parent_path());
        os::testing::write_bytes(path, bytes_);
    }

private:
    std::string bytes_;
    lib::io::BinaryMemoryOutputStream out_{bytes_};
    lib::realtime::BlockEncoder enc_;
    std::size_t count_ = 0;
};

FileStorageParam param(const std::string& global, const std::string& units) {
    return FileStorageParam("Имя " + global, global.substr(0, 3), units, global, 0, 100);
}

const char kWellText[] =
    "скважина=1234\r\nместорождение=Самотлорское\r\nплощадь=Южная\r\nзаказчик=ООО Нефть\r\n"
    "партия_гти=Партия 3\r\nномер_рейса=7\r\nшаг_записи_по_времени=5\r\n";

// What the independent reader said: its W/P items, curves and rows.
struct Checked {
    int code = -1;
    std::string text;
    std::map<std::string, std::string> items;  // "W COMP" -> value
    std::vector<std::string> curves;
    std::vector<std::vector<double>> rows;
};

Checked check_las(const std::string& las, int rows) {
    const Ran r =
        run("/usr/bin/python3", {std::string(STATION_SOURCE_DIR) + "/tools/road/testdata/las2_check.py", las, "--rows",
                                 std::to_string(rows)});
    Checked c;
    c.code = r.code.value_or(-1);
    c.text = r.out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 2 && (line[0] == 'W' || line[0] == 'P') && line[1] == ' ') {
            const auto eq = line.find('=');
            c.items[line.substr(0, eq)] = line.substr(eq + 1);
        } else if (line.rfind("C ", 0) == 0) {
            c.curves.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (line.rfind("ROW ", 0) == 0) {
            std::istringstream values(line.substr(line.find(' ', 4) + 1));
            std::vector<double> row;
            for (std::string v; values >> v;) row.push_back(std::stod(v));
            c.rows.push_back(row);
        }
    }
    return c;
}

// Two headers (the second drops a column and adds one), a record from a
// broken frame, a record that does not match its header, the well's text:
// the LAS rows are the table's records, and the file is LAS 2.0 with every
// well item the standard asks for.
TEST(TripLas, RowsAreTheTablesRecordsAndTheFileIsLas2WithTheWellItems) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/Скв1", time_file = well + "/0007.realtim";
    TripBytes b;
    b.params({param("нагрузка", "тс"), param("обороты", "об/мин")})
        .text(kWellText)
        .record(kT + 0, 10.5f, {1.25f, 60})
        .record(kT + 5, 10.75f, {2.5f, 61})
        .record(kT + 10, 11, {3e21f, 62})  // broken frame: every value 0
        .params({param("обороты", "об/мин"), param("расход", "л/с")})
        .record(kT + 15, 11.25f, {63, 30.125f})
        .record(kT + 20, 11.5f, {64, 31, 99})  // three values under a header of two: left out
        .record(kT + 25, 11.75f, {65, 32});
    b.save(time_file);

    const std::string las = dir.path() + "/trip.las";
    EXPECT_EQ(write_trip_las(time_file, las, "Скв1", 7), 5);

    FileStorage table;
    table.add_file(time_file, false);
    ASSERT_EQ(table.get_data_size(), 5);
    ASSERT_EQ(table.get_params_count(), 3);

    const Checked c = check_las(las, 10);
    ASSERT_EQ(c.code, 0) << c.text;
    const std::map<std::string, std::string> want = {
        {"W STRT", "0"},          {"W STOP", "25"},          {"W STEP", "0"},          {"W NULL", "-9999"},
        {"W COMP", "ООО Нефть"}, {"W WELL", "1234"},        {"W FLD", "Самотлорское"}, {"W LOC", "Южная"},
        {"W PROV", ""},           {"W SRVC", "Партия 3"},   {"W UWI", ""},            {"P RUN", "7"},
        {"P TSTEP", "5"}};
    for (const auto& [key, value] : want) {
        ASSERT_TRUE(c.items.count(key)) << key << "\n" << c.text;
        EXPECT_EQ(c.items.at(key), value) << key;
    }
    EXPECT_TRUE(std::regex_match(c.items.at("W DATE"), std::regex(R"(\d\d\.\d\d\.\d{4} \d+:\d\d:\d\d)")))
        << c.items.at("W DATE");
    EXPECT_EQ(c.curves,
              (std::vector<std::string>{"TIME", "BDEP", "BITD", "LAGD", "нагрузка", "обороты", "расход"}));
    ASSERT_EQ(c.rows.size(), 5u);
    // What each record holds: the first header's two columns, the broken
    // frame nothing, the second header's two. Every other value is the
    // file's NULL, never an invented 0.
    const bool held[5][3] = {{1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 1}, {0, 1, 1}};
    for (int r = 0; r < 5; ++r) {
        const FileStorageRecord* item = table.get_record(r);
        const auto& row = c.rows[std::size_t(r)];
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[0], double(item->time.get_value() - kT)) << r;
        EXPECT_NEAR(row[1], item->depth_z, 5e-4) << r;
        EXPECT_NEAR(row[2], item->depth_cur, 5e-4) << r;
        EXPECT_NEAR(row[3], item->lag_depth, 5e-4) << r;
        for (int v = 0; v < 3; ++v)
            EXPECT_NEAR(row[std::size_t(4 + v)], held[r][v] ? item->values[std::size_t(v)] : -9999.0, 5e-4)
                << r << " " << v;
    }
}

// Without well information the items stand empty (as LAS 2.0 allows) and
// the well is named by its folder; an uneven trip has STEP 0.
TEST(TripLas, WithoutWellInformationTheItemsStandEmpty) {
    os::testing::TempDir dir;
    const std::string time_file = dir.path() + "/w/0002.realtim";
    TripBytes().params({param("нагрузка", "тс")}).record(kT, 1, {1}).record(kT + 1, 1, {2}).record(kT + 5, 1, {3}).save(
        time_file);
    const std::string las = dir.path() + "/t.las";
    EXPECT_EQ(write_trip_las(time_file, las, "w", 2), 3);
    const Checked c = check_las(las, 0);
    ASSERT_EQ(c.code, 0) << c.text;
    for (const char* key : {"W COMP", "W FLD", "W LOC", "W SRVC", "W UWI"}) EXPECT_EQ(c.items.at(key), "") << key;
    EXPECT_EQ(c.items.at("W WELL"), "w");
    EXPECT_EQ(c.items.at("W STEP"), "0");
    EXPECT_EQ(c.items.at("W STOP"), "5");
    EXPECT_EQ(c.items.at("P RUN"), "2");
}

// The independent reader can fail: it refuses a file without the items.
TEST(TripLas, TheIndependentReaderRefusesAFileWithoutTheWellItems) {
    os::testing::TempDir dir;
    const std::string las = dir.path() + "/old.las";
    os::testing::write_bytes(las,
                             "~Version\r\nVERS.  2.00 : v\r\nWRAP.  NO : w\r\n~Well\r\nSTRT.S 0 : a\r\nSTOP.S 1 : b\r\n"
                             "STEP.S 1 : c\r\nNULL. -9999 : d\r\nWELL. w : e\r\nDATE. x : f\r\n~Curve\r\nTIME.S : t\r\n"
                             "~ASCII\r\n0\r\n1\r\n");
    const Checked c = check_las(las, 0);
    EXPECT_EQ(c.code, 1);
    EXPECT_NE(c.text.find("lacks COMP"), std::string::npos) << c.text;
}

// The station's clock set back an hour mid-trip: TIME and STOP run on in
// record order (the step back shown as one recording step), the chart draws
// every record down its height, and station_files tells the step.
TEST(TripClock, ASetBackClockNeitherWrapsTheLogNorEmptiesTheChart) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w", time_file = well + "/0001.realtim";
    const std::uint32_t t0 = kT;
    TripBytes b;
    b.params({param("нагрузка", "тс")}).text("шаг_записи_по_времени=1\r\nномер_рейса=1\r\n");
    for (int i = 0; i < 80; ++i)
        b.record(t0 + std::uint32_t(i) - (i >= 40 ? 3600u : 0u), 100 + 0.25f * float(i), {float(i)});
    b.save(time_file);

    const std::string las = dir.path() + "/t.las";
    EXPECT_EQ(write_trip_las(time_file, las, "w", 1), 80);
    const Checked c = check_las(las, 80);
    ASSERT_EQ(c.code, 0) << c.text;
    EXPECT_EQ(c.items.at("W STOP"), "79");
    EXPECT_EQ(c.items.at("W STEP"), "1");
    for (int i = 0; i < 80; ++i) EXPECT_EQ(c.rows[std::size_t(i)][0], i);

    const std::string png = dir.path() + "/t.png";
    TripChartModel chart;
    EXPECT_EQ(draw_trip_chart(time_file, png, 600, 800, &chart), 80);
    // The bottom-hole curve runs from under the header to the last record,
    // down the chart's height.
    ASSERT_FALSE(chart.curves.empty());
    EXPECT_EQ(chart.curves[0].param, "забой");
    EXPECT_EQ(chart.span_seconds, 79);
    EXPECT_GT(chart.rows, 500) << "the records fill the chart's height";
    EXPECT_FALSE(std::isnan(chart.curves[0].low.front()));
    EXPECT_FALSE(std::isnan(chart.curves[0].low.back()));

    const Ran files = run(kBin + "station_files", {"--well", well, "--trip", "1"});
    EXPECT_EQ(files.code, 0) << files.out;
    EXPECT_NE(files.out.find("80 records"), std::string::npos) << files.out;
    EXPECT_NE(files.out.find("clock set back 1 time by 3599 s"), std::string::npos) << files.out;
}

// Whether the index rises from row to row, and STOP is the last row's.
void expect_rising_index(const Checked& c) {
    for (std::size_t i = 1; i < c.rows.size(); ++i) EXPECT_GT(c.rows[i][0], c.rows[i - 1][0]) << "row " << i;
    ASSERT_FALSE(c.rows.empty());
    EXPECT_EQ(std::stod(c.items.at("W STOP")), c.rows.back()[0]);
}

// Records whose stamps the trip cannot have (damage, not a clock step):
// two days before the trip's start, five days past the next record, and
// the last one at the end of the stamps' count. Both readers leave them
// out and say how many; a clock set back an hour stays the clock's.
TEST(TripClock, DamagedTimesAreLeftOutAndSaidByBothReaders) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w", time_file = well + "/0001.realtim";
    TripBytes b;
    b.params({param("нагрузка", "тс")})
        .text("нач_время=" + std::to_string(kT) + "\r\nшаг_записи_по_времени=1\r\nномер_рейса=1\r\n");
    const std::set<int> damaged = {5, 10, 19};
    for (int i = 0; i < 20; ++i) {
        std::uint32_t t = kT + std::uint32_t(i) - (i >= 15 ? 3600u : 0u);
        if (i == 5) t = kT - 2 * 86400;
        if (i == 10) t = kT + 10 + 5 * 86400;
        if (i == 19) t = 0xFFFFFFFF;
        b.record(t, 100 + float(i), {float(i)});
    }
    b.save(time_file);

    const std::string las = dir.path() + "/t.las";
    const Ran exported = run(kBin + "trip_export", {"--well", well, "--trip", "1", "--las", las});
    EXPECT_EQ(exported.code, 0) << exported.out;
    EXPECT_NE(exported.out.find("3 records left out"), std::string::npos) << exported.out;
    const Checked c = check_las(las, 30);
    ASSERT_EQ(c.code, 0) << c.text;
    ASSERT_EQ(c.rows.size(), 17u) << c.text;
    std::size_t row = 0;
    for (int i = 0; i < 20; ++i) {
        if (damaged.count(i)) continue;
        EXPECT_NEAR(c.rows[row++][1], 100 + i, 1e-3) << "record " << i;
    }
    expect_rising_index(c);
    EXPECT_EQ(c.items.at("W STOP"), "18");

    const Ran files = run(kBin + "station_files", {"--well", well, "--trip", "1"});
    EXPECT_EQ(files.code, 0) << files.out;
    EXPECT_NE(files.out.find("17 records"), std::string::npos) << files.out;
    EXPECT_NE(files.out.find("3 records left out"), std::string::npos) << files.out;
    EXPECT_EQ(files.out.find("2106"), std::string::npos) << files.out;
    EXPECT_NE(files.out.find("clock set back 1 time by 3599 s"), std::string::npos) << files.out;
}

// A trip of 30 one-second records whose clock stepped, or one of whose
// stamps was damaged, read by both readers: a run of records that continue
// one another is kept however far the clock stepped, whatever the day of
// reading (the stamps lie around today), and a stamp that fits neither of
// its neighbours is left out and said. TIME then counts every kept record
// a second on, a step back as one step.
struct SteppedTrip {
    const char* name;
    std::function<std::int64_t(int)> offset;  // of record i's stamp from now + i
    bool start_text;
    int left_out;       // the one record left out is record 15, or record 0
    const char* said;   // what station_files says of the clock ("" none)
};

TEST(TripClock, ClockStepsOfDaysKeepTheirRunsAndDamagedStampsAreLeftOut) {
    constexpr std::int64_t day = 86400, hour = 3600;
    std::vector<SteppedTrip> trips = {
        {"five days ahead, corrected at 10 s", [](int i) { return i < 10 ? 5 * day : 0; }, true, 0,
         "clock set back 1 time by 431999 s"},
        {"set back two days at 10 s", [](int i) { return i < 10 ? 0 : -2 * day; }, true, 0,
         "clock set back 1 time by 172799 s"},
        {"three days ahead, never fixed", [](int) { return 3 * day; }, true, 0, ""},
        {"set back an hour at 10 s", [](int i) { return i < 10 ? 0 : -hour; }, true, 0,
         "clock set back 1 time by 3599 s"},
        {"one stamp six hours on", [](int i) { return i == 15 ? 6 * hour : 0; }, true, 1, ""},
        {"one stamp six hours back", [](int i) { return i == 15 ? -6 * hour : 0; }, false, 1, ""},
        {"first stamp ten years back, no start text", [](int i) { return i == 0 ? -3652 * day : 0; }, false, 1, ""},
    };
    const std::int64_t now = lib::get_local_time();
    for (int bit = 0; bit < 16; ++bit)
        trips.push_back({"bit flipped", [now, bit](int i) -> std::int64_t {
                             if (i != 15) return 0;
                             const std::uint32_t t = std::uint32_t(now + i);
                             return std::int64_t(t ^ (1u << bit)) - std::int64_t(t);
                         },
                         true, -1, ""});
    // One trip's checks; an assertion ends that trip's alone.
    const auto check = [&](const SteppedTrip& trip) {
        os::testing::TempDir dir;
        const std::string well = dir.path() + "/w", time_file = well + "/0001.realtim";
        TripBytes b;
        b.params({param("нагрузка", "тс")});
        const auto stamp = [&](int i) { return std::uint32_t(now + i + trip.offset(i)); };
        b.text(std::string(trip.start_text ? "нач_время=" + std::to_string(stamp(0)) + "\r\n" : "") +
               "шаг_записи_по_времени=1\r\nномер_рейса=1\r\n");
        for (int i = 0; i < 30; ++i) b.record(stamp(i), 100 + float(i), {float(i)});
        b.text("конеч_время=" + std::to_string(stamp(29) + 1) + "\r\n");
        b.save(time_file);

        const std::string las = dir.path() + "/t.las", png = dir.path() + "/t.png";
        const Ran exported = run(kBin + "trip_export", {"--well", well, "--trip", "1", "--las", las, "--png", png});
        ASSERT_EQ(exported.code, 0) << exported.out;
        const Checked c = check_las(las, 30);
        ASSERT_EQ(c.code, 0) << c.text;
        // A flipped low bit may leave the stamp between its neighbours:
        // kept, and no later row moves.
        const int left_out = trip.left_out >= 0 ? trip.left_out : 30 - int(c.rows.size());
        ASSERT_LE(left_out, 1);
        ASSERT_EQ(c.rows.size(), std::size_t(30 - left_out)) << c.text;
        EXPECT_NE(exported.out.find(std::to_string(30 - left_out) + " records drawn"), std::string::npos)
            << exported.out;
        EXPECT_EQ(exported.out.find("left out of the LAS") != std::string::npos, left_out > 0) << exported.out;
        // Each kept record in its row, the rows after the damage (or after a
        // step back, one step for it) a second apart from the start. A
        // flipped low bit can put the stamp out of order with a neighbour
        // as well as that one with it: either record may be left out, and
        // the rows after both keep their seconds.
        const int gone = left_out == 0 ? -1 : trip.offset(0) != 0 ? 0 : 15;
        const double first = gone == 0 ? 1 : 0;
        const int from = trip.left_out >= 0 ? 0 : 16;
        for (int i = from, row = i - (left_out > 0 && gone < i ? 1 : 0); i < 30; ++i) {
            if (i == gone) continue;
            ASSERT_LT(std::size_t(row), c.rows.size());
            EXPECT_NEAR(c.rows[std::size_t(row)][1], 100 + i, 1e-3) << "record " << i;
            // (a repeated second runs the next a millisecond on)
            EXPECT_NEAR(c.rows[std::size_t(row)][0], i - first, 0.0015) << "record " << i;
            ++row;
        }
        expect_rising_index(c);

        const Ran files = run(kBin + "station_files", {"--well", well, "--trip", "1"});
        EXPECT_EQ(files.code, 0) << files.out;
        EXPECT_NE(files.out.find(" " + std::to_string(30 - left_out) + " records"), std::string::npos) << files.out;
        EXPECT_EQ(files.out.find("left out") != std::string::npos, left_out > 0) << files.out;
        if (*trip.said) {
            EXPECT_NE(files.out.find(trip.said), std::string::npos) << files.out;
        }
    };
    for (std::size_t k = 0; k < trips.size(); ++k) {
        SCOPED_TRACE(std::string(trips[k].name) + " (" + std::to_string(k) + ")");
        check(trips[k]);
    }
}

// Runs of stamps inside a trip, read by trip_export (the LAS file and the
// chart), station_files and road_summary. Stamps that go on from one
// another are the clock's however short their run: a clock set back a
// little for good, set wrong for a while and corrected, or wrong at an open
// trip's end. Every record stays, in record order, and TIME runs on across
// each step of the clock as one recording step (a spell that comes back is
// run through as its records count it), so the LAS file and the chart span
// the trip's own length; station_files says what the clock did. A single
// stamp, or a run of stamps no two of which go on from one another, between
// records that continue one another is damage: left out and said.
TEST(TripClock, RunsOfStampsThatGoOnAreTheClocksAndOnlyTheOthersAreDamage) {
    constexpr std::int64_t hour = 3600, day = 86400, year = 365 * day;
    const auto when = [](std::int64_t t) {
        return rtl::FormatDateTime("dd.MM.yyyy H:mm:ss", lib::unix_to_datetime(std::uint32_t(t)));
    };
    const auto spell = [](int from, int to, std::int64_t by) {
        return [=](int i) -> std::int64_t { return i >= from && i < to ? by : 0; };
    };
    struct Run {
        const char* name;
        int records;                              // of the trip, a second apart
        std::function<std::int64_t(int)> offset;  // of record i's stamp from kT + i
        bool closed;                              // an end text after the records
        int left_out;
        double span;        // W STOP, and the chart's span in seconds
        std::string said;   // what station_files says of the clock ("" nothing)
    };
    const std::vector<Run> runs = {
        // Set back for good: the run after the step goes on from one
        // another however soon it reaches the stamps before the step.
        {"set back 30 s at 10 s", 50, [](int i) { return i < 10 ? 0 : -30; }, true, 0, 49,
         "clock set back 1 time by 29 s"},
        {"set back 5 s at 10 s", 50, [](int i) { return i < 10 ? 0 : -5; }, true, 0, 49,
         "clock set back 1 time by 4 s"},
        {"set back 2 s at 10 s", 50, [](int i) { return i < 10 ? 0 : -2; }, true, 0, 49,
         "clock set back 1 time by 1 s"},
        // Set wrong and corrected: the records after go on from those before.
        {"a day on for 20 s", 50, spell(10, 30, day), true, 0, 49,
         "clock wrong for 20 records from " + when(kT + 10)},
        {"three years on for 2 s", 50, spell(10, 12, 3 * year), true, 0, 49,
         "clock wrong for 2 records from " + when(kT + 10)},
        {"an hour back for 30 s", 50, spell(10, 40, -hour), true, 0, 49,
         "clock wrong for 30 records from " + when(kT + 10)},
        {"an hour on for 30 s", 50, spell(10, 40, hour), true, 0, 49,
         "clock wrong for 30 records from " + when(kT + 10)},
        {"an hour on for 30 s, corrected after a pause of 10 min", 50,
         [=](int i) -> std::int64_t { return i < 10 ? 0 : i < 40 ? hour : 600; }, true, 0, 649,
         "clock wrong for 30 records from " + when(kT + 10)},
        // However many records a spell holds, and however far it stepped
        // within a pause's length: the clock set back to before the spell's
        // stamps shows it was the clock's.
        {"two hours on for 60 s", 91, spell(10, 70, 2 * hour), true, 0, 90,
         "clock wrong for 60 records from " + when(kT + 10)},
        {"two hours on for 61 s", 91, spell(10, 71, 2 * hour), true, 0, 90,
         "clock wrong for 61 records from " + when(kT + 10)},
        {"two hours on for 120 s", 150, spell(10, 130, 2 * hour), true, 0, 149,
         "clock wrong for 120 records from " + when(kT + 10)},
        {"100 s on for 99 s", 150, spell(10, 109, 100), true, 0, 149,
         "clock wrong for 99 records from " + when(kT + 10)},
        // A pause is no step of the clock, nor is it one when the clock is
        // set back later to no stamp before the pause's end.
        {"a pause of an hour at 10 s", 50, [=](int i) -> std::int64_t { return i < 10 ? 0 : hour; }, true, 0,
         49 + hour, ""},
        {"a pause of an hour at 10 s of 200", 200, [=](int i) -> std::int64_t { return i < 10 ? 0 : hour; }, true, 0,
         199 + hour, ""},
        {"a pause of 2 min at 10 s", 50, [=](int i) -> std::int64_t { return i < 10 ? 0 : 120; }, true, 0, 49 + 120,
         ""},
        {"a pause of 2 min at 10 s, set back 10 s at 30 s", 50,
         [=](int i) -> std::int64_t { return i < 10 ? 0 : i < 30 ? 120 : 110; }, true, 0, 49 + 120,
         "clock set back 1 time by 9 s"},
        {"a pause of 100 s at 10 s, set back 100 s at 110 s", 150,
         [=](int i) -> std::int64_t { return i < 10 ? 0 : i < 110 ? 100 : 0; }, true, 0, 249,
         "clock set back 1 time by 99 s"},
        {"three days on for 10 s of 30", 30, spell(10, 20, 3 * day), true, 0, 29,
         "clock wrong for 10 records from " + when(kT + 10)},
        {"a day on for two minutes of five", 300, spell(100, 220, day), true, 0, 299,
         "clock wrong for 120 records from " + when(kT + 100)},
        {"an hour five days on", 3700, spell(20, 3620, 5 * day), true, 0, 3699,
         "clock wrong for 3600 records from " + when(kT + 20)},
        {"set back an hour, then a day on for 5 s, then back", 60,
         [=](int i) -> std::int64_t { return i < 10 ? 0 : i >= 30 && i < 35 ? day - hour : -hour; }, true, 0, 59,
         "clock wrong for 5 records from " + when(kT + 30 - hour)},
        // Wrong at the trip's end: nothing shows the clock came back.
        {"three years on for the last 2 s, open", 50, spell(48, 50, 3 * year), false, 0, 49,
         "clock set forward 1 time by " + std::to_string(3 * year + 1) + " s"},
        {"three years on for the last 60 s, open", 300, spell(240, 300, 3 * year), false, 0, 299,
         "clock set forward 1 time by " + std::to_string(3 * year + 1) + " s"},
        {"three years on for the last 5 s, closed", 50, spell(45, 50, 3 * year), true, 0, 49,
         "clock set forward 1 time by " + std::to_string(3 * year + 1) + " s"},
        // Damage: stamps that go on from nothing beside them.
        {"three years on for 1 s", 50, spell(10, 11, 3 * year), true, 1, 49, ""},
        {"three years on for the last 1 s, open", 50, spell(49, 50, 3 * year), false, 1, 48, ""},
        {"two stamps three years on, the second 5 s before the first", 50,
         [=](int i) -> std::int64_t { return i == 10 ? 3 * year : i == 11 ? 3 * year - 6 : 0; }, true, 2, 49, ""},
        {"six hours on, then three years back", 40,
         [=](int i) -> std::int64_t { return i == 20 ? 6 * hour : i == 21 ? -3 * year : 0; }, true, 2, 39, ""},
        {"two stamps a year back, then a year on", 40,
         [=](int i) -> std::int64_t { return i == 10 ? -year : i == 11 ? year : 0; }, true, 2, 39, ""},
        // As long a run as a damage is taken to stamp: each stamp two days
        // past the one before.
        {"60 stamps two days apart", 100,
         [=](int i) -> std::int64_t { return i >= 20 && i < 80 ? year + 2 * day * (i - 19) : 0; }, true, 60, 99, ""},
    };
    // One run's checks; an assertion ends that run's alone.
    const auto check = [&](const Run& t) {
        os::testing::TempDir dir;
        const std::string well = dir.path() + "/w", time_file = well + "/0001.realtim";
        TripBytes b;
        b.params({param("нагрузка", "тс")})
            .text("нач_время=" + std::to_string(kT) + "\r\nшаг_записи_по_времени=1\r\nномер_рейса=1\r\n");
        for (int i = 0; i < t.records; ++i) b.record(std::uint32_t(kT + i + t.offset(i)), 100 + float(i), {float(i)});
        if (t.closed) b.text("конеч_время=" + std::to_string(kT + t.records) + "\r\n");
        b.save(time_file);

        const std::string las = dir.path() + "/t.las", png = dir.path() + "/t.png";
        const Ran exported = run(kBin + "trip_export", {"--well", well, "--trip", "1", "--las", las, "--png", png});
        ASSERT_EQ(exported.code, 0) << exported.out;
        const std::string said = std::to_string(t.left_out) + (t.left_out == 1 ? " record" : " records") + " left out";
        EXPECT_EQ(exported.out.find(said) != std::string::npos, t.left_out > 0) << exported.out;
        EXPECT_NE(exported.out.find(std::to_string(t.records - t.left_out) + " records drawn"), std::string::npos)
            << exported.out;
        const Checked c = check_las(las, t.records);
        ASSERT_EQ(c.code, 0) << c.text;
        ASSERT_EQ(c.rows.size(), std::size_t(t.records - t.left_out)) << c.text;
        expect_rising_index(c);
        EXPECT_NEAR(std::stod(c.items.at("W STOP")), t.span, 0.01);
        // Each row one of the trip's records, in record order.
        for (std::size_t r = 1; r < c.rows.size(); ++r) EXPECT_GT(c.rows[r][1], c.rows[r - 1][1]) << "row " << r;
        const TripChartModel chart = trip_chart(time_file, 600, 800);
        EXPECT_NEAR(chart.span_seconds, t.span, 0.01);

        const Ran files = run(kBin + "station_files", {"--well", well, "--trip", "1"});
        EXPECT_EQ(files.code, 0) << files.out;
        EXPECT_NE(files.out.find(" " + std::to_string(t.records - t.left_out) + " records"), std::string::npos)
            << files.out;
        EXPECT_EQ(files.out.find(said) != std::string::npos, t.left_out > 0) << files.out;
        if (t.said.empty()) {
            EXPECT_EQ(files.out.find("clock"), std::string::npos) << files.out;
        } else {
            EXPECT_NE(files.out.find(t.said), std::string::npos) << files.out;
        }

        // The main job's summary tells the chart's span: the trip's own.
        const Ran summary =
            run(kBin + "road_summary", {"--well", well, "--trip", "1", "--chart", png, "--las", las});
        const double first = lib::unix_to_datetime(kT), last = first + t.span / 86400;
        const char* form = int(first) != int(last) ? "dd.MM.yyyy hh:nn:ss" : "hh:nn:ss";
        EXPECT_NE(summary.out.find(rtl::FormatDateTime(form, first) + "\u2013" + rtl::FormatDateTime(form, last)),
                  std::string::npos)
            << summary.out;
    };
    for (const Run& t : runs) {
        SCOPED_TRACE(t.name);
        check(t);
    }
}

// Stamps no clock gives, all bits clear or all set, two or more alike in a
// row: damage wherever they lie (at the head, mid-trip, at an open trip's
// end), though they go on from one another. A single one is judged by its
// neighbours as any stamp is, and a clock at any date stays, the station's
// first day (31.12.1969) and a clock that lost its time (01.01.1970)
// included. trip_export, station_files and road_summary all give their
// outputs; where no record is left, the error names the file and why.
TEST(TripClock, FillStampsAreDamageAndNoStampStopsAReader) {
    constexpr std::uint32_t ones = 0xFFFFFFFFu, day0 = 0, jan1970 = 86400;
    struct Fill {
        const char* name;
        int records;
        std::function<std::uint32_t(int)> stamp;  // record i's
        bool start_text;                          // "нач_время" of kT before the records
        bool closed;                              // "конеч_время" after them (the trip's end, or the last stamp)
        std::set<int> left_out;
        const char* date;  // the LAS file's DATE ("" not looked at)
    };
    const auto run_of = [](int from, int to, std::uint32_t fill) {
        return [=](int i) { return i >= from && i < to ? fill : kT + std::uint32_t(i); };
    };
    const std::vector<Fill> fills = {
        {"two zero stamps at the head", 30, run_of(0, 2, 0), true, true, {0, 1}, ""},
        {"three all-ones stamps at the head", 30, run_of(0, 3, ones), true, true, {0, 1, 2}, ""},
        {"two zero stamps at an open trip's end", 30, run_of(28, 30, 0), true, false, {28, 29}, ""},
        {"five zero stamps mid-trip", 30, run_of(10, 15, 0), true, true, {10, 11, 12, 13, 14}, ""},
        {"five all-ones stamps mid-trip", 30, run_of(10, 15, ones), true, true, {10, 11, 12, 13, 14}, ""},
        {"a clock counting on from the station's day 0", 30, [](int i) { return day0 + std::uint32_t(i); }, false,
         true, {}, "31.12.1969 0:00:00"},
        {"the same, its first stamp twice", 30, [](int i) { return i == 0 ? day0 : std::uint32_t(i - 1); }, false,
         true, {0, 1}, "31.12.1969 0:00:01"},
        {"a clock counting up to all ones", 30, [](int i) { return ones - 29 + std::uint32_t(i); }, false, true, {},
         ""},
        {"the same, its last stamp twice", 30, [](int i) { return i == 29 ? ones : ones - 28 + std::uint32_t(i); },
         false, true, {28, 29}, ""},
        {"a clock that lost its time, two records in its first second", 30,
         [](int i) { return i == 0 ? jan1970 : jan1970 + std::uint32_t(i - 1); }, false, true, {},
         "01.01.1970 0:00:00"},
        {"a trip of one record stamped 0", 1, [](int) { return day0; }, false, false, {}, "31.12.1969 0:00:00"},
        {"a trip of one record stamped all ones", 1, [](int) { return ones; }, true, true, {0}, ""},
    };
    const auto check = [&](const Fill& t) {
        os::testing::TempDir dir;
        const std::string well = dir.path() + "/w", time_file = well + "/0001.realtim";
        TripBytes b;
        b.params({param("нагрузка", "тс")})
            .text(std::string(t.start_text ? "нач_время=" + std::to_string(kT) + "\r\n" : "") +
                  "шаг_записи_по_времени=1\r\nномер_рейса=1\r\n");
        std::vector<int> kept;
        for (int i = 0; i < t.records; ++i) {
            b.record(t.stamp(i), 100 + float(i), {float(i)});
            if (!t.left_out.count(i)) kept.push_back(i);
        }
        if (t.closed)
            b.text("конеч_время=" + std::to_string(t.start_text ? kT + std::uint32_t(t.records) : t.stamp(t.records - 1)) +
                   "\r\n");
        b.save(time_file);
        const int left = int(t.left_out.size());
        const std::string said = std::to_string(left) + (left == 1 ? " record" : " records") + " left out";

        const Ran files = run(kBin + "station_files", {"--well", well, "--trip", "1"});
        EXPECT_EQ(files.code, 0) << files.out;
        EXPECT_NE(files.out.find(" " + std::to_string(kept.size()) + " records"), std::string::npos) << files.out;
        EXPECT_EQ(files.out.find(said) != std::string::npos, left > 0) << files.out;
        EXPECT_EQ(files.out.find("clock"), std::string::npos) << files.out;

        const std::string las = dir.path() + "/t.las", png = dir.path() + "/t.png";
        const Ran exported = run(kBin + "trip_export", {"--well", well, "--trip", "1", "--las", las, "--png", png});
        if (kept.empty()) {
            EXPECT_EQ(exported.code, 1) << exported.out;
            EXPECT_NE(exported.out.find("'" + time_file + "' holds no record whose time stamp the trip can have: " +
                                        said),
                      std::string::npos)
                << exported.out;
            return;
        }
        ASSERT_EQ(exported.code, 0) << exported.out;
        EXPECT_NE(exported.out.find(std::to_string(kept.size()) + " records drawn"), std::string::npos)
            << exported.out;
        EXPECT_EQ(exported.out.find(said) != std::string::npos, left > 0) << exported.out;
        const Checked c = check_las(las, t.records);
        ASSERT_EQ(c.code, 0) << c.text;
        ASSERT_EQ(c.rows.size(), kept.size()) << c.text;
        for (std::size_t r = 0; r < kept.size(); ++r) EXPECT_NEAR(c.rows[r][1], 100 + kept[r], 1e-3) << "row " << r;
        expect_rising_index(c);
        // The kept stamps go on a second at a time (one repeated second a
        // millisecond on): the trip spans its own length.
        const double span = double(t.stamp(kept.back()) - t.stamp(kept.front()));
        EXPECT_NEAR(std::stod(c.items.at("W STOP")), span, 0.0015) << c.text;
        if (*t.date) {
            EXPECT_EQ(c.items.at("W DATE"), t.date);
        }

        const Ran summary = run(kBin + "road_summary", {"--well", well, "--trip", "1", "--chart", png, "--las", las});
        EXPECT_EQ(summary.code, 0) << summary.out;
    };
    for (const Fill& t : fills) {
        SCOPED_TRACE(t.name);
        check(t);
    }
}

// A trip stopped after its first record, whose last value is 0 (a pump
// standing still), so that the file ends in the record's own zeros. No
// block of its kind stands before it to tell those zeros from a power
// cut's: they are a cut's only from a sector boundary inside the record on,
// as a disk writes whole sectors. Ending past the record's zeros' sector,
// it is read; its zeros across a boundary, it is torn and never read.
TEST(TripLas, ARecordRightAfterAHeaderKeepsItsOwnZerosUnlessASectorCutsThem) {
    namespace rt = lib::realtime;
    // The record block's size: its head and two values.
    constexpr std::size_t record_block = rt::block_header_size + rt::record_head_size + 8;
    for (const auto& [ends_at, read] : {std::pair<std::size_t, bool>{700, true}, {512, true}, {513, false}}) {
        SCOPED_TRACE("the record ending at byte " + std::to_string(ends_at));
        os::testing::TempDir dir;
        const std::string well = dir.path() + "/w", time_file = well + "/0001.realtim";
        // The trip's texts padded to put the record's end where it is meant.
        std::string bytes;
        for (std::size_t pad = 0; pad < 600; ++pad) {
            TripBytes b;
            b.params({param("нагрузка", "тс"), param("ходы_насоса1", "ход/мин")})
                .text("нач_время=" + std::to_string(kT) + "\r\nномер_рейса=1\r\nпримечание=" + std::string(pad, 'x') +
                      "\r\n")
                .record(kT, 100, {12, 0});
            b.save(time_file);
            bytes = os::testing::read_bytes(time_file);
            if (bytes.size() == ends_at) break;
        }
        ASSERT_EQ(bytes.size(), ends_at);
        ASSERT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));
        ASSERT_GT(bytes.size(), record_block);

        const Ran files = run(kBin + "station_files", {"--well", well, "--trip", "1"});
        EXPECT_EQ(files.code, 0) << files.out;
        EXPECT_NE(files.out.find(read ? " 1 records" : " 0 records"), std::string::npos) << files.out;
        const std::string las = dir.path() + "/t.las";
        const Ran exported = run(kBin + "trip_export", {"--well", well, "--trip", "1", "--las", las});
        if (!read) {
            EXPECT_NE(exported.out.find("holds no record"), std::string::npos) << exported.out;
            continue;
        }
        ASSERT_EQ(exported.code, 0) << exported.out;
        const Checked c = check_las(las, 1);
        ASSERT_EQ(c.code, 0) << c.text;
        ASSERT_EQ(c.rows.size(), 1u) << c.text;
        EXPECT_EQ(c.rows[0].back(), 0);  // the pump's 0, measured
        EXPECT_EQ(c.rows[0][c.rows[0].size() - 2], 12);
    }
}

// Two records in one second, and a trip stopped and continued at once
// under a clock set back a second: TIME still rises from row to row (a
// repeated second a millisecond on), and the seconds after keep their
// stamps; the independent reader refuses an index that repeats.
TEST(TripClock, TimeRisesOverRepeatedSecondsAndAContinueUnderAClockSetBack) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w", time_file = well + "/0001.realtim";
    TripBytes b;
    b.params({param("нагрузка", "тс")})
        .text("нач_время=" + std::to_string(kT) + "\r\nшаг_записи_по_времени=1\r\nномер_рейса=1\r\n")
        .record(kT, 10, {1})
        .record(kT + 1, 10, {2})
        .record(kT + 1, 10, {3})
        .record(kT + 2, 10, {4})
        .text("конеч_время=" + std::to_string(kT + 2) + "\r\n")
        .text("шаг_записи_по_времени=1\r\nномер_рейса=1\r\n")  // continued, the clock a second back
        .record(kT + 2, 10, {5})
        .record(kT + 2, 10, {6})
        .record(kT + 3, 10, {7})
        .record(kT + 3, 10, {8})
        .record(kT + 4, 10, {9});
    b.save(time_file);
    const std::string las = dir.path() + "/t.las";
    EXPECT_EQ(write_trip_las(time_file, las, "w", 1), 9);
    const Checked c = check_las(las, 9);
    ASSERT_EQ(c.code, 0) << c.text;
    ASSERT_EQ(c.rows.size(), 9u);
    const double want[] = {0, 1, 1.001, 2, 2.001, 2.002, 3, 3.001, 4};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(c.rows[i][0], want[i], 1e-9) << "row " << i;
    expect_rising_index(c);
    EXPECT_EQ(c.items.at("W STEP"), "0");
}

// The seconds of the day a grid label names ("hh:nn:ss" or "dd.MM hh:nn").
long label_seconds(const std::string& label) {
    int d = 0, mo = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(label.c_str(), "%d.%d %d:%d", &d, &mo, &h, &mi) == 4) return ((d * 24L + h) * 60 + mi) * 60;
    EXPECT_EQ(std::sscanf(label.c_str(), "%d:%d:%d", &h, &mi, &s), 3) << label;
    return (h * 60L + mi) * 60 + s;
}

// The chart's grid for trips of a few seconds to a few days: labels on a
// round step, each once.
TEST(TripChart, TheTimeGridStepsRoundAndNeverRepeatsALabel) {
    const std::set<long> round = {1,    2,    5,    10,    15,    30,    60,    120,   300,  600,
                                  900,  1800, 3600, 7200,  10800, 21600, 43200, 86400, 172800};
    struct Case {
        int records, step;
    };
    for (const Case k : {Case{8, 1}, Case{300, 1}, Case{2000, 10}, Case{3000, 120}}) {
        os::testing::TempDir dir;
        const std::string time_file = dir.path() + "/w/0001.realtim";
        TripBytes b;
        b.params({param("нагрузка", "тс")});
        for (int i = 0; i < k.records; ++i) b.record(kT + std::uint32_t(i * k.step), 100, {float(i % 50)});
        b.save(time_file);
        TripChartModel model;
        draw_trip_chart(time_file, dir.path() + "/c.png", 600, 800, &model);
        std::vector<std::string> labels;
        for (const ChartLabel& l : model.labels) labels.push_back(l.text);
        ASSERT_GE(labels.size(), 2u) << k.records << " x " << k.step;
        std::set<std::string> seen;
        long step = 0;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(seen.insert(labels[i]).second) << "repeated label " << labels[i];
            if (i == 0) continue;
            long d = label_seconds(labels[i]) - label_seconds(labels[i - 1]);
            if (d < 0 && labels[i].size() == 8) d += 86400;  // past midnight
            if (i == 1) step = d;
            EXPECT_EQ(d, step) << labels[i - 1] << " -> " << labels[i];
        }
        EXPECT_TRUE(round.count(step)) << "grid step " << step << " s for " << k.records << " x " << k.step;
        // The span drawn fits a few centimetres of grid, not hundreds.
        EXPECT_LE(labels.size(), 40u);
    }
}

// The station's channels as its parameter table gives them (the hub writes
// each parameter's display range into the time file), and one parameter
// without a range.
std::vector<FileStorageParam> station_params() {
    const std::vector<std::tuple<std::string, std::string, float>> channels = {{"вес_на_крюке", "т", 250},
                                                                               {"давление_на_входе", "МПа", 40},
                                                                               {"давление_в_затрубъе", "МПа", 40},
                                                                               {"момент_ротора", "кН*м", 50},
                                                                               {"сумм_газ", "%", 100},
                                                                               {"метан_абс", "%", 100},
                                                                               {"расход_на_входе", "л/с", 100},
                                                                               {"расход_на_выходе", "л/с", 100},
                                                                               {"ходы_насоса1", "ход/мин", 200},
                                                                               {"ходы_насоса2", "ход/мин", 200},
                                                                               {"ходы_насоса3", "ход/мин", 200},
                                                                               {"тальблок", "м", 50},
                                                                               {"метан_отн", "", 0}};
    std::vector<FileStorageParam> params;
    for (const auto& [global, units, top] : channels) {
        std::string name = "Имя " + global;
        std::replace(name.begin(), name.end(), '_', ' ');
        params.emplace_back(name, global.substr(0, 3), units, global, 0.0f, top);
    }
    return params;
}

// The values of a drilling minute: a hook load swinging 20 to 120 t, background gas
// between 0.05 and 0.1 %, relative methane between 2 and 3.
std::vector<float> station_values(int i) {
    std::vector<float> v(13);
    for (std::size_t p = 0; p < v.size(); ++p) v[p] = 10.0f + 2.0f * float(p) + float(i % 7);
    v[0] = 20.0f + 10.0f * float(i % 11);
    v[4] = 0.05f + 0.05f * float(i % 100) / 99.0f;
    v[12] = 2.0f + float(i % 10) / 9.0f;
    return v;
}

const ChartCurve& curve(const TripChartModel& m, const std::string& param) {
    for (const ChartCurve& c : m.curves)
        if (c.param == param) return c;
    ADD_FAILURE() << "no curve of " << param;
    static const ChartCurve none;
    return none;
}

// A trip that drilled 100 m in 100 minutes, one record a second: every row
// of the chart holds the bottom and the bit on a scale of the whole trip's
// depths, the rows fill the page, the time labels keep to a band no curve
// enters, the title names the well, the trip and its first and last
// records, and every scale is the parameter's own or the trip's, its grid
// on round values.
TEST(TripChart, ADrilledTripShowsItsWholeDepthAndSaysWhatItIs) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w", time_file = well + "/0007.realtim";
    TripBytes b;
    b.params(station_params()).text(kWellText);
    constexpr int kRecords = 6000;
    for (int i = 0; i < kRecords; ++i)
        b.record(kT + std::uint32_t(i), 1000.0f + 100.0f * float(i) / float(kRecords - 1), station_values(i));
    b.save(time_file);

    TripChartModel m;
    const std::string png = dir.path() + "/c.png";
    ASSERT_EQ(draw_trip_chart(time_file, png, 1000, 800, &m), kRecords);

    // The depths over every row, none off their scale.
    ASSERT_GT(m.rows, 300);
    for (const char* depth : {"забой", "глубина_долота"}) {
        const ChartCurve& c = curve(m, depth);
        EXPECT_LE(c.left, 999.0) << depth;
        EXPECT_GE(c.right, 1100.0) << depth;
        EXPECT_LE(c.right - c.left, 150.0) << depth;
        int with_depth = 0;
        for (int r = 0; r < m.rows; ++r)
            if (!std::isnan(c.low[std::size_t(r)]) && c.low[std::size_t(r)] >= c.left &&
                c.high[std::size_t(r)] <= c.right)
                ++with_depth;
        EXPECT_EQ(with_depth, m.rows) << depth;
    }
    // The last record on the page's last rows: no empty page under the data.
    EXPECT_GE(m.data_top + m.rows, 800 - 3);
    EXPECT_EQ(m.span_seconds, kRecords - 1);

    // Labels in the time band, left of every curve's column.
    ASSERT_GE(m.labels.size(), 5u);
    ASSERT_GE(m.columns.size(), 2u);
    EXPECT_EQ(m.columns[0].caption, "Время");
    for (const ChartLabel& l : m.labels) {
        EXPECT_GE(l.x, m.columns[0].left) << l.text;
        EXPECT_LE(l.right, m.columns[0].right) << l.text;
        EXPECT_GE(l.y, m.data_top - 1) << l.text;
        for (const ChartCurve& c : m.curves) {
            ASSERT_LT(std::size_t(c.column), m.columns.size());
            const ChartColumn& column = m.columns[std::size_t(c.column)];
            EXPECT_TRUE(column.right <= l.x || column.left >= l.right)
                << l.text << " under " << c.param << " (" << column.left << "-" << column.right << ")";
        }
        // Each label just under the row its time is drawn on.
        const double row = l.seconds * double(m.rows - 1) / m.span_seconds;
        EXPECT_NEAR(l.y - 1 - m.data_top, row, 1.0) << l.text;
    }

    // The title block.
    ASSERT_GE(m.title.size(), 2u);
    EXPECT_NE(m.title[0].find("Скважина 1234"), std::string::npos) << m.title[0];
    EXPECT_NE(m.title[0].find("рейс 7"), std::string::npos) << m.title[0];
    const std::string first = rtl::FormatDateTime("dd.MM.yyyy hh:nn:ss", lib::unix_to_datetime(kT));
    const std::string last = rtl::FormatDateTime("dd.MM.yyyy hh:nn:ss", lib::unix_to_datetime(kT + kRecords - 1));
    EXPECT_NE(m.title[1].find(first), std::string::npos) << m.title[1];
    EXPECT_NE(m.title[1].find(last), std::string::npos) << m.title[1];

    // Every parameter drawn at this width, each on its table's range or,
    // where that would hide it or there is none, the trip's values.
    EXPECT_TRUE(m.left_out.empty());
    EXPECT_EQ(m.curves.size(), 2u + 13u);
    const ChartCurve& load = curve(m, "вес_на_крюке");
    EXPECT_TRUE(load.table_range);
    EXPECT_EQ(load.right, 250);
    EXPECT_EQ(load.grid, (std::vector<double>{50, 100, 150, 200}));
    EXPECT_EQ(curve(m, "момент_ротора").grid, (std::vector<double>{10, 20, 30, 40}));
    const ChartCurve& gas = curve(m, "сумм_газ");
    EXPECT_FALSE(gas.table_range);
    EXPECT_LE(gas.left, 0.05);
    EXPECT_GE(gas.right, 0.1);
    EXPECT_LE(gas.right - gas.left, 0.2) << "background gas spans a fair part of its column";
    const ChartCurve& methane = curve(m, "метан_отн");
    EXPECT_FALSE(methane.table_range);
    EXPECT_LE(methane.left, 2.0);
    EXPECT_GE(methane.right, 3.0);
    EXPECT_LE(methane.right - methane.left, 5.0);
    // Grid lines a round step apart, on whole multiples of it.
    for (const ChartCurve& c : m.curves) {
        ASSERT_GE(c.grid.size(), 2u) << c.param;
        const double step = c.grid[1] - c.grid[0];
        const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        const double mantissa = step / power;
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 || std::fabs(mantissa - 5) < 1e-6)
            << c.param << " step " << step;
        for (double v : c.grid) {
            EXPECT_NEAR(v / step, std::round(v / step), 1e-6) << c.param << " " << v;
            EXPECT_GT(v, c.left) << c.param;
            EXPECT_LT(v, c.right) << c.param;
        }
    }

    // Narrower, the chart names what it leaves out; trip_export says so.
    TripChartModel narrow;
    draw_trip_chart(time_file, dir.path() + "/n.png", 400, 600, &narrow);
    ASSERT_FALSE(narrow.left_out.empty());
    EXPECT_EQ(narrow.curves.size() - 2 + narrow.left_out.size(), 13u);
    EXPECT_NE(narrow.title.back().find("Не показаны (" + std::to_string(narrow.left_out.size()) + ")"),
              std::string::npos)
        << narrow.title.back();
    EXPECT_NE(narrow.title.back().find(narrow.left_out.front()), std::string::npos) << narrow.title.back();
    const Ran r = run(kBin + "trip_export", {"--well", well, "--trip", "7", "--png", png, "--width", "400"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("6000 records drawn, " + std::to_string(narrow.curves.size()) + " curves, " +
                         std::to_string(narrow.left_out.size()) + " parameters left out"),
              std::string::npos)
        << r.out;
}

// Gas switched on mid-trip (a second header adds it), and values-only
// records that hold no depths: the rows before gas has a value are a gap in
// its curve, not a line at 0, and the depths' gap is a gap too.
TEST(TripChart, AValueARecordDoesNotHoldIsAGapInTheCurve) {
    os::testing::TempDir dir;
    const std::string time_file = dir.path() + "/w/0001.realtim";
    TripBytes b;
    b.params({param("нагрузка", "тс")}).text("шаг_записи_по_времени=1\r\n");
    for (int i = 0; i < 750; ++i) b.record(kT + std::uint32_t(i), 500 + 0.01f * float(i), {float(40 + i % 5)});
    b.params({param("нагрузка", "тс"), param("сумм_газ", "%")});
    for (int i = 750; i < 1500; ++i)
        b.record(kT + std::uint32_t(i), 500 + 0.01f * float(i), {float(40 + i % 5), 30.0f + float(i % 3)});
    b.save(time_file);

    TripChartModel m;
    ASSERT_EQ(draw_trip_chart(time_file, dir.path() + "/c.png", 600, 800, &m), 1500);
    const ChartCurve& gas = curve(m, "сумм_газ");
    const ChartCurve& load = curve(m, "нагрузка");
    ASSERT_EQ(int(gas.low.size()), m.rows);
    int gap = 0, drawn = 0;
    for (int r = 0; r < m.rows; ++r) {
        const std::size_t k = std::size_t(r);
        EXPECT_FALSE(std::isnan(load.low[k])) << "row " << r;
        if (std::isnan(gas.low[k])) {
            EXPECT_TRUE(gas.missing[k]) << "row " << r;
            ++gap;
            EXPECT_EQ(drawn, 0) << "a gap after gas was on, row " << r;
        } else {
            EXPECT_GE(gas.low[k], 30.0f) << "row " << r;
            ++drawn;
        }
    }
    // Half the rows each, the row where gas came on shared.
    EXPECT_NEAR(gap, m.rows / 2, 2);
    EXPECT_NEAR(drawn, m.rows / 2, 2);
}

// A trip of one record, and the smallest picture trip_export allows: each
// drawn whole, its one row holding the depth.
TEST(TripChart, OneRecordAndTheSmallestPictureAreDrawn) {
    os::testing::TempDir dir;
    const std::string one = dir.path() + "/one/0001.realtim", many = dir.path() + "/many/0001.realtim";
    TripBytes().params(station_params()).record(kT, 1500, station_values(0)).save(one);
    TripBytes b;
    b.params(station_params());
    for (int i = 0; i < 400; ++i) b.record(kT + std::uint32_t(i), 1500 + 0.1f * float(i), station_values(i));
    b.save(many);
    struct Case {
        std::string file;
        int width, height, records;
    };
    for (const Case& k : {Case{one, 1000, 800, 1}, Case{many, 200, 360, 400}, Case{one, 200, 360, 1}}) {
        TripChartModel m;
        const std::string png = dir.path() + "/c.png";
        ASSERT_EQ(draw_trip_chart(k.file, png, k.width, k.height, &m), k.records) << k.width;
        ui::TBitmap picture(1, 1);
        picture.LoadFromFile(png);
        EXPECT_EQ(picture.Width(), k.width);
        EXPECT_EQ(picture.Height(), k.height);
        ASSERT_GE(m.rows, 1) << k.width;
        const ChartCurve& bottom = curve(m, "забой");
        EXPECT_FALSE(std::isnan(bottom.low.front())) << k.width;
        EXPECT_FALSE(std::isnan(bottom.low.back())) << k.width;
        EXPECT_EQ(m.curves.size() - 2 + m.left_out.size(), 13u);
        EXPECT_LE(m.data_top + m.rows, k.height);
        const std::string said = k.records == 1 ? ", 1 запись" : ", 400 записей";
        std::string title;
        for (const std::string& line : m.title) title += line + " ";
        EXPECT_NE(title.find(said), std::string::npos) << title;
    }
}

// The station's own names of a day's parameters, its well in a field of a
// long name: what a narrow picture must still say whole.
std::vector<FileStorageParam> day_params() {
    return {FileStorageParam("Вес на крюке", "W кр.", "т", "вес_на_крюке", 0, 250),
            FileStorageParam("Давление ПЖ на входе", "P вх.", "МПа", "давление_на_входе", 0, 40),
            FileStorageParam("Давление в затрубъе", "P затр.", "МПа", "давление_в_затрубъе", 0, 40),
            FileStorageParam("Крутящий момент ротора", "крут.мом.", "кН*м", "момент_ротора", 0, 50),
            FileStorageParam("Сумма газов хром.", "Г.сум.", "%", "сумм_газ", 0, 100),
            FileStorageParam("Ходы насоса-1", "N нас.1", "ход/мин", "ходы_насоса1", 0, 60)};
}
const char kDayText[] =
    "скважина=1234\r\nместорождение=Верхнечонское нефтегазоконденсатное\r\nплощадь=Южная\r\nномер_рейса=7\r\n"
    "шаг_записи_по_времени=5\r\n";

// Where a test keeps the pictures it drew, to be looked at.
void keep_picture(const std::string& png) {
    const fs::path dir = fs::path(STATION_BINARY_DIR) / "test_output" / "chart";
    fs::create_directories(dir);
    fs::copy_file(png, dir / fs::path(png).filename(), fs::copy_options::overwrite_existing);
}

// A pixel of a curve's line or band in a column, by its colour.
bool inked(ui::TColor c) {
    for (ui::TColor line : {ui::clBlue, ui::clRed, ui::clGreen})
        if (c == line) return true;
    return c != ui::clWhite && c != ui::clBlack && ((c & 0xFF) > 0xC0 || ((c >> 8) & 0xFF) > 0xC0 || (c >> 16) > 0xC0) &&
           !(((c & 0xFF) == ((c >> 8) & 0xFF)) && ((c & 0xFF) == (c >> 16)));
}

// An hour's drilling at a five-second step, a two-hour pause, and an hour
// more: hook load 14.7-114.5 t, pump pressure rising 0 to 80 MPa on its
// 0-40 scale, annulus pressure noisy over its whole scale, gas 0.05-4.2 %
// on 0-100, pump strokes 0 all trip. Drawn by trip_export: the pause is a
// gap of its own length in every column, every curve's line shows over the
// noisy band wherever it has values, the pressure beyond 40 continues from
// the column's left edge (not held at the right one), gas is scaled on its
// own values, and strokes that never moved get a scale from 0, the end of
// their range.
TEST(TripChart, APauseIsAGapAndNoCurveIsHiddenOrHeldAtTheBorder) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w", time_file = well + "/0007.realtim";
    TripBytes b;
    b.params(day_params()).text(kDayText);
    constexpr int kHour = 720;
    std::uint32_t t = kT;
    std::vector<float> pressure;
    for (int i = 0; i < 2 * kHour; ++i) {
        if (i == kHour) t += 7200;
        const float p = 80.0f * float(i) / float(2 * kHour - 1);
        pressure.push_back(p);
        b.record(t, 1000 + 0.01f * float(i),
                 {14.7f + 99.8f * float(i % 97) / 96.0f, p, i % 2 ? 39.0f : 0.4f, 20.0f + float(i % 5),
                  0.05f + 4.15f * float(i % 50) / 49.0f, 0.0f});
        t += 5;
    }
    b.save(time_file);
    const std::string png = dir.path() + "/day.png";
    const Ran r = run(kBin + "trip_export", {"--well", well, "--trip", "7", "--png", png, "--width", "1000"});
    ASSERT_EQ(r.code, 0) << r.out;
    const TripChartModel m = trip_chart(time_file, 1000, 800);
    ui::TBitmap picture(1, 1);
    picture.LoadFromFile(png);
    keep_picture(png);

    const ChartCurve& load = curve(m, "вес_на_крюке");
    const ChartCurve& pump = curve(m, "давление_на_входе");
    ASSERT_EQ(load.column, pump.column);
    const ChartColumn& column = m.columns[std::size_t(load.column)];
    const auto row_y = [&](int row) { return m.data_top + row; };
    const auto has = [&](int y, ui::TColor colour) {
        for (int x = column.left + 1; x < column.right - 1; ++x)
            if (picture.Pixel(x, y) == colour) return true;
        return false;
    };
    // The rows of the pause: between the hour before it and the hour after.
    const double per_row = m.span_seconds / double(m.rows - 1);
    const int pause_from = int(std::ceil((kHour - 1) * 5 / per_row)) + 2;
    // (the mark of the wrap at the first row after it reaches five rows up)
    const int pause_to = int(std::floor((kHour * 5 + 7200) / per_row)) - 7;
    ASSERT_GT(pause_to - pause_from, 100);
    int drawn_in_pause = 0, load_hidden = 0, pump_hidden = 0, rows_drawn = 0;
    for (int row = 0; row < m.rows; ++row) {
        const int y = row_y(row);
        if (row >= pause_from && row <= pause_to) {
            for (const ChartColumn& c : m.columns)
                for (int x = c.left + 2; x < c.right - 2; ++x) drawn_in_pause += inked(picture.Pixel(x, y));
            continue;
        }
        if (std::isnan(load.mean[std::size_t(row)])) continue;
        ++rows_drawn;
        load_hidden += !has(y, ui::clBlue);
        pump_hidden += !has(y, ui::clRed);
    }
    EXPECT_EQ(drawn_in_pause, 0) << "rows " << pause_from << "-" << pause_to;
    ASSERT_GT(rows_drawn, 250);
    // (where two lines cross, one lies over the other for a few rows)
    EXPECT_LE(load_hidden, rows_drawn / 10) << "of " << rows_drawn;
    EXPECT_LE(pump_hidden, rows_drawn / 10) << "of " << rows_drawn;

    // Off its scale, the pressure is drawn from the left edge on: never a
    // run of rows at the right edge.
    ASSERT_TRUE(pump.table_range);
    EXPECT_EQ(pump.right, 40);
    int at_edge = 0, wrapped = 0, astray = 0;
    for (int row = 0; row < m.rows; ++row) {
        const float v = pump.mean[std::size_t(row)];
        if (std::isnan(v) || v < 44 || v > 76) continue;
        ++wrapped;
        const int y = row_y(row);
        at_edge += picture.Pixel(column.right - 2, y) == ui::clRed || picture.Pixel(column.right - 3, y) == ui::clRed;
        const double x = column.left + (v - 40) / 40 * (column.right - column.left);
        bool near = false;
        // (the scale's ends lie a few pixels in from the frame)
        for (int dx = -6; dx <= 6; ++dx) near = near || picture.Pixel(int(x) + dx, y) == ui::clRed;
        astray += !near;
    }
    EXPECT_GT(wrapped, 100);
    EXPECT_LE(astray, wrapped / 10);
    EXPECT_EQ(at_edge, 0);

    // Gas on its own values; strokes that stood at 0 on a scale from 0.
    const ChartCurve& gas = curve(m, "сумм_газ");
    EXPECT_FALSE(gas.table_range);
    EXPECT_LE(gas.right - gas.left, 10);
    EXPECT_GE(gas.right, 4.2);
    const ChartCurve& strokes = curve(m, "ходы_насоса1");
    EXPECT_EQ(strokes.left, 0);
    EXPECT_GT(strokes.right, 0);
}

// One curve of a picture trip_export drew, read off its pixels: per data
// row, the columns its line's colour takes in the curve's column.
struct Inked {
    int from = -1, to = -1;  // the first and last pixel of the line's colour, -1 when none
};
std::vector<Inked> ink_of(const TripChartModel& m, const ui::TBitmap& picture, const ChartCurve& c, ui::TColor colour) {
    const ChartColumn& column = m.columns[std::size_t(c.column)];
    std::vector<Inked> rows(std::size_t(m.rows));
    for (int row = 0; row < m.rows; ++row)
        for (int x = column.left; x < column.right; ++x)
            if (picture.Pixel(x, m.data_top + row) == colour) {
                Inked& k = rows[std::size_t(row)];
                if (k.from < 0) k.from = x;
                k.to = x;
            }
    return rows;
}

// Curves that hold still, or wobble by a hundredth, as the main job's
// strokes, flow and gas do, a depth held while circulating: each is drawn
// by trip_export inside its column at the place that reads its value, three
// pixels and more from the frame, on a scale that holds every value with
// room on both sides where the parameter's range leaves it, and that noise
// does not fill.
TEST(TripChart, SteadyCurvesAreDrawnInsideTheirColumnWhereTheyRead) {
    struct Case {
        const char* what;
        float lower, upper;  // the table's range; 0, 0 for none
        std::function<float(int)> value;
        bool wobbles = false;
    };
    const Case cases[] = {
        {"strokes at 60", 0, 200, [](int) { return 60.0f; }},
        {"strokes at 0", 0, 200, [](int) { return 0.0f; }},
        {"strokes at 61", 0, 200, [](int) { return 61.0f; }},
        {"flow dipping to 31.99 from 32-37", 0, 100,
         [](int i) { return i % 40 == 0 ? 31.99f : 32.0f + 5.0f * float(i % 17) / 16.0f; }},
        {"gas at 50 %", 0, 100, [](int) { return 50.0f; }},
        {"flow wobbling 31.99/32.01", 0, 100, [](int i) { return i % 2 ? 31.99f : 32.01f; }, true},
        {"no range, at 1500", 0, 0, [](int) { return 1500.0f; }},
        {"no range, wobbling 31.99/32.01", 0, 0, [](int i) { return i % 2 ? 31.99f : 32.01f; }, true},
    };
    os::testing::TempDir dir;
    int k = 0;
    for (const Case& t : cases) {
        const std::string well = dir.path() + "/w" + std::to_string(++k), time_file = well + "/0001.realtim";
        TripBytes b;
        b.params({FileStorageParam("Значение", "З", "ед", "значение", t.lower, t.upper)})
            .text("шаг_записи_по_времени=1\r\n");
        float lo = 1e30f, hi = -1e30f;
        for (int i = 0; i < 600; ++i) {
            const float v = t.value(i);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            b.record(kT + std::uint32_t(i), 1500.0f, {v});  // the depth held while circulating
        }
        b.save(time_file);
        const std::string png = dir.path() + "/steady" + std::to_string(k) + ".png";
        const Ran r = run(kBin + "trip_export", {"--well", well, "--png", png});
        ASSERT_EQ(r.code, 0) << t.what << "\n" << r.out;
        keep_picture(png);
        ui::TBitmap picture(1, 1);
        picture.LoadFromFile(png);
        const TripChartModel m = trip_chart(time_file, 1000, 800);

        struct Drawn {
            const ChartCurve& curve;
            ui::TColor colour;
            float lo, hi;
        };
        for (const Drawn& d :
             {Drawn{curve(m, "значение"), ui::clBlue, lo, hi}, Drawn{curve(m, "забой"), ui::clRed, 1500.0f, 1500.0f}}) {
            const ChartCurve& c = d.curve;
            const ChartColumn& column = m.columns[std::size_t(c.column)];
            const double span = c.right - c.left;
            SCOPED_TRACE(std::string(t.what) + ", " + c.param + " on " + std::to_string(c.left) + " .. " +
                         std::to_string(c.right));
            // Its values well inside a scale taken from them, which keeps
            // inside the parameter's range: a value on the range's end
            // stands on the scale's.
            const bool ranged = c.param == "значение" && t.upper > t.lower;
            if (!c.table_range) {
                if (ranged && d.lo == t.lower) {
                    EXPECT_EQ(c.left, t.lower);
                } else {
                    EXPECT_LT(c.left, d.lo - span / 50);
                }
                EXPECT_GT(c.right, d.hi + span / 50);
            }
            if (ranged) {
                EXPECT_GE(c.left, t.lower);
                EXPECT_LE(c.right, t.upper);
            }
            int rows = 0, astray = 0, at_frame = 0, least = column.right, most = column.left;
            const std::vector<Inked> ink = ink_of(m, picture, c, d.colour);
            for (int row = 0; row < m.rows; ++row) {
                const float v = c.mean[std::size_t(row)];
                if (std::isnan(v)) continue;
                ++rows;
                const Inked& i = ink[std::size_t(row)];
                if (i.from < 0) {
                    ++astray;
                    continue;
                }
                at_frame += i.from < column.left + 3 || i.to > column.right - 4;
                const double x = column.left + (v - c.left) / span * (column.right - column.left);
                // (the line from the row before and to the row after runs
                // through it; the scale's ends lie a few pixels in from the frame)
                astray += x < i.from - 6 || x > i.to + 6;
                least = std::min(least, i.from);
                most = std::max(most, i.to);
            }
            EXPECT_GT(rows, m.rows / 2);
            EXPECT_EQ(astray, 0) << "rows not drawn where their value reads, of " << rows;
            EXPECT_EQ(at_frame, 0) << "rows drawn on the frame, of " << rows;
            if (t.wobbles && c.param == "значение") {
                EXPECT_LE(most - least, (column.right - column.left) / 10) << "a hundredth's noise fills the column";
            }
        }
    }
}

// The station host recording a rig that stands still (the main job's pumps
// at 60, 61 and 0 strokes, flows of 32 and 31 l/s, the depth held): at 1000
// and 400 pixels trip_export draws every curve that holds a value inside
// its column, apart from the frame, at the place that reads its value, and
// steady curves sharing a column apart from one another.
TEST(TripChart, AStillRigRecordedByTheHostShowsEveryCurve) {
    station_host::testing::StationRig rig;
    rig.write_script(station_host::testing::still_rig);
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    {
        station_host::testing::ChildProgram host =
            rig.host_program({"--trip", "1", "--seconds", "6", "--time-step", "1", "--depth", "1500"});
        ASSERT_EQ(host.finish(false), 0) << host.output();
    }
    const std::string well = rig.well().string(), time_file = well + "/0001.realtim";
    for (int width : {1000, 400}) {
        const std::string png = (rig.root() / ("still" + std::to_string(width) + ".png")).string();
        const Ran r = run(kBin + "trip_export", {"--well", well, "--png", png, "--width", std::to_string(width)});
        ASSERT_EQ(r.code, 0) << r.out;
        keep_picture(png);
        ui::TBitmap picture(1, 1);
        picture.LoadFromFile(png);
        const TripChartModel m = trip_chart(time_file, width, 800);
        ASSERT_GE(m.curves_drawn(), width == 1000 ? 10 : 4);
        std::map<int, std::vector<int>> places;  // of each column, its curves' middle pixels
        std::map<int, int> in_column;
        for (const ChartCurve& c : m.curves) {
            const int index = in_column[c.column]++;
            // The bottom lies under the bit where both are one depth.
            if (!c.has_values || c.param == "забой") continue;
            const ui::TColor colour = c.column == 1
                                          ? (index == 0 ? ui::clRed : ui::clBlue)
                                          : std::array{ui::clBlue, ui::clRed, ui::clGreen}[std::size_t(index)];
            const ChartColumn& column = m.columns[std::size_t(c.column)];
            const std::vector<Inked> ink = ink_of(m, picture, c, colour);
            int rows = 0, unseen = 0, astray = 0, at_frame = 0, middle = 0;
            for (int row = 0; row < m.rows; ++row) {
                const float v = c.mean[std::size_t(row)];
                if (std::isnan(v)) continue;
                ++rows;
                const Inked& i = ink[std::size_t(row)];
                if (i.from < 0) {
                    ++unseen;
                    continue;
                }
                at_frame += i.from < column.left + 3 || i.to > column.right - 4;
                const double x = column.left + (v - c.left) / (c.right - c.left) * (column.right - column.left);
                astray += x < i.from - 6 || x > i.to + 6;
                middle = (i.from + i.to) / 2;
            }
            SCOPED_TRACE(std::to_string(width) + ": " + c.title);
            EXPECT_GE(rows, 4);
            EXPECT_EQ(unseen, 0) << "of " << rows;
            EXPECT_EQ(at_frame, 0) << "of " << rows;
            EXPECT_EQ(astray, 0) << "of " << rows;
            if (c.column > 1 && c.high == c.low) places[c.column].push_back(middle);
        }
        for (const auto& [column, xs] : places)
            for (std::size_t a = 0; a < xs.size(); ++a)
                for (std::size_t b = a + 1; b < xs.size(); ++b)
                    EXPECT_GE(std::abs(xs[a] - xs[b]), 8) << width << ": steady curves of column " << column;
    }
}

// The station host recording a rig that stands still, its table's inlet
// pressure in MPa at a steady 9.99 and its first three parameters each named
// by one long word (an identifier): at 400, 700 and 1000 pixels trip_export
// prints each scale's ends with the digits the scale's span needs, so that
// every curve's place read against the printed ends gives its value; a
// pump standing at 0 apart from the other curves of its column keeps a
// scale from 0; and the long-named parameters are shown under their short
// names, never left out.
TEST(TripChart, AStillTripReadsItsValuesAgainstThePrintedEnds) {
    station_host::testing::StationRig rig;
    rig.write_script(
        "t   hook_load block_pos spp  annulus_p torque pump1 pump2 pump3 gas methane flow_in flow_out\n"
        "0   100       20        9.99 0.5       6.5    60    61    0     2   1.5     32      31\n"
        "100 100       20        9.99 0.5       6.5    60    61    0     2   1.5     32      31\n");
    station_host::ensure_default_setup(rig.station().string());
    const std::map<std::string, std::string> long_names = {
        {"вес_на_крюке", "Вес_на_крюке_с_инструментом_полный"},
        {"давление_на_входе", "Давление_промывочной_жидкости_на_входе"},
        {"давление_в_затрубъе", "Давление_в_затрубном_пространстве_скважины"}};
    {
        const std::string file = (rig.station() / station_host::params_file).string();
        ParTabl table;
        table.load_from(file);
        for (int i = 0; i < table.get_items_count(); ++i) {
            Param& p = table[i];
            if (long_names.count(p.global_name)) p.name = long_names.at(p.global_name);
            if (p.global_name == "давление_на_входе") {
                // The unit's own measure: 40 MPa at the converter's full scale.
                p.units = "МПа";
                p.max_value = 40;
                p.points = {{0.0, 0.0}, {2.5, 40.0}};
            }
        }
        table.save_to(file);
    }
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    {
        station_host::testing::ChildProgram host =
            rig.host_program({"--trip", "1", "--seconds", "6", "--time-step", "1", "--depth", "1500"});
        ASSERT_EQ(host.finish(false), 0) << host.output();
    }
    const std::string well = rig.well().string(), time_file = well + "/0001.realtim";
    station_host::TripScan scan;
    scan.read(time_file, [](const station_host::ScannedRecord&) {});
    std::map<std::string, FileStorageParam> table;
    for (const FileStorageParam& p : scan.columns()) table.emplace(p.global_name, p);
    ASSERT_EQ(table.at("давление_на_входе").units, "МПа");

    for (int width : {400, 700, 1000}) {
        const std::string png = (rig.root() / ("ends" + std::to_string(width) + ".png")).string();
        const Ran r = run(kBin + "trip_export", {"--well", well, "--png", png, "--width", std::to_string(width)});
        ASSERT_EQ(r.code, 0) << r.out;
        keep_picture(png);
        ui::TBitmap picture(1, 1);
        picture.LoadFromFile(png);
        const TripChartModel m = trip_chart(time_file, width, 800);
        for (const auto& [param, name] : long_names) {
            const ChartCurve& c = curve(m, param);
            EXPECT_TRUE(c.has_values) << width << ": " << name << " left out";
            EXPECT_EQ(std::count(m.left_out.begin(), m.left_out.end(), name), 0) << width << ": " << name;
            EXPECT_EQ(c.title.find(name), std::string::npos) << width << ": " << c.title;
        }
        std::map<int, int> in_column;
        for (const ChartCurve& c : m.curves) {
            const int index = in_column[c.column]++;
            SCOPED_TRACE(std::to_string(width) + ": " + c.title + " printed " + c.left_text + " .. " + c.right_text);
            // The printed ends are the ends the curve is drawn against.
            const double left = double(lib::str_to_float(c.left_text, NAN));
            const double right = double(lib::str_to_float(c.right_text, NAN));
            const double span = c.right - c.left;
            EXPECT_NEAR(left, c.left, span / 1000);
            EXPECT_NEAR(right, c.right, span / 1000);
            // The pump standing at 0 stands apart from its column's other
            // curves (61 strokes, the block at 20 m) on a scale from 0, and
            // keeps it: no negative end where none keeps curves apart.
            if (c.param == "ходы_насоса3" && c.has_values) {
                EXPECT_EQ(c.left, 0);
            }
            // The bottom lies under the bit where both are one depth.
            if (!c.has_values || c.param == "забой") continue;
            const ui::TColor colour = c.column == 1
                                          ? (index == 0 ? ui::clRed : ui::clBlue)
                                          : std::array{ui::clBlue, ui::clRed, ui::clGreen}[std::size_t(index)];
            const ChartColumn& column = m.columns[std::size_t(c.column)];
            const double per_pixel = std::fabs(right - left) / (column.scale_right - column.scale_left);
            const std::vector<Inked> ink = ink_of(m, picture, c, colour);
            int rows = 0, astray = 0;
            double worst = 0;
            for (int row = 0; row < m.rows; ++row) {
                const float v = c.mean[std::size_t(row)];
                if (std::isnan(v)) continue;
                ++rows;
                const Inked& i = ink[std::size_t(row)];
                ASSERT_GE(i.from, 0) << "row " << row;
                // The value read off the picture against the printed ends.
                const double read = left + ((i.from + i.to) / 2.0 - column.scale_left) /
                                               (column.scale_right - column.scale_left) * (right - left);
                worst = std::max(worst, std::fabs(read - v));
                astray += std::fabs(read - v) > 2 * per_pixel;
            }
            EXPECT_GE(rows, 4);
            EXPECT_EQ(astray, 0) << "of " << rows << ", off by up to " << worst << " (a pixel is " << per_pixel << ")";
        }
        // The steady pressure reads 9.99 (as the converter's 12 bits give it).
        const ChartCurve& pressure = curve(m, "давление_на_входе");
        ASSERT_FALSE(pressure.mean.empty()) << width;
        EXPECT_NEAR(pressure.mean[0], 9.99, 40.0 / 4095);
    }
}

// Curves that stand still sharing one column, as a rig's pumps do at rest
// or flat out, drawn by trip_export at 400 to 1600 pixels: each on a scale
// of its own that stands it at its own place, however near its value lies
// to its range's end (the scale's end then past it, as printed), so that
// every curve shows in every row apart from the others and reads its value
// against its printed ends; a curve at rest spans no less than a tenth of
// its range, never a scale of thousandths. Curves wobbling by less than
// what tells a moving curve from a steady one stand still too.
TEST(TripChart, SteadyCurvesSharingAColumnStandApartAndReadTheirValues) {
    struct Still {
        float lower, upper;              // the table's range
        std::function<float(int)> value;  // of the record
    };
    const auto at = [](float v) { return [v](int) { return v; }; };
    const auto wobbling = [](float by) { return [by](int i) { return i % 2 ? by : 0.0f; }; };
    const struct {
        const char* what;
        std::vector<Still> curves;
    } cases[] = {
        {"60 on 60..70, 0 on 0..1", {{60, 70, at(60)}, {0, 1, at(0)}}},
        {"0 on 0..1 and on 0..200", {{0, 1, at(0)}, {0, 200, at(0)}}},
        {"at their ranges' ends", {{60, 70, at(60)}, {0, 1, at(0)}, {0, 200, at(200)}}},
        {"at 0 and 70 on 0..200, 60..70", {{0, 200, at(0)}, {0, 200, at(0)}, {60, 70, at(70)}}},
        // (a hundredth's quarter of the range's tenth: 0.05 and 0.00025)
        {"wobbling from 0 just under the line", {{0, 200, wobbling(0.045f)}, {0, 1, wobbling(0.00022f)}}},
    };
    os::testing::TempDir dir;
    int k = 0;
    for (const auto& t : cases) {
        const std::string well = dir.path() + "/w" + std::to_string(++k), time_file = well + "/0001.realtim";
        std::vector<FileStorageParam> params;
        for (std::size_t i = 0; i < t.curves.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            params.emplace_back("Ходы насоса-" + n, "N" + n, "ход/мин", "ходы_насоса" + n, t.curves[i].lower,
                                t.curves[i].upper);
        }
        TripBytes b;
        b.params(params).text("шаг_записи_по_времени=1\r\n");
        for (int r = 0; r < 300; ++r) {
            std::vector<float> values;
            for (const Still& c : t.curves) values.push_back(c.value(r));
            b.record(kT + std::uint32_t(r), 1500.0f, values);
        }
        b.save(time_file);
        for (int width : {400, 1000, 1600}) {
            const std::string png = dir.path() + "/still" + std::to_string(k) + "_" + std::to_string(width) + ".png";
            const Ran r = run(kBin + "trip_export", {"--well", well, "--png", png, "--width", std::to_string(width)});
            ASSERT_EQ(r.code, 0) << t.what << "\n" << r.out;
            keep_picture(png);
            ui::TBitmap picture(1, 1);
            picture.LoadFromFile(png);
            const TripChartModel m = trip_chart(time_file, width, 800);
            std::vector<std::vector<Inked>> inks;
            const ChartColumn* column = nullptr;
            for (std::size_t i = 0; i < t.curves.size(); ++i) {
                const ChartCurve& c = curve(m, params[i].global_name);
                SCOPED_TRACE(std::string(t.what) + " at " + std::to_string(width) + ": " + c.param + " printed " +
                             c.left_text + " .. " + c.right_text);
                ASSERT_EQ(c.column, curve(m, params[0].global_name).column);
                column = &m.columns[std::size_t(c.column)];
                const double left = double(lib::str_to_float(c.left_text, NAN));
                const double right = double(lib::str_to_float(c.right_text, NAN));
                EXPECT_GE(right - left, (t.curves[i].upper - t.curves[i].lower) / 10 * (1 - 1e-9));
                const double per_pixel = (right - left) / (column->scale_right - column->scale_left);
                inks.push_back(ink_of(m, picture, c, std::array{ui::clBlue, ui::clRed, ui::clGreen}[i]));
                int rows = 0, astray = 0;
                for (int row = 0; row < m.rows; ++row) {
                    const float v = c.mean[std::size_t(row)];
                    if (std::isnan(v)) continue;
                    ++rows;
                    const Inked& ink = inks.back()[std::size_t(row)];
                    ASSERT_GE(ink.from, 0) << "row " << row << " hidden";
                    const double read = left + ((ink.from + ink.to) / 2.0 - column->scale_left) /
                                                   (column->scale_right - column->scale_left) * (right - left);
                    astray += std::fabs(read - v) > 2 * per_pixel;
                }
                EXPECT_GE(rows, 250);
                EXPECT_EQ(astray, 0) << "of " << rows;
            }
            // Each row: every two curves' lines well apart.
            const int apart = (column->scale_right - column->scale_left) / 10;
            int close = 0;
            for (int row = 0; row < m.rows; ++row)
                for (std::size_t a = 0; a < inks.size(); ++a)
                    for (std::size_t b2 = a + 1; b2 < inks.size(); ++b2) {
                        const Inked &x = inks[a][std::size_t(row)], &y = inks[b2][std::size_t(row)];
                        if (x.from >= 0 && y.from >= 0)
                            close += std::abs((x.from + x.to) - (y.from + y.to)) / 2 < apart;
                    }
            EXPECT_EQ(close, 0) << t.what << " at " << width << ": rows whose lines lie within " << apart << " px";
        }
    }
}

// A value on its scale's end (40.0 of 0-40) is drawn apart from the frame,
// with no mark; a value beyond it (45) is continued from the other end, a
// mark at both frames where it passes, and only there.
TEST(TripChart, AValueAtTheScalesEndIsToldFromOneBeyondIt) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w", time_file = well + "/0001.realtim";
    TripBytes b;
    b.params({FileStorageParam("Давление", "P", "МПа", "давление", 0, 40)}).text("шаг_записи_по_времени=1\r\n");
    const auto value = [](int i) { return i < 200 ? 40.0f : i < 400 ? 45.0f : 20.0f; };
    for (int i = 0; i < 600; ++i) b.record(kT + std::uint32_t(i), 1500.0f + 0.01f * float(i), {value(i)});
    b.save(time_file);
    const std::string png = dir.path() + "/edge.png";
    const Ran r = run(kBin + "trip_export", {"--well", well, "--png", png});
    ASSERT_EQ(r.code, 0) << r.out;
    keep_picture(png);
    ui::TBitmap picture(1, 1);
    picture.LoadFromFile(png);
    const TripChartModel m = trip_chart(time_file, 1000, 800);
    const ChartCurve& c = curve(m, "давление");
    ASSERT_TRUE(c.table_range);
    ASSERT_EQ(c.right, 40);
    const ChartColumn& column = m.columns[std::size_t(c.column)];
    const std::vector<Inked> ink = ink_of(m, picture, c, ui::clBlue);
    // The rows of each stretch, a few rows clear of where it changes.
    const double per_row = m.span_seconds / double(m.rows - 1);
    const auto stretch = [&](int from, int to) { return std::pair{int(from / per_row) + 6, int(to / per_row) - 6}; };
    const auto near_frames = [&](int row) {
        const Inked& i = ink[std::size_t(row)];
        return std::pair{i.from >= 0 && i.from <= column.left + 2, i.to >= column.right - 3};
    };
    int at_end = 0, marked_at_end = 0;
    for (auto [row, last] = stretch(0, 199); row <= last; ++row, ++at_end) {
        const auto [left, right] = near_frames(row);
        marked_at_end += left || right;
        EXPECT_GE(ink[std::size_t(row)].to, column.right - 12) << "row " << row;
    }
    EXPECT_GT(at_end, 50);
    EXPECT_EQ(marked_at_end, 0) << "rows at the end that look like a value beyond it";
    int beyond = 0;
    for (auto [row, last] = stretch(200, 399); row <= last; ++row, ++beyond) {
        const Inked& i = ink[std::size_t(row)];
        const double x = column.left + 5.0 / 40 * (column.right - column.left);
        EXPECT_LE(std::fabs((i.from + i.to) / 2.0 - x), 8) << "row " << row;
    }
    EXPECT_GT(beyond, 50);
    // Where it passes the end, and where it comes back, both frames marked.
    int marks = 0;
    for (int row = 0; row < m.rows; ++row) {
        const auto [left, right] = near_frames(row);
        marks += left && right;
    }
    EXPECT_GE(marks, 2);
    EXPECT_LE(marks, 2 * 9) << "marks only where the curve passes an end";
}

// The headers at 200, 400 and 1000 pixels: each curve's title broken only
// between words, and where a word of it has no room, the title shortened
// whole (the station's short name), never a word split ("Долот / о, м").
TEST(TripChart, HeadersKeepTheirWordsWholeAtEveryWidth) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w", time_file = well + "/0007.realtim";
    TripBytes b;
    b.params(day_params()).text(kDayText);
    for (int i = 0; i < 60; ++i) b.record(kT + std::uint32_t(i * 5), 1234.5f + 0.1f * float(i), {50, 10, 5, 20, 1, 30});
    b.save(time_file);
    const auto words = [](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            std::istringstream in(line);
            for (std::string w; in >> w;) out.push_back(w);
        }
        return out;
    };
    for (int width : {200, 400, 1000}) {
        const std::string png = dir.path() + "/h" + std::to_string(width) + ".png";
        const Ran r =
            run(kBin + "trip_export", {"--well", well, "--trip", "7", "--png", png, "--width", std::to_string(width)});
        ASSERT_EQ(r.code, 0) << r.out;
        keep_picture(png);
        const TripChartModel m = trip_chart(time_file, width, 800);
        for (const ChartCurve& c : m.curves) {
            ASSERT_FALSE(c.header.empty()) << width << ": " << c.param;
            EXPECT_EQ(words(c.header), words({c.title}))
                << width << ": " << c.param << " shows '" << c.header[0] << "'... for '" << c.title << "'";
        }
        // The depths' names whole at every width, shortened or not.
        EXPECT_TRUE(curve(m, "глубина_долота").header[0].rfind("Дол", 0) == 0) << width;
    }
}

// The title and headers of a narrow picture: every line within the width,
// broken between words, the trip and the count said whole. A clock set back an hour mid-trip: the title's end
// lies after its start. The smallest height trip_export takes is drawn.
TEST(TripChart, ANarrowPictureSaysItsTitleWholeAndOnlyDrawableSizesAreTaken) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w", time_file = well + "/0007.realtim";
    TripBytes b;
    b.params(day_params()).text(kDayText);
    for (int i = 0; i < 60; ++i)
        b.record(kT + std::uint32_t(i * 5) - (i >= 30 ? 3605u : 0u), 1000 + 0.1f * float(i),
                 {50, 10, 5, 20, 1, float(i)});
    b.save(time_file);
    const auto stamp = [](std::uint32_t t) {
        return rtl::FormatDateTime("dd.MM.yyyy hh:nn:ss", lib::unix_to_datetime(t));
    };
    for (int width : {400, 600, 1000}) {
        const std::string png = dir.path() + "/t" + std::to_string(width) + ".png";
        const Ran r =
            run(kBin + "trip_export", {"--well", well, "--trip", "7", "--png", png, "--width", std::to_string(width)});
        ASSERT_EQ(r.code, 0) << r.out;
        keep_picture(png);
        const TripChartModel m = trip_chart(time_file, width, 800);
        ui::TBitmap measure(10, 10);
        measure.Canvas().Font().SetSize(10);
        std::string said;
        for (const std::string& line : m.title) {
            EXPECT_LE(measure.Canvas().TextWidth(line), width - 8) << line;
            said += (said.empty() ? "" : " ") + line;
        }
        for (const std::string& part : {std::string("рейс 7"), std::string("60 записей"),
                                        std::string("нефтегазоконденсатное"), "с " + stamp(kT),
                                        "по " + stamp(kT + 59 * 5), std::string("назад на 1 ч")})
            EXPECT_NE(said.find(part), std::string::npos) << width << ": " << part << " in " << said;
    }
    // The heights trip_export takes are drawn, at any width it takes.
    for (const auto& [width, height] : {std::pair{200, 360}, std::pair{400, 360}, std::pair{8000, 360}}) {
        const Ran r = run(kBin + "trip_export", {"--well", well, "--trip", "7", "--png", dir.path() + "/s.png",
                                                 "--width", std::to_string(width), "--height", std::to_string(height)});
        EXPECT_EQ(r.code, 0) << width << " x " << height << "\n" << r.out;
    }
    const Ran low = run(kBin + "trip_export",
                        {"--well", well, "--trip", "7", "--png", dir.path() + "/s.png", "--height", "359"});
    EXPECT_EQ(low.code, 2) << low.out;
}

// The road programs' small faults: each names its cause, and bad arguments
// get usage and status 2.
TEST(RoadPrograms, FaultsNameTheirCause) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w";
    TripBytes().params({param("нагрузка", "тс")}).record(kT, 1, {1}).record(kT + 1, 1, {2}).save(well + "/0001.realtim");
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    const Case cases[] = {
        {"trip_export", {"--well", dir.path() + "/nosuch", "--las", dir.path() + "/a.las"}, 1, "does not exist"},
        {"trip_export", {"--well", well, "--trip", "2", "--las", dir.path() + "/a.las"}, 1, "does not exist"},
        {"trip_export", {"--well", well, "--png", dir.path() + "/no/dir/c.png"}, 1, "No such file or directory"},
        {"station_info", {"--help"}, 0, "usage: station_info"},
        {"station_info", {"--bogus"}, 2, "--bogus"},
        {"station_info", {}, 0, "Components built"},
        {"device_simulator", {"--device", "nosuch"}, 2, "ind or cement"},
    };
    for (const Case& c : cases) {
        const Ran r = run(kBin + c.program, c.args);
        EXPECT_EQ(r.code, c.code) << c.program << " " << (c.args.empty() ? "" : c.args[0]) << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.program << "\n" << r.out;
        EXPECT_EQ(r.out.find("holds no record"), std::string::npos) << r.out;
    }
    EXPECT_FALSE(fs::exists(dir.path() + "/a.las"));
}


// The well folder given with a trailing slash, as ".", from below it or
// through itself: the LAS file's WELL and the chart's title name the
// folder, never the path nor ".".
TEST(TripLas, TheWellIsNamedByItsFolderHoweverItsPathIsWritten) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/Скв42";
    TripBytes().params({param("нагрузка", "тс")}).text("номер_рейса=1\r\n").record(kT, 1, {1}).record(kT + 1, 1, {2}).save(
        well + "/0001.realtim");
    fs::create_directories(well + "/sub");
    struct Way {
        const char* what;
        std::string folder;  // where trip_export runs ("": ours)
        std::string arg;
    };
    const Way ways[] = {{"a trailing slash", "", well + "/"},
                        {"two trailing slashes", "", well + "//"},
                        {"the folder itself", well, "."},
                        {"the folder itself, with a slash", well, "./"},
                        {"from below it", well + "/sub", ".."},
                        {"through itself", "", well + "/sub/../."}};
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        const std::string las = dir.path() + "/t.las", png = dir.path() + "/t.png";
        const Ran r = run(kBin + "trip_export", {"--well", w.arg, "--trip", "1", "--las", las, "--png", png}, w.folder);
        ASSERT_EQ(r.code, 0) << r.out;
        const Checked c = check_las(las, 0);
        ASSERT_EQ(c.code, 0) << c.text;
        EXPECT_EQ(c.items.at("W WELL"), "Скв42");
        // The title the picture was drawn with, from the same time file's
        // path as the program formed it.
        const std::string time_file =
            (w.folder.empty() ? fs::path(w.arg) : fs::path(w.folder) / w.arg) / "0001.realtim";
        const TripChartModel chart = trip_chart(time_file, 600, 800);
        ASSERT_FALSE(chart.title.empty());
        EXPECT_EQ(chart.title[0].rfind("Скважина Скв42, рейс 1", 0), 0u) << chart.title[0];
    }
}

// STEP is the index's step whenever every row steps by it, also when the
// station's clock was set back (TIME shows the step back as one recording
// step), and whatever step the trip says it recorded at; it is 0 only when
// the steps differ.
TEST(TripLas, StepIsTheIndexsOneStepAndZeroOnlyWhenTheStepsDiffer) {
    struct Trip {
        const char* what;
        int step;  // the trip's recording step text (0: none)
        std::vector<std::int64_t> stamps;
        const char* want;
    };
    std::vector<Trip> trips = {
        {"the clock set back an hour", 1, {}, "1"},
        {"the clock set back, a step of 5 s", 5, {0, 5, 10, 15 - 3600, 20 - 3600, 25 - 3600}, "5"},
        {"even at 2 s, said to record at 1 s", 1, {0, 2, 4, 6, 8}, "2"},
        {"even at 3 s, no step said", 0, {0, 3, 6, 9}, "3"},
        {"the clock set back, no step said", 0, {0, 1, 2, 2 - 600, 3 - 600}, "1"},
        {"a pause", 1, {0, 1, 2, 12, 13}, "0"},
        {"a repeated second", 1, {0, 1, 1, 2}, "0"},
        {"a single record", 5, {0}, "5"},
    };
    for (int i = 0; i < 40; ++i) trips[0].stamps.push_back(i < 20 ? i : i - 3600);
    for (const Trip& t : trips) {
        SCOPED_TRACE(t.what);
        os::testing::TempDir dir;
        const std::string well = dir.path() + "/w";
        TripBytes b;
        b.params({param("нагрузка", "тс")});
        b.text("номер_рейса=1\r\n" + (t.step ? "шаг_записи_по_времени=" + std::to_string(t.step) + "\r\n" : ""));
        for (std::size_t k = 0; k < t.stamps.size(); ++k) b.record(std::uint32_t(kT + t.stamps[k]), 10, {float(k)});
        b.save(well + "/0001.realtim");
        const std::string las = dir.path() + "/t.las";
        const Ran r = run(kBin + "trip_export", {"--well", well, "--las", las});
        ASSERT_EQ(r.code, 0) << r.out;
        // The independent reader holds a STEP other than 0 to every row.
        const Checked c = check_las(las, 0);
        ASSERT_EQ(c.code, 0) << c.text;
        EXPECT_EQ(c.items.at("W STEP"), t.want);
    }
}

}  // namespace
}  // namespace road
