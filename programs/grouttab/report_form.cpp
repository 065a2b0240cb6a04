/*
 * Builds the report window's controls in code and runs its choices of well and stage. At start,
 * `fill_well_list` puts every subfolder of the program folder that holds both "inpgti.ini" and
 * "cement/cement.ini" into `cbPore` and picks the one named by "-p". The constructor then clears
 * abandoned build folders of each listed well, selects the well and calls `cbPoreChange` to fill
 * `cbStupen` and set both action buttons. "Таблица" hands the chosen well and stage to
 * `make_report`, and "Диаграмма" opens the stage's ".realtim" file with the desktop's handler.
 * `start_notice` reads the filled list and the chosen text, so it runs last.
 */
#include "programs/grouttab/report_form.h"

#include <exception>

#include "platform/os/desktop.h"
#include "platform/os/directory.h"
#include "platform/os/file_copy.h"
#include "platform/os/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/help_pages.h"
#include "programs/grouttab/oo_calc_auto.h"
#include "programs/grouttab/report.h"
#include "programs/grouttab/uno_server.h"

namespace grouttab {

namespace {

// Every button sits on one row at top 112 with size 111x31; only the left edge differs (8, 153,
// 298).
widrak::TMyButton* make_button(TReportForm* form, const char* caption, int left) {
    auto* b = new widrak::TMyButton(form);
    b->SetParent(form);
    b->SetType(widrak::mbtSimple);
    b->SetModalResult(widrak::mbmrOk);
    b->SetDefaultColor(ui::clLime);
    b->SetCaption(caption);
    b->SetBounds(left, 112, 111, 31);
    return b;
}

// Captions are right-justified in a box from 8 to 89, so they end just left of the combo boxes at
// 96.
ui::TLabel* make_label(TReportForm* form, const char* caption, int top) {
    auto* l = new ui::TLabel(form);
    l->SetParent(form);
    l->SetAutoSize(false);
    l->SetAlignment(ui::taRightJustify);
    l->Font().SetStyle(ui::TFontStyles{ui::fsBold});
    l->SetCaption(caption);
    l->SetBounds(8, top, 81, 16);
    return l;
}

ui::TComboBox* make_combo(TReportForm* form, int top) {
    auto* c = new ui::TComboBox(form);
    c->SetParent(form);
    c->SetStyle(ui::csDropDown);
    c->SetSorted(false);
    c->SetBounds(96, top, 313, 21);
    return c;
}

std::string program_folder() { return os::program_dir(); }

}  // namespace

// Example: {"-xx", "-p12"} joins to "-xx -p12", the marker is found at 4, the name starts at 6 and
// runs to the end, giving "12". A marker followed by a blank gives an empty name, so the result is
// empty.
std::string wanted_well(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& a : arguments) {
        if (!line.empty()) line += ' ';
        line += a;
    }
    // The first "-p" anywhere in the joined text counts, even inside another word: "a-p5" gives
    // "5".
    const auto at = line.find("-p");
    if (at == std::string::npos) return {};
    const auto start = at + 2;
    const auto end = line.find(' ', start);
    std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return is_plain_name(name) ? name : std::string();
}

TReportForm::TReportForm(ui::TComponent* owner, std::vector<std::string> arguments, ReportSettings settings)
    : ui::TForm(owner), arguments_(std::move(arguments)), settings_(std::move(settings)) {
    // A form given no server factory uses the office one.
    if (!settings_.server) settings_.server = office_server_factory();
    SetCaption("Отчет по цементированию");
    SetBorderStyle(ui::bsSingle);
    SetPosition(ui::poScreenCenter);
    Font().SetName("MS Sans Serif");
    Font().SetHeight(-13);
    SetClientWidth(417);
    SetClientHeight(150);

    btnOk = make_button(this, "Таблица", 8);
    cbPore = make_combo(this, 17);
    Label47 = make_label(this, "Скважина:", 21);
    Label1 = make_label(this, "Ступень:", 53);
    cbStupen = make_combo(this, 49);
    MyButton1 = make_button(this, "Выход", 298);
    MyButton2 = make_button(this, "Диаграмма", 153);
    pbOO = new ui::TProgressBar(this);
    pbOO->SetParent(this);
    pbOO->SetBounds(8, 80, 353, 17);
    lblProgress = new ui::TLabel(this);
    lblProgress->SetParent(this);
    lblProgress->SetAutoSize(false);
    lblProgress->SetAlignment(ui::taRightJustify);
    lblProgress->SetBounds(365, 81, 44, 16);
    lblProgress->SetCaption("");
    lblNotice = new ui::TLabel(this);
    lblNotice->SetParent(this);
    lblNotice->SetName("lblNotice");
    lblNotice->SetVisible(false);

    btnOk->SetTabOrder(0);
    cbPore->SetTabOrder(1);
    cbStupen->SetTabOrder(2);
    MyButton1->SetTabOrder(3);
    MyButton2->SetTabOrder(4);
    pbOO->SetTabOrder(5);

    cbPore->OnChange = [this](ui::TObject* s) { cbPoreChange(s); };
    btnOk->OnClick = [this](ui::TObject* s) { btnOkClick(s); };
    MyButton1->OnClick = [this](ui::TObject* s) { MyButton1Click(s); };
    MyButton2->OnClick = [this](ui::TObject* s) { MyButton2Click(s); };

    // The returned index is 0 whenever the wanted well is missing, even for an empty list.
    const int index = fill_well_list(cbPore->Items());
    // What a build killed before its end left beside a well's report.
    for (int i = 0; i < cbPore->Items().Count(); ++i)
        remove_abandoned_build_folders_of_well(cbPore->Items().Strings(i));
    // With no wells the index 0 is out of range, so -1 is set and nothing is selected.
    if (index >= 0) cbPore->SetItemIndex(index < cbPore->Items().Count() ? index : -1);
    // Called directly so the stage list and button states match the preselected well; it reads
    // `cbPore->Text()`, so it must follow the selection.
    cbPoreChange(this);
    // Must come after the list is filled and a well selected, since the notice names the selected
    // well.
    show_notice(start_notice());
}

TReportForm::~TReportForm() = default;

int TReportForm::fill_well_list(ui::TStrings& list) {
    list.Clear();
    const std::string wanted = wanted_well(arguments_);
    int index = -1;
    const std::string folder = program_folder();
    // The attribute check below drops plain files that the search returns.
    for (const auto& e : os::find_entries(folder + "/*.*", os::fa_directory)) {
        if (!(e.attributes & os::fa_directory)) continue;
        const std::string well = folder + "/" + e.name;
        if (!os::file_exists(well + "/inpgti.ini") || !os::file_exists(well + "/cement/cement.ini")) continue;
        list.Add(e.name);
        if (!wanted.empty() && e.name == wanted) index = list.Count() - 1;
    }
    // A missing or unasked-for well falls back to the first entry.
    return index < 0 ? 0 : index;
}

std::string TReportForm::start_notice() const {
    const std::string folder = program_folder();
    const std::string wanted = wanted_well(arguments_);
    std::string notice;
    bool found = false;
    for (int i = 0; i < cbPore->Items().Count(); ++i) found = found || cbPore->Items()[i] == wanted;
    if (!wanted.empty() && !found) {
        const std::string well = folder + "/" + wanted;
        std::string cause;
        // The first missing piece is named: folder, then inpgti.ini, then cement.ini. A "B2"
        // holding only inpgti.ini gets the cement.ini cause.
        if (!os::path_exists(well))
            cause = "в папке " + folder + " нет папки " + wanted;
        else if (!os::file_exists(well + "/inpgti.ini"))
            cause = "в папке " + well + " нет файла inpgti.ini";
        else
            cause = "в папке " + well + " нет файла cement/cement.ini";
        notice = "Скважина \"" + wanted + "\" не найдена: " + cause + ".";
        if (cbPore->Items().Count() > 0) notice += " Выбрана скважина \"" + cbPore->Text() + "\".";
    }
    // With no wells at all, this line is appended after any "not found" notice, separated by a
    // newline.
    if (cbPore->Items().Count() == 0) {
        if (!notice.empty()) notice += "\n";
        notice += "Скважины не найдены: в папке " + folder +
                  " нет ни одной папки скважины (с файлами inpgti.ini и cement/cement.ini).";
    }
    return notice;
}

// The window grows by the notice's lines, so the designed part of it stays
// where the user knows it.
void TReportForm::show_notice(const std::string& text) {
    // No notice restores the designed height of 150.
    if (text.empty()) {
        lblNotice->SetVisible(false);
        lblNotice->SetCaption("");
        SetClientHeight(150);
        return;
    }
    lblNotice->SetWordWrap(true);
    lblNotice->SetAutoSize(true);
    // Top 152 puts the notice just under the designed area. Auto-size with word wrap lets the
    // label grow by lines before the height is read below.
    lblNotice->SetBounds(8, 152, 401, 16);
    lblNotice->SetCaption(text);
    lblNotice->SetVisible(true);
    SetClientHeight(lblNotice->Top() + lblNotice->Height() + 8);
}

void TReportForm::fill_stage_list(ui::TStrings& list, const std::string& well) {
    list.Clear();
    // Guards the path built below, since the combo text can be typed.
    if (!is_plain_name(well)) return;
    const std::string mask = program_folder() + "/" + well + "/cement/cement_program_*.rpt";
    for (const auto& e : os::find_entries(mask, os::fa_any)) {
        // 15 is the length of "cement_program_". For example, "cement_program_2.5.rpt" leaves
        // "2.5.rpt", and the cut at the first dot gives "2". Duplicates are kept.
        const std::string rest = e.name.size() > 15 ? e.name.substr(15) : std::string();
        list.Add(rest.substr(0, rest.find('.')));
    }
}

void TReportForm::cbPoreChange(ui::TObject*) {
    fill_stage_list(cbStupen->Items(), cbPore->Text());
    // Selects the last stage found; an empty list gives -1.
    cbStupen->SetItemIndex(cbStupen->Items().Count() - 1);
    // A drop-down combo keeps its old text when its items are cleared, so the text is emptied by
    // hand.
    if (cbStupen->Items().Count() == 0) cbStupen->SetText("");
    // Without a well and a stage of it there is nothing to build or show.
    const bool stage_found = cbPore->Items().Count() > 0 && cbStupen->Items().Count() > 0;
    btnOk->SetEnabled(stage_found);
    MyButton2->SetEnabled(stage_found);
}

void TReportForm::btnOkClick(ui::TObject*) {
    try {
        // The form is passed so the build can use its progress controls and settings. Any
        // std::exception goes to the application's handler instead of leaving the click.
        make_report(*this, cbPore->Text(), cbStupen->Text());
    } catch (const std::exception& e) {
        ui::Application().HandleException(e);
    }
}

void TReportForm::MyButton1Click(ui::TObject*) { Close(); }

void TReportForm::MyButton2Click(ui::TObject*) {
    const std::string well = cbPore->Text();
    const std::string stage = cbStupen->Text();
    // Both texts can be typed into the drop-down boxes, so they are checked before paths are built
    // from them.
    if (!is_plain_name(well) || !is_plain_name(stage)) return;
    const std::string folder = program_folder();
    const std::string report_folder = folder + "/" + well + "/cement/report/";
    // Example: well "A1", stage "4" gives "<folder>/A1/cement/report/A1_4.realtim".
    const std::string data_file = report_folder + well + "_" + stage + ".realtim";
    static const ui::OpenFailureTexts texts{
        "Диаграмма",
        "Не удалось показать диаграмму",
        "не запускается программа xdg-open, которая открывает файлы данных в программе просмотра",
        "нет файла данных этапа",
        "не найдена программа для просмотра файлов данных (.realtim)",
        "программа просмотра не открыла файл данных этапа"};
    // The viewer finds its screen layout beside the data; a layout the user
    // has changed there is kept.
    os::copy_file(folder + "/params/cement/last.tvscr", report_folder + "last.tvscr", true);
    // A stage whose data the cementing plug-in never wrote has nothing to
    // show: said at once, rather than left to the desktop's handler.
    if (!os::file_exists(data_file)) {
        ui::tell_open_failure(data_file, texts, texts.no_file);
        return;
    }
    ui::open_with_desktop(data_file, texts);
}

}  // namespace grouttab
