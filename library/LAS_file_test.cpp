/*
 * Tests the LAS well-log reader and writer in lib::las::file against the published samples,
 * hand-made files and exact expected bytes. Most tests load a file, find a section by its letter
 * with headers() and a line with line_of(), and compare the name, unit, value and description
 * fields and the data rows read through at(column, row). Round trips save to a stream or a
 * temporary file and load again, to check that the writer's output reads back the same. The last
 * group renders a whole read as text with said_of(), so that a streamed read and a whole load can
 * be compared string to string. One test runs in a forked child under an address-space cap.
 */
#include "library/LAS_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/LAS_file_generated.h"
#include "platform/os/testing.h"
#include "platform/rtl/codepage.h"

namespace {

using os::testing::read_bytes;

namespace fs = std::filesystem;
using lib::las::file;
using lib::las::file_value;
using lib::las::text_headers;

// The public sample files, kept in the repository as they were published.
std::string las_samples() {
    // STATION_SOURCE_DIR is pasted in at compile time; the empty string returned when the
    // "standard" subfolder is absent is the signal REQUIRE_SAMPLES checks.
    const std::string dir = std::string(STATION_SOURCE_DIR) + "/library/testdata/las";
    return fs::is_directory(dir + "/standard") ? dir : "";
}

// Expands to a declaration of a local string named by the argument plus an if statement, so it
// must stand as a statement at block scope and the test body then uses that name as the samples
// folder; an empty result is handed to STATION_SKIP_UNLESS_CI with the folder in its message.
#define REQUIRE_SAMPLES(dir)               \
    const std::string dir = las_samples(); \
    if (dir.empty()) STATION_SKIP_UNLESS_CI("no LAS samples in " STATION_SOURCE_DIR "/library/testdata/las")

// A fresh folder for the test, with the files it writes.
class TempDir {
public:
    // Only builds the path inside the temporary folder; nothing is created until write() or a
    // test's own stream does so.
    std::string file(const std::string& name) const { return dir_ / name; }
    // The binary mode keeps CR, LF and high bytes exactly as given. The returned path is evaluated
    // before the stream is destroyed, but the destruction, and so the flush, happens before the
    // caller can load the path.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(file(name), std::ios::binary);
        out << bytes;
        return file(name);
    }

private:
    // The temporary folder lives as long as this object, so paths handed out must not be used
    // after it goes.
    os::testing::TempDir dir_;
};

// The expected-layout strings count their padding with this; n is taken as a non-negative count.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The two comment lines the writer puts under every section heading. The first is "#MNEM.UNIT"
// followed by 39 blanks and the column title, 49 characters before the title; the second is '#'
// and dash runs of 23, 28 and 23 joined by single spaces, 76 characters after the '#'.
const std::string kHeaderComment = "#MNEM.UNIT" + blanks(39) + "DATA DESCRIPTION ON MNEMONIC\r\n#" +
                                   std::string(23, '-') + " " + std::string(28, '-') + " " + std::string(23, '-') +
                                   "\r\n";

// Returns null both when the letter has no section and when the section is of another kind, such
// as the free-text 'o' section, so callers that dereference at once assume a header section
// exists.
std::shared_ptr<text_headers> headers(const file& las, char letter) {
    return std::dynamic_pointer_cast<text_headers>(las.find_block(letter));
}

// Throws instead of returning a null so that a missing section or line fails the test with its
// name; find_param gives a negative index when the name is absent.
const file_value& line_of(const file& las, char letter, const std::string& name) {
    auto block = headers(las, letter);
    if (!block) throw std::runtime_error(std::string("no section ") + letter);
    int index = block->find_param(name);
    if (index < 0) throw std::runtime_error("no line " + name);
    return block->item_by_index(index);
}

// One line split into its four fields. The cases cover blanks around the dot, no blank after the
// unit, an empty description, an empty unit, colons inside the unit and the value (the TCS line,
// where only the last colon ends the value), tabs before an empty value, a blank right after the
// dot making the unit empty, and Cyrillic text with a decimal comma kept as text.
TEST(LasHeaderLine, FieldsAsTheStandardDefinesThem) {
    struct Case {
        const char* line;
        const char* name;
        const char* unit;
        const char* value;
        const char* description;
    } cases[] = {
        {"STRT.M  1000.0: START DEPTH", "STRT", "M", "1000.0", "START DEPTH"},
        {" STRT    .M      1000.0 : START DEPTH", "STRT", "M", "1000.0", "START DEPTH"},
        {"STRT.M 1000.0:START DEPTH", "STRT", "M", "1000.0", "START DEPTH"},
        {" STRT.M        1670.000000:", "STRT", "M", "1670.000000", ""},
        {"NULL    .               -999.25   :NULL VALUE", "NULL", "", "-999.25", "NULL VALUE"},
        {"TCS .hh:mm 21:30 23-JAN-2001:   Time Circ. Stopped", "TCS", "hh:mm", "21:30 23-JAN-2001",
         "Time Circ. Stopped"},
        {" DT  .US/м     \t\t     :  2  SONIC TRANSIT TIME", "DT", "US/м", "", "2  SONIC TRANSIT TIME"},
        {"DEPT.M:", "DEPT", "M", "", ""},
        {"BS.              216 mm  :BS", "BS", "", "216 mm", "BS"},
        {"ГЛУБ.м 1500,5 : Глубина забоя", "ГЛУБ", "м", "1500,5", "Глубина забоя"},
    };
    for (const auto& c : cases) {
        file_value v;
        // ASSERT stops the test at the first unparsed line, and the streamed line names which case
        // it was.
        ASSERT_TRUE(lib::las::detailed::parse_header_line(c.line, v)) << c.line;
        EXPECT_EQ(v.name, c.name) << c.line;
        EXPECT_EQ(v.unit, c.unit) << c.line;
        EXPECT_EQ(v.data, c.value) << c.line;
        EXPECT_EQ(v.description, c.description) << c.line;
    }
    // Lines refused: no dot and no colon, no colon at all, a dot that appears only after the
    // colon, and the empty line.
    for (const char* bad : {"no dot and no colon", "MNEM.UNIT 12 without colon", "NAME : value.with dot", ""}) {
        file_value v;
        EXPECT_FALSE(lib::las::detailed::parse_header_line(bad, v)) << bad;
    }
}

// Every sample reads with the curves, units and values a reader of the
// standard sees in it.
TEST(LasSamples, StandardExamples) {
    REQUIRE_SAMPLES(dir);
    {
        file las;
        // This sample has eight curve lines, and get_param_count matches that count here and for
        // the other samples below.
        las.load(dir + "/standard/sample_2.0.las");
        auto curves = headers(las, 'c');
        ASSERT_EQ(las.get_param_count(), 8);
        const char* names[] = {"DEPT", "DT", "RHOB", "NPHI", "SFLU", "SFLA", "ILM", "ILD"};
        const char* units[] = {"M", "US/M", "K/M3", "V/V", "OHMM", "OHMM", "OHMM", "OHMM"};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(curves->item_by_index(i).name, names[i]);
            EXPECT_EQ(curves->item_by_index(i).unit, units[i]);
        }
        // A curve line's value field is kept as text, inner blanks included.
        EXPECT_EQ(curves->item_by_index(1).data, "60 520 32 00");
        EXPECT_EQ(curves->item_by_index(1).description, "2  SONIC TRANSIT TIME");
        // DEPT is the first curve, so the depth column is 0; the based sample below, whose first
        // curve is ETIM and which has no DEPT, gives -1.
        EXPECT_EQ(las.get_dept_index(), 0);
        EXPECT_EQ(line_of(las, 'w', "COMP").data, "ANY OIL COMPANY INC.");
        EXPECT_EQ(line_of(las, 'w', "STEP").data, "-0.1250");
        EXPECT_EQ(line_of(las, 'p', "MUD").data, "GEL CHEM");
        EXPECT_EQ(line_of(las, 'v', "WRAP").data, "NO");
        // The null value comes from the well section's NULL line.
        EXPECT_DOUBLE_EQ(las.get_values().get_null_value(), -999.25);
        // The 'o' section is held as free text: its lines are kept whole, leading blanks included,
        // and counted with size().
        auto other = std::dynamic_pointer_cast<lib::las::simple_headers>(las.find_block('o'));
        ASSERT_TRUE(other);
        ASSERT_EQ(other->size(), 2);
        EXPECT_EQ(other->get(1), "     between 625 metres and 615 metres to be invalid.");
        const auto& v = las.get_values();
        ASSERT_EQ(v.size(), 3);
        // The first data row, one value per curve, read by at(column, row): the column comes
        // first.
        const double row0[] = {1670.0, 123.45, 2550.0, 0.45, 123.45, 123.45, 110.2, 105.6};
        for (int c = 0; c < 8; ++c) EXPECT_DOUBLE_EQ(v.at(c, 0), row0[c]) << c;
        // The depth column steps by the well's STEP of -0.1250: 1670.0, then 1669.875, then
        // 1669.75.
        EXPECT_DOUBLE_EQ(v.depth(1), 1669.875);
        EXPECT_DOUBLE_EQ(v.depth(2), 1669.75);
    }
    {
        file las;
        las.load(dir + "/standard/sample_2.0_based.las");
        ASSERT_EQ(las.get_param_count(), 3);
        EXPECT_EQ(headers(las, 'c')->item_by_index(0).name, "ETIM");
        EXPECT_EQ(headers(las, 'c')->item_by_index(2).unit, "PSIG");
        EXPECT_EQ(las.get_dept_index(), -1);
        EXPECT_EQ(line_of(las, 'p', "GDEPT").data, "3456.5");
        ASSERT_EQ(las.get_values().size(), 6);
        // Column 2 of row 2, and below column 0 of the last of six rows.
        EXPECT_DOUBLE_EQ(las.get_values().at(2, 2), 16564.2421);
        EXPECT_DOUBLE_EQ(las.get_values().at(0, 5), 1.5);
    }
    {
        file las;
        las.load(dir + "/standard/sample_2.0_minimal.las");
        ASSERT_EQ(las.get_param_count(), 8);
        EXPECT_EQ(headers(las, 'c')->item_by_index(2).unit, "VOL/VOL");
        EXPECT_EQ(line_of(las, 'w', "FLD").data, "WILDCAT");
        ASSERT_EQ(las.get_values().size(), 2);
        EXPECT_DOUBLE_EQ(las.get_values().at(7, 1), 123.4);
        EXPECT_DOUBLE_EQ(las.get_values().depth(1), 634.875);
    }
    {
        // Wrapped: the depth on a line of its own, 35 values over five lines.
        file las;
        // Thirty-six curves, each depth step spread over several lines; the step still becomes one
        // row of 36 values.
        las.load(dir + "/standard/sample_2.0_wrapped.las");
        ASSERT_EQ(las.get_param_count(), 36);
        const auto& v = las.get_values();
        ASSERT_EQ(v.size(), 2);
        EXPECT_DOUBLE_EQ(v.depth(0), 910.0);
        EXPECT_DOUBLE_EQ(v.at(1, 0), -999.25);
        EXPECT_DOUBLE_EQ(v.at(2, 0), 2692.7075);
        EXPECT_DOUBLE_EQ(v.at(8, 0), -1.5010);
        EXPECT_DOUBLE_EQ(v.at(28, 0), 0.9529);
        // Column 35 is the last of the 36 curves.
        EXPECT_DOUBLE_EQ(v.at(35, 0), 0.0);
        EXPECT_DOUBLE_EQ(v.depth(1), 909.875);
        EXPECT_DOUBLE_EQ(v.at(28, 1), 1.0);
        EXPECT_DOUBLE_EQ(v.at(32, 1), 14.1428);
    }
}

TEST(LasSamples, RealWorldVariants) {
    REQUIRE_SAMPLES(dir);
    const std::string var = dir + "/variants/";
    {
        // Wrapped, comment lines before the first section, a section heading
        // with a colon, and the curve list repeated in comments.
        file las;
        // This one file combines comment lines before the first section, a heading with a colon in
        // it and the curve list repeated in comments, none of which may add curves or rows.
        las.load(var + "1001178549.las");
        ASSERT_EQ(las.get_param_count(), 27);
        EXPECT_EQ(headers(las, 'c')->item_by_index(7).name, "NCNPL");
        EXPECT_EQ(headers(las, 'c')->item_by_index(7).unit, "PERCNT");
        // A double quote inside a description is kept.
        EXPECT_EQ(headers(las, 'c')->item_by_index(26).description, "27 MICRO NORMAL 2\"");
        EXPECT_EQ(line_of(las, 'w', "LOC").data, "C,NW,NE, 28-30S-39W");
        EXPECT_EQ(line_of(las, 'p', "LONG").data, "-101.58701");
        const auto& v = las.get_values();
        ASSERT_EQ(v.size(), 5);
        EXPECT_DOUBLE_EQ(v.depth(0), 1783.5);
        EXPECT_DOUBLE_EQ(v.at(14, 0), 50.6465);
        EXPECT_DOUBLE_EQ(v.at(22, 0), 0.4533);
        EXPECT_DOUBLE_EQ(v.at(26, 0), -999.25);
        EXPECT_DOUBLE_EQ(v.depth(4), 1784.5);
        EXPECT_DOUBLE_EQ(v.at(24, 4), 93.2671);
    }
    {
        file las;
        las.load(var + "6038187_v1.2_short.las");
        ASSERT_EQ(las.get_param_count(), 9);
        EXPECT_EQ(headers(las, 'c')->item_by_index(2).unit, "G/CM3");
        // The FLD line has an empty value and an empty description, both read as empty strings.
        EXPECT_EQ(line_of(las, 'w', "FLD").data, "");  // value and description empty
        EXPECT_EQ(line_of(las, 'w', "FLD").description, "");
        EXPECT_EQ(line_of(las, 'p', "PURP").data, "Cased hole stratigraphy");
        // A null value of the file's own, here -99999, replaces the default.
        EXPECT_DOUBLE_EQ(las.get_values().get_null_value(), -99999);
        ASSERT_EQ(las.get_values().size(), 121);
        EXPECT_DOUBLE_EQ(las.get_values().at(1, 0), 101.78);
        // Row 120 is the last of the 121 rows.
        EXPECT_DOUBLE_EQ(las.get_values().depth(120), 18.0);
        EXPECT_DOUBLE_EQ(las.get_values().at(8, 120), 65.3776);
    }
    {
        file las;
        las.load(var + "blank_line.las");
        ASSERT_EQ(las.get_param_count(), 1);
        EXPECT_EQ(headers(las, 'c')->item_by_index(0).unit, "ft");
        EXPECT_EQ(headers(las, 'c')->item_by_index(0).description, "Depth Index");
        EXPECT_EQ(line_of(las, 'w', "STEP").data, "0.0833333333333333");
        // One curve and not a single data row: the values table is empty, not missing.
        EXPECT_EQ(las.get_values().size(), 0);
    }
    {
        file las;
        las.load(var + "colon_pick_end.las");
        // The colon inside the unit does not end the unit or the value; only the last colon on the
        // line starts the description.
        EXPECT_EQ(line_of(las, 'p', "TCS").unit, "hh:mm");
        EXPECT_EQ(line_of(las, 'p', "TCS").data, "21:30 23-JAN-2001");
        EXPECT_EQ(line_of(las, 'p', "MUD").data, "GEL CHEM");
        EXPECT_EQ(line_of(las, 'p', "BS").data, "200.0000");
        EXPECT_EQ(las.get_values().size(), 3);
    }
    {
        // Values a writer could not format ("-1.#IND") are missing values.
        file las;
        // Tokens a writer failed to format are stored as the file's null value, -999.25, not as
        // zero or a skipped value.
        las.load(var + "null_policy_ind.las");
        ASSERT_EQ(las.get_param_count(), 4);
        EXPECT_EQ(line_of(las, 'w', "COMP").data, "Drillers & Producers, Inc.");
        const auto& v = las.get_values();
        ASSERT_EQ(v.size(), 10);
        EXPECT_DOUBLE_EQ(v.at(1, 0), 141.53386454);
        EXPECT_DOUBLE_EQ(v.at(2, 0), -999.25);
        EXPECT_DOUBLE_EQ(v.at(3, 9), -999.25);
        EXPECT_DOUBLE_EQ(v.depth(9), 2454.5);
    }
    {
        file las;
        las.load(var + "sample_2.0-small-neg-values.las");
        // Small negative values keep their sign and size.
        EXPECT_DOUBLE_EQ(las.get_values().at(2, 0), -0.0733);
        EXPECT_DOUBLE_EQ(las.get_values().at(2, 1), 0.0);
        EXPECT_DOUBLE_EQ(las.get_values().at(3, 2), 0.45);
    }
    {
        file las;
        las.load(var + "sample_cyrillic_depth_unit.las");  // UTF-8
        EXPECT_EQ(headers(las, 'c')->item_by_index(0).unit, "метер");
        EXPECT_EQ(headers(las, 'c')->item_by_index(1).unit, "US/м");
        // A version 1.2 file: its well items hold their values after the colon.
        EXPECT_EQ(line_of(las, 'w', "COMP").data, "# ANY OIL COMPANY LTD.");
        EXPECT_EQ(line_of(las, 'w', "COMP").description, "COMPANY");
        // STRT keeps its value before the colon, unlike COMP: only some well items are swapped, as
        // the version 1.2 case in the warnings test also shows for STRT and NULL.
        EXPECT_EQ(line_of(las, 'w', "STRT").data, "1670.000000");
        EXPECT_EQ(line_of(las, 'w', "STRT").description, "");
        EXPECT_DOUBLE_EQ(las.get_values().at(7, 2), 105.6);
    }
    // Each of these files carries its well identifier under UWI or API, with leading zeros or
    // letters.
    for (const char* name :
         {"sample_2.0_inf_uwi.las", "sample_2.0_inf_uwi_leading_zero.las", "sample_2.0_inf_api_leading_zero.las"}) {
        file las;
        las.load(var + name);
        auto well = headers(las, 'w');
        // The UWI line is preferred; when neither name is present the index is negative and the
        // ASSERT fails.
        int id = well->find_param("UWI") >= 0 ? well->find_param("UWI") : well->find_param("API");
        ASSERT_GE(id, 0) << name;
        // Either identifier must come back character for character, so it is never turned into a
        // number.
        EXPECT_TRUE(well->item_by_index(id).data == "300E074350061450" ||
                    well->item_by_index(id).data == "05001095820000")
            << name;  // identifiers stay text
    }
}

// The variants that only change the layout give the values of the first
// standard example.
TEST(LasSamples, LayoutVariantsReadLikeTheStandardExample) {
    // Each variant changes only the layout of the reference sample, so the curves, the listed well
    // lines and every value must match it.
    REQUIRE_SAMPLES(dir);
    file reference;
    reference.load(dir + "/standard/sample_2.0.las");
    // STOP is not among the compared well lines below, so a variant with a different stop value
    // still passes.
    for (const char* name : {"sample_2.0.las", "sample_2.0_tab_dlm.las", "sample_2.0_universal_newline.las",
                             "sample_2.0_empty_other_section.las", "sample_2.0_wrong_stop_value.las", "sample_2.1.las",
                             "colon_pick_end.las"}) {
        SCOPED_TRACE(name);
        file las;
        las.load(dir + "/variants/" + name);
        ASSERT_EQ(las.get_param_count(), 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(headers(las, 'c')->item_by_index(i).name, headers(reference, 'c')->item_by_index(i).name);
            EXPECT_EQ(headers(las, 'c')->item_by_index(i).unit, headers(reference, 'c')->item_by_index(i).unit);
        }
        for (const char* well_line : {"STRT", "STEP", "NULL", "COMP", "UWI"})
            EXPECT_EQ(line_of(las, 'w', well_line).data, line_of(reference, 'w', well_line).data) << well_line;
        ASSERT_EQ(las.get_values().size(), 3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 8; ++c) EXPECT_EQ(las.get_values().at(c, r), reference.get_values().at(c, r));
    }
}

// Reading every sample, writing it and reading the result again keeps the
// headers and the values.
TEST(LasSamples, EverySampleSurvivesARewrite) {
    // Each sample is loaded, saved, loaded again and compared field by field and value by value.
    REQUIRE_SAMPLES(dir);
    TempDir tmp;
    int files = 0;
    for (const char* sub : {"/standard", "/variants"}) {
        for (const auto& entry : fs::directory_iterator(dir + sub)) {
            if (entry.path().extension() != ".las") continue;
            SCOPED_TRACE(entry.path().string());
            ++files;
            file first;
            first.load(entry.path().string());
            // Six decimals on save means a reread value can differ by at most half of 1e-6, which
            // is the 5e-7 tolerance used below.
            first.get_values().set_precision(6);
            // The same copy path is reused for every sample; the inner scope closes the stream,
            // flushing the file, before it is loaded.
            std::string copy = tmp.file("copy.las");
            {
                std::ofstream out(copy, std::ios::binary);
                first.save(out);
            }
            file second;
            second.load(copy);
            ASSERT_EQ(second.get_param_count(), first.get_param_count());
            // Only the header sections are compared; a letter missing from the first read is
            // skipped, but one present there must survive the rewrite.
            for (char letter : {'v', 'w', 'c', 'p'}) {
                auto a = headers(first, letter);
                auto b = headers(second, letter);
                if (!a) continue;
                ASSERT_TRUE(b) << letter;
                ASSERT_EQ(a->size(), b->size()) << letter;
                for (int i = 0; i < a->size(); ++i) {
                    EXPECT_EQ(a->item_by_index(i).name, b->item_by_index(i).name);
                    EXPECT_EQ(a->item_by_index(i).unit, b->item_by_index(i).unit);
                    EXPECT_EQ(a->item_by_index(i).data, b->item_by_index(i).data);
                    EXPECT_EQ(a->item_by_index(i).description, b->item_by_index(i).description);
                }
            }
            ASSERT_EQ(second.get_values().size(), first.get_values().size());
            for (int r = 0; r < first.get_values().size(); ++r)
                for (int c = 0; c < first.get_param_count(); ++c)
                    EXPECT_NEAR(second.get_values().at(c, r), first.get_values().at(c, r), 5e-7) << r << "," << c;
        }
    }
    // The number of .las files in both sample folders together; adding or removing a sample
    // changes it.
    EXPECT_EQ(files, 23);
}

// What the station writes, byte for byte: Windows-1251, CR LF, the value
// ending in column 53, the NULL line added to the well section.
TEST(LasWriter, WritesTheStationLayout) {
    // The version section is filled by set_standart_version_info, and a new row's unset values
    // take the null value, which is why the second row's WOB is written as -9999.00000.
    file las;
    las.set_standart_version_info();
    las.get_well_block()->add("WELL", "", "Скв. 12", "Скважина");
    auto curves = las.get_curve_block();
    curves->add("DEPT", "м", "", "Глубина");
    curves->add("WOB", "т", "", "Вес на крюке");
    int r = las.get_values().add();
    las.get_values().at(0, r) = 1669.875;
    las.get_values().at(1, r) = -12.5;
    r = las.get_values().add();
    las.get_values().at(0, r) = 1670;
    std::ostringstream out;
    las.save(out);
    // Each header value ends in column 53: "VERS." plus 44 blanks plus "2.00" is 53 characters,
    // and "WELL." plus 41 blanks plus the 7 letters of the value is 53 again. A short mnemonic is
    // padded, as in "WOB .", and no parameter section appears because none was created.
    const std::string expected =
        std::string("~Version information block\r\n") + kHeaderComment + "VERS." + blanks(44) +
        "2.00: CWLS log ASCII Standart\r\n" + "WRAP." + blanks(46) + "NO: One line per depth step\r\n" +
        "~Well information block\r\n" + kHeaderComment + "WELL." + blanks(41) + "Скв. 12: Скважина\r\n" + "NULL." +
        blanks(43) + "-9999: NULL VALUE\r\n" + "~Curve information block\r\n" + kHeaderComment + "DEPT.м" + blanks(47) +
        ": Глубина\r\n" + "WOB .т" + blanks(47) + ": Вес на крюке\r\n" + "#\r\n~ASCII Log Data\r\n" + "1669.875" +
        blanks(4) + "-12.50000 \r\n" + "1670.0" + blanks(5) + "-9999.00000 \r\n";
    // The expectation is written in UTF-8 and turned into Windows-1251 because the writer's bytes
    // are in that code page, one byte per Cyrillic letter.
    EXPECT_EQ(out.str(), rtl::utf8_to_cp1251(expected));
}

TEST(LasWriter, EmptyFileAndLongFields) {
    {
        // A file with nothing in it still writes the well section with its NULL line and the data
        // heading, but no version section.
        file las;
        std::ostringstream out;
        las.save(out);
        EXPECT_EQ(out.str(), "~Well information block\r\n" + kHeaderComment + "NULL." + blanks(43) +
                                 "-9999: NULL VALUE\r\n#\r\n~ASCII Log Data\r\n");
    }
    // A value too long for its field still stands apart from the unit.
    file las;
    // A 30-character unit and a 40-character value overflow their columns, and a 60-character unit
    // does so more; reading the lines back unchanged shows the writer still separates the unit
    // from the value.
    std::string unit(30, 'U');
    std::string value(40, '7');
    las.get_param_block()->add("LONGMNEMONIC", unit, value, "d");
    las.get_param_block()->add("X", unit + unit, "1", "");
    TempDir tmp;
    std::string name = tmp.file("long.las");
    {
        std::ofstream out(name, std::ios::binary);
        las.save(out);
    }
    file back;
    back.load(name);
    EXPECT_EQ(line_of(back, 'p', "LONGMNEMONIC").unit, unit);
    EXPECT_EQ(line_of(back, 'p', "LONGMNEMONIC").data, value);
    EXPECT_EQ(line_of(back, 'p', "X").unit, unit + unit);
    EXPECT_EQ(line_of(back, 'p', "X").data, "1");
    EXPECT_EQ(line_of(back, 'p', "X").description, "");
}

// A header in Russian, with a null value of the file's own, read back from
// Windows-1251 and from a DOS file.
TEST(LasRoundTrip, CyrillicHeaderAndValues) {
    // Cyrillic names, units and values with a null value of the file's own, saved and then read
    // back three ways.
    TempDir tmp;
    file las;
    las.set_standart_version_info();
    las.get_values().set_null_value(-999.25);
    auto well = las.get_well_block();
    well->add("WELL", "", "Скважина №5-бис", "Скважина");
    well->add("FLD", "", "Ёлкинское", "Месторождение");
    well->add("STRT", "м", "1000.0", "Начальная глубина");
    auto curves = las.get_curve_block();
    curves->add("DEPT", "м", "", "Глубина");
    curves->add("ВЕС", "тс", "", "Вес на крюке: среднее");
    curves->add("ДАВЛ", "кгс/см2", "", "Давление на входе");
    // The rows include a tiny negative, a value equal to the null value and a million, all
    // expected back exactly through five-decimal output.
    const double rows[][3] = {{1000.0, 12.5, 101.25}, {1000.125, -0.00001, -999.25}, {1000.25, 1e6, 0.0}};
    for (const auto& row : rows) {
        int r = las.get_values().add();
        for (int c = 0; c < 3; ++c) las.get_values().at(c, r) = row[c];
    }
    std::string name = tmp.file("rus.las");
    {
        std::ofstream out(name, std::ios::binary);
        las.save(out);
    }
    std::string bytes = read_bytes(name);
    // The value must appear in its Windows-1251 bytes, and the UTF-8 byte pair searched for next
    // must not appear anywhere in the file.
    EXPECT_NE(bytes.find(rtl::utf8_to_cp1251("Ёлкинское")), std::string::npos);
    EXPECT_EQ(bytes.find("\xD0\x81"), std::string::npos);  // no UTF-8 on disk

    // The same checks apply whichever way the file was decoded.
    auto check = [&](const file& back) {
        EXPECT_EQ(line_of(back, 'w', "WELL").data, "Скважина №5-бис");
        EXPECT_EQ(line_of(back, 'w', "FLD").data, "Ёлкинское");
        EXPECT_EQ(line_of(back, 'w', "STRT").unit, "м");
        // The null value set with set_null_value is written as the well section's NULL line.
        EXPECT_EQ(line_of(back, 'w', "NULL").data, "-999.25");
        auto c = headers(back, 'c');
        ASSERT_EQ(c->size(), 3);
        EXPECT_EQ(c->item_by_index(1).name, "ВЕС");
        EXPECT_EQ(c->item_by_index(2).unit, "кгс/см2");
        // Finding a curve ignores letter case, also for Cyrillic letters: "дАвЛ" finds ДАВЛ at
        // index 2.
        EXPECT_EQ(c->find_param("дАвЛ"), 2);
        // The description's own colon is taken for the delimiter: the
        // standard's last-colon rule, which a writer cannot escape.
        EXPECT_EQ(c->item_by_index(1).description, "среднее");
        EXPECT_DOUBLE_EQ(back.get_values().get_null_value(), -999.25);
        ASSERT_EQ(back.get_values().size(), 3);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) EXPECT_DOUBLE_EQ(back.get_values().at(col, r), rows[r][col]);
    };
    file back;
    back.load(name);
    check(back);

    // The same text in code page 866, as DOS tools write it.
    std::string dos = rtl::utf8_to_cp866(rtl::cp1251_to_utf8(bytes));
    std::string dos_name = tmp.write("dos.las", dos);
    // With no coding set, the reader must recognise code page 866 on its own.
    file detected;
    detected.load(dos_name);
    check(detected);
    file from_dos;
    from_dos.set_coding(lib::las::detailed::dos);
    from_dos.load(dos_name);
    check(from_dos);
    // Told the wrong code page, the reader believes it.
    file told;
    told.set_coding(lib::las::detailed::windows);
    told.load(dos_name);
    EXPECT_NE(line_of(told, 'w', "FLD").data, "Ёлкинское");
}

TEST(LasReader, ShortAndBadRowsTakeTheNullValue) {
    TempDir tmp;
    // Three curves; the data mixes a short row, an empty line, a line of blanks and a tab, a row
    // with a non-number and two extra values, a comment row, and a row with a decimal comma, an
    // exponent with a plus sign and a value without a leading digit.
    std::string name = tmp.write("rows.las",
                                 "~V\nVERS. 2.0 :\nWRAP. NO :\n~W\nNULL. -999.25 : null\n"
                                 "~C\nDEPT.M :\nA.X :\nB.Y :\n~A\n"
                                 "10.0 1.5\n"
                                 "\n"
                                 "   \t  \n"
                                 "10.5 abc 2.5 99 98\n"
                                 "# a comment row\n"
                                 "11,0 +3e2 -.5\n");
    file las;
    las.load(name);
    const auto& v = las.get_values();
    // The empty line, the line of blanks and the comment row make no rows, leaving three.
    ASSERT_EQ(v.size(), 3);
    EXPECT_EQ(v.get_column_count(), 3);
    EXPECT_DOUBLE_EQ(v.at(1, 0), 1.5);
    EXPECT_DOUBLE_EQ(v.at(2, 0), -999.25);  // missing
    EXPECT_DOUBLE_EQ(v.at(1, 1), -999.25);  // not a number
    EXPECT_DOUBLE_EQ(v.at(2, 1), 2.5);      // extra values dropped
    EXPECT_DOUBLE_EQ(v.depth(2), 11.0);
    // "+3e2" reads as 300 and "-.5" as -0.5, while the depth "11,0" reads as 11.0.
    EXPECT_DOUBLE_EQ(v.at(1, 2), 300.0);
    EXPECT_DOUBLE_EQ(v.at(2, 2), -0.5);
    // Column 3 does not exist with three curves, and row 3 does not exist with three rows; both
    // throw out_of_range, the row with the message checked below.
    EXPECT_THROW(v.at(3, 0), std::out_of_range);
    try {
        v.at(0, 3);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
}

// A warning matches when it contains the given text anywhere.
bool has_warning(const file& las, const std::string& part) {
    for (const auto& w : las.get_warnings())
        if (w.find(part) != std::string::npos) return true;
    return false;
}

// Files whose headers and data do not agree: nothing shifts a value under
// another curve's name, nothing is dropped without a warning, and the
// well's NULL value and a 1.2 file's well items survive a rewrite.
TEST(LasReader, HeadersAndDataThatDoNotAgreeAreReadSafelyAndTold) {
    // Each case is a file text, a check run both on the first read and on a read of its rewrite,
    // and the complete list of expected warnings: their count must match and each must be found as
    // a substring.
    struct Case {
        const char* what;
        const char* text;
        std::function<void(const file&)> check;
        std::vector<const char*> warnings;
    };
    // A curve line with no colon is kept as a curve, so GR still gets the third value, 55, and not
    // the second.
    const std::vector<Case> cases = {
        {"curve line without a colon",
         "~C\nDEPT.M : depth\nTEST .cps\nGR  .API : gamma\n~A\n100.0 7 55\n",
         [](const file& las) {
             auto curves = headers(las, 'c');
             ASSERT_EQ(curves->size(), 3);
             EXPECT_EQ(curves->item_by_index(1).name, "TEST");
             EXPECT_EQ(curves->item_by_index(1).unit, "cps");
             EXPECT_EQ(curves->item_by_index(1).description, "");
             EXPECT_EQ(curves->item_by_index(2).name, "GR");
             EXPECT_DOUBLE_EQ(las.get_values().at(1, 0), 7);
             EXPECT_DOUBLE_EQ(las.get_values().at(2, 0), 55);
         },
         {"~C: the line \"TEST .cps\" has no colon; read as \"TEST\" with the unit \"cps\""}},
        {"rows wider and narrower than the curve list",
         "~C\nDEPT.M :\nA.X :\n~A\n1 2 3\n4 5\n6\n7 8 9 10\n",
         [](const file& las) {
             EXPECT_EQ(las.get_values().size(), 4);
             EXPECT_DOUBLE_EQ(las.get_values().at(1, 2), -9999);
         },
         {"~A: 3 data rows hold 1 to 4 values where the curve list has 2 curves"}},
        {"data before the curves",
         "~A\n1 2\n~C\nDEPT.M :\n",
         [](const file& las) { EXPECT_EQ(las.get_values().get_column_count(), 0); },
         {"~A: 1 data rows hold 2 values where the curve list has 0 curves"}},
        {"values that are not numbers",
         "~W\nNULL. -999.25 : null\n~C\nDEPT.M :\nA.X :\nB.Y :\n~A\n1 abc 0\n2 - 1,5\n",
         [](const file& las) {
             EXPECT_DOUBLE_EQ(las.get_values().at(1, 0), -999.25);  // missing, not a measured 0
             EXPECT_DOUBLE_EQ(las.get_values().at(2, 0), 0);
             EXPECT_DOUBLE_EQ(las.get_values().at(1, 1), -999.25);
             EXPECT_DOUBLE_EQ(las.get_values().at(2, 1), 1.5);
         },
         {"~A: 2 data values are not numbers; they read as the NULL value -999.25"}},
        {"NULL without data",
         "~W\nNULL. -999.25 : null\n~C\nDEPT.M :\n",
         [](const file& las) { EXPECT_DOUBLE_EQ(las.get_values().get_null_value(), -999.25); },
         {}},
        {"version 1.2 well items",
         "~V\nVERS. 1.2 : CWLS LOG ASCII STANDARD -VERSION 1.2\n~W\nSTRT.M 10.0 : \nNULL. -1 : \n"
         "COMP.  COMPANY: ANY OIL COMPANY LTD.\nWELL. WELL : \nSTRANGE LINE\n",
         [](const file& las) {
             EXPECT_EQ(line_of(las, 'w', "STRT").data, "10.0");
             EXPECT_EQ(line_of(las, 'w', "NULL").data, "-1");
             EXPECT_EQ(line_of(las, 'w', "COMP").data, "ANY OIL COMPANY LTD.");
             EXPECT_EQ(line_of(las, 'w', "COMP").description, "COMPANY");
             EXPECT_EQ(line_of(las, 'w', "WELL").data, "");
             EXPECT_EQ(line_of(las, 'w', "WELL").description, "WELL");
         },
         {"~W: the line \"STRANGE LINE\" is not a header line; skipped"}},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        file las;
        las.load(tmp.write("case.las", c.text));
        c.check(las);
        // On a count mismatch the message prints every warning the read gave.
        EXPECT_EQ(las.get_warnings().size(), c.warnings.size()) << ::testing::PrintToString(las.get_warnings());
        for (const char* w : c.warnings) EXPECT_TRUE(has_warning(las, w)) << w;
        // Written and read again: the same file, told nothing new.
        const std::string copy = tmp.file("copy.las");
        {
            std::ofstream out(copy, std::ios::binary);
            las.save(out);
        }
        file again;
        again.load(copy);
        c.check(again);
        // The null value survives the rewrite because the writer puts it on the well section's
        // NULL line.
        EXPECT_DOUBLE_EQ(again.get_values().get_null_value(), las.get_values().get_null_value());
    }
    // A 1.2 file is written as 2.0, or a reader would swap the items back.
    file old;
    old.load(tmp.write("old.las", cases.back().text));
    std::ostringstream out;
    old.save(out);
    EXPECT_NE(out.str().find("VERS." + blanks(44) + "2.00: CWLS log ASCII Standart\r\n"), std::string::npos)
        << out.str();
    // Saving adds no warning to the one from the load, and clear() drops the warnings along with
    // the content.
    EXPECT_TRUE(old.get_warnings().size() == 1);
    old.clear();
    EXPECT_TRUE(old.get_warnings().empty());
}

// Four curves, so a wrapped depth step is four values.
TEST(LasReader, WrappedDataThatDoesNotFillItsStepsIsRefused) {
    TempDir tmp;
    const std::string head = "~Version\nVERS. 2.0 :\nWRAP. YES : wrapped\n~Curves\nDEPT.M :\nA.X :\nB.Y :\nC.Z :\n~A\n";
    struct Case {
        const char* data;
        const char* error;
    } cases[] = {
        {"100.0\n1 2\n3\n100.5\n4 5\n", "ends inside depth step 2 (3 of 4 values)"},
        {"100.0\n1 2 3 100.5\n4 5 6\n", "depth step 1 of the wrapped data ends inside a line"},
    };
    for (const auto& c : cases) {
        std::string name = tmp.write("wrapped.las", head + c.data);
        file las;
        try {
            las.load(name);
            FAIL() << c.data;
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            // The error names the file as well as the fault.
            EXPECT_NE(what.find("LAS file '" + name + "'"), std::string::npos) << what;
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
        }
        // A refused load leaves no sections and no rows behind.
        EXPECT_TRUE(las.get_blocks().empty());
        EXPECT_EQ(las.get_values().size(), 0);
    }
    // Whole steps read, each across as many lines as it takes.
    std::string name = tmp.write("good.las", head + "100.0\n1 2\n3\n100.5\n4\n5 6\n");
    file las;
    las.load(name);
    ASSERT_EQ(las.get_values().size(), 2);
    EXPECT_DOUBLE_EQ(las.get_values().at(3, 0), 3);
    EXPECT_DOUBLE_EQ(las.get_values().at(2, 1), 5);
    // Written back one step per line, and said so.
    std::ostringstream out;
    las.save(out);
    // The writer does not keep the wrapped form: WRAP becomes NO and each step is one line.
    EXPECT_NE(out.str().find("WRAP." + blanks(46) + "NO: One line per depth step\r\n"), std::string::npos);
    EXPECT_NE(out.str().find("100.5" + blanks(9) + "4.00000" + blanks(4) + "5.00000" + blanks(4) + "6.00000 \r\n"),
              std::string::npos);
}

TEST(LasReader, MissingFileAndSectionsOfTheWrongKind) {
    file las;
    // This parameter line must be gone after the failed load below.
    las.get_param_block()->add("X");
    try {
        las.load("/nonexistent/folder/well.las");
        FAIL();
    } catch (const std::runtime_error& e) {
        // A file that cannot be opened throws with this exact text, and the earlier content is
        // cleared all the same.
        EXPECT_STREQ(e.what(), "Could not open file '/nonexistent/folder/well.las'");
    }
    EXPECT_TRUE(las.get_blocks().empty());
    TempDir tmp;
    // A parameter section is created again, and loading an empty file also leaves no sections.
    las.get_param_block();
    las.load(tmp.write("empty.las", ""));  // an empty file is an empty log
    EXPECT_TRUE(las.get_blocks().empty());

    // Creating the 'o' section as free text with true fixes its kind: asking again with false
    // throws logic_error, and asking with true gives free text.
    las.get_other_info_block(true);
    EXPECT_THROW(las.get_other_info_block(false), std::logic_error);
    EXPECT_TRUE(std::dynamic_pointer_cast<lib::las::simple_headers>(las.get_other_info_block(true)));
    try {
        // An empty section refuses index 0 with this runtime_error text.
        las.get_param_block()->item_by_index(0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "heavy_vector<T>::check_item_index");
    }
}

TEST(LasModel, RowsFollowTheCurveSection) {
    file las;
    // New rows and new columns are filled with this null value, -1.
    las.get_values().set_null_value(-1);
    las.get_curve_block()->add("DEPT", "m", "", "");
    int r = las.get_values().add();
    EXPECT_EQ(las.get_values().line(r).size(), 1);
    // Adding a curve widens an existing row; "gr" matches GR regardless of case, so it adds no
    // column.
    las.get_curve_block()->add("GR", "API", "", "");
    las.get_curve_block()->add("gr");  // the same curve, no new column
    EXPECT_EQ(las.get_values().line(r).size(), 2);
    EXPECT_DOUBLE_EQ(las.get_values().at(1, r), -1);
    // Adding GR again updates the existing line in place: still two curves, now with the unit
    // gAPI.
    las.get_curve_block()->add("GR", "gAPI", "1", "gamma");
    EXPECT_EQ(las.get_curve_block()->size(), 2);
    EXPECT_EQ(las.get_curve_block()->item_by_index(1).unit, "gAPI");

    // "dept" in any case is the depth curve.
    TempDir tmp;
    // The lowercase "dept" is the second curve here, so the depth index is 1 and its value 2 is at
    // column 1.
    std::string name = tmp.write("d.las", "~C\r\n  gr.API : g\r\n dept.M : d\r\n~A\r\n1 2\r\n");
    file read;
    read.load(name);
    EXPECT_EQ(read.get_dept_index(), 1);
    EXPECT_DOUBLE_EQ(read.get_values().at(1, 0), 2);
}

// A free-text section with Cyrillic text, a colon and leading blanks and a tab is read as UTF-8,
// saved, and read back with the code page detected.
TEST(LasModel, FreeTextSectionIsWrittenBack) {
    TempDir tmp;
    std::string name = tmp.write("o.las",
                                 "~V\r\nVERS. 2.0 : v\r\n~Other information\r\n  Замечание: прихват на 625 м\r\n"
                                 "\tвторая строка\r\n~C\r\nDEPT.M : d\r\n~A\r\n625.0\r\n");
    file las;
    las.set_coding(lib::las::detailed::utf8);
    las.load(name);
    std::ostringstream out;
    las.save(out);
    std::string name2 = tmp.write("o2.las", out.str());
    file back;
    back.load(name2);
    auto other = std::dynamic_pointer_cast<lib::las::simple_headers>(back.find_block('o'));
    ASSERT_TRUE(other);
    ASSERT_EQ(other->size(), 2);
    EXPECT_EQ(other->get(0), "  Замечание: прихват на 625 м");
    EXPECT_EQ(other->get(1), "\tвторая строка");
    // The section has two lines, so index 2 is out of range.
    EXPECT_THROW(other->get(2), std::out_of_range);
}

// Every value read must be the exact double std::from_chars makes of its
// token, whatever ends the lines.
TEST(LasReader, GeneratedDataReadsAsFromChars) {
    const int rows = 3000, curves = 20;
    // The expected doubles come from the generated text itself, split into tokens at single blanks
    // and rows at CR LF.
    const std::string text = lib::las::testing::generated_las_text(rows, curves);
    std::vector<std::vector<double>> expected;
    // The data starts on the line after the one holding "~A".
    const std::size_t data = text.find("\r\n", text.find("~A")) + 2;
    for (std::size_t pos = data; pos < text.size();) {
        std::size_t end = text.find("\r\n", pos);
        std::vector<double> row;
        for (std::size_t t = pos; t < end;) {
            std::size_t stop = std::min(text.find(' ', t), end);
            double v = 0;
            auto r = std::from_chars(text.data() + t, text.data() + stop, v);
            // Each token must be used up whole by from_chars, so it is a plain number.
            EXPECT_EQ(r.ptr, text.data() + stop);
            row.push_back(v);
            t = stop + 1;
        }
        expected.push_back(row);
        pos = end + 2;
    }
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(rows));

    // The same data with CR LF, lone LF and lone CR line ends mixed, and no
    // line end after the last row.
    std::string mixed;
    for (std::size_t i = 0, line = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n') {
            mixed += line % 3 == 0 ? "\r\n" : line % 3 == 1 ? "\n" : "\r";
            ++line;
            ++i;
        } else {
            mixed += text[i];
        }
    }
    // Drops the final line end, two bytes for CR LF and one for a lone LF or CR, so the last row
    // ends at the end of the file.
    mixed.resize(mixed.size() - (mixed.back() == '\n' && mixed[mixed.size() - 2] == '\r' ? 2 : 1));

    TempDir tmp;
    for (const auto& [name, bytes] : {std::pair{"crlf.las", text}, std::pair{"mixed.las", mixed}}) {
        SCOPED_TRACE(name);
        file las;
        las.load(tmp.write(name, bytes));
        EXPECT_TRUE(las.get_warnings().empty());
        EXPECT_EQ(las.get_curve_block()->size(), curves);
        ASSERT_EQ(las.get_values().size(), rows);
        int nulls = 0;
        for (int r = 0; r < rows; ++r) {
            ASSERT_EQ(las.get_values().line(r).size(), curves);
            for (int c = 0; c < curves; ++c) {
                const double got = las.get_values().at(c, r);
                const double want = expected[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                // A bitwise comparison catches any difference, the sign of a zero included, that
                // == would let pass.
                ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "row " << r << " column " << c;
                nulls += got == -999.25;
            }
        }
        // More than 1500 of the 60000 values equal the null value, so the null value really occurs
        // in the data.
        EXPECT_GT(nulls, rows / 2);  // the NULL value is among the values
        EXPECT_DOUBLE_EQ(las.get_values().get_null_value(), -999.25);
    }
}

}  // namespace

namespace {

// Decimal tokens of every length round the places where the reader changes
// its way of reading digits (eight at a time, the 2^53 and 19-digit limits),
// and random ones, each at the start, inside and at the end of a line: every
// value read must be the exact double std::from_chars makes of the token.
TEST(LasReader, DecimalTokensOfEveryShapeReadAsFromChars) {
    // Fixed tokens around the boundaries the file's comment names, such as 2^53 written out and
    // one past it, 19 and 20 digits, many zeros before a digit, a value near the double's maximum,
    // trailing dots, leading zeros, negative zero and exponents.
    std::vector<std::string> tokens = {"0",
                                       "-0",
                                       "-0.0",
                                       "0.",
                                       "5.",
                                       "-5.",
                                       "007.50",
                                       "12345678",
                                       "123456789",
                                       "1234567.8",
                                       "12345678.9",
                                       "0.12345678",
                                       "0.123456789",
                                       "9007199254740992",
                                       "9007199254740993",
                                       "-9007199254740993",
                                       "900719925474099.3",
                                       "0.9007199254740993",
                                       "1234567890123456789",
                                       "12345678901234567890",
                                       "0.0000000000000000001",
                                       "0.00000000000000000001",
                                       "00000000000000000001",
                                       "1844674407370955161.5",
                                       "179769313486231570000000000000000000000",
                                       "0.1",
                                       "0.3",
                                       "2.675",
                                       "-999.25",
                                       "1e5",
                                       "-1.5E-3"};
    // A fixed seed makes the random tokens the same on every run: a linear congruential step in
    // 64-bit wraparound, of which the high bits are used.
    std::uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int i = 0; i < 4000; ++i) {
        std::string t = next() % 3 == 0 ? "-" : "";
        // 1 to 21 whole digits and 0 to 21 decimals; without decimals one token in four still gets
        // a trailing dot, and one in three is negative.
        const std::uint64_t whole = 1 + next() % 21, decimals = next() % 22;
        for (std::uint64_t d = 0; d < whole; ++d) t += static_cast<char>('0' + next() % 10);
        if (decimals > 0 || next() % 4 == 0) t += '.';
        for (std::uint64_t d = 0; d < decimals; ++d) t += static_cast<char>('0' + next() % 10);
        tokens.push_back(t);
    }
    // Three curves: each token is read alone on a line, first between two
    // others, and last on a line, with short and long neighbours.
    std::string text = "~W\r\nNULL. -999999 : null\r\n~C\r\nDEPT.M :\r\nA.X :\r\nB.Y :\r\n~A\r\n";
    for (const std::string& t : tokens)
        text += t + "\r\n" + t + " 1 22222222222\r\n1.5\t" + t + "\t2\r\n3 4 " + t + "\r\n";
    TempDir tmp;
    file las;
    las.load(tmp.write("shapes.las", text));
    // Every short row from the first pattern is reported together in a single warning.
    EXPECT_TRUE(las.get_warnings().size() == 1) << "only the short rows are told";
    ASSERT_EQ(las.get_values().size(), static_cast<int>(tokens.size() * 4));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        double want = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), want);
        ASSERT_TRUE(r.ec == std::errc() && r.ptr == t.data() + t.size()) << t;
        // Token i occupies rows 4i to 4i+3, read from column 0, column 0, column 1 and column 2 in
        // turn.
        const int row = static_cast<int>(i * 4);
        const double got[] = {las.get_values().at(0, row), las.get_values().at(0, row + 1),
                              las.get_values().at(1, row + 2), las.get_values().at(2, row + 3)};
        for (double g : got) ASSERT_EQ(std::memcmp(&g, &want, sizeof g), 0) << t;
    }
}

}  // namespace

namespace {

// Everything a read made of a file, written out: each section's name and
// lines, the warnings, the data's width and load report, and the rows in
// `rows`; or the error.
std::string said_of(const file& las, const std::string& rows) {
    // Header lines become name|unit|data|description, free-text lines are written as they are, and
    // the section heading is the block's own name.
    std::string out;
    for (const auto& block : las.get_blocks()) {
        out += "~" + block->get_name() + "\n";
        if (auto text = std::dynamic_pointer_cast<text_headers>(block))
            for (int i = 0; i < text->size(); ++i) {
                const file_value& v = text->item_by_index(i);
                out += v.name + "|" + v.unit + "|" + v.data + "|" + v.description + "\n";
            }
        else if (auto free = std::dynamic_pointer_cast<lib::las::simple_headers>(block))
            for (int i = 0; i < free->size(); ++i) out += free->get(i) + "\n";
    }
    for (const std::string& w : las.get_warnings()) out += "warning: " + w + "\n";
    const auto& report = las.get_values().get_load_report();
    // The load report counts rows of another width and values that were not numbers.
    out += "columns " + std::to_string(las.get_values().get_column_count()) + ", DEPT at " +
           std::to_string(las.get_dept_index()) + ", other widths " + std::to_string(report.rows_other_width) +
           ", not numbers " + std::to_string(report.not_numbers) + "\n";
    return out + rows;
}

// to_chars without a format writes the shortest text that reads back as the same double, so equal
// row strings mean equal values; 32 characters hold the longest such text.
void add_row(std::string& rows, int row, const double* values, int count) {
    char text[32];
    rows += std::to_string(row) + ":";
    for (int i = 0; i < count; ++i) {
        const auto r = std::to_chars(text, text + sizeof text, values[i]);
        rows += " " + std::string(text, r.ptr);
    }
    rows += "\n";
}

// Any exception becomes the text of the result, so a failing load can be compared with a failing
// streamed read.
std::string as_loaded(const std::string& path) {
    file las;
    try {
        las.load(path);
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
    std::string rows;
    const auto& values = las.get_values();
    std::vector<double> row(static_cast<std::size_t>(values.get_column_count()));
    for (int r = 0; r < values.size(); ++r) {
        for (int c = 0; c < values.get_column_count(); ++c) row[static_cast<std::size_t>(c)] = values.at(c, r);
        add_row(rows, r, row.data(), values.get_column_count());
    }
    return said_of(las, rows);
}

// load_streamed hands every row to the callback with its index, values and count instead of
// keeping it, so the values table must stay empty.
std::string as_streamed(const std::string& path) {
    file las;
    std::string rows;
    try {
        las.load_streamed(path, [&](int row, const double* values, int count) { add_row(rows, row, values, count); });
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
    EXPECT_EQ(las.get_values().size(), 0) << path;
    return said_of(las, rows);
}

// `text` grown by a comment line to `size` bytes, so that what follows
// starts there.
void pad_to(std::string& text, std::size_t size) {
    ASSERT_GE(size, text.size() + 3);
    text += "#" + std::string(size - text.size() - 3, '-') + "\r\n";
}

// A file read in pieces reads as one read whole: the same sections, lines,
// code page, warnings, rows and errors, also where a line, a line end, or
// a letter's bytes straddle two pieces, or the letters that settle the code
// page come late.
TEST(LasReader, AStreamedReadSaysWhatAWholeLoadSays) {
    // The size of a read piece; the padded files below place bytes relative to its multiples.
    constexpr std::size_t piece = lib::las::detailed::kReadPiece;
    REQUIRE_SAMPLES(samples);
    TempDir tmp;
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(samples))
        if (entry.path().extension() == ".las") files.push_back(entry.path().string());
    ASSERT_GT(files.size(), 10u) << samples;

    const std::string wrapped = "~Version\nVERS. 2.0 :\nWRAP. YES : wrapped\n~Curves\nDEPT.M :\nA.X :\nB.Y :\n~A\n";
    // Hand-made files add cases the samples lack: a complete and a cut wrapped step, a step ending
    // inside a line, data before the curves, odd rows, an empty file and a UTF-8 byte order mark.
    files.push_back(tmp.write("wrapped.las", wrapped + "100.0\n1\n2\n100.5\n3 4\n"));
    files.push_back(tmp.write("wrapped_cut.las", wrapped + "100.0\n1\n2\n100.5\n3\n"));
    files.push_back(tmp.write("wrapped_in_line.las", wrapped + "100.0 1 2 100.5\n3 4\n"));
    files.push_back(tmp.write("data_first.las", "~A\n1 2 3\n~C\nDEPT.M :\nA.X :\n"));
    // A junk line before any section, a curve line without a colon, a bare "~" heading, blank
    // lines, a non-number, a comment row and no final line end.
    files.push_back(tmp.write("odd_rows.las", "junk\n~C\nDEPT.M :\nA.X\n~\nB.Y :\n~A\n1 x 3\n\n  \n2\n# 9 9\n3 4"));
    files.push_back(tmp.write("empty.las", ""));
    files.push_back(tmp.write("bom.las", "\xEF\xBB\xBF~W\r\nWELL. Скважина : имя\r\n~C\r\nDEPT.M :\r\n~A\r\n1\r\n"));

    // Windows text: a CR LF split by a piece's end, and a data line.
    const std::string head = "~Version\r\nVERS. 2.0 :\r\nWRAP. NO :\r\n~Well\r\nNULL. -1 :\r\nWELL. " +
                             rtl::utf8_to_cp1251("СКВАЖИНА") + " : well\r\n~Curve\r\nDEPT.M : depth\r\n" +
                             rtl::utf8_to_cp1251("НАГР.т") + " :\r\n~A\r\n";
    std::string split = head + "1 2\r\n";
    // "5 6\r\n" then starts at piece - 4, so its CR is the first piece's last byte and its LF the
    // second piece's first.
    pad_to(split, piece - 4);
    split += "5 6\r\n";  // the CR ends the first piece
    // "7 8\r\n" then starts at 2 * piece - 2, so the 7 and the blank end the second piece and the
    // 8 begins the third.
    pad_to(split, 2 * piece - 2);
    // The row "9 x 10" reads 9 and the null value -1 for x, and its extra 10 is dropped.
    split += "7 8\r\n9 x 10\r\n";  // the 8 starts the third
    files.push_back(tmp.write("split.las", split));
    // UTF-8 whose first letter straddles the pieces.
    std::string utf8 = "~Well\r\n";
    // Padding to piece - 9 puts the eight bytes "WELL.   " before piece - 1, so the first two-byte
    // Cyrillic letter has one byte in each piece.
    pad_to(utf8, piece - 1 - 8);
    utf8 += "WELL.   Скважина : имя\r\n~C\r\nDEPT.M :\r\n~A\r\n1\r\n";
    files.push_back(tmp.write("utf8.las", utf8));
    // DOS letters, all in the second piece, outnumber the first piece's
    // bytes that only Windows reads as letters.
    std::string dos = "~Well\r\nCOMP. \xC6\xC6\xC6 : company\r\n";
    // The three high bytes on the COMP line lie in the first piece; the code 866 letters come
    // after piece + 100, so the code page can only be settled once the second piece is read.
    pad_to(dos, piece + 100);
    dos += "WELL. " + rtl::utf8_to_cp866("ПРОБА ПРОБА") + " : well\r\n~C\r\nDEPT.M :\r\n~A\r\n1\r\n";
    files.push_back(tmp.write("dos.las", dos));

    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string whole = as_loaded(path), streamed = as_streamed(path);
        EXPECT_EQ(streamed, whole);
        if (path.find("utf8") != std::string::npos) EXPECT_NE(whole.find("WELL||Скважина|имя"), std::string::npos);
        if (path.find("dos") != std::string::npos) EXPECT_NE(whole.find("WELL||ПРОБА ПРОБА|well"), std::string::npos);
        if (path.find("split") != std::string::npos) {
            // Row 1 holds the values split around the CR LF, row 2 those split by the third piece,
            // and row 3 has its non-number as the null value -1.
            EXPECT_NE(whole.find("\n1: 5 6\n2: 7 8\n3: 9 -1\n"), std::string::npos) << whole.substr(0, 400);
            EXPECT_NE(whole.find("НАГР|т||"), std::string::npos) << whole.substr(0, 400);
        }
    }
}

// The address space the process holds.
std::size_t address_space_in_use() {
    // VmSize is given in kB, so it is multiplied by 1024; without that line, as off Linux, the
    // result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
    return 0;
}

// `body` run in a forked child whose address space may grow by `room`
// bytes beyond what it holds; what it returns, or how it died.
[[maybe_unused]] std::string with_room(std::size_t room, const std::function<std::string()>& body) {
    // The result comes back through a pipe because the cap and the body run only in the child; the
    // parent's memory is left untouched.
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The cap is the child's present address space plus the room, set as both the soft and the
        // hard limit.
        const rlim_t cap = address_space_in_use() + room;
        const rlimit limit{cap, cap};
        std::string said = ::setrlimit(RLIMIT_AS, &limit) == 0 ? body() : "no cap";
        (void)!::write(fds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The child's exit closes its write end, which ends this loop at end of file.
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal, for example on running out of memory, is reported by the
    // signal's number.
    if (!WIFEXITED(status)) said += "child died with signal " + std::to_string(WTERMSIG(status));
    return said;
}

// A log of 45 MB is read in pieces within 24 MB of room, where a whole
// load says memory ran short, naming the file; so does a read in pieces
// of a file whose one line is larger than the room. The room is an
// address-space cap, which the sanitizer's shadow memory cannot fit in, so
// only the normal build has this test.
#if !defined(__SANITIZE_ADDRESS__)
TEST(LasReader, AStreamedReadTakesTheMemoryOfALineAndAShortfallIsSaidAsOne) {
    TempDir tmp;
    // 60000 rows of 80 curves, checked to be over 40 MiB, well above the 24 MiB of room.
    const std::string text = lib::las::testing::generated_las_text(60000, 80);
    ASSERT_GT(text.size(), 40u << 20);
    const std::string log = tmp.write("log.las", text);
    // A single data line of 48 MiB, twice the room, which no read can hold.
    const std::string row = "1 " + std::string(48u << 20, '2') + "\r\n";
    const std::string line = tmp.write("line.las", "~C\r\nDEPT.M :\r\n~A\r\n" + row);
    const std::string said = with_room(24u << 20, [&] {
        std::string out;
        // Each read's outcome, a row count or the error text, is collected in the child and
        // returned through the pipe.
        const auto read = [&](const char* how, const std::string& path, bool streamed) {
            file las;
            int rows = 0;
            try {
                if (streamed)
                    las.load_streamed(path, [&](int, const double*, int) { ++rows; });
                else
                    las.load(path);
                out += std::string(how) + ": " + std::to_string(rows) + " rows\n";
            } catch (const std::exception& e) {
                out += std::string(how) + ": " + e.what() + "\n";
            }
        };
        read("streamed", log, true);
        read("whole", log, false);
        read("one line", line, true);
        return out;
    });
    EXPECT_EQ(said, "streamed: 60000 rows\nwhole: Not enough memory to read LAS file '" + log +
                        "'\none line: Not enough memory to read LAS file '" + line + "'\n");
}
#endif

}  // namespace
