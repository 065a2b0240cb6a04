// The main job's summary on outputs made by the station's own programs: a
// trip written by the hub's block encoder and exported by trip_export, and
// the demonstration cementing station; road_summary run as the job runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "library/io/binary_stream.h"
#include "library/storage/file_storage.h"
#include "library/storage/rt_blocks.h"
#include "library/time_conv.h"
#include "platform/os/process.h"
#include "platform/os/testing.h"
#include "platform/rtl/datetime.h"
#include "plugins/cement/cement_files.h"
#include "tools/road/cement_setup.h"
#include "tools/road/long_trip_testing.h"
#include "tools/road/trip_picture.h"

namespace road {
namespace {

namespace fs = std::filesystem;

const std::string kBin = std::string(STATION_BINARY_DIR) + "/bin/";
constexpr std::uint32_t kT = 1700000000;

std::string run(const std::string& program, const std::vector<std::string>& args) {
    os::Process p;
    os::SpawnOptions o;
    o.program = kBin + program;
    o.args = args;
    o.capture_output = true;
    std::string error, out;
    EXPECT_TRUE(p.start(o, &error)) << error;
    p.read_lines([&](const std::string& l) { out += l + "\n"; }, 120000);
    return out;
}

// A minute's trip of twelve parameters (more than the live window's chart shows), its well described in part.
std::string write_trip(const std::string& well) {
    std::string bytes;
    lib::io::BinaryMemoryOutputStream out{bytes};
    lib::realtime::BlockEncoder enc;
    std::vector<FileStorageParam> params = {FileStorageParam("Нагрузка", "Нагр", "тс", "нагрузка", 0, 100),
                                            FileStorageParam("Обороты", "Об", "об/мин", "обороты", 0, 200)};
    for (int k = 3; k <= 12; ++k)
        params.emplace_back("Параметр " + std::to_string(k), "П", "", "параметр" + std::to_string(k), 0, 10);
    enc.write_params(out, params);
    enc.write_text(out,
                   "скважина=1234\r\nместорождение=Самотлорское\r\nзаказчик=ООО Нефть\r\nномер_рейса=1\r\n"
                   "шаг_записи_по_времени=1\r\n");
    for (int i = 0; i < 60; ++i) {
        const float values[12] = {float(i % 20), 60, 1, 2, 3, 4, 5, 6, 7, 8, 9, float(i % 7)};
        enc.write_record(out, kT + std::uint32_t(i), 100 + 0.1f * float(i), 99, 96, 1, values, 12);
    }
    fs::create_directories(well);
    os::testing::write_bytes(well + "/0001.realtim", bytes);
    return well + "/0001.realtim";
}

// The chart's line says what the picture shows in words, the LAS line which
// well items stand empty.
TEST(RoadSummary, SaysWhatTheChartShowsAndWhichWellFieldsAreEmpty) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w";
    write_trip(well);
    const std::string png = dir.path() + "/t.png", las = dir.path() + "/t.las";
    const std::string exported = run("trip_export", {"--well", well, "--png", png, "--las", las});
    ASSERT_TRUE(fs::exists(png) && fs::exists(las)) << exported;
    std::smatch drawn;
    ASSERT_TRUE(std::regex_search(exported, drawn, std::regex("records drawn, (\\d+) curves"))) << exported;
    const std::string out = run("road_summary", {"--well", well, "--trip", "1", "--chart", png, "--las", las});
    const auto at = [](std::uint32_t t) { return rtl::FormatDateTime("hh:nn:ss", lib::unix_to_datetime(t)); };
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m,
                                  std::regex("\\[2 chart\\] [^\n]* pixels: (\\d+) curves over 60 records, " + at(kT) +
                                             "\u2013" + at(kT + 59) + "\n")))
        << out;
    // The curves of the picture it names, as trip_export drew them.
    EXPECT_EQ(m[1], drawn[1]) << out << exported;
    EXPECT_EQ(out.find("pixels of curves"), std::string::npos) << out;
    EXPECT_NE(out.find("  empty well fields: LOC, PROV, SRVC, UWI\n"), std::string::npos) << out;
}

// A parameter no record gave a value (a channel nothing fed) draws no
// curve, and a narrow picture leaves parameters out: the summary counts the
// curves drawn, as trip_export does, and names the parameters of both kinds.
TEST(RoadSummary, CountsTheCurvesDrawnAndNamesWhatTheChartLeftOut) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w";
    std::string bytes;
    lib::io::BinaryMemoryOutputStream out{bytes};
    lib::realtime::BlockEncoder enc;
    std::vector<FileStorageParam> params = {FileStorageParam("Метан отн", "CH4", "", "метан_отн", 0, 0)};
    for (int k = 2; k <= 12; ++k)
        params.emplace_back("Параметр " + std::to_string(k), "П", "", "параметр" + std::to_string(k), 0, 10);
    enc.write_params(out, params);
    enc.write_text(out, "скважина=1234\r\nномер_рейса=1\r\nшаг_записи_по_времени=1\r\n");
    for (int i = 0; i < 60; ++i) {
        std::vector<float> values(12, float(i % 7));
        values[0] = std::numeric_limits<float>::quiet_NaN();
        enc.write_record(out, kT + std::uint32_t(i), 100 + 0.1f * float(i), 99, 96, 1, values.data(), 12);
    }
    fs::create_directories(well);
    os::testing::write_bytes(well + "/0001.realtim", bytes);

    const std::string png = dir.path() + "/t.png";
    const std::string exported = run("trip_export", {"--well", well, "--png", png, "--width", "400"});
    const TripChartModel chart = trip_chart(well + "/0001.realtim", 400, 800);
    ASSERT_FALSE(chart.left_out.empty());
    ASSERT_EQ(chart.curves.size() - 2 + chart.left_out.size(), 12u);
    // The depths and every parameter placed but the one without a value.
    const std::string drawn = std::to_string(chart.curves.size() - 1) + " curves";
    EXPECT_NE(exported.find("records drawn, " + drawn), std::string::npos) << exported;
    const std::string said = run("road_summary", {"--well", well, "--trip", "1", "--chart", png});
    EXPECT_NE(said.find("pixels: " + drawn + " over 60 records"), std::string::npos) << said;
    EXPECT_NE(said.find("no value recorded: Метан отн"), std::string::npos) << said;
    std::string names;
    for (const std::string& n : chart.left_out) names += (names.empty() ? "" : ", ") + n;
    EXPECT_NE(said.find("left out for want of room (" + std::to_string(chart.left_out.size()) + "): " + names + "\n"),
              std::string::npos)
        << said;
}

// The programme's fluids are found in the station's fluids list as the
// plug-in finds them; only a fluid the list truly lacks is warned of.
TEST(RoadSummary, WarnsOfAFluidOnlyWhereTheListLacksIt) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w", station = dir.path() + "/cementing";
    write_trip(well);
    prepare_cement_station(station, "101");
    const std::vector<std::string> args = {"--well",        well,  "--trip",  "1", "--cement-station", station,
                                           "--cement-well", "101", "--stage", "1"};
    const std::string whole = run("road_summary", args);
    EXPECT_NE(whole.find("cement_program_1.ini"), std::string::npos) << whole;
    EXPECT_EQ(whole.find("not in the fluids list"), std::string::npos) << whole;

    // The list cut to its first fluid: the element of the second is told.
    const std::string list = station + "/params/cement/cement_rastvor.ini";
    CementData fluids;
    cement::load_fluids(list, fluids);
    ASSERT_EQ(fluids.fluids.size(), 2u);
    fluids.fluids.resize(1);
    fs::remove(list);
    cement::save_fluids(list, fluids);
    const std::string cut = run("road_summary", args);
    std::size_t told = 0;
    for (std::size_t at = 0; (at = cut.find("not in the fluids list", at)) != std::string::npos; ++at) ++told;
    EXPECT_EQ(told, 1u) << cut;
    EXPECT_NE(cut.find("fluid 4 is not in the fluids list"), std::string::npos) << cut;
}

// road_summary run as a child whose address space is capped at `cap`
// bytes: its exit status (-1 when it did not exit) and what it printed.
[[maybe_unused]] std::pair<int, std::string> run_capped(std::size_t cap, const std::vector<std::string>& args,
                                                        const std::string& out) {
    const std::string program = kBin + "road_summary";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{cap, cap};
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return {-1, "no child"};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, os::testing::read_bytes(out)};
}

// The LAS file's first `rows` data rows and what comes before them.
[[maybe_unused]] std::string las_head(const std::string& las, int rows) {
    const std::string text = os::testing::read_bytes(las);
    std::size_t at = text.find("\n~A");
    for (int i = 0; i <= rows && at != std::string::npos; ++i) at = text.find('\n', at + 1);
    return text.substr(0, at + 1);
}

// The main job's last step reads the LAS file of a long trip in the room a
// short one takes, and says what a whole read says; where memory does run
// short it says so, naming the file.
TEST(RoadSummary, ReadsALongLasInTheRoomOfAShortOneAndSaysWhenMemoryRunsShort) {
    os::testing::TempDir dir;
    const std::string well = dir.path() + "/w", las = dir.path() + "/t.las", out = dir.path() + "/out.txt";
    constexpr int records = 36000;  // ten hours of 128 parameters: a LAS file of some 45 MB
    ASSERT_FALSE(road::testing::write_long_trip(well, 128, records).empty());
    const std::string exported = run("trip_export", {"--well", well, "--las", las});
    ASSERT_GT(fs::file_size(las), std::uintmax_t(40) << 20) << exported;
    const std::string full = run("road_summary", {"--well", well, "--trip", "1", "--las", las});
    const std::string head =
        las + ": " + std::to_string(fs::file_size(las)) + " bytes, " + std::to_string(records) + " rows, 132 curves, ";
    ASSERT_NE(full.find("[2 LAS] " + head), std::string::npos) << full;
    // The room below is measured by capping the address space, which the
    // sanitizer's shadow memory cannot fit in: that build checks the reading
    // above, the normal build the room.
#if !defined(__SANITIZE_ADDRESS__)

    // The least room (to a MB) the summary takes with the LAS file cut to
    // ten rows: the recording's step and the program itself.
    const std::string short_las = dir.path() + "/short.las";
    os::testing::write_bytes(short_las, las_head(las, 10));
    const auto args = [&](const std::string& file) {
        return std::vector<std::string>{"--well", well, "--trip", "1", "--las", file};
    };
    std::size_t fails = 1u << 20, passes = std::size_t(16) << 30;
    ASSERT_EQ(run_capped(passes, args(short_las), out).first, 0) << os::testing::read_bytes(out);
    while (passes - fails > (1u << 20)) {
        const std::size_t cap = (fails + passes) / 2;
        (run_capped(cap, args(short_las), out).first == 0 ? passes : fails) = cap;
    }
    const std::size_t cap = passes + (std::size_t(64) << 20);

    // The long one in 64 MB more, told as uncapped.
    const auto [status, said] = run_capped(cap, args(las), out);
    EXPECT_EQ(status, 0) << said;
    const auto las_block = [](const std::string& text) {
        const std::size_t at = text.find("[2 LAS]");
        return at == std::string::npos ? std::string() : text.substr(at, text.find("\n==", at) - at);
    };
    EXPECT_EQ(las_block(said), las_block(full)) << said;

    // A line larger than the room: the shortfall is said as one.
    const std::string huge = dir.path() + "/huge.las";
    os::testing::write_bytes(huge, las_head(las, 0) + "1000 " + std::string(std::size_t(96) << 20, '1') + "\r\n");
    const auto [short_status, short_said] = run_capped(cap, args(huge), out);
    EXPECT_EQ(short_status, 1) << short_said;
    EXPECT_NE(short_said.find("FAILED: Not enough memory to read LAS file '" + huge + "'"), std::string::npos)
        << short_said;
#endif
}

}  // namespace
}  // namespace road
