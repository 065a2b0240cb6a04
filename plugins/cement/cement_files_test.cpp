/*
 * Checks the cement plugin's file layer through temporary folders: a programme saved and loaded
 * back, the running-index rules, missing and malformed files, the column-list text, the fluid list
 * file, the job settings file, how newest_stage picks a well's stage from its mark and the
 * programme files beside it, and the nine-element default programme. The tests write real INI
 * files. Where the layout matters, they read or patch them with rtl::IniFile between a save and a
 * load, so the expectations cover both the text on disk and what the loaders make of it.
 */
#include "plugins/cement/cement_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/testing.h"
#include "platform/rtl/ini_file.h"

namespace {

// Builds one programme element with fixed start and end days and a critical pressure of 80, so
// tests vary only name, kind, fluid type and mode. A waiting element still gets a start and end
// here, which is how the first test shows that saving drops them.
CementProgramElement element(const char* name, int kind, int fluid, int mode) {
    CementProgramElement e;
    e.name = name;
    e.kind = kind;
    e.fluid_type = fluid;
    e.mode = mode;
    e.start = 46000.25;
    e.end = 46000.5;
    e.P_critical = 80;
    return e;
}

TEST(CementProgrammeFile, SavedProgrammeLoadsBackWithItsPlansColumnsAndReport) {
    os::testing::TempDir dir;
    const std::string path = dir / "cement_program_3.ini";
    CementData data;
    data.fluids = {TRastvor::made_by_operator("Вода")};
    data.fixed_fluids[0].calibr_file_name = "cem.clb";
    // fluid_type 3 reads back as the list's first fluid and 0 as the first fixed fluid with its
    // calibration file. Element 1 is the only running one, so it becomes the loaded index.
    data.program = {element("Закачка буфера", cement::kind_buffer, 3, cement::state_done),
                    element("Закачка цемента", cement::kind_cement, 0, cement::state_running),
                    element("Продавка", cement::kind_displacement, -1, cement::state_waiting)};
    data.columns = {3, 4};
    data.plan[CementData::plan_volume][CementData::col_cement] = 12.5f;
    TReportOptions report;
    report.works = "Цементирование \"эксплуатационной\" колонны";
    report.pore_kk = 1.25;
    cement::save_programme(path, data, report);

    rtl::IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Main", "Column", "?"), "3 4");  // the reader trims the trailing blank
    // A waiting element's start is written as day zero in the INI's date text, and report numbers
    // are written with a decimal comma.
    EXPECT_EQ(ini.ReadString("Item2", "start", "?"), "30.12.1899");
    EXPECT_EQ(ini.ReadString("Report", "pore_kk", "?"), "1,25");

    // An element reported before: its values come back with the programme.
    rtl::IniFile(path).WriteString("Item0", "V_inc", "2,50");
    rtl::IniFile(path).WriteString("Item0", "P_min", "7,5");
    // What an earlier use of the file left for an element that has not run
    // is no report value of it.
    rtl::IniFile(path).WriteString("Item2", "V_inc", "9,99");
    rtl::IniFile(path).WriteString("Item2", "Q_av", "9,99");
    // back gets the same fluid lists before loading, since the loaded elements' fluid names and
    // calibration files are looked up in them.
    CementData back;
    back.fluids = data.fluids;
    back.fixed_fluids = data.fixed_fluids;
    TReportOptions report_back;
    ASSERT_TRUE(cement::load_programme(path, back, report_back));
    ASSERT_EQ(back.program.size(), 3u);
    // Index 1 is the running element; the done one before it does not count.
    EXPECT_EQ(back.element, 1);
    EXPECT_EQ(back.columns, (std::vector<int>{3, 4}));
    EXPECT_EQ(back.plan[CementData::plan_volume][CementData::col_cement], 12.5f);
    EXPECT_EQ(back.program[0].fluid.name, "Вода");
    EXPECT_EQ(back.program[0].V_inc, 2.5f);
    EXPECT_EQ(back.program[0].P_min, 7.5f);
    EXPECT_TRUE(std::isnan(back.program[1].P_min));  // none reported yet
    EXPECT_EQ(back.program[1].calibr_file_name(), "cem.clb");
    EXPECT_EQ(back.program[1].P_critical, 80.0f);
    EXPECT_NEAR(back.program[1].start, 46000.25, 1e-6);
    EXPECT_EQ(back.program[2].start, 0.0);  // waiting: saved as 0
    EXPECT_EQ(back.program[2].V_inc, 0.0f);
    EXPECT_EQ(back.program[2].Q_av, 0.0f);
    EXPECT_EQ(report_back.works, report.works);
    EXPECT_EQ(report_back.pore_kk, 1.25);
}

TEST(CementProgrammeFile, RunningIndexFollowsTheStates) {
    struct Case {
        std::vector<int> modes;
        int element;
    };
    // Raw mode numbers: a 1 among 2s and 0s gives its index, all 2s give -2, all 0s give -1, and
    // an empty programme also gives -2, the same as the all-2 case.
    const Case cases[] = {{{2, 1, 0}, 1}, {{2, 2, 2}, -2}, {{0, 0, 0}, -1}, {{}, -2}};
    for (const Case& c : cases) {
        os::testing::TempDir dir;
        rtl::IniFile ini(dir / "p.ini");
        ini.WriteInteger("Main", "Count", int(c.modes.size()));
        for (std::size_t i = 0; i < c.modes.size(); ++i)
            ini.WriteInteger("Item" + std::to_string(i), "mode", c.modes[i]);
        CementData data;
        TReportOptions report;
        // A file holding only Count and the modes still loads, with the element vector sized by
        // Count.
        EXPECT_TRUE(cement::load_programme(dir / "p.ini", data, report));
        EXPECT_EQ(data.element, c.element);
        EXPECT_EQ(data.program.size(), c.modes.size());
    }
}

TEST(CementProgrammeFile, MissingFileChangesNothingAndBadIndexesAreNamed) {
    os::testing::TempDir dir;
    CementData data;
    data.program = {element("a", 0, -1, 1)};
    data.element = 0;
    TReportOptions report;
    // A missing file returns false with data untouched: the programme and its running index stay
    // as they were.
    EXPECT_FALSE(cement::load_programme(dir / "none.ini", data, report));
    EXPECT_EQ(data.program.size(), 1u);
    EXPECT_EQ(data.element, 0);

    // An empty programme leaves the file alone.
    data.program.clear();
    // save_programme with an empty programme creates no file at all.
    cement::save_programme(dir / "none.ini", data, report);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));

    rtl::IniFile ini(dir / "bad.ini");
    ini.WriteInteger("Main", "Count", 2);
    ini.WriteInteger("Item0", "type_rastvor", 7);  // the list has one fluid
    // Item1 has no name key, so its name loads as the text null.
    ini.WriteInteger("Item1", "id", 42);
    data.fluids = {TRastvor::made_by_operator("Вода")};
    double trip_bit = 215.9;
    // bind_bit_diameter points the report at a variable the load may overwrite; a file without
    // that value must leave it alone.
    report.bind_bit_diameter(&trip_bit);
    std::vector<std::string> warnings;
    // The call still succeeds and fills warnings with two lines for this file; the out-of-range
    // fluid leaves element 0 with an empty fluid name.
    EXPECT_TRUE(cement::load_programme(dir / "bad.ini", data, report, &warnings));
    EXPECT_EQ(warnings.size(), 2u);
    ASSERT_EQ(data.program.size(), 2u);
    EXPECT_EQ(data.program[0].fluid.name, "");
    EXPECT_EQ(data.program[1].name, "null");
    EXPECT_EQ(trip_bit, 215.9);  // the file has none: the trip's stays
}

TEST(CementProgrammeFile, ColumnListText) {
    // Each number is followed by one blank, so an empty list gives an empty string.
    EXPECT_EQ(cement::format_columns({3, 4}), "3 4 ");
    EXPECT_EQ(cement::format_columns({}), "");
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"3 4 ", {3, 4}}, {"", {}}, {"5", {5}}, {" 2  x 1 -4 1", {1, 2}}, {"99999999999", {}}};
    for (const auto& [text, want] : cases) EXPECT_EQ(cement::parse_columns(text), want) << text;
}

TEST(CementFluidsFile, CountsItemsAndTheEmptyList) {
    os::testing::TempDir dir;
    const std::string path = dir / "cement_rastvor.ini";
    CementData data;
    data.fluids = {TRastvor::made_by_operator("Вода"), TRastvor::made_by_operator("Буровой раствор")};
    // Density, the fixed fluids' calibration files and the plan rates also go into the fluids file
    // and come back from it.
    data.fluids[1].density = 1.18f;
    data.fixed_fluids[2].calibr_file_name = "gas.clb";
    data.plan[CementData::plan_rate][CementData::col_buffer] = 15;
    cement::save_fluids(path, data);

    CementData back;
    cement::load_fluids(path, back);
    ASSERT_EQ(back.fluids.size(), 2u);
    // A whole list loads with the first fluid selected.
    EXPECT_EQ(back.selected_fluid, 0);
    EXPECT_EQ(back.fluids[1].name, "Буровой раствор");
    EXPECT_NEAR(back.fluids[1].density, 1.18, 1e-6);
    EXPECT_EQ(back.fluids[0].additive, "__название_добавки__");
    EXPECT_EQ(back.fixed_fluids[2].calibr_file_name, "gas.clb");
    EXPECT_EQ(back.plan[CementData::plan_rate][CementData::col_buffer], 15.0f);

    // An empty list writes nothing.
    const std::string before = os::testing::read_bytes(path);
    back.fluids.clear();
    cement::save_fluids(path, back);
    EXPECT_EQ(os::testing::read_bytes(path), before);

    // Count 3 with Item1 missing; Count 0.
    rtl::IniFile ini(dir / "gap.ini");
    ini.WriteInteger("Main", "Count", 3);
    ini.WriteString("Item0", "name", "Вода");
    ini.WriteString("Item2", "name", "Глина");
    cement::load_fluids(dir / "gap.ini", back);
    ASSERT_EQ(back.fluids.size(), 3u);
    // A missing item still takes a slot, named null, so the items after it keep their positions;
    // after this load the selection is -1.
    EXPECT_EQ(back.fluids[1].name, "null");
    EXPECT_EQ(back.fluids[2].name, "");
    EXPECT_EQ(back.selected_fluid, -1);
    ini.WriteInteger("Main", "Count", 0);
    cement::load_fluids(dir / "gap.ini", back);
    EXPECT_TRUE(back.fluids.empty());
    // Count 0 gives an empty list with selection 0, unlike the missing file below, which gives -1
    // and also clears the fixed fluids' calibration files.
    EXPECT_EQ(back.selected_fluid, 0);
    // A missing file: no list, no fixed-fluid files.
    cement::load_fluids(dir / "none.ini", back);
    EXPECT_TRUE(back.fluids.empty());
    EXPECT_EQ(back.fixed_fluids[2].calibr_file_name, "");
    EXPECT_EQ(back.selected_fluid, -1);
}

TEST(CementJobSettings, DefaultsAndTheScaleRange) {
    os::testing::TempDir dir;
    const std::string path = dir / "cement.ini";
    CementData data;
    // Without a file the last stage is -1, the view settings load reports true and the scale index
    // is 5.
    EXPECT_EQ(cement::load_last_stage(path), -1);
    EXPECT_TRUE(cement::load_view_settings(path, data));
    EXPECT_EQ(data.chart_scale, 5);
    cement::save_last_stage(path, 4);
    data.digital_density = false;
    data.chart_scale = 11;
    cement::save_view_settings(path, data);
    CementData back;
    EXPECT_EQ(cement::load_last_stage(path), 4);
    // Once digital_density is saved false, the load returns false instead of the default true.
    EXPECT_FALSE(cement::load_view_settings(path, back));
    EXPECT_EQ(back.chart_scale, 11);
    // An index of 40 lies outside the scale list, so the load keeps the 11 already in back.
    rtl::IniFile(path).WriteInteger("Main", "chart_scale", 40);
    cement::load_view_settings(path, back);
    EXPECT_EQ(back.chart_scale, 11);
}

// The stage a well goes on with, from its mark and the programmes in its
// folder: one that ran after the marked stage takes its place; one that
// never ran, one that ran before it and a file of another name never do.
TEST(CementJobSettings, TheNewestStageIsTheMarkedOneUnlessAnotherRanLater) {
    // A programme of stage n whose single element is in `mode`, its start
    // at day `at` (its end half a day later when done).
    struct Stage {
        int n;
        int mode;
        double at;
    };
    struct Case {
        const char* name;
        int marked;
        std::vector<Stage> on_disk;
        int newest;
    };
    const std::vector<Case> cases = {
        {"the mark alone", 1, {{1, cement::state_done, 46000}}, 1},
        {"a later stage running, its mark lost", 1, {{1, cement::state_done, 46000}, {2, cement::state_running, 46001}}, 2},
        {"a later stage ended, its mark lost", 1, {{1, cement::state_done, 46000}, {2, cement::state_done, 46001}}, 2},
        {"the newest of several", 1,
         {{1, cement::state_done, 46000}, {3, cement::state_running, 46003}, {2, cement::state_done, 46002}}, 3},
        {"a later stage that never started", 1, {{1, cement::state_done, 46000}, {2, cement::state_waiting, 46001}}, 1},
        {"a higher number run before the marked", 2, {{5, cement::state_done, 45000}, {2, cement::state_done, 46000}}, 2},
        {"a lower number run after the marked", 5, {{5, cement::state_done, 46000}, {2, cement::state_running, 46001}}, 2},
        {"the marked programme missing", 1, {{2, cement::state_running, 46001}}, 2},
        {"no mark, a stage that ran", -1, {{1, cement::state_running, 46000}}, 1},
        {"no mark, none that ran", -1, {{1, cement::state_waiting, 46000}}, -1},
        {"no mark, no programme", -1, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::testing::TempDir dir;
        // Each stage is written through save_programme as cement_program_<n>.ini, the name
        // newest_stage looks for in the folder.
        for (const Stage& st : c.on_disk) {
            CementData data;
            CementProgramElement e = element("Закачка цемента", cement::kind_cement, 0, st.mode);
            e.start = st.at;
            e.end = st.mode == cement::state_done ? st.at + 0.5 : 0;
            data.program = {e};
            TReportOptions report;
            const std::string path = dir / ("cement_program_" + std::to_string(st.n) + ".ini");
            cement::save_programme(path, data, report);
            // A waiting element with a start, as a file written elsewhere
            // may hold one: it did not run all the same.
            if (st.mode == cement::state_waiting) rtl::IniFile(path).WriteDateTime("Item0", "start", st.at);
        }
        EXPECT_EQ(cement::newest_stage(dir.path(), c.marked), c.newest);
    }
    // Names that only look like a stage's programme are not read as one.
    os::testing::TempDir dir;
    CementData data;
    CementProgramElement e = element("Закачка цемента", cement::kind_cement, 0, cement::state_running);
    data.program = {e};
    TReportOptions report;
    // A leading zero, non-digits, an extra suffix, a minus sign and a number past int all fail the
    // name check. The running programmes in these files are ignored, and the mark 1 comes back
    // though no file of stage 1 exists.
    for (const char* name : {"cement_program_02.ini", "cement_program_x.ini", "cement_program_3.ini.new",
                             "cement_program_-4.ini", "cement_program_99999999999.ini"})
        cement::save_programme(dir / name, data, report);
    EXPECT_EQ(cement::newest_stage(dir.path(), 1), 1);
}

TEST(CementDefaultProgramme, NineElementsWithTheListFluids) {
    CementData data;
    data.fluids = {TRastvor::made_by_operator("Буровой раствор"), TRastvor::made_by_operator("Вода")};
    data.fixed_fluids[1].calibr_file_name = "gel.clb";
    // The builder replaces the programme with nine elements and sets the index to -1, nothing
    // running.
    cement::make_default_programme(data);
    ASSERT_EQ(data.program.size(), 9u);
    EXPECT_EQ(data.element, -1);
    EXPECT_EQ(data.program[1].fluid_type, 4);  // "Вода" at index 1
    // Type 3 is the list's index 0.
    EXPECT_EQ(data.program[7].fluid_type, 3);
    // Elements 3 and 4 take the second fixed fluid's calibration file; element 0 takes none.
    EXPECT_EQ(data.program[3].fixed.calibr_file_name, "gel.clb");
    EXPECT_EQ(data.program[4].fixed.calibr_file_name, "gel.clb");  // waiting carries it
    EXPECT_EQ(data.program[0].fixed.calibr_file_name, "");
}

}  // namespace
