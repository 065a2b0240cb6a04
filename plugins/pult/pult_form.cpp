/*
 * Builds two windows for the console: a modal dialog for the active degasser's mode and manual
 * on/off state, and the console's main window of indicators, text line, signal button, degasser
 * control, brightness slider and a panel of controller supply readings. The main window reaches
 * its owner through optional callbacks (on_text, on_signal, on_light, on_degaz,
 * on_alarm_activation, on_destroy, get_degaz_mode, get_degaz_on), each checked for presence before
 * it is called. The owner pushes data in: set_units with the parameter table to relabel and
 * rescale captioned indicators, refresh to pull hub and plug-in values, and enable to gate the
 * controls on recording. A 200 ms timer blinks out-of-range supply labels and restores the
 * brightness caption.
 */
#include "plugins/pult/pult_form.h"

#include "gti/registr_old/par_tabl.h"
#include "gti/registr_old/reg_plugin.h"
#include "library/controls/control_helpers.h"
#include "library/controls/draw_helpers.h"
#include "library/html_help.h"
#include "library/number_conv.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/lists.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/timer.h"
#include "plugins/pult/pult_controls.h"
#include "plugins/pult/pult_sources.h"
#include "plugins/pult/pult_units.h"
#include "widrak/indicator.h"

using namespace ui;
using pult::button;
using pult::label;

namespace {

// Shown on the brightness label at construction and put back by alarm_tick once the percentage
// shown after a slider move has timed out.
const char* const light_caption = "Яркость индикаторов";

}  // namespace

// ---- TDegazForm ---------------------------------------------------------------

TDegazForm::TDegazForm(TComponent* owner) : TForm(owner) {
    SetCaption(" Активный дегазатор");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(330);
    SetClientHeight(170);
    auto* box = new TGroupBox(this);
    box->SetParent(this);
    box->SetCaption("Управлять дегазатором");
    box->SetBounds(8, 8, 314, 70);
    rbtnManual = new TRadioButton(box);
    rbtnManual->SetParent(box);
    rbtnManual->SetCaption("Вручную");
    rbtnManual->SetBounds(12, 20, 280, 20);
    rbtnAuto = new TRadioButton(box);
    rbtnAuto->SetParent(box);
    rbtnAuto->SetCaption("Автоматически по давлению ПЖ");
    rbtnAuto->SetBounds(12, 42, 280, 20);
    // Both radio buttons go through update, so switching to automatic disables the on/off buttons
    // and blanks the state label at once.
    rbtnManual->OnClick = [this](TObject*) { update(); };
    rbtnAuto->OnClick = [this](TObject*) { update(); };
    tiState = label(this, "", 12, 92);
    tiState->SetAutoSize(false);
    tiState->SetBounds(12, 88, 100, 22);
    tiState->SetAlignment(taCenter);
    tiState->SetLayout(tlCenter);
    tiState->SetTransparent(false);
    tiState->SetHint(" Состояние дегазатора в ручном режиме ");
    tiState->SetShowHint(true);
    btnDegazOn = button(this, "Включить", 120, 86, 95);
    btnDegazOff = button(this, "Выключить", 222, 86, 95);
    // The buttons change only the dialog's own copy of the state; the caller sees it only if the
    // dialog is closed with OK.
    btnDegazOn->OnClick = [this](TObject*) {
        on = true;
        update();
    };
    btnDegazOff->OnClick = [this](TObject*) {
        on = false;
        update();
    };
    btnOk = button(this, "OK", 60, 132, 80);
    btnOk->SetModalResult(mrOk);
    btnOk->SetDefault(true);
    btnCancel = button(this, "Отмена", 148, 132, 80);
    btnCancel->SetModalResult(mrCancel);
    btnCancel->SetCancel(true);
    btnHelp = button(this, "?", 236, 132, 30);
    btnHelp->OnClick = [](TObject*) { lib::get_html_help().show_help_topic("screen_pult_degazator"); };
    SetHelpKeyword("screen_pult_degazator");  // F1 anywhere in the dialog, as "?"
    lib::colorize_form(this);
}

// Only the button that would change the state is enabled, and only in manual mode: manual with the
// degasser on enables just "Выключить". In automatic mode the manual state does not apply, so the
// label is blanked and greyed.
void TDegazForm::update() {
    const bool manual = rbtnManual->Checked();
    btnDegazOn->SetEnabled(manual && !on);
    btnDegazOff->SetEnabled(manual && on);
    if (manual) {
        tiState->SetCaption(on ? "Включен" : "Выключен");
        tiState->SetColor(clWhite);
    } else {
        tiState->SetCaption("");
        tiState->SetColor(clBtnFace);
    }
}

// The caller's mode and state are taken by reference and written back only on OK; on any other
// close they stay as they were and false is returned.
bool TDegazForm::run(DegazContType& m, bool& o) {
    mode = m;
    on = o;
    if (mode == dct_manual)
        rbtnManual->SetChecked(true);
    else
        rbtnAuto->SetChecked(true);
    update();
    if (ShowModal() != mrOk) return false;
    // The mode is read from the radio buttons at close, not from the value set on entry, so a
    // switch made in the dialog is what is returned.
    mode = rbtnManual->Checked() ? dct_manual : dct_auto;
    m = mode;
    o = on;
    return true;
}

// ---- TPultFrm -----------------------------------------------------------------

widrak::TIndicator* TPultFrm::indicator(int x, int y, int w, int h, double left, double right, int digits, bool bar,
                                        const char* caption, const char* hub_name) {
    // The caption sits 16 px above the indicator. When it holds ", " and a hub name is given, it
    // is split at the last ", " for set_units: "Вес, т" becomes head "Вес" and unit "т". A caption
    // without a comma, or with no hub name, stays as written.
    if (caption && *caption) {
        TLabel* l = label(pnlMain, caption, x, y - 16);
        l->Font().SetColor(clWhite);
        const std::string c = caption;
        const auto comma = c.rfind(", ");
        if (hub_name && *hub_name && comma != std::string::npos)
            unit_captions_.push_back({l, c.substr(0, comma), c.substr(comma + 2), hub_name});
    }
    auto* i = new widrak::TIndicator(pnlMain);
    i->SetParent(pnlMain);
    i->SetBounds(x, y, w, h);
    // Bars draw as horizontal lines in lime; plain numbers are yellow.
    i->SetIndicatorType(bar ? widrak::itHLine : widrak::itValue);
    i->SetValueLeft(left);
    i->SetValueRight(right);
    i->SetDigNum(digits);
    i->SetIndicatorColor(bar ? clLime : clYellow);
    // Lit digits on the dark panel, as the console shows them: a number in
    // the window text's black would hardly read on it.
    i->Font().SetColor(bar ? clWhite : clYellow);
    i->SetValue(0);
    // Only indicators with a hub name are fed by refresh through host_get_value; the others are
    // set there from plug-in variables by name or stay at 0.
    if (hub_name && *hub_name) shown_.push_back({i, hub_name});
    return i;
}

TPultFrm::TPultFrm(TComponent* owner) : TForm(owner) {
    SetCaption("PultFrm");
    SetClientWidth(760);
    SetClientHeight(470);
    pnlMain = new TPanel(this);
    pnlMain->SetParent(this);
    pnlMain->SetBounds(0, 0, 760, 380);
    pnlMain->SetColor(0x303030);
    pnlMain->SetCaption("");

    // Left: the two gauges with their numbers.
    RoundIndicator1 = indicator(10, 24, 180, 26, 0, 200, 0, true, "Вес, т", "вес_на_крюке");
    ValueIndicator9 = indicator(195, 24, 70, 26, 0, 1000, 0, false, "", "вес_на_крюке");
    RoundIndicator2 = indicator(10, 74, 180, 26, 0, 30, 1, true, "Нагрузка, т", "нагрузка");
    ValueIndicator8 = indicator(195, 74, 70, 26, 0, 1000, 1, false, "", "нагрузка");
    // Middle: the bars.
    VertIndicator1 = indicator(10, 124, 180, 22, 0, 50, 1, true, "МОМЕНТ НА РОТОРЕ, т*м", "момент_ротора");
    ValueIndicator6 = indicator(195, 124, 70, 22, 0, 1000, 1, false, "", "момент_ротора");
    VertIndicator2 = indicator(10, 170, 180, 22, 0, 250, 0, true, "ДАВЛЕНИЕ НА ВХОДЕ, атм.", "давление_на_входе");
    ValueIndicator7 = indicator(195, 170, 70, 22, 0, 1000, 0, false, "", "давление_на_входе");
    // Level and density have no hub name: refresh fills both the bar and the number from
    // "pult.level_indi" and "pult.plotn_indi".
    VertIndicator3 = indicator(10, 216, 180, 22, 0, 2, 2, true, "УРОВЕНЬ В ЁМКОСТИ, М", "");
    ValueIndicator1 = indicator(195, 216, 70, 22, 0, 1000, 2, false, "", "");
    VertIndicator4 = indicator(10, 262, 180, 22, 0, 2, 2, true, "ПЛОТНОСТЬ ПЖ, г/см3", "");
    ValueIndicator2 = indicator(195, 262, 70, 22, 0, 1000, 2, false, "", "");
    VertIndicator5 = indicator(290, 24, 180, 22, 0, 50, 0, true, "РАСХОД НА ВХОДЕ, л/с", "расход_на_входе");
    ValueIndicator3 = indicator(475, 24, 60, 22, 0, 1000, 0, false, "", "расход_на_входе");
    VertIndicator6 = indicator(290, 70, 180, 22, 0, 50, 0, true, "РАСХОД НА ВЫХОДЕ, л/с", "расход_на_выходе");
    ValueIndicator4 = indicator(475, 70, 60, 22, 0, 1000, 0, false, "", "расход_на_выходе");
    ValueIndicator5 = indicator(290, 124, 90, 26, 0, 1000, 2, false, "Газ, %", "");
    ValueIndicator10 = indicator(395, 124, 95, 26, 0, 10000, 0, false, "НАД ЗАБОЕМ (М)", "");
    ValueIndicator11 = indicator(510, 124, 90, 26, 0, 10000, 0, false, "ГЛУБИНА (М)", "ds.depth_z");

    // The text line: a chosen phrase, or the text of its source.
    PultLineComboBox = new TComboBox(pnlMain);
    PultLineComboBox->SetParent(pnlMain);
    PultLineComboBox->SetBounds(290, 180, 300, 24);
    // The typed line is limited to 31 characters.
    PultLineComboBox->SetMaxLength(31);
    PultLineComboBox->OnChange = [this](TObject*) {
        if (on_text) on_text(PultLineComboBox->Text());
    };
    // The label lies exactly over the combo box; refresh shows one and hides the other depending
    // on whether a text source is chosen in the options.
    tiTextValue = label(pnlMain, "", 290, 182);
    tiTextValue->SetAutoSize(false);
    tiTextValue->SetBounds(290, 180, 300, 24);
    tiTextValue->SetHint("Текст выбран в настройках пульта; для ввода с клавиатуры выберите \"<Текст с клавиатуры>\"");
    tiTextValue->SetShowHint(true);
    tiTextValue->Hide();

    label(pnlMain, "Сигнализация", 290, 222)->Font().SetColor(clWhite);
    SignalButton = new TSpeedButton(pnlMain);
    SignalButton->SetParent(pnlMain);
    SignalButton->SetCaption("Включить");
    SignalButton->SetBounds(290, 240, 100, 25);
    SignalButton->SetHint("Ручное включение сигнализации на пульте");
    SignalButton->SetShowHint(true);
    // The signal is held only while the button is pressed: mouse down sends true, mouse up sends
    // false.
    SignalButton->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) {
        if (on_signal) on_signal(true);
    };
    SignalButton->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) {
        if (on_signal) on_signal(false);
    };

    label(pnlMain, "Дегазатор", 410, 222)->Font().SetColor(clWhite);
    lblDegazState = label(pnlMain, "", 480, 222);
    lblDegazState->Font().SetColor(clYellow);
    btnDegaz = button(pnlMain, "Управление...", 410, 240, 110);
    btnDegaz->SetHint(" Управление активным дегазатором ");
    btnDegaz->SetShowHint(true);
    btnDegaz->OnClick = [this](TObject*) { btnDegazClick(); };

    pnlLight = new TPanel(pnlMain);
    pnlLight->SetParent(pnlMain);
    pnlLight->SetBounds(290, 290, 300, 70);
    pnlLight->SetCaption("");
    lblLight = label(pnlLight, light_caption, 8, 4);
    label(pnlLight, "мин.", 8, 48);
    label(pnlLight, "макс.", 250, 48);
    trbLight = new TTrackBar(pnlLight);
    trbLight->SetParent(pnlLight);
    trbLight->SetBounds(8, 22, 284, 26);
    trbLight->SetMin(0);
    // Sixteen brightness steps, 0 to 15; trbLightChange turns them into a percentage.
    trbLight->SetMax(15);
    trbLight->OnChange = [this](TObject*) { trbLightChange(); };

    // Below: the console's own state.
    pnlInfo = new TPanel(this);
    pnlInfo->SetParent(this);
    pnlInfo->SetBounds(0, 380, 760, 90);
    pnlInfo->SetCaption("");
    pnlInfo->SetColor(lib::transform_color_light(pnlInfo->Color(), 16, 0));
    label(pnlInfo, "Контроллер", 10, 6)->Font().SetStyle(TFontStyles() << fsBold);
    label(pnlInfo, "Напряж. питания", 10, 26);
    label(pnlInfo, "(3,0 - 3,6)", 10, 42);
    Label32 = label(pnlInfo, "", 120, 32);
    label(pnlInfo, "Температура", 200, 26);
    Label34 = label(pnlInfo, "", 290, 26);
    lblSensors = label(pnlInfo, "Датчики", 380, 6);
    lblSensors->Font().SetStyle(TFontStyles() << fsBold);
    lblSensorSupply = label(pnlInfo, "Питание:", 380, 26);
    lbl5v = label(pnlInfo, "+5v =", 450, 26);
    Label42 = label(pnlInfo, "", 490, 26);
    lbl12v = label(pnlInfo, "+12v =", 450, 44);
    Label46 = label(pnlInfo, "", 500, 44);
    chkbxCheck = new TCheckBox(pnlInfo);
    chkbxCheck->SetParent(pnlInfo);
    chkbxCheck->SetCaption("Контроль");
    chkbxCheck->SetBounds(590, 24, 100, 20);
    chkbxCheck->SetHint(" Контролировать напряжения питания ");
    chkbxCheck->SetShowHint(true);
    chkbxCheck->SetChecked(true);
    chkbxCheck->OnClick = [this](TObject*) {
        if (on_alarm_activation) on_alarm_activation(chkbxCheck->Checked());
    };
    btnHelp = button(pnlInfo, "?", 710, 54, 30);
    btnHelp->SetHint(" Показать справку ");
    btnHelp->SetShowHint(true);
    btnHelp->OnClick = [](TObject*) { lib::get_html_help().show_help_topic("screen_pult"); };
    SetHelpKeyword("screen_pult");  // F1 anywhere in the window, as "?"

    // Each 200 ms tick flips the blinking labels, so a red label is shown for 200 ms and hidden
    // for 200 ms; the brightness caption's countdown is counted in these ticks.
    AlarmTimer = new TTimer(this);
    AlarmTimer->SetInterval(200);
    AlarmTimer->OnTimer = [this](TObject*) { alarm_tick(); };

    degaz_ = new TDegazForm(this);
    lib::colorize_form(this);
    // The text line in the combo box's font, in yellow.
    tiTextValue->Font() = PultLineComboBox->Font();
    tiTextValue->Font().SetColor(clYellow);
}

// A table entry missing or naming no unit gives factor 1 and keeps the caption's unit. Otherwise
// pult::unit_factor relates the table's unit to the caption's: when it yields a factor, the
// caption keeps its unit and the indicators multiply by it; when it yields nothing, the caption
// shows the table's unit and values go unscaled with factor 1.
void TPultFrm::set_units(const ParTabl& table) {
    for (const UnitCaption& c : unit_captions_) {
        const int i = table.find_global(c.name);
        const std::string held = i >= 0 ? table.at(i).units : std::string();
        // A table that names no unit is taken to hold the caption's.
        const std::optional<double> factor = held.empty() ? 1.0 : pult::unit_factor(held, c.unit);
        c.label->SetCaption(c.head + ", " + (factor ? c.unit : held));
        for (Shown& s : shown_)
            if (s.name == c.name) s.factor = factor.value_or(1.0);
    }
}

// The owner is told in the body, before the base destructor frees the child controls.
TPultFrm::~TPultFrm() {
    if (on_destroy) on_destroy();
}

// The current text is saved and put back around the reload, so a new list of phrases does not
// change what the line shows.
void TPultFrm::set_text_variants(const AnsiString& comma_text) {
    rtl::StringList list;
    list.SetCommaText(comma_text);
    const std::string keep = PultLineComboBox->Text();
    PultLineComboBox->Items().Clear();
    for (int i = 0; i < list.Count(); ++i) PultLineComboBox->Items().Add(list[i]);
    PultLineComboBox->SetText(keep);
}

void TPultFrm::set_text(const AnsiString& text) { PultLineComboBox->SetText(text); }

AnsiString TPultFrm::text() const { return PultLineComboBox->Text(); }

void TPultFrm::set_degaz_label(DegazContType mode, bool on) {
    // In automatic mode "Авто." is shown whatever the on flag says.
    lblDegazState->SetCaption(mode == dct_auto ? "Авто." : on ? "Включен" : "Выключен");
}

void TPultFrm::refresh(reg::RegPlugin& host, const PultOptions& o) {
    using pult::supply_ranges;
    const bool recording = host.host_get_reg_active ? host.host_get_reg_active() : false;
    auto fvar = [&host](const char* name) {
        return host.host_get_float_variable ? host.host_get_float_variable(name) : 0.0;
    };
    struct Supply {
        TLabel* label;
        int entry;
        const char* unit;
    };
    const Supply supplies[] = {{Label32, pult::supply_voltage, " в"},
                               {Label34, pult::supply_temperature, " °C"},
                               {Label42, pult::supply_5v, " в"},
                               {Label46, pult::supply_12v, " в"}};
    // The blinking list is rebuilt on each refresh, so a label back in range stops blinking, and
    // its Show undoes a hidden phase left by alarm_tick.
    blinking.clear();
    for (const Supply& s : supplies) {
        // With the voltage check off, the 5 V and 12 V labels are skipped; enable hides them, and
        // they keep their last caption.
        if (!o.use_volt_check && (s.entry == pult::supply_5v || s.entry == pult::supply_12v)) continue;
        // Each entry indexes supply_ranges, whose Range names the host variable to read;
        // out_of_range also takes the recording state into its decision.
        const pult::Range& r = supply_ranges()[std::size_t(s.entry)];
        const double v = fvar(r.variable);
        s.label->SetCaption(lib::float_to_str(v, 1, -1) + s.unit);
        if (pult::out_of_range(r, v, recording)) {
            s.label->Font().SetColor(clRed);
            blinking.push_back(s.label);
        } else {
            s.label->Font().SetColor(clBtnText);
            s.label->Show();
        }
    }
    if (host.host_get_value)
        for (const Shown& s : shown_) s.indicator->SetValue(host.host_get_value(s.name.c_str()) * s.factor);
    if (trbLight->Position() != o.light) {
        // The options' brightness shown, not a change of the operator's.
        auto keep = std::move(trbLight->OnChange);
        trbLight->SetPosition(o.light);
        trbLight->OnChange = std::move(keep);
    }
    ValueIndicator10->SetValue(fvar("pult.cur_depth"));
    ValueIndicator5->SetValue(fvar("pult.gaz_indi"));
    ValueIndicator1->SetValue(fvar("pult.level_indi"));
    VertIndicator3->SetValue(fvar("pult.level_indi"));
    // The density the plug-in keeps current for the console.
    ValueIndicator2->SetValue(fvar("pult.plotn_indi"));
    VertIndicator4->SetValue(fvar("pult.plotn_indi"));
    // The degasser label is taken from the options once; afterwards only btnDegazClick changes it.
    if (first_refresh_) {
        first_refresh_ = false;
        set_degaz_label(o.degaz_cont_type, o.degaz_on);
    }
    // A chosen text source makes the line read-only: the plug-in's "pult.text" is shown in the
    // label with a leading space, and the editable combo box is hidden.
    if (!o.text_param.empty()) {
        tiTextValue->SetCaption(" " + (host.host_get_variable ? host.host_get_variable("pult.text") : AnsiString()));
        tiTextValue->Show();
        PultLineComboBox->Hide();
    } else {
        tiTextValue->Hide();
        PultLineComboBox->Show();
    }
}

void TPultFrm::enable(reg::RegPlugin& host, const PultOptions& o) {
    const bool recording = host.host_get_reg_active ? host.host_get_reg_active() : false;
    // The controls work only while recording; a host without host_get_reg_active leaves them all
    // disabled.
    for (TControl* c : std::initializer_list<TControl*>{SignalButton, trbLight, lblLight, PultLineComboBox, Label32,
                                                        Label34, Label42, Label46, btnDegaz, lblDegazState})
        c->SetEnabled(recording);
    // The sensor supply block, including its check box, is shown only when the options ask for
    // voltage checking.
    lib::set_visible(o.use_volt_check, {lblSensors, lblSensorSupply, chkbxCheck, lbl5v, lbl12v, Label42, Label46});
}

void TPultFrm::alarm_tick() {
    ++ticks;
    // Odd ticks show the blinking labels, even ticks hide them.
    for (TLabel* l : blinking) l->SetVisible(ticks % 2 == 1);
    // The countdown is decremented only while positive, so 0 means no percentage is on show;
    // reaching 0 restores the plain caption.
    if (light_countdown > 0 && --light_countdown == 0) lblLight->SetCaption(light_caption);
}

void TPultFrm::trbLightChange() {
    const int position = trbLight->Position();
    // Integer arithmetic maps the 16 steps onto percentages: position 0 gives 100/16 = 6%, 7 gives
    // 800/16 = 50%, 15 gives 1600/16 = 100%.
    lblLight->SetCaption("Яркость " + std::to_string((position * 100 + 100) / 16) + "%");
    if (on_light) on_light(position);
    // Six ticks of the 200 ms timer: the percentage stays for about 1.2 s after the last move.
    light_countdown = 6;
}

void TPultFrm::btnDegazClick() {
    // Without the getters the dialog opens in automatic mode with the degasser off. On cancel
    // nothing is sent and the label stays as it was.
    DegazContType mode = get_degaz_mode ? get_degaz_mode() : dct_auto;
    bool on = get_degaz_on ? get_degaz_on() : false;
    if (!degaz_->run(mode, on)) return;
    if (on_degaz) on_degaz(mode, on);
    set_degaz_label(mode, on);
}
