// The road's report step itself, with a real headless office: told to end at
// several moments of the build, stage_report leaves no build folder beside
// the report and no office behind; a build removes the build folders that
// killed builds left, and leaves those a living build holds. A stage the
// station recorded gets a report that says what it recorded.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gti/registr_old/root_testing.h"
#include "library/number_conv.h"
#include "platform/os/fault_plan.h"
#include "platform/os/folder_lock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/testing.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/numbers.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/display.h"
#include "platform/ui/edits.h"
#include "platform/ui/pages.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/test_driver.h"
#include "plugins/cement/cement_files.h"
#include "plugins/cement/cement_options_form.h"
#include "plugins/cement/cement_plugin.h"
#include "plugins/cement/cement_points.h"
#include "plugins/cement/cement_report.h"
#include "programs/grouttab/oo_calc_auto.h"
#include "programs/grouttab/report.h"
#include "programs/grouttab/report_form.h"
#include "programs/grouttab/report_template.h"
#include "programs/grouttab/testdata/program_output.h"
#include "programs/grouttab/testdata/stage_files.h"
#include "programs/grouttab/testdata/xls_reader.h"
#include "programs/grouttab/uno_server.h"
#include "tools/road/cement_setup.h"
#include "tools/station_host/host.h"
#include "tools/station_host/host_run_testing.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/trip_requests.h"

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
    // A later run (`prepare` false) takes up the stage the station's files
    // hold, on trip `trip`; `plugin_stops` says whether the plug-in ends the
    // recording (its programme's end) rather than the host's time or
    // `meanwhile`, which acts on the running host.
    void record_stage(const std::string& scenario, const std::string& faults, const std::string& sim_seconds,
                      const std::string& host_seconds, const std::string& presses, bool prepare = true,
                      const std::string& trip = "1", bool plugin_stops = true,
                      const std::function<void(pid_t, station_host::HostOutput&)>& meanwhile = {},
                      std::optional<int> host_code = 0) {
        os::testing::TempDir dir;
        if (prepare) road::prepare_cement_station(station.path(), "101");
        const std::string plugins = dir.path() + "/plugins";
        fs::create_directories(plugins);
        fs::copy_file(STATION_BINARY_DIR "/lib/cement.so", plugins + "/cement.so");
        const std::string scenario_file = dir.path() + "/stage.scenario";
        os::testing::write_bytes(scenario_file, scenario);
        station_host::SimProcess sim({"--device", "cement", "--pty", "--scenario", scenario_file, "--seconds",
                                      sim_seconds, "--faults", faults});
        ASSERT_FALSE(sim.address().empty());
        const station_host::HostRun host = station_host::run_host(
            {"--port", sim.address(), "--well", station.path() + "/trips", "--station", station.path(), "--trip", trip,
             "--seconds", host_seconds, "--plugins", plugins, "--protocol", "СКЦ", "--press", presses},
            meanwhile);
        ASSERT_EQ(host.code, host_code) << ::testing::PrintToString(host.lines);
        ASSERT_EQ(host.has("stopped on a plug-in's request"), plugin_stops) << ::testing::PrintToString(host.lines);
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
    void build_recorded_sheet(std::map<std::pair<int, int>, std::string>& cells, std::string* said_out = nullptr) {
        const auto [code, said] = build("101");
        ASSERT_EQ(code, std::optional<int>(0)) << said;
        if (said_out) *said_out = said;
        std::string why;
        cells = grouttab::testing::read_xls(station.path() + "/101/cement/report/101_2.xls", &why);
        ASSERT_FALSE(cells.empty()) << why;
        for (const auto& [at, text] : cells) EXPECT_NE(text, grouttab::kTokenError) << at.first << "," << at.second;
    }

    // The sheet printed to a PDF as a crew prints it, and its page as a
    // picture (test_output/stage_report/<name>.png); the PDF's text.
    std::string print_sheet(const std::string& xls, const std::string& name) {
        os::testing::TempDir pdf;
        const std::string soffice = os::folder_of(grouttab::office_settings().program) + "/soffice";
        using grouttab::testing::output_of;
        const auto converted =
            output_of(soffice, {"-env:UserInstallation=" + grouttab::make_file_url(pdf.path() + "/profile"),
                                "--headless", "--convert-to", "pdf", "--outdir", pdf.path(), xls});
        const std::string pdf_file = pdf.path() + "/" + fs::path(xls).stem().string() + ".pdf";
        const auto text = output_of("/usr/bin/pdftotext", {"-layout", pdf_file, "-"});
        const fs::path out = fs::path(STATION_BINARY_DIR) / "test_output" / "stage_report";
        fs::create_directories(out);
        const auto picture =
            output_of("/usr/bin/pdftoppm", {"-png", "-r", "110", "-singlefile", pdf_file, (out / name).string()});
        EXPECT_TRUE(converted && text && picture) << "no office conversion or no pdftotext/pdftoppm (poppler-utils)";
        return text ? *text : std::string();
    }

    void finish_and_check_lower_bound_totals();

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
// The plug-ins folder of a host run in this process (or forked from it): a
// link to the build's own plug-in, so that the host loads the copy this
// process already holds, never a second one beside it.
std::string plugins_of_this_process(const std::string& dir) {
    const std::string plugins = dir + "/plugins";
    fs::create_directories(plugins);
    fs::create_symlink(fs::absolute(STATION_BINARY_DIR "/lib/cement.so"), plugins + "/cement.so");
    return plugins;
}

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

    // The totals stand under "Факт V", nothing beside them; the slurry's
    // span without points makes each sum that counts it a lower bound, its
    // row's running sum too.
    const int totals = grouttab::kTemplatePlanRow + 6;
    EXPECT_EQ(cell(0, totals), "Всего цемента, м³");
    EXPECT_EQ(cell(0, totals + 1), "Всего, м³");
    const rtl::IniFile rpt(cement + "cement_program_2.rpt");
    EXPECT_EQ(cell(2, totals), rpt.ReadString("Report", "cem_Vsumm", "?"));
    EXPECT_EQ(cell(2, totals + 1), rpt.ReadString("Report", "Vsumm", "?"));
    for (const std::string& total : {cell(2, totals), cell(2, totals + 1), cell(2, grouttab::kTemplatePlanRow + 2),
                                     cell(4, grouttab::kTemplateItemRow + 1)})
        EXPECT_EQ(total.rfind("не менее ", 0), 0u) << total;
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
    // Each of them a lower bound itself where a silence left it a span
    // without points.
    const auto known = [&](const char* key) {
        const std::string v = rpt.ReadString("Report", key, "?");
        const bool spans = std::any_of(gaps.begin(), gaps.end(), [&](const cement::PointsGap& g) {
            return job.program[std::size_t(g.element)].kind == (std::string(key) == "buf_V" ? cement::kind_buffer
                                                                                            : cement::kind_displacement);
        });
        EXPECT_EQ(v.rfind(bound, 0) == 0, spans) << key << ": " << v;
        return number(v.rfind(bound, 0) == 0 ? v.substr(bound.size()) : v);
    };
    EXPECT_NEAR(number(vsumm.substr(bound.size())), known("buf_V") + known("prod_V"), 0.0101) << vsumm;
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

// The sheet's cell at (column, row); empty when the sheet has none there.
std::string cell_at(const std::map<std::pair<int, int>, std::string>& cells, int column, int row) {
    auto it = cells.find({column, row});
    return it == cells.end() ? std::string() : it->second;
}

// A volume as the programme and the report data write it.
std::string volume_text(float v) { return lib::float_to_str(v, 2, 0); }
std::string pressure_text(float v) { return lib::float_to_str(v, 1, 0); }

const char* const kSteadyJob =
    "t pressure density temperature flow\n"
    "0   18 1.05 18 10\n"
    "300 60 1.20 21 10\n";

// The recording stopped by the host's time 6 s or so into the cement
// slurry: the slurry's row and the totals give what its points hold up to
// the last of them, the rows after it say they did not run, and the sheet
// and stage_report say that the stage was not finished and where it
// stopped. The stage taken up later and finished prints the slurry's whole
// run and no longer says so.
TEST_F(StageReport, AStageStoppedMidElementPrintsWhatWasPumpedAndSaysItWasNotFinished) {
    ASSERT_NO_FATAL_FAILURE(
        record_stage(kSteadyJob, "", "200", "14", "1:Начать программу,7:Следующий этап", true, "1", false));
    const std::string cement = station.path() + "/101/cement/";
    CementData job;
    ChartPoints points;
    ASSERT_NO_FATAL_FAILURE(load_recorded_stage(job, points));
    ASSERT_EQ(job.element, 1);
    const cement::ElementRecord slurry = cement::element_record(points, job.program, 1);
    ASSERT_GT(slurry.samples, 2);
    ASSERT_GT(slurry.volume, 0.02f);
    {
        const rtl::IniFile programme(cement + "cement_program_2.ini");
        EXPECT_EQ(programme.ReadString("Item1", "V_inc", "?"), volume_text(slurry.volume));
        EXPECT_NEAR(programme.ReadFloat("Item1", "Q_av", NAN), 10.0, 0.05);
        EXPECT_NEAR(programme.ReadFloat("Item1", "Pl_av", NAN), slurry.density_sum / float(slurry.samples), 0.006);
        EXPECT_EQ(programme.ReadString("Item1", "P_min", "?"), pressure_text(slurry.P_min));
        EXPECT_EQ(programme.ReadString("Item1", "P_max", "?"), pressure_text(slurry.P_max));
        EXPECT_EQ(programme.ReadString("Item2", "V_inc", "?"), "не выполнялся");
        const rtl::IniFile rpt(cement + "cement_program_2.rpt");
        EXPECT_EQ(rpt.ReadString("Report", "cem_V", "?"), volume_text(slurry.volume));
        EXPECT_NEAR(rpt.ReadFloat("Report", "Vsumm", NAN),
                    programme.ReadFloat("Item0", "V_inc", NAN) + programme.ReadFloat("Item1", "V_inc", NAN), 0.0101);
        const std::string said = rpt.ReadString("Report", "not_finished", "");
        EXPECT_NE(said.find("«Закачка цемента»"), std::string::npos) << said;
        EXPECT_NE(said.find("до " + clock_of(slurry.last_time)), std::string::npos) << said;
    }

    std::map<std::pair<int, int>, std::string> cells;
    std::string said;
    ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells, &said));
    const std::string unfinished = rtl::IniFile(cement + "cement_program_2.rpt").ReadString("Report", "not_finished", "");
    EXPECT_NE(said.find("not finished: " + unfinished + "\n"), std::string::npos) << said;
    EXPECT_EQ(cell_at(cells, 0, 9), unfinished);
    EXPECT_EQ(cell_at(cells, 4, 8), "");  // "Окончание": it has none
    const int row = grouttab::kTemplateItemRow;
    EXPECT_EQ(cell_at(cells, 3, row + 1), volume_text(slurry.volume));
    EXPECT_EQ(cell_at(cells, 2, grouttab::kTemplatePlanRow + 2), volume_text(slurry.volume));  // the cement's "Факт V"
    EXPECT_EQ(cell_at(cells, 1, row + 2), "Продавка");
    EXPECT_EQ(cell_at(cells, 0, row + 2), "");
    EXPECT_EQ(cell_at(cells, 3, row + 2), "не выполнялся");
    for (int c : {4, 5, 6, 7, 8}) EXPECT_EQ(cell_at(cells, c, row + 2), "") << c;
    const std::string text = print_sheet(station.path() + "/101/cement/report/101_2.xls", "stopped_mid_element");
    EXPECT_NE(text.find("Ступень не завершена"), std::string::npos) << text;

    // Taken up again and finished: the slurry's whole run.
    ASSERT_NO_FATAL_FAILURE(record_stage(kSteadyJob, "", "200", "14",
                                         "1:Следующий этап,6:Следующий этап,9:Завершить этап", false, "3", true));
    CementData after;
    ChartPoints all;
    ASSERT_NO_FATAL_FAILURE(load_recorded_stage(after, all));
    EXPECT_EQ(after.element, cement::element_finished);
    const cement::ElementRecord whole = cement::element_record(all, after.program, 1);
    EXPECT_GT(whole.volume, slurry.volume + 0.02f);
    const rtl::IniFile programme(cement + "cement_program_2.ini");
    EXPECT_EQ(programme.ReadString("Item1", "V_inc", "?"), volume_text(whole.volume));
    // Its own samples only, none of the buffer's last second.
    EXPECT_EQ(programme.ReadString("Item1", "P_min", "?"), pressure_text(whole.P_min));
    EXPECT_EQ(programme.ReadString("Item1", "P_max", "?"), pressure_text(whole.P_max));
    ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells, &said));
    EXPECT_EQ(said.find("not finished"), std::string::npos) << said;
    EXPECT_EQ(cell_at(cells, 0, 9), "");
    EXPECT_NE(cell_at(cells, 4, 8), "");
    EXPECT_EQ(cell_at(cells, 3, row + 1), volume_text(whole.volume));
    EXPECT_NE(cell_at(cells, 0, row + 2), "");
    print_sheet(station.path() + "/101/cement/report/101_2.xls", "continued_and_finished");
}

// The same stop by SIGTERM, as the system's stop or a closed terminal
// gives it: the slurry has the values its points give, the element after
// it did not run, and the stage is said not finished.
TEST_F(StageReport, AStageStoppedBySigtermMidElementKeepsWhatWasPumped) {
    ASSERT_NO_FATAL_FAILURE(record_stage(kSteadyJob, "", "200", "120", "1:Начать программу,7:Следующий этап", true,
                                         "1", false, [](pid_t pid, station_host::HostOutput& out) {
                                             // Some seconds of the slurry on record.
                                             if (out.wait_line("cycle 13:")) ::kill(pid, SIGTERM);
                                         }));
    const std::string cement = station.path() + "/101/cement/";
    CementData job;
    ChartPoints points;
    ASSERT_NO_FATAL_FAILURE(load_recorded_stage(job, points));
    ASSERT_EQ(job.element, 1);
    const cement::ElementRecord slurry = cement::element_record(points, job.program, 1);
    ASSERT_GT(slurry.volume, 0.02f);
    const rtl::IniFile programme(cement + "cement_program_2.ini");
    EXPECT_EQ(programme.ReadString("Item1", "V_inc", "?"), volume_text(slurry.volume));
    EXPECT_EQ(programme.ReadString("Item1", "P_max", "?"), pressure_text(slurry.P_max));
    EXPECT_EQ(programme.ReadString("Item2", "V_inc", "?"), "не выполнялся");
    const rtl::IniFile rpt(cement + "cement_program_2.rpt");
    EXPECT_EQ(rpt.ReadString("Report", "cem_V", "?"), volume_text(slurry.volume));
    EXPECT_NE(rpt.ReadString("Report", "not_finished", "").find("до " + clock_of(slurry.last_time)), std::string::npos)
        << rpt.ReadString("Report", "not_finished", "");
}

// The disk's points of a stage up to the moment its files carry
// ("values_to").
ChartPoints points_up_to(const ChartPoints& all, const std::string& values_to) {
    ChartPoints cut = all;
    cut.points.clear();
    for (const ChartPoint& p : all.points)
        if (cement::values_to_text(p.time) <= values_to) cut.points.push_back(p);
    return cut;
}

// Kills the host (kill -9) once the report data on the disk hold element
// `element` running with its own points at least `seconds` s into it: the
// station dies in the middle of that element and is not told so.
std::function<void(pid_t, station_host::HostOutput&)> kill_once_reported(const std::string& cement, int element,
                                                                         double seconds) {
    return [=](pid_t pid, station_host::HostOutput& out) {
        const std::string item = "Item" + std::to_string(element);
        os::testing::wait_until(
            [&] {
                if (out.has_ended()) return true;
                const rtl::IniFile programme(cement + "cement_program_2.ini");
                const rtl::IniFile rpt(cement + "cement_program_2.rpt");
                const double start = programme.ReadDateTime(item, "start", 0);
                return programme.ReadInteger(item, "mode", -1) == cement::state_running && start > 0 &&
                       rpt.ReadInteger("Report", "running_item", -1) == element &&
                       rpt.ReadString("Report", "values_to", "") >= cement::values_to_text(start + seconds / 86400);
            },
            120000, 50);
        ::kill(pid, SIGKILL);
    };
}

// The sheet of a stage the station left running at element `running`
// holds what the points on the disk hold up to the moment its line names,
// a few seconds behind the last of them at most: each row up to the
// running one, the cement's "Факт V" and "Всего"; the line says the stage
// was not finished, in which element, since when and until when.
void expect_sheet_of_the_points(const std::map<std::pair<int, int>, std::string>& cells, const CementData& job,
                                const ChartPoints& points, const rtl::IniFile& rpt, int running) {
    const std::string to = rpt.ReadString("Report", "values_to", "");
    ASSERT_FALSE(to.empty());
    EXPECT_EQ(rpt.ReadInteger("Report", "running_item", -2), running);
    const ChartPoints cut = points_up_to(points, to);
    ASSERT_FALSE(cut.points.empty()) << to;
    EXPECT_EQ(cement::values_to_text(cut.points.back().time), to) << "the moment is no point on the disk";
    EXPECT_LE((points.points.back().time - cut.points.back().time) * 86400, CementPlugin::points_save_interval + 3);
    const CementProgramElement& e = job.program[std::size_t(running)];
    const std::string line = cell_at(cells, 0, 9);
    EXPECT_EQ(line.rfind("Ступень не завершена: запись ", 0), 0u) << line;
    EXPECT_NE(line.find("«" + e.name + "», начатом в "), std::string::npos) << line;
    EXPECT_NE(line.find("по точкам до " + clock_of(cut.points.back().time)), std::string::npos) << line;
    EXPECT_EQ(cell_at(cells, 4, 8), "");  // "Окончание": it has none
    double total = 0, cement_volume = 0;
    for (int i = 0; i <= running; ++i) {
        SCOPED_TRACE(job.program[std::size_t(i)].name);
        const cement::ElementRecord r = cement::element_record(cut, job.program, i);
        ASSERT_GT(r.samples, 1);
        const int row = grouttab::kTemplateItemRow + i;
        EXPECT_EQ(cell_at(cells, 1, row), job.program[std::size_t(i)].name);
        EXPECT_NEAR(number(cell_at(cells, 3, row)), r.volume, 0.0051) << cell_at(cells, 3, row);
        EXPECT_EQ(cell_at(cells, 8, row), lib::float_to_str(r.P_max, 1, 0));  // "P макс"
        total += r.volume;
        if (job.program[std::size_t(i)].kind == cement::kind_cement) cement_volume += r.volume;
    }
    for (int i = running + 1; i < int(job.program.size()); ++i)
        EXPECT_EQ(cell_at(cells, 3, grouttab::kTemplateItemRow + i), "не выполнялся");
    // A stage stopped and taken up again has a span without points in the
    // element it stopped in: its totals are lower bounds, said so.
    const auto bound = [](std::string text) {
        const std::string not_less = "не менее ";
        if (text.rfind(not_less, 0) == 0) text.erase(0, not_less.size());
        return number(text);
    };
    EXPECT_NEAR(bound(cell_at(cells, 2, grouttab::kTemplatePlanRow + 2)), cement_volume, 0.0101);  // "Факт V"
    EXPECT_NEAR(bound(cell_at(cells, 2, grouttab::kTemplatePlanRow + 7)), total, 0.0151);          // "Всего"
}

// The station killed outright (kill -9) a few seconds into the first, the
// middle and the last element, never continued: the report program lists
// the stage with «Таблица» and «Диаграмма» enabled, and its sheet (built by
// stage_report) holds what the points on the disk hold up to the moment
// its line names. Started again without taking the element up, the
// station keeps the report data as they are, and writes them from the
// programme and the points where the kill came before the first landed.
TEST_F(StageReport, AStageKilledMidElementCanBeReportedFromItsFiles) {
    const std::string cement = station.path() + "/101/cement/";
    const std::string presses = "1:Начать программу,12:Следующий этап,23:Следующий этап";
    for (int element = 0; element < 3; ++element) {
        SCOPED_TRACE("killed in element " + std::to_string(element));
        // Each kill on a stage of its own.
        fs::remove_all(station.path() + "/101");
        fs::remove_all(station.path() + "/trips");
        ASSERT_NO_FATAL_FAILURE(record_stage(kSteadyJob, "", "200", "120", presses, true, "1", false,
                                             kill_once_reported(cement, element, 2), 128 + SIGKILL));
        CementData job;
        ChartPoints points;
        ASSERT_NO_FATAL_FAILURE(load_recorded_stage(job, points));
        ASSERT_EQ(job.element, element);

        // The report program's stage list, as its window shows it.
        {
            os::set_program_dir_override(station.path());
            grouttab::TReportForm form(nullptr, {"-p101"},
                                       grouttab::ReportSettings{grouttab::office_server_factory(), false});
            os::set_program_dir_override("");
            EXPECT_EQ(form.cbPore->Text(), "101");
            EXPECT_EQ(form.cbStupen->Text(), "2");
            EXPECT_TRUE(form.btnOk->Enabled());
            EXPECT_TRUE(form.MyButton2->Enabled());
        }
        EXPECT_TRUE(fs::exists(cement + "report/101_2.realtim"));

        std::map<std::pair<int, int>, std::string> cells;
        std::string said;
        ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells, &said));
        const rtl::IniFile rpt(cement + "cement_program_2.rpt");
        ASSERT_NO_FATAL_FAILURE(expect_sheet_of_the_points(cells, job, points, rpt, element));
        EXPECT_NE(said.find("not finished: " + cell_at(cells, 0, 9) + "\n"), std::string::npos) << said;
        print_sheet(cement + "report/101_2.xls", "killed_in_element_" + std::to_string(element + 1));

        // Started again and stopped without taking the element up.
        const std::string kept = os::testing::read_bytes(cement + "cement_program_2.rpt");
        if (element == 0) {
            // As a kill before the first report data landed leaves it.
            fs::remove(cement + "cement_program_2.rpt");
            fs::remove(cement + "report/101_2.realtim");
        }
        ASSERT_NO_FATAL_FAILURE(
            record_stage(kSteadyJob, "", "200", "4", "60:Следующий этап", false, "3", false));
        if (element == 0) {
            ASSERT_TRUE(fs::exists(cement + "cement_program_2.rpt"));
            EXPECT_TRUE(fs::exists(cement + "report/101_2.realtim"));
            const rtl::IniFile made(cement + "cement_program_2.rpt");
            EXPECT_EQ(made.ReadString("Report", "values_to", "?"), cement::values_to_text(points));
            EXPECT_EQ(made.ReadString("Report", "not_finished", "").rfind("Ступень не завершена: запись прервана", 0), 0u)
                << made.ReadString("Report", "not_finished", "");
            ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells));
            ASSERT_NO_FATAL_FAILURE(expect_sheet_of_the_points(cells, job, points, made, element));
        } else {
            EXPECT_EQ(os::testing::read_bytes(cement + "cement_program_2.rpt"), kept);
        }
        // Each element it started is marked once in the remarks, the one cut
        // off too (held back while it recorded).
        const std::string remarks = rtl::cp1251_to_utf8(os::testing::read_bytes(cement + "report/cem_V.rem"));
        for (int i = 0; i < 3; ++i) {
            const std::string mark = " 0  \"" + job.program[std::size_t(i)].name + "\" 0 0 7 16777215";
            std::size_t marks = 0;
            for (std::size_t at = remarks.find(mark); at != std::string::npos; at = remarks.find(mark, at + 1)) ++marks;
            EXPECT_EQ(marks, i <= element ? 1u : 0u) << job.program[std::size_t(i)].name << "\n" << remarks;
        }
    }
}

// Stopped by SIGTERM some seconds into the cement slurry, taken up again
// with the slurry running on, and killed outright 20 s later: the sheet
// never prints the values the stop wrote as the slurry's whole run; its
// «Цемент, Факт V», «Всего» and «P макс» are what the points on the disk
// hold up to the moment its line names, and no cell says "token_error".
TEST_F(StageReport, AStageContinuedAndKilledPrintsNoValuesOfTheFirstStopAsItsWhole) {
    ASSERT_NO_FATAL_FAILURE(record_stage(kSteadyJob, "", "200", "120", "1:Начать программу,7:Следующий этап", true,
                                         "1", false, [](pid_t pid, station_host::HostOutput& out) {
                                             if (out.wait_line("cycle 11:")) ::kill(pid, SIGTERM);
                                         }));
    const std::string cement = station.path() + "/101/cement/";
    const std::string first_to = rtl::IniFile(cement + "cement_program_2.rpt").ReadString("Report", "values_to", "");
    const std::string first_v = rtl::IniFile(cement + "cement_program_2.ini").ReadString("Item1", "V_inc", "");
    ASSERT_NO_FATAL_FAILURE(record_stage(kSteadyJob, "", "200", "120", "1:Следующий этап", false, "3", false,
                                         [](pid_t pid, station_host::HostOutput& out) {
                                             if (out.wait_line("cycle 21:")) ::kill(pid, SIGKILL);
                                         },
                                         128 + SIGKILL));
    CementData job;
    ChartPoints points;
    ASSERT_NO_FATAL_FAILURE(load_recorded_stage(job, points));
    ASSERT_EQ(job.element, 1);
    std::map<std::pair<int, int>, std::string> cells;
    std::string said;
    ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells, &said));
    const rtl::IniFile rpt(cement + "cement_program_2.rpt");
    ASSERT_NO_FATAL_FAILURE(expect_sheet_of_the_points(cells, job, points, rpt, 1));
    // The slurry went on unrecorded between the stop and the continue.
    EXPECT_EQ(cell_at(cells, 2, grouttab::kTemplatePlanRow + 7).rfind("не менее ", 0), 0u)
        << cell_at(cells, 2, grouttab::kTemplatePlanRow + 7);
    // The slurry ran on some 20 s after the stop: its values are not the stop's.
    EXPECT_GT(rpt.ReadString("Report", "values_to", ""), first_to);
    EXPECT_GT(number(cell_at(cells, 3, grouttab::kTemplateItemRow + 1)), number(first_v) + 0.1)
        << first_v << " at the stop";
    EXPECT_NE(said.find("not finished: " + cell_at(cells, 0, 9) + "\n"), std::string::npos) << said;
    print_sheet(cement + "report/101_2.xls", "continued_and_killed");
}

// Files an older station left, or a cut between an element's end and its
// values: the buffer and the slurry ended without report values, the
// slurry's points gone too. The stage taken up and finished: the buffer's
// values come from its points; the slurry, measured by nothing left, is
// empty and the totals lacking it say so, never 0,00.
TEST_F(StageReport, ElementsEndedWithoutValuesGetThemFromTheirPointsOrStayUnmeasured) {
    ASSERT_NO_FATAL_FAILURE(record_stage(kSteadyJob, "", "200", "16",
                                         "1:Начать программу,6:Следующий этап,11:Следующий этап", true, "1", false));
    const std::string cement = station.path() + "/101/cement/";
    CementData job;
    ChartPoints points;
    ASSERT_NO_FATAL_FAILURE(load_recorded_stage(job, points));
    ASSERT_EQ(job.element, 2);
    const cement::ElementRecord buffer = cement::element_record(points, job.program, 0);
    ASSERT_GT(buffer.volume, 0.02f);
    // The values of both as an older station's cut left them: none.
    {
        const std::string path = cement + "cement_program_2.ini";
        std::string kept;
        std::string section;
        std::ifstream in(path, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[') section = line;
            const std::string key = line.substr(0, line.find('='));
            static const std::set<std::string> values = {"V_inc", "Vsumm",  "cem_Vsumm", "cem_M", "cem_Msumm",
                                                         "rastvor_name", "Q_av", "Pl_av", "P_min", "P_max"};
            if ((section.rfind("[Item0]", 0) == 0 || section.rfind("[Item1]", 0) == 0) && values.count(key)) continue;
            kept += line + "\n";
        }
        in.close();
        os::testing::write_bytes(path, kept);
        // The slurry's points gone.
        const cement::ElementRecord slurry = cement::element_record(points, job.program, 1);
        ASSERT_GT(slurry.samples, 2);
        // Its points are those after the buffer's last and up to its own
        // last (the two elements may store a point in the same instant).
        const int v = points.column_index("cem_V");
        auto index_of = [&](const cement::ElementRecord& r) {
            for (std::size_t k = 0; k < points.points.size(); ++k)
                if (points.points[k].time == r.last_time && points.points[k].values[std::size_t(v)] == r.volume)
                    return k;
            return points.points.size();
        };
        const std::size_t buffer_last = index_of(buffer), slurry_last = index_of(slurry);
        ASSERT_LT(buffer_last, slurry_last);
        ASSERT_LT(slurry_last, points.points.size());
        ChartPoints left = points;
        left.points.clear();
        for (std::size_t k = 0; k < points.points.size(); ++k)
            if (k <= buffer_last || k > slurry_last) left.points.push_back(points.points[k]);
        cement::save_points_file(cement + "2.cem", left);
    }

    ASSERT_NO_FATAL_FAILURE(
        record_stage(kSteadyJob, "", "200", "10", "1:Завершить этап,5:Завершить этап", false, "3", true));
    CementData after;
    ChartPoints all;
    ASSERT_NO_FATAL_FAILURE(load_recorded_stage(after, all));
    EXPECT_EQ(after.element, cement::element_finished);
    const rtl::IniFile programme(cement + "cement_program_2.ini");
    EXPECT_EQ(programme.ReadString("Item0", "V_inc", "?"), volume_text(buffer.volume));
    EXPECT_NEAR(programme.ReadFloat("Item0", "Q_av", NAN), 10.0, 0.05);
    for (const char* key : {"V_inc", "Q_av", "Pl_av", "P_min", "P_max"})
        EXPECT_EQ(programme.ReadString("Item1", key, "?"), "") << key;
    const rtl::IniFile rpt(cement + "cement_program_2.rpt");
    EXPECT_EQ(rpt.ReadString("Report", "buf_V", "?"), volume_text(buffer.volume));
    EXPECT_EQ(rpt.ReadString("Report", "cem_V", "?"), "не измерен");
    EXPECT_EQ(rpt.ReadString("Report", "Vsumm", "?").rfind("не менее ", 0), 0u) << rpt.ReadString("Report", "Vsumm", "?");
    EXPECT_EQ(rpt.ReadString("Report", "not_finished", "?"), "");

    std::map<std::pair<int, int>, std::string> cells;
    ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells));
    const int row = grouttab::kTemplateItemRow;
    EXPECT_EQ(cell_at(cells, 3, row), volume_text(buffer.volume));
    for (int c : {3, 5, 6, 7, 8}) EXPECT_EQ(cell_at(cells, c, row + 1), "") << c;
    EXPECT_EQ(cell_at(cells, 2, grouttab::kTemplatePlanRow + 1), volume_text(buffer.volume));
    print_sheet(station.path() + "/101/cement/report/101_2.xls", "ended_without_values");
}

// "hh:mm:ss" as seconds; -1 for any other text.
int seconds_of(const std::string& clock) {
    static const std::regex hms(R"(^(\d\d):(\d\d):(\d\d)$)");
    std::smatch m;
    if (!std::regex_match(clock, m, hms)) return -1;
    return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

// A programme of two displacements with the slurry between them, the
// recording stopped by the host's time some seconds into the second: the
// sheet's «Продавка» time is the first one's run and the second's up to its
// last point, neither wiped by the other having no end yet.
TEST_F(StageReport, AStageStoppedInTheDisplacementPrintsTheTimeOfEveryDisplacement) {
    road::prepare_cement_station(station.path(), "101");
    {
        rtl::IniFile programme(station.path() + "/101/cement/cement_program_1.ini");
        programme.WriteString("Item0", "name", "Продавка");
        programme.WriteInteger("Item0", "id", cement::kind_displacement);
    }
    ASSERT_NO_FATAL_FAILURE(record_stage(kSteadyJob, "", "200", "17",
                                         "1:Начать программу,6:Следующий этап,10:Следующий этап", false, "1", false));
    const std::string cement = station.path() + "/101/cement/";
    CementData job;
    ChartPoints points;
    ASSERT_NO_FATAL_FAILURE(load_recorded_stage(job, points));
    ASSERT_EQ(job.element, 2);
    ASSERT_EQ(job.program[0].kind, cement::kind_displacement);
    const cement::ElementRecord running = cement::element_record(points, job.program, 2);
    ASSERT_GT(running.samples, 2);
    const double first_s = (job.program[0].end - job.program[0].start) * 86400;
    const double second_s = (running.last_time - job.program[2].start) * 86400;
    // Each longer than the times' error: the programme keeps them to the
    // second, and the sheet prints whole seconds.
    ASSERT_GT(first_s, 3);
    ASSERT_GT(second_s, 3);

    const std::string said = rtl::IniFile(cement + "cement_program_2.rpt").ReadString("Report", "prodav_time", "?");
    EXPECT_NEAR(seconds_of(said), first_s + second_s, 2.5) << said << ": " << first_s << " s and " << second_s << " s";
    std::map<std::pair<int, int>, std::string> cells;
    ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells));
    EXPECT_EQ(cell_at(cells, 5, 8), "Продавка:");
    EXPECT_EQ(cell_at(cells, 6, 8), said);
    print_sheet(cement + "report/101_2.xls", "stopped_in_displacement");
}

// The host killed (kill -9) as the slurry's end lands on a disk whose every
// sync is a second late: its end and values are there, its last points
// are not (the points saved after the end had not landed). Taken up and
// finished, the stage's sheet prints the slurry's volume as the number it
// is, its remark calls it a lower bound, and so does every total that
// counts it: the cement's «Факт V», «Всего цемента», «Всего» and the
// running sums from its row on.
TEST_F(StageReport, TotalsThatCountAnElementWhoseLastPointsAKillLostSayNotLessThan) {
    const std::string cement = station.path() + "/101/cement/";
    root_testing::in_fresh_process([&] {
        road::prepare_cement_station(station.path(), "101");
        os::testing::TempDir dir;
        const std::string plugins = plugins_of_this_process(dir.path());
        const std::string scenario_file = dir.path() + "/stage.scenario";
        os::testing::write_bytes(scenario_file, kSteadyJob);
        station_host::HostOptions o;
        o.well_folder = station.path() + "/trips";
        o.station_folder = station.path();
        o.plugin_folder = plugins;
        o.protocol = "СКЦ";
        o.trip = 1;
        o.duration_s = 60;
        o.presses = station_host::parse_presses("1:Начать программу,4:Следующий этап,12:Следующий этап");
        // The host's process is forked before this one starts a thread (the
        // simulator's reader).
        int line = -1;
        const pid_t host = station_host::testing::fork_host_on_slow_disk(o, station.path() + "/101/cement", line);
        ASSERT_GE(host, 0);
        station_host::SimProcess sim({"--device", "cement", "--pty", "--scenario", scenario_file, "--seconds", "200"});
        const bool told = station_host::testing::tell_line(line, sim.address()) && !sim.address().empty();
        // Each rewrite of the programme is a rename: every read sees one
        // whole file.
        const bool ended = told && os::testing::wait_until(
                                       [&] {
                                           return rtl::IniFile(cement + "cement_program_2.ini")
                                                      .ReadInteger("Item1", "mode", 0) == cement::state_done;
                                       },
                                       90000, 10);
        ::kill(host, SIGKILL);
        while (::waitpid(host, nullptr, 0) < 0 && errno == EINTR) {}
        ASSERT_TRUE(ended) << "the slurry's end never reached the disk";
        CementData job;
        ChartPoints points;
        ASSERT_NO_FATAL_FAILURE(load_recorded_stage(job, points));
        const std::vector<cement::PointsGap> gaps = cement::points_gaps(points, job.program);
        ASSERT_TRUE(std::any_of(gaps.begin(), gaps.end(),
                                [&](const cement::PointsGap& g) { return g.element == 1 && g.to == job.program[1].end; }))
            << "the kill lost none of the slurry's last points: it ran " << clock_of(job.program[1].start) << " to "
            << clock_of(job.program[1].end) << ", points up to "
            << (points.points.empty() ? std::string("none") : clock_of(points.points.back().time));
        ASSERT_NO_FATAL_FAILURE(finish_and_check_lower_bound_totals());
    });
}

// The stage the kill left, taken up and finished, and its sheet.
void StageReport::finish_and_check_lower_bound_totals() {
    const std::string cement = station.path() + "/101/cement/";
    // Taken up and finished.
    ASSERT_NO_FATAL_FAILURE(
        record_stage(kSteadyJob, "", "200", "14", "1:Завершить этап,5:Завершить этап", false, "3", true));
    CementData job;
    ChartPoints points;
    ASSERT_NO_FATAL_FAILURE(load_recorded_stage(job, points));
    ASSERT_EQ(job.element, cement::element_finished);
    const std::vector<cement::PointsGap> gaps = cement::points_gaps(points, job.program);
    const rtl::IniFile programme(cement + "cement_program_2.ini");
    const rtl::IniFile rpt(cement + "cement_program_2.rpt");
    const std::string bound = "не менее ";
    const std::string slurry = programme.ReadString("Item1", "V_inc", "?");
    EXPECT_FALSE(std::isnan(number(slurry))) << slurry;
    for (const char* key : {"cem_V", "cem_Vsumm", "Vsumm"})
        EXPECT_EQ(rpt.ReadString("Report", key, "?").rfind(bound, 0), 0u) << key << ": " << rpt.ReadString("Report", key, "?");
    EXPECT_EQ(rpt.ReadString("Report", "cem_V", "?"), bound + slurry);
    for (const char* item : {"Item1", "Item2"})
        for (const char* key : {"Vsumm", "cem_Vsumm", "cem_Msumm"})
            EXPECT_EQ(programme.ReadString(item, key, "?").rfind(bound, 0), 0u)
                << item << " " << key << ": " << programme.ReadString(item, key, "?");
    // The buffer, whole on record, is a number, and so is its row's sum.
    if (std::none_of(gaps.begin(), gaps.end(), [](const cement::PointsGap& g) { return g.element == 0; })) {
        EXPECT_FALSE(std::isnan(number(rpt.ReadString("Report", "buf_V", "?")))) << rpt.ReadString("Report", "buf_V", "?");
        EXPECT_FALSE(std::isnan(number(programme.ReadString("Item0", "Vsumm", "?"))));
    }

    std::map<std::pair<int, int>, std::string> cells;
    ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells));
    const int row = grouttab::kTemplateItemRow;
    EXPECT_EQ(cell_at(cells, 3, row + 1), slurry);
    EXPECT_EQ(cell_at(cells, 4, row + 1), programme.ReadString("Item1", "Vsumm", "?"));
    EXPECT_EQ(cell_at(cells, 2, grouttab::kTemplatePlanRow + 2), rpt.ReadString("Report", "cem_V", "?"));
    EXPECT_EQ(cell_at(cells, 2, grouttab::kTemplatePlanRow + 6), rpt.ReadString("Report", "cem_Vsumm", "?"));
    EXPECT_EQ(cell_at(cells, 2, grouttab::kTemplatePlanRow + 7), rpt.ReadString("Report", "Vsumm", "?"));
    bool remarked = false;
    for (const auto& [at, text] : cells)
        remarked = remarked || (text.rfind("Нет точек с ", 0) == 0 && text.find("«Закачка цемента»") != std::string::npos &&
                                text.find("нижняя граница") != std::string::npos);
    EXPECT_TRUE(remarked);
    const std::string text = print_sheet(cement + "report/101_2.xls", "last_points_lost");
    EXPECT_NE(text.find(bound + slurry), std::string::npos) << text;
}

// A stage run to its end, then, in the monitor's settings, an element
// added with a needed volume of 7,5 and the report remade (the operator's
// "Да"): the plug-in in the host, the dialog the real one. The new element
// never ran: its row has no time and no volume and says it did not run;
// no total, running sum or "Факт V" counts its plan; no cell reads
// "token_error".
TEST_F(StageReport, AnElementAddedAfterTheStagesEndIsPrintedAsNotRunAndCountsNoPlan) {
    // The plug-in is reached in this process: a fresh one for it.
    root_testing::in_fresh_process([&] {
        road::prepare_cement_station(station.path(), "101");
        os::testing::TempDir dir;
        const std::string plugins = plugins_of_this_process(dir.path());
        const std::string scenario_file = dir.path() + "/stage.scenario";
        os::testing::write_bytes(scenario_file, kSteadyJob);
        station_host::SimProcess sim({"--device", "cement", "--pty", "--scenario", scenario_file, "--seconds", "200"});
        ASSERT_FALSE(sim.address().empty());
        const std::string root = station.path();
        station_host::HostOptions o;
        o.port = sim.address();
        o.well_folder = root + "/trips";
        o.station_folder = root;
        o.plugin_folder = plugins;
        o.protocol = "СКЦ";
        o.trip = 1;
        o.duration_s = 26;
        o.presses =
            station_host::parse_presses("1:Начать программу,6:Следующий этап,11:Следующий этап,16:Завершить этап");
        std::vector<std::string> lines;
        station_host::Host host(
            o, [&](const std::string& l) { lines.push_back(l); }, [&](const std::string& l) { lines.push_back(l); });
        bool remade = false;
        std::string asked;
        host.on_turn = [&] {
            CementPlugin* plugin = cement_plugin();
            if (remade || !plugin || plugin->registration_running() ||
                plugin->job().element != cement::element_finished)
                return;
            remade = true;
            ui::TestDriver user;
            ui::HeadlessDisplay& screen = *ui::headless_display();
            screen.ExpectModal([&](ui::TCustomForm& f) {
                auto& d = static_cast<TCementOptionsForm&>(f);
                d.pages->SetActivePage(d.tshEtap);
                screen.ExpectModal([&](ui::TCustomForm& ask) {
                    auto& a = static_cast<TAddProgramForm&>(ask);
                    a.rgId->SetItemIndex(cement::kind_displacement);
                    a.edName->SetText("Продавка-2 доп");
                    a.edNeedVol->SetText("7,5");
                    user.Click(*a.btnAdd);
                });
                user.Click(*d.btnAddProgram);
                user.Click(*d.MyButton1);
            });
            auto saved = ui::set_message_box_handler([&](const ui::MessageBoxRequest& r) {
                asked = r.text;
                return ui::IDYES;
            });
            plugin->command(cement::cmd_settings);
            ui::set_message_box_handler(saved);
        };
        EXPECT_EQ(host.run(-1), 0) << ::testing::PrintToString(lines);
        EXPECT_TRUE(remade) << ::testing::PrintToString(lines);
        EXPECT_NE(asked.find("Отчет по рейсу будет переделан"), std::string::npos) << asked;

        const std::string cement = station.path() + "/101/cement/";
        CementData job;
        TReportOptions options;
        cement::load_fluids(station.path() + "/params/cement/cement_rastvor.ini", job);
        ASSERT_TRUE(cement::load_programme(cement + "cement_program_2.ini", job, options));
        ASSERT_EQ(job.program.size(), 4u);
        EXPECT_EQ(job.program[3].name, "Продавка-2 доп");
        EXPECT_EQ(job.program[3].mode, cement::state_waiting);
        const rtl::IniFile programme(cement + "cement_program_2.ini");
        EXPECT_EQ(programme.ReadString("Item3", "V_inc", "?"), "не выполнялся");
        for (const char* key : {"Vsumm", "cem_Vsumm", "cem_M", "cem_Msumm", "Q_av", "Pl_av", "P_min", "P_max"})
            EXPECT_EQ(programme.ReadString("Item3", key, "?"), "") << key;
        double pumped = 0;
        for (int i = 0; i < 3; ++i) pumped += programme.ReadFloat("Item" + std::to_string(i), "V_inc", NAN);
        const rtl::IniFile rpt(cement + "cement_program_2.rpt");
        EXPECT_EQ(rpt.ReadString("Report", "prod_V", "?"), programme.ReadString("Item2", "V_inc", "!"));
        EXPECT_NEAR(rpt.ReadFloat("Report", "Vsumm", NAN), pumped, 0.0101);
        EXPECT_LT(rpt.ReadFloat("Report", "Vsumm", NAN), 1.0);
        EXPECT_EQ(rpt.ReadString("Report", "not_finished", "?"), "");

        std::map<std::pair<int, int>, std::string> cells;
        ASSERT_NO_FATAL_FAILURE(build_recorded_sheet(cells));
        const int row = grouttab::kTemplateItemRow + 3;
        EXPECT_EQ(cell_at(cells, 1, row), "Продавка-2 доп");
        EXPECT_EQ(cell_at(cells, 0, row), "");
        EXPECT_EQ(cell_at(cells, 3, row), "не выполнялся");
        for (int c : {2, 4, 5, 6, 7, 8}) EXPECT_EQ(cell_at(cells, c, row), "") << c;
        EXPECT_EQ(cell_at(cells, 2, grouttab::kTemplatePlanRow + 5), rpt.ReadString("Report", "prod_V", "?"));
        EXPECT_EQ(cell_at(cells, 2, grouttab::kTemplatePlanRow + 7), rpt.ReadString("Report", "Vsumm", "?"));
        print_sheet(station.path() + "/101/cement/report/101_2.xls", "element_added_after_end");
    });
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
