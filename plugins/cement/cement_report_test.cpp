#include "plugins/cement/cement_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>

#include "library/time_conv.h"
#include "plugins/cement/cement_files.h"
#include "platform/os/testing.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/ini_file.h"

namespace {

std::map<std::string, std::string> as_map(const std::vector<std::pair<std::string, std::string>>& pairs) {
    return {pairs.begin(), pairs.end()};
}

CementProgramElement element(const char* name, int kind, int fluid, float v, double start, double end) {
    CementProgramElement e;
    e.name = name;
    e.kind = kind;
    e.fluid_type = fluid;
    e.V_inc = v;
    e.start = start;
    e.end = end;
    e.mode = cement::state_done;
    return e;
}

// Points every second of each element's run but for the spans given
// (seconds from t0, a point at each end), its stage volume rising 0,01 a
// second from its start.
ChartPoints points_of(const TProgram& program, double t0, const std::vector<std::pair<int, int>>& spans) {
    const double sec = 1.0 / 86400;
    ChartPoints points;
    points.set_default_columns();
    const int v = points.column_index("cem_V");
    for (const CementProgramElement& e : program) {
        const int from = int(std::lround((e.start - t0) / sec));
        const int to = e.mode == cement::state_done ? int(std::lround((e.end - t0) / sec)) : from + 20;
        for (int k = from; k <= to; ++k) {
            if (std::any_of(spans.begin(), spans.end(), [&](const auto& g) { return k > g.first && k < g.second; }))
                continue;
            std::vector<float> values(9, 1.0f);
            values[std::size_t(v)] = float(k - from) * 0.01f;
            points.points.push_back({t0 + k * sec, values});
        }
    }
    return points;
}

TEST(CementElementReport, RunningSumsMassesAndAverages) {
    os::testing::TempDir dir;
    const std::string path = dir / "cement_program_1.ini";
    CementData data;
    data.plan[CementData::plan_density][CementData::col_cement] = 1.8f;
    data.fluids = {TRastvor::made_by_operator("Вода")};
    data.program = {element("Закачка буфера", cement::kind_buffer, 3, 4, 0, 0),
                    element("Закачка цемента", cement::kind_cement, 0, 10, 0, 0),
                    element("Продавка", cement::kind_displacement, 3, 20, 0, 0)};
    data.program[0].fluid.name = "Вода";
    // Samples of the cement element: pressure 12, 8, 15.
    data.program[1].rate_sum = 30;
    data.program[1].density_sum = 5.4f;
    data.program[1].P_min = 8;
    data.program[1].P_max = 15;
    data.program[1].samples = 3;
    for (int i = 0; i < 3; ++i) {
        data.samples = i == 1 ? 3 : 0;
        cement::write_element_report(path, data, i, false);
    }

    rtl::IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Report", "version", ""), "1.0");
    EXPECT_EQ(ini.ReadString("Item0", "Vsumm", ""), "4,00");
    EXPECT_EQ(ini.ReadString("Item0", "cem_Vsumm", ""), "0,00");
    EXPECT_EQ(ini.ReadString("Item0", "rastvor_name", ""), "Вода");
    EXPECT_EQ(ini.ReadString("Item1", "Vsumm", ""), "14,00");
    EXPECT_EQ(ini.ReadString("Item1", "cem_Vsumm", ""), "10,00");
    EXPECT_EQ(ini.ReadString("Item1", "cem_M", ""), "18,00");
    EXPECT_EQ(ini.ReadString("Item1", "cem_Msumm", ""), "18,00");
    EXPECT_EQ(ini.ReadString("Item1", "rastvor_name", ""), "Цемент");
    EXPECT_EQ(ini.ReadString("Item1", "Q_av", ""), "10,00");
    EXPECT_EQ(ini.ReadString("Item1", "Pl_av", ""), "1,80");
    EXPECT_EQ(ini.ReadString("Item1", "P_min", ""), "8,0");
    EXPECT_EQ(ini.ReadString("Item1", "P_max", ""), "15,0");
    // The buffer recorded no pressure: its cells stay empty, not 10 and 0.
    EXPECT_TRUE(ini.ValueExists("Item0", "P_min"));
    EXPECT_EQ(ini.ReadString("Item0", "P_min", "?"), "");
    EXPECT_EQ(ini.ReadString("Item0", "P_max", "?"), "");
    EXPECT_EQ(ini.ReadString("Item2", "cem_Vsumm", ""), "10,00");
    EXPECT_EQ(ini.ReadString("Item2", "cem_M", ""), "0,00");
    EXPECT_EQ(ini.ReadString("Item2", "Vsumm", ""), "34,00");
    EXPECT_EQ(data.samples, 0);

    // Remaking leaves the averages in the file.
    rtl::IniFile(path).WriteString("Item1", "Q_av", "kept");
    cement::write_element_report(path, data, 1, true);
    EXPECT_EQ(ini.ReadString("Item1", "Q_av", ""), "kept");
    // An index outside the programme does nothing.
    cement::write_element_report(path, data, 7, false);
    EXPECT_FALSE(ini.SectionExists("Item7"));
}

cement::WellReportInfo well_with(int elements) {
    cement::WellReportInfo w;
    w.number = "1234";
    w.area = "Северная";
    w.kust = "7";
    w.customer = "Заказчик";
    for (int i = 0; i < elements; ++i) {
        pore::ConstrElement e("Колонна " + std::to_string(i));
        e.bottom = float(100 * (i + 1));
        e.inner_diameter = float(300 - 50 * i);
        e.outer_diameter = float(320 - 50 * i);
        w.construction.push_back(e);
    }
    w.construction[1].enabled = false;
    w.construction_length = 100.0 * elements;
    w.bit_diameter = 215.9;
    for (const AnsiString& c : cement::default_columns()) w.params.emplace_back(c, c, "", c, 0.0f, 100.0f);
    return w;
}

// What stage 1's job and its points write as the report data of a well of
// two casing strings, read back.
std::map<std::string, std::string> first_stage_report_data(const os::testing::TempDir& dir, const CementData& data,
                                                           TReportOptions& report,
                                                           const ChartPoints& points = ChartPoints()) {
    cement::write_report_data(dir / "cement/cement_program_1", 1, data, report, points, well_with(2));
    return as_map(cement::read_report_data(dir / "cement/cement_program_1.rpt"));
}

// The cementing-control station silent through the cement element: it
// recorded no point, so its volume, averages, pressures and mass are empty,
// never 0; every sum that lacks its volume says so, giving what it knows
// as a lower bound, in the programme file and in the report data;
// and a programme read back keeps the volume unmeasured.
TEST(CementElementReport, AnElementThatRecordedNoPointHasNoValuesAndItsSumsSayTheyLackIt) {
    os::testing::TempDir dir;
    const std::string path = dir / "cement/cement_program_1.ini";
    std::filesystem::create_directories(dir / "cement");
    CementData data;
    data.plan[CementData::plan_density][CementData::col_cement] = 1.8f;
    data.fluids = {TRastvor::made_by_operator("Вода")};
    const double t0 = rtl::EncodeDate(2026, 3, 1) + rtl::EncodeTime(10, 0, 0, 0);
    const double sec = 1.0 / 86400;
    data.program = {element("Закачка буфера", cement::kind_buffer, 3, 4, t0, t0 + 5 * sec),
                    element("Закачка цемента", cement::kind_cement, 0, CementProgramElement::no_value(), t0 + 5 * sec,
                            t0 + 10 * sec),
                    element("Продавка", cement::kind_displacement, 3, 20, t0 + 10 * sec, t0 + 15 * sec)};
    // The buffer and the displacement recorded every second, the slurry nothing.
    const ChartPoints points = points_of(data.program, t0, {{5, 10}});
    for (int i : {0, 2}) {
        data.program[std::size_t(i)].rate_sum = 30;
        data.program[std::size_t(i)].density_sum = 3.3f;
        data.program[std::size_t(i)].samples = 3;
        data.program[std::size_t(i)].P_min = data.program[std::size_t(i)].P_max = 20;
    }
    TReportOptions options;
    cement::save_programme(path, data, options);
    for (int i = 0; i < 3; ++i) cement::write_element_report(path, data, i, false);

    const auto check_items = [&](const char* when) {
        SCOPED_TRACE(when);
        rtl::IniFile ini(path);
        for (const char* key : {"V_inc", "Q_av", "Pl_av", "P_min", "P_max", "cem_M"}) {
            EXPECT_TRUE(ini.ValueExists("Item1", key)) << key;
            EXPECT_EQ(ini.ReadString("Item1", key, "?"), "") << key;
        }
        EXPECT_EQ(ini.ReadString("Item0", "Vsumm", ""), "4,00");
        EXPECT_EQ(ini.ReadString("Item1", "Vsumm", ""), "не менее 4,00");
        EXPECT_EQ(ini.ReadString("Item1", "cem_Vsumm", ""), "не измерен");
        EXPECT_EQ(ini.ReadString("Item1", "cem_Msumm", ""), "не измерен");
        EXPECT_EQ(ini.ReadString("Item2", "V_inc", ""), "20,00");
        EXPECT_EQ(ini.ReadString("Item2", "Q_av", ""), "10,00");
        EXPECT_EQ(ini.ReadString("Item2", "Vsumm", ""), "не менее 24,00");
        EXPECT_EQ(ini.ReadString("Item2", "cem_Vsumm", ""), "не измерен");
    };
    check_items("as the elements closed");

    const auto check_report = [&](const char* when) {
        SCOPED_TRACE(when);
        TReportOptions report;
        auto got = first_stage_report_data(dir, data, report, points);
        EXPECT_EQ(got["cem_V"], "не измерен");
        EXPECT_EQ(got["cem_Vsumm"], "не измерен");
        EXPECT_EQ(got["Vsumm"], "не менее 24,00");
        EXPECT_EQ(got["buf_V"], "4,00");
        EXPECT_EQ(got["prod_V"], "20,00");
        EXPECT_EQ(got["gelcem_V"], "0,00");  // none in the programme: nothing pumped
    };
    check_report("from the job");

    // Read back (a station restarted) and the reports remade.
    CementData again;
    again.fluids = data.fluids;
    again.plan[CementData::plan_density][CementData::col_cement] = 1.8f;
    ASSERT_TRUE(cement::load_programme(path, again, options));
    ASSERT_EQ(again.program.size(), 3u);
    EXPECT_TRUE(std::isnan(again.program[1].V_inc));
    EXPECT_EQ(again.program[2].V_inc, 20.0f);
    for (int i = 0; i < 3; ++i) cement::write_element_report(path, again, i, true);
    check_items("remade after reading back");
    data = again;
    check_report("from the programme read back");
}

TEST(CementReportData, KeysFromTheJobTheWellAndTheOptions) {
    struct Case {
        std::vector<int> columns;
        std::map<std::string, std::string> expect;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {{}, {{"curr_depth1", ""}, {"curr_dia3", ""}}, {"prev_column", "curr_column", "curr_outer_dia1"}},
        // Element 1 is not used: the previous column is element 0.
        {{2, 3},
         {{"prev_column", "Колонна 0"},
          {"prev_depth", "100,0"},
          {"prev_dia", "300,0"},
          {"curr_column", "Колонна 2"},
          {"curr_depth1", "300"},
          {"curr_outer_dia2", "170"},
          {"curr_depth3", ""}},
         {"curr_outer_dia3"}},
        {{0, 9}, {{"prev_column", ""}, {"curr_column", "Колонна 0"}, {"curr_depth2", ""}}, {"curr_outer_dia2"}},
    };
    for (const Case& c : cases) {
        os::testing::TempDir dir;
        CementData data;
        data.columns = c.columns;
        data.program = {element("Закачка цемента", cement::kind_cement, 0, 10.5f, 46000.25, 46000.5),
                        element("Ожидание", cement::kind_waiting, -1, 3, 46000.5, 46000.75),
                        element("Продавка", cement::kind_displacement, 3, 20, 46000.0, 46001.0 + 1.0 / 24)};
        data.plan[CementData::plan_rate][CementData::col_gas_cement] = 7.5f;
        TReportOptions report;
        double bit = 215.9;
        report.bind_bit_diameter(&bit);
        report.works = "Цементирование";
        cement::write_report_data(dir / "cement/cement_program_2", 2, data, report, ChartPoints(), well_with(4));
        auto got = as_map(cement::read_report_data(dir / "cement/cement_program_2.rpt"));
        for (const auto& [k, v] : c.expect) EXPECT_EQ(got[k], v) << k;
        for (const auto& k : c.absent) EXPECT_EQ(got.count(k), 0u) << k;
        EXPECT_EQ(got["name"], "1234");
        EXPECT_EQ(got["куст"], "7");
        EXPECT_EQ(got["заказчик"], "Заказчик");
        EXPECT_EQ(got["start_time"], "06:00");
        EXPECT_EQ(got["end_time"], "01:00");
        EXPECT_EQ(got["gazocem_planQ"], "7,50");
        // No point of the elements on record: the volumes are the
        // programme's, lower bounds as the remarks say.
        EXPECT_EQ(got["cem_V"], "не менее 10,50");
        EXPECT_EQ(got["Vsumm"], "не менее 30,50");  // the waiting element's volume does not count
        EXPECT_EQ(got["prod_V"], "не менее 20,00");
        EXPECT_EQ(got["prodav_time"], "01:00:00");  // 25 hours as a time of day
        EXPECT_EQ(got["doloto_diametr"], "216");    // the report options' form is the one kept
        EXPECT_EQ(got["works"], "Цементирование");
        EXPECT_EQ(got["pore_depth"], "400,0");
    }
}

TEST(CementReportData, EmptyProgrammeHasNoTimesAndPointsMakeTheDiagramAndRemarks) {
    os::testing::TempDir dir;
    CementData data;
    TReportOptions report;
    auto got = first_stage_report_data(dir, data, report);
    EXPECT_EQ(got["start_time"], "");
    EXPECT_EQ(got["end_time"], "");
    EXPECT_EQ(got["Vsumm"], "0,00");

    // Two elements start between the same two points; a third after the last.
    const double t0 = rtl::EncodeDate(2026, 3, 1) + rtl::EncodeTime(10, 0, 0, 0);
    const double sec = 1.0 / 86400;
    data.program = {element("Первый \"этап\"", cement::kind_buffer, -1, 1, t0 + 0.5 * sec, 0),
                    element("Второй", cement::kind_cement, 0, 1, t0 + 0.7 * sec, 0),
                    element("Третий", cement::kind_displacement, -1, 1, t0 + 10 * sec, 0)};
    ChartPoints points;
    points.set_default_columns();
    for (int k = 0; k < 3; ++k) points.points.push_back({t0 + k * sec, std::vector<float>(9, float(k))});
    cement::write_report_data(dir / "cement/cement_program_1", 1, data, report, points, well_with(2));
    const std::string rem = os::testing::read_bytes(dir / "cement/report/cem_V.rem");
    const auto u1 = lib::datetime_to_unix(t0 + sec), u2 = lib::datetime_to_unix(t0 + 2 * sec);
    EXPECT_EQ(rem, "0 0 " + std::to_string(u1) +
                       " 0  \"\xCF\xE5\xF0\xE2\xFB\xE9 \\\"\xFD\xF2\xE0\xEF\\\"\" 0 0 7 16777215\r\n" + "0 0 " +
                       std::to_string(u2) + " 0  \"\xC2\xF2\xEE\xF0\xEE\xE9\" 0 0 7 16777215\r\n");

    FileStorage diagram;
    ASSERT_TRUE(diagram.add_file(dir / "cement/report/1234_1.realtim", false));
    EXPECT_EQ(diagram.get_data_size(), 3);
    EXPECT_EQ(diagram.text_values().get_text("скважина"), "1234");
    EXPECT_EQ(diagram.text_values().get_text("prod_V"), "1,00");
    // Written again (a remake, or meanwhile while the stage records): the
    // remarks the file holds are not appended twice; a later element's are,
    // once it no longer records (the operator may yet step back from it).
    cement::write_report_data(dir / "cement/cement_program_1", 1, data, report, points, well_with(2));
    EXPECT_EQ(os::testing::read_bytes(dir / "cement/report/cem_V.rem"), rem);
    points.points.push_back({t0 + 10 * sec, std::vector<float>(9, 3.0f)});
    data.program[2].mode = cement::state_running;
    data.element = 2;
    cement::write_report_data(dir / "cement/cement_program_1", 1, data, report, points, well_with(2),
                              cement::Recording::runs);
    EXPECT_EQ(os::testing::read_bytes(dir / "cement/report/cem_V.rem"), rem);
    cement::write_report_data(dir / "cement/cement_program_1", 1, data, report, points, well_with(2),
                              cement::Recording::stopped);
    EXPECT_EQ(os::testing::read_bytes(dir / "cement/report/cem_V.rem"),
              rem + "0 0 " + std::to_string(lib::datetime_to_unix(t0 + 10 * sec)) +
                  " 0  \"\xD2\xF0\xE5\xF2\xE8\xE9\" 0 0 7 16777215\r\n");
}

// A stage stopped after its buffer: the elements it never started (one
// still carrying times of an earlier stage) get no mark and lend it no
// times; the line's silence is said at its start, from when to when.
TEST(CementReportData, OnlyStartedElementsAreMarkedAndSilencesSayWhen) {
    os::testing::TempDir dir;
    const double t0 = rtl::EncodeDate(2026, 3, 1) + rtl::EncodeTime(10, 0, 0, 0);
    const double sec = 1.0 / 86400;
    CementData data;
    data.program = {element("Закачка буфера", cement::kind_buffer, -1, 0.02f, t0 + 0.5 * sec, t0 + 30 * sec),
                    element("Закачка цемента", cement::kind_cement, 0, 0, t0 - 3600 * sec, t0 - 60 * sec),
                    element("Продавка", cement::kind_displacement, -1, 0, 0, 0)};
    data.program[1].mode = data.program[2].mode = cement::state_waiting;
    data.silences = {{t0 + 1.5 * sec, t0 + 21.5 * sec}};
    ChartPoints points;
    points.set_default_columns();
    for (int k : {0, 1, 22, 23}) points.points.push_back({t0 + k * sec, std::vector<float>(9, 1.0f)});
    TReportOptions report;
    auto got = first_stage_report_data(dir, data, report, points);
    EXPECT_EQ(got["start_time"], "10:00");
    EXPECT_EQ(got["end_time"], "10:00");
    const auto line = [](double t, const char* text) {
        return rtl::utf8_to_cp1251(cement::remark_line(lib::datetime_to_unix(t), text)) + "\r\n";
    };
    EXPECT_EQ(os::testing::read_bytes(dir / "cement/report/cem_V.rem"),
              line(t0 + sec, "Закачка буфера") +
                  line(t0 + 1.5 * sec, "Нет данных от СКЦ с 10:00:01 по 10:00:21"));
}

TEST(CementReportData, PointsWithoutADateAreLeftOutOfTheDiagram) {
    // Times a damaged points file can hand back: none of them is a date the
    // diagram can carry, and none may cost the report of the other points.
    const double t0 = rtl::EncodeDate(2026, 3, 1) + rtl::EncodeTime(10, 0, 0, 0);
    const double bad_times[] = {std::nan(""), INFINITY, -INFINITY, 1e12, -1e7};
    for (const double bad : bad_times) {
        os::testing::TempDir dir;
        CementData data;
        data.program = {element("Закачка буфера", cement::kind_buffer, -1, 1, t0, t0 + 0.001)};
        ChartPoints points;
        points.set_default_columns();
        points.points.push_back({t0, std::vector<float>(9, 1.0f)});
        points.points.push_back({bad, std::vector<float>(9, 2.0f)});
        points.points.push_back({t0 + 1.0 / 86400, std::vector<float>(9, 3.0f)});
        TReportOptions report;
        ASSERT_NO_THROW(
            cement::write_report_data(dir / "cement/cement_program_1", 1, data, report, points, well_with(2)))
            << bad;
        FileStorage diagram;
        ASSERT_TRUE(diagram.add_file(dir / "cement/report/1234_1.realtim", false)) << bad;
        EXPECT_EQ(diagram.get_data_size(), 2) << bad;
        EXPECT_EQ(os::testing::read_bytes(dir / "cement/report/cem_V.rem"),
                  rtl::utf8_to_cp1251(cement::remark_line(lib::datetime_to_unix(t0), "Закачка буфера")) + "\r\n")
            << bad;
    }
}

// Ten spans without points: the report data lists every one with its
// times; the report's remarks have rows for eight, so the report data also
// has the line for the last row, which says how many more there are and
// where they are told. The report data is written anew: what a file held
// before (a span of an earlier write, keys of no writer) is gone, and
// nothing is left beside it.
TEST(CementReportData, EverySpanWithoutPointsIsListedWithItsTimes) {
    os::testing::TempDir dir;
    const double t0 = rtl::EncodeDate(2026, 3, 1) + rtl::EncodeTime(10, 0, 0, 0);
    const double sec = 1.0 / 86400;
    CementData data;
    data.program = {element("Закачка цемента", cement::kind_cement, 0, 1, t0, t0 + 100 * sec)};
    ChartPoints points;
    points.set_default_columns();
    // A point every second but for the ten stretches of 4 s without.
    for (int k = 0; k <= 100; ++k)
        if (k % 10 < 5 || k == 100) points.points.push_back({t0 + k * sec, std::vector<float>(9, 1.0f)});
    const std::string rpt = dir / "cement/cement_program_1.rpt";
    std::filesystem::create_directories(dir / "cement");
    os::testing::write_bytes(rpt, "[Report]\r\nno_points=12\r\nno_points12=old\r\nno_points0009=x\r\nstray=1\r\n");
    TReportOptions report;
    auto got = first_stage_report_data(dir, data, report, points);
    EXPECT_EQ(got["no_points"], "10");
    const auto clock = [&](int s) { return rtl::FormatDateTime("hh:mm:ss", rtl::EncodeTime(10, 0, 0, 0) + s * sec); };
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(got["no_points" + std::to_string(k)],
                  "Нет точек с " + clock(10 * k - 6) + " по " + clock(10 * k) +
                      " (6 с), этап «Закачка цемента»: закачанное здесь не известно, объем этапа — нижняя граница")
            << k;
    EXPECT_EQ(got["more_no_points"],
              "И еще промежутков без точек: 3 (18 с), каждый со своим временем — в данных отчета "
              "cement_program_1.rpt: закачанное в них не известно, объемы этапов — нижняя граница");
    for (const char* k : {"no_points11", "no_points12", "no_points0009", "stray"}) EXPECT_EQ(got.count(k), 0u) << k;
    EXPECT_FALSE(std::filesystem::exists(rpt + ".new"));

    // As many spans as rows: every one has its row, and no other line.
    points.points.erase(std::remove_if(points.points.begin(), points.points.end(),
                                       [&](const ChartPoint& p) { return p.time > t0 + 80.5 * sec; }),
                        points.points.end());
    data.program[0].end = t0 + 80 * sec;
    got = first_stage_report_data(dir, data, report, points);
    EXPECT_EQ(got["no_points"], "8");
    EXPECT_EQ(got.count("no_points8"), 1u);
    EXPECT_EQ(got.count("no_points9"), 0u);
    EXPECT_EQ(got.count("more_no_points"), 0u);
}

// A span's start and end fall anywhere within their seconds: the note
// gives both and the length in the same whole seconds, so that they agree
// ("с 08:11:47 по 08:11:48 (2 с)" was a span of 1.5 s cut at one end and
// rounded at the other).
TEST(CementReportData, ASpansTimesAndLengthAgree) {
    const double day = rtl::EncodeDate(2026, 3, 1);
    const auto at = [&](int h, int m, double s) { return day + (h * 3600 + m * 60 + s) / 86400; };
    const TProgram program = {element("Закачка цемента", cement::kind_cement, 0, 1, at(8, 0, 0), at(9, 0, 0))};
    struct Case {
        double from, to;
        const char* said;
    };
    const Case cases[] = {
        {at(8, 11, 47.4), at(8, 11, 48.9), "с 08:11:47 по 08:11:48 (1 с)"},
        {at(8, 11, 47.6), at(8, 11, 49.0), "с 08:11:47 по 08:11:49 (2 с)"},
        {at(8, 11, 47.5), at(8, 11, 51.49), "с 08:11:47 по 08:11:51 (4 с)"},
        {at(8, 0, 4), at(8, 0, 10), "с 08:00:04 по 08:00:10 (6 с)"},
        {at(23, 59, 59.6), at(24, 0, 3.2), "с 23:59:59 по 00:00:03 (4 с)"},
    };
    for (const Case& c : cases) {
        const std::string text = cement::gap_text({0, c.from, c.to}, program);
        EXPECT_EQ(text.rfind(std::string("Нет точек ") + c.said + ", этап «Закачка цемента»", 0), 0u) << text;
    }
    // Any span: the length said is the end said less the start said.
    std::uint32_t seed = 12345;
    const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int k = 0; k < 500; ++k) {
        const double from = at(8, 0, 0) + double(next() % 3600000) / 1000 / 86400;
        const double to = from + (1.0 + double(next() % 30000) / 1000) / 86400;
        const std::string text = cement::gap_text({0, from, to}, program);
        static const std::regex said(R"(^Нет точек с (\d\d):(\d\d):(\d\d) по (\d\d):(\d\d):(\d\d) \((\d+) с\))");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, said)) << text;
        const auto at_s = [&](int k) { return std::stoi(m[k]) * 3600 + std::stoi(m[k + 1]) * 60 + std::stoi(m[k + 2]); };
        const int n = std::stoi(m[7]);
        EXPECT_EQ(at_s(4) - at_s(1), n) << text;
        EXPECT_LE(std::fabs(n - (to - from) * 86400), 1.0) << text;
    }
}

// An element with a span without points pumped at least its volume: every
// sum that counts it says "не менее" (the stage's kind totals and its
// totals, the rows' running sums of volume, cement volume and mass), the
// others stay numbers; the element's own volume stays its number, and a
// wait without points is no bound (it pumps nothing).
TEST(CementReportData, ASumThatCountsALowerBoundSaysSo) {
    os::testing::TempDir dir;
    const std::string path = dir / "cement/cement_program_1.ini";
    std::filesystem::create_directories(dir / "cement");
    const double t0 = rtl::EncodeDate(2026, 3, 1) + rtl::EncodeTime(10, 0, 0, 0);
    const double sec = 1.0 / 86400;
    CementData data;
    data.plan[CementData::plan_density][CementData::col_cement] = 2.0f;
    data.fluids = {TRastvor::made_by_operator("Вода")};
    data.program = {element("Закачка буфера", cement::kind_buffer, 3, 0.05f, t0, t0 + 5 * sec),
                    element("Ожидание", cement::kind_waiting, -1, 0, t0 + 5 * sec, t0 + 15 * sec),
                    element("Закачка цемента", cement::kind_cement, 0, 0.10f, t0 + 15 * sec, t0 + 30 * sec),
                    element("Продавка", cement::kind_displacement, 3, 0.03f, t0 + 31 * sec, t0 + 34 * sec)};
    // The wait's points lost from 6 s to 14 s; the slurry's last ones from 25 s.
    const ChartPoints points = points_of(data.program, t0, {{6, 14}, {24, 31}});
    ASSERT_EQ(cement::points_gaps(points, data.program).size(), 2u);

    TReportOptions report;
    auto got = first_stage_report_data(dir, data, report, points);
    const std::map<std::string, std::string> totals = {
        {"buf_V", "0,05"},         {"cem_V", "не менее 0,10"}, {"gelcem_V", "0,00"},         {"gazocem_V", "0,00"},
        {"prod_V", "0,03"},        {"cem_Vsumm", "не менее 0,10"}, {"Vsumm", "не менее 0,18"}};
    for (const auto& [key, said] : totals) EXPECT_EQ(got[key], said) << key;

    // The rows: as the station writes them, the bounds marked from its points.
    TReportOptions options;
    cement::save_programme(path, data, options);
    cement::mark_lower_bounds(data.program, points);
    for (int i = 0; i < 4; ++i) cement::write_element_report(path, data, i, false);
    rtl::IniFile ini(path);
    const std::map<std::pair<std::string, std::string>, std::string> rows = {
        {{"Item0", "Vsumm"}, "0,05"},
        {{"Item1", "Vsumm"}, "0,05"},
        {{"Item2", "V_inc"}, "0,10"},
        {{"Item2", "cem_M"}, "0,20"},
        {{"Item2", "Vsumm"}, "не менее 0,15"},
        {{"Item2", "cem_Vsumm"}, "не менее 0,10"},
        {{"Item2", "cem_Msumm"}, "не менее 0,20"},
        {{"Item3", "V_inc"}, "0,03"},
        {{"Item3", "Vsumm"}, "не менее 0,18"},
        {{"Item3", "cem_Vsumm"}, "не менее 0,10"},
    };
    for (const auto& [at, said] : rows) EXPECT_EQ(ini.ReadString(at.first, at.second, "?"), said) << at.first << " " << at.second;

    // Whole points: every sum a number again.
    got = first_stage_report_data(dir, data, report, points_of(data.program, t0, {}));
    EXPECT_EQ(got["cem_V"], "0,10");
    EXPECT_EQ(got["Vsumm"], "0,18");
}

// The displacement time is each displacement's own span: one still running
// (a stage stopped or cut off in it) counts to its last point, an end it
// kept from before a step back to it is not its end, and none takes from
// the time of one that ended before it.
TEST(CementReportData, ARunningDisplacementCountsToItsLastPoint) {
    const double t0 = rtl::EncodeDate(2026, 3, 1) + rtl::EncodeTime(10, 0, 0, 0);
    const double sec = 1.0 / 86400;
    struct Case {
        const char* name;
        double end;  // of the running one
        bool points;
        const char* said;
    };
    const Case cases[] = {
        {"no end yet", 0, true, "00:05:20"},
        {"an end from before a step back", t0 + 405 * sec, true, "00:05:20"},
        {"no point of its own yet", 0, false, "00:05:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::testing::TempDir dir;
        CementData data;
        data.program = {element("Продавка", cement::kind_displacement, 3, 0.5f, t0, t0 + 300 * sec),
                        element("Закачка цемента", cement::kind_cement, 0, 0.5f, t0 + 300 * sec, t0 + 400 * sec),
                        element("Продавка", cement::kind_displacement, 3, 0.2f, t0 + 400 * sec, c.end)};
        data.program[2].mode = cement::state_running;
        data.element = 2;
        TProgram recorded = data.program;
        if (!c.points) recorded.pop_back();
        const ChartPoints points = points_of(recorded, t0, {});
        EXPECT_DOUBLE_EQ(cement::element_end(points, data.program, 2), c.points ? t0 + 420 * sec : t0 + 400 * sec);
        TReportOptions report;
        EXPECT_EQ(first_stage_report_data(dir, data, report, points)["prodav_time"], c.said);
    }
}

TEST(CementReportOptions, CaptionsKeysAndTheBitDiameterBinding) {
    TReportOptions report;
    double trip_bit = 0;
    report.bind_bit_diameter(&trip_bit);
    lib::options_list list;
    report.enum_values(list);
    ASSERT_EQ(list.size(), 15);
    EXPECT_EQ(list.get_item(5)->get_display_name(), "Вид  работ");
    EXPECT_EQ(list.get_item(2)->get_ini_name(), "doloto_diametr");
    for (int i = 0; i < list.size(); ++i) EXPECT_EQ(list.get_item(i)->get_sect_name(), "Report");
    list.get_item(2)->set("190,5");
    EXPECT_EQ(trip_bit, 190.5);
}

}  // namespace
