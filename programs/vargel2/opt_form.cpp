/*
 * Builds the program's settings dialog in code and moves values between it and the options record.
 * execute runs fill, the modal loop and then store, in that order; store runs only when the dialog
 * ends with OK. Clicking OK first asks destination_problem about the typed folder and, if there is
 * a problem, resets the form's modal result so the dialog stays open. The period combo's item
 * index maps to hours through kPeriods. Only the last item, a whole day, enables the starting-hour
 * controls.
 */
#include "programs/vargel2/opt_form.h"

#include "library/controls/control_helpers.h"
#include "library/file_finder.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/folder_lock.h"
#include "platform/ui/dialogs.h"

namespace vargel2 {

namespace {

// Hours for each item of cbxSendPeriod, in the same order, so "Сутки" at index 3 is 24.
constexpr int kPeriods[] = {4, 8, 12, 24};

template <typename T>
T* make(TOptForm* form, int left, int top, int width, int height) {
    auto* c = new T(form);
    c->SetParent(form);
    c->SetBounds(left, top, width, height);
    return c;
}

ui::TLabel* label(TOptForm* form, const char* caption, int left, int top, int width) {
    // Auto-size is off so the given width holds; the centred group headings rely on their 384
    // width.
    auto* l = make<ui::TLabel>(form, left, top, width, 16);
    l->SetAutoSize(false);
    l->SetCaption(caption);
    return l;
}

ui::TComboBox* combo(TOptForm* form, int left, int top, int width) {
    auto* c = make<ui::TComboBox>(form, left, top, width, 21);
    // A drop-down list accepts only the listed items, which keeps the index-based mapping in fill
    // and store valid.
    c->SetStyle(ui::csDropDownList);
    return c;
}

}  // namespace

TOptForm::TOptForm(ui::TComponent* owner, Configuration& options) : ui::TForm(owner), options_(options) {
    SetCaption(" Настройка программы");
    SetBorderStyle(ui::bsDialog);
    SetPosition(ui::poScreenCenter);
    Font().SetName("MS Sans Serif");
    Font().SetHeight(-11);
    SetClientWidth(400);
    SetClientHeight(300);

    lblPeriodGroup = label(this, "--- Промежуток времени ---", 8, 8, 384);
    lblPeriodGroup->SetAlignment(ui::taCenter);
    lblPeriod = label(this, "Промежуток времени", 8, 32, 160);
    cbxSendPeriod = combo(this, 8, 50, 160);
    for (const char* s : {"4 часа", "8 часов", "12 часов", "Сутки"}) cbxSendPeriod->Items().Add(s);
    lblFromTime = label(this, "Отправлять данные на", 184, 32, 140);
    cbxFromTime = combo(this, 184, 50, 60);
    for (int h = 0; h < 24; ++h) cbxFromTime->Items().Add(std::to_string(h));
    lblHours = label(this, "часов", 252, 53, 60);

    lblOtherGroup = label(this, "--- Прочие настройки ---", 8, 84, 384);
    lblOtherGroup->SetAlignment(ui::taCenter);
    lblMethod = label(this, "Сжатие данных", 8, 106, 300);
    cbxCompressMethod = combo(this, 8, 124, 384);
    for (const char* s : {"Минимальное (< 7 раз), погрешность = 0", "Среднее (9-16 раз), погрешность < 0.01%",
                          "Высокое (> 20 раз), большая погрешность"}) {
        cbxCompressMethod->Items().Add(s);
    }
    lblDestPath = label(this, "Помещать данные в каталог", 8, 154, 300);
    edDestPath = make<ui::TEdit>(this, 8, 172, 352, 21);
    btnDestPath = make<ui::TButton>(this, 366, 172, 26, 21);
    btnDestPath->SetCaption("...");
    lblTolvane = label(this, "Путь к программе \"Tolvane\"", 8, 202, 300);
    edTolvaneFolder = make<ui::TEdit>(this, 8, 220, 352, 21);
    btnTolvaneFolder = make<ui::TButton>(this, 366, 220, 26, 21);
    btnTolvaneFolder->SetCaption("...");

    btnOk = make<ui::TButton>(this, 216, 262, 84, 27);
    btnOk->SetCaption("OK");
    btnOk->SetDefault(true);
    btnOk->SetModalResult(ui::mrOk);
    btnCancel = make<ui::TButton>(this, 308, 262, 84, 27);
    btnCancel->SetCaption("Отмена");
    btnCancel->SetCancel(true);
    btnCancel->SetModalResult(ui::mrCancel);

    btnOk->OnClick = [this](ui::TObject* s) { btnOkClick(s); };
    cbxSendPeriod->OnChange = [this](ui::TObject* s) { cbxSendPeriodChange(s); };
    // Browsing starts at the edit's current text, and the edit changes only when the browser
    // returns true.
    auto pick = [this](ui::TEdit* edit) {
        std::string folder = edit->Text();
        if (lib::browse_for_folder("", folder, this)) edit->SetText(folder);
    };
    btnDestPath->OnClick = [this, pick](ui::TObject*) { pick(edDestPath); };
    btnTolvaneFolder->OnClick = [this, pick](ui::TObject*) { pick(edTolvaneFolder); };

    // The group headings are restyled after the form is coloured, so their bold font and
    // window-text colour are applied last.
    lib::colorize_form(this);
    for (ui::TLabel* l : {lblPeriodGroup, lblOtherGroup}) {
        l->Font().SetStyle(ui::TFontStyles{ui::fsBold});
        l->Font().SetColor(ui::clWindowText);
    }
}

void TOptForm::fill() {
    int period = 0;
    // A time_period that is not in kPeriods, such as 6, leaves index 0 and shows "4 часа".
    for (int i = 0; i < 4; ++i) {
        if (kPeriods[i] == options_.time_period) period = i;
    }
    cbxSendPeriod->SetItemIndex(period);
    // An out-of-range hour shows no selection, and store then keeps the stored hour.
    cbxFromTime->SetItemIndex(options_.from_time >= 0 && options_.from_time < 24 ? options_.from_time : -1);
    cbxCompressMethod->SetItemIndex(
        options_.compress_method >= 0 && options_.compress_method < 3 ? options_.compress_method : -1);
    edDestPath->SetText(options_.destination_path);
    edTolvaneFolder->SetText(options_.tolvane_directory);
    // Sets the hour controls' enabled state to match the period just filled in.
    cbxSendPeriodChange(this);
}

void TOptForm::cbxSendPeriodChange(ui::TObject*) {
    // Only index 3 ("Сутки") enables the hour controls.
    const bool day = cbxSendPeriod->ItemIndex() == 3;
    for (ui::TControl* c : std::initializer_list<ui::TControl*>{cbxFromTime, lblFromTime, lblHours}) c->SetEnabled(day);
}

std::string destination_problem(const ConfigValues& options, const std::string& typed) {
    const std::string text = lib::check_path_string(typed);
    if (text.empty()) return "Не указан каталог, в который помещать данные.";
    // The folder is resolved by the options record, and trailing slashes are then stripped while
    // "/" itself is kept; for example, "/data/new/" becomes "/data/new".
    std::string folder = options.resolve_folder(text);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // A folder that is not there yet is made by the run, so it is enough
    // that its nearest existing parent takes new entries.
    std::string existing = folder;
    // Walks up one level at a time: "/data/new/sub" → "/data/new" → "/data". The walk stops at "/"
    // whether or not "/" exists, and a path with no slash jumps straight to "/".
    while (!os::path_exists(existing)) {
        const auto slash = existing.rfind('/');
        existing = slash == std::string::npos || slash == 0 ? std::string("/") : existing.substr(0, slash);
        if (existing == "/") break;
    }
    std::string cause, why;
    // The message names the folder itself when it exists, and otherwise names the nearest ancestor
    // that was checked.
    if (!os::file_info(existing).is_directory) {
        cause = existing == folder ? "это не каталог" : "\"" + existing + "\" не каталог";
    } else if (!os::can_create_files_in(existing, why)) {
        cause = existing == folder ? "в нём нельзя создать файл (" + why + ")"
                                   : "такого каталога нет, и создать его в \"" + existing + "\" нельзя (" + why + ")";
    }
    if (cause.empty()) return {};
    return "Каталог \"" + folder + "\" не подходит для данных: " + cause + ". Укажите существующий каталог, " +
           "в который можно записывать.";
}

void TOptForm::btnOkClick(ui::TObject*) {
    // The packages of every later run would fail to be written there.
    const std::string problem = destination_problem(options_, edDestPath->Text());
    // With no problem the button's OK result stands and the dialog closes.
    if (problem.empty()) return;
    SetModalResult(ui::mrNone);
    ui::MessageBox(problem, " Внимание", ui::MB_OK | ui::MB_ICONERROR);
    edDestPath->SetFocus();
}

void TOptForm::store() {
    const int period = cbxSendPeriod->ItemIndex();
    // An index outside the list stores 4 hours.
    options_.time_period = kPeriods[period >= 0 && period < 4 ? period : 0];
    // The same cleaned text that destination_problem checked is what gets stored.
    options_.destination_path = lib::check_path_string(edDestPath->Text());
    options_.tolvane_directory = lib::check_path_string(edTolvaneFolder->Text());
    // An index of none (-1) keeps the option as it was.
    if (cbxCompressMethod->ItemIndex() >= 0) options_.compress_method = cbxCompressMethod->ItemIndex();
    if (cbxFromTime->ItemIndex() >= 0) options_.from_time = cbxFromTime->ItemIndex();
}

bool TOptForm::execute() {
    // The controls are refilled on every call, so edits left by an earlier cancelled run of the
    // dialog are discarded.
    fill();
    if (ShowModal() != ui::mrOk) return false;
    store();
    return true;
}

}  // namespace vargel2
