#include "tools/road/trip_picture.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

#include "library/graphics/graphics_column.h"
#include "library/graphics/mouse_events.h"
#include "library/graphics/planshet.h"
#include "library/number_conv.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numbers.h"
#include "platform/ui/canvas.h"
#include "tools/road/trip_output.h"
#include "tools/station_host/trip_scan.h"

namespace road {

namespace {

namespace gr = lib::graphics;

constexpr const char* kBottom = "забой";
constexpr const char* kBit = "глубина_долота";
// The narrowest column that still shows three curves' titles and ranges.
constexpr int kMinColumn = 120;
constexpr int kPerColumn = 3;
// Where a curve's values come from: a column of the time file, or a depth.
constexpr int kFromBottom = -1;
constexpr int kFromBit = -2;
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// A number as the scales print it, without the binary fraction's tail
// (0.30000000000000004).
double clean(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.12g", v);
    const double c = std::strtod(text, nullptr);
    return c == 0 ? 0 : c;
}

// The smallest of 1, 2 and 5 times a power of ten that is at least
// `at_least` (a scale's ends and grid then print short).
double round_step(double at_least) {
    if (!(at_least > 0) || !std::isfinite(at_least)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(at_least)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= at_least * (1 - 1e-9)) return m * power;
    return 10 * power;
}

struct Scale {
    double left = 0, right = 1, step = 0.2;
    // The scale of a curve that holds still: it stands at one place across
    // its column (place_on), where another steady curve may lie.
    bool steady = false;
};

// The values lo..hi on a scale whose ends are whole multiples of a round
// step, at most seven steps across: the finest such step.
Scale round_scale(double lo, double hi) {
    Scale s;
    if (!(hi > lo)) hi = lo + 1;
    for (double at_least = (hi - lo) / 6;; at_least = s.step * 1.01) {
        s.step = round_step(at_least);
        s.left = clean(std::floor(lo / s.step + 1e-6) * s.step);
        s.right = clean(std::ceil(hi / s.step - 1e-6) * s.step);
        if ((s.right - s.left) / s.step <= 7 + 1e-6 || !std::isfinite(s.step)) break;
    }
    if (!(s.right > s.left)) s.right = clean(s.left + s.step);
    return s;
}

// A scale of at least `least` (and at most twice that) whose ends are
// whole multiples of a round step and which puts `value` at `place` across
// it, give or take a sixteenth of its width: curves at a quarter, a half and
// three quarters of one column then stand at least an eighth of it apart,
// whatever their values. The roundest such ends.
Scale placed_scale(double value, double least, double place) {
    constexpr double kOff = 1.0 / 16;
    if (!(least > 0) || !std::isfinite(least) || !std::isfinite(value)) return Scale{};
    std::optional<Scale> best;
    double best_step = 0;
    for (double e = round_step(least / 20); e <= least * (1 + 1e-9); e = round_step(e * 1.01)) {
        for (double n = std::ceil(least / e - 1e-9); n * e <= 2 * least * (1 + 1e-9); ++n) {
            const double span = n * e;
            const double left = clean(std::round((value - place * span) / e) * e);
            if (!(std::fabs((value - left) / span - place) <= kOff + 1e-9)) continue;
            if (!best || e > best_step) {
                best = Scale{left, clean(left + span), round_step(span / 6), true};
                best_step = e;
            }
            break;
        }
    }
    // (the finest step has eight and more to the span, so it always places)
    return best ? *best : Scale{};
}

// A scale taken from a curve's own values lo..hi: it holds every one of
// them with room on both sides, so that none lies on the column's frame or
// is taken for a value beyond the scale, and it spans at least a hundredth
// of the values' size (and `least`), so that a curve's noise does not swing
// across the column. A curve that holds (nearly) still stands at `place`
// across its column (a fraction of its width), so that steady curves
// sharing a column are each given a place of their own and none hides
// another, on a scale of at least three times that span and `at_rest`: a
// pump standing at 0 is shown on a scale of strokes, not of thousandths.
Scale values_scale(double lo, double hi, double least = 0, double place = 0.5, double at_rest = 0) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return round_scale(0, 1);
    const double readable = std::max(std::max(std::fabs(lo), std::fabs(hi)) / 100, least);
    const double middle = lo / 2 + hi / 2;
    if (hi - lo >= readable / 4 && readable > 0) {
        const double span = std::max(hi - lo, readable);
        const double from = std::min(lo, middle - span / 2), to = std::max(hi, middle + span / 2);
        const double margin = (to - from) / 20;
        return round_scale(from - margin, to + margin);
    }
    const double span = std::max(3 * (readable > 0 ? readable : 1), at_rest);
    const Scale sc = placed_scale(middle, span, place);
    if (!(sc.left < lo && hi < sc.right)) return round_scale(middle - place * span, middle + (1 - place) * span);
    return sc;
}

// The round values strictly inside the scale, a step apart.
std::vector<double> grid_values(const Scale& s) {
    std::vector<double> values;
    if (!(s.step > 0)) return values;
    const double span = s.right - s.left;
    for (double k = std::ceil(s.left / s.step - 1e-6); values.size() < 40; ++k) {
        const double v = clean(k * s.step);
        if (v >= s.right - span * 1e-6) break;
        if (v > s.left + span * 1e-6) values.push_back(v);
    }
    return values;
}

// What the first read learns of a value: its lowest and highest, and how
// its values spread over the parameter's own range (a tally of them in
// tenths of hundredths of it), so that the bulk of a curve can be told from
// its few peaks without the values being held.
struct Seen {
    static constexpr int kBins = 200;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    long long count = 0;
    double lower = 0, upper = 0;  // the range the tally is over, when it has one
    double per_unit = 0;          // bins a unit of the value
    std::vector<long long> bins;  // [0] below it, [kBins + 1] above it
    void add(double v) {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        ++count;
        if (bins.empty()) return;
        const double at = (v - lower) * per_unit;
        bins[std::size_t(at < 0 ? 0 : at >= kBins ? kBins + 1 : int(at) + 1)]++;
    }
    void tally_over(double l, double u) {
        lower = l;
        upper = u;
        per_unit = kBins / (u - l);
        bins.assign(kBins + 2, 0);
    }
    // The values between which all but `share` of them lie (half of it
    // each side), to the tally's resolution: never wider than lo..hi.
    std::pair<double, double> bulk(double share) const {
        const long long cut = (long long)(double(count) * share / 2);
        const double width = (upper - lower) / kBins;
        double from = lo, to = hi;
        long long below = 0;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            if ((below += bins[i]) > cut) {
                if (i > 0) from = std::max(lo, lower + double(i - 1) * width);
                break;
            }
        }
        long long above = 0;
        for (std::size_t i = bins.size(); i-- > 0;) {
            if ((above += bins[i]) > cut) {
                if (i <= std::size_t(kBins)) to = std::min(hi, lower + double(i) * width);
                break;
            }
        }
        return {from, std::max(from, to)};
    }
};

bool has_range(const FileStorageParam& p) {
    return std::isfinite(p.lower_bound) && std::isfinite(p.upper_bound) && p.upper_bound > p.lower_bound;
}

// A scale taken from a parameter's values kept inside its own range on each
// side where the values keep inside it (strokes standing at 0 get no
// negative end on a range from 0): moved, its span kept, off that end; the
// range itself where it is narrower than the scale.
Scale within_range(Scale s, const FileStorageParam& p, const Seen& seen, bool& from_table) {
    const double lower = p.lower_bound, upper = p.upper_bound, span = s.right - s.left;
    const bool low_inside = seen.lo >= lower, high_inside = seen.hi <= upper;
    if (low_inside && s.left < lower) {
        s.left = lower;
        s.right = clean(lower + span);
    }
    if (high_inside && s.right > upper) {
        s.right = upper;
        s.left = clean(upper - span);
    }
    if (low_inside && high_inside && s.left < lower) {
        from_table = true;
        return Scale{lower, upper, round_step((upper - lower) / 5)};
    }
    return s;
}

// A parameter's scale: its own range from the table; but a curve the bulk
// of whose values keeps within a tenth of that range (background gas on a 0-100 %
// scale) reads as a line along an edge or under another curve, and it, like
// a parameter without a range, is scaled on the trip's values instead: all
// of them, with room on both sides (values_scale), so that only a value
// beyond the table's own range is ever drawn off its scale, a scale kept
// inside the range where the values are. A steady curve's scale stands it at
// `place` across its column (values_scale), on at least a tenth of the
// range: whether it may keep inside the range is its column's to say
// (keep_apart).
Scale param_scale(const FileStorageParam& p, const Seen& seen, double place, bool& from_table) {
    const double lower = p.lower_bound, upper = p.upper_bound;
    from_table = false;
    if (seen.count == 0) return has_range(p) ? Scale{lower, upper, round_step((upper - lower) / 5)} : round_scale(0, 1);
    if (has_range(p)) {
        const auto [from, to] = seen.bulk(0.02);
        if (to - from > (upper - lower) / 10) {
            from_table = true;
            return Scale{lower, upper, round_step((upper - lower) / 5)};
        }
        const Scale s = values_scale(seen.lo, seen.hi, (upper - lower) / 1000, place, (upper - lower) / 10);
        return s.steady ? s : within_range(s, p, seen, from_table);
    }
    return values_scale(seen.lo, seen.hi, 0, place);
}

// Where across its scale a steady curve stands (a fraction of the width).
double place_on(const Scale& s, const Seen& seen) { return (seen.lo / 2 + seen.hi / 2 - s.left) / (s.right - s.left); }

// The steady curves of one column (scales[from, to)), each at its own
// place, kept inside their parameters' ranges where that leaves every one
// an eighth of the column and more from the others, in order: a curve
// moved inside keeps that distance from the curves before it as they stand
// and from those after it at their places, so each of those can still stand
// at its own. Where it cannot, its scale's end lies past the range, as
// printed: kept inside, two curves standing at their ranges' ends would lie
// on one another at the column's edge.
void keep_apart(std::vector<Scale>& scales, std::vector<bool>& from_table, const std::vector<FileStorageParam>& params,
                const std::vector<Seen>& seen, std::size_t from, std::size_t to) {
    constexpr double kApart = 1.0 / 8;
    for (std::size_t k = from; k < to; ++k) {
        if (!scales[k].steady || !has_range(params[k])) continue;
        bool table = false;
        const Scale inside = within_range(scales[k], params[k], seen[k], table);
        const double at = place_on(inside, seen[k]);
        bool apart = true;
        for (std::size_t o = from; o < to; ++o)
            if (o != k && scales[o].steady) apart = apart && std::fabs(place_on(scales[o], seen[o]) - at) >= kApart;
        if (!apart) continue;
        scales[k] = inside;
        scales[k].steady = true;  // (where the range is narrower, within_range gives it anew)
        from_table[k] = table;
    }
}

// The pixels between a column's frame and its scale's ends: no value of
// the scale is drawn there, so a value at an end stands apart from the
// frame, and a mark there says a value went beyond the scale.
constexpr int kEdge = 5;

// The first and last pixel across a column that values of its scale reach.
std::pair<int, int> scale_pixels(const ui::TRect& rect) {
    const int edge = rect.Right - rect.Left > 4 * kEdge ? kEdge : 0;
    return {rect.Left + edge, rect.Right - 1 - edge};
}

// A value's pixel across the column, kept inside it.
int column_x(double value, const ChartCurve& c, const ui::TRect& rect) {
    const auto [from, to] = scale_pixels(rect);
    const double x = from + (value - c.left) * (to - from) / (c.right - c.left) + 0.5;
    return std::clamp(gr::clamp_to_pixel(std::floor(x)), rect.Left, rect.Right - 1);
}

// The band of time labels left of the curves: nothing is drawn in it but
// the sheet's labels.
class TimeBand : public gr::Column {
public:
    TimeBand(gr::Planshet* sheet, int width, double first, double last)
        : Column(sheet), width_(width), first_(first), last_(last) {}
    void paint(ui::TCanvas*, const ui::TRect&, const gr::PaintData&) override {}
    void paint_hat(ui::TCanvas* canvas, gr::Direction, const ui::TRect& cell) override {
        canvas->Font().SetColor(ui::clBlack);
        const std::string text = "Время";
        canvas->TextOut((cell.Left + cell.Right - canvas->TextWidth(text)) / 2,
                        cell.Bottom - canvas->TextHeight(text) - 4, text);
    }
    int get_hat_size(ui::TCanvas*, gr::Direction) override { return 0; }
    void get_min_max_x(double& min, double& max) const override {
        min = std::min(min, first_);
        max = std::max(max, last_);
    }
    int get_fixed_width() const override { return width_; }

private:
    int width_;
    double first_, last_;
};

// Which turn of its scale a value lies on: 0 within it, 1 for the next
// span beyond its right end, -1 for the span before its left end... A value
// beyond the scale is drawn as log charts draw it, continued from the other
// edge, never held at the edge where it would read as a value.
int wrap_of(double v, const ChartCurve& c) {
    if (v >= c.left && v <= c.right) return 0;
    const double turn = std::floor((v - c.left) / (c.right - c.left));
    return int(std::clamp(turn, -1e6, 1e6));
}

double wrapped(double v, const ChartCurve& c, int wrap) { return v - wrap * (c.right - c.left); }

// Whether the header's lines hold the title's words each whole, in order.
bool words_whole(const std::string& title, const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : " ") + line;
    std::string words;
    for (std::size_t at = 0; at < title.size();) {
        std::size_t end = title.find(' ', at);
        if (end == std::string::npos) end = title.size();
        if (end > at) words += (words.empty() ? "" : " ") + title.substr(at, end - at);
        at = end + 1;
    }
    return joined == words;
}

// A colour as a band of it shows, four parts white to one of the colour,
// so that every curve's line reads over any band.
ui::TColor pale(ui::TColor c) {
    int out = 0;
    for (int shift : {0, 8, 16}) {
        const int v = (c >> shift) & 0xFF;
        out |= (v + (255 - v) * 4 / 5) << shift;
    }
    return out;
}

// A column of the chart's curves drawn from the model's rows: first every
// curve's band (a row's lowest to highest value) in a pale colour, then
// every curve's line through the rows' means over the bands, so that no
// band hides a line. A row whose records lack the value, or a pause in the
// recording, breaks the line.
class RowsColumn : public gr::GraphicsColumn {
public:
    RowsColumn(gr::Planshet* sheet, const std::string& caption, const TripChartModel& model, std::vector<int> curves,
               double first, double last)
        : GraphicsColumn(sheet, caption.c_str()),
          model_(model),
          curves_(std::move(curves)),
          first_(first),
          last_(last) {
        // The depths in the live chart's colours: the bottom red, the bit blue.
        const bool depths = !curves_.empty() && model_.curves[std::size_t(curves_[0])].param == kBottom;
        const ui::TColor colours[] = {depths ? ui::clRed : ui::clBlue, depths ? ui::clBlue : ui::clRed, ui::clGreen};
        // The scales' grid and ticks are this column's own, on round values.
        set_divisions(1);
        get_param_index = [](const std::string&) { return -1; };
        get_points_count = [](int) { return 0; };
        get_point_pos = [](int, int) { return 0.0; };
        get_point_value = [](int, int) { return 0.0; };
        for (std::size_t i = 0; i < curves_.size(); ++i) {
            const ChartCurve& c = model_.curves[std::size_t(curves_[i])];
            add_curve(c.title, c.param, c.left, c.right, colours[i % 3], i == 0 ? 2 : 1);
        }
    }

    void paint(ui::TCanvas* canvas, const ui::TRect& rect, const gr::PaintData& pd) override {
        const int top = pd.hat_size - pd.offset;
        for (std::size_t i = 0; i < curves_.size(); ++i) paint_band(canvas, rect, top, int(i));
        for (std::size_t i = 0; i < curves_.size(); ++i) paint_line(canvas, rect, top, int(i));
    }

private:
    void pen(ui::TCanvas* canvas, ui::TColor colour, int width) {
        ui::TPen& pen = canvas->Pen();
        pen.SetStyle(ui::psSolid);
        pen.SetWidth(width);
        pen.SetColor(colour);
    }

    void paint_band(ui::TCanvas* canvas, const ui::TRect& rect, int top, int index) {
        const ChartCurve& c = model_.curves[std::size_t(curves_[std::size_t(index)])];
        pen(canvas, pale(get_curve(index).color), 1);
        for (std::size_t r = 0; r < c.low.size(); ++r) {
            if (std::isnan(c.low[r]) || c.low[r] == c.high[r]) continue;
            const int y = top + int(r);
            const int from = wrap_of(c.low[r], c), to = wrap_of(c.high[r], c);
            const int a = column_x(wrapped(c.low[r], c, from), c, rect);
            const int b = column_x(wrapped(c.high[r], c, to), c, rect);
            if (from == to) {
                canvas->MoveTo(a, y);
                canvas->LineTo(b + 1, y);
                continue;
            }
            // Beyond an end the band goes on from the other one.
            const auto [lo, hi] = scale_pixels(rect);
            canvas->MoveTo(to - from > 1 ? lo : a, y);
            canvas->LineTo(hi + 1, y);
            canvas->MoveTo(lo, y);
            canvas->LineTo(b + 1, y);
        }
    }

    // Where the line passes from one turn of the scale to another, it
    // breaks, and a mark stands in the room between each end of the scale
    // and the frame, where no value of the scale is drawn: a solid arrow
    // pointing out of the column, unlike any line a value draws.
    void mark_wrap(ui::TCanvas* canvas, const ui::TRect& rect, int y, ui::TColor colour) {
        const auto [lo, hi] = scale_pixels(rect);
        if (lo == rect.Left) return;
        ui::TBrush& brush = canvas->Brush();
        const ui::TBrushStyle style = brush.Style();
        const ui::TColor was = brush.Color();
        brush.SetStyle(ui::bsSolid);
        brush.SetColor(colour);
        pen(canvas, colour, 1);
        canvas->Polygon({{rect.Left + 1, y}, {lo, y - 4}, {lo, y + 4}});
        canvas->Polygon({{rect.Right - 2, y}, {hi, y - 4}, {hi, y + 4}});
        brush.SetColor(was);
        brush.SetStyle(style);
    }

    void paint_line(ui::TCanvas* canvas, const ui::TRect& rect, int top, int index) {
        const ChartCurve& c = model_.curves[std::size_t(curves_[std::size_t(index)])];
        const gr::Curve& drawn = get_curve(index);
        std::vector<ui::TPoint> line;
        // A thin line leaves out its last pixel: the last point is drawn
        // on its own, so that the last record before a gap or the end shows.
        const auto flush = [&] {
            if (line.size() >= 2) canvas->Polyline(line.data(), int(line.size()));
            if (!line.empty()) {
                canvas->MoveTo(line.back().x, line.back().y);
                canvas->LineTo(line.back().x + 1, line.back().y);
            }
            line.clear();
        };
        pen(canvas, drawn.color, drawn.width);
        int last_wrap = 0;
        for (std::size_t r = 0; r < c.low.size(); ++r) {
            const int y = top + int(r);
            if (std::isnan(c.mean[r])) {
                if (c.missing[r]) flush();
                continue;
            }
            const int wrap = wrap_of(c.mean[r], c);
            if (wrap != last_wrap) {
                flush();
                mark_wrap(canvas, rect, y, drawn.color);
                pen(canvas, drawn.color, drawn.width);
            }
            last_wrap = wrap;
            line.push_back({column_x(wrapped(c.mean[r], c, wrap), c, rect), y});
            if (c.missing[r]) flush();
        }
        flush();
    }

public:
    // Each curve's title as the header can show it at the column's width:
    // the first of `titles` (the whole title, then shorter forms of it)
    // whose words all stand whole in the room between the range values, or
    // else the shortest. Fills the model's titles and header lines.
    void fit_titles(ui::TCanvas* canvas, const std::vector<std::vector<std::string>>& titles, TripChartModel& model) {
        canvas->Font().SetSize(hat_font_size);
        for (std::size_t i = 0; i < curves_.size(); ++i) {
            ChartCurve& c = model.curves[std::size_t(curves_[i])];
            gr::Curve& shown = get_curve(int(i));
            std::vector<std::string> lines;
            for (const std::string& title : titles[std::size_t(curves_[i])]) {
                shown.title = title;
                lines = get_title_lines(canvas, int(i));
                if (words_whole(title, lines)) break;
            }
            c.title = shown.title;
            c.header = std::move(lines);
        }
    }

    // Grid lines on the round values of the column's first scale.
    void paint_scales(ui::TCanvas* canvas, gr::Direction, const ui::TRect& rect, const gr::PaintData&) override {
        if (curves_.empty()) return;
        const ChartCurve& c = model_.curves[std::size_t(curves_[0])];
        for (double v : c.grid) {
            const int x = column_x(v, c, rect);
            canvas->MoveTo(x, rect.Top);
            canvas->LineTo(x, rect.Bottom);
        }
    }

    // The header, then each curve's ticks on its own round values under its
    // legend line.
    void paint_hat(ui::TCanvas* canvas, gr::Direction direction, const ui::TRect& cell) override {
        const std::size_t before = get_mouse_events_fn().size();
        GraphicsColumn::paint_hat(canvas, direction, cell);
        // The range values the header printed, as its click areas hold them.
        const auto& areas = get_mouse_events_fn().areas();
        printed_.assign(curves_.size(), {});
        for (std::size_t a = before; a < areas.size(); ++a)
            if (const auto* range = std::any_cast<gr::RangeClickData>(&areas[a]->get_data()))
                if (range->curve >= 0 && std::size_t(range->curve) < printed_.size())
                    (range->side == 0 ? printed_[std::size_t(range->curve)].first
                                      : printed_[std::size_t(range->curve)].second) = range->text;
        int y = cell.Top;
        const int line_height = canvas->TextHeight("#");
        for (std::size_t i = 0; i < curves_.size(); ++i) {
            const ChartCurve& c = model_.curves[std::size_t(curves_[i])];
            const int lines = int(get_title_lines(canvas, int(i)).size());
            y += get_hat_item_size(canvas, gr::dir_vertical) + (lines - 1) * line_height;
            ui::TPen& pen = canvas->Pen();
            pen.SetStyle(ui::psSolid);
            pen.SetWidth(1);
            pen.SetColor(get_curve(int(i)).color);
            for (double v : c.grid) {
                const int x = column_x(v, c, cell);
                canvas->MoveTo(x, y);
                canvas->LineTo(x, y - 4);
            }
        }
    }

    void get_min_max_x(double& min, double& max) const override {
        min = std::min(min, first_);
        max = std::max(max, last_);
    }

    // The range values the last paint printed, into the model's curves.
    void tell_printed(TripChartModel& model) const {
        for (std::size_t i = 0; i < curves_.size() && i < printed_.size(); ++i) {
            ChartCurve& c = model.curves[std::size_t(curves_[i])];
            c.left_text = printed_[i].first;
            c.right_text = printed_[i].second;
        }
    }

private:
    const TripChartModel& model_;
    std::vector<int> curves_;
    double first_, last_;
    std::vector<std::pair<std::string, std::string>> printed_;  // of each curve
};

// "N записей" with the word agreeing with the number.
std::string records_said(int n) {
    const int tens = n % 100, ones = n % 10;
    const char* word = (tens >= 11 && tens <= 14) || ones == 0 || ones >= 5 ? " записей"
                       : ones == 1                                          ? " запись"
                                                                            : " записи";
    return std::to_string(n) + word;
}

// The title's line of names that fits the width, with the count of those
// that did not.
std::string names_line(ui::TCanvas& canvas, const std::string& head, const std::vector<std::string>& names, int width) {
    std::string line = head;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string next = line + (i == 0 ? "" : ", ") + names[i];
        const std::string rest = names.size() - i - 1 > 0 ? ", … и ещё " + std::to_string(names.size() - i - 1) : "";
        if (canvas.TextWidth(next + rest) > width && i > 0) {
            return line + ", … и ещё " + std::to_string(names.size() - i);
        }
        line = next;
    }
    return line;
}

// The title's lines, each broken between words to the width; a word wider
// than the width alone is cut short with an ellipsis.
std::vector<std::string> wrap_words(ui::TCanvas& canvas, const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    const auto fits = [&](const std::string& t) { return canvas.TextWidth(t) <= width; };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (fits(line.empty() ? word : line + " " + word)) {
            line = line.empty() ? word : line + " " + word;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        while (!fits(word) && word.size() > 1) {
            // Whole letters (UTF-8 sequences) off the end, then the ellipsis.
            std::string cut = word.substr(0, word.size() - (word.size() > 3 && word.rfind("…") == word.size() - 3 ? 3 : 0));
            std::size_t back = cut.size() - 1;
            while (back > 0 && (static_cast<unsigned char>(cut[back]) & 0xC0) == 0x80) --back;
            word = cut.substr(0, back) + "…";
        }
        line = word;
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

// What the first read of the time file learns: the records, the span they
// run over, the depths and each parameter's values.
struct TripFacts {
    int records = 0;
    std::uint32_t first_stamp = 0;
    double span = 0;                   // seconds, as TripClock counts them
    // What the station's clock did while the trip recorded (TripClock).
    station_host::TripClock::Steps clock_steps;
    int clock_spells = 0;
    long clock_spell_records = 0;
    std::uint32_t clock_spell_from = 0;
    int step = 0;                      // the recording step, 0 when unknown
    // Records further apart than this lie either side of a pause.
    double pause = 0;
    std::int64_t scanned = 0;
    std::vector<Seen> seen;  // of each parameter
    Seen depths;
};

// `drawable`: of the columns known so far, how many the chart may draw at
// most; only their values are looked at.
TripFacts read_trip(const std::string& time_file, station_host::TripScan& scan,
                    const std::function<std::size_t(const std::vector<FileStorageParam>&)>& drawable) {
    std::error_code ec;
    if (!std::filesystem::exists(time_file, ec)) throw std::runtime_error("'" + time_file + "' does not exist");
    TripFacts f;
    std::optional<station_host::TripClock> clock;
    double previous = 0, least = 0;
    std::size_t known = 0, looked_at = 0;
    scan.read(time_file, [&](const station_host::ScannedRecord& r) {
        // The step is known once the trip's texts are read, before its records.
        if (!clock) clock.emplace(f.step = recording_step(scan));
        const double t = clock->next(r.time, r.clock_step);
        if (f.records == 0) f.first_stamp = r.time;
        if (f.records > 0 && t - previous >= 1 && (least == 0 || t - previous < least)) least = t - previous;
        previous = f.span = t;
        ++f.records;
        if (r.count > known) {
            // A header that adds columns: they may widen what can be drawn.
            known = r.count;
            looked_at = std::min(known, drawable(scan.columns()));
            for (std::size_t i = f.seen.size(); i < looked_at; ++i) {
                f.seen.emplace_back();
                const FileStorageParam& p = scan.columns()[i];
                if (has_range(p)) f.seen.back().tally_over(p.lower_bound, p.upper_bound);
            }
        }
        const std::size_t n = std::min(r.count, looked_at);
        for (std::size_t i = 0; i < n; ++i)
            if (r.present(i)) f.seen[i].add(r.values[i]);
        if (!r.simple) {
            f.depths.add(r.depth_z);
            f.depths.add(r.depth_cur);
        }
    });
    if (f.records == 0) throw std::runtime_error(scan.no_record_said(time_file) + ", nothing to draw");
    if (clock) {
        f.clock_steps = clock->steps();
        f.clock_spells = clock->spells();
        f.clock_spell_records = clock->spell_records();
        f.clock_spell_from = clock->first_spell();
    }
    f.scanned = scan.bytes_read();
    // (columns a last header declared with no record after it among them)
    f.seen.resize(std::min(scan.columns().size(), drawable(scan.columns())));
    // A record late by a cycle or two is no pause; one more than a whole
    // step late is: nothing was recorded in between.
    f.pause = 2.0 * (f.step > 0 ? f.step : std::max(1.0, least));
    return f;
}

// "1 ч 5 мин" for a step of the clock.
std::string duration_said(std::uint32_t seconds) {
    const std::uint32_t h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    std::string said;
    if (h) said += std::to_string(h) + " ч";
    if (m) said += (said.empty() ? "" : " ") + std::to_string(m) + " мин";
    if (s || said.empty()) said += (said.empty() ? "" : " ") + std::to_string(s) + " с";
    return said;
}

// The title's lines before they are fitted to the width: the well and
// trip, then the span the records run over. A clock set back while the trip
// recorded would give an end before the start: the end is the start and the
// trip's real duration, and the title says what the clock did (set back,
// set forward, wrong for a spell).
std::vector<std::string> title_text(const TripFacts& f, const station_host::TripScan& scan, const std::string& time_file) {
    const auto text = [&](const char* name) { return scan.text_values().get_text(name); };
    std::string well = text("скважина");
    if (well.empty()) well = well_folder_name(std::filesystem::path(time_file).parent_path().string());
    std::string trip = text("номер_рейса");
    if (trip.empty()) {
        int n = 0;
        trip = rtl::TryStrToInt(std::filesystem::path(time_file).stem().string(), n) ? std::to_string(n) : "?";
    }
    std::string where;
    for (const char* key : {"месторождение", "площадь"}) {
        const std::string t = text(key);
        if (!t.empty()) where += (where.empty() ? "" : ", ") + t;
    }
    const double first = station_host::stamp_datetime(f.first_stamp), last = first + f.span / 86400;
    std::string span = "Записи с " + rtl::FormatDateTime("dd.MM.yyyy hh:nn:ss", first) + " по " +
                       rtl::FormatDateTime("dd.MM.yyyy hh:nn:ss", last);
    std::vector<std::string> clock;
    if (f.clock_steps.largest_back > 0)
        clock.push_back("переводились назад на " + duration_said(f.clock_steps.largest_back));
    if (f.clock_steps.forward > 0)
        clock.push_back("переводились вперёд на " + duration_said(f.clock_steps.largest_forward));
    if (f.clock_spells > 0)
        clock.push_back("ошибались в " + std::to_string(f.clock_spell_records) +
                        (f.clock_spell_records % 10 == 1 && f.clock_spell_records % 100 != 11 ? " записи" : " записях") +
                        " с " +
                        rtl::FormatDateTime("dd.MM.yyyy hh:nn:ss", station_host::stamp_datetime(f.clock_spell_from)));
    for (std::size_t i = 0; i < clock.size(); ++i)
        span += (i == 0 ? " (часы станции " : ", ") + clock[i] + (i + 1 == clock.size() ? ")" : "");
    return {"Скважина " + well + (where.empty() ? "" : " (" + where + ")") + ", рейс " + trip,
            span + ", " + records_said(f.records)};
}

// The columns and curves of the chart: the time band, the depths, then the
// parameters three to a column, as many columns as the width holds with
// every word of their titles whole. Fills the model's curves and what was
// left out; returns the curves of each column, the depths' first.
struct Layout {
    int band = 0;  // the time band's width
    std::vector<std::vector<int>> columns;
    std::vector<int> sources;  // of each curve: a parameter's column, or a depth
    // Of each curve: its title, then shorter forms for a narrow column.
    std::vector<std::vector<std::string>> titles;
};

// The widest word of a title, as the header's font measures it.
int widest_word(ui::TCanvas& canvas, const std::string& title) {
    int widest = 0;
    std::size_t at = 0;
    while (at <= title.size()) {
        std::size_t end = title.find(' ', at);
        if (end == std::string::npos) end = title.size();
        widest = std::max(widest, canvas.TextWidth(title.substr(at, end - at)));
        at = end + 1;
    }
    return widest;
}

std::string title_of(const FileStorageParam& p) { return p.units.empty() ? p.name : p.name + ", " + p.units; }

// A parameter's title, then its shorter forms for a narrow column: the
// table's short name with the unit, then alone.
std::vector<std::string> title_forms(const FileStorageParam& p) {
    std::vector<std::string> titles = {title_of(p)};
    if (!p.short_name.empty() && p.short_name != p.name) {
        if (!p.units.empty()) titles.push_back(p.short_name + ", " + p.units);
        titles.push_back(p.short_name);
    }
    return titles;
}

// The room the shortest form of a title needs for its widest word: a
// title of one long word takes its short name rather than leave its column
// off.
int narrowest_word(ui::TCanvas& canvas, const std::vector<std::string>& forms) {
    int narrowest = std::numeric_limits<int>::max();
    for (const std::string& form : forms) narrowest = std::min(narrowest, widest_word(canvas, form));
    return narrowest;
}

// The narrowest column in which a title whose widest word is `word` keeps
// its words whole beside the scale's ends, as the header places them.
int column_needs(ui::TCanvas& canvas, int word, const std::string& left, const std::string& right) {
    const int pad = canvas.TextWidth(" ");
    return word + 2 * (pad + 1) + 4 * pad + canvas.TextWidth(left) + canvas.TextWidth(right) + 2;
}

// How many columns of parameters fit `room` pixels beside the depths'
// column (which needs `least`), each as wide as the widest of its
// parameters' `needs` asks: as many as leave every column that room.
int fitting_columns(int room, int gap, int least, const std::vector<int>& needs) {
    int columns = (int(needs.size()) + kPerColumn - 1) / kPerColumn;
    std::vector<int> widest(needs.size());  // of the first k + 1
    for (std::size_t k = 0; k < needs.size(); ++k) widest[k] = std::max(k ? widest[k - 1] : least, needs[k]);
    for (; columns > 0; --columns) {
        const std::size_t last = std::min(needs.size(), std::size_t(columns * kPerColumn)) - 1;
        if (room / (columns + 1) - gap >= std::max(least, widest[last])) break;
    }
    return columns;
}

// The most parameters a chart `width` pixels wide can draw, whatever their
// scales: no more columns than keep the narrowest column a column may be,
// the widest word of each title's shortest form (`words` keeps them,
// measured once) and the shortest scale ends any scale has. The titles of
// parameters beyond the first columns' are never measured.
std::size_t most_drawable(ui::TCanvas& canvas, const std::vector<FileStorageParam>& params, int width, int gap,
                          std::vector<int>& words) {
    canvas.Font().SetSize(gr::GraphicsColumn::hat_font_size);
    const int band = std::min(canvas.TextWidth("00:00:00"), canvas.TextWidth("00.00 00:00")) + 8;
    int most = 0;
    while ((width - band) / (most + 2) - gap >= kMinColumn) ++most;
    const std::size_t measured = std::min(params.size(), std::size_t(most * kPerColumn));
    for (std::size_t k = words.size(); k < measured; ++k)
        words.push_back(narrowest_word(canvas, title_forms(params[k])));
    const int ends = column_needs(canvas, 0, "0", "0");
    std::vector<int> needs(measured);
    for (std::size_t k = 0; k < measured; ++k) needs[k] = words[k] + ends;
    return std::min(measured, std::size_t(fitting_columns(width - band, gap, kMinColumn, needs) * kPerColumn));
}

// `words`: of each parameter, the widest word of its title's shortest form
// (most_drawable).
Layout lay_out_curves(ui::TCanvas& canvas, const TripFacts& f, const std::vector<FileStorageParam>& params, int width,
                      int gap, const std::vector<int>& words, TripChartModel& model) {
    Layout l;
    canvas.Font().SetSize(gr::GraphicsColumn::hat_font_size);
    l.band = canvas.TextWidth(f.span > 86400 ? "00.00 00:00" : "00:00:00") + 8;
    {
        const Scale s = f.depths.count > 0 ? values_scale(f.depths.lo, f.depths.hi) : round_scale(0, 1);
        l.columns.push_back({});
        for (const auto& [title, shorter, param, source] : {std::tuple{"Забой, м", "Заб., м", kBottom, kFromBottom},
                                                            std::tuple{"Долото, м", "Дол., м", kBit, kFromBit}}) {
            ChartCurve c;
            c.title = title;
            l.titles.push_back({title, shorter, std::string(shorter).substr(0, std::string(shorter).find(','))});
            c.param = param;
            c.left = s.left;
            c.right = s.right;
            c.grid = grid_values(s);
            l.columns.back().push_back(int(model.curves.size()));
            model.curves.push_back(std::move(c));
            l.sources.push_back(source);
        }
    }
    const auto needs_of = [&](const ChartCurve& c, int word) {
        return column_needs(canvas, word, gr::scale_end_text(c.left, c.left, c.right),
                            gr::scale_end_text(c.right, c.left, c.right));
    };
    int least = kMinColumn;
    for (std::size_t k = 0; k < model.curves.size(); ++k)
        least = std::max(least, needs_of(model.curves[k], narrowest_word(canvas, l.titles[k])));
    // Only the parameters that may be drawn at all were looked at and need
    // a scale: the first read's `seen`.
    const std::size_t scaled = std::min(f.seen.size(), params.size());
    std::vector<Scale> scales(scaled);
    std::vector<bool> from_table(scaled);
    for (std::size_t k = 0; k < scaled; ++k) {
        bool table = false;
        // The curves of a column at a quarter, a half and three quarters.
        scales[k] = param_scale(params[k], f.seen[k], double(k % kPerColumn + 1) / (kPerColumn + 1), table);
        from_table[k] = table;
    }
    for (std::size_t k = 0; k < scaled; k += kPerColumn)
        keep_apart(scales, from_table, params, f.seen, k, std::min(scaled, k + kPerColumn));
    std::vector<ChartCurve> curves;
    std::vector<int> needs;
    for (std::size_t k = 0; k < scaled; ++k) {
        const FileStorageParam& p = params[k];
        ChartCurve c;
        c.title = title_of(p);
        c.param = p.global_name;
        c.table_range = from_table[k];
        c.left = scales[k].left;
        c.right = scales[k].right;
        c.grid = grid_values(scales[k]);
        needs.push_back(needs_of(c, words[k]));
        curves.push_back(std::move(c));
    }
    // As many columns of parameters as leave each column the room its
    // widest title needs; a picture too narrow for one beside the depths
    // shows the depths alone and names the parameters left out.
    const int param_columns = fitting_columns(width - l.band, gap, least, needs);
    const int drawn = std::min(int(curves.size()), param_columns * kPerColumn);
    for (int i = drawn; i < int(params.size()); ++i) model.left_out.push_back(params[std::size_t(i)].name);
    for (int k = 0; k < drawn; ++k) {
        if (k % kPerColumn == 0) l.columns.push_back({});
        l.columns.back().push_back(int(model.curves.size()));
        l.titles.push_back(title_forms(params[std::size_t(k)]));
        model.curves.push_back(std::move(curves[std::size_t(k)]));
        l.sources.push_back(k);
    }
    return l;
}

// The second read: each data row's lowest, highest and mean value per
// curve, a row whose records lack a value marked, and the rows of a pause
// (records further apart than the recording step allows) left empty, the
// curves broken across them. A reader of its own, so that a record meets
// only the columns its part of the file has declared.
template <class RowOf>
void read_rows(const std::string& time_file, const TripFacts& f, const std::vector<int>& sources, const RowOf& row_of,
               TripChartModel& model) {
    // What a row holds of each curve, the row's curves side by side, so
    // that a record's values land together.
    struct Cell {
        float low = kNone, high = kNone;
        double sum = 0;
        int count = 0;
        bool missing = false;
    };
    const std::size_t n = model.curves.size(), rows = std::size_t(model.rows);
    std::vector<Cell> cells(n * rows);
    std::vector<std::size_t> pauses;  // rows [first, last) of each pause, in pairs
    station_host::TripScan scan;
    station_host::TripClock clock(f.step);
    int read = 0;
    double previous = 0;
    std::size_t previous_row = 0;
    scan.read(
        time_file,
        [&](const station_host::ScannedRecord& r) {
            if (read == f.records) return;
            const double t = clock.next(r.time, r.clock_step);
            const std::size_t row = std::size_t(std::min(row_of(t), model.rows - 1));
            if (read > 0 && t - previous > f.pause && row > previous_row + 1) {
                pauses.push_back(previous_row);
                pauses.push_back(row);
            }
            ++read;
            previous = t;
            previous_row = row;
            Cell* cell = &cells[row * n];
            for (std::size_t i = 0; i < n; ++i, ++cell) {
                const int source = sources[i];
                float v = kNone;
                if (source == kFromBottom || source == kFromBit) {
                    if (!r.simple) v = source == kFromBottom ? r.depth_z : r.depth_cur;
                } else if (r.present(std::size_t(source))) {
                    v = r.values[source];
                }
                if (!std::isfinite(v)) {
                    cell->missing = true;
                    continue;
                }
                if (cell->count == 0 || v < cell->low) cell->low = v;
                if (cell->count == 0 || v > cell->high) cell->high = v;
                cell->sum += v;
                ++cell->count;
            }
        },
        f.scanned);
    if (read != f.records) throw std::runtime_error("'" + time_file + "' changed while it was read");
    for (std::size_t i = 0; i < n; ++i) {
        ChartCurve& c = model.curves[i];
        c.low.assign(rows, kNone);
        c.high.assign(rows, kNone);
        c.mean.assign(rows, kNone);
        c.missing.assign(rows, 0);
        for (std::size_t row = 0; row < rows; ++row) {
            const Cell& cell = cells[row * n + i];
            c.missing[row] = cell.missing;
            if (cell.count == 0) continue;
            c.low[row] = cell.low;
            c.high[row] = cell.high;
            c.mean[row] = float(cell.sum / cell.count);
            c.has_values = true;
        }
        for (std::size_t k = 0; k + 1 < pauses.size(); k += 2)
            std::fill(c.missing.begin() + std::ptrdiff_t(pauses[k]), c.missing.begin() + std::ptrdiff_t(pauses[k + 1]),
                      1);
    }
}

// The time labels as the sheet painted them, each with its box in the
// picture, and each column's place across it.
void label(const gr::Planshet& sheet, ui::TCanvas& canvas, const std::vector<std::string>& captions, double first_time,
           int title_height, int width, TripChartModel& model) {
    std::vector<gr::Planshet::ColumnCoord> coords;
    sheet.calc_columns_coords(coords, width);
    for (std::size_t i = 0; i < coords.size() && i < captions.size(); ++i) {
        const auto [from, to] = scale_pixels(ui::Rect(coords[i].start, 0, coords[i].end, 1));
        model.columns.push_back({captions[i], coords[i].start, coords[i].end, from, to});
    }
    canvas.Font().SetSize(gr::GraphicsColumn::hat_font_size);
    for (const auto& line : sheet.painted_grid()) {
        if (line.label.empty()) continue;
        ChartLabel l;
        l.text = line.label;
        l.seconds = (line.value - first_time) * 86400;
        l.x = coords[0].start + 1;
        l.y = title_height + line.y + 1;
        l.right = l.x + canvas.TextWidth(l.text);
        l.bottom = l.y + canvas.TextHeight(l.text);
        model.labels.push_back(std::move(l));
    }
}

void blank(ui::TBitmap& picture, int width, int height) {
    ui::TCanvas& canvas = picture.Canvas();
    canvas.Brush().SetStyle(ui::bsSolid);
    canvas.Brush().SetColor(ui::clWhite);
    canvas.FillRect(ui::Rect(0, 0, width, height));
}

// The chart drawn whole into `picture`.
TripChartModel draw(const std::string& time_file, int width, int height, ui::TBitmap& picture) {
    ui::TCanvas& canvas = picture.Canvas();
    gr::Planshet sheet;
    station_host::TripScan first;
    std::vector<int> words;
    const TripFacts f = read_trip(time_file, first, [&](const std::vector<FileStorageParam>& params) {
        return most_drawable(canvas, params, width, sheet.get_columns_gap(), words);
    });
    TripChartModel model;
    model.records = f.records;
    model.span_seconds = f.span;
    model.first_time = station_host::stamp_datetime(f.first_stamp);

    const Layout layout = lay_out_curves(canvas, f, first.columns(), width, sheet.get_columns_gap(), words, model);

    // The title block: each line broken between words to the width.
    canvas.Font().SetSize(10);
    const int title_line = canvas.TextHeight("#") + 2;
    std::vector<std::string> said = title_text(f, first, time_file);
    if (!model.left_out.empty())
        said.push_back(names_line(canvas, "Не показаны (" + std::to_string(model.left_out.size()) + "): ",
                                  model.left_out, width - 8));
    for (const std::string& line : said)
        for (std::string& part : wrap_words(canvas, line, width - 8)) model.title.push_back(std::move(part));
    const int title_height = int(model.title.size()) * title_line + 8;
    const int sheet_height = height - title_height;

    // The sheet: its columns, and the scale that puts the whole trip over
    // the rows under the header.
    const double first_time = station_host::stamp_datetime(f.first_stamp), last_pos = first_time + f.span / 86400;
    std::vector<std::string> captions;
    std::vector<std::shared_ptr<RowsColumn>> columns;
    sheet.add_column(std::make_shared<TimeBand>(&sheet, layout.band, first_time, last_pos));
    captions.push_back("Время");
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        const std::string caption = i == 0 ? "Глубина" : model.curves[std::size_t(layout.columns[i][0])].title;
        for (int k : layout.columns[i]) model.curves[std::size_t(k)].column = int(captions.size());
        columns.push_back(
            std::make_shared<RowsColumn>(&sheet, caption, model, layout.columns[i], first_time, last_pos));
        sheet.add_column(columns.back());
        captions.push_back(caption);
    }
    ui::TBitmap sheet_picture(width, std::max(1, sheet_height));
    blank(sheet_picture, width, std::max(1, sheet_height));
    ui::TCanvas& sheet_canvas = sheet_picture.Canvas();
    sheet.lay_out(width);
    for (const auto& column : columns) column->fit_titles(&sheet_canvas, layout.titles, model);
    const int hat = sheet.get_hat_size(&sheet_canvas);
    if (sheet_height - hat < 20)
        throw std::runtime_error("the picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels is too small for the chart of '" + time_file + "'");
    const int rows_room = std::max(1, sheet_height - 1 - hat);
    sheet.set_scale(f.span > 0 && rows_room > 1 ? (f.span / 86400) * sheet.get_ppcm() / double(rows_room - 1)
                                                : 1.0 / 86400);
    sheet.set_offset(0);
    if (f.span > 86400) sheet.label_formatter = [](double v) { return rtl::FormatDateTime("dd.MM hh:nn", v); };
    // Rows as the sheet places its grid: the labels name the rows the
    // curves are drawn on.
    const double per_second = gr::pixels_per_unit(sheet.get_scale(), sheet.get_ppcm()) / 86400;
    const auto row_of = [&](double seconds) {
        return std::clamp(gr::clamp_to_pixel(seconds * per_second + 0.5), 0, rows_room - 1);
    };
    model.rows = row_of(f.span) + 1;
    read_rows(time_file, f, layout.sources, row_of, model);

    sheet.paint(&sheet_canvas, ui::clWhite, width, sheet_height);
    model.data_top = title_height + hat;
    canvas.Font().SetSize(10);
    canvas.Font().SetColor(ui::clBlack);
    for (std::size_t i = 0; i < model.title.size(); ++i) canvas.TextOut(4, 4 + int(i) * title_line, model.title[i]);
    canvas.Draw(0, title_height, sheet_picture);
    label(sheet, sheet_canvas, captions, first_time, title_height, width, model);
    for (const auto& column : columns) column->tell_printed(model);
    return model;
}

}  // namespace

int draw_trip_chart(const std::string& time_file, const std::string& png, int width, int height, TripChartModel* out) {
    ui::TBitmap picture(width, height);
    blank(picture, width, height);
    TripChartModel model = draw(time_file, width, height, picture);
    try {
        picture.SaveToFile(png);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot store the chart '" + png + "': " + e.what());
    }
    const int records = model.records;
    if (out) *out = std::move(model);
    return records;
}

TripChartModel trip_chart(const std::string& time_file, int width, int height) {
    ui::TBitmap picture(width, height);
    blank(picture, width, height);
    return draw(time_file, width, height, picture);
}

}  // namespace road
