// The station's set-up file as another machine's editor leaves it: the real
// station host recording on the device simulator's line continues a trip
// on a "station.ini" saved as UTF-16, and refuses one it cannot read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/os/testing.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/ini_file.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/station_setup.h"
#include "tools/station_host/trip_files.h"
#include "tools/station_host/trip_scan.h"

namespace station_host {
namespace {

namespace fs = std::filesystem;
using testing::has;
using testing::still_rig;

// The well's description as the operator typed it.
const std::map<std::string, std::string> well_description = {
    {"месторождение", "Самотлорское"},
    {"площадь", "Южная"},
    {"название_заказчика", "ООО Нефть"},
    {"партия_ГТИ", "Партия 3"},
};

// The device simulator on a rig standing still.
void start_still(testing::StationRig& rig) {
    rig.write_script(still_rig);
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
}

// The well's description in its set-up file, with what `more` writes
// there, in one write.
void describe_well(const std::string& ini, const std::function<void(rtl::IniFile&)>& more = {}) {
    rtl::IniFile set_up(ini);
    rtl::IniFile::Batch batch(set_up);
    for (const auto& [key, value] : well_description) set_up.WriteString("скважина", key, value);
    if (more) more(set_up);
    batch.commit();
}

// The bytes iconv makes of a file (an independent encoder: what an
// editor's "Unicode" saves).
std::string iconv_file(const std::string& file, const std::string& from, const std::string& to) {
    const std::string out = file + ".iconv";
    const std::string command = "iconv -f " + from + " -t " + to + " '" + file + "' > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string bytes = os::testing::read_bytes(out);
    fs::remove(out);
    return bytes;
}

// How many times each section header stands in the file's text.
std::map<std::string, int> section_headers(const std::string& text) {
    std::map<std::string, int> headers;
    std::size_t at = 0;
    while ((at = text.find('[', at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') ++headers[text.substr(at, text.find(']', at) - at + 1)];
        ++at;
    }
    return headers;
}

struct HostRun {
    std::optional<int> code;
    std::vector<std::string> lines;
    std::string output;
};

HostRun run_host(testing::StationRig& rig, const std::vector<std::string>& args) {
    testing::ChildProgram host = rig.host_program(args);
    HostRun r;
    r.code = host.finish(false);
    r.lines = host.lines();
    r.output = host.output();
    return r;
}

// A two-second recording of trip `trip`, then `more`.
std::vector<std::string> trip_args(const std::vector<std::string>& more, const std::string& trip = "1") {
    std::vector<std::string> args = {"--trip", trip, "--seconds", "2", "--time-step", "1"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Trip 1 to 1234.5 m; its set-up saved as UTF-16 (either byte order, with
// its mark); --continue: the trip goes on at 1234.5 m with the well's
// description, the file is written back once in Windows-1251, and the one
// letter it cannot hold is said once with its key.
TEST(SettingsFiles, AStationIniSavedAsUtf16IsReadAndWrittenBackOnceIn1251) {
    testing::StationRig rig;
    ASSERT_NO_FATAL_FAILURE(start_still(rig));
    fs::create_directories(rig.well());
    const std::string ini = (rig.well() / settings_file).string();
    describe_well(ini);
    HostRun first = run_host(rig, trip_args({"--depth", "1234.5"}));
    ASSERT_EQ(first.code, 0) << first.output;
    rtl::IniFile(ini).WriteString("смена", "старший", "@@");
    const std::map<std::string, int> headers = section_headers(os::testing::read_bytes(ini));
    ASSERT_GT(headers.size(), 3u);
    for (const auto& [header, count] : headers) ASSERT_EQ(count, 1) << header;

    double reached = read_trip_files(rig.well().string(), 1)[0].depth_max;
    ASSERT_NEAR(reached, 1234.5, 0.05);
    for (const char* form : {"UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(form);
        const bool big = std::string(form) == "UTF-16BE";
        // The file as it stands, with a note of the operator's own holding
        // letters Windows-1251 lacks, as the editor would have it.
        rtl::IniFile(ini).WriteString("смена", "старший", "@@");
        std::string utf8 = iconv_file(ini, "CP1251", "UTF-8");
        utf8.replace(utf8.find("@@"), 2, "Қазақ ГТИ");
        os::testing::write_bytes(ini, utf8);
        const std::string saved = (big ? "\xFE\xFF" : "\xFF\xFE") + iconv_file(ini, "UTF-8", form);
        os::testing::write_bytes(ini, saved);

        const int records_before = read_trip_files(rig.well().string(), 1)[0].records;
        HostRun next = run_host(rig, trip_args({"--continue"}));
        ASSERT_EQ(next.code, 0) << next.output;
        const std::vector<TripFile> files = read_trip_files(rig.well().string(), 1);
        // The continue recorded (how much in its two seconds depends on
        // how loaded the machine is).
        ASSERT_GT(files[0].records, records_before);
        EXPECT_NEAR(files[0].depth_min, 1234.5, 0.05) << "the trip did not continue where it was";
        EXPECT_NEAR(files[0].depth_max, 1234.5, 0.05);

        // The continued trip's description, as the LAS file takes it.
        TripScan scan;
        scan.read(files[0].path, {});
        for (const char* key : {"месторождение", "площадь", "заказчик", "партия_гти"})
            EXPECT_FALSE(scan.text_values().get_text(key).empty()) << key;
        EXPECT_EQ(scan.text_values().get_text("месторождение"), "Самотлорское");
        EXPECT_EQ(scan.text_values().get_text("заказчик"), "ООО Нефть");

        const std::string after = os::testing::read_bytes(ini);
        EXPECT_EQ(after.find('\0'), std::string::npos) << "not written back in Windows-1251";
        EXPECT_NE(after.substr(0, 2), "\xFF\xFE");
        EXPECT_NE(after.substr(0, 2), "\xFE\xFF");
        EXPECT_EQ(section_headers(after), headers);
        rtl::IniFile back(ini);
        for (const auto& [key, value] : well_description) EXPECT_EQ(back.ReadString("скважина", key, ""), value) << key;
        EXPECT_EQ(back.ReadString("смена", "старший", ""), "?аза? ГТИ");
        int said = 0;
        for (const std::string& l : next.lines)
            if (l.find("\"Қазақ ГТИ\"") != std::string::npos && l.find("[смена] старший") != std::string::npos) ++said;
        EXPECT_EQ(said, 1) << next.output;
        const std::string log =
            rtl::cp1251_to_utf8(os::testing::read_bytes((rig.well() / "registr.errors.log").string()));
        EXPECT_NE(log.find("[смена] старший: "), std::string::npos) << "not in the error log";
    }
}

// The set-up pieced together from editors' files: a byte-order mark before
// "[CandleCounter]" inside the file (the station's Windows-1251, or the
// file saved again as UTF-8). The next trip's pipe counter goes on from
// the 37 the last one left, and the file is written back with each section once, without the mark.
TEST(SettingsFiles, AByteOrderMarkInsideStationIniLosesNoSection) {
    testing::StationRig rig;
    ASSERT_NO_FATAL_FAILURE(start_still(rig));
    fs::create_directories(rig.well());
    const std::string ini = (rig.well() / settings_file).string();
    describe_well(ini, [](rtl::IniFile& set_up) { set_up.WriteInteger("CandleCounter", "counter", 37); });
    HostRun first = run_host(rig, trip_args({"--depth", "1234.5"}));
    ASSERT_EQ(first.code, 0) << first.output;
    const std::map<std::string, int> headers = section_headers(os::testing::read_bytes(ini));
    ASSERT_EQ(headers.at("[CandleCounter]"), 1);
    ASSERT_EQ(rtl::IniFile(ini).ReadInteger("CandleCounter", "counter", 0), 37);
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "saved as UTF-8" : "Windows-1251");
        std::string bytes = utf8 ? iconv_file(ini, "CP1251", "UTF-8") : os::testing::read_bytes(ini);
        const std::size_t at = bytes.find("\n[CandleCounter]");
        ASSERT_NE(at, std::string::npos);
        bytes.insert(at + 1, "\xEF\xBB\xBF");
        os::testing::write_bytes(ini, bytes);

        // A new trip: the counter comes from the file alone, not "sys.bin".
        HostRun next = run_host(rig, trip_args({}, utf8 ? "3" : "2"));
        ASSERT_EQ(next.code, 0) << next.output;
        const std::string after = os::testing::read_bytes(ini);
        EXPECT_EQ(section_headers(after), headers) << after;
        EXPECT_EQ(after.find("\xEF\xBB\xBF"), std::string::npos);
        EXPECT_EQ(after.find("?[CandleCounter]"), std::string::npos);
        EXPECT_EQ(rtl::IniFile(ini).ReadInteger("CandleCounter", "counter", 0), 37) << after;
        EXPECT_FALSE(has(next.lines, "Windows-1251 lacks")) << next.output;
    }
}

// The set-up emptied (a full disk, an editor) or gone where the well has
// been recorded. Trip 1 ends at 1234.5 m; then
// an empty "station.ini" (0 bytes, or blank lines) refuses trip 2 naming the
// file, which stays as it was; one removed refuses trip 2 without a depth,
// saying why, and with --depth the trip starts where told, said before it
// records; a --continue goes on from its records' depth, said. A new well's first start, without any set-up, records.
TEST(SettingsFiles, AnEmptyOrMissingStationIniOfARecordedWellIsNotReadAsDefaults) {
    testing::StationRig rig;
    ASSERT_NO_FATAL_FAILURE(start_still(rig));
    const std::string ini = (rig.well() / settings_file).string();
    HostRun first = run_host(rig, trip_args({"--depth", "1234.5"}));
    ASSERT_EQ(first.code, 0) << first.output;
    ASSERT_TRUE(fs::exists(rig.well() / "0001.realtim"));
    const auto trip2 = [](const std::vector<std::string>& more) { return trip_args(more, "2"); };

    for (const std::string& empty : {std::string(), std::string("\r\n  \r\n")}) {
        SCOPED_TRACE(std::to_string(empty.size()) + " bytes");
        os::testing::write_bytes(ini, empty);
        HostRun r = run_host(rig, trip2({}));
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_TRUE(has(r.lines, "the settings file '" + ini + "' is empty")) << r.output;
        EXPECT_EQ(os::testing::read_bytes(ini), empty);
        EXPECT_FALSE(fs::exists(rig.well() / "0002.realtim"));
    }

    fs::remove(ini);
    HostRun refused = run_host(rig, trip2({}));
    EXPECT_EQ(refused.code, 1) << refused.output;
    EXPECT_TRUE(has(refused.lines, "the settings file '" + ini + "' is missing, but the well folder"))
        << refused.output;
    EXPECT_TRUE(has(refused.lines, "--depth")) << refused.output;
    EXPECT_FALSE(fs::exists(ini));
    EXPECT_FALSE(fs::exists(rig.well() / "0002.realtim"));

    HostRun given = run_host(rig, trip2({"--depth", "1234.5"}));
    ASSERT_EQ(given.code, 0) << given.output;
    std::size_t said = given.lines.size(), recording = given.lines.size();
    for (std::size_t i = 0; i < given.lines.size(); ++i) {
        if (said == given.lines.size() && given.lines[i].find("is missing, but the well folder") != std::string::npos)
            said = i;
        if (recording == given.lines.size() && given.lines[i].rfind("recording trip ", 0) == 0) recording = i;
    }
    EXPECT_LT(said, recording) << given.output;
    const std::vector<TripFile> files = read_trip_files(rig.well().string(), 2);
    ASSERT_GT(files[0].records, 0);
    EXPECT_NEAR(files[0].depth_min, 1234.5, 0.05);

    // Gone again: the trip goes on from the depth its records hold, said.
    fs::remove(ini);
    const int records = files[0].records;
    HostRun continued = run_host(rig, trip2({"--continue"}));
    ASSERT_EQ(continued.code, 0) << continued.output;
    EXPECT_TRUE(has(continued.lines, "is missing, but the well folder")) << continued.output;
    const std::vector<TripFile> after = read_trip_files(rig.well().string(), 2);
    EXPECT_GT(after[0].records, records);
    EXPECT_NEAR(after[0].depth_min, 1234.5, 0.05);

    // A new well starts on a default set-up.
    testing::StationRig fresh;
    ASSERT_NO_FATAL_FAILURE(start_still(fresh));
    HostRun new_well = run_host(fresh, trip_args({}));
    EXPECT_EQ(new_well.code, 0) << new_well.output;
    EXPECT_TRUE(fs::exists(fresh.well() / settings_file));
    EXPECT_FALSE(has(new_well.lines, "is missing")) << new_well.output;
}

// A set-up file in no form the station reads, or whose text does not read
// as a settings file, stops the start, naming the file and the cause;
// nothing is recorded and the file stays as it was.
TEST(SettingsFiles, AStationIniInNoReadableFormIsRefusedAtStart) {
    testing::StationRig rig;
    ASSERT_NO_FATAL_FAILURE(start_still(rig));
    fs::create_directories(rig.well());
    const std::string ini = (rig.well() / settings_file).string();
    const std::string text = "[скважина]\r\nплощадь=Южная\r\n[рейс]\r\nглубина=1234.5\r\n";
    os::testing::write_bytes(ini, text);
    const struct {
        const char* what;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"UTF-32", iconv_file(ini, "CP1251", "UTF-32"), "UTF-32"},
        {"marked UTF-16LE, its text big-endian", "\xFF\xFE" + iconv_file(ini, "CP1251", "UTF-16BE"),
         "other byte order"},
        {"a key before the first section", "глубина=1234.5\r\n" + text, "1 line before its first section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os::testing::write_bytes(ini, c.bytes);
        HostRun r = run_host(rig, trip_args({"--depth", "100"}));
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_TRUE(has(r.lines, ini)) << r.output;
        EXPECT_TRUE(has(r.lines, c.says)) << r.output;
        EXPECT_EQ(os::testing::read_bytes(ini), c.bytes);
        EXPECT_FALSE(fs::exists(rig.well() / "0001.realtim"));
    }
}

}  // namespace
}  // namespace station_host
