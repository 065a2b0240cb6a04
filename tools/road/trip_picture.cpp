#include "tools/road/trip_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>

#include "library/graphics/graphics_column.h"
#include "library/graphics/planshet.h"
#include "library/time_conv.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numbers.h"
#include "platform/ui/canvas.h"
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
};

// The values lo..hi on a scale whose ends are whole multiples of a round
// step, at most six steps across: the finest such step.
Scale round_scale(double lo, double hi) {
    if (!(hi > lo)) {
        const double d = lo != 0 ? std::fabs(lo) * 0.1 : 1;
        lo -= d;
        hi += d;
    }
    Scale s;
    for (double at_least = (hi - lo) / 6;; at_least = s.step * 1.01) {
        s.step = round_step(at_least);
        s.left = clean(std::floor(lo / s.step + 1e-6) * s.step);
        s.right = clean(std::ceil(hi / s.step - 1e-6) * s.step);
        if ((s.right - s.left) / s.step <= 6 + 1e-6 || !std::isfinite(s.step)) break;
    }
    if (!(s.right > s.left)) s.right = clean(s.left + s.step);
    return s;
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

// What the first read learns of a value: its lowest and highest.
struct Seen {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    long long count = 0;
    void add(double v) {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        ++count;
    }
};

// A parameter's scale: its own range from the table; but a curve that
// would keep within the first tenth of that range (background gas on a
// 0-100 % scale) reads as a line along the column's edge, and it, like a
// parameter without a range, is scaled on the trip's values instead.
Scale param_scale(const FileStorageParam& p, const Seen& seen, bool& from_table) {
    const double lower = p.lower_bound, upper = p.upper_bound;
    from_table = false;
    if (std::isfinite(lower) && std::isfinite(upper) && upper > lower) {
        const double span = upper - lower;
        const bool hugs_edge = seen.count > 0 && seen.lo >= lower && seen.hi <= lower + span / 10;
        if (!hugs_edge) {
            from_table = true;
            Scale s;
            s.left = lower;
            s.right = upper;
            s.step = round_step(span / 5);
            return s;
        }
    }
    return seen.count > 0 ? round_scale(seen.lo, seen.hi) : round_scale(0, 1);
}

// A value's pixel across the column, kept inside it.
int column_x(double value, const ChartCurve& c, const ui::TRect& rect) {
    const double x = rect.Left + (value - c.left) * (rect.Right - rect.Left) / (c.right - c.left);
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

// A column of the chart's curves drawn from the model's rows: a row's
// lowest and highest value joined to the next row's, a row whose records
// lack the value breaking the curve.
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
        std::vector<ui::TPoint> line;
        const auto flush = [&] {
            if (line.size() == 1) line.push_back({line[0].x + 1, line[0].y});
            if (line.size() >= 2) canvas->Polyline(line.data(), int(line.size()));
            line.clear();
        };
        for (std::size_t i = 0; i < curves_.size(); ++i) {
            const ChartCurve& c = model_.curves[std::size_t(curves_[i])];
            const gr::Curve& drawn = get_curve(int(i));
            ui::TPen& pen = canvas->Pen();
            pen.SetStyle(ui::psSolid);
            pen.SetWidth(drawn.width);
            pen.SetColor(drawn.color);
            for (std::size_t r = 0; r < c.low.size(); ++r) {
                const int y = pd.hat_size - pd.offset + int(r);
                if (std::isnan(c.low[r])) {
                    if (c.missing[r]) flush();
                    continue;
                }
                int a = column_x(c.low[r], c, rect), b = column_x(c.high[r], c, rect);
                // From the previous row to this row's nearer extreme first.
                if (!line.empty() && std::abs(line.back().x - b) < std::abs(line.back().x - a)) std::swap(a, b);
                line.push_back({a, y});
                if (b != a) line.push_back({b, y});
                if (c.missing[r]) flush();
            }
            flush();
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
        GraphicsColumn::paint_hat(canvas, direction, cell);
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

private:
    const TripChartModel& model_;
    std::vector<int> curves_;
    double first_, last_;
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

}  // namespace

int draw_trip_chart(const std::string& time_file, const std::string& png, int width, int height, TripChartModel* out) {
    std::error_code ec;
    if (!std::filesystem::exists(time_file, ec)) throw std::runtime_error("'" + time_file + "' does not exist");

    // The first read: the span, the depths and each parameter's values.
    station_host::TripScan first;
    std::vector<Seen> seen;
    Seen depths;
    int records = 0;
    std::uint32_t first_stamp = 0, last_stamp = 0, previous = 0;
    std::uint64_t forward = 0;
    std::uint64_t backward = 0;
    first.read(time_file, [&](const station_host::ScannedRecord& r) {
        if (records > 0) {
            if (r.time >= previous)
                forward += r.time - previous;
            else
                ++backward;
        } else {
            first_stamp = r.time;
        }
        previous = last_stamp = r.time;
        ++records;
        if (seen.size() < r.count) seen.resize(r.count);
        for (std::size_t i = 0; i < r.count; ++i) seen[i].add(r.values[i]);
        if (!r.simple) {
            depths.add(r.depth_z);
            depths.add(r.depth_cur);
        }
    });
    if (records == 0) throw std::runtime_error("'" + time_file + "' holds no record to draw");
    const std::int64_t scanned = first.bytes_read();
    const std::vector<FileStorageParam>& params = first.columns();
    seen.resize(params.size());
    int step = 0;
    if (!rtl::TryStrToInt(first.text_values().get_text("шаг_записи_по_времени"), step) || step < 0) step = 0;
    // A step back of the clock counts as one recording step, as the rows do.
    const double span = double(forward + backward * std::uint64_t(step > 0 ? step : 1));

    TripChartModel model;
    model.records = records;
    model.span_seconds = span;

    // The title block.
    const auto text = [&](const char* name) { return first.text_values().get_text(name); };
    std::string well = text("скважина");
    if (well.empty()) well = std::filesystem::path(time_file).parent_path().filename().string();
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
    model.title.push_back("Скважина " + well + (where.empty() ? "" : " (" + where + ")") + ", рейс " + trip);
    const double first_time = lib::unix_to_datetime(first_stamp), last_time = lib::unix_to_datetime(last_stamp);
    model.title.push_back("Записи с " + rtl::FormatDateTime("dd.MM.yyyy hh:nn:ss", first_time) + " по " +
                          rtl::FormatDateTime("dd.MM.yyyy hh:nn:ss", last_time) + ", " + records_said(records));

    ui::TBitmap picture(width, height);
    ui::TCanvas& canvas = picture.Canvas();
    canvas.Brush().SetStyle(ui::bsSolid);
    canvas.Brush().SetColor(ui::clWhite);
    canvas.FillRect(ui::Rect(0, 0, width, height));

    // The columns the width holds: the time band, the depths, then the
    // parameters three to a column.
    const double last_pos = first_time + span / 86400;
    const bool days = span > 86400;
    canvas.Font().SetSize(gr::GraphicsColumn::hat_font_size);
    const int band = canvas.TextWidth(days ? "00.00 00:00" : "00:00:00") + 8;
    lib::graphics::Planshet sheet;
    const int gap = sheet.get_columns_gap();
    // A picture too narrow for a column of parameters beside the depths
    // shows the depths alone and names the parameters left out.
    const int room = std::max(1, (width - band) / (kMinColumn + gap));
    const int param_columns = std::min(room - 1, (int(params.size()) + kPerColumn - 1) / kPerColumn);
    const int drawn = std::min(int(params.size()), param_columns * kPerColumn);
    for (int i = drawn; i < int(params.size()); ++i) model.left_out.push_back(params[std::size_t(i)].name);

    std::vector<int> sources;  // of each curve
    std::vector<std::vector<int>> column_curves;
    {
        const Scale s = depths.count > 0 ? round_scale(depths.lo, depths.hi) : round_scale(0, 1);
        column_curves.push_back({});
        for (const auto& [title, param, source] :
             {std::tuple{"Забой, м", kBottom, kFromBottom}, std::tuple{"Долото, м", kBit, kFromBit}}) {
            ChartCurve c;
            c.title = title;
            c.param = param;
            c.left = s.left;
            c.right = s.right;
            c.grid = grid_values(s);
            column_curves.back().push_back(int(model.curves.size()));
            model.curves.push_back(std::move(c));
            sources.push_back(source);
        }
    }
    for (int k = 0; k < drawn; ++k) {
        if (k % kPerColumn == 0) column_curves.push_back({});
        const FileStorageParam& p = params[std::size_t(k)];
        ChartCurve c;
        c.title = p.units.empty() ? p.name : p.name + ", " + p.units;
        c.param = p.global_name;
        const Scale s = param_scale(p, seen[std::size_t(k)], c.table_range);
        c.left = s.left;
        c.right = s.right;
        c.grid = grid_values(s);
        column_curves.back().push_back(int(model.curves.size()));
        model.curves.push_back(std::move(c));
        sources.push_back(k);
    }

    canvas.Font().SetSize(10);
    const int title_line = canvas.TextHeight("#") + 2;
    if (!model.left_out.empty())
        model.title.push_back(names_line(
            canvas, "Не показаны (" + std::to_string(model.left_out.size()) + "): ", model.left_out, width - 8));
    const int title_height = int(model.title.size()) * title_line + 8;
    const int sheet_height = height - title_height;

    ui::TBitmap sheet_picture(width, sheet_height);
    ui::TCanvas& sheet_canvas = sheet_picture.Canvas();
    sheet_canvas.Brush().SetStyle(ui::bsSolid);
    sheet_canvas.Brush().SetColor(ui::clWhite);
    sheet_canvas.FillRect(ui::Rect(0, 0, width, sheet_height));
    std::vector<std::string> captions;
    sheet.add_column(std::make_shared<TimeBand>(&sheet, band, first_time, last_pos));
    captions.push_back("Время");
    for (std::size_t i = 0; i < column_curves.size(); ++i) {
        const std::string caption = i == 0 ? "Глубина" : model.curves[std::size_t(column_curves[i][0])].title;
        for (int k : column_curves[i]) model.curves[std::size_t(k)].column = int(captions.size());
        sheet.add_column(std::make_shared<RowsColumn>(&sheet, caption, model, column_curves[i], first_time, last_pos));
        captions.push_back(caption);
    }
    sheet.lay_out(width);
    const int hat = sheet.get_hat_size(&sheet_canvas);
    if (sheet_height - hat < 20)
        throw std::runtime_error("the picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels is too small for the chart of '" + time_file + "'");
    // Data rows run from just under the header to the last pixel row above
    // the frame: the whole trip over them.
    const int rows_room = std::max(1, sheet_height - 1 - hat);
    const double scale =
        span > 0 && rows_room > 1 ? (span / 86400) * sheet.get_ppcm() / double(rows_room - 1) : 1.0 / 86400;
    sheet.set_scale(scale);
    sheet.set_offset(0);
    if (days) sheet.label_formatter = [](double v) { return rtl::FormatDateTime("dd.MM hh:nn", v); };
    // Rows as the sheet places its grid: the labels name the rows the
    // curves are drawn on.
    const double per_second = gr::pixels_per_unit(sheet.get_scale(), sheet.get_ppcm()) / 86400;
    const auto row_of = [&](double seconds) {
        return std::clamp(gr::clamp_to_pixel(seconds * per_second + 0.5), 0, rows_room - 1);
    };
    model.rows = row_of(span) + 1;
    for (ChartCurve& c : model.curves) {
        c.low.assign(std::size_t(model.rows), kNone);
        c.high.assign(std::size_t(model.rows), kNone);
        c.missing.assign(std::size_t(model.rows), 0);
    }

    // The second read: each row's extremes. A reader of its own, so that a
    // record meets only the columns its part of the file has declared.
    station_host::TripScan second;
    station_host::TripClock clock(step);
    int read = 0;
    second.read(
        time_file,
        [&](const station_host::ScannedRecord& r) {
            if (read == records) return;
            ++read;
            // A repeated second runs the clock a millisecond on (TripClock),
            // past the span the first read summed: the last row holds it.
            const std::size_t row = std::size_t(std::min(row_of(clock.next(r.time)), model.rows - 1));
            for (std::size_t i = 0; i < model.curves.size(); ++i) {
                ChartCurve& c = model.curves[i];
                const int source = sources[i];
                float v = kNone;
                if (source == kFromBottom || source == kFromBit) {
                    if (!r.simple) v = source == kFromBottom ? r.depth_z : r.depth_cur;
                } else if (r.present(std::size_t(source))) {
                    v = r.values[source];
                }
                if (!std::isfinite(v)) {
                    c.missing[row] = 1;
                    continue;
                }
                if (std::isnan(c.low[row]) || v < c.low[row]) c.low[row] = v;
                if (std::isnan(c.high[row]) || v > c.high[row]) c.high[row] = v;
            }
        },
        scanned);
    if (read != records) throw std::runtime_error("'" + time_file + "' changed while it was read");

    sheet.paint(&sheet_canvas, ui::clWhite, width, sheet_height);
    model.data_top = title_height + hat;

    // The title block over the sheet.
    canvas.Font().SetSize(10);
    canvas.Font().SetColor(ui::clBlack);
    for (std::size_t i = 0; i < model.title.size(); ++i) canvas.TextOut(4, 4 + int(i) * title_line, model.title[i]);
    canvas.Draw(0, title_height, sheet_picture);

    std::vector<gr::Planshet::ColumnCoord> coords;
    sheet.calc_columns_coords(coords, width);
    for (std::size_t i = 0; i < coords.size() && i < captions.size(); ++i)
        model.columns.push_back({captions[i], coords[i].start, coords[i].end});
    sheet_canvas.Font().SetSize(gr::GraphicsColumn::hat_font_size);
    for (const auto& line : sheet.painted_grid()) {
        if (line.label.empty()) continue;
        ChartLabel l;
        l.text = line.label;
        l.seconds = (line.value - first_time) * 86400;
        l.x = coords[0].start + 1;
        l.y = title_height + line.y + 1;
        l.right = l.x + sheet_canvas.TextWidth(l.text);
        l.bottom = l.y + sheet_canvas.TextHeight(l.text);
        model.labels.push_back(std::move(l));
    }

    try {
        picture.SaveToFile(png);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot store the chart '" + png + "': " + e.what());
    }
    if (out) *out = std::move(model);
    return records;
}

}  // namespace road
