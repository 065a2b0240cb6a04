/*
 * Builds the cementing options dialogs in code: a one-line name prompt (TRastvorForm), an
 * add-stage dialog (TAddProgramForm) and the main options form with data, programme, columns and
 * report pages. The main form never edits the job directly: execute copies the job into work_, the
 * report into report_work_ and the hub's well data into well_, and only OK writes them back
 * through commit. Each handler follows the same order: read_back pulls the controls into work_,
 * the handler changes work_, then fill redraws every page from work_. origin_ pairs each edited
 * programme element with its index in the job, so commit can keep the live state of elements that
 * survive. Reads and writes of the hub's shared data happen under sys_lock_obj.
 */
#include "plugins/cement/cement_options_form.h"

#include <algorithm>
#include <filesystem>

#include "gti/registr_old/InstrPipes/instr_options_frame.h"
#include "gti/registr_old/all_params.h"
#include "gti/registr_old/hub_windows.h"
#include "gti/registr_old/pore_opt.h"
#include "gti/registr_old/reg_system.h"
#include "gti/registr_old/sys_lock.h"
#include "library/controls/control_helpers.h"
#include "library/field_number.h"
#include "library/lock_object.h"
#include "library/number_conv.h"
#include "library/options/grid_options.h"
#include "platform/os/directory.h"
#include "platform/rtl/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/edits.h"
#include "platform/ui/grids.h"
#include "platform/ui/lists.h"
#include "platform/ui/pages.h"
#include "platform/ui/stdctrls.h"
#include "plugins/cement/cement_files.h"
#include "widrak/my_grid.h"

using namespace ui;
using namespace cement;

namespace {

// One caption per stage kind, in kind order, so the main form's radio group index is the element's
// kind; the add dialog takes its captions from stage_kind_name instead.
const char* const kind_items[stage_kind_count] = {
    "Закачка буфера", "Закачка цементного р-ра", "Закачка гель-цемента", "Закачка газоцемента", "Ожидание", "Продавка",
    "Другое"};
// The three fixed fluids, added first to every fluid combo, so combo indices 0 to 2 are these
// fluids and the list fluids follow; btnAddClick refuses these names for a new list fluid.
const char* const fixed_names[3] = {"Цемент", "Гель-цемент", "Газоцемент"};

// The text every fluid and stage number is shown with, from lib::float_to_str with 2 as its second
// argument; read_num parses the same edits back.
std::string num(double v) { return lib::float_to_str(v, 2); }

// What a fluid's and a stage's numbers can be: a density in g/cm3, a
// viscosity, a pressure limit in the station's pressure unit, a volume in
// m3, each kept in a float the programme file and the report print.
struct FieldLimit {
    // The field's caption, handed to lib::field_number so that a refusal names the field the
    // operator must correct.
    const char* field;
    // Upper bound handed to lib::field_number; every check in this file uses 0.0 as the lower
    // bound.
    double most;
};
// The three density fields share the bound 10; only the caption tells their refusals apart.
constexpr FieldLimit density_limit{"Плотность (г/м3)", 10};
constexpr FieldLimit additive_density_limit{"Плотность добавки", 10};
constexpr FieldLimit base_density_limit{"Плотность основы", 10};
constexpr FieldLimit viscosity_limit{"Вязкость (см2 /с)", 100000};
// Pressure and volume share the bound 10000; a blank edit reads as 0, which the programme treats
// as no limit or no volume.
constexpr FieldLimit pressure_limit{"Максимальное давление этапа", 10000};
constexpr FieldLimit volume_limit{"Необходимый объем", 10000};

// Why the edit's text is not a number the field can hold, or nothing. An
// empty field is 0: no limit, no volume, a density not given.
std::string refusal(const TEdit* e, const FieldLimit& l) {
    // v only receives the parsed number; just the returned refusal text matters here.
    double v = 0;
    // A blank edit is never refused, since read_num stores it as 0, which the range accepts.
    if (rtl::Trim(e->Text()).empty()) return {};
    return lib::field_number(l.field, e->Text(), 0.0, l.most, v);
}

// The edit's number; text the field cannot hold leaves `value` as it was
// (the dialog's OK refuses it).
void read_num(const TEdit* e, const FieldLimit& l, float& value) {
    // Unlike refusal, this writes into the field: e.g. "abc" in edPl leaves the fluid's density as
    // it was, while a blank edPl sets it to 0.
    double v = 0;
    if (rtl::Trim(e->Text()).empty())
        value = 0;
    else if (lib::field_number(l.field, e->Text(), 0.0, l.most, v).empty())
        value = float(v);
}

// The first refusal of the list, its edit in `field`.
std::string first_refusal(std::initializer_list<std::pair<TEdit*, const FieldLimit*>> edits, TEdit*& field) {
    // Checks in list order and stops at the first refusal; when none is found `field` is not
    // touched, so callers preset it.
    for (const auto& [e, l] : edits) {
        std::string why = refusal(e, *l);
        if (!why.empty()) {
            field = e;
            return why;
        }
    }
    return {};
}

// Warns, then puts the caret in the field the refusal names; a null field or one that cannot take
// focus just gets the message.
void tell_refusal(const std::string& why, TWinControl* field) {
    MessageBox(why, "Настройки цементажа", MB_OK | MB_ICONWARNING);
    if (field && field->CanFocus()) field->SetFocus();
}

// A name for a fluid or a stage must say something.
std::string name_refusal(const std::string& name) { return lib::field_filled("Имя", name); }

// An element's pressure limit is compared with the station's pressure, so
// every window that shows one names that parameter's unit.
std::string pressure_unit() {
    const AllParams& all = get_all_params();
    // The station's pressure parameter by name; a negative index means the station lacks it, and
    // the unit label stays empty.
    const int n = all.get_param_number("cem_davl");
    return n >= 0 ? all.at(n).units : std::string();
}

// Buttons are always 25 high; the width defaults to 110.
TButton* make_button(TComponent* owner, TWinControl* parent, const char* name, const char* caption, int x, int y,
                     int w = 110) {
    auto* b = new TButton(owner);
    b->SetName(name);
    b->SetParent(parent);
    b->SetCaption(caption);
    b->SetBounds(x, y, w, 25);
    return b;
}

// Edits are always 22 high; the width defaults to 120.
TEdit* make_edit(TComponent* owner, TWinControl* parent, const char* name, int x, int y, int w = 120) {
    auto* e = new TEdit(owner);
    e->SetName(name);
    e->SetParent(parent);
    e->SetBounds(x, y, w, 22);
    return e;
}

TLabel* make_label(TComponent* owner, TWinControl* parent, const char* caption, int x, int y, int w = 150) {
    auto* l = new TLabel(owner);
    l->SetParent(parent);
    l->SetCaption(caption);
    // Shifted down 3 so a label set at the same y as an edit lines up with the edit's text.
    l->SetBounds(x, y + 3, w, 18);
    return l;
}

// Adds exactly stage_kind_count items, so the item index and the stage kind are the same number.
TRadioGroup* make_kinds(TComponent* owner, TWinControl* parent, const char* const* items, int x, int y) {
    auto* g = new TRadioGroup(owner);
    g->SetName("rgId");
    g->SetParent(parent);
    g->SetCaption("Идентификация");
    g->SetBounds(x, y, 220, 180);
    for (int i = 0; i < stage_kind_count; ++i) g->Items().Add(items[i]);
    return g;
}

// The fixed fluids, then the list fluids.
void load_fluid_names(TComboBox* box, const CementData& d) {
    // Cleared first, so calling it again on the same box never lists a fluid twice.
    box->Items().Clear();
    for (const char* n : fixed_names) box->Items().Add(n);
    for (const TRastvor& f : d.fluids) box->Items().Add(f.name);
}

// Field-by-field comparison; fill uses it to find which list fluid an element carries, since the
// element holds its own copy of the fluid.
bool same_fluid(const TRastvor& a, const TRastvor& b) {
    return a.name == b.name && a.density == b.density && a.additive == b.additive &&
           a.additive_density == b.additive_density && a.base == b.base && a.base_density == b.base_density &&
           a.viscosity == b.viscosity && a.calibr_file_name == b.calibr_file_name;
}

// Copies only the fields the operator edits on the report page; the bit diameter is not among them
// and execute handles it apart.
void copy_report(const TReportOptions& from, TReportOptions& to) {
    to.pore_angle = from.pore_angle;
    to.pore_kk = from.pore_kk;
    to.prob_v = from.prob_v;
    to.depth_stop = from.depth_stop;
    to.works = from.works;
    to.ist_type = from.ist_type;
    to.resident = from.resident;
    to.company = from.company;
    to.nach_otriada = from.nach_otriada;
    to.operators = from.operators;
    for (int i = 0; i < 4; ++i) to.comment[i] = from.comment[i];
}

// The element gets its own copy of fixed fluid `fixed`, which callers keep in 0 to 2.
void fixed_data(CementProgramElement& e, const CementData& d, int fixed) {
    e.fixed = d.fixed_fluids[std::size_t(fixed)];
}

// The hub's drill string in its options frame; OK writes it back.
void edit_drill_string(TComponent* owner, reg::System& root) {
    // A modal dialog on the stack; the frame edits the hub's instrument through
    // instr::get_options_frame and set_options_frame.
    TForm form(owner);
    form.SetName("DrillStringForm");
    form.SetCaption("Промер инструмента");
    form.SetBorderStyle(bsDialog);
    form.SetPosition(poScreenCenter);
    form.SetClientWidth(760);
    form.SetClientHeight(420);
    auto* bottom = new TPanel(&form);
    bottom->SetParent(&form);
    bottom->SetAlign(alBottom);
    bottom->SetHeight(40);
    bottom->SetBevelOuter(bvNone);
    TButton* ok = make_button(&form, bottom, "btnOk", "OK", 520, 8);
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    TButton* cancel = make_button(&form, bottom, "btnCancel", "Отмена", 635, 8);
    cancel->SetModalResult(mrCancel);
    cancel->SetCancel(true);
    TInstrOptionsFrame* frame = nullptr;
    {
        // The lock is held only while the frame reads the hub's instrument, not while the dialog
        // is open, so recording is not blocked meanwhile.
        lib::Locker hold(sys_lock_obj());
        frame = instr::get_options_frame(&form, *root.get_pore().get_instr(), true);
    }
    frame->SetParent(&form);
    frame->SetAlign(alClient);
    lib::colorize_form(&form);
    // Cancel or closing leaves the hub's drill string as it was.
    if (form.ShowModal() != mrOk) return;
    // Writing the frame back into the hub's instrument takes the lock again.
    lib::Locker hold(sys_lock_obj());
    instr::set_options_frame(frame, *root.get_pore().get_instr());
}

}  // namespace

// ---- TRastvorForm ----------------------------------------------------------------

TRastvorForm::TRastvorForm(TComponent* owner) : TForm(owner) {
    SetName("RastvorForm");
    SetCaption("Раствор");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(300);
    SetClientHeight(90);
    make_label(this, this, "Имя:", 8, 10, 40);
    edName = make_edit(this, this, "edName", 50, 10, 240);
    btnAdd = make_button(this, this, "btnAdd", "Добавить", 70, 52);
    btnAdd->SetModalResult(mrOk);
    btnAdd->SetDefault(true);
    // The button's modal result is mrOk, so a click closes the dialog; resetting it to mrNone on a
    // refusal keeps the dialog open; with no refuse set any text is taken.
    btnAdd->OnClick = [this](TObject*) {
        const std::string why = refuse ? refuse(edName->Text()) : std::string();
        if (why.empty()) return;
        SetModalResult(mrNone);
        tell_refusal(why, edName);
    };
    btnCancel = make_button(this, this, "btnCancel", "Отмена", 185, 52);
    btnCancel->SetModalResult(mrCancel);
    btnCancel->SetCancel(true);
    lib::colorize_form(this);
    SetActiveControl(edName);
}

// ---- TAddProgramForm ---------------------------------------------------------------

TAddProgramForm::TAddProgramForm(TComponent* owner) : TForm(owner) {
    SetName("AddProgramForm");
    SetCaption("Добавление этапа");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(470);
    SetClientHeight(250);
    make_label(this, this, "Название", 8, 8, 80);
    edName = make_edit(this, this, "edName", 100, 8, 360);
    make_label(this, this, "Раствор", 8, 38, 80);
    cbSelRastvor = new TComboBox(this);
    cbSelRastvor->SetName("cbSelRastvor");
    cbSelRastvor->SetParent(this);
    cbSelRastvor->SetStyle(csDropDownList);
    cbSelRastvor->SetBounds(100, 38, 360, 22);
    // Captions from stage_kind_name, one per kind, so the radio index is again the kind.
    const char* items[stage_kind_count];
    for (int k = 0; k < stage_kind_count; ++k) items[k] = stage_kind_name(k);
    rgId = make_kinds(this, this, items, 8, 68);
    make_label(this, this, "Максимальное давление этапа", 240, 70, 220);
    edPmax = make_edit(this, this, "edPmax", 240, 92, 120);
    // The unit is read once here; the dialog is built anew for each element added.
    lblDavlUnit = make_label(this, this, pressure_unit().c_str(), 365, 92, 60);
    make_label(this, this, "Необходимый объем", 240, 122, 220);
    edNeedVol = make_edit(this, this, "edNeedVol", 240, 144, 120);
    make_label(this, this, "м3", 365, 144, 40);
    btnAdd = make_button(this, this, "btnAdd", "Добавить", 240, 215);
    btnAdd->SetModalResult(mrOk);
    btnAdd->SetDefault(true);
    // Same pattern as the name prompt: a refusal clears the OK result so the dialog stays open.
    btnAdd->OnClick = [this](TObject*) {
        if (refuse_typed()) SetModalResult(mrNone);
    };
    btnCancel = make_button(this, this, "btnCancel", "Отмена", 355, 215);
    btnCancel->SetModalResult(mrCancel);
    btnCancel->SetCancel(true);
    rgId->OnClick = [this](TObject*) { rgIdClick(); };
    cbSelRastvor->OnChange = [this](TObject*) { cbSelRastvorChange(); };
    lib::colorize_form(this);
    SetActiveControl(edName);
}

// syncing_ stops this handler and cbSelRastvorChange from driving each other when one sets the
// other's control. The three cement kinds pick their fixed fluid, waiting and other clear the
// fluid, and buffer and displacement keep whatever fluid was chosen; other keeps the typed name.
void TAddProgramForm::rgIdClick() {
    if (syncing_) return;
    syncing_ = true;
    switch (rgId->ItemIndex()) {
        case kind_buffer: edName->SetText("Закачка буфера"); break;
        case kind_cement:
            edName->SetText("Закачка цемента");
            cbSelRastvor->SetItemIndex(fluid_cement);
            break;
        case kind_gel_cement:
            edName->SetText("Закачка гель-цемента");
            cbSelRastvor->SetItemIndex(fluid_gel_cement);
            break;
        case kind_gas_cement:
            edName->SetText("Закачка газоцемента");
            cbSelRastvor->SetItemIndex(fluid_gas_cement);
            break;
        case kind_waiting:
            edName->SetText("Ожидание");
            cbSelRastvor->SetItemIndex(-1);
            break;
        case kind_displacement: edName->SetText("Продавка"); break;
        case kind_other: cbSelRastvor->SetItemIndex(-1); break;
        default: break;
    }
    syncing_ = false;
}

// A fixed fluid chooses the kind one above its index: this relies on each cement kind being its
// fluid's index plus one, the same pairing rgIdClick uses the other way; a list fluid leaves the
// kind alone.
void TAddProgramForm::cbSelRastvorChange() {
    if (syncing_) return;
    const int f = cbSelRastvor->ItemIndex();
    if (f >= fluid_cement && f <= fluid_gas_cement) {
        syncing_ = true;
        rgId->SetItemIndex(f + 1);
        syncing_ = false;
    }
}

// Name first, then pressure, then volume; field starts at edName so a missing name focuses it.
bool TAddProgramForm::refuse_typed() {
    TEdit* field = edName;
    std::string why = lib::field_filled("Название", edName->Text());
    if (why.empty()) why = first_refusal({{edPmax, &pressure_limit}, {edNeedVol, &volume_limit}}, field);
    if (why.empty()) return false;
    tell_refusal(why, field);
    return true;
}

// The combo is reloaded from `work` first, so its indices match work.fluids when read back below.
bool TAddProgramForm::add_element(CementData& work, bool) {
    load_fluid_names(cbSelRastvor, work);
    // Only Cancel discards; the OK handler has already refused bad numbers, so read_num below
    // always parses or sees a blank.
    if (ShowModal() == mrCancel) return false;
    CementProgramElement e;
    e.name = edName->Text();
    e.fluid_type = cbSelRastvor->ItemIndex();
    // A fixed fluid is copied from work.fixed_fluids, a list fluid from work.fluids at index minus
    // list_fluid_base; no selection (-1) or an index past the list becomes no_fluid.
    if (e.fluid_type >= fluid_cement && e.fluid_type <= fluid_gas_cement)
        fixed_data(e, work, e.fluid_type);
    else if (e.fluid_type >= list_fluid_base && std::size_t(e.fluid_type - list_fluid_base) < work.fluids.size())
        e.fluid = work.fluids[std::size_t(e.fluid_type - list_fluid_base)];
    else
        e.fluid_type = no_fluid;
    // The clamp turns -1 into 0, so the next line sends no choice to kind_other instead.
    e.kind = std::clamp(rgId->ItemIndex(), 0, stage_kind_count - 1);
    if (rgId->ItemIndex() < 0) e.kind = kind_other;
    read_num(edPmax, pressure_limit, e.P_critical);
    read_num(edNeedVol, volume_limit, e.need_V);
    // A new element starts waiting, with zero start and end times.
    e.mode = state_waiting;
    e.start = e.end = 0;
    work.program.push_back(std::move(e));
    return true;
}

// ---- TCementOptionsForm --------------------------------------------------------------

TCementOptionsForm::TCementOptionsForm(TComponent* owner, reg::System& root, TReportOptions& report,
                                       const SectionsResult& sections)
    : TForm(owner), root_(root), report_(report), sections_(sections) {
    SetName("CementOptionsForm");
    SetCaption("Настройки цементажа");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(640);
    SetClientHeight(500);

    auto* bottom = new TPanel(this);
    bottom->SetParent(this);
    bottom->SetAlign(alBottom);
    bottom->SetHeight(40);
    bottom->SetBevelOuter(bvNone);
    MyButton1 = make_button(this, bottom, "MyButton1", "OK", 290, 8);
    MyButton1->SetModalResult(mrOk);
    MyButton1->SetDefault(true);
    // OK closes only when refuse_typed finds nothing; otherwise the result is cleared and the form
    // stays open.
    MyButton1->OnClick = [this](TObject*) {
        if (refuse_typed()) SetModalResult(mrNone);
    };
    MyButton2 = make_button(this, bottom, "MyButton2", "Отмена", 405, 8);
    MyButton2->SetModalResult(mrCancel);
    MyButton2->SetCancel(true);
    // Apply has no modal result, so it never closes the form.
    btnApply = make_button(this, bottom, "btnApply", "Применить", 520, 8);
    btnApply->OnClick = [this](TObject*) { btnApplyClick(); };

    pages = new TPageControl(this);
    pages->SetParent(this);
    pages->SetAlign(alClient);
    // Each sheet joins `pages` in call order, which is the tab order.
    auto sheet = [this](const char* name, const char* caption) {
        auto* s = new TTabSheet(this);
        s->SetName(name);
        s->SetPageControl(pages);
        s->SetCaption(caption);
        return s;
    };
    tshData = sheet("tshData", "Исходные данные");
    tshEtap = sheet("tshEtap", "Программа");
    tshColumn = sheet("tshColumn", "Колонна");
    TabSheet1 = sheet("TabSheet1", "Отчет");

    // ---- data page --------------------------------------------------------------
    btnPoreAndInstrOpt = make_button(this, tshData, "btnPoreAndInstrOpt", "Настройки скважины", 468, 7, 150);
    btnPoreAndInstrOpt->OnClick = [this](TObject*) { btnPoreAndInstrOptClick(); };
    make_label(this, tshData, "Раствор", 8, 8, 70);
    cbRastvor = new TComboBox(this);
    cbRastvor->SetName("cbRastvor");
    cbRastvor->SetParent(tshData);
    cbRastvor->SetStyle(csDropDownList);
    cbRastvor->SetBounds(80, 8, 180, 22);
    cbRastvor->OnChange = [this](TObject*) { cbRastvorChange(); };
    btnAdd = make_button(this, tshData, "btnAdd", "Добавить...", 268, 7, 95);
    btnAdd->OnClick = [this](TObject*) { btnAddClick(); };
    btnDel = make_button(this, tshData, "btnDel", "Удалить...", 368, 7, 95);
    btnDel->OnClick = [this](TObject*) { btnDelClick(); };

    pnlCurrentRastvor = new TPanel(this);
    pnlCurrentRastvor->SetName("pnlCurrentRastvor");
    pnlCurrentRastvor->SetParent(tshData);
    pnlCurrentRastvor->SetBounds(8, 36, 610, 110);
    pnlCurrentRastvor->SetBevelOuter(bvLowered);
    make_label(this, pnlCurrentRastvor, "Плотность (г/м3)", 6, 6, 130);
    edPl = make_edit(this, pnlCurrentRastvor, "edPl", 140, 6, 80);
    make_label(this, pnlCurrentRastvor, " Вязкость (см2 /с)", 240, 6, 140);
    edVyaz = make_edit(this, pnlCurrentRastvor, "edVyaz", 385, 6, 80);
    make_label(this, pnlCurrentRastvor, " Добавка в раствор ", 6, 32, 130);
    edDob = make_edit(this, pnlCurrentRastvor, "edDob", 140, 32, 200);
    make_label(this, pnlCurrentRastvor, "Плотность", 350, 32, 80);
    edPlDob = make_edit(this, pnlCurrentRastvor, "edPlDob", 430, 32, 80);
    make_label(this, pnlCurrentRastvor, " Жидкость-основа ", 6, 58, 130);
    edOsn = make_edit(this, pnlCurrentRastvor, "edOsn", 140, 58, 200);
    make_label(this, pnlCurrentRastvor, "Плотность", 350, 58, 80);
    edPlOsn = make_edit(this, pnlCurrentRastvor, "edPlOsn", 430, 58, 80);
    make_label(this, pnlCurrentRastvor, "Калибровка", 6, 84, 130);
    edCalFile = make_edit(this, pnlCurrentRastvor, "edCalFile", 140, 84, 400);
    edCalFile->SetReadOnly(true);
    btnCalFileBrowse = make_button(this, pnlCurrentRastvor, "btnCalFileBrowse", "...", 545, 83, 30);
    btnCalFileBrowse->OnClick = [this](TObject*) { btnCalFileBrowseClick(); };

    // The plan grid: plan_editor_ fills it from work_ and reads it back in read_back.
    CemOptionsGrid = new widrak::TMyGrid(this);
    CemOptionsGrid->SetName("CemOptionsGrid");
    CemOptionsGrid->SetParent(tshData);
    CemOptionsGrid->SetBounds(8, 152, 610, 210);
    CemOptionsGrid->SetColCount(3);
    CemOptionsGrid->SetFixedCols(0);
    CemOptionsGrid->SetRowCount(2);
    CemOptionsGrid->SetFixedRows(1);
    CemOptionsGrid->SetColWidths(0, 300);
    CemOptionsGrid->SetColWidths(1, 100);
    CemOptionsGrid->SetColWidths(2, 180);
    CemOptionsGrid->SetOptions(
        {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goEditing, goAlwaysShowEditor});
    CemOptionsGrid->SetCells(0, 0, "Название");
    CemOptionsGrid->SetCells(1, 0, "Ед. изм.");
    CemOptionsGrid->SetCells(2, 0, "Значение");

    // Each row gets a read-only edit and a browse button bound to fixed fluid `fixed`; the rows
    // start hidden.
    auto fixed_row = [&](TEdit*& e, TButton*& b, const char* ename, const char* bname, const char* caption, int y,
                         int fixed) {
        make_label(this, tshData, caption, 8, y, 200)->SetVisible(false);
        e = make_edit(this, tshData, ename, 210, y, 360);
        e->SetReadOnly(true);
        e->SetVisible(false);
        b = make_button(this, tshData, bname, "...", 575, y - 1, 30);
        b->SetVisible(false);
        // fixed is captured by value, so each button keeps its own fluid index 0, 1 or 2.
        b->OnClick = [this, fixed](TObject*) { btnCalFileFixedBrowseClick(fixed); };
    };
    fixed_row(edCalCem, btnCalFileCemBrowse, "edCalCem", "btnCalFileCemBrowse", "Калибровка пл. цемента", 368, 0);
    fixed_row(edCalGelcem, btnCalFileGelcemBrowse, "edCalGelcem", "btnCalFileGelcemBrowse",
              "Калибровка пл. гельцемента", 368, 1);
    fixed_row(edCalGazocem, btnCalFileGazocemBrowse, "edCalGazocem", "btnCalFileGazocemBrowse",
              "Калибровка пл. газоцемента", 368, 2);
    cbPlDigital = new TCheckBox(this);
    cbPlDigital->SetName("cbPlDigital");
    cbPlDigital->SetParent(tshData);
    cbPlDigital->SetCaption("Цифровой датчик плотности");
    cbPlDigital->SetBounds(8, 370, 300, 22);

    // ---- programme page -----------------------------------------------------------
    grdProgram = new TStringGrid(this);
    grdProgram->SetName("grdProgram");
    grdProgram->SetParent(tshEtap);
    grdProgram->SetBounds(8, 8, 250, 380);
    grdProgram->SetColCount(1);
    grdProgram->SetFixedCols(0);
    grdProgram->SetRowCount(1);
    grdProgram->SetFixedRows(0);
    grdProgram->SetOptions({goRowSelect});
    grdProgram->SetScrollBars(ssVertical);
    grdProgram->SetDefaultDrawing(false);
    // Fills every cell first, so rows past the programme, like the blank row of an empty
    // programme, come out as plain background.
    grdProgram->OnDrawCell = [this](TObject*, int col, int r, const TRect& rect, TGridDrawState state) {
        TCanvas& c = grdProgram->Canvas();
        const bool selected = r == row();
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(selected ? clHighlight : clWindow);
        c.FillRect(rect);
        (void)state;
        if (col != 0 || r < 0 || std::size_t(r) >= work_.program.size()) return;
        const std::string& name = work_.program[std::size_t(r)].name;
        c.Font().SetSize(Font().Size());
        c.Font().SetColor(selected ? clHighlightText : clWindowText);
        // Text centred vertically: e.g. a cell 19 high and text 15 high starts 2 below the top.
        c.TextOut(rect.Left + 2, rect.Top + (rect.Height() - c.TextHeight(name)) / 2, name);
    };
    grdProgram->OnClick = [this](TObject*) { grdProgramClick(); };
    btnAddProgram = make_button(this, tshEtap, "btnAddProgram", "Добавить...", 270, 8, 120);
    btnAddProgram->OnClick = [this](TObject*) { btnAddProgramClick(); };
    btnDelProgram = make_button(this, tshEtap, "btnDelProgram", "Удалить", 395, 8, 110);
    btnDelProgram->OnClick = [this](TObject*) { btnDelProgramClick(); };
    btnRenameProgram = make_button(this, tshEtap, "btnRenameProgram", "Переименовать...", 270, 38, 120);
    btnRenameProgram->OnClick = [this](TObject*) { btnRenameProgramClick(); };
    btnDefaultProgram = make_button(this, tshEtap, "btnDefaultProgram", "По умолчанию", 395, 38, 110);
    btnDefaultProgram->OnClick = [this](TObject*) { btnDefaultProgramClick(); };
    make_label(this, tshEtap, "Раствор", 270, 72, 80);
    cbSelRastvor = new TComboBox(this);
    cbSelRastvor->SetName("cbSelRastvor");
    cbSelRastvor->SetParent(tshEtap);
    cbSelRastvor->SetStyle(csDropDownList);
    cbSelRastvor->SetBounds(350, 72, 250, 22);
    cbSelRastvor->OnChange = [this](TObject*) { cbSelRastvorChange(); };
    edNeedVol = make_edit(this, tshEtap, "edNeedVol", 270, 100, 100);
    edNeedVol->SetVisible(false);
    // Uses kind_items, so the radio index is the element's kind.
    rgId = make_kinds(this, tshEtap, kind_items, 270, 100);
    rgId->OnClick = [this](TObject*) { rgIdClick(); };
    make_label(this, tshEtap, "Максимальное давление этапа", 270, 290, 220);
    edPmax = make_edit(this, tshEtap, "edPmax", 270, 312, 100);
    // Leaving the pressure edit stores it into the selected element at once.
    edPmax->OnExit = [this](TObject*) { read_back(); };
    // The caption is set in execute, from the station's pressure unit.
    lblDavlUnit = make_label(this, tshEtap, "", 375, 312, 60);

    // ---- columns page ---------------------------------------------------------------
    Panel3 = new TPanel(this);
    Panel3->SetName("Panel3");
    Panel3->SetParent(tshColumn);
    Panel3->SetCaption("Выберите цементируемые колонны");
    Panel3->SetBounds(8, 8, 610, 30);
    // The construction fills it: its columns, one row per element.
    ConstrGrid = new widrak::TMyGrid(this);
    ConstrGrid->SetName("ConstrGrid");
    ConstrGrid->SetParent(tshColumn);
    ConstrGrid->SetBounds(8, 44, 610, 280);
    ConstrGrid->SetFixedCols(0);
    ConstrGrid->SetRowCount(2);
    ConstrGrid->SetFixedRows(1);
    ConstrGrid->SetOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goRowSelect});
    ConstrGrid->SetAlignment(taLeftJustify);  // the names; the numbers the construction aligns
    btnSelConstruction = make_button(this, tshColumn, "btnSelConstruction", "Выбрать колонны", 8, 332, 200);
    btnSelConstruction->OnClick = [this](TObject*) { btnSelConstructionClick(); };

    // ---- report page ------------------------------------------------------------------
    ReportGrid = new widrak::TMyGrid(this);
    ReportGrid->SetName("ReportGrid");
    ReportGrid->SetParent(TabSheet1);
    ReportGrid->SetAlign(alClient);
    ReportGrid->SetColCount(2);
    ReportGrid->SetFixedCols(0);
    ReportGrid->SetRowCount(2);
    ReportGrid->SetFixedRows(1);
    ReportGrid->SetColWidths(0, 300);
    ReportGrid->SetColWidths(1, 300);
    ReportGrid->SetOptions(
        {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goEditing, goAlwaysShowEditor});
    ReportGrid->SetCells(0, 0, "Название");
    ReportGrid->SetCells(1, 0, "Значение");

    // Leaving any fluid edit stores the panel into the selected fluid.
    for (TEdit* e : {edPl, edDob, edPlDob, edOsn, edPlOsn, edVyaz}) e->OnExit = [this](TObject*) { read_back(); };

    OpenCalDialog = new TOpenDialog(this);
    OpenCalDialog->SetFilter("Файлы калибровок|*.clb");
    OpenCalDialog->SetDefaultExt("clb");

    // The editors are bound to their grids once; fill rebuilds the option lists each time.
    report_editor_ = std::make_unique<lib::grid_options>(ReportGrid);
    plan_editor_ = std::make_unique<lib::grid_options>(CemOptionsGrid);
    report_list_ = std::make_unique<lib::options_list>();
    plan_list_ = std::make_unique<lib::options_list>();
    // An empty well until copy_well fills it from the hub in execute.
    well_ = std::make_unique<pore::PoreOpt>();
    lib::colorize_form(this);
    pages->SetActivePage(tshData);
}

TCementOptionsForm::~TCementOptionsForm() {
    // The editors and the construction let their grids go before the grids
    // do.
    report_editor_.reset();
    plan_editor_.reset();
    well_.reset();
}

// The form's own snapshot of the hub's well data, taken under the lock; the columns page reads
// this copy.
void TCementOptionsForm::copy_well() {
    lib::Locker hold(sys_lock_obj());
    *well_ = root_.get_pore();
}

// Everything below edits copies; job, report_ and the hub change only after OK.
bool TCementOptionsForm::execute(CementData& job, bool registering) {
    stored_element_ = job.element;
    work_ = job;
    origin_.clear();
    // At first each element is its own origin: origin_[i] == i.
    for (std::size_t i = 0; i < job.program.size(); ++i) origin_.push_back(int(i));
    programme_replaced_ = false;
    // The running element's row is the one shown first.
    if (work_.element < 0) work_.element = work_.program.empty() ? -1 : 0;
    copy_report(report_, report_work_);
    {
        lib::Locker hold(sys_lock_obj());
        // The trip's bit diameter as it stands now, read under the lock; execute later compares
        // against it.
        bit_diameter_seen_ = report_.bit_diameter();
    }
    bit_diameter_ = bit_diameter_seen_;
    // The report page edits the form's own bit diameter, not the trip's.
    report_work_.bind_bit_diameter(&bit_diameter_);
    copy_well();
    // The grid only shows the construction: no check mark is toggled here.
    well_->get_construction()->set_grid(ConstrGrid);
    ConstrGrid->OnMouseDown = nullptr;
    fill();
    // While registering, the programme's make-up, fluid and kind are locked; the pressure limit
    // stays editable.
    for (TControl* c : std::initializer_list<TControl*>{btnAddProgram, btnDelProgram, btnRenameProgram,
                                                        btnDefaultProgram, cbSelRastvor, rgId})
        c->SetEnabled(!registering);
    lblDavlUnit->SetCaption(pressure_unit());
    // Only Cancel discards; OK has passed refuse_typed.
    if (ShowModal() == mrCancel) return false;
    // Reads the controls once more so the last typed values reach work_ before commit.
    read_back();
    commit(job);
    copy_report(report_work_, report_);
    // Untouched here, the trip's bit diameter stays whatever it has become
    // meanwhile.
    if (bit_diameter_ != bit_diameter_seen_) {
        lib::Locker hold(sys_lock_obj());
        report_.set_bit_diameter(bit_diameter_);
    }
    return true;
}

// Copies the edited data back into the job, then rebuilds the programme so that surviving elements
// keep their run state.
void TCementOptionsForm::commit(CementData& job) const {
    // What the operator edits here.
    job.fluids = work_.fluids;
    job.selected_fluid = work_.selected_fluid;
    job.fixed_fluids = work_.fixed_fluids;
    // The first 15 floats of the plan array, copied as one flat block.
    std::copy(&work_.plan[0][0], &work_.plan[0][0] + 15, &job.plan[0][0]);
    job.digital_density = work_.digital_density;
    job.columns = work_.columns;

    // The programme: the elements as edited here, each carrying on the state,
    // times and sums the job has for it now; elements new here start afresh.
    TProgram program;
    int element = job.element;
    for (std::size_t i = 0; i < work_.program.size(); ++i) {
        CementProgramElement e = work_.program[i];
        // The element's index in the job, or -1 when it was added here or the whole programme was
        // replaced.
        const int from = programme_replaced_ || i >= origin_.size() ? -1 : origin_[i];
        if (from >= 0 && std::size_t(from) < job.program.size()) {
            // Starts from the job's element as it is now and takes only the editable fields from
            // here; its need_V stays the job's.
            CementProgramElement live = job.program[std::size_t(from)];
            live.name = e.name;
            live.fluid_type = e.fluid_type;
            live.fluid = e.fluid;
            live.fixed = e.fixed;
            live.kind = e.kind;
            live.P_critical = e.P_critical;
            e = std::move(live);
        } else {
            const float need = e.need_V;
            // A new element is rebuilt from its six edited fields, so its state, times and sums
            // start at their defaults; only need_V is kept.
            e = CementProgramElement{e.name, e.fluid_type, e.fluid, e.fixed, e.kind, e.P_critical};
            e.need_V = need;
        }
        program.push_back(std::move(e));
    }
    if (programme_replaced_) {
        element = element_none;
    } else if (element >= 0) {
        // The running element where it stands now; gone with it, none runs.
        const auto at = std::find(origin_.begin(), origin_.end(), element);
        element = at == origin_.end() ? element_none : int(at - origin_.begin());
    }
    job.program = std::move(program);
    job.element = element;
}

// filling_ makes handlers that fire while controls are being set return at once, and stops fill
// from re-entering itself.
void TCementOptionsForm::fill() {
    if (filling_) return;
    filling_ = true;
    // Row height from the font's text height, plus 3.
    const int text_height = grdProgram->Canvas().TextHeight("Ag");
    grdProgram->SetDefaultRowHeight(text_height + 3);
    grdProgram->SetColWidths(0, std::max(1, grdProgram->ClientWidth()));

    // The option lists are rebuilt from report_work_ and work_ on each fill; show_options starts
    // at row 1, below the header.
    report_list_ = std::make_unique<lib::options_list>();
    report_work_.enum_values(*report_list_);
    report_editor_->clear();
    report_editor_->show_options(*report_list_, 1, lib::grid_columns::name | lib::grid_columns::value);
    plan_list_ = std::make_unique<lib::options_list>();
    work_.enum_values(*plan_list_);
    plan_editor_->clear();
    plan_editor_->show_options(*plan_list_, 1,
                               lib::grid_columns::name | lib::grid_columns::unit | lib::grid_columns::value);

    // The fluid combo is reloaded only when its count differs from the fluid list.
    if (cbRastvor->Items().Count() != int(work_.fluids.size())) {
        cbRastvor->Items().Clear();
        for (const TRastvor& f : work_.fluids) cbRastvor->Items().Add(f.name);
    }
    edCalCem->SetText(work_.fixed_fluids[0].calibr_file_name);
    edCalGelcem->SetText(work_.fixed_fluids[1].calibr_file_name);
    edCalGazocem->SetText(work_.fixed_fluids[2].calibr_file_name);
    cbPlDigital->SetChecked(work_.digital_density);
    const int sel = work_.selected_fluid;
    const bool has_fluid = sel >= 0 && std::size_t(sel) < work_.fluids.size();
    if (has_fluid) {
        const TRastvor& f = work_.fluids[std::size_t(sel)];
        cbRastvor->SetItemIndex(sel);
        edPl->SetText(num(f.density));
        edDob->SetText(f.additive);
        edPlDob->SetText(num(f.additive_density));
        edOsn->SetText(f.base);
        edPlOsn->SetText(num(f.base_density));
        edVyaz->SetText(num(f.viscosity));
        edCalFile->SetText(f.calibr_file_name);
    } else {
        cbRastvor->SetItemIndex(-1);
    }
    // With no fluid selected, the panel and the delete button hide; refuse_typed checks the panel
    // only when it is visible.
    pnlCurrentRastvor->SetVisible(has_fluid);
    btnDel->SetVisible(has_fluid);

    const int n = int(work_.program.size());
    // An empty programme still keeps one blank row, since the grid cannot have none.
    grdProgram->SetRowCount(std::max(1, n));
    for (int r = 0; r < n; ++r) grdProgram->SetCells(0, r, work_.program[std::size_t(r)].name);
    if (n == 0) grdProgram->SetCells(0, 0, "");
    // The stage combo holds the three fixed fluids plus the list; a differing count reloads it.
    if (cbSelRastvor->Items().Count() != int(work_.fluids.size()) + 3) load_fluid_names(cbSelRastvor, work_);
    if (n > 0) {
        // The row is kept in range: e.g. row 5 with 3 elements shows element 2, and -1 shows
        // element 0.
        if (row() < 0) row() = 0;
        if (row() >= n) row() = n - 1;
        const CementProgramElement& e = work_.program[std::size_t(row())];
        int index = e.fluid_type;
        // A list fluid is found by content, not by stored index: after an earlier fluid is deleted
        // it is found at its new place; a fluid edited since no longer matches, and the combo
        // shows none.
        if (e.fluid_type >= list_fluid_base) {
            index = -1;
            for (std::size_t k = 0; k < work_.fluids.size(); ++k)
                if (same_fluid(work_.fluids[k], e.fluid)) {
                    index = int(k) + list_fluid_base;
                    break;
                }
        }
        cbSelRastvor->SetItemIndex(index < cbSelRastvor->Items().Count() ? index : -1);
        // A kind outside the radio group shows no item checked.
        rgId->SetItemIndex(e.kind >= 0 && e.kind < stage_kind_count ? e.kind : -1);
        edPmax->SetText(num(e.P_critical));
    } else {
        row() = -1;
        cbSelRastvor->SetItemIndex(-1);
        rgId->SetItemIndex(-1);
        edPmax->SetText("");
    }
    grdProgram->Invalidate();
    fill_construction();
    filling_ = false;
}

// The construction fills its grid, then the chosen columns are shown as a selection. Columns are
// stored 0-based and the grid's rows start at 1 below the header: e.g. columns {2, 3} select rows
// 3 to 4.
void TCementOptionsForm::fill_construction() {
    well_->get_construction()->fill_grid();
    if (!work_.columns.empty()) {
        const int top = std::clamp(work_.columns.front() + 1, 1, ConstrGrid->RowCount() - 1);
        const int bottom = std::clamp(work_.columns.back() + 1, 1, ConstrGrid->RowCount() - 1);
        TGridRect r{};
        r.Left = 0;
        r.Right = ConstrGrid->ColCount() - 1;
        r.Top = top;
        r.Bottom = bottom;
        ConstrGrid->SetSelection(r);
        // With columns chosen, the grid is disabled so its selection stays as stored until the
        // button resets it.
        ConstrGrid->SetEnabled(false);
        Panel3->SetVisible(false);
        btnSelConstruction->SetCaption("Заново выбрать колонны");
    } else {
        ConstrGrid->SetEnabled(true);
        Panel3->SetVisible(true);
        btnSelConstruction->SetCaption("Выбрать колонны");
    }
}

// Does nothing while fill is setting controls, so fill's own text never counts as the operator's.
// Pulls both option grids, the selected fluid's edits and the selected element's pressure into
// work_.
void TCementOptionsForm::read_back() {
    if (filling_) return;
    report_editor_->get_options();
    plan_editor_->get_options();
    const int sel = work_.selected_fluid;
    if (sel >= 0 && std::size_t(sel) < work_.fluids.size()) {
        TRastvor& f = work_.fluids[std::size_t(sel)];
        read_num(edPl, density_limit, f.density);
        f.additive = edDob->Text();
        read_num(edPlDob, additive_density_limit, f.additive_density);
        f.base = edOsn->Text();
        read_num(edPlOsn, base_density_limit, f.base_density);
        read_num(edVyaz, viscosity_limit, f.viscosity);
        f.calibr_file_name = edCalFile->Text();
    }
    work_.digital_density = cbPlDigital->Checked();
    if (!work_.program.empty() && row() >= 0 && std::size_t(row()) < work_.program.size())
        read_num(edPmax, pressure_limit, work_.program[std::size_t(row())].P_critical);
}

// The fluid edits are checked only when the panel shows a fluid, the pressure only when a stage is
// selected.
bool TCementOptionsForm::refuse_typed() {
    TEdit* field = nullptr;
    std::string why;
    if (pnlCurrentRastvor->Visible())
        why = first_refusal({{edPl, &density_limit},
                             {edPlDob, &additive_density_limit},
                             {edPlOsn, &base_density_limit},
                             {edVyaz, &viscosity_limit}},
                            field);
    if (why.empty() && !work_.program.empty() && row() >= 0) why = first_refusal({{edPmax, &pressure_limit}}, field);
    if (why.empty()) return false;
    // Shows the page of the refused field first so it can take focus.
    pages->SetActivePage(field == edPmax ? tshEtap : tshData);
    tell_refusal(why, field);
    return true;
}

// ---- handlers ---------------------------------------------------------------------

void TCementOptionsForm::btnPoreAndInstrOptClick() {
    // Stores pending edits before the hub's windows open, since fill afterwards redraws
    // everything.
    read_back();
    // The hub's own windows, on the hub's well data: each takes the hub's
    // lock for its reads and writes, so the recording goes on meanwhile.
    {
        // Edits the hub's live construction, not the form's copy; copy_well below takes the result
        // into well_.
        reg::ConstructionWindow w(this, *root_.get_pore().get_construction(), sys_lock_obj());
        w.execute();
    }
    edit_drill_string(this, root_);
    copy_well();
    fill();
}

void TCementOptionsForm::btnAddClick() {
    read_back();
    TRastvorForm ask(this);
    ask.SetCaption("Введите новое имя");
    ask.btnAdd->SetCaption("Добавить");
    // The programme's elements and the report tell fluids by their names.
    ask.refuse = [this](const std::string& typed) {
        const std::string name = rtl::Trim(typed);
        std::string why = name_refusal(name);
        for (const char* f : fixed_names)
            if (why.empty() && name == f) why = "\"" + name + "\" — имя готового раствора; введите другое имя.";
        for (const TRastvor& f : work_.fluids)
            if (why.empty() && rtl::Trim(f.name) == name) why = "Раствор \"" + name + "\" уже есть; введите другое имя.";
        return why;
    };
    // OK appends the fluid and selects it; Cancel selects none, which hides the fluid panel.
    if (ask.ShowModal() != mrCancel) {
        work_.fluids.push_back(TRastvor::made_by_operator(rtl::Trim(ask.edName->Text())));
        work_.selected_fluid = int(work_.fluids.size()) - 1;
    } else {
        work_.selected_fluid = -1;
    }
    fill();
}

void TCementOptionsForm::btnDelClick() {
    read_back();
    int& sel = work_.selected_fluid;
    if (sel >= 0 && std::size_t(sel) < work_.fluids.size()) work_.fluids.erase(work_.fluids.begin() + sel);
    // Keeps the selection in range: deleting index 2 of 3 selects 1; deleting the last fluid
    // leaves -1. Elements holding a copy of the fluid keep their copy.
    if (sel >= int(work_.fluids.size())) sel = int(work_.fluids.size()) - 1;
    fill();
}

void TCementOptionsForm::cbRastvorChange() {
    if (filling_) return;
    // read_back runs before the selection changes, so the old fluid keeps the panel's edits.
    read_back();
    work_.selected_fluid = cbRastvor->ItemIndex();
    fill();
}

void TCementOptionsForm::btnAddProgramClick() {
    read_back();
    TAddProgramForm add(this);
    if (add.add_element(work_, false)) {
        // origin_ stays one entry per element; the new element has no origin, so commit starts it
        // afresh.
        origin_.resize(work_.program.size() - 1);
        origin_.push_back(-1);
        row() = int(work_.program.size()) - 1;
    } else {
        // Cancel sets the row to -1, which fill moves to the first element when there is one.
        row() = -1;
    }
    fill();
}

void TCementOptionsForm::btnDelProgramClick() {
    read_back();
    const int r = row();
    if (r >= 0 && std::size_t(r) < work_.program.size()) {
        work_.program.erase(work_.program.begin() + r);
        // origin_ loses the same entry as the programme, keeping the two aligned.
        if (std::size_t(r) < origin_.size()) origin_.erase(origin_.begin() + r);
    }
    if (row() >= int(work_.program.size())) row() = int(work_.program.size()) - 1;
    fill();
}

void TCementOptionsForm::grdProgramClick() {
    // read_back first stores the pressure into the element that was selected before the click.
    read_back();
    row() = grdProgram->Row();
    fill();
}

void TCementOptionsForm::btnRenameProgramClick() {
    read_back();
    const int r = row();
    if (r < 0 || std::size_t(r) >= work_.program.size()) return;
    TRastvorForm ask(this);
    ask.SetCaption("Введите новое имя");
    ask.btnAdd->SetCaption("OK");
    ask.edName->SetText(work_.program[std::size_t(r)].name);
    // Unlike a fluid name, a stage name is checked as typed and stored untrimmed.
    ask.refuse = name_refusal;
    if (ask.ShowModal() != mrCancel) work_.program[std::size_t(r)].name = ask.edName->Text();
    fill();
}

void TCementOptionsForm::btnDefaultProgramClick() {
    read_back();
    make_default_programme(work_);
    // Every element is new now: commit keeps no job state and leaves no element running.
    origin_.assign(work_.program.size(), -1);
    programme_replaced_ = true;
    stored_element_ = element_none;
    row() = 0;
    fill();
}

void TCementOptionsForm::take_fixed(CementProgramElement& e, int fixed) {
    e.fixed = work_.fixed_fluids[std::size_t(fixed)];
}

// A fixed fluid also sets the kind one above its index; a list fluid is copied into the element.
void TCementOptionsForm::cbSelRastvorChange() {
    if (filling_ || work_.program.empty() || row() < 0) return;
    read_back();
    CementProgramElement& e = work_.program[std::size_t(row())];
    const int f = cbSelRastvor->ItemIndex();
    e.fluid_type = f;
    if (f >= fluid_cement && f <= fluid_gas_cement) {
        take_fixed(e, f);
        e.kind = f + 1;
    } else if (f >= list_fluid_base && std::size_t(f - list_fluid_base) < work_.fluids.size()) {
        e.fluid = work_.fluids[std::size_t(f - list_fluid_base)];
    }
    fill();
}

// The reverse of cbSelRastvorChange: a cement kind sets its fixed fluid at the kind minus one;
// other kinds keep the element's fluid.
void TCementOptionsForm::rgIdClick() {
    if (filling_ || work_.program.empty() || row() < 0) return;
    read_back();
    CementProgramElement& e = work_.program[std::size_t(row())];
    e.kind = rgId->ItemIndex();
    if (e.kind >= kind_cement && e.kind <= kind_gas_cement) {
        e.fluid_type = e.kind - 1;
        take_fixed(e, e.fluid_type);
    }
    fill();
}

// An enabled grid means the operator is choosing: the selection becomes the columns. A disabled
// grid means columns were chosen; they are cleared and fill enables the grid for a new choice.
void TCementOptionsForm::btnSelConstructionClick() {
    read_back();
    work_.columns.clear();
    if (ConstrGrid->Enabled()) {
        const TGridRect s = ConstrGrid->Selection();
        const pore::Construction& c = *well_->get_construction();
        // An element the well does not have is no column to cement: the
        // report would take its stale numbers for the column's.
        for (int r = std::max(1, s.Top); r <= s.Bottom && r <= c.size(); ++r)
            if (c.get_item(r - 1).enabled) work_.columns.push_back(r - 1);
        // A selection of nothing real leaves the grid to choose again.
    }
    fill();
}

// Opens the dialog in params/calibr under the programme's folder, creating it first; Cancel gives
// an empty string, so callers keep the old file.
std::string TCementOptionsForm::browse_calibration() {
    std::string exe = root_.get_exe_path();
    if (!exe.empty() && exe.back() != '/') exe += '/';
    const std::string folder = exe + "params/calibr";
    (void)os::make_directories(folder);
    OpenCalDialog->SetInitialDir(folder);
    OpenCalDialog->SetFileName("");
    if (!OpenCalDialog->Execute()) return {};
    // Stored as an absolute path.
    return std::filesystem::absolute(OpenCalDialog->FileName()).string();
}

// Does nothing without a selected fluid.
void TCementOptionsForm::btnCalFileBrowseClick() {
    read_back();
    const int sel = work_.selected_fluid;
    if (sel < 0 || std::size_t(sel) >= work_.fluids.size()) return;
    const std::string file = browse_calibration();
    if (!file.empty()) work_.fluids[std::size_t(sel)].calibr_file_name = file;
    fill();
}

void TCementOptionsForm::btnCalFileFixedBrowseClick(int fixed) {
    read_back();
    const std::string file = browse_calibration();
    if (!file.empty()) work_.fixed_fluids[std::size_t(fixed)].calibr_file_name = file;
    fill();
}

// Checks and stores the typed values and redraws; nothing reaches the job until OK.
void TCementOptionsForm::btnApplyClick() {
    if (refuse_typed()) return;
    read_back();
    fill();
}
