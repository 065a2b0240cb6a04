/*
 * Runs the cementing-control window: on the left the job's programme elements coloured by state,
 * six value indicators, the line status, the chart scale and four buttons whose clicks go out
 * through on_command; on the right a chart of the recorded points and a well profile grid. The
 * form keeps references to the job's CementData and ChartPoints and reads them at each paint. The
 * host changes them, then calls show_programme, update_values, show_sections, chart_changed or
 * show_error. build_chart wires the chart to the points and paints each run element as a hatched
 * band; the chart layout is loaded from params/cement.ini and saved back once.
 */
#include "plugins/cement/cement_form.h"

#include <algorithm>
#include <filesystem>

#include "gti/registr_old/all_params.h"
#include "gti/registr_old/reg_system.h"
#include "library/controls/control_helpers.h"
#include "library/controls/draw_helpers.h"
#include "library/graphics/graphics_column.h"
#include "library/number_conv.h"
#include "platform/os/clock.h"
#include "platform/os/directory.h"
#include "platform/os/error_log.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/grids.h"
#include "platform/ui/lists.h"
#include "platform/ui/stdctrls.h"
#include "plugins/cement/cement_plugin.h"
#include "plugins/cement/cement_points.h"

using namespace ui;
using namespace cement;

namespace {

// One chart curve: the column it goes in, by caption; the registered parameter it plots; its
// caption, colour and pen width; and which indicator, if any, takes a light tint of its colour as
// background.
struct CurveRow {
    const char* column;
    const char* param;
    const char* caption;
    TColor color;
    int width;
    int indicator;  // index into the six value indicators, -1 none
};

// Each indicator index here matches the order of value_names and of the tiP…tiVsumm arrays in
// build_chart and update_values; the planned volume has no indicator.
const CurveRow curve_rows[] = {
    {"колонка1", "cem_davl", "Давление", 0x0000FF, 1, 0},  {"колонка1", "cem_plotn", "Плотность", 0x008000, 1, 1},
    {"колонка1", "cem_temp", "Температура", 0x800080, 1, 2}, {"колонка1", "cem_rasx", "Расход", 0xFF0000, 1, 3},
    {"колонка2", "cem_V", "Объем", 0x008080, 1, 4},          {"колонка2", "cem_plan_V", "Плановый объем", 0x000000, 1, -1},
    {"колонка2", "cem_Vsumm", "Суммарный объем", 0x808000, 2, 5},
};

// The value each indicator shows, in the order of the indicators.
const char* const value_names[6] = {"cem_davl", "cem_plotn", "cem_temp", "cem_rasx", "cem_V", "cem_Vsumm"};

// Parallel to TCementForm::scale_seconds: combo box item i shows scale_names[i] and sets a chart
// scale of scale_seconds[i] seconds.
const char* const scale_names[12] = {"5 сек.",  "10 сек.", "20 сек.", "30 сек.", "1 мин.",  "2 мин.",
                                     "3 мин.",  "5 мин.",  "10 мин.", "15 мин.", "20 мин.", "30 мин."};

// The display range a parameter was registered with.
void chart_range(const char* name, double& left, double& right) {
    // A name the registry does not know keeps 0..100. A range whose maximum is not above its
    // minimum, NaN included, is widened to one unit, so min 5 and max 5 give 5..6.
    left = 0;
    right = 100;
    const AllParams& all = get_all_params();
    const int n = all.get_param_number(name);
    if (n < 0) return;
    left = all.at(n).min_value;
    right = all.at(n).max_value;
    if (!(right > left)) right = left + 1;
}

// A sunken value panel owned by owner, captioned "-" until a value is shown in it.
TPanel* make_indicator(TWinControl* parent, TComponent* owner, const char* name) {
    auto* p = new TPanel(owner);
    p->SetName(name);
    p->SetParent(parent);
    p->SetCaption("-");
    p->SetBevelOuter(bvLowered);
    p->SetParentColor(false);
    p->Font().SetName("Tahoma");
    p->Font().SetStyle({fsBold});
    return p;
}

}  // namespace

// Seconds of chart per scale step, one for each scale_names entry; apply_scale turns them into
// days.
const int TCementForm::scale_seconds[12] = {5, 10, 20, 30, 60, 120, 180, 300, 600, 900, 1200, 1800};

TColor TCementForm::band_color(int kind) {
    // Background of an element's band by its kind; a kind not listed gets the default colour.
    switch (kind) {
        case kind_buffer: return 0xFF6666;
        case kind_cement: return 0x66FFFF;
        case kind_gel_cement: return 0x6666FF;
        case kind_waiting: return 0xF0F0F0;
        case kind_displacement: return 0xFF66FF;
        case kind_other: return 0xFFFFFF;
        default: return 0xC0C0C0;
    }
}

// Row colour in the programme grid: running and done have their own colours, and every other state
// shares the default.
TColor TCementForm::state_color(int state) {
    switch (state) {
        case state_running: return 0x00FFFF;
        case state_done: return 0x808080;
        default: return 0xFFFFFF;
    }
}

TCementForm::TCementForm(TComponent* owner, reg::System& root, CementData& job, ChartPoints& points)
    : TForm(owner), job_(job), points_(points) {
    // Kept from here on: the window may outlive the hub's root.
    std::string exe = root.get_exe_path();
    // A '/' is added only when the path lacks one, so params/cement.ini lands under the
    // executable's folder.
    if (!exe.empty() && exe.back() != '/') exe += '/';
    settings_path_ = exe + "params/cement.ini";
    SetName("CementForm");
    SetCaption("Контроль цементирования");
    SetClientWidth(1000);
    SetClientHeight(660);
    // Smaller, the programme's column (its values, its buttons and a couple
    // of its stages) or the profile and the chart beside it would be cut:
    // a page smaller than this scrolls instead.
    SetMinClientSize(760, 480);

    // ---- left: the programme, the values, the buttons -----------------------
    pnlProgram = new TGroupBox(this);
    pnlProgram->SetParent(this);
    pnlProgram->SetCaption("Программа цементирования");
    pnlProgram->SetAlign(alLeft);
    pnlProgram->SetWidth(260);

    pnlValues = new TPanel(this);
    pnlValues->SetParent(pnlProgram);
    pnlValues->SetAlign(alBottom);
    pnlValues->SetHeight(374);
    pnlValues->SetBevelOuter(bvNone);

    grdShowProgram = new TStringGrid(this);
    grdShowProgram->SetName("grdShowProgram");
    grdShowProgram->SetParent(pnlProgram);
    grdShowProgram->SetAlign(alClient);
    grdShowProgram->SetColCount(1);
    grdShowProgram->SetFixedCols(0);
    grdShowProgram->SetRowCount(1);
    grdShowProgram->SetFixedRows(0);
    grdShowProgram->SetDefaultDrawing(false);
    grdShowProgram->SetOptions({goRowSelect});
    grdShowProgram->SetScrollBars(ssVertical);
    // The grid draws its rows from job_.program, not from its cells: each row is filled with the
    // element's state colour and shows its name centred vertically. Rows past the programme, such
    // as the single row of an empty one, are plain white.
    grdShowProgram->OnDrawCell = [this](TObject*, int, int row, const TRect& r, TGridDrawState) {
        TCanvas& c = grdShowProgram->Canvas();
        const bool has = row >= 0 && std::size_t(row) < job_.program.size();
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(has ? state_color(job_.program[std::size_t(row)].mode) : clWhite);
        c.FillRect(r);
        if (!has) return;
        const std::string& name = job_.program[std::size_t(row)].name;
        c.Font().SetColor(clBlack);
        c.Brush().SetStyle(bsClear);
        c.TextOut(r.Left + 2, r.Top + (r.Height() - c.TextHeight(name)) / 2, name);
    };

    // Label caption, where to store the created indicator, and its component name. The loop lays
    // them out 28 px apart from y 6, so the seven rows end at y 202.
    struct Row {
        const char* caption;
        TPanel** indicator;
        const char* name;
    };
    const Row rows[] = {{"Давление", &tiP, "tiP"},           {"Плотность", &tiPl, "tiPl"},
                        {"Температура", &tiT, "tiT"},         {"Расход", &tiQ, "tiQ"},
                        {"Объем", &tiV, "tiV"},               {"Суммарный объем", &tiVsumm, "tiVsumm"},
                        {"Текущий этап", &tiCurrentProgram, "tiCurrentProgram"}};
    int y = 6;
    for (const Row& r : rows) {
        auto* l = new TLabel(this);
        l->SetParent(pnlValues);
        l->SetCaption(r.caption);
        l->SetBounds(6, y + 4, 120, 18);
        *r.indicator = make_indicator(pnlValues, this, r.name);
        (*r.indicator)->SetBounds(126, y, 124, 24);
        y += 28;
    }
    // The current-stage indicator starts blank instead of the "-" every other indicator shows.
    tiCurrentProgram->SetCaption("");
    // Hidden until update_values sees stale data.
    lblLine = new TLabel(this);
    lblLine->SetName("lblLine");
    lblLine->SetParent(pnlValues);
    lblLine->SetBounds(6, y, 244, 18);
    lblLine->Font().SetStyle({fsBold});
    lblLine->Font().SetColor(clRed);
    lblLine->SetVisible(false);
    y += 22;
    auto* scale_label = new TLabel(this);
    scale_label->SetParent(pnlValues);
    scale_label->SetCaption("Масштаб");
    scale_label->SetBounds(6, y + 4, 120, 18);
    cbxScale = new TComboBox(this);
    cbxScale->SetName("cbxScale");
    cbxScale->SetParent(pnlValues);
    cbxScale->SetStyle(csDropDownList);
    cbxScale->SetBounds(126, y, 124, 24);
    y += 32;
    // Each button is placed at the running y, moves y on by 30, and forwards its command to
    // on_command; while that is unset, clicks do nothing.
    auto button = [&](TButton*& b, const char* name, const char* caption, int command) {
        b = new TButton(this);
        b->SetName(name);
        b->SetParent(pnlValues);
        b->SetCaption(caption);
        b->SetBounds(6, y, 244, 26);
        y += 30;
        b->OnClick = [this, command](TObject*) {
            if (on_command) on_command(command);
        };
    };
    button(btnOptions, "btnOptions", "Настройки", cmd_settings);
    button(btnNextProgram, "btnNextProgram", "Начать программу", cmd_next);
    button(btnReport, "btnReport", "Отчет", cmd_report);
    button(btnPrevProgram, "btnPrevProgram", "Возврат к предыдущему этапу", cmd_back);
    // Next and report stay disabled until show_programme sees a programme.
    btnNextProgram->SetEnabled(false);
    btnReport->SetEnabled(false);

    // ---- right: the chart and the profile -----------------------------------
    pnlResult = new TGroupBox(this);
    pnlResult->SetParent(this);
    pnlResult->SetCaption("Результат");
    pnlResult->SetAlign(alClient);

    sbarVert = new TScrollBar(this);
    sbarVert->SetName("sbarVert");
    sbarVert->SetParent(pnlResult);
    sbarVert->SetKind(sbVertical);
    sbarVert->SetAlign(alRight);
    sbarVert->SetWidth(GetSystemMetrics(SM_CXVSCROLL));
    // Position changes made while the bar is disabled, such as update_scroll_bar resetting it to
    // 0, do not move the chart.
    sbarVert->OnChange = [this](TObject*) {
        if (!sbarVert->Enabled()) return;
        chart_.set_offset(sbarVert->Position());
        pbCementCurve->Invalidate();
    };

    ResultsPanel = new TPanel(this);
    ResultsPanel->SetName("ResultsPanel");
    ResultsPanel->SetParent(pnlResult);
    ResultsPanel->SetAlign(alClient);
    ResultsPanel->SetBevelOuter(bvNone);

    grdSections = new TStringGrid(this);
    grdSections->SetName("grdSections");
    grdSections->SetParent(ResultsPanel);
    grdSections->SetAlign(alLeft);
    grdSections->SetWidth(150);
    grdSections->SetColCount(2);
    grdSections->SetFixedCols(0);
    grdSections->SetRowCount(1);
    grdSections->SetFixedRows(0);
    grdSections->SetDefaultDrawing(false);
    grdSections->SetOptions({goRowSelect});
    grdSections->SetScrollBars(ssNone);
    grdSections->OnDrawCell = [this](TObject*, int col, int row, const TRect& r, TGridDrawState) {
        draw_profile_cell(shown_sections, grdSections->Canvas(), col, row, r, Font().Size());
    };
    grdSections->OnResize = [this](TObject*) { layout_sections(); };

    pbCementCurve = new TPaintBox(this);
    pbCementCurve->SetName("pbCementCurve");
    pbCementCurve->SetParent(ResultsPanel);
    pbCementCurve->SetAlign(alClient);
    pbCementCurve->OnPaint = [this](TObject*) {
        chart_.paint(&pbCementCurve->Canvas(), pbCementCurve->Color(), pbCementCurve->Width(),
                     pbCementCurve->Height());
    };
    // OnClick carries no coordinates, so the press position is kept here for the click and
    // double-click handlers.
    pbCementCurve->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int x, int y) {
        last_mouse_ = TPoint{x, y};
    };
    pbCementCurve->OnClick = [this](TObject*) { chart_.mouse_click(last_mouse_); };
    pbCementCurve->OnDblClick = [this](TObject*) { chart_.mouse_dblclick(last_mouse_); };
    pbCementCurve->OnResize = [this](TObject*) { update_scroll_bar(); };

    // Shares the client area with the chart: show_error hides the chart and shows this label, and
    // show_sections does the reverse.
    lblError = new TLabel(this);
    lblError->SetName("lblError");
    lblError->SetParent(ResultsPanel);
    lblError->SetAlign(alClient);
    lblError->SetWordWrap(true);
    lblError->Font().SetName("Arial");
    lblError->Font().SetStyle({fsBold});
    lblError->Font().SetColor(clRed);
    lblError->Font().SetHeight(20);
    lblError->SetVisible(false);

    // The job's files a failing disk kept from being written: the operator
    // sees that the stage's record is only in memory.
    lblUnwritten = new TLabel(this);
    lblUnwritten->SetName("lblUnwritten");
    lblUnwritten->SetParent(pnlProgram);
    lblUnwritten->SetAlign(alBottom);
    lblUnwritten->SetWordWrap(true);
    lblUnwritten->SetHeight(64);
    lblUnwritten->Font().SetStyle({fsBold});
    lblUnwritten->Font().SetColor(clRed);
    lblUnwritten->SetVisible(false);

    // Shown by show_programme while an element is at the running index but recording_ is off.
    lblResume = new TLabel(this);
    lblResume->SetName("lblResume");
    lblResume->SetParent(pnlProgram);
    lblResume->SetAlign(alBottom);
    lblResume->SetWordWrap(true);
    lblResume->Font().SetStyle({fsBold});
    lblResume->Font().SetColor(clRed);
    lblResume->SetVisible(false);

    // Filled and shown by show_gaps.
    lblGaps = new TLabel(this);
    lblGaps->SetName("lblGaps");
    lblGaps->SetParent(pnlProgram);
    lblGaps->SetAlign(alBottom);
    lblGaps->SetWordWrap(true);
    lblGaps->Font().SetColor(0x0000A0);
    lblGaps->SetVisible(false);

    // Applied once all controls exist.
    lib::colorize_form(this);

    for (const char* s : scale_names) cbxScale->Items().Add(s);
    cbxScale->SetItemIndex(5);
    // Item 5 is the default; a saved job_.chart_scale replaces it only when it names one of the
    // twelve items.
    if (job_.chart_scale >= 0 && job_.chart_scale < cbxScale->Items().Count()) cbxScale->SetItemIndex(job_.chart_scale);
    // A new scale is stored in the job, so a later save_view_settings keeps it, and the scroll bar
    // is re-fitted to the new chart length.
    cbxScale->OnChange = [this](TObject*) {
        job_.chart_scale = cbxScale->ItemIndex();
        apply_scale();
        update_scroll_bar();
        if (sbarVert->Enabled()) sbarVert->SetFocus();
    };

    // The chart must exist before apply_scale and update_scroll_bar use it. The bar is set to its
    // maximum first so that update_scroll_bar treats the view as following the end of the data.
    build_chart();
    apply_scale();
    sbarVert->SetPosition(sbarVert->Max());
    update_scroll_bar();
}

TCementForm::~TCementForm() {
    // save_chart_settings may already have run and set chart_saved_, so the layout is written only
    // once; on_destroy is called last.
    if (!chart_saved_) save_chart_settings();
    if (on_destroy) on_destroy();
}

void TCementForm::save_chart_settings() {
    // Before build_chart has finished, chart_loaded_ is false and nothing is written, so a form
    // that failed while being built does not overwrite the saved layout.
    if (!chart_loaded_) return;
    // Set before writing, so a write that fails is logged and not tried again by the destructor.
    chart_saved_ = true;
    try {
        (void)os::make_directories(std::filesystem::path(settings_path_).parent_path().string());
        rtl::IniFile ini(settings_path_);
        chart_.save_to_ini("cement", &ini);
    } catch (const std::exception& e) {
        os::log_error("TCementForm: " + std::string(e.what()));
    }
}

void TCementForm::build_chart() {
    chart_.set_double_buffered(true);
    // Same order as curve_rows' indicator indexes.
    TPanel* indicators[6] = {tiP, tiPl, tiT, tiQ, tiV, tiVsumm};
    std::shared_ptr<lib::graphics::GraphicsColumn> columns[2];
    const char* captions[2] = {"колонка1", "колонка2"};
    for (int i = 0; i < 2; ++i) {
        auto c = std::make_shared<lib::graphics::GraphicsColumn>(&chart_, captions[i]);
        // The callbacks read points_ at each paint, so new points need only chart_changed. A point
        // index out of range gives time 0, and a value index out of range gives -1.
        c->get_points_count = [this](int) { return int(points_.points.size()); };
        c->get_param_index = [this](const std::string& name) { return points_.column_index(name); };
        c->get_point_pos = [this](int, int i) {
            return i >= 0 && std::size_t(i) < points_.points.size() ? points_.points[std::size_t(i)].time : 0.0;
        };
        c->get_point_value = [this](int a, int i) {
            if (i < 0 || std::size_t(i) >= points_.points.size() || a < 0) return -1.0;
            const ChartPoint& p = points_.points[std::size_t(i)];
            return std::size_t(a) < p.values.size() ? double(p.values[std::size_t(a)]) : -1.0;
        };
        columns[i] = c;
        chart_.add_column(c);
    }
    for (const CurveRow& r : curve_rows) {
        double left, right;
        chart_range(r.param, left, right);
        // A row whose column is not "колонка1" goes into the second column.
        columns[std::string(r.column) == "колонка1" ? 0 : 1]->add_curve(r.caption, r.param, left, right, r.color,
                                                                         r.width);
        // The indicator's resting background is the same tint of the curve's colour that alarm
        // restores when off.
        if (r.indicator >= 0) indicators[r.indicator]->SetColor(lib::transform_color_light(r.color, 220, 0));
    }
    // Each column paint draws the programme bands in that column's rectangle.
    chart_.on_paint_column = [this](TCanvas* canvas, const TRect& r, int, const lib::graphics::ColumnPtr&) {
        paint_bands(canvas, r);
    };
    chart_.on_invalidate = [this] { pbCementCurve->Invalidate(); };
    chart_.on_invalidate_buffered = [this] { pbCementCurve->Invalidate(); };
    chart_.set_container(ResultsPanel);
    // Editors the chart opens are placed in ResultsPanel coordinates, so the paint box's position
    // within it is added.
    chart_.editor_offset = [this](int& x, int& y) {
        x += pbCementCurve->Left();
        y += pbCementCurve->Top();
    };
    // A missing or unreadable file leaves the chart's own defaults; chart_loaded_ is set either
    // way, so the layout is saved on close.
    try {
        rtl::IniFile ini(settings_path_);
        chart_.load_from_ini("cement", &ini);
    } catch (const std::exception& e) {
        os::log_error("TCementForm: " + std::string(e.what()));
    }
    chart_loaded_ = true;
}

void TCementForm::paint_bands(TCanvas* canvas, const TRect& r) {
    const int n = int(job_.program.size());
    // Bands go up to the running element, or to the last one once the job is finished. With no
    // programme, or an index below zero that is not finished, last is below 0 and nothing is
    // drawn. For example, 9 elements with element 3 draw bands 0..3.
    const int last = job_.element == element_finished ? n - 1 : std::min(job_.element, n - 1);
    if (last < 0) return;
    lib::graphics::PaintData pd;
    chart_.calc_paint_data(pd, canvas);
    // The sheet draws on after the bands with whatever the canvas holds.
    const TColor pen_color = canvas->Pen().Color(), brush_color = canvas->Brush().Color();
    const TPenStyle pen_style = canvas->Pen().Style();
    const TBrushStyle brush_style = canvas->Brush().Style();
    for (int i = 0; i <= last; ++i) {
        const CementProgramElement& e = job_.program[std::size_t(i)];
        // The running element has no end yet: its band goes to its last point.
        const double end = cement::element_end(points_, job_.program, i);
        // Elements without a start or an end above zero, NaN included, get no band.
        if (!(e.start > 0) || !(end > 0)) continue;
        int y1 = chart_.x_to_pos(e.start, pd), y2 = chart_.x_to_pos(end, pd);
        // The chart may place later times above earlier ones, so the two ends are ordered before
        // the visibility test.
        if (y1 > y2) std::swap(y1, y2);
        if (y2 < r.Top || y1 > r.Bottom) continue;
        canvas->Pen().SetColor(clBlack);
        canvas->Pen().SetStyle(psSolid);
        canvas->Brush().SetColor(band_color(e.kind));
        canvas->Brush().SetStyle(bsDiagCross);
        // The band is clipped to the column rectangle.
        canvas->Rectangle(r.Left, std::max(y1, r.Top), r.Right, std::min(y2, r.Bottom));
    }
    canvas->Pen().SetColor(pen_color);
    canvas->Pen().SetStyle(pen_style);
    canvas->Brush().SetColor(brush_color);
    canvas->Brush().SetStyle(brush_style);
}

void TCementForm::apply_scale() {
    int i = cbxScale->ItemIndex();
    // An index outside the list falls back to item 5. The scale is in days: item 5, 120 s, becomes
    // 120 / 86400 ≈ 0.00139.
    if (i < 0 || i >= 12) i = 5;
    chart_.set_scale(scale_seconds[i] / 86400.0);
    pbCementCurve->Invalidate();
}

void TCementForm::update_scroll_bar() {
    // Read before the range changes, so a view that was at the end stays at the end as new data
    // lengthens the chart.
    const bool at_max = sbarVert->Position() >= sbarVert->MaxPosition();
    int position = 0, max = 0, page = 0;
    const TRect r = pbCementCurve->ClientRect();
    const bool have = chart_.get_scroll_bar_values(position, max, page, &pbCementCurve->Canvas(), r);
    if (have && max > 0) {
        // The thumb is a page long and its last position is the chart's
        // largest offset, so the end of the data can be brought into view.
        page = std::max(page, 1);
        // The page is zeroed around SetParams so it is never larger than a range being set, then
        // restored. With max 500 and page 100 the bar's Max is 599 and its last thumb position is
        // 500.
        sbarVert->SetPageSize(0);
        sbarVert->SetParams(std::clamp(position, 0, max), 0, max + page - 1);
        sbarVert->SetPageSize(page);
        // A bar that was disabled also starts at the end.
        if (at_max || !sbarVert->Enabled()) sbarVert->SetPosition(sbarVert->MaxPosition());
        // 5 mm of screen.
        sbarVert->SetLargeChange(std::max(1, int(Screen().PixelsPerInch() * 0.19685)));
        sbarVert->SetEnabled(true);
    } else {
        // With no scrollable length the bar is disabled and the chart is shown from offset 0.
        sbarVert->SetEnabled(false);
        sbarVert->SetPosition(0);
    }
    // The chart takes whatever position the bar ended at.
    chart_.set_offset(sbarVert->Position());
    pbCementCurve->Invalidate();
}

void TCementForm::chart_changed() {
    update_scroll_bar();
    pbCementCurve->Invalidate();
}

void TCementForm::alarm(TPanel* indicator, TColor base, bool on) {
    // A value the station no longer gives is grey, over its limit or not.
    if (!on) {
        indicator->Font().SetColor(stale ? stale_color : clBlack);
        indicator->SetColor(lib::transform_color_light(base, 220, 0));
        return;
    }
    // When on, the background alternates between the 220 and 120 tints of its colour with each
    // whole second of the clock, so it blinks only as often as show_programme is called.
    const std::int64_t ms = os::clock().now_ms();
    indicator->Font().SetColor(stale ? stale_color : clRed);
    indicator->SetColor(lib::transform_color_light(base, (ms / 1000) % 2 ? 220 : 120, 0));
}

void TCementForm::show_programme() {
    const int n = int(job_.program.size());
    const int i = job_.element;
    // With no programme only the next button changes; the report button keeps its state.
    if (n == 0) {
        btnNextProgram->SetEnabled(false);
        btnNextProgram->SetCaption("Начать программу");
    } else {
        btnNextProgram->SetEnabled(true);
        btnReport->SetEnabled(false);
        if (i == element_none) {
            btnNextProgram->SetCaption("Начать программу");
            btnPrevProgram->SetVisible(false);
        } else if (i == element_finished) {
            btnNextProgram->SetEnabled(true);
            btnReport->SetEnabled(true);
            btnNextProgram->SetCaption("Начать новую программу");
            tiCurrentProgram->SetCaption("");
            btnPrevProgram->SetVisible(false);
        } else if (i >= 0 && i < n) {
            const CementProgramElement& e = job_.program[std::size_t(i)];
            btnPrevProgram->SetVisible(i > 0);
            tiCurrentProgram->SetCaption(e.name);
            if (i < n - 1)
                btnNextProgram->SetCaption("Следующий этап");
            else if (e.mode == state_running)
                btnNextProgram->SetCaption("Завершить этап");
        }
    }
    // running is set for any index inside the programme, whatever that element's mode.
    const CementProgramElement* running = i >= 0 && i < n ? &job_.program[std::size_t(i)] : nullptr;
    if (running && !recording_) {
        // The message quotes the next button's caption, so it is built after that caption is set
        // above.
        lblResume->SetCaption("Запись не идёт: этап «" + running->name + "» не записывается. Нажмите «" +
                              btnNextProgram->Caption() + "», чтобы продолжить его запись.");
    }
    lblResume->SetVisible(running && !recording_);
    // Indices 4 and 0 of value_names are volume and pressure, as last stored by update_values.
    const float volume = shown_values[4], pressure = shown_values[0];
    const float plan = running ? job_.plan_for_kind(CementData::plan_volume, running->kind) : 0.0f;
    // Volume alarms above the plan for the running element's kind. Pressure alarms only when the
    // element has a non-zero P_critical below the reading, so a P_critical of 0 turns it off.
    alarm(tiV, 0x008080, running && volume > plan);
    alarm(tiP, 0x0000FF, running && running->P_critical != 0 && running->P_critical < pressure);

    // Rows are sized to the font, the single column spans the grid, and at least one row is kept
    // so an empty programme still shows a blank row.
    const int text_height = grdShowProgram->Canvas().TextHeight("Ag");
    grdShowProgram->SetDefaultRowHeight(text_height + 3);
    grdShowProgram->SetColWidths(0, std::max(1, grdShowProgram->ClientWidth()));
    grdShowProgram->SetRowCount(std::max(1, n));
    for (int r = 0; r < n; ++r) grdShowProgram->SetCells(0, r, job_.program[std::size_t(r)].name);
    grdShowProgram->Invalidate();
}

void TCementForm::update_values(const CementLiveData& live) {
    TPanel* indicators[6] = {tiP, tiPl, tiT, tiQ, tiV, tiVsumm};
    // alarm also reads stale, so the next show_programme keeps grey text for old values.
    stale = live.stale;
    for (int k = 0; k < 6; ++k) {
        // Each font is reset to black or grey here; the alarm colours come back on the next
        // show_programme.
        shown_values[k] = live.get(value_names[k]);
        indicators[k]->SetCaption(lib::float_to_str(shown_values[k]));
        indicators[k]->Font().SetColor(stale ? stale_color : clBlack);
    }
    // The line's state, as the host's status bar says it.
    if (stale) {
        std::string text = "СКЦ: нет данных";
        // The time is added only when live.silent_since is above zero.
        if (live.silent_since > 0) text += " с " + rtl::FormatDateTime("hh:mm:ss", live.silent_since);
        lblLine->SetCaption(text);
    }
    lblLine->SetVisible(stale);
}

void TCementForm::layout_sections() {
    // Rows first share the grid height evenly, e.g. 300 px over 5 rows gives 58 px each;
    // profile_row_heights then sets each row it returns a height for.
    const int rows = int(shown_sections.items.size());
    if (rows > 0) grdSections->SetDefaultRowHeight(std::max(1, grdSections->ClientHeight() / rows - 2));
    grdSections->SetDefaultColWidth(std::max(1, grdSections->ClientWidth() / 2 - 2));
    const std::vector<int> heights =
        profile_row_heights(shown_sections, grdSections->ClientHeight(), grdSections->GridLineWidth());
    for (std::size_t r = 0; r < heights.size() && int(r) < grdSections->RowCount(); ++r)
        grdSections->SetRowHeights(int(r), heights[r]);
    grdSections->Invalidate();
}

void TCementForm::show_sections(const SectionsResult& sections) {
    // A new profile brings back the chart if show_error had replaced it, then re-fits the grid and
    // the scroll bar.
    pbCementCurve->SetVisible(true);
    lblError->SetVisible(false);
    error_shown = false;
    shown_sections = sections;
    // At least one row is kept even for an empty profile.
    grdSections->SetRowCount(std::max<int>(1, int(sections.items.size())));
    layout_sections();
    update_scroll_bar();
    pbCementCurve->Invalidate();
}

void TCementForm::show_unwritten(const std::string& text) {
    // An empty text hides the label.
    lblUnwritten->SetCaption(text);
    lblUnwritten->SetVisible(!text.empty());
}

void TCementForm::show_gaps(const std::vector<std::string>& lines) {
    // The newest few; how many more there are before them.
    constexpr std::size_t shown = 4;
    std::string text = "Нет точек (объем этапа — нижняя граница):";
    if (lines.size() > shown) text += "\n… и ещё " + std::to_string(lines.size() - shown);
    for (std::size_t k = lines.size() > shown ? lines.size() - shown : 0; k < lines.size(); ++k)
        text += "\n" + lines[k];
    // As high as its wrapped lines.
    lblGaps->SetCaption(text);
    // No lines hide the label.
    lblGaps->SetVisible(!lines.empty());
}

void TCementForm::show_error() {
    // error_shown records that the error has replaced the chart until show_sections runs.
    pbCementCurve->SetVisible(false);
    lblError->SetCaption("ОШИБКА: Неверно введена конструкция скважины!!!");
    lblError->SetVisible(true);
    error_shown = true;
}
