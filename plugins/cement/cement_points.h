#pragma once
// The points file of a stage ("<n>.cem" in the well's "cement" folder):
// little-endian, no padding.
//   "CementDataV2" (12 bytes), the byte 1, N (int32), N names (int32
//   length L <= 51, then L bytes Windows-1251), M (int32), M points of a
//   double time and N floats.
//   "CementDataV1" (read only): tag, the byte 1, N, M, points; its columns
//   are fixed (six, a seventh "cem_plan_V" when N is above 6).
// A damaged file never yields more than it holds: counts and lengths are
// checked against what remains, and a file cut short keeps its whole points.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugins/cement/cement_data.h"
#include "plugins/cement/cement_protocol.h"

namespace cement {

constexpr int max_column_name = 51;

// The file's bytes for a table.
std::string encode_points(const ChartPoints& table);

enum class PointsRead {
    ok,           // the whole file was read
    truncated,    // its complete points were read, the rest was cut off
    bad_tag,      // neither layout: the default columns, no points
    bad_version,  // the byte after the tag is not 1: the default columns, no points
    bad_header,   // a count or name length the file cannot hold: the default columns
    unreadable,   // there, but not readable (or larger than any job's points): the default columns, no points
};

// Months of points at one a second; anything larger is no points file.
constexpr std::uint64_t max_points_file_bytes = std::uint64_t{256} << 20;

// Replaces table with the file's contents (or the default columns, see
// above).
PointsRead decode_points(const std::uint8_t* data, std::size_t size, ChartPoints& table);

// Writes the table (nothing when it holds no point) through a replacement
// file, so a crash never leaves half a points file. Throws
// std::runtime_error naming the file and the cause.
void save_points_file(const std::string& path, const ChartPoints& table);
// A missing file (ok) or one that cannot be read (unreadable) gives the
// default columns and no points.
PointsRead load_points_file(const std::string& path, ChartPoints& table);

// ---- the volumes the points hold -----------------------------------------------

// The volume a cycle of dt seconds adds at a flow (l/s), m3: none while
// waiting, at a flow of 0 or below, or over no time.
double step_volume(int kind, float flow, double dt);

// Stores a point at the date-time t holding the named values (a column no
// value names holds 0) and counts it among the running element's samples
// (null: none runs).
void add_point(ChartPoints& table, double t, const std::map<AnsiString, float>& values,
               CementProgramElement* running);

// Adds one sample to the element's sums and pressure extremes.
void add_sample(CementProgramElement& e, float rate, float density, float pressure);

// Recomputes "cem_V" and "cem_Vsumm" of the points stored between the
// date-times a and b (b 0: up to the last point) at the running element's
// kind (null: none runs, nothing is pumped). The point at which the
// running element began starts the stage volume afresh; a gap between two
// points adds no more than max_gap_s of flow. The index of the last point
// recomputed, or -1 when none was.
int reintegrate(ChartPoints& table, double a, double b, const CementProgramElement* running, double max_gap_s);

// What an element pumped on record when it closes, m3: the stage volume of
// the last point when that point is the element's own, else 0 (which a
// measured 0 cannot be told from: element_volume_on_record tells).
float element_volume(const ChartPoints& table, const CementProgramElement& e);
// Whether the element's volume is on record: the last point is its own.
bool element_volume_on_record(const ChartPoints& table, const CementProgramElement& e);

// What an element's own recorded points give: its samples (rates,
// densities, pressure extremes) and its volume, the stage volume of its last
// point (not a number without a point). Its points are those from its start
// to its end (to the last point while it runs); the programme keeps times
// to the second only, so a point of the second it began in that the element
// before stored, or one of the second it ended in that the next stored, is
// told apart by the stage volume starting afresh there.
struct ElementRecord {
    int samples = 0;
    float rate_sum = 0, density_sum = 0;
    float P_min = CementProgramElement::no_pressure(), P_max = CementProgramElement::no_pressure();
    float volume = CementProgramElement::no_value();
    double last_time = 0;  // of its last point; 0 without one
};
ElementRecord element_record(const ChartPoints& table, const TProgram& program, int i);

// Where an element's run ends as far as the files know it: its end once
// done; while it runs (or a stage stopped or cut off in it left it so) it
// has none yet, and its last point stands for it (its start without one),
// never a time before its start. One that never started: its start.
double element_end(const ChartPoints& table, const TProgram& program, int i);

// A stretch of a started element longer than gap_min_s with no point
// stored: a crash and the restart after it, a recording broken off, a
// silent line. What was pumped there was never counted (nothing is made up
// for it), so the element's volume is only a lower bound. Date-times.
struct PointsGap {
    int element = -1;
    double from = 0, to = 0;
    double seconds() const { return (to - from) * 86400; }
    // The span as it is told: the whole seconds its start and its end fall
    // in (seconds as the date-times count them), and the length their
    // difference, so that the three always agree.
    std::int64_t first_second() const;
    std::int64_t last_second() const;
    std::int64_t whole_seconds() const { return last_second() - first_second(); }
};
// A frame's hold: as much as the volumes carry over a stretch without
// points when they are counted again from the points.
constexpr double gap_min_s = double(StationLink::frame_hold_ms) / 1000.0;
// The gaps of each started element in element order, then time order:
// between its start, its points and, once done, its end.
std::vector<PointsGap> points_gaps(const ChartPoints& table, const TProgram& program, double min_s = gap_min_s);
// Sets each element's lower_bound from the spans without points: an
// element that pumps (any kind but waiting) with such a span has pumped at
// least its volume.
void mark_lower_bounds(TProgram& program, const ChartPoints& table);

}  // namespace cement
