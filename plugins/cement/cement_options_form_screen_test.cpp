// The cementing settings' page "Отчет" on the real screen, worked through
// the X server as the operator works it: Enter ends a cell's edit with its
// text and leaves the dialog open, Tab and Shift+Tab go from value to value,
// Escape abandons the edit before it cancels the dialog, and OK hands the
// typed values to the report's options. Nonsense typed into a fluid's or a
// stage's fields, a fluid's name taken twice and a stage without a name are
// refused in a message that names the field, and the dialog stays open.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/testing.h"

#include "platform/ui/display.h"
#include "platform/ui/edits.h"
#include "platform/ui/forms.h"
#include "platform/ui/pages.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/testdata/pinned_fonts.h"
#include "platform/ui/testdata/screen_testing.h"
#include "plugins/cement/cement_options_form.h"
#include "plugins/cement/cement_testing.h"
#include "widrak/my_grid.h"

namespace {

using namespace ui;
using cement::testing::in_station;
using ui::testing::Operator;

// The station (its hub, its folder) is a process of its own for each test;
// the virtual screen is that process's too.
// The session speaks English on the plain "C" locale: the station's
// windows and the desktop's dialogs it opens do not.
class CementSettingsScreen : public ui::testing::ScreenSuite {
protected:
    static void SetUpTestSuite() {
        ::setenv("LC_ALL", "C", 1);
        ::setenv("LANGUAGE", "en_US:en", 1);
        ui::testing::ScreenSuite::SetUpTestSuite();
    }
};

// The row of the options grid whose caption follows the sector's heading.
int option_row(widrak::TMyGrid& grid, const std::string& sector, const std::string& caption) {
    bool in_sector = false;
    for (int r = 1; r < grid.RowCount(); ++r) {
        if (grid.Cells(0, r) == sector)
            in_sector = true;
        else if (in_sector && grid.Cells(0, r) == caption)
            return r;
    }
    return -1;
}

TEST_F(CementSettingsScreen, ReportPageKeepsEnterTabAndEscapeInItsGrid) {
    in_station([](const std::string&) {
        CementData job;
        TReportOptions report;
        report.works = "Цементирование";
        report.company = "УТТ-2";
        SectionsResult sections;
        TCementOptionsForm dialog(nullptr, *sys(), report, sections);
        widrak::TMyGrid* grid = dialog.ReportGrid;
        int works = -1, source = -1, company = -1;
        auto cell = [grid](int c, int r) {
            const TRect rc = grid->CellRect(c, r);
            return grid->ClientToScreen({(rc.Left + rc.Right) / 2, (rc.Top + rc.Bottom) / 2});
        };
        auto editing = [grid](int row) {
            return grid->Row() == row && grid->Col() == 1 && grid->InplaceEditor() &&
                   grid->InplaceEditor()->Focused();
        };
        auto still_open = [&](Operator& op) {
            return !op.wait_for([&] { return dialog.ModalResult() != mrNone || !dialog.Visible(); }, 500);
        };
        bool ok = false;
        ui::testing::run_with_operator([&] { ok = dialog.execute(job, false); }, [&](Operator& op) {
            op.ask<bool>([&] {
                works = option_row(*grid, "Основные", "Вид  работ");
                source = option_row(*grid, "Основные", "Тип источника");
                company = option_row(*grid, "Основные", "Исполнитель работ");
                return true;
            });
            ASSERT_GT(works, 0);
            ASSERT_EQ(source, works + 1);
            // The page is chosen by its tab.
            op.click_at(op.ask<TPoint>([&] {
                const TRect tab = dialog.pages->TabRect(dialog.TabSheet1->TabIndex());
                return dialog.pages->ClientToScreen({(tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2});
            }));
            ASSERT_TRUE(op.wait_for([&] { return dialog.pages->ActivePage() == dialog.TabSheet1; }));

            // A typed value, then Enter: the cell takes it, the dialog stays.
            op.click_at(op.ask<TPoint>([&] { return cell(1, source); }));
            ASSERT_TRUE(op.wait_for([&] { return editing(source); }));
            op.type("CA-320");
            op.key("Return");
            EXPECT_TRUE(op.wait_for([&] { return grid->Cells(1, source) == "CA-320"; }));
            EXPECT_TRUE(still_open(op)) << "Enter in the cell closed the dialog";
            EXPECT_TRUE(op.ask<bool>([&] { return editing(source); })) << "Enter left the grid";

            // Shift+Tab and Tab go to the former and the next value.
            op.key("shift+Tab");
            EXPECT_TRUE(op.wait_for([&] { return editing(works); }))
                << "Shift+Tab: row " << op.ask<int>([&] { return grid->Row(); }) << ", column "
                << op.ask<int>([&] { return grid->Col(); });
            op.key("ctrl+a");
            op.type("Casing job 2");
            op.key("Tab");
            EXPECT_TRUE(op.wait_for([&] { return editing(source); }))
                << "Tab: row " << op.ask<int>([&] { return grid->Row(); }) << ", column "
                << op.ask<int>([&] { return grid->Col(); });
            op.key("Tab");
            op.key("Tab");
            ASSERT_TRUE(op.wait_for([&] { return editing(company); }));

            // Escape abandons the edit and leaves the dialog open.
            op.type("stranger");
            EXPECT_TRUE(op.wait_for([&] { return grid->Cells(1, company) == "stranger"; }));
            op.key("Escape");
            EXPECT_TRUE(op.wait_for([&] { return grid->Cells(1, company) == "УТТ-2"; }));
            EXPECT_TRUE(still_open(op)) << "Escape closed the dialog before it abandoned the edit";

            ui::testing::save_screen_part(dialog.BoundsRect().Inflate(4, 30), "cement_settings_report.png");
            op.click_at(op.centre_of(*dialog.MyButton1));
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(report.works, "Casing job 2");
        EXPECT_EQ(report.ist_type, "CA-320");
        EXPECT_EQ(report.company, "УТТ-2");
    });
}

// The chooser's texts (desktop_dialogs) that an English desktop would show
// in its place, and the Russian ones that must be there.
const char* const kEnglish[] = {"Recent", "Home", "Desktop", "Other Locations", "Name", "Size", "Type", "Modified",
                                "Cancel", "Open"};
const char* const kRussian[] = {"Недавние", "Другие места", "Имя", "Размер", "Изменён", "Отмена", "Открыть"};

bool shows_text(const std::string& dialogs, const std::string& text) {
    const std::string d = "\n" + dialogs;
    return d.find("\ntext\t" + text + "\n") != std::string::npos ||
           d.find("\nheading\t" + text + "\t") != std::string::npos;
}

// Every heading of the chooser's lists shows whole.
bool headings_whole(const std::string& dialogs) {
    return dialogs.find("\nheading\t") != std::string::npos && dialogs.find("\t0\n") == std::string::npos;
}

// The fluid's calibration file by its "...": the desktop's file chooser
// opens in the program's "params/calibr" (made for it), in Russian though
// the session's locale is plain "C" and its language English, its list's
// headings whole; it offers the calibration files, and the file chosen
// there becomes the fluid's, kept by OK. The path is typed in Latin
// letters: a loaded X server may lose a letter typed through a remapped
// key, and the test would then wait on a chooser that never goes.
void choose_calibration_file(bool managed) {
    in_station([managed](const std::string& folder) {
        ui::testing::WindowManager wm;
        if (managed) {
            ASSERT_TRUE(wm.start()) << "no window manager: " << wm.error();
        }
        const std::string calibr = folder + "params/calibr";
        ASSERT_FALSE(std::filesystem::exists(calibr));
        CementData job;
        job.fluids.push_back(TRastvor::made_by_operator("Буфер"));
        job.selected_fluid = 0;
        TReportOptions report;
        SectionsResult sections;
        TCementOptionsForm dialog(nullptr, *sys(), report, sections);
        std::string chosen;
        bool ok = false;
        ui::testing::run_with_operator([&] { ok = dialog.execute(job, false); }, [&](Operator& op) {
            // The folder is there before the chooser opens on it.
            ASSERT_TRUE(op.wait_for([&] { return dialog.btnCalFileBrowse->Visible(); }));
            op.click_at(op.centre_of(*dialog.btnCalFileBrowse));
            std::string id;
            ASSERT_TRUE(op.wait_for([&] {
                std::string out;
                ui::testing::run_tool({"xdotool", "search", "--onlyvisible", "--name", "^Открыть$"}, &out, 2000);
                id = out.substr(0, out.find('\n'));
                return !id.empty();
            })) << "no file chooser";
            EXPECT_TRUE(std::filesystem::is_directory(calibr));
            std::string shown;
            EXPECT_TRUE(op.wait_for([&] {
                shown = ui::desktop_dialogs();
                return shows_text(shown, "Другие места") && headings_whole(shown);
            })) << shown;
            for (const char* text : kEnglish) EXPECT_FALSE(shows_text(shown, text)) << text << " in\n" << shown;
            for (const char* text : kRussian) EXPECT_TRUE(shows_text(shown, text)) << text << " not in\n" << shown;
            ui::testing::save_screen_part(ui::Rect(0, 0, 1280, 1024), std::string("cement_calibration_chooser") +
                                                                           (managed ? "_wm" : "_bare") + ".png");
            chosen = calibr + "/pump-1.clb";
            os::testing::write_bytes(chosen, "1\r\n");
            op.xdotool({"windowfocus", "--sync", id});
            op.key("ctrl+l");
            op.xdotool({"type", "--delay", "40", chosen});
            // GTK's location bar may take a Return for its completion of the
            // typed name: the chooser then waits for another, as it would
            // for an operator.
            bool taken = false;
            for (int enter = 0; enter < 3 && !taken; ++enter) {
                op.key("Return");
                taken = op.wait_for([&] { return dialog.edCalFile->Text() == chosen; }, 10000);
            }
            EXPECT_TRUE(taken) << "the field holds \""
                               << op.ask<std::string>([&] { return dialog.edCalFile->Text(); }) << "\"";
            ui::testing::save_screen_part(dialog.BoundsRect().Inflate(4, 30), "cement_settings_calibration.png");
            op.click_at(op.centre_of(*dialog.MyButton1));
        });
        EXPECT_TRUE(ok);
        ASSERT_EQ(job.fluids.size(), 1u);
        EXPECT_EQ(job.fluids[0].calibr_file_name, chosen);
    });
}

TEST_F(CementSettingsScreen, CalibrationFileButtonOpensTheDesktopsChooser) { choose_calibration_file(false); }

TEST_F(CementSettingsScreen, CalibrationFileButtonOpensTheDesktopsChooserUnderAWindowManager) {
    choose_calibration_file(true);
}

// The text of the message box open with that title; empty when none is
// (main thread: an operator's condition).
std::string message_text(const std::string& title) {
    for (int i = 0; i < Screen().FormCount(); ++i) {
        TCustomForm* f = Screen().Forms(i);
        if (!f->Visible() || f->Caption() != title) continue;
        std::string text;
        for (int k = 0; k < f->ControlCount(); ++k)
            if (auto* l = dynamic_cast<TLabel*>(f->Controls(k))) text += l->Caption();
        return text;
    }
    return {};
}

// The modal form of that caption (main thread), or null.
TForm* modal_form(const std::string& caption) {
    for (int i = 0; i < Screen().FormCount(); ++i)
        if (auto* f = dynamic_cast<TForm*>(Screen().Forms(i)); f && f->Visible() && f->Modal() && f->Caption() == caption)
            return f;
    return nullptr;
}

// Enter (the default button) is refused with a message holding each part;
// Enter closes the message and the form that refused stays open.
void expect_refusal(Operator& op, const std::string& form, const std::vector<std::string>& parts) {
    op.key("Return");
    std::string text;
    ASSERT_TRUE(op.wait_for([&] { return !(text = message_text("Настройки цементажа")).empty(); }, 20000))
        << "no refusal for " << parts.front();
    for (const std::string& p : parts) EXPECT_NE(text.find(p), std::string::npos) << p << " not in: " << text;
    op.key("Return");
    ASSERT_TRUE(op.wait_for([&] { return message_text("Настройки цементажа").empty(); }, 20000))
        << "Enter did not close the message";
    EXPECT_TRUE(op.ask<bool>([&] { return modal_form(form) != nullptr; })) << "\"" << form << "\" closed on its refusal";
}

// Types into the edit in place of what it holds.
void retype(Operator& op, TEdit& edit, const std::string& text) {
    op.click_at(op.centre_of(edit));
    ASSERT_TRUE(op.wait_for([&] { return edit.Focused(); }, 20000)) << edit.Name() << " did not take the keys";
    op.key("ctrl+a");
    if (text.empty())
        op.key("BackSpace");
    else  // (a text may begin with a minus)
        op.xdotool({"type", "--delay", "40", "--", text});
    ASSERT_TRUE(op.wait_for([&] { return edit.Text() == text; }, 20000))
        << edit.Name() << " holds \"" << op.ask<std::string>([&] { return edit.Text(); }) << "\"";
}

// The modal form of that caption once it is up; null when it did not come.
TForm* modal_named(Operator& op, const std::string& caption) {
    TForm* found = nullptr;
    op.wait_for([&] { return (found = modal_form(caption)) != nullptr; }, 20000);
    return found;
}

void refuse_nonsense(bool managed) {
    in_station([managed](const std::string&) {
        ui::testing::WindowManager wm;
        if (managed) {
            ASSERT_TRUE(wm.start()) << "no window manager: " << wm.error();
        }
        CementData job;
        job.fluids.push_back(TRastvor::made_by_operator("Bufer"));
        job.selected_fluid = 0;
        CementProgramElement stage;
        stage.name = "Продавка";
        job.program.push_back(stage);
        TReportOptions report;
        SectionsResult sections;
        TCementOptionsForm dialog(nullptr, *sys(), report, sections);
        bool ok = false;
        ui::testing::run_with_operator([&] { ok = dialog.execute(job, false); }, [&](Operator& op) {
            const std::string form = "Настройки цементажа";
            ASSERT_TRUE(op.wait_for([&] { return dialog.edPl->Visible(); }));
            // A density that is no number, below nothing, past any float.
            for (const char* typed : {"abc", "-2", "1e400"}) {
                SCOPED_TRACE(typed);
                ASSERT_NO_FATAL_FAILURE(retype(op, *dialog.edPl, typed));
                ASSERT_NO_FATAL_FAILURE(expect_refusal(op, form, {"Плотность (г/м3)", typed, "от 0 до 10"}));
            }
            ui::testing::save_screen_part(dialog.BoundsRect().Inflate(4, 30),
                                          std::string("cement_refused_density") + (managed ? "_wm" : "_bare") + ".png");
            ASSERT_NO_FATAL_FAILURE(retype(op, *dialog.edPl, "1,85"));

            // A second fluid of the same name.
            op.click_at(op.centre_of(*dialog.btnAdd));
            TForm* ask = modal_named(op, "Введите новое имя");
            ASSERT_NE(ask, nullptr) << "no name asked for";
            op.type("Bufer");  // (Latin: the session speaks English)
            ASSERT_NO_FATAL_FAILURE(expect_refusal(op, "Введите новое имя", {"Bufer", "уже есть"}));
            op.key("Escape");
            ASSERT_TRUE(op.wait_for([&] { return modal_form("Введите новое имя") == nullptr; }, 20000));
            EXPECT_EQ(op.ask<std::size_t>([&] { return dialog.work().fluids.size(); }), 1u);

            // The programme's page: a stage needs a name and numbers it can hold.
            op.click_at(op.ask<TPoint>([&] {
                const TRect tab = dialog.pages->TabRect(dialog.tshEtap->TabIndex());
                return dialog.pages->ClientToScreen({(tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2});
            }));
            ASSERT_TRUE(op.wait_for([&] { return dialog.pages->ActivePage() == dialog.tshEtap; }));
            op.click_at(op.centre_of(*dialog.btnAddProgram));
            auto* add = dynamic_cast<TAddProgramForm*>(modal_named(op, "Добавление этапа"));
            ASSERT_NE(add, nullptr) << "no \"Добавление этапа\"";
            ASSERT_TRUE(op.wait_for([&] { return add->edName->Focused(); }, 20000));
            ASSERT_NO_FATAL_FAILURE(expect_refusal(op, "Добавление этапа", {"Название", "не заполнено"}));
            ASSERT_NO_FATAL_FAILURE(retype(op, *add->edName, "Pachka-1"));
            ASSERT_NO_FATAL_FAILURE(retype(op, *add->edPmax, "abc"));
            ASSERT_NO_FATAL_FAILURE(expect_refusal(op, "Добавление этапа", {"Максимальное давление этапа", "abc"}));
            ASSERT_NO_FATAL_FAILURE(retype(op, *add->edPmax, "50"));
            ASSERT_NO_FATAL_FAILURE(retype(op, *add->edNeedVol, "-5"));
            ASSERT_NO_FATAL_FAILURE(expect_refusal(op, "Добавление этапа", {"Необходимый объем", "-5"}));
            ui::testing::save_screen_part(add->BoundsRect().Inflate(4, 30),
                                          std::string("cement_refused_stage") + (managed ? "_wm" : "_bare") + ".png");
            ASSERT_NO_FATAL_FAILURE(retype(op, *add->edNeedVol, "12,5"));
            op.key("Return");
            ASSERT_TRUE(op.wait_for([&] { return modal_form("Добавление этапа") == nullptr; }, 20000));
            ASSERT_EQ(op.ask<std::size_t>([&] { return dialog.work().program.size(); }), 2u);

            // A stage renamed to nothing.
            op.click_at(op.centre_of(*dialog.btnRenameProgram));
            auto* rename = dynamic_cast<TRastvorForm*>(modal_named(op, "Введите новое имя"));
            ASSERT_NE(rename, nullptr) << "no name asked for";
            ASSERT_NO_FATAL_FAILURE(retype(op, *rename->edName, ""));
            ASSERT_NO_FATAL_FAILURE(expect_refusal(op, "Введите новое имя", {"Имя", "не заполнено"}));
            op.key("Escape");
            ASSERT_TRUE(op.wait_for([&] { return modal_form("Введите новое имя") == nullptr; }, 20000));
            op.click_at(op.centre_of(*dialog.MyButton1));
        });
        ASSERT_TRUE(ok);
        ASSERT_EQ(job.fluids.size(), 1u);
        EXPECT_FLOAT_EQ(job.fluids[0].density, 1.85f);
        ASSERT_EQ(job.program.size(), 2u);
        EXPECT_EQ(job.program[0].name, "Продавка");
        EXPECT_EQ(job.program[1].name, "Pachka-1");
        EXPECT_FLOAT_EQ(job.program[1].P_critical, 50);
        EXPECT_FLOAT_EQ(job.program[1].need_V, 12.5f);
        // A plan, not a pumped volume.
        EXPECT_FLOAT_EQ(job.program[1].V_inc, 0.0f);
    });
}

TEST_F(CementSettingsScreen, NonsenseInFluidsAndStagesIsRefusedAndTheDialogStays) { refuse_nonsense(false); }

TEST_F(CementSettingsScreen, NonsenseInFluidsAndStagesIsRefusedAndTheDialogStaysUnderAWindowManager) {
    refuse_nonsense(true);
}

}  // namespace
