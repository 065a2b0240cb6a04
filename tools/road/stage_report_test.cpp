// The road's report step itself, with a real headless office: told to end at
// several moments of the build, stage_report leaves no build folder beside
// the report and no office behind; a build removes the build folders that
// killed builds left, and leaves those a living build holds. A stage the
// station recorded gets a report that says what it recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/folder_lock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/testing.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/numbers.h"
#include "plugins/cement/cement_files.h"
#include "plugins/cement/cement_points.h"
#include "plugins/cement/cement_report.h"
#include "programs/grouttab/oo_calc_auto.h"
#include "programs/grouttab/report.h"
#include "programs/grouttab/report_template.h"
#include "programs/grouttab/testdata/program_output.h"
#include "programs/grouttab/testdata/stage_files.h"
#include "programs/grouttab/testdata/xls_reader.h"
#include "programs/grouttab/uno_server.h"
#include "tools/road/cement_setup.h"
#include "tools/station_host/host_run_testing.h"

namespace {

namespace fs = std::filesystem;

class StageReport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!grouttab::office_installed()) STATION_SKIP_UNLESS_CI("LibreOffice is not installed");
        ASSERT_TRUE(fs::exists(program)) << program << " is not built";
        fs::create_directories(station.path() + "/params/cement");
        fs::copy_file(STATION_SOURCE_DIR "/programs/grouttab/params/cement/report_new.xls",
                      station.path() + "/params/cement/report_new.xls");
        grouttab::testing::write_well(station.path(), "7", "2");
    }

    bool start(os::Process& p) {
        return p.start({program,
                        {"--station", station.path(), "--well", "7", "--stage", "2", "--profile", profile()},
                        "",
                        true,
                        false,
                        false});
    }

    // One profile for the suite: a fresh one starts the office twice.
    static std::string profile() {
        static os::testing::TempDir dir;
        return dir.path() + "/office";
    }

    // The build folders beside the report.
    std::vector<std::string> build_folders() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(report_folder, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".grouttab-", 0) == 0) out.push_back(name);
        }
        return out;
    }

    // The offices started on this test's profile that still run.
    static std::vector<int> offices() {
        std::vector<int> out;
        for (const auto& p : os::testing::processes())
            if (p.state != 'Z' && p.command.find("soffice") != std::string::npos &&
                p.command.find(profile()) != std::string::npos)
                out.push_back(p.pid);
        return out;
    }

    // stage_report for well `w`, stage 2; its exit status and what it said.
    std::pair<std::optional<int>, std::string> build(const std::string& w) {
        os::Process p;
        if (!p.start({program,
                      {"--station", station.path(), "--well", w, "--stage", "2", "--profile", profile()},
                      "",
                      true,
                      false,
                      false}))
            return {std::nullopt, "stage_report did not start"};
        std::string said;
        const auto code = p.read_lines([&](const std::string& l) { said += l + "\n"; }, 300000);
        return {code, said};
    }

    // Stage 2 of well 101 recorded by the host with the cementing plug-in on
    // the simulated cementing-control station: the station plays `scenario`
    // for `sim_seconds` with `faults`, the host records for `host_seconds`
    // and the operator presses `presses`.
    void record_stage(const std::string& scenario, const std::string& faults, const std::string& sim_seconds,
                      const std::string& host_seconds, const std::string& presses) {
        os::testing::TempDir dir;
        road::prepare_cement_station(station.path(), "101");
        const std::string plugins = dir.path() + "/plugins";
        fs::create_directories(plugins);
        fs::copy_file(STATION_BINARY_DIR "/lib/cement.so", plugins + "/cement.so");
        const std::string scenario_file = dir.path() + "/stage.scenario";
        os::testing::write_bytes(scenario_file, scenario);
        station_host::SimProcess sim({"--device", "cement", "--pty", "--scenario", scenario_file, "--seconds",
                                      sim_seconds, "--faults", faults});
        ASSERT_FALSE(sim.address().empty());
        const station_host::HostRun host = station_host::run_host(
            {"--port", sim.address(), "--well", station.path() + "/trips", "--station", station.path(), "--trip", "1",
             "--seconds", host_seconds, "--plugins", plugins, "--protocol", "СКЦ", "--press", presses});
        ASSERT_EQ(host.code, std::optional<int>(0)) << ::testing::PrintToString(host.lines);
        ASSERT_TRUE(host.has("stopped on a plug-in's request")) << ::testing::PrintToString(host.lines);
    }

    // The recorded stage's three elements and its points, as the report reads them.
    void load_recorded_stage(CementData& job, ChartPoints& points) const {
        const std::string cement = station.path() + "/101/cement/";
        TReportOptions options;
        cement::load_fluids(station.path() + "/params/cement/cement_rastvor.ini", job);
        ASSERT_TRUE(cement::load_programme(cement + "cement_program_2.ini", job, options));
        ASSERT_EQ(job.program.size(), 3u);
        ASSERT_EQ(cement::load_points_file(cement + "2.cem", points), cement::PointsRead::ok);
    }

    // The sheet of well 101's stage 2 report, built anew; no cell of it
    // says "token_error".
    void build_recorded_sheet(std::map<std::pair<int, int>, std::string>& cells) {
        const auto [code, said] = build("101");
        ASSERT_EQ(code, std::optional<int>(0)) << said;
        std::string why;
        cells = grouttab::testing::read_xls(station.path() + "/101/cement/report/101_2.xls", &why);
        ASSERT_FALSE(cells.empty()) << why;
        for (const auto& [at, text] : cells) EXPECT_NE(text, grouttab::kTokenError) << at.first << "," << at.second;
    }

    const std::string program = STATION_BINARY_DIR "/bin/stage_report";
    os::testing::TempDir station;
    const std::string report_folder = station.path() + "/7/cement/report";
    const std::string report = report_folder + "/7_2.xls";
};

TEST_F(StageReport, AnEndingSignalDuringTheBuildLeavesNoBuildFolderAndNoOffice) {
    struct Moment {
        const char* name;
        int signal;
        // What the build folder holds when the signal goes.
        std::function<bool(const std::string& folder)> reached;
    };
    const std::vector<Moment> moments = {
        {"the folder made", SIGTERM, [](const std::string&) { return true; }},
        {"the report stored once", SIGINT, [](const std::string& folder) { return fs::exists(folder + "/7_2.xls"); }},
        {"the report stored once", SIGHUP, [](const std::string& folder) { return fs::exists(folder + "/7_2.xls"); }},
    };
    for (const auto& m : moments) {
        const std::string at = std::string(m.name) + ", " + std::to_string(m.signal);
        os::Process p;
        ASSERT_TRUE(start(p)) << at;
        // The office's start may take minutes on a loaded machine.
        const bool reached = os::testing::wait_until(
            [&] {
                for (const auto& f : build_folders())
                    if (m.reached(report_folder + "/" + f)) return true;
                return !p.running() || p.wait(0).has_value();
            },
            240000, 5);
        ASSERT_TRUE(reached) << at;
        ASSERT_FALSE(p.wait(0).has_value()) << at << ": the build ended before the moment";
        ASSERT_EQ(::kill(p.pid(), m.signal), 0) << at;
        std::string said;
        const auto code = p.read_lines([&](const std::string& l) { said += l + "\n"; }, 120000);
        EXPECT_EQ(code, 128 + m.signal) << at << ": " << said;
        EXPECT_EQ(build_folders(), std::vector<std::string>{}) << at;
        EXPECT_NE(said.find("stopped by "), std::string::npos) << at << ": " << said;
        EXPECT_EQ(offices(), std::vector<int>{}) << at;
        if (std::string(m.name) == "the folder made") {
            EXPECT_FALSE(fs::exists(report)) << at;
        }
    }
}

using grouttab::testing::output_of;

// A cell's number; not a number for any other text.
double number(const std::string& text) {
    double v = NAN;
    return rtl::TryStrToFloat(text, v) ? v : NAN;
}

// The stage's time of day as the report gives it.
std::string clock_of(double t) { return rtl::FormatDateTime("hh:mm:ss", t - std::floor(t)); }

// A stage the station recorded (the host with the cementing plug-in, the
// simulated cementing-control station silent for six seconds in the
// slurry), its report built by stage_report and printed to a PDF as a crew
// prints it: each element's pressures are the lowest and highest it
// recorded, the totals stand under the pumped volumes, and the remarks say
// each span without points and that the volume there is a lower bound.
// Report data written before the station said such spans builds with
// those rows empty and no "token_error".
TEST_F(StageReport, TheReportOfARecordedStageGivesItsPressuresAndItsSpansWithoutPoints) {
    // Each element its own band of pressures, all well above 10 atm.
    ASSERT_NO_FATAL_FAILURE(record_stage("t pressure density temperature flow\n"
                                         "0   18 1.05 18 10\n"
                                         "8   20 1.05 18 10\n"
                                         "9   28 1.85 19 10\n"
                                         "24  34 1.85 19 10\n"
                                         "25  42 1.20 20 10\n"
                                         "34  60 1.20 21 10\n"
                                         "300 60 1.20 21 10\n",
                                         "silence@13x6000", "120", "38",
                                         "1:Начать программу,8:Следующий этап,25:Следующий этап,34:Завершить этап"));

    const std::string cement = station.path() + "/101/cement/";
    CementData job;
    ChartPoints points;
    ASSERT_NO_FATAL_FAILURE(load_recorded_stage(job, points));
    const int davl = points.column_index("cem_davl");
    ASSERT_GE(davl, 0);
    const std::vector<cement::PointsGap> gaps = cement::points_gaps(points, job.program);
    ASSERT_TRUE(std::any_of(gaps.begin(), gaps.end(),
                            [](const cement::PointsGap& g) { return g.element == 1 && g.seconds() >= 3; }))
        << "the silence made no span without points in the slurry";

    std::map<std::pair<int, int>, std::string> cells;
    ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells));
    const std::string xls = station.path() + "/101/cement/report/101_2.xls";
    auto cell = [&](int column, int row) {
        auto it = cells.find({column, row});
        return it == cells.end() ? std::string() : it->second;
    };

    // Each element's row: its pressures are ones its points recorded, the
    // lowest and the highest of them. The programme keeps the elements'
    // times to the second, so a point of the second an element began in
    // may be the one before's.
    for (int i = 0; i < 3; ++i) {
        const CementProgramElement& e = job.program[std::size_t(i)];
        SCOPED_TRACE(e.name);
        const int row = grouttab::kTemplateItemRow + i;
        ASSERT_EQ(cell(1, row), e.name);
        const double second = 1.0 / 86400;
        const double p_min = number(cell(7, row)), p_max = number(cell(8, row));
        bool min_recorded = false, max_recorded = false;
        int inside = 0;
        for (const ChartPoint& p : points.points) {
            if (p.time < e.start || p.time >= e.end + second) continue;
            const double v = p.values[std::size_t(davl)];
            min_recorded = min_recorded || std::fabs(p_min - v) < 0.051;
            max_recorded = max_recorded || std::fabs(p_max - v) < 0.051;
            if (p.time <= e.start + second || p.time >= e.end) continue;
            ++inside;
            EXPECT_LE(p_min, v + 0.05) << cell(7, row);
            EXPECT_GE(p_max, v - 0.05) << cell(8, row);
        }
        EXPECT_GT(inside, 3);
        EXPECT_TRUE(min_recorded) << cell(7, row);
        EXPECT_TRUE(max_recorded) << cell(8, row);
    }

    // The totals stand under "Факт V", nothing beside them.
    const int totals = grouttab::kTemplatePlanRow + 6;
    EXPECT_EQ(cell(0, totals), "Всего цемента, м³");
    EXPECT_EQ(cell(0, totals + 1), "Всего, м³");
    const rtl::IniFile rpt(cement + "cement_program_2.rpt");
    EXPECT_EQ(cell(2, totals), rpt.ReadString("Report", "cem_Vsumm", "?"));
    EXPECT_EQ(cell(2, totals + 1), rpt.ReadString("Report", "Vsumm", "?"));
    for (int r : {totals, totals + 1})
        for (int c : {1, 3, 4}) EXPECT_EQ(cell(c, r), "") << c << "," << r;

    // The remarks: each span, from when to when, in which element, and the
    // bound.
    std::vector<std::string> remarks;
    for (const auto& [at, text] : cells)
        if (text.rfind("Нет точек с ", 0) == 0) remarks.push_back(text);
    ASSERT_EQ(remarks.size(), std::min<std::size_t>(gaps.size(), grouttab::kTemplateGapRows))
        << ::testing::PrintToString(remarks);
    for (std::size_t k = 0; k < remarks.size(); ++k) {
        const cement::PointsGap& g = gaps[k];
        const std::string& r = remarks[k];
        EXPECT_EQ(r.rfind("Нет точек с " + clock_of(g.from) + " по " + clock_of(g.to), 0), 0u) << r;
        EXPECT_NE(r.find("«" + job.program[std::size_t(g.element)].name + "»"), std::string::npos) << r;
        EXPECT_NE(r.find("нижняя граница"), std::string::npos) << r;
    }

    // The page as printed.
    os::testing::TempDir pdf;
    const std::string soffice = os::folder_of(grouttab::office_settings().program) + "/soffice";
    const auto converted =
        output_of(soffice, {"-env:UserInstallation=" + grouttab::make_file_url(pdf.path() + "/profile"),
                            "--headless", "--convert-to", "pdf", "--outdir", pdf.path(), xls});
    const std::string pdf_file = pdf.path() + "/101_2.pdf";
    const auto text = output_of("/usr/bin/pdftotext", {"-layout", pdf_file, "-"});
    const fs::path out = fs::path(STATION_BINARY_DIR) / "test_output" / "stage_report";
    fs::create_directories(out);
    const auto picture = output_of("/usr/bin/pdftoppm", {"-png", "-r", "110", "-singlefile", pdf_file,
                                                        (out / "recorded_stage").string()});
    ASSERT_TRUE(converted && text && picture) << "no office conversion or no pdftotext/pdftoppm (poppler-utils)";
    EXPECT_NE(text->find("Нет точек с " + clock_of(gaps[0].from)), std::string::npos) << *text;
    EXPECT_NE(text->find(cell(7, grouttab::kTemplateItemRow + 1)), std::string::npos) << *text;

    // The same stage's report data as written before the spans were said.
    {
        std::string kept;
        for (const std::string& line : rpt.ReadSectionValues("Report"))
            if (line.rfind("no_points", 0) != 0) kept += line + "\r\n";
        grouttab::testing::write_text(cement + "cement_program_2.rpt", {"[Report]", kept});
    }
    const auto [again, said_again] = build("101");
    ASSERT_EQ(again, std::optional<int>(0)) << said_again;
    std::string why;
    const auto older = grouttab::testing::read_xls(xls, &why);
    ASSERT_FALSE(older.empty()) << why;
    for (const auto& [at, t] : older) {
        EXPECT_NE(t, grouttab::kTokenError) << at.first << "," << at.second;
        EXPECT_EQ(t.find("Нет точек"), std::string::npos) << t;
    }
    EXPECT_EQ(older.at({7, grouttab::kTemplateItemRow + 1}), cell(7, grouttab::kTemplateItemRow + 1));
}

// A stage recorded while the simulated cementing-control station fell
// silent again and again, once through the whole cement slurry, its report
// built by stage_report: the slurry measured nothing, so its row and the
// slurry's volumes are empty or say so in words, never 0, and the totals
// that lack its volume say they do; the report data lists every span
// without points with its times, the report the first of them and, in the
// last row, how many more there are and where; each span's start, end and
// length agree.
TEST_F(StageReport, TheReportOfAStageWithASilentElementPrintsNothingItDidNotMeasure) {
    // Short silences in the buffer and the displacement, one long one
    // through the slurry (the station is asked once a second; the report
    // left silent is the report-th answered, after which the line stays
    // quiet for the time given: report r comes about r seconds and the
    // quiet before it after the start, a few seconds either way on a loaded
    // machine). The slurry runs from 38 s to 48 s, in the quiet from about
    // 31 s to 57 s.
    std::string faults = "silence@19x26000";
    for (int r : {3, 7, 11, 15, 21, 25, 29, 33, 37}) faults += ",silence@" + std::to_string(r) + "x3000";
    ASSERT_NO_FATAL_FAILURE(record_stage("t pressure density temperature flow\n"
                                         "0   18 1.05 18 10\n"
                                         "300 60 1.20 21 10\n",
                                         faults, "200", "98",
                                         "1:Начать программу,38:Следующий этап,48:Следующий этап,94:Завершить этап"));

    const std::string cement = station.path() + "/101/cement/";
    CementData job;
    ChartPoints points;
    ASSERT_NO_FATAL_FAILURE(load_recorded_stage(job, points));
    const CementProgramElement& slurry = job.program[1];
    std::string times;
    for (const ChartPoint& p : points.points) times += clock_of(p.time) + " ";
    ASSERT_TRUE(std::none_of(points.points.begin(), points.points.end(),
                             [&](const ChartPoint& p) { return p.time >= slurry.start && p.time <= slurry.end; }))
        << "the slurry from " << clock_of(slurry.start) << " to " << clock_of(slurry.end) << " has points: " << times;
    const std::vector<cement::PointsGap> gaps = cement::points_gaps(points, job.program);
    ASSERT_GT(gaps.size(), std::size_t(grouttab::kTemplateGapRows)) << "points at " << times;

    // The programme and the report data.
    const rtl::IniFile programme(cement + "cement_program_2.ini");
    for (const char* key : {"V_inc", "Q_av", "Pl_av", "P_min", "P_max"})
        EXPECT_EQ(programme.ReadString("Item1", key, "?"), "") << key;
    const rtl::IniFile rpt(cement + "cement_program_2.rpt");
    EXPECT_EQ(rpt.ReadString("Report", "cem_V", "?"), "не измерен");
    EXPECT_EQ(rpt.ReadString("Report", "cem_Vsumm", "?"), "не измерен");
    const std::string vsumm = rpt.ReadString("Report", "Vsumm", "?");
    // The buffer's and the displacement's, as a lower bound.
    const std::string bound = "не менее ";
    ASSERT_EQ(vsumm.rfind(bound, 0), 0u) << vsumm;
    EXPECT_NEAR(number(vsumm.substr(bound.size())),
                rpt.ReadFloat("Report", "buf_V", NAN) + rpt.ReadFloat("Report", "prod_V", NAN), 0.0101)
        << vsumm;
    EXPECT_EQ(rpt.ReadInteger("Report", "no_points", -1), int(gaps.size()));
    static const std::regex span_said(R"(^Нет точек с (\d\d):(\d\d):(\d\d) по (\d\d):(\d\d):(\d\d) \((\d+) с\))");
    for (std::size_t k = 0; k < gaps.size(); ++k) {
        const std::string said = rpt.ReadString("Report", "no_points" + std::to_string(k + 1), "");
        EXPECT_EQ(said, cement::gap_text(gaps[k], job.program)) << k;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(said, m, span_said)) << said;
        const auto at = [&](int i) { return std::stoi(m[i]) * 3600 + std::stoi(m[i + 1]) * 60 + std::stoi(m[i + 2]); };
        EXPECT_EQ(at(4) - at(1), std::stoi(m[7])) << said;
    }
    const std::string more = rpt.ReadString("Report", "more_no_points", "");
    EXPECT_EQ(more.rfind("И еще промежутков без точек: " + std::to_string(gaps.size() + 1 - grouttab::kTemplateGapRows) +
                             " (",
                         0),
              0u)
        << more;
    EXPECT_NE(more.find("cement_program_2.rpt"), std::string::npos) << more;

    // The sheet.
    std::map<std::pair<int, int>, std::string> cells;
    ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells));
    auto cell = [&](int column, int row) {
        auto it = cells.find({column, row});
        return it == cells.end() ? std::string() : it->second;
    };
    const int row = grouttab::kTemplateItemRow + 1;
    ASSERT_EQ(cell(1, row), slurry.name);
    for (int c : {3, 5, 6, 7, 8}) EXPECT_EQ(cell(c, row), "") << "column " << c;
    EXPECT_EQ(cell(4, row), programme.ReadString("Item1", "Vsumm", "?"));
    EXPECT_EQ(cell(2, grouttab::kTemplatePlanRow + 2), "не измерен");  // the cement's "Факт V"
    EXPECT_EQ(cell(2, grouttab::kTemplatePlanRow + 6), "не измерен");  // "Всего цемента"
    EXPECT_EQ(cell(2, grouttab::kTemplatePlanRow + 7), vsumm);                // "Всего"
    std::vector<std::string> remarks;
    for (const auto& [at, text] : cells)
        if (text.rfind("Нет точек с ", 0) == 0 || text.rfind("И еще промежутков", 0) == 0) remarks.push_back(text);
    ASSERT_EQ(remarks.size(), std::size_t(grouttab::kTemplateGapRows)) << ::testing::PrintToString(remarks);
    for (std::size_t k = 0; k + 1 < remarks.size(); ++k) EXPECT_EQ(remarks[k], cement::gap_text(gaps[k], job.program));
    EXPECT_EQ(remarks.back(), more);
}

TEST_F(StageReport, ABuildRemovesTheFoldersOfEndedBuildsAndLeavesThoseInUse) {
    // Left by a build that was killed: half a report and the office's lock.
    const std::string ended = report_folder + "/.grouttab-Ab3dE9";
    fs::create_directories(ended);
    os::testing::write_bytes(ended + "/7_2.xls", "half a report");
    os::testing::write_bytes(ended + "/.~lock.7_2.xls#", "office lock");
    // Held by a build that still runs (another program's).
    const std::string living = report_folder + "/.grouttab-Liv1ng";
    fs::create_directories(living);
    os::testing::Child holder([&](os::testing::ChildSide& side) {
        os::FolderHolderLock lock;
        if (lock.try_lock(living, ".holder") != os::FolderHolderLock::Result::held) return 1;
        side.ready();
        side.wait_release();
        return 0;
    });
    ASSERT_EQ(holder.wait_ready(), 'r');
    // Made a moment ago: its build may not have taken hold of it yet.
    const std::string fresh = report_folder + "/.grouttab-Fre5hh";
    fs::create_directories(fresh);
    const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(ended, an_hour_ago);
    fs::last_write_time(living, an_hour_ago);

    os::Process p;
    ASSERT_TRUE(start(p));
    std::string said;
    ASSERT_EQ(p.read_lines([&](const std::string& l) { said += l + "\n"; }, 300000), 0) << said;
    EXPECT_TRUE(fs::exists(report));
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(living));
    EXPECT_TRUE(fs::exists(fresh));
    holder.release();
    EXPECT_EQ(holder.join(), 0);
}

}  // namespace
