// The console plug-in's windows, headless, driven through the test driver;
// each is also drawn to a PNG (build/test_output/pult/) for review.

#include "plugins/pult/pult_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "gti/registr_old/par_tabl.h"
#include "gti/registr_old/param.h"
#include "gti/registr_old/reg_plugin.h"
#include "platform/os/stand_in_testing.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/display.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/list_view.h"
#include "platform/ui/lists.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/test_driver.h"
#include "plugins/pult/pult_opt_form.h"
#include "widrak/indicator.h"

namespace {

using namespace ui;

// Makes the test_output/pult folders under the binary directory before returning the file path, so
// SaveToPng has a directory to write to; "console_window" becomes
// …/test_output/pult/console_window.png.
std::string png(const std::string& name) {
    const auto dir = std::filesystem::path(STATION_BINARY_DIR) / "test_output" / "pult";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

// The tests queue on it, with ExpectModal, the handler that drives the next modal dialog a click
// opens.
HeadlessDisplay& headless() { return *headless_display(); }

// A hub of the test's making behind the host callback table.
std::map<std::string, double> g_values;
// Variables are kept as strings, the way the host keeps them; the float callback parses them, so
// "4.2" reads 4.2, and a name that is not there reads 0.
std::map<std::string, std::string> g_variables;
// What host_get_reg_active reports; a test turns it off to see the operator's controls disabled
// and the supply check stop.
bool g_recording = true;

// Every callback reads the globals above, so a test changes the hub just by assigning to them
// before refresh. host_get_value and host_get_variable index with operator[], so an unknown name
// reads 0 or an empty string.
struct FakeHost : reg::RegPlugin {
    FakeHost() {
        host_get_value = [](const char* n) { return g_values[n]; };
        host_get_float_variable = [](const char* n) {
            auto it = g_variables.find(n);
            return it == g_variables.end() ? 0.0 : rtl::StrToFloat(it->second);
        };
        host_get_variable = [](const char* n) { return g_variables[n]; };
        host_get_reg_active = [] { return g_recording; };
        // Clears the table and adds two parameters with unit "ед", each named "Назв " plus its
        // global name; the settings dialog lists them as, for example, "Назв давление_на_входе,
        // ед".
        host_get_par_tabl = [](ParTabl& t) {
            t.clear();
            for (const char* n : {"вес_на_крюке", "давление_на_входе"}) {
                Param p;
                p.global_name = n;
                p.name = std::string("Назв ") + n;
                p.units = "ед";
                t.add(p);
            }
        };
    }
    // Left empty; none of these tests reads plugin info.
    void fill_plugin_info(reg::PluginInfo&) override {}
};

// Built fresh for each test: hub values, variables, recording on, no text source, every window
// event recorded into the vectors below, and the phrases of the default options loaded. The
// degasser getters return mode and on, auto and off here, which is why the degasser label starts
// as "Авто.".
struct Window : ::testing::Test {
    void SetUp() override {
        g_values = {{"вес_на_крюке", 112.5},    {"нагрузка", 12.3},      {"момент_ротора", 6.5},
                    {"давление_на_входе", 120}, {"расход_на_входе", 32}, {"расход_на_выходе", 31.5},
                    {"ds.depth_z", 1520}};
        g_variables = {{"pult.cur_depth", "3.5"},   {"pult.gaz_indi", "1.25"}, {"pult.level_indi", "1.1"},
                       {"pult.plotn_indi", "1.18"}, {"pult.voltage", "4.2"},   {"pult.tempr", "25"},
                       {"pult.+5v", "5.1"},         {"pult.+12v", "12.2"},     {"pult.text", "ВЕС 112,5"}};
        g_recording = true;
        // With no text source the window shows the phrase combo and hides the text label.
        o.text_param = "";
        frm.on_text = [this](const AnsiString& t) { texts.push_back(t); };
        frm.on_signal = [this](bool on) { signals.push_back(on); };
        frm.on_light = [this](int v) { lights.push_back(v); };
        frm.on_degaz = [this](DegazContType m, bool on) { degaz.emplace_back(m, on); };
        frm.get_degaz_mode = [this] { return mode; };
        frm.get_degaz_on = [this] { return on; };
        // Loads the default options' phrases into the combo: 18 of them, with the time placeholder
        // first. Loading them sends no on_text.
        frm.set_text_variants(o.text_variants);
    }
    FakeHost host;
    PultOptions o;
    TPultFrm frm{nullptr};
    TestDriver drv;
    std::vector<AnsiString> texts;
    std::vector<bool> signals;
    std::vector<int> lights;
    std::vector<std::pair<DegazContType, bool>> degaz;
    DegazContType mode = dct_auto;
    bool on = false;
};

TEST_F(Window, CaptionsKeepTheirUnitWhenTheTableHoldsAConvertibleOneAndNameAnUnknownOne) {
    // The caption's label over the bar of that hub value.
    auto caption_over = [&](TControl* bar) {
        for (int i = 0; i < frm.pnlMain->ControlCount(); ++i)
            if (auto* l = dynamic_cast<TLabel*>(frm.pnlMain->Controls(i));
                l && l->Left() == bar->Left() && l->Top() == bar->Top() - 16)
                return l->Caption();
        return std::string("(none)");
    };
    struct Case {
        const char* pressure_unit;
        const char* torque_unit;
        const char* pressure_caption;
        const char* torque_caption;
        double pressure, torque;  // shown for 12 and 6.5 in the table
    };
    // In the first case the table units equal the captions', so nothing converts: 12 and 6.5. In
    // the second, МПа and кН*м convert to the captions' units, which stay: 12 MPa is 12e6/98066.5
    // ≈ 122.37 атм. and 6.5 kN·m is 6.5/9.80665 ≈ 0.6628 т*м. In the third, psi does not convert,
    // so the caption names psi and shows 12 unchanged, and an empty torque unit leaves that
    // caption and value as they are.
    const Case cases[] = {
        {"атм.", "т*м", "ДАВЛЕНИЕ НА ВХОДЕ, атм.", "МОМЕНТ НА РОТОРЕ, т*м", 12, 6.5},
        {"МПа", "кН*м", "ДАВЛЕНИЕ НА ВХОДЕ, атм.", "МОМЕНТ НА РОТОРЕ, т*м", 12 * 1e6 / 98066.5, 6.5 / 9.80665},
        {"psi", "", "ДАВЛЕНИЕ НА ВХОДЕ, psi", "МОМЕНТ НА РОТОРЕ, т*м", 12, 6.5},
    };
    // Setting the pressure to 12 puts the table-to-caption factor directly in the indicator's
    // value.
    g_values["давление_на_входе"] = 12;
    // The cases run on one window, in order; the psi case after the MPa one would fail if a factor
    // or unit from the earlier case stayed behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressure_unit);
        ParTabl table;
        for (const auto& [name, unit] : {std::pair{"давление_на_входе", c.pressure_unit}, {"момент_ротора", c.torque_unit}}) {
            Param p;
            p.global_name = name;
            p.units = unit;
            table.add(p);
        }
        frm.set_units(table);
        frm.refresh(host, o);
        EXPECT_EQ(caption_over(frm.VertIndicator2), c.pressure_caption);
        EXPECT_EQ(caption_over(frm.VertIndicator1), c.torque_caption);
        // The pressure appears twice, on a bar and on a digital indicator, and both must be
        // converted; the torque is checked on its digital indicator, its caption over the other
        // bar.
        EXPECT_NEAR(double(frm.VertIndicator2->Value()), c.pressure, 1e-4);
        EXPECT_NEAR(double(frm.ValueIndicator7->Value()), c.pressure, 1e-4);
        EXPECT_NEAR(double(frm.ValueIndicator6->Value()), c.torque, 1e-4);
    }
}

TEST_F(Window, IndicatorsFollowTheHubAndTheSupplyLabelsBlink) {
    frm.Show();
    // refresh reads the hub and the variables into the window, and enable sets which controls
    // work; after g_recording changes, both run again.
    frm.refresh(host, o);
    frm.enable(host, o);
    // Every expected value traces back to the setup: the hook load 112.5 shows on the round gauge
    // and on a digital indicator, the bottom depth 1520, and the variables 3.5, 1.25 and 1.1.
    EXPECT_DOUBLE_EQ(double(frm.RoundIndicator1->Value()), 112.5);
    EXPECT_DOUBLE_EQ(double(frm.ValueIndicator9->Value()), 112.5);
    EXPECT_DOUBLE_EQ(double(frm.VertIndicator2->Value()), 120);
    EXPECT_DOUBLE_EQ(double(frm.ValueIndicator11->Value()), 1520);
    EXPECT_DOUBLE_EQ(double(frm.ValueIndicator10->Value()), 3.5);
    EXPECT_DOUBLE_EQ(double(frm.ValueIndicator5->Value()), 1.25);
    EXPECT_DOUBLE_EQ(double(frm.VertIndicator3->Value()), 1.1);
    // The density from the variable the plug-in keeps current.
    EXPECT_DOUBLE_EQ(double(frm.ValueIndicator2->Value()), 1.18);
    EXPECT_DOUBLE_EQ(double(frm.VertIndicator4->Value()), 1.18);
    // Position 7 comes from the options, and setting it does not count as an operator event.
    EXPECT_EQ(frm.trbLight->Position(), 7);
    EXPECT_TRUE(lights.empty());  // the options' brightness is no change of the operator's

    // The controller's supply at 4,2 V is out of its 3,0-3,6 V: red, blinking.
    EXPECT_EQ(frm.Label32->Caption(), "4,2 в");
    // Readings are written with a decimal comma and one decimal place, so "25" becomes "25,0 °C".
    EXPECT_EQ(frm.Label34->Caption(), "25,0 °C");
    EXPECT_EQ(frm.Label32->Font().Color(), clRed);
    // Only the supply voltage is marked to blink; 5,1 and 12,2 V and 25 °C are not.
    EXPECT_EQ(frm.blinking, std::vector<TLabel*>{frm.Label32});
    // Ticks alternate the blinking label: visible after the first, hidden after the second,
    // visible again after the third.
    frm.alarm_tick();
    EXPECT_TRUE(frm.Label32->Visible());
    frm.alarm_tick();
    EXPECT_FALSE(frm.Label32->Visible());
    frm.alarm_tick();
    EXPECT_TRUE(frm.Label32->Visible());
    frm.SaveToPng(png("console_window"));

    // A new reading moves the indicators.
    g_values["вес_на_крюке"] = 60;
    g_variables["pult.plotn_indi"] = "1.3";
    frm.refresh(host, o);
    EXPECT_DOUBLE_EQ(double(frm.RoundIndicator1->Value()), 60);
    EXPECT_DOUBLE_EQ(double(frm.VertIndicator4->Value()), 1.3);

    // Recording stopped: nothing is out of range, the operator's controls rest.
    g_recording = false;
    frm.refresh(host, o);
    frm.enable(host, o);
    EXPECT_TRUE(frm.blinking.empty());
    // Once recording stops, the check no longer runs, so the label returns to normal text color
    // and nothing blinks.
    EXPECT_EQ(frm.Label32->Font().Color(), clBtnText);
    EXPECT_FALSE(frm.SignalButton->Enabled());
    EXPECT_FALSE(frm.trbLight->Enabled());
    EXPECT_FALSE(frm.btnDegaz->Enabled());
    // The +5 V label and the check box still show with recording stopped; only turning
    // use_volt_check off hides them.
    EXPECT_TRUE(frm.lbl5v->Visible());
    o.use_volt_check = false;
    frm.enable(host, o);
    EXPECT_FALSE(frm.lbl5v->Visible());
    EXPECT_FALSE(frm.chkbxCheck->Visible());
    frm.SaveToPng(png("console_window_stopped"));
}

TEST_F(Window, TextLineBrightnessAndSignal) {
    frm.Show();
    frm.refresh(host, o);
    frm.enable(host, o);
    // No source: the operator's phrases.
    EXPECT_TRUE(frm.PultLineComboBox->Visible());
    EXPECT_FALSE(frm.tiTextValue->Visible());
    // 18 phrases, with the time placeholder at 0.
    ASSERT_EQ(frm.PultLineComboBox->Items().Count(), 18);
    EXPECT_EQ(frm.PultLineComboBox->Items()[0], "* ТЕКУЩЕЕ ВРЕМЯ *");
    // An operator choice is what sends on_text: this pick gives "Обед", the single entry in texts.
    frm.PultLineComboBox->SelectByUser(13);
    EXPECT_EQ(texts, std::vector<AnsiString>{"Обед"});
    // A source: its text.
    o.text_param = "вес_на_крюке";
    frm.refresh(host, o);
    EXPECT_FALSE(frm.PultLineComboBox->Visible());
    EXPECT_TRUE(frm.tiTextValue->Visible());
    // The label shows the variable pult.text with a leading space, not the hub value of the named
    // parameter.
    EXPECT_EQ(frm.tiTextValue->Caption(), " ВЕС 112,5");

    // The brightness caption shows the percentage for 1.2 s after a change.
    drv.PressOn(*frm.trbLight, VK_HOME);
    EXPECT_EQ(frm.lblLight->Caption(), "Яркость 6%");
    drv.PressOn(*frm.trbLight, VK_END);
    EXPECT_EQ(frm.lblLight->Caption(), "Яркость 100%");
    EXPECT_EQ(lights, (std::vector<int>{0, 15}));
    // The caption countdown lasts six ticks: after five the percentage still shows, and the sixth
    // brings back "Яркость индикаторов", so 6 × 200 ms = 1.2 s.
    for (int i = 0; i < 5; ++i) frm.alarm_tick();
    EXPECT_EQ(frm.lblLight->Caption(), "Яркость 100%");
    frm.alarm_tick();
    EXPECT_EQ(frm.lblLight->Caption(), "Яркость индикаторов");

    // A single click sends on_signal(true) and then on_signal(false).
    drv.Click(*frm.SignalButton);
    EXPECT_EQ(signals, (std::vector<bool>{true, false}));
}

// The page's "?" on a station where its help cannot be shown: no program
// to hand the page to, or one that finds no browser.
TEST_F(Window, HelpThatCannotBeShownIsSaid) {
    std::vector<MessageBoxRequest> boxes;
    // Every message box is recorded and answered OK instead of shown; the previous handler is put
    // back at the end.
    const MessageBoxHandler saved = set_message_box_handler([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return IDOK;
    });
    // As built, the path object leaves no xdg-open to find, so the click reports at once, naming
    // the help page and the missing program.
    os::testing::StandInPath path;  // xdg-open is nowhere
    frm.Show();
    drv.Click(*frm.btnHelp);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Справка");
    EXPECT_NE(boxes[0].text.find("screen_pult"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("xdg-open"), std::string::npos) << boxes[0].text;

    // Now a program is found, and its outcome arrives later through the main queue; the queue runs
    // for at most 60 s until the second box comes, naming the page and the browser.
    path.add("xdg-open", 3);
    drv.Click(*frm.btnHelp);
    EXPECT_TRUE(main_queue().run_until([&] { return boxes.size() == 2; }, 60000));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find("screen_pult"), std::string::npos) << boxes[1].text;
    EXPECT_NE(boxes[1].text.find("браузер"), std::string::npos) << boxes[1].text;
    set_message_box_handler(saved);
}

TEST_F(Window, DegasserDialog) {
    frm.Show();
    frm.refresh(host, o);
    frm.enable(host, o);
    EXPECT_EQ(frm.lblDegazState->Caption(), "Авто.");
    // Cancel changes nothing.
    headless().ExpectModal([&](TCustomForm&) {
        TDegazForm& d = *frm.degaz_form();
        EXPECT_TRUE(d.rbtnAuto->Checked());
        EXPECT_FALSE(d.btnDegazOn->Enabled());
        EXPECT_FALSE(d.btnDegazOff->Enabled());
        EXPECT_EQ(d.tiState->Caption(), "");
        drv.Click(*d.rbtnManual);
        drv.Click(*d.btnDegazOn);
        drv.Click(*d.btnCancel);
    });
    // Cancel: no on_degaz, and the label stays as it was.
    drv.Click(*frm.btnDegaz);
    EXPECT_TRUE(degaz.empty());
    EXPECT_EQ(frm.lblDegazState->Caption(), "Авто.");

    headless().ExpectModal([&](TCustomForm&) {
        TDegazForm& d = *frm.degaz_form();
        // Opened again, the dialog is seeded anew from the getters, still auto and off, so the
        // cancelled clicks left nothing behind.
        EXPECT_TRUE(d.rbtnAuto->Checked());
        drv.Click(*d.rbtnManual);
        EXPECT_TRUE(d.btnDegazOn->Enabled());
        EXPECT_FALSE(d.btnDegazOff->Enabled());
        EXPECT_EQ(d.tiState->Caption(), "Выключен");
        drv.Click(*d.btnDegazOn);
        EXPECT_FALSE(d.btnDegazOn->Enabled());
        EXPECT_TRUE(d.btnDegazOff->Enabled());
        EXPECT_EQ(d.tiState->Caption(), "Включен");
        // The state caption turns white while on.
        EXPECT_EQ(d.tiState->Color(), clWhite);
        d.SaveToPng(png("degasser_dialog"));
        drv.Click(*d.btnOk);
    });
    drv.Click(*frm.btnDegaz);
    ASSERT_EQ(degaz.size(), 1u);
    // OK sends one on_degaz with the chosen values, and the label follows them even though the
    // getters still return auto and off.
    EXPECT_EQ(degaz[0], std::make_pair(dct_manual, true));
    EXPECT_EQ(frm.lblDegazState->Caption(), "Включен");
}

TEST(SettingsDialog, EditsACopyAndAppliesItOnOk) {
    FakeHost host;
    PultOptions o;
    o.text_param = "давление_на_входе";
    o.indi_gaz = 3;
    o.indi_plotn = 2;
    // The dialog is bound to o by reference; after OK, store writes into o, and on_apply receives
    // it.
    TOptForm dlg(nullptr, o, host);
    std::vector<PultOptions> applied;
    dlg.on_apply = [&](const PultOptions& a) { applied.push_back(a); };
    int calibrations = 0;
    dlg.on_calibrate = [&] { ++calibrations; };
    TestDriver drv;
    headless().ExpectModal([&](TCustomForm&) {
        EXPECT_TRUE(dlg.pnlIndi->Visible());
        EXPECT_FALSE(dlg.pnlText->Visible());
        EXPECT_EQ(dlg.cbxDepthIndi->ItemIndex(), 1);
        EXPECT_EQ(dlg.cbxGazIndi->Items().Count(), 8);
        EXPECT_EQ(dlg.cbxGazIndi->ItemIndex(), 3);
        EXPECT_EQ(dlg.cbxLevelIndi->Items().Count(), 17);
        EXPECT_EQ(dlg.cbxLevelIndi->Items()[0], "<НЕТ>");
        EXPECT_EQ(dlg.cbxPlotnIndi->Items().Count(), 4);
        EXPECT_EQ(dlg.cbxPlotnIndi->ItemIndex(), 2);
        // The sources: keyboard, optimal load, the table's parameters, the depths.
        ASSERT_EQ(dlg.cbTextParams->Items().Count(), 6);
        EXPECT_EQ(dlg.cbTextParams->Items()[0], "<Текст с клавиатуры>");
        // Sources are captioned "name, units"; index 3 is chosen because o.text_param holds that
        // parameter's global name.
        EXPECT_EQ(dlg.cbTextParams->Items()[3], "Назв давление_на_входе, ед");
        EXPECT_EQ(dlg.cbTextParams->ItemIndex(), 3);
        EXPECT_TRUE(dlg.cbAlarm->Checked());
        dlg.SaveToPng(png("settings_indicators"));
        // The edits: calibrate (counted once, and have_to_send_indi set), source 5, the bottom
        // depth, level 0, "<НЕТ>", and the voltage check, which starts checked, turned off.
        drv.Click(*dlg.btnDirectIndi);
        dlg.cbTextParams->SelectByUser(5);
        dlg.cbxLevelIndi->SelectByUser(0);
        drv.Click(*dlg.cbAlarm);

        // The phrases without the time placeholder.
        drv.Click(*dlg.btnPageText);
        EXPECT_TRUE(dlg.pnlText->Visible());
        // The 18 default phrases less the placeholder; nothing is selected yet, so Delete is
        // disabled.
        ASSERT_EQ(dlg.lvText->Items().Count(), 17);
        EXPECT_EQ(dlg.lvText->Items()[0]->Caption(), "А где все ?");
        EXPECT_FALSE(dlg.btnDelText->Enabled());
        // Add opens an editor on "Новый текст"; typing and Return rename it.
        drv.Click(*dlg.btnAddText);
        EXPECT_EQ(dlg.lvText->Items().Count(), 18);
        EXPECT_TRUE(dlg.lvText->IsEditing());
        drv.Type("Подъём");
        drv.Press(VK_RETURN);
        EXPECT_EQ(dlg.lvText->Items()[17]->Caption(), "Подъём");
        drv.Click(*dlg.btnAddText);
        // Escape keeps the default caption, which then blocks a further add.
        drv.Press(VK_ESCAPE);
        EXPECT_EQ(dlg.lvText->Items()[18]->Caption(), "Новый текст");
        // A second new one while one stands: nothing.
        drv.Click(*dlg.btnAddText);
        EXPECT_EQ(dlg.lvText->Items().Count(), 19);
        // The new entry is still selected, so Delete removes it (19 → 18); then the first phrase
        // is removed, which leaves "Авария" first.
        EXPECT_TRUE(dlg.btnDelText->Enabled());
        drv.Click(*dlg.btnDelText);
        EXPECT_EQ(dlg.lvText->Items().Count(), 18);
        dlg.lvText->SetItemIndex(0);
        drv.Click(*dlg.btnDelText);
        dlg.SaveToPng(png("settings_text"));
        drv.Click(*dlg.btnOk);
    });
    // execute loads, runs the queued handler, then stores and applies.
    ASSERT_TRUE(dlg.execute());
    EXPECT_EQ(calibrations, 1);
    ASSERT_EQ(applied.size(), 1u);
    const PultOptions& a = applied[0];
    EXPECT_EQ(a.text_param, "ds.depth_z");
    EXPECT_EQ(a.indi_level, 0);
    EXPECT_TRUE(a.have_to_send_indi);
    EXPECT_FALSE(a.use_volt_check);
    rtl::StringList phrases;
    phrases.SetCommaText(a.text_variants);
    ASSERT_EQ(phrases.Count(), 18);
    EXPECT_EQ(phrases[0], "* ТЕКУЩЕЕ ВРЕМЯ *");  // always back first
    EXPECT_EQ(phrases[1], "Авария");
    EXPECT_EQ(phrases[17], "Подъём");

    // Cancel: nothing applied.
    headless().ExpectModal([&](TCustomForm&) { drv.Click(*dlg.btnCancel); });
    EXPECT_FALSE(dlg.execute());
    EXPECT_EQ(applied.size(), 1u);
}

// The phrases come from the options file, which may be an older station's or
// edited by hand: a list without the time placeholder in front must not lose
// its first phrase, and a placeholder elsewhere is not the operator's to edit.
TEST(SettingsDialog, KeepsEveryStoredPhraseWhereverThePlaceholderStands) {
    struct Case {
        const char* stored;
        std::vector<std::string> listed;
    };
    // The placeholder is missing, in the middle, lower-case with spaces (still matched after
    // trimming and upper-casing), first, and the list is empty; each saves as the placeholder
    // followed by the listed phrases, an empty list as the placeholder alone.
    const Case cases[] = {
        {"\"Обед\",\"Авария\"", {"Обед", "Авария"}},
        {"\"Обед\",\"* ТЕКУЩЕЕ ВРЕМЯ *\",\"Авария\"", {"Обед", "Авария"}},
        {"\" * текущее время * \",\"Обед\"", {"Обед"}},
        {"\"* ТЕКУЩЕЕ ВРЕМЯ *\",\"Обед\"", {"Обед"}},
        {"", {}},
    };
    FakeHost host;
    TestDriver drv;
    for (const Case& c : cases) {
        PultOptions o;
        o.text_variants = c.stored;
        // A new dialog over new options for each case, so nothing carries over from one case to
        // the next.
        TOptForm dlg(nullptr, o, host);
        std::vector<std::string> listed;
        headless().ExpectModal([&](TCustomForm&) {
            for (int i = 0; i < dlg.lvText->Items().Count(); ++i) listed.push_back(dlg.lvText->Items()[i]->Caption());
            drv.Click(*dlg.btnOk);
        });
        ASSERT_TRUE(dlg.execute()) << c.stored;
        EXPECT_EQ(listed, c.listed) << c.stored;
        rtl::StringList saved;
        // o is read back because store writes through the dialog's reference.
        saved.SetCommaText(o.text_variants);
        std::vector<std::string> want{"* ТЕКУЩЕЕ ВРЕМЯ *"};
        want.insert(want.end(), c.listed.begin(), c.listed.end());
        std::vector<std::string> got;
        for (int i = 0; i < saved.Count(); ++i) got.push_back(saved[i]);
        EXPECT_EQ(got, want) << c.stored;
    }
}

}  // namespace

namespace {

// Every entry of the indicator lists shows whole in its box, and the boxes
// stay inside the dialog.
TEST(SettingsDialog, ListEntriesShowWhole) {
    FakeHost host;
    PultOptions o;
    o.indi_depth = 1;
    TOptForm dlg(nullptr, o, host);
    // load alone widens the lists, since it ends by fitting them; the dialog is never shown.
    dlg.load();
    for (TComboBox* c : {dlg.cbxDepthIndi, dlg.cbxGazIndi, dlg.cbxLevelIndi, dlg.cbxPlotnIndi, dlg.cbTextParams}) {
        // A 1×1 bitmap carries the box's font, so TextWidth measures entries as the box draws
        // them.
        TBitmap probe(1, 1);
        probe.Canvas().Font().Assign(c->Font());
        // The box's text room: its client area less the button and margins.
        const int room = c->ClientWidth() - 17 - 4;
        for (int i = 0; i < c->Items().Count(); ++i)
            EXPECT_LE(probe.Canvas().TextWidth(c->Items()[i]), room) << c->Items()[i];
        // The box must fit in its panel, and the panel in the dialog, after the widening.
        EXPECT_LE(c->Left() + c->Width(), c->Parent()->ClientWidth());
        EXPECT_LE(c->Parent()->Left() + c->Parent()->Width(), dlg.ClientWidth());
    }
}

}  // namespace
