#include "programs/grouttab/report.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "platform/os/clock.h"
#include "platform/os/directory.h"
#include "platform/os/error_log.h"
#include "platform/os/file.h"
#include "platform/os/folder_lock.h"
#include "platform/os/paths.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/utf8.h"
#include "platform/ui/dialogs.h"
#include "programs/grouttab/oo_calc_auto.h"
#include "programs/grouttab/report_form.h"
#include "programs/grouttab/report_template.h"
#include "programs/grouttab/uno_server.h"

namespace grouttab {

namespace fs = std::filesystem;

namespace {

// The title of the program's own messages; the office's failures and the
// template's keep the title their users know ("Error").
const char kOwnCaption[] = "Отчет по цементированию";

// The text from its n-th character on (characters, not bytes: a key may
// follow Russian text).
std::string from_character(const std::string& text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < text.size(); ++i) rtl::utf8::decode(text, pos);
    return text.substr(pos);
}

// The lines of the spans without points ("no_points1", ...): the report
// data holds one for each span there is, and none when it was written
// before the station said them; a row without its line stays empty.
bool said_only_when_due(const std::string& key) {
    // That the stage was not finished: said only by a station that says it.
    if (key == "not_finished") return true;
    if (key.rfind("no_points", 0) != 0 || key.size() == 9) return false;
    return key.find_first_not_of("0123456789", 9) == std::string::npos;
}

const std::string kLastGapRowKey = "no_points" + std::to_string(kTemplateGapRows);

// The values the station writes for an element once it has run (beside
// its name, fluid, kind, limit, state and times).
bool is_element_value(const std::string& key) {
    static const std::set<std::string> keys = {"V_inc", "Vsumm", "cem_Vsumm", "cem_M", "cem_Msumm", "rastvor_name",
                                               "Q_av", "Pl_av", "P_min", "P_max"};
    return keys.count(key) > 0;
}

// The element's state in the programme ("mode").
constexpr int kWaiting = 0, kRunning = 1;

const char kNotRun[] = "не выполнялся";

// Whether the station wrote the values of the element's run into its item.
// The item keeps what earlier writes left (it is written key by key), and
// a station of an earlier build left the row an element had while it
// waited ("не выполнялся" and empty cells) there until its run's values
// replaced it: that row is none of the run's.
bool has_run_values(const rtl::IniFile& programme, const std::string& section) {
    if (!programme.ValueExists(section, "V_inc")) return false;
    return programme.ReadInteger(section, "mode", kWaiting) == kWaiting ||
           programme.ReadString(section, "V_inc", "") != kNotRun;
}

// The first element the programme holds as running; -1 for none.
int running_item(const rtl::IniFile& programme) {
    const int count = programme.ReadInteger("Main", "Count", 0);
    for (int i = 0; i < count; ++i)
        if (programme.ReadInteger("Item" + std::to_string(i), "mode", kWaiting) == kRunning) return i;
    return -1;
}

// The first element the programme holds as running without values of its
// own: the station stopped before it could write them (a crash or a power
// cut); -1 for none.
int running_without_values(const rtl::IniFile& programme) {
    const int i = running_item(programme);
    return i >= 0 && !has_run_values(programme, "Item" + std::to_string(i)) ? i : -1;
}

// The time of day of a moment the station's files carry ("yyyy-mm-dd
// hh:mm:ss.zzz"); what no moment is said as such.
std::string moment_of(const std::string& values_to) {
    if (values_to.size() < 19 || values_to[10] != ' ') return "неизвестного момента";
    return values_to.substr(11, 8);
}

class TemplateFiller {
public:
    TemplateFiller(const rtl::IniFile& report, const rtl::IniFile& programme, int count)
        : report_(report), programme_(programme), count_(count) {}

    // The value of a cell's text, or kNoChange.
    std::string value_of(const std::string& text) {
        if (text.find("%%") != std::string::npos) {
            ++tokens_;
            const std::string key = from_character(text, 2);
            // The sheet's last row for the spans without points, when the
            // stage has more of them than rows: how many more and where
            // each is told (report data of an older station gathered them
            // in that row's own line).
            if (key == kLastGapRowKey && report_.ReadInteger("Report", "no_points", 0) > kTemplateGapRows)
                return report_.ReadString("Report", "more_no_points", report_.ReadString("Report", key, ""));
            if (key == "not_finished") return not_finished_text(report_, programme_);
            // A stage whose programme has an element running has not ended,
            // whatever report data (of an earlier moment) say.
            if (key == "end_time" && cut_off_) return {};
            return report_.ReadString("Report", key, said_only_when_due(key) ? "" : kTokenError);
        }
        if (text.find("%!%") == std::string::npos) return kNoChange;
        ++tokens_;
        if (item_ >= count_) return {};
        const std::string key = from_character(text, 3);
        if (key == "start") {
            ++item_;
            if (item_ >= count_) return {};
            // An element that never ran has no start: no time, not midnight.
            const double start = programme_.ReadDateTime(section(), "start", 0);
            return start > 0 ? rtl::FormatDateTime("hh:mm", start) : std::string();
        }
        if (is_element_value(key) && (!has_run_values(programme_, section()) || !programme_.ValueExists(section(), key)))
            return missing_value(key);
        return programme_.ReadString(section(), key, kTokenError);
    }

    // How many token cells the sheet held.
    int tokens() const { return tokens_; }

private:
    std::string section() const { return "Item" + std::to_string(item_); }

    // An element's value its row lacks (files of an older station, or of
    // one cut off before it wrote them): nothing measured, with the volume
    // saying why.
    std::string missing_value(const std::string& key) const {
        if (key != "V_inc") return {};
        switch (programme_.ReadInteger(section(), "mode", kWaiting)) {
        case kWaiting: return kNotRun;
        case kRunning: return "запись прервана";
        default: return "не измерен";
        }
    }

    const rtl::IniFile& report_;
    const rtl::IniFile& programme_;
    int count_;
    int item_ = -1;
    int tokens_ = 0;
    const bool cut_off_ = running_item(programme_) >= 0;
};

// The per cent of the build done after a row: from the bar when it has a
// range; a sheet of one row or one column leaves the bar without one, and
// then the rows done tell it.
int percent_done(const ui::TProgressBar& bar, std::uint32_t rows_done, std::uint32_t last_row) {
    if (bar.Max() > bar.Min())
        return static_cast<int>(static_cast<double>(bar.Position()) / static_cast<double>(bar.Max()) * 100.0);
    return static_cast<int>(static_cast<double>(rows_done) / (static_cast<double>(last_row) + 1.0) * 100.0);
}

void fill_first_sheet(TReportForm& form, OOCalcAuto& oo, TemplateFiller& filler) {
    form.pbOO->SetPosition(0);
    oo.select_sheet_by_index(0);
    std::int64_t column = 0;
    std::uint32_t row = 0;
    std::uint32_t last_column = 0, last_row = 0;
    oo.get_used_area_end(last_column, last_row);
    const std::int64_t bar_max = static_cast<std::int64_t>(last_column) * last_row;
    form.pbOO->SetSmooth(true);
    form.pbOO->SetMin(0);
    form.pbOO->SetMax(bar_max > INT32_MAX ? INT32_MAX : static_cast<int>(bar_max));
    form.pbOO->SetPosition(0);
    form.lblProgress->SetCaption("");
    // Rows top to bottom, columns left to right, one column past the used
    // area (its cells are empty and stay so).
    while (row <= last_row) {
        const auto c = static_cast<std::int32_t>(column);
        const auto r = static_cast<std::int32_t>(row);
        const std::string value = filler.value_of(cell_value_text(oo.read_cell(2, c, r)));
        if (value != kNoChange) oo.set_cell_string(c, r, value);
        if (column > static_cast<std::int64_t>(last_column)) {
            ++row;
            const std::int64_t position = static_cast<std::int64_t>(last_column) * row + column;
            form.pbOO->SetPosition(position > INT32_MAX ? INT32_MAX : static_cast<int>(position));
            form.lblProgress->SetCaption(std::to_string(percent_done(*form.pbOO, row, last_row)) + "%");
            form.Repaint();
            column = -1;
            if (row == 0) break;  // the last row the sheet can have is done
        }
        ++column;
    }
}

}  // namespace

std::string not_finished_text(const rtl::IniFile& report, const rtl::IniFile& programme) {
    if (report.ValueExists("Report", "values_to")) {
        // The rows are the programme's, the totals the report data's: one
        // moment, or the sheet says which two.
        const std::string rows_to = programme.ReadString("Main", "values_to", "");
        const std::string totals_to = report.ReadString("Report", "values_to", "");
        const int running = running_item(programme);
        if (programme.ValueExists("Main", "values_to") && rows_to == totals_to &&
            report.ReadInteger("Report", "running_item", -2) == running)
            return report.ReadString("Report", "not_finished", "");
        std::string text;
        if (running >= 0) {
            const std::string section = "Item" + std::to_string(running);
            const double start = programme.ReadDateTime(section, "start", 0);
            text = "Ступень не завершена: запись шла на этапе «" + programme.ReadString(section, "name", "") + "»" +
                   (start > 0 ? ", начатом в " + rtl::FormatDateTime("hh:mm:ss", start) : std::string()) + "; ";
        }
        return text + "строки этапов — по точкам до " + moment_of(rows_to) + ", итоги листа — по точкам до " +
               moment_of(totals_to) + " (программа и данные отчета записаны в разные моменты)";
    }
    const int i = running_without_values(programme);
    if (i < 0) return report.ReadString("Report", "not_finished", "");
    const std::string section = "Item" + std::to_string(i);
    const double start = programme.ReadDateTime(section, "start", 0);
    return "Ступень не завершена: запись прервана на этапе «" + programme.ReadString(section, "name", "") + "»" +
           (start > 0 ? ", начатом в " + rtl::FormatDateTime("hh:mm:ss", start) : std::string()) +
           "; значения этапа не записаны, итоги листа — на прежнюю остановку записи (продолженная на станции "
           "ступень посчитает их по точкам)";
}

ReportPaths report_paths(const std::string& program_folder, const std::string& well, const std::string& stage) {
    const std::string cement = program_folder + "/" + well + "/cement/";
    return ReportPaths{cement + "cement_program_" + stage + ".rpt", cement + "cement_program_" + stage + ".ini",
                       program_folder + "/params/cement/report_new.xls",
                       cement + "report/" + well + "_" + stage + ".xls"};
}

bool is_plain_name(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." && name != "..";
}

namespace {

// Whether `folder` (through any links) lies inside `station` (through any
// links). A folder that cannot be resolved is let through: the store there
// fails and says why.
bool inside_station(const std::string& station, const std::string& folder, std::string* resolved) {
    std::error_code ec;
    const fs::path base = fs::canonical(station, ec);
    if (ec) return true;
    const fs::path real = fs::canonical(folder, ec);
    if (ec) return true;
    *resolved = real.string();
    auto b = base.begin();
    auto r = real.begin();
    for (; b != base.end(); ++b, ++r)
        if (r == real.end() || *r != *b) return false;
    return true;
}

// Why a store into `folder` failed, in the user's words; the office's own
// diagnostic goes to the log.
std::string store_failure_cause(const std::string& folder) {
    if (!os::is_directory(folder) && !fs::is_directory(folder)) return "Папка отчетов не найдена.";
    std::error_code ec;
    const auto space = fs::space(folder, ec);
    // A spreadsheet of the template's size needs some hundred kilobytes.
    if (!ec && space.available < 1024 * 1024) return "На диске нет свободного места.";
    return "Запись в папку отчетов не удалась.";
}

void say_not_stored(const std::string& output, const std::string& cause) {
    ui::MessageBox("Не удалось сохранить отчет " + output + ".\n" + cause, kOwnCaption, ui::MB_OK);
}

const char kBuildPrefix[] = ".grouttab-";
// The lock file by which a build holds its folder while it lives.
const char kHolderFile[] = ".holder";
// A folder younger than this may be one whose build has made it and not
// yet taken hold of it.
constexpr std::uint64_t kBrandNewMs = 10000;

// The build folders of this process's builds going on, for an ending on a
// signal. Never destroyed: the signal's thread may reach it while the
// process ends.
std::mutex& live_folders_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::set<std::string>& live_folders() {
    static auto* s = new std::set<std::string>;
    return *s;
}

// Removes the folder; a file the office makes in it meanwhile is taken on
// the next round. False with errno when it stays.
bool remove_folder(const std::string& path) {
    for (int round = 0; round < 5; ++round)
        if (os::remove_tree(path)) return true;
    return false;
}

// The build's own folder beside the report: the office stores into it and
// the finished report replaces the report's name from there, so the store
// never goes through a link planted under that name and an unfinished
// report never stands under it. The build holds it by a lock file the
// system drops when the program dies, however it dies, so that a later
// build can tell a folder a killed program left from a living one.
class StoreFolder {
public:
    explicit StoreFolder(const std::string& report_folder) : path_(made_and_listed(report_folder, error_)) {
        if (path_.empty()) return;
        if (holder_.try_lock(path_, kHolderFile) != os::FolderHolderLock::Result::held)
            os::log_error("Grouttab: the build folder " + path_ + " could not be held: " + holder_.error());
    }
    ~StoreFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        if (!remove_folder(path_)) ec.assign(errno, std::generic_category());
        if (ec) os::log_error("Grouttab: removing " + path_ + ": " + ec.message());
        holder_.unlock();
        std::lock_guard<std::mutex> lock(live_folders_mutex());
        live_folders().erase(path_);
    }
    StoreFolder(const StoreFolder&) = delete;
    StoreFolder& operator=(const StoreFolder&) = delete;
    const std::string& path() const { return path_; }
    int error() const { return error_; }

private:
    // Made and listed under one hold of the list: an ending signal between
    // the two would find the folder unlisted and leave it, with no holder
    // yet to tell a later start that its build has ended.
    static std::string made_and_listed(const std::string& report_folder, int& error) {
        std::lock_guard<std::mutex> lock(live_folders_mutex());
        std::string path = os::make_temp_directory(report_folder, kBuildPrefix);
        error = path.empty() ? errno : 0;
        if (!path.empty()) live_folders().insert(path);
        return path;
    }

    int error_ = 0;
    std::string path_;
    os::FolderHolderLock holder_;
};

}  // namespace

void remove_build_folders() {
    std::lock_guard<std::mutex> lock(live_folders_mutex());
    for (const auto& path : live_folders()) remove_folder(path);
}

void remove_abandoned_build_folders(const std::string& report_folder) {
    for (const auto& e : os::find_entries(report_folder + "/" + kBuildPrefix + "*", os::fa_directory | os::fa_hidden)) {
        // A link is never a build folder (and never followed).
        const std::string path = report_folder + "/" + e.name;
        if (!(e.attributes & os::fa_directory) || !os::is_directory(path)) continue;
        // A holder that wrote its process id took hold of the folder: when
        // the hold is free now, its build has ended, however young the
        // folder. Without one the folder may be a build's that has made it
        // and not yet taken hold, unless it is older than that takes.
        std::string holder_said;
        const bool held_once = os::read_file(path + "/" + kHolderFile, holder_said, nullptr, 64) == 0 &&
                               holder_said.find_first_of("0123456789") != std::string::npos;
        const std::int64_t now_ms = os::wall_ms();
        const std::uint64_t now = os::filetime_ticks(os::filetime_from_unix(now_ms / 1000, 0));
        const std::uint64_t written = os::filetime_ticks(e.write_time);
        if (!held_once && (written > now || (now - written) / 10000 < kBrandNewMs)) continue;
        os::FolderHolderLock holder;
        if (holder.try_lock(path, kHolderFile) != os::FolderHolderLock::Result::held) continue;
        if (!remove_folder(path)) {
            os::log_error("Grouttab: the build folder " + path +
                          " that an ended build left could not be removed: " + std::strerror(errno));
        }
    }
}

void remove_abandoned_build_folders_of_well(const std::string& well) {
    if (!is_plain_name(well) || well.empty()) return;
    const std::string station = os::program_dir();
    const std::string report_folder = station + "/" + well + "/cement/report";
    std::string resolved;
    // A report folder that leads out of the station is nobody's to tidy.
    if (!os::is_directory(report_folder) || !inside_station(station, report_folder, &resolved)) return;
    remove_abandoned_build_folders(report_folder);
}

bool make_report(TReportForm& form, const std::string& well, const std::string& stage) {
    if (!is_plain_name(well) || !is_plain_name(stage)) {
        ui::MessageBox("Недопустимое имя скважины или ступени: \"" + well + "\", \"" + stage + "\"", kOwnCaption,
                       ui::MB_OK);
        return false;
    }
    const std::string station = os::program_dir();
    const ReportPaths paths = report_paths(station, well, stage);
    const std::string report_folder = os::folder_of(paths.output_file);
    std::string resolved;
    // A stage whose report folder is not there (removed, or the well's
    // folders copied without it) gets it made: the report has nowhere else
    // to go. Only the folder itself, inside the well's cementing folder
    // when that lies in the station: no well is made up from a typed name.
    const std::string cement_folder = os::folder_of(report_folder);
    if (!os::path_exists(report_folder) && os::path_exists(cement_folder) &&
        inside_station(station, cement_folder, &resolved) && !os::make_directory(report_folder))
        os::log_error("Grouttab: the report folder " + report_folder + " could not be made: " + std::strerror(errno));
    if (!inside_station(station, report_folder, &resolved)) {
        os::log_error("Grouttab: the report folder " + report_folder + " leads to " + resolved +
                      ", outside the station folder " + station + ": nothing is stored there");
        ui::MessageBox("Папка отчетов " + report_folder + " ведет за пределы папки станции.\nОтчет не сохранен.",
                       kOwnCaption, ui::MB_OK);
        return false;
    }
    // Before the office starts, which may take long enough on a loaded
    // machine for another build's brand-new folder to pass for an old one.
    remove_abandoned_build_folders(report_folder);
    const rtl::IniFile report(paths.report_file);
    const rtl::IniFile programme(paths.programme_file);
    const int count = programme.ReadInteger("Main", "Count", 0);

    auto& oo_slot = form.calc_auto();
    oo_slot = std::make_unique<OOCalcAuto>(form.settings().server);
    OOCalcAuto& oo = *oo_slot;
    if (!oo.connect()) {
        os::log_error("Grouttab: no spreadsheet server: " + oo.connect_error());
        oo_slot.reset();
        ui::MessageBox("Ошибка при создании OpenOffice", "Error", ui::MB_OK);
        return false;
    }
    const std::string damaged = "Ошибка при открытии шаблона отчета.\nФайл поврежден или не найден.";
    auto refuse_template = [&](const std::string& why) {
        os::log_error("Grouttab: template " + paths.template_file + ": " + why);
        try {
            if (oo.has_document()) oo.close_document();
        } catch (const std::exception& e) {
            os::log_error(std::string("Grouttab: closing the template: ") + e.what());
        }
        form.lblProgress->SetCaption("");
        oo_slot.reset();
        ui::MessageBox(damaged, "Error", ui::MB_OK);
        return false;
    };
    try {
        // A file the office takes for text or a web page loads as no
        // spreadsheet and fails here.
        oo.open_document(true, paths.template_file);
    } catch (const std::exception& e) {
        return refuse_template(e.what());
    }

    StoreFolder store(report_folder);
    if (store.path().empty()) {
        const std::string why = std::strerror(store.error());
        os::log_error("Grouttab: no folder for the report could be made in " + report_folder + ": " + why);
        oo.close_document();
        oo_slot.reset();
        say_not_stored(paths.output_file, store_failure_cause(report_folder));
        return false;
    }
    const std::string stored = store.path() + "/" + fs::path(paths.output_file).filename().string();
    // A store the office refused: the user hears that the report is not
    // stored and why, not that the template is damaged.
    auto store_at = [&](const char* which) {
        try {
            oo.store_document(stored, 1);
            return true;
        } catch (const ServerError& e) {
            os::log_error(std::string("Grouttab: ") + which + " store of the report " + paths.output_file +
                          " failed: " + e.what());
            return false;
        }
    };

    bool locked = false;
    bool stored_ok = true;
    int tokens = 0;
    try {
        // Bound to the build's own file at once, so the template itself is
        // never changed.
        stored_ok = store_at("the first");
        if (stored_ok) {
            oo.lock_controllers(false);
            locked = true;
            TemplateFiller filler(report, programme, count);
            fill_first_sheet(form, oo, filler);
            tokens = filler.tokens();
            oo.lock_controllers(true);
            locked = false;
            if (tokens > 0) stored_ok = store_at("the second");
        }
        oo.close_document();
    } catch (...) {
        // The hidden document would stay open in the office with nobody to
        // close it; the error itself goes on to the caller.
        try {
            if (locked && oo.has_document()) oo.lock_controllers(true);
        } catch (const std::exception& e) {
            os::log_error(std::string("Grouttab: unlocking the report after a failure: ") + e.what());
        }
        try {
            if (oo.has_document()) oo.close_document();
        } catch (const std::exception& e) {
            os::log_error(std::string("Grouttab: closing the report after a failure: ") + e.what());
        }
        form.lblProgress->SetCaption("");
        oo_slot.reset();
        throw;
    }
    form.lblProgress->SetCaption("");
    if (!stored_ok) {
        oo_slot.reset();
        say_not_stored(paths.output_file, store_failure_cause(report_folder));
        return false;
    }
    // A template without one token is no report template, whatever it is.
    if (tokens == 0) return refuse_template("it holds none of the report's tokens");
    std::error_code ec;
    if (!os::rename_entry(stored, paths.output_file)) ec.assign(errno, std::generic_category());
    if (ec) {
        os::log_error("Grouttab: the report " + paths.output_file + " could not take its name: " + ec.message());
        oo_slot.reset();
        say_not_stored(paths.output_file, store_failure_cause(report_folder));
        return false;
    }
    os::sync_folder_of(paths.output_file);

    const bool shown = form.settings().show_report;
    try {
        oo.connect();
        oo.open_document(!shown, paths.output_file);
        oo.select_sheet_by_index(0);
        if (!shown) oo.close_document();
        // The report is before the user in the office's window: the office
        // stays with it when the program ends.
        if (shown) keep_started_office();
    } catch (const std::exception& e) {
        os::log_error("Grouttab: showing the report " + paths.output_file + ": " + e.what());
        try {
            if (!shown && oo.has_document()) oo.close_document();
        } catch (const std::exception&) {}
        oo_slot.reset();
        ui::MessageBox("Отчет сохранен в " + paths.output_file + ", но показать его не удалось.", kOwnCaption,
                       ui::MB_OK);
        return false;
    }
    oo_slot.reset();
    return true;
}

}  // namespace grouttab
