#pragma once
// The report files of a stage: the per-element report values in the
// programme file, the stage report data ("cement_program_<n>.rpt", section
// "Report"), the stage diagram (a real-time block file in "report") and
// the stage remarks ("report/cem_V.rem", appended to).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gti/registr_old/pore_construction.h"
#include "library/storage/file_storage.h"
#include "plugins/cement/cement_data.h"
#include "plugins/cement/cement_points.h"

namespace cement {

// What the report takes from the hub's well data: a copy made under the
// hub lock, so the files are written without holding it.
struct WellReportInfo {
    AnsiString number;  // the well folder name
    AnsiString area, kust, category, customer, party, party_chief;
    std::vector<pore::ConstrElement> construction;
    double construction_length = 0;
    double bit_diameter = 0;
    // One per column of the points table; a column the parameter table does
    // not know gets its name in all four texts and the limits 0 and 100.
    std::vector<FileStorageParam> params;
};

// The element's report values: its sums from the element before it and,
// unless remaking, its averages from the samples gathered, the sums reset
// for the next element. An index outside the programme does nothing.
void element_report_values(CementData& data, int i, bool remake);
// The element's report values as they stand into section "Item<i>" of the
// programme file (with "Report"/"version" = "1.0"); unless remaking, the
// averages and pressures too. An index outside the programme does nothing.
void save_element_report(const std::string& programme_path, const CementData& data, int i, bool remake);
// Both, in turn.
void write_element_report(const std::string& programme_path, CementData& data, int i, bool remake);
// The programme (save_programme) with the report values of the elements
// `reports` names (element to remake), in one rewrite of the file: a cut
// leaves an element's end with its values or neither. Does nothing when
// the programme is empty.
// With `values_to` (values_to_text of the last point the values were made
// from) it goes into "Main"/"values_to", so that a reader can tell the
// programme's rows and the report data's totals of one moment from those
// of two.
void save_programme_with_reports(const std::string& path, CementData& data, TReportOptions& report,
                                 const std::map<int, bool>& reports, const std::string* values_to = nullptr);

// The moment values go to as the job's files carry it: the date-time of the
// last point they were made from, "yyyy-mm-dd hh:mm:ss.zzz" (text order is
// time order); empty for none.
std::string values_to_text(double t);
// The last point's moment of a table (values_to_text), empty for none.
std::string values_to_text(const ChartPoints& points);

// The stage report data (base_path + ".rpt"), the diagram and the remarks
// (a mark at each started element's first point, and one at the start of
// each silence of the line). The report data say the moment its values go
// to ("values_to", the last point's) and the element running then
// ("running_item", -1 for none), as the programme written with them does.
// base_path is ".../cement/cement_program_<n>"; the report data is made
// whole as base_path + ".rpt.new" and renamed over the old (which is never
// read); the diagram goes to
// ".../cement/report/<well>_<n>.realtim". The remarks are appended last and
// whole, and only those the remarks file does not hold yet, so that a call
// made again (every few seconds while the stage records, or after a
// failure) never repeats them. `recording`: how the recording of a stage
// left running stands, for its "not_finished".
// Throws std::runtime_error naming a file that could not be written (or a
// link or special file standing where one belongs). Returns how many points the diagram
// left out for a time that is no date it can carry.
int write_report_data(const std::string& base_path, int stage, const CementData& data, TReportOptions& report,
                      const ChartPoints& points, const WellReportInfo& well,
                      Recording recording = Recording::stopped);

// The stage remarks of the points: a mark at each started element's first
// point (but element `held_back`'s: -1 for none) and one at the start of
// each silence of the line, in time order, each line ending in CR LF.
std::string stage_remarks(const CementData& data, const ChartPoints& points, int held_back = -1);
// Appends to the remarks file `rem` the lines of `remarks` it does not hold
// yet, whole or not at all. Throws std::runtime_error naming the file.
void append_remarks(const std::string& rem, const std::string& remarks);
// The remarks file of the stage whose base path is `base_path`.
std::string remarks_path(const std::string& base_path);

// The section "Report" of a report data file as name and value pairs in
// file order; empty for a missing file.
std::vector<std::pair<std::string, std::string>> read_report_data(const std::string& path);

// Empty for a stage whose programme ran to its end or has no element
// running; else that the stage was not finished, which element was running
// (`recording`), when it began and the moment of the last point its values
// and the totals go to (report data key "not_finished").
std::string not_finished_text(const CementData& data, const ChartPoints& points,
                              Recording recording = Recording::stopped);

// "0 0 <time> 0  \"<name>\" 0 0 7 16777215": one remark of the stage
// remarks file, the name escaped to one line.
std::string remark_line(std::uint32_t unix_time, const AnsiString& name);
// The remark of a silence of the station's line: from when to when.
std::string silence_text(const CementData::Silence& s);

// "hh:mm:ss" of a whole second as the date-times count them.
std::string clock_of_second(std::int64_t second);

// A span of an element without points (cement_points.h): from when to
// when and how long, in the same whole seconds, and that the element's
// volume is only a lower bound.
std::string gap_text(const PointsGap& g, const TProgram& program);

// The lines the report data gives the spans without points ("no_points1"
// on): each span's gap_text, every one of them.
std::vector<std::string> gap_lines(const std::vector<PointsGap>& gaps, const TProgram& program);
// The report program's template has rows for listed_gaps_max of those
// lines. For more spans its last row takes this line instead (key
// "more_no_points"): how many more there are, how long they last together,
// and that each is in the report data (`report_data_name`) with its times.
// Empty when every line has its row.
inline constexpr std::size_t listed_gaps_max = 8;
std::string more_gaps_line(const std::vector<PointsGap>& gaps, const std::string& report_data_name);

}  // namespace cement
