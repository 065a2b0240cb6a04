/*
 * Reads back each output of the road with the station's own readers and turns it into an Outcome,
 * which holds the step's name, lines whose first is the headline, and a failure text. The read_*
 * functions do not depend on each other and share only the helpers in the anonymous namespace:
 * size, presence, text lines and record count. Many checks set failure only while it is still
 * empty, so a step's first problem is usually the one reported. Reader exceptions are mostly
 * caught where they arise and turned into the failure or into part of a line.
 */
#include "tools/road/outputs.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "library/LAS_file.h"
#include "library/graphics/graphics_column.h"
#include "library/graphics/planshet.h"
#include "library/storage/file_storage.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/text.h"
#include "platform/ui/canvas.h"
#include "plugins/cement/cement_data.h"
#include "plugins/cement/cement_files.h"
#include "plugins/cement/cement_points.h"
#include "plugins/cement/cement_report.h"
#include "tools/road/trip_picture.h"
#include "tools/station_host/trip_files.h"

#ifdef STATION_ROAD_REPORT
#include "programs/grouttab/oo_calc_auto.h"
#include "programs/grouttab/report.h"
#include "programs/grouttab/report_template.h"
#include "programs/grouttab/uno_server.h"
#include "tools/road/office.h"

// The lines the plug-in writes for the spans without points fill the
// template's rows for them, no more and no fewer.
static_assert(grouttab::kTemplateGapRows == int(cement::listed_gaps_max));
#endif

namespace road {

namespace fs = std::filesystem;

namespace {

// Uses the error_code overload, so a missing or unreadable file gives the text "no size" in the
// headline instead of throwing.
std::string size_of(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? std::string("no size") : std::to_string(n) + " bytes";
}

// Returns true and sets o.failure when path is not a regular file, which includes a folder at that
// path. Callers then return early or skip that file's line.
bool missing(Outcome& o, const std::string& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return false;
    o.failure = "'" + path + "' is not there";
    return true;
}

// Splits the file at '\n' and drops one trailing '\r', so "a\r\nb\n" gives {"a", "b"}, with no
// empty entry after the final newline. When os::read_file returns nonzero, the result is an empty
// list.
std::vector<std::string> text_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::string bytes;
    if (os::read_file(path, bytes) != 0) return lines;
    for (std::size_t at = 0; at < bytes.size();) {
        auto end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string l = bytes.substr(at, end - at);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
        at = end + 1;
    }
    return lines;
}

// Gives the record count of a time file through a FileStorage table, or -1 with the exception's
// text in why when add_file throws.
int records_of(const std::string& path, std::string& why) {
    FileStorage table;
    try {
        table.add_file(path, false);
    } catch (const std::exception& e) {
        why = e.what();
        return -1;
    }
    return table.get_data_size();
}

}  // namespace

// The headline is "trip N in WELL", followed by the data-file table's description split into
// lines. The step fails when no file of the trip exists with at least one record. Log files are
// read only when their paths are given.
Outcome read_recording(const std::string& well, int trip, const std::string& host_log, const std::string& console_log) {
    Outcome o{"1 recording", {"trip " + std::to_string(trip) + " in " + well}, {}};
    try {
        const auto files = station_host::read_trip_files(well, trip);
        std::string text = station_host::describe(files);
        // When no '\n' is left, substr with npos - at takes the rest of the text, and at jumps to
        // the end to stop the loop.
        for (std::size_t at = 0; at < text.size();) {
            const auto end = text.find('\n', at);
            o.lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        bool any = false;
        // One existing file with a record is enough. Files that exist but are empty do not count.
        for (const auto& f : files) any = any || (f.exists && f.records > 0);
        if (!any) o.failure = "no record of trip " + std::to_string(trip) + " in " + well;
    } catch (const std::exception& e) {
        o.failure = e.what();
    }
    if (!host_log.empty()) {
        int plugins = 0;
        // Only lines that begin with "plug-in " are copied. When none are found, that fact is
        // reported as a line, not as a failure.
        for (const auto& l : text_lines(host_log))
            if (l.rfind("plug-in ", 0) == 0) {
                o.lines.push_back(l);
                ++plugins;
            }
        if (plugins == 0) o.lines.push_back("no plug-in loaded");
    }
    if (!console_log.empty()) {
        std::string done;
        // Each later "done: " line replaces the earlier one, so the last end-of-session line in
        // the log is the one reported.
        for (const auto& l : text_lines(console_log))
            if (l.rfind("done: ", 0) == 0) done = l.substr(6);
        // A missing end of session becomes the failure only when the recording itself read back.
        // Otherwise the recording's failure is kept.
        if (done.empty() && o.failure.empty()) o.failure = "the console did not end its session";
        o.lines.push_back("console: " + (done.empty() ? std::string("no end of session") : done));
    }
    return o;
}

// The picture's pixels decide success. The chart model rebuilt from the time file only adds words
// to the headline, and an error while building it is appended to the line, not made the failure.
Outcome read_chart(const std::string& png, const std::string& time_file) {
    Outcome o{"2 chart", {}, {}};
    if (missing(o, png)) return o;
    ui::TBitmap picture;
    try {
        picture.LoadFromFile(png);
    } catch (const std::exception& e) {
        o.failure = e.what();
        return o;
    }
    // Counts pixels that are exactly blue, red or green. Anti-aliased or other colours do not
    // count, and a picture with none of these fails.
    long inked = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const ui::TColor c = picture.Pixel(x, y);
            inked += c == ui::clBlue || c == ui::clRed || c == ui::clGreen;
        }
    std::string line = png + ": " + size_of(png) + ", " + std::to_string(picture.Width()) + " x " +
                       std::to_string(picture.Height()) + " pixels";
    // What the picture shows, in the words a person reads it in: the chart
    // of the same time file, built as the picture was.
    if (!time_file.empty()) {
        try {
            // Built at the picture's own width and height, so which curves fit and which are left
            // out match what was drawn.
            const TripChartModel chart = trip_chart(time_file, picture.Width(), picture.Height());
            // The curves that draw a line; a parameter no record gave a value
            // shows its header only, and one the width left no room for is
            // not on the picture: both are named.
            const int curves = chart.curves_drawn();
            line += ": " + std::to_string(curves) + (curves == 1 ? " curve" : " curves") + " over " +
                    std::to_string(chart.records) + (chart.records == 1 ? " record" : " records");
            // Times are in days, so the span in seconds is divided by 86400. A span of 3600 s
            // starting at 10:00 stays within one day and prints "hh:nn:ss". A span that passes
            // midnight, or lasts a day or more, also prints the date.
            const double first = chart.first_time, last = first + chart.span_seconds / 86400;
            const char* form = last - first >= 1 || int(first) != int(last) ? "dd.MM.yyyy hh:nn:ss" : "hh:nn:ss";
            line += ", " + rtl::FormatDateTime(form, first) + "\u2013" + rtl::FormatDateTime(form, last);
            // Joins names with ", ", giving "A, B, C"; one name is given alone.
            const auto named = [](const std::vector<std::string>& names) {
                std::string said;
                for (const std::string& n : names) said += (said.empty() ? "" : ", ") + n;
                return said;
            };
            std::vector<std::string> empty;
            for (const ChartCurve& c : chart.curves)
                if (!c.has_values) empty.push_back(c.title);
            if (!empty.empty()) line += "; no value recorded: " + named(empty);
            if (!chart.left_out.empty())
                line += "; left out for want of room (" + std::to_string(chart.left_out.size()) +
                        "): " + named(chart.left_out);
        } catch (const std::exception& e) {
            line += ": its trip cannot be read (" + std::string(e.what()) + ")";
        }
    }
    o.lines.push_back(line);
    if (inked == 0) o.failure = "the chart '" + png + "' shows no curve";
    return o;
}

// Reads the file row by row through load_streamed, so only the row count and the index curve's
// first and last values are kept in memory. Header blocks are inspected after the load.
Outcome read_las(const std::string& path) {
    Outcome o{"2 LAS", {}, {}};
    if (missing(o, path)) return o;
    // The rows go by, told by their count and the index curve's first and
    // last values: a log of weeks is read in the memory of a row.
    lib::las::file las;
    int rows = 0;
    bool indexed = false;  // the rows have a first value
    double first = 0, last = 0;
    try {
        las.load_streamed(path, [&](int row, const double* values, int count) {
            // A later data section's rows stand for the file's, as in a
            // whole load.
            rows = row + 1;
            // Reflects only the last row seen. A last row with no values leaves the index span out
            // of the headline.
            indexed = count > 0;
            if (!indexed) return;
            if (row == 0) first = values[0];
            last = values[0];
        });
    } catch (const std::exception& e) {
        o.failure = e.what();
        return o;
    }
    auto curves = las.get_curve_block();
    std::string head = path + ": " + size_of(path) + ", " + std::to_string(rows) + " rows, " +
                       std::to_string(curves->size()) + " curves";
    // The span is given only when rows were seen, the last row had values and a curve block exists
    // to name the index curve and its unit.
    if (rows > 0 && indexed && curves->size() > 0)
        head += ", " + curves->item_by_index(0).name + " " + rtl::FloatToStr(first) + " - " + rtl::FloatToStr(last) +
                " " + curves->item_by_index(0).unit;
    head += ", " + std::to_string(las.get_warnings().size()) + " warnings";
    o.lines.push_back(head);
    std::string names = "  curves:";
    for (int i = 0; i < curves->size(); ++i) names += " " + curves->item_by_index(i).name;
    o.lines.push_back(names);
    // The well items a reader of the log finds blank (LAS 2.0 lets them be,
    // but the office fills them by hand).
    std::string empty;
    auto well = las.get_well_block();
    for (int i = 0; i < well->size(); ++i)
        if (rtl::Trim(well->item_by_index(i).data).empty())
            empty += (empty.empty() ? "" : ", ") + well->item_by_index(i).name;
    o.lines.push_back("  empty well fields: " + (empty.empty() ? std::string("none") : empty));
    for (const auto& w : las.get_warnings()) o.lines.push_back("  warning: " + w);
    // An empty data section is the only condition here that makes the step fail. Warnings and
    // blank well fields are only listed.
    if (rows == 0) o.failure = "'" + path + "' holds no data row";
    return o;
}

// Lists the package with the archiver, extracts it to a temporary folder, groups members that form
// compressed real-time files, and loads each group back as a table. The temporary folder is
// removed before and after.
Outcome read_package(const std::string& package, const std::string& seven_zip) {
    Outcome o{"3 package", {}, {}};
    if (missing(o, package)) return o;
    // Runs the archiver with args and collects its output lines. It returns false, and sets
    // o.failure, when the program cannot start, when read_lines gives no code, or when the exit
    // code is nonzero. The archiver's last output line is added to the failure text.
    auto run = [&](const std::vector<std::string>& args, std::vector<std::string>& out) {
        os::Process p;
        os::SpawnOptions s;
        s.program = seven_zip;
        s.args = args;
        s.capture_output = true;
        std::string error;
        if (!p.start(s, &error)) {
            o.failure = "cannot start " + seven_zip + ": " + error;
            return false;
        }
        const auto code = p.read_lines([&](const std::string& l) { out.push_back(l); }, 120000);
        if (!code || *code != 0) {
            o.failure = seven_zip + " " + args.front() + " failed on '" + package + "'" +
                        (out.empty() ? std::string() : ": " + out.back());
            return false;
        }
        return true;
    };
    std::vector<std::string> listing;
    // 7-Zip's -slt gives each member as "Path = ..." and "Size = ..." lines, and -ba drops the
    // header. A failed listing ends the step.
    if (!run({"l", "-slt", "-ba", "--", package}, listing)) return o;
    std::vector<std::pair<std::string, std::string>> members;  // name, size
    for (const auto& l : listing) {
        if (l.rfind("Path = ", 0) == 0) members.push_back({l.substr(7), ""});
        // A size attaches to the last member named before it. Size lines that come before any path
        // are ignored.
        if (l.rfind("Size = ", 0) == 0 && !members.empty()) members.back().second = l.substr(7);
    }
    // The folder is named after the process id so concurrent runs do not share it. It is cleared
    // first so stale files from a previous run cannot be read as this package's.
    const fs::path into = fs::temp_directory_path() / ("station_road_package_" + std::to_string(::getpid()));
    (void)os::remove_tree(into.string());
    std::vector<std::string> ignored;
    // A failed extraction still reports the listing, but the tables below are then only counted
    // and not loaded.
    const bool extracted = run({"x", "-y", "-o" + into.string(), "--", package}, ignored);
    o.lines.push_back(package + ": " + size_of(package) + ", " + std::to_string(members.size()) + " files" +
                      (extracted ? ", extracted" : ""));
    // A real-time file travels as the eight parts of its compressed form
    // (NAME.params ... NAME.values): told once, read back as a table.
    static const char* const parts[] = {".params",    ".text",      ".time",      ".depth_z",
                                        ".depth_cur", ".lag_depth", ".operation", ".values"};
    // Returns the name without its part suffix, or empty for other files. The name must be longer
    // than the suffix: "0001.realtim.values" gives "0001.realtim", while ".values" alone is not a
    // part.
    auto base_of = [](const std::string& name) {
        for (const char* p : parts) {
            const std::string suffix = p;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return name.substr(0, name.size() - suffix.size());
        }
        return std::string();
    };
    std::map<std::string, std::pair<int, long long>> tables;  // base -> parts, bytes
    for (const auto& [name, size] : members) {
        const std::string base = base_of(name);
        double bytes = 0;
        // Sizes that are not numeric, or are negative, count as 0 bytes.
        if (!rtl::TryStrToFloat(size, bytes) || bytes < 0) bytes = 0;
        if (!base.empty()) {
            ++tables[base].first;
            tables[base].second += static_cast<long long>(bytes);
        } else
            o.lines.push_back("  " + name + ": " + size + " bytes");
    }
    // The std::map keeps bases in sorted order, so the lines come out in name order whatever the
    // archive's order was.
    for (const auto& [base, count] : tables) {
        std::string line =
            "  " + base + ": " + std::to_string(count.first) + " parts, " + std::to_string(count.second) + " bytes";
        if (extracted) {
            FileStorage table;
            try {
                // Loads all parts of the base together from the extracted folder. The first table
                // that cannot be read becomes the step's failure.
                table.load_compr_rt((into / base).string());
                line += ", " + std::to_string(table.get_data_size()) + " records, " +
                        std::to_string(table.get_params_count()) + " parameters";
            } catch (const std::exception& e) {
                line += ", unreadable: " + std::string(e.what());
                if (o.failure.empty()) o.failure = "'" + base + "' of the package cannot be read: " + e.what();
            }
        }
        o.lines.push_back(line);
    }
    (void)os::remove_tree(into.string());
    // An empty package fails only when nothing else already has.
    if (o.failure.empty() && members.empty()) o.failure = "the package '" + package + "' holds no file";
    return o;
}

// Reads one cementing stage from the station's folder: the well's last stage, then the programme,
// then the report data, the points and the diagram. Each of the last three is reported only when
// its file is present; a missing one sets the failure.
Outcome read_cementing(const std::string& station, const std::string& well, int stage) {
    Outcome o{"4 cementing", {"stage " + std::to_string(stage) + " of well " + well + " in " + station}, {}};
    const fs::path cement = fs::path(station) / well / "cement";
    const std::string n = std::to_string(stage);
    // A stage other than the last one is reported as a failure, but the named stage's files are
    // still read.
    const int last = cement::load_last_stage((cement / "cement.ini").string());
    if (last != stage) o.failure = "the well's last stage is " + std::to_string(last) + ", not " + n;

    const std::string programme = (cement / ("cement_program_" + n + ".ini")).string();
    CementData job;
    TReportOptions report;
    std::vector<std::string> warnings;
    // The programme names its fluids by their place in the station's fluids
    // list: read first, as the plug-in reads it.
    const std::string fluids = (fs::path(station) / "params" / "cement" / "cement_rastvor.ini").string();
    std::error_code ec;
    // When the fluids list is missing, the programme is still loaded; only a warning line records
    // the gap.
    if (fs::is_regular_file(fluids, ec))
        cement::load_fluids(fluids, job);
    else
        warnings.push_back("no fluids list '" + fluids + "'");
    if (!cement::load_programme(programme, job, report, &warnings)) {
        o.failure = "no programme '" + programme + "'";
        return o;
    }
    // The programme is opened again as a plain ini so that volumes can be shown as written. The
    // loaded job only gives the element names and states.
    const rtl::IniFile ini(programme);
    // A volume as the programme says it: nobody measured an empty one, and
    // a sum that lacks one says so in words.
    const auto volume = [&](std::size_t i, const char* key) {
        const std::string text = ini.ReadString("Item" + std::to_string(i), key, "");
        double v = 0;
        if (rtl::TryStrToFloat(text, v)) return rtl::FormatFloat("0.000", v) + " m3";
        return text.empty() ? std::string("not measured") : "\"" + text + "\"";
    };
    int done = 0;
    for (const auto& e : job.program) done += e.mode == cement::state_done;
    // The total is the last item's Vsumm. A programme with no elements reports "0.000 m3" without
    // reading the ini.
    o.lines.push_back(programme + ": " + size_of(programme) + ", " + std::to_string(job.program.size()) +
                      " elements, " + std::to_string(done) + " done, " +
                      (job.program.empty() ? std::string("0.000 m3") : volume(job.program.size() - 1, "Vsumm")) +
                      " in all");
    for (std::size_t i = 0; i < job.program.size(); ++i)
        o.lines.push_back("    " + job.program[i].name + ": " + volume(i, "V_inc"));
    for (const auto& w : warnings) o.lines.push_back("  warning: " + w);
    // An empty programme also fails, because there is nothing done to show.
    if (o.failure.empty() && (job.program.empty() || done != int(job.program.size())))
        o.failure = "the programme's elements were not all done";

    const std::string rpt = (cement / ("cement_program_" + n + ".rpt")).string();
    if (!missing(o, rpt)) {
        const auto values = cement::read_report_data(rpt);
        std::string name;
        // When several "name" entries exist, the last one wins. When there is none, the well
        // prints as "".
        for (const auto& [k, v] : values)
            if (k == "name") name = v;
        o.lines.push_back(rpt + ": " + size_of(rpt) + ", " + std::to_string(values.size()) + " report values, well \"" +
                          name + "\"");
    }
    const std::string cem = (cement / (n + ".cem")).string();
    if (!missing(o, cem)) {
        ChartPoints points;
        const auto read = cement::load_points_file(cem, points);
        o.lines.push_back(cem + ": " + size_of(cem) + ", " + std::to_string(points.points.size()) + " points, " +
                          std::to_string(points.columns.size()) + " columns");
        // A partial read still reports the points and columns it got, then fails the step when
        // nothing failed before.
        if (read != cement::PointsRead::ok && o.failure.empty()) o.failure = "'" + cem + "' did not read whole";
    }
    const std::string diagram = (cement / "report" / (well + "_" + n + ".realtim")).string();
    if (!missing(o, diagram)) {
        std::string why;
        const int records = records_of(diagram, why);
        // A negative count from records_of means unreadable, and its reason replaces the count in
        // the line.
        o.lines.push_back(diagram + ": " + size_of(diagram) + ", " +
                          (records < 0 ? "unreadable: " + why : std::to_string(records) + " records"));
        if (records < 0 && o.failure.empty()) o.failure = "'" + diagram + "': " + why;
    }
    return o;
}

// Opens the spreadsheet through the office client and checks every template cell that holds a
// token. The step fails when any token text remains in those cells. The office is stopped after
// the try, whether or not reading succeeded.
Outcome read_report(const std::string& xls, const std::string& profile) {
    Outcome o{"5 report", {}, {}};
    if (missing(o, xls)) return o;
#ifdef STATION_ROAD_REPORT
    try {
        use_private_office(profile);
        grouttab::OOCalcAuto oo(grouttab::office_server_factory());
        if (!oo.connect()) {
            o.failure = "no office to read the report with: " + oo.connect_error();
            return o;
        }
        oo.open_document(true, xls);
        oo.select_sheet_by_index(0);
        // The first pass finds the smallest row that holds any "%!%" item token. Item rows repeat
        // per programme element, and only the first element's row is shown in the cells line.
        int tokens = 0, left = 0, errors = 0, first_item_row = -1;
        for (const auto& c : grouttab::report_template_cells())
            if (c.text.find("%!%") != std::string::npos && (first_item_row < 0 || c.row < first_item_row))
                first_item_row = c.row;
        std::string cells;
        for (const auto& c : grouttab::report_template_cells()) {
            const bool item = c.text.find("%!%") != std::string::npos;
            // Only cells whose template text holds "%%" or "%!%" are counted as token cells.
            if (c.text.find("%%") == std::string::npos && !item) continue;
            ++tokens;
            const std::string text = grouttab::cell_value_text(oo.read_cell(2, c.column, c.row));
            // A token still present in the filled cell means the report program did not replace
            // it.
            if (text.find("%%") != std::string::npos || text.find("%!%") != std::string::npos) ++left;
            // Cells filled with the error text are counted and told, but do not fail the step.
            if (text == grouttab::kTokenError) ++errors;
            // The well, the times and volumes, and the first element's row
            // tell the job.
            static const char* const shown[] = {"%%name",   "%%date",  "%%start_time", "%%end_time",
                                                "%%buf_V",  "%%cem_V", "%%prod_V",     "%%Vsumm",
                                                "%!%start", "%!%name", "%!%V_inc"};
            bool show = false;
            for (const char* k : shown) show = show || c.text == k;
            // Job-level tokens are shown wherever they are, and item tokens only on the first item
            // row.
            if (show && (!item || c.row == first_item_row)) {
                if (!cells.empty()) cells += "; ";
                cells += c.text + " \"" + text + "\"";
            }
        }
        oo.close_document();
        o.lines.push_back(xls + ": " + size_of(xls) + ", " + std::to_string(tokens) + " token cells, " +
                          std::to_string(left) + " left unfilled, " + std::to_string(errors) + " \"" +
                          grouttab::kTokenError + "\"");
        o.lines.push_back("  cells: " + cells);
        if (left > 0) o.failure = std::to_string(left) + " token cells of '" + xls + "' were left unfilled";
    } catch (const std::exception& e) {
        o.failure = "'" + xls + "': " + e.what();
    }
    grouttab::stop_started_office(false);
#else
    (void)profile;
    // Without the office client built in, any report that is present counts as a failure.
    o.failure = "the report program's office client is not built (no LibreOffice SDK)";
#endif
    return o;
}

}  // namespace road
