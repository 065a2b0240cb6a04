/*
 * Draws a log-chart column of curves, each a named parameter plotted between its own left and
 * right values, or between the column's shared log edges in log mode. paint walks only the points
 * near the visible span and maps them to pixels through ValueMap. It cuts them at a band around
 * the column and thins them per pixel row before drawing. The header shows each curve's wrapped
 * title, range ends and ticks. Every paint registers click areas whose handlers hold only a weak
 * pointer to alive_, so a click after the column is destroyed does nothing; double clicks add and
 * remove marks, and a range-end click opens the sheet's shared editor.
 */
#include "library/graphics/graphics_column.h"

#include <algorithm>
#include <cmath>

#include "library/controls/draw_helpers.h"
#include "library/graphics/mouse_events.h"
#include "library/graphics/planshet.h"
#include "library/number_conv.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/numbers.h"
#include "platform/ui/display.h"
#include "platform/ui/edits.h"

namespace lib::graphics {
namespace {

// One point list reused by every curve drawing: a repaint of long curves
// allocates nothing once it has grown.
std::vector<ui::TPoint>& shared_points() {
    // A function-local static shared by every column; paint_curve clears it in draw mode before
    // each curve, so it holds one curve at a time.
    static std::vector<ui::TPoint> points;
    return points;
}

// Points further than this above or below the column are cut off where
// their segment crosses the band, so a gap in the data never turns into a
// line of millions of pixels walked off the picture.
constexpr int kBand = 64;

// Value to pixel between two edges: linearly, or on the decimal logarithm
// of the log edges in log mode, where a value or an edge that is not
// positive gives -1 (the left edge once clamped). The edges' logarithms are
// taken once per curve, not once per point.
class ValueMap {
public:
    // In log mode the linear left and right arguments are ignored and replaced by the log10 of the
    // log edges. With log edges 1 and 1000 and pixels 0 to 300, factor_ is 300 / 3 = 100, and the
    // value 10 gives (1 - 0) * 100 + 0.5, truncated to 100. left_px_ keeps the +0.5, so truncation
    // rounds a positive pixel to the nearest one.
    ValueMap(double left, double right, double log_left, double log_right, int left_px, int right_px, bool log)
        : log_(log), left_px_(left_px + 0.5) {
        if (log) {
            valid_ = log_left > 0 && log_right > 0;
            left = valid_ ? std::log10(log_left) : 0;
            right = valid_ ? std::log10(log_right) : 0;
        }
        left_ = left;
        // Pixels per unit of value; left == right gives an infinite factor, and
        // the value then lands on an edge (or NaN, the left edge).
        factor_ = static_cast<double>(right_px - left_px) / (right - left);
    }
    // Linear example: left 0, right 100, pixels 10 to 210 give a factor of 2. The value 25 gives
    // 25 * 2 + 10.5 = 60.5, truncated to 60. A right pixel below the left one gives a negative
    // factor and a reversed axis.
    int operator()(double value) const {
        if (log_) {
            if (!valid_ || !(value > 0)) return -1;
            value = std::log10(value);
        }
        return clamp_to_pixel((value - left_) * factor_ + left_px_);
    }

private:
    bool log_;
    bool valid_ = true;
    double left_px_;
    double left_ = 0;
    double factor_ = 0;
};

// Builds a fresh map for one value; loops over many points keep a ValueMap instead so the
// logarithms are taken once.
int value_to_coord(double value, double left, double right, double log_left, double log_right, int left_px,
                   int right_px, bool log) {
    return ValueMap(left, right, log_left, log_right, left_px, right_px, log)(value);
}

// The value map of a curve across its column, with the column's edges.
struct CurveX {
    ValueMap map;
    int x_lo;
    int x_hi;
    // Keeps every point inside the column, from x_lo up to x_hi - 1. With Left 100 and Right 200,
    // any value lands on 100 to 199, and the -1 of an invalid log value lands on 100.
    int operator()(double value) const { return std::max(x_lo, std::min(map(value), x_hi - 1)); }
};

// Collects the points of one curve for drawing. Samples are often far
// denser than pixels; the points of one pixel row are kept as its first,
// its leftmost, its rightmost and its last point (the two extremes in the
// order they came), which draws the same row as all of them would.
class RowReducer {
public:
    explicit RowReducer(std::vector<ui::TPoint>& out) : out_(out) {}

    // A point on the current row only updates the row's extremes, their positions within the row,
    // and its last x. A point on another y flushes the row and starts a new one. A curve that
    // comes back to an earlier y later starts a fresh row there.
    void add(int x, int y) {
        if (count_ > 0 && y == y_) {
            if (x < min_x_) {
                min_x_ = x;
                min_at_ = count_;
            }
            if (x > max_x_) {
                max_x_ = x;
                max_at_ = count_;
            }
            last_x_ = x;
            ++count_;
            return;
        }
        flush();
        y_ = y;
        first_x_ = min_x_ = max_x_ = last_x_ = x;
        min_at_ = max_at_ = 0;
        count_ = 1;
    }

    // Row y = 5 with x 3, 1, 7, 4 gives first 3, min 1 at 1, max 7 at 2. The output is (3,5),
    // (1,5), (7,5), (4,5). A row of one point gives only its first point.
    void flush() {
        if (count_ == 0) return;
        out_.push_back({first_x_, y_});
        if (count_ > 1) {
            // The extreme that came first is pushed first, so the line visits the extremes in
            // their data order.
            const bool min_first = min_at_ <= max_at_;
            push(min_first ? min_x_ : max_x_);
            push(min_first ? max_x_ : min_x_);
            push(last_x_);
        }
        count_ = 0;
    }

private:
    void push(int x) {
        // out_ is never empty here, because flush has just pushed the row's first point. The check
        // drops a point equal to the one before it.
        if (out_.back().x != x || out_.back().y != y_) out_.push_back({x, y_});
    }

    std::vector<ui::TPoint>& out_;
    int y_ = 0, first_x_ = 0, min_x_ = 0, max_x_ = 0, last_x_ = 0;
    int min_at_ = 0, max_at_ = 0, count_ = 0;
};

// The decimals both ends of a scale print with; -1 for a scale without a
// span, whose ends print as numbers of their own.
int scale_decimals(double left, double right) {
    const double span = std::fabs(right - left);
    // No span, a non-finite span or ends of 1e15 and more give -1, and the ends then print through
    // float_to_str unrounded.
    if (!(span > 0) || !std::isfinite(span) || std::max(std::fabs(left), std::fabs(right)) >= 1e15) return -1;
    // Finer than a thousandth of the span no reader tells the ends apart.
    const int most = std::clamp(static_cast<int>(std::ceil(-std::log10(span / 1000) - 1e-9)), 0, 12);
    // The first decimal count at which both ends round to themselves within a millionth of the
    // span wins. Left 0 and right 2.5 give most = ceil(-log10(0.0025)) = 3. d = 0 rounds 2.5 to 3,
    // which is off by 0.5, so it fails; d = 1 passes, giving 1. Without the 1e-9, a span that is
    // an exact power of ten could get an extra decimal from rounding error in log10.
    for (int d = 0; d < most; ++d) {
        const double power = std::pow(10.0, d);
        bool whole = true;
        for (double end : {left, right})
            whole = whole && std::fabs(std::round(end * power) / power - end) <= span * 1e-6;
        if (whole) return d;
    }
    return most;
}

}  // namespace

// Both ends of one scale go through the same decimal count, so 0 and 2.5 print as 0.0 and 2.5. A
// span of a million gives most = 0 and whole numbers.
std::string scale_end_text(double end, double left, double right) {
    const int d = scale_decimals(left, right);
    if (d < 0 || !std::isfinite(end)) return lib::float_to_str(end, -1, -1);
    const double power = std::pow(10.0, d);
    double rounded = std::round(end * power) / power;
    if (rounded == 0) rounded = 0;  // no "-0,0"
    return rtl::FormatFloat(d > 0 ? "0." + std::string(static_cast<std::size_t>(d), '0') : "0", rounded);
}

// --- Curve ------------------------------------------------------------------

void Curve::load_from_ini(const std::string& prefix, rtl::IniFile* ini) {
    // A null ini leaves the curve untouched. Each key that is missing keeps the curve's current
    // value as its default.
    if (!ini) return;
    const std::string s = section(prefix);
    left = ini->ReadFloat(s, "left", left);
    right = ini->ReadFloat(s, "right", right);
    const std::string c = ini->ReadString(s, "color", "");
    // A colour text that names no colour keeps the curve's own.
    if (!c.empty()) rtl::TryStringToColor(c, color);
    width = ini->ReadInteger(s, "width", width);
}

void Curve::save_to_ini(const std::string& prefix, rtl::IniFile* ini) const {
    if (!ini) return;
    const std::string s = section(prefix);
    ini->WriteFloat(s, "left", left);
    ini->WriteFloat(s, "right", right);
    ini->WriteString(s, "color", rtl::ColorToString(color));
    ini->WriteInteger(s, "width", width);
}

// --- construction -----------------------------------------------------------

GraphicsColumn::GraphicsColumn(Planshet* planshet, const char* caption)
    : Column(planshet), caption_(caption ? caption : ""), alive_(std::make_shared<GraphicsColumn*>(this)) {}

GraphicsColumn::~GraphicsColumn() = default;

// Curves are kept in the order added; that order is the curve index used by marks, header rows and
// click areas.
void GraphicsColumn::add_curve(const std::string& title, const std::string& param_name, double left, double right,
                               ui::TColor color, int width) {
    curves_.emplace_back(title, param_name, left, right, color, width);
}

Curve* GraphicsColumn::find_curve(const std::string& param_name) {
    // A linear search that returns the first curve with the name, or nullptr when none has it.
    for (Curve& c : curves_)
        if (c.param_name == param_name) return &c;
    return nullptr;
}

void GraphicsColumn::set_mark_type(MarkType type) {
    // Repaints only when the type really changes.
    if (type == mark_type_) return;
    mark_type_ = type;
    get_planshet()->smart_invalidate();
}

// --- conversions ------------------------------------------------------------

int GraphicsColumn::y_value_to_coord(double value, int size, double left, double right) const {
    // The curve's own ends serve as both the linear and the log edges, mapped onto 0 to size.
    return value_to_coord(value, left, right, left, right, 0, size, log_mode_);
}

double GraphicsColumn::coord_to_y_value(int coord, int size, double left, double right) const {
    // The inverse of y_value_to_coord, interpolating in log10 space in log mode. Left 1, right
    // 100, size 200 and coord 100 give v = 0 + 100 * 2 / 200 = 1, so the result is 10.
    if (log_mode_) {
        left = std::log10(left);
        right = std::log10(right);
    }
    const double v = left + coord * (right - left) / size;
    return log_mode_ ? std::pow(10.0, v) : v;
}

int GraphicsColumn::curve_x(double value, const Curve& curve, const ui::TRect& rect) const {
    // The same mapping paint_curve uses for its points, so a mark lands exactly on its curve. In
    // log mode it uses the column's log edges, not the curve's ends.
    const CurveX x{ValueMap(curve.left, curve.right, log_left_, log_right_, rect.Left, rect.Right, log_mode_),
                   std::min(rect.Left, rect.Right), std::max(rect.Left, rect.Right)};
    return x(value);
}

int GraphicsColumn::find_point_index(double x, int count, int data_index) const {
    // The binary search below needs positions in ascending order. x at or before the first point,
    // including a NaN x, gives 0, and x at or past the last gives count - 1.
    if (count <= 0) return 0;
    if (!(x > get_point_pos(data_index, 0))) return 0;
    if (x >= get_point_pos(data_index, count - 1)) return count - 1;
    // p(lo) < x <= p(hi) all the way down.
    int lo = 0, hi = count - 1;
    // Each step halves the bracket, so 32 steps cover any int count. For positions 0, 10, 20, 30
    // and x = 14, the bracket goes 0..3, then 0..2, then 1..2. Since 14 - 10 < 20 - 14, the result
    // is 1; a tie goes to hi.
    for (int k = 0; k < 32 && hi - lo >= 2; ++k) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (x <= get_point_pos(data_index, mid))
            hi = mid;
        else
            lo = mid;
    }
    // The nearer end of the bracket; a point at x itself is always `hi`.
    return x - get_point_pos(data_index, lo) < get_point_pos(data_index, hi) - x ? lo : hi;
}

bool GraphicsColumn::curve_data(const Curve& curve, int& data_index, int& count) const {
    // data_index is set before any check, so a caller can tell a missing parameter (-1) from a
    // curve with no points or no range.
    data_index = get_param_index(curve.param_name);
    if (data_index == -1) return false;
    count = get_points_count(data_index);
    if (count <= 0) return false;
    // Ends closer than 1e-5 would give a near-infinite value factor, so such a curve is neither
    // drawn nor searched.
    return !(std::fabs(curve.left - curve.right) < 0.00001);
}

void GraphicsColumn::visible_span(const ui::TRect& rect, const PaintData& pd, double& from, double& to) const {
    // Offset 100 px with scale 2 and ppcm 40 starts the span at 100 * 2 / 40 = 5 units past min_x.
    // The span's end adds the length the sheet's get_lenght gives for the rect.
    const int length = get_planshet()->get_lenght(rect);
    from = pixels_to_units(pd.offset, pd.scale, pd.ppcm) + pd.min_x;
    to = pixels_to_units(static_cast<double>(pd.offset) + length, pd.scale, pd.ppcm) + pd.min_x;
}

// --- painting ---------------------------------------------------------------

void GraphicsColumn::paint(ui::TCanvas* canvas, const ui::TRect& rect, const PaintData& pd) {
    // The whole column becomes a double-click area carrying this paint's rect and PaintData, so
    // on_dbl_click can redo the nearest-point search with the geometry the user saw.
    RectArea area(rect, DblAreaHelper{pd, rect});
    std::weak_ptr<GraphicsColumn*> alive = alive_;
    area.on_dblclick = [alive](const std::any& data, const ui::TPoint& p) {
        if (auto self = alive.lock()) (*self)->on_dbl_click(data, p);
    };
    get_mouse_events_fn().add_object(area);
    // All curves are drawn before any marks, so marks lie on top of every curve.
    for (std::size_t i = 0; i < curves_.size(); ++i)
        paint_curve(curves_[i], canvas, rect, pd, static_cast<int>(i), pcm_draw, nullptr);
    for (std::size_t i = 0; i < curves_.size(); ++i) paint_marks(curves_[i], canvas, rect, pd, static_cast<int>(i));
}

int GraphicsColumn::paint_curve(const Curve& curve, ui::TCanvas* canvas, const ui::TRect& rect, const PaintData& pd,
                                int curve_index, PaintCurveMode mode, CalcMinLenResult* result) {
    int d = -1, n = 0;
    // Returns -1 for a missing parameter and 0 for anything else not walked. Otherwise it returns
    // the number of points walked.
    if (!curve_data(curve, d, n)) return d == -1 ? -1 : 0;
    if (mode == pcm_find_nearest && !result) return 0;
    if (mode == pcm_draw && !canvas) return 0;

    double from = 0, to = 0;
    visible_span(rect, pd, from, to);
    // Three extra points on each side bring in the segments that enter and leave the visible span.
    const int first = std::max(0, find_point_index(from, n, d) - 3);
    const int last = std::min(n - 1, find_point_index(to, n, d) + 3);

    const CurveX to_x{ValueMap(curve.left, curve.right, log_left_, log_right_, rect.Left, rect.Right, log_mode_),
                      std::min(rect.Left, rect.Right), std::max(rect.Left, rect.Right)};
    // Pixels are measured from the rect's top, plus the header height, minus the scroll offset.
    const int band_top = rect.Top - kBand, band_bottom = rect.Bottom + kBand;
    const double per_unit = pixels_per_unit(pd.scale, pd.ppcm);
    std::vector<ui::TPoint>& points = shared_points();
    // Find mode never touches the shared list, so it cannot disturb a drawing in progress.
    if (mode == pcm_draw) points.clear();
    RowReducer rows(points);
    bool have_prev = false;
    double px = 0, py = 0;  // the previous point, for cutting at the band
    auto cut = [&](double x1, double y1, double x2, double y2, int y) {
        rows.add(clamp_to_pixel(std::round(x1 + (x2 - x1) * (y - y1) / (y2 - y1))), y);
    };

    for (int i = first; i <= last; ++i) {
        const double pos = get_point_pos(d, i);
        // A NaN position is skipped entirely and the previous point stays, so the line joins its
        // neighbours across it.
        if (std::isnan(pos)) continue;
        // units_to_pixels with its factor hoisted out of the loop.
        const int y = clamp_to_pixel(static_cast<double>(clamp_to_pixel((pos - pd.min_x) * per_unit + 0.5)) +
                                     pd.hat_size - pd.offset);
        const int x = to_x(get_point_value(d, i));
        // The click is relative to the rect's top-left corner, and squared distances are compared.
        // The search sees every point from first to last, with no band cutting.
        if (mode == pcm_find_nearest) {
            const float dx = static_cast<float>(x - rect.Left) - static_cast<float>(result->x);
            const float dy = static_cast<float>(y - rect.Top) - static_cast<float>(result->y);
            const double d2 = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
            if (d2 < result->min_len) {
                result->min_len = d2;
                result->curve = curve_index;
                result->value = pos;
            }
            continue;
        }
        // Segments are classified by where their ends are: both inside the band, leaving it,
        // entering it, jumping across all of it, or both outside on one side. The last case adds
        // nothing.
        const bool inside = y >= band_top && y <= band_bottom;
        if (!have_prev) {
            if (inside) rows.add(x, y);
        } else {
            const bool prev_inside = py >= band_top && py <= band_bottom;
            if (prev_inside && inside) {
                rows.add(x, y);
            } else if (prev_inside) {
                // Example with band_top = top - 64: prev (50, top - 100) and new (70, top + 20)
                // give x = 50 + 20 * 36 / 120 = 56. The cut never divides by zero, because its
                // ends lie on different sides of the band edge.
                cut(px, py, x, y, y < band_top ? band_top : band_bottom);
            } else if (inside) {
                cut(px, py, x, y, py < band_top ? band_top : band_bottom);
                rows.add(x, y);
            } else if (py < band_top && y > band_bottom) {
                // A segment that runs through the whole band adds both crossings, in the order the
                // line travels.
                cut(px, py, x, y, band_top);
                cut(px, py, x, y, band_bottom);
            } else if (py > band_bottom && y < band_top) {
                cut(px, py, x, y, band_bottom);
                cut(px, py, x, y, band_top);
            }
        }
        // Stored as whole pixels, so cut interpolates between the integer points actually
        // classified.
        px = x;
        py = y;
        have_prev = true;
    }
    // In find mode only result changes; nothing is drawn.
    if (mode == pcm_find_nearest) return last - first + 1;
    // The last row still waits in the reducer until this flush.
    rows.flush();
    if (!points.empty()) {
        ui::TPen& pen = canvas->Pen();
        pen.SetWidth(curve.width);
        pen.SetStyle(ui::psSolid);
        pen.SetColor(curve.color);
        lib::smart_draw_points(points, canvas, rect, false, static_cast<float>(get_planshet()->get_ppcm() + 0.5));
    }
    return last - first + 1;
}

void GraphicsColumn::paint_marks(const Curve& curve, ui::TCanvas* canvas, const ui::TRect& rect, const PaintData& pd,
                                 int curve_index) {
    int d = -1, n = 0;
    // Nothing happens without marks, a canvas or drawable data for the curve.
    if (marks_.empty() || !canvas || !curve_data(curve, d, n)) return;
    canvas->Font().SetColor(get_planshet()->get_text_color());
    double from = 0, to = 0;
    visible_span(rect, pd, from, to);
    std::weak_ptr<GraphicsColumn*> alive = alive_;
    for (const Mark& m : marks_) {
        // Only the marks of this curve whose position lies in the visible span are drawn.
        if (m.curve != curve_index || !(from <= m.value && m.value <= to)) continue;
        // The value shown is that of the data point nearest the mark's position.
        const double v = get_point_value(d, find_point_index(m.value, n, d));
        // Rounded exactly as paint_curve rounds its points, so the mark sits on the curve's pixel.
        const int y = clamp_to_pixel(static_cast<double>(units_to_pixels(m.value - pd.min_x, pd.scale, pd.ppcm)) +
                                     pd.hat_size - pd.offset);
        const int x = curve_x(v, curve, rect);
        const std::string text = lib::float_to_str(v, -1, -1);
        const ui::TSize ext = canvas->TextExtent(text);
        ui::TPen& pen = canvas->Pen();
        pen.SetColor(curve.color);
        pen.SetWidth(1);
        pen.SetStyle(ui::psSolid);
        canvas->Brush().SetColor(ui::clWhite);
        canvas->Brush().SetStyle(ui::bsSolid);
        // The box starts 8 px right of and below the point, sized to the text plus 6 px across and
        // 2 down. A leader line joins it to a 5 by 5 square at the point.
        const ui::TRect box(x + 8, y + 8, x + 8 + ext.cx + 6, y + 8 + ext.cy + 2);
        lib::line(canvas, x, y, x + 8, y + 8);
        canvas->Rectangle(box);
        canvas->Rectangle(x - 2, y - 2, x + 3, y + 3);
        canvas->TextOut((box.Left + box.Right - ext.cx) / 2, (box.Top + box.Bottom - ext.cy) / 2, text);

        // The box becomes a double-click area carrying the mark's id, so on_mark_dbl_click can
        // remove the mark.
        RectArea area(box, m.id);
        area.on_dblclick = [alive](const std::any& data, const ui::TPoint& p) {
            if (auto self = alive.lock()) (*self)->on_mark_dbl_click(data, p);
        };
        get_mouse_events_fn().add_object(area);
    }
}

int GraphicsColumn::get_hat_item_size(ui::TCanvas* canvas, Direction direction) const {
    // The header is laid out only in vertical direction.
    if (direction != dir_vertical || !canvas) return 0;
    const int h = canvas->TextHeight("#");
    // A text height of 14 gives 28 px per curve, or 21 in log mode.
    return log_mode_ ? h * 15 / 10 : h * 20 / 10;
}

int GraphicsColumn::title_room(ui::TCanvas* canvas, const Curve& curve) const {
    const int pad = canvas->TextWidth(" ");
    // Hat width 200, a blank of 4 and ends 20 and 30 wide leave 200 - 10 - 50 - 16 = 124 px. In
    // log mode the range ends are not on the curve rows, so they take no room.
    int room = get_hat_width() - 2 * (pad + 1);
    if (!log_mode_)
        // Two blanks each side: a number closer to the title reads as part of it.
        room -= canvas->TextWidth(scale_end_text(curve.left, curve.left, curve.right)) +
                canvas->TextWidth(scale_end_text(curve.right, curve.left, curve.right)) + 4 * pad;
    return room;
}

std::vector<std::string> GraphicsColumn::get_title_lines(ui::TCanvas* canvas, int curve) const {
    const Curve& c = curves_.at(static_cast<std::size_t>(curve));
    const int room = title_room(canvas, c);
    // Before the first layout the width is not known, and a room too small
    // for a letter holds no line at all: the title stays whole.
    if (get_hat_width() <= 0 || canvas->TextWidth(c.title) <= room || canvas->TextWidth("W") > room) return {c.title};
    std::vector<std::string> lines;
    std::string line;
    auto fits = [&](const std::string& text) { return canvas->TextWidth(text) <= room; };
    auto push = [&] {
        if (!line.empty()) lines.push_back(line);
        line.clear();
    };
    std::size_t at = 0;
    // Greedy wrapping on spaces: with room for "Gamma ray" but not "Gamma ray log", the lines are
    // "Gamma ray" and "log".
    while (at < c.title.size()) {
        std::size_t end = c.title.find(' ', at);
        if (end == std::string::npos) end = c.title.size();
        const std::string word = c.title.substr(at, end - at);
        at = end + 1;
        // Runs of spaces and leading spaces give empty words, which are skipped.
        if (word.empty()) continue;
        if (fits(line.empty() ? word : line + " " + word)) {
            line = line.empty() ? word : line + " " + word;
            continue;
        }
        push();
        if (fits(word)) {
            line = word;
            continue;
        }
        // A word wider than the room: as many whole letters (UTF-8
        // sequences) a line as fit.
        std::size_t from = 0;
        while (from < word.size()) {
            // Continuation bytes (10xxxxxx) are taken with their lead byte, so a character is
            // never split.
            std::size_t cut = from, next = from;
            do {
                next = cut + 1;
                while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) ++next;
                // The first character of a line is always taken, even if it alone is too wide, so
                // the loop always advances.
                if (cut > from && !fits(word.substr(from, next - from))) break;
                cut = next;
            } while (cut < word.size());
            line = word.substr(from, cut - from);
            from = cut;
            // The last piece stays in line and can be joined by the next words.
            if (from < word.size()) push();
        }
    }
    push();
    // A title made only of spaces yields no lines and comes back whole.
    return lines.empty() ? std::vector<std::string>{c.title} : lines;
}

int GraphicsColumn::curve_item_size(ui::TCanvas* canvas, int curve) const {
    const int lines = static_cast<int>(get_title_lines(canvas, curve).size());
    // Each title line after the first adds one text height to the curve's row.
    return get_hat_item_size(canvas, dir_vertical) + (lines - 1) * canvas->TextHeight("#");
}

int GraphicsColumn::get_hat_size(ui::TCanvas* canvas, Direction direction) {
    // The sheet's direction is checked, not the argument's.
    if (get_planshet()->get_direction() != dir_vertical || !canvas) return 0;
    // The font size is set on the canvas before measuring and is left there.
    canvas->Font().SetSize(hat_font_size);
    const int item = get_hat_item_size(canvas, direction);
    // A fifth of an item as top margin, then each curve's row. In log mode one more text line and
    // margin are added for the log-edge row. Two one-line curves at text height 14 give 5 + 28 +
    // 28 = 61.
    int size = item / 5;
    for (std::size_t i = 0; i < curves_.size(); ++i) size += curve_item_size(canvas, static_cast<int>(i));
    if (log_mode_) size += canvas->TextHeight("#") + item / 5;
    return size;
}

void GraphicsColumn::add_range_area(const ui::TRect& r, const std::string& text, int curve, int side) {
    // Side 0 is the left end and 2 the right; on_range_click accepts only these.
    RectArea area(r, RangeClickData{r, text, curve, side});
    std::weak_ptr<GraphicsColumn*> alive = alive_;
    area.on_click = [alive](const std::any& data, const ui::TPoint& p) {
        if (auto self = alive.lock()) (*self)->on_range_click(data, p);
    };
    get_mouse_events_fn().add_object(area);
}

void GraphicsColumn::paint_hat(ui::TCanvas* canvas, Direction direction, const ui::TRect& cell) {
    if (!canvas || direction != dir_vertical) return;
    const int pad = canvas->TextWidth(" ");
    std::weak_ptr<GraphicsColumn*> alive = alive_;
    int y = cell.Top;
    const int line_height = canvas->TextHeight("#");
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        const Curve& curve = curves_[i];
        const int index = static_cast<int>(i);
        const int bottom = y + curve_item_size(canvas, index);
        // Range-end texts are one line high, centred vertically in the curve's row.
        const int text_top = (bottom + y - line_height) / 2;
        canvas->Font().SetColor(curve.color);
        // Centred over the column, or over the room between the range values
        // where the centre would run into one of them.
        const std::vector<std::string> lines = get_title_lines(canvas, index);
        const int room = title_room(canvas, curve);
        const int left_w = log_mode_ ? 0 : canvas->TextWidth(scale_end_text(curve.left, curve.left, curve.right));
        const int room_left = log_mode_ ? cell.Left + pad + 1 : cell.Left + 3 * pad + 1 + left_w;
        // The title's span starts inverted, so the min and max below give exactly the extent of
        // the drawn lines.
        int title_left = cell.Right, title_right = cell.Left;
        int line_top = (bottom + y - line_height * static_cast<int>(lines.size())) / 2;
        for (const std::string& line : lines) {
            const int w = canvas->TextWidth(line);
            int x = (cell.Left + cell.Right - w) / 2;
            // In a 0..200 cell, a 60-px line starts at 70. With room_left 33 and room 124 it is
            // clamped to 33..97, so it stays at 70. A wider left end moves room_left and pushes
            // the title right.
            if (get_hat_width() > 0 && w <= room) x = std::clamp(x, room_left, room_left + room - w);
            canvas->TextOut(x, line_top, line);
            title_left = std::min(title_left, x);
            title_right = std::max(title_right, x + w);
            line_top += line_height;
        }

        // The title area reports the curve index to on_param_click.
        RectArea name(ui::Rect(title_left, y, title_right, bottom), index);
        name.on_click = [alive](const std::any& data, const ui::TPoint& p) {
            if (auto self = alive.lock()) (*self)->on_param_click(data, p);
        };
        get_mouse_events_fn().add_object(name);

        ui::TPen& pen = canvas->Pen();
        pen.SetStyle(ui::psSolid);
        pen.SetWidth(curve.width);
        pen.SetColor(curve.color);
        lib::line(canvas, cell.Left, bottom, cell.Right, bottom);

        if (!log_mode_) {
            // divisions_ - 1 ticks of tick_height_ rise from the row's bottom line, at the same x
            // as the linear grid of paint_scales.
            for (int k = 1; k < divisions_; ++k) {
                const int x = (cell.Right - cell.Left) * k / divisions_ + cell.Left;
                lib::line(canvas, x, bottom, x, bottom - tick_height_);
            }
            const std::string left_text = scale_end_text(curve.left, curve.left, curve.right);
            const int left_x = cell.Left + pad + 1;
            const int left_w = canvas->TextWidth(left_text);
            canvas->TextOut(left_x, text_top, left_text);
            // Each end is clickable, and its text is what the editor opens with.
            add_range_area(ui::Rect(left_x, y, left_x + left_w, bottom), left_text, index, 0);

            const std::string right_text = scale_end_text(curve.right, curve.left, curve.right);
            const int right_w = canvas->TextWidth(right_text);
            const int right_x = cell.Right - right_w - pad - 1;
            canvas->TextOut(right_x, text_top, right_text);
            add_range_area(ui::Rect(right_x, y, right_x + right_w, bottom), right_text, index, 2);
        }
        y = bottom;
    }
    // Passing the number of curves as the curve index marks this row as the log edges for
    // on_range_click.
    if (log_mode_) {
        const int top = y + pad;
        const int bottom = top + canvas->TextHeight("#");
        const int n = static_cast<int>(curves_.size());
        const std::string left_text = lib::float_to_str(log_left_, -1, -1);
        const int left_x = cell.Left + pad + 1;
        canvas->TextOut(left_x, top, left_text);
        add_range_area(ui::Rect(left_x, top, left_x + canvas->TextWidth(left_text), bottom), left_text, n, 0);
        const std::string right_text = lib::float_to_str(log_right_, -1, -1);
        const int right_w = canvas->TextWidth(right_text);
        const int right_x = cell.Right - right_w - pad - 1;
        canvas->TextOut(right_x, top, right_text);
        add_range_area(ui::Rect(right_x, top, right_x + right_w, bottom), right_text, n, 2);
    }
}

void GraphicsColumn::paint_scales(ui::TCanvas* canvas, Direction direction, const ui::TRect& rect,
                                  const PaintData& pd) {
    if (!canvas) return;
    if (log_mode_) {
        // Edges that are not positive or not finite draw no grid.
        if (!(log_left_ > 0 && log_right_ > 0) || !std::isfinite(log_left_) || !std::isfinite(log_right_)) return;
        ui::TPen& pen = canvas->Pen();
        const ui::TPenStyle style = pen.Style();
        // Decades run from two below trunc(log10(left)) up to the right edge's decade. Edges 1 and
        // 1000 give solid lines at 10 and 100. Lines in the pen's own style fall at 1 to 10 by 1,
        // 10 to 100 by 10 and 100 to 1000 by 100, where they lie within the edges.
        const int e_first = static_cast<int>(std::trunc(std::log10(log_left_) - 2));
        const int e_last = static_cast<int>(std::trunc(std::log10(log_right_)));
        auto x_of = [&](double v) {
            return value_to_coord(v, 0, 1, log_left_, log_right_, rect.Left, rect.Right, true);
        };
        for (int e = e_first; e <= e_last; ++e) {
            const double v = std::pow(10.0, e);
            if (log_left_ < v && v < log_right_) {
                pen.SetStyle(ui::psSolid);
                const int x = x_of(v);
                lib::line(canvas, x, rect.Top, x, rect.Bottom);
                pen.SetStyle(style);
            }
            for (int j = 1; j <= 9; ++j) {
                // This is v * (j + 1), the multiples 2v to 10v.
                const double t = v + v * j;
                if (log_left_ <= t && t <= log_right_) {
                    const int x = x_of(t);
                    lib::line(canvas, x, rect.Top, x, rect.Bottom);
                }
            }
        }
        return;
    }
    if (direction != dir_vertical) return;
    // The linear grid is drawn only in vertical direction, at the header's tick positions.
    for (int k = 1; k < divisions_; ++k) {
        const int x = (rect.Right - rect.Left) * k / divisions_ + rect.Left;
        // The lines start above the rect by the scroll offset modulo 32.
        lib::line(canvas, x, rect.Top - (pd.offset % 32), x, rect.Bottom);
    }
}

void GraphicsColumn::get_min_max_x(double& min, double& max) const {
    // min and max are only widened, never reset, so the caller seeds them. Only each curve's first
    // and last positions are looked at, in either order.
    for (const Curve& c : curves_) {
        const int d = get_param_index(c.param_name);
        if (d == -1) continue;
        const int n = get_points_count(d);
        if (n <= 0) continue;
        const double a = get_point_pos(d, 0), b = get_point_pos(d, n - 1);
        if (std::min(a, b) < min) min = std::min(a, b);
        if (std::max(a, b) > max) max = std::max(a, b);
    }
}

// --- marks --------------------------------------------------------------------

void GraphicsColumn::on_dbl_click(const std::any& data, const ui::TPoint& p) {
    // Any mark type other than mark_none adds marks the same way.
    if (mark_type_ == mark_none) return;
    const DblAreaHelper helper = std::any_cast<DblAreaHelper>(data);
    CalcMinLenResult result;
    result.x = p.x;
    result.y = p.y;
    for (std::size_t i = 0; i < curves_.size(); ++i)
        paint_curve(curves_[i], nullptr, helper.rect, helper.pd, static_cast<int>(i), pcm_find_nearest, &result);
    // A mark is kept only when some curve's point lies within 32 px of the click.
    if (result.curve < 0 || std::sqrt(result.min_len) > 32) return;
    // The mark stores the axis position, not the value, so it follows the curve when its range
    // changes.
    marks_.push_back(Mark{result.value, result.curve, next_mark_id_++});
    get_planshet()->smart_invalidate();
}

void GraphicsColumn::on_mark_dbl_click(const std::any& data, const ui::TPoint&) {
    // Marks are named by id: a second double click before the repaint finds
    // its mark gone and does nothing, instead of erasing a neighbour or
    // reaching past the end.
    const int id = std::any_cast<int>(data);
    const auto it = std::find_if(marks_.begin(), marks_.end(), [id](const Mark& m) { return m.id == id; });
    if (it == marks_.end()) return;
    marks_.erase(it);
    get_planshet()->smart_invalidate();
}

// Title clicks are accepted and ignored in this column.
void GraphicsColumn::on_param_click(const std::any&, const ui::TPoint&) {}

// --- range editing --------------------------------------------------------------

void GraphicsColumn::on_range_click(const std::any& data, const ui::TPoint&) {
    const RangeClickData rc = std::any_cast<RangeClickData>(data);
    ui::TEdit* editor = get_editor_fn();
    // Nothing opens without the sheet's editor or for any side but 0 or 2.
    if (!editor || (rc.side != 0 && rc.side != 2)) return;
    // The areas are those of the last paint; a click on a range of a curve
    // that has gone since, or of the other mode, opens nothing.
    const int n = static_cast<int>(curves_.size());
    EditTarget target;
    // The curve's name and title are stored with its index, so edit_target_valid can spot a
    // different curve now standing at that index.
    if (rc.curve == n && log_mode_) {
        target.log = true;
    } else if (rc.curve >= 0 && rc.curve < n && !log_mode_) {
        target.curve = rc.curve;
        target.param_name = curves_[static_cast<std::size_t>(rc.curve)].param_name;
        target.title = curves_[static_cast<std::size_t>(rc.curve)].title;
    } else {
        return;
    }
    edit_target_ = target;
    edit_curve_ = rc.curve;
    // The editor is a third of an inch wide. The sheet's optional editor_offset shifts it into the
    // editor's own coordinates.
    const int editor_width = ui::display().PixelsPerInch() / 3;
    int dx = 0, dy = 0;
    if (get_planshet()->editor_offset) get_planshet()->editor_offset(dx, dy);
    int left = 0;
    // edit_mode_ 1 edits the left end, aligned to the text's left; 2 edits the right end, aligned
    // to the text's right.
    if (rc.side == 0) {
        left = rc.rect.Left - 2;
        edit_mode_ = 1;
    } else {
        left = rc.rect.Right - editor_width + 2;
        edit_mode_ = 2;
    }
    editor->SetBounds(left + dx, (rc.rect.Top + rc.rect.Bottom - editor->Height()) / 2 + dy, editor_width,
                      editor->Height());
    editor->SetText(rc.text);
    editor->Font().SetColor(target.log ? get_planshet()->get_text_color()
                                       : curves_[static_cast<std::size_t>(rc.curve)].color);
    std::weak_ptr<GraphicsColumn*> alive = alive_;
    // The handler holds only a weak pointer, so a key press after the column is destroyed does
    // nothing.
    editor->OnKeyPress = [alive](ui::TObject* source, char32_t& key) {
        if (auto self = alive.lock()) (*self)->editor_key_press(source, key);
    };
    editor->Show();
    editor->SetFocus();
}

void GraphicsColumn::editor_key_press(ui::TObject*, char32_t& key) {
    // Only Enter finishes the edit; other keys go to the editor unchanged.
    if (key != U'\r') return;
    // The flag tells finish_range_edit that this handler is running, so it must not clear it.
    in_key_press_ = true;
    finish_range_edit();
    in_key_press_ = false;
}

bool GraphicsColumn::edit_target_valid() const {
    // A log-edge target is valid only in log mode, and a curve target only in linear mode.
    if (edit_target_.log) return log_mode_;
    if (log_mode_ || edit_target_.curve < 0 || edit_target_.curve >= static_cast<int>(curves_.size())) return false;
    const Curve& c = curves_[static_cast<std::size_t>(edit_target_.curve)];
    // The index alone is not enough: a curve added or removed since the click would shift it.
    return c.param_name == edit_target_.param_name && c.title == edit_target_.title;
}

void GraphicsColumn::finish_range_edit() {
    // Runs only while an edit is open; mode is cleared first, so a second call does nothing.
    if (edit_mode_ != 1 && edit_mode_ != 2) return;
    const int mode = edit_mode_;
    edit_mode_ = 0;
    // get_editor_fn may be unbound here, and then nothing is stored or hidden.
    ui::TEdit* editor = get_editor_fn ? get_editor_fn() : nullptr;
    if (!editor) return;
    // Only a finite parsed value is stored.
    const double value = static_cast<double>(lib::str_to_float(editor->Text(), 0));
    // The typed value goes where the click was, and nowhere if that curve or
    // mode has gone meanwhile.
    if (std::isfinite(value) && edit_target_valid()) {
        if (edit_target_.log)
            (mode == 1 ? log_left_ : log_right_) = value;
        else {
            Curve& c = curves_[static_cast<std::size_t>(edit_target_.curve)];
            (mode == 1 ? c.left : c.right) = value;
        }
    }
    // The editor is hidden and the sheet repainted even when the value was not stored.
    editor->Hide();
    get_planshet()->smart_invalidate();
    // The handler that runs now must not be destroyed under itself; left in
    // place it does nothing until the next edit replaces it.
    if (!in_key_press_) editor->OnKeyPress = nullptr;
}

// --- settings -----------------------------------------------------------------

void GraphicsColumn::load_from_ini(const std::string& prefix, rtl::IniFile* ini) {
    if (!ini) return;
    for (Curve& c : curves_) c.load_from_ini(prefix, ini);
    // Each curve reads its own section, and the column's log edges use prefix, '_' and caption:
    // prefix "chart" with caption "Gamma" gives "chart_Gamma".
    const std::string s = prefix + "_" + caption_;
    log_left_ = ini->ReadFloat(s, "log_left", log_left_);
    log_right_ = ini->ReadFloat(s, "log_right", log_right_);
}

void GraphicsColumn::save_to_ini(const std::string& prefix, rtl::IniFile* ini) {
    if (!ini) return;
    for (const Curve& c : curves_) c.save_to_ini(prefix, ini);
    const std::string s = prefix + "_" + caption_;
    ini->WriteFloat(s, "log_left", log_left_);
    ini->WriteFloat(s, "log_right", log_right_);
}

}  // namespace lib::graphics
