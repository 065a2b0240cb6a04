#include "plugins/cement/cement_plugin.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "gti/registr_old/all_params.h"
#include "gti/registr_old/comm_protocols.h"
#include "gti/registr_old/config.h"
#include "gti/registr_old/data_storage.h"
#include "gti/registr_old/par_tabl.h"
#include "gti/registr_old/race_info.h"
#include "gti/registr_old/reg_system.h"
#include "gti/registr_old/sys_lock.h"
#include "library/lock_object.h"
#include "library/mess_caller.h"
#include "library/numeric/numeric.h"
#include "library/time_conv.h"
#include "platform/os/clock.h"
#include "platform/os/directory.h"
#include "platform/os/error_log.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/stdctrls.h"
#include "plugins/cement/cement_files.h"
#include "plugins/cement/cement_form.h"
#include "plugins/cement/cement_options_form.h"
#include "plugins/cement/cement_points.h"
#include "plugins/cement/cement_report.h"

namespace fs = std::filesystem;
using namespace cement;

namespace {

CementPlugin* g_plugin = nullptr;

// The text of a calculation that failed with something other than a
// standard exception.
const char* const calc_failure = "Ошибка при расчёте. Возможно, что введены не все данные";

struct ParamRow {
    const char* name;
    const char* caption;
    const char* variable;
    const char* unit;
    int channel, averaging, group;
    float range, zero, min_value, max_value;
};

const ParamRow param_rows[] = {
    {"cem_davl", "Давление СКЦ", "давл_скц", "атм", 0, 1, 1, 600, 0, 0, 600},
    {"cem_plotn", "Плотность СКЦ", "плотн_скц", "г/см3", 1, 1, 1, 2.5f, 0, 1.0f, 2.0f},
    {"cem_plan_plotn", "Плановая плотность СКЦ", "план_плотн_скц", "г/см3", -1, 30, 1, 2.5f, 0, 1.0f, 2.0f},
    {"cem_temp", "Температура СКЦ", "темп_скц", "°C", 2, 1, 1, 100, 0, 0, 100},
    {"cem_rasx", "Расход СКЦ", "расх_скц", "л/c", 3, 1, 1, 100, 0, 0, 100},
    {"cem_plan_rasx", "Плановый расход СКЦ", "план_расх_скц", "л/c", -1, 1, 1, 50, 0, 0, 100},
    {"cem_V", "Объем этапа СКЦ", "V_скц", "м3", -1, 1, 1, 100, 0, 0, 100},
    {"cem_plan_V", "Плановый объем этапа СКЦ", "V_план_скц", "м3", -1, 1, 1, 100, 0, 0, 100},
    {"cem_Vsumm", "Объем суммарный СКЦ", "V_summ_скц", "м3", -1, 1, 1, 1000, 0, 0, 1000},
};

std::string with_separator(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

// The hub's current value of a parameter the table has; none when it has not.
std::optional<double> table_value(DataStorage& ds, const char* name) {
    if (ds.get_par_tabl().find_global(name) < 0) return std::nullopt;
    return ds.current_values.value(name);
}

void set_table_value(DataStorage& ds, const char* name, double v) {
    if (ds.get_par_tabl().find_global(name) >= 0) ds.current_values[name] = v;
}

}  // namespace

CementPlugin* cement_plugin() { return g_plugin; }

float CementLiveData::get(const AnsiString& name) const {
    auto it = values.find(name);
    return it == values.end() ? 0.0f : it->second;
}

CementPlugin::CementPlugin() : alive_(std::make_shared<bool>(true)) {
    g_plugin = this;
    AllParams& registry = get_all_params();
    for (const ParamRow& r : param_rows)
        registry.register_param(r.caption, r.variable, r.unit, r.name, r.channel, r.averaging, r.group, r.range, r.zero,
                                r.min_value, r.max_value, 0);
    // Built before the manager hands the root in: the one reach for it.
    reg::System* root = sys();
    report_.bind_bit_diameter(&root->get_config().get_race_info().bit_diameter);
    cement::StationLink* link = &link_;
    protocols_ = &root->get_protocols();
    protocol_row_ = protocols_->register_protocol(
        "СКЦ", [link](CommProtocols& p, CommIncomData* d) { return link->exchange(p, d); }, nullptr, 0, 4095, 57600,
        500);
    link_.set_link_lost();
}

CementPlugin::~CementPlugin() {
    // The hub must never call into a plug-in that is gone: the row goes
    // first (waiting for an exchange in progress), then the rest.
    try {
        if (protocol_row_ >= 0) protocols_->unregister_protocol(protocol_row_);
    } catch (...) {}
    *alive_ = false;
    delete form_;  // clears form_ through its on_destroy
    report_.bind_bit_diameter(nullptr);
    if (g_plugin == this) g_plugin = nullptr;
}

reg::System& CementPlugin::hub() const {
    if (!root()) throw std::logic_error("the cementing plug-in was not handed the hub's root");
    return *root();
}

void CementPlugin::log(const AnsiString& text) {
    if (host_add_error) host_add_error(this, text);
}

bool CementPlugin::guarded(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        log(e.what());
        return false;
    }
}

void CementPlugin::write_job_file(const std::string& key, const std::string& file, JobWrite write, Turn turn) {
    take_saves();
    write_kept(key);
    put_save(key, file, std::make_shared<const JobWrite>(std::move(write)), turn);
}

void CementPlugin::put_save(const std::string& key, const std::string& file, std::shared_ptr<const JobWrite> write,
                            Turn turn) {
    const std::uint64_t generation = ++generation_;
    pending_[key] = generation;
    // A file kept after a failure is written again from its newest snapshot.
    auto same = std::find_if(kept_.begin(), kept_.end(), [&](const KeptWrite& k) { return k.key == key; });
    if (same != kept_.end()) same->write = write;
    if (!saver_) saver_ = std::make_unique<lib::SnapshotWriter>(nullptr);
    saver_->put(key, [this, key, file, generation, write] {
        SaveDone done{key, file, {}, {}, generation, write};
        try {
            done.note = (*write)();
        } catch (const std::exception& e) {
            done.cause = e.what();
        } catch (...) {
            // Said like any failure: a write that tells nothing must not
            // leave its file waiting for an answer that never comes.
            done.cause = file + ": неизвестная ошибка записи";
        }
        std::lock_guard<std::mutex> hold(saves_done_mutex_);
        saves_done_.push_back(std::move(done));
    }, turn);
}

void CementPlugin::take_saves() {
    std::vector<SaveDone> done;
    {
        std::lock_guard<std::mutex> hold(saves_done_mutex_);
        done.swap(saves_done_);
    }
    bool changed = false;
    for (SaveDone& d : done) {
        // A newer write of the file was handed over meanwhile: what comes
        // of that one tells.
        auto newest = pending_.find(d.key);
        if (newest == pending_.end() || newest->second != d.generation) continue;
        pending_.erase(newest);
        if (!d.note.empty()) log(d.note);
        auto same = std::find_if(kept_.begin(), kept_.end(), [&](const KeptWrite& k) { return k.key == d.key; });
        if (d.cause.empty()) {
            if (same == kept_.end()) continue;
            kept_.erase(same);
            log("Файл записан: " + d.file);
            changed = true;
        } else if (same != kept_.end()) {
            same->cause = d.cause;
            same->write = d.write;
        } else {
            kept_.push_back({d.key, d.file, d.cause, d.write});
            // A station that ends without waiting for the disk writes
            // nothing more: no later write is promised.
            log(d.cause + (os::replacements_abandoned()
                               ? "; не записан: станция завершается, не дожидаясь диска"
                               : "; данные сохранены в памяти и будут записаны при следующей записи"));
            changed = true;
        }
    }
    if (changed) show_unwritten();
}

void CementPlugin::write_kept(const std::string& skip_key) {
    std::vector<KeptWrite> again;
    for (const KeptWrite& w : kept_)
        if (w.key != skip_key && pending_.count(w.key) == 0) again.push_back(w);
    for (const KeptWrite& w : again) put_save(w.key, w.file, w.write, Turn::in_order);
}

void CementPlugin::finish_saves() {
    if (saver_) saver_->flush();
    take_saves();
}

std::vector<std::string> CementPlugin::unwritten_files() const {
    std::vector<std::string> out;
    for (const KeptWrite& w : kept_) out.push_back(w.file + ": " + w.cause);
    return out;
}

void CementPlugin::show_unwritten() {
    if (!form_) return;
    std::string text;
    if (!kept_.empty()) {
        text = "Не записано файлов: " + std::to_string(kept_.size()) + " (данные в памяти)";
        for (const KeptWrite& w : kept_) text += "\n" + fs::path(w.file).filename().string();
    }
    form_->show_unwritten(text);
}

void CementPlugin::keep_programme(bool said, Turn turn) {
    const std::string path = programme_path(data_.stage);
    if (data_.program.empty()) return;
    if (said) log("Сохраняем программу");
    // The rows' running sums say which of them count a lower bound.
    cement::mark_lower_bounds(data_.program, points_);
    std::map<int, bool> reports = reported_;
    CementData job = job_as_recorded(&reports);
    // A copy points at the bit diameter of what it was copied from: the
    // write binds its own, taken now. The report values made so far go in
    // the same rewrite, so that a newer snapshot that takes the place of a
    // waiting or failed one still carries them. The running element's are
    // made from its points, and the moment they go to rides with them: the
    // report data carry theirs, and a reader tells one moment from two.
    write_job_file("programme " + path, path,
                   [path, folder = cement_folder() + "report", data = std::move(job), report = report_,
                    bit = report_.bit_diameter(), reports = std::move(reports),
                    values_to = cement::values_to_text(points_)]() -> std::string {
                       CementData d = data;
                       TReportOptions r = report;
                       r.bind_bit_diameter(nullptr);
                       r.set_bit_diameter(bit);
                       (void)os::make_directories(folder);
                       cement::save_programme_with_reports(path, d, r, reports, &values_to);
                       return {};
                   },
                   turn);
}

namespace {

// An element's volume, averages and pressure extremes as its own points
// give them.
void take_record(CementProgramElement& e, const cement::ElementRecord& r) {
    e.V_inc = r.volume;
    e.Q_av = r.samples > 0 ? r.rate_sum / float(r.samples) : CementProgramElement::no_value();
    e.Pl_av = r.samples > 0 ? r.density_sum / float(r.samples) : CementProgramElement::no_value();
    e.P_min = r.P_min;
    e.P_max = r.P_max;
    e.unreported = false;
}

}  // namespace

CementData CementPlugin::job_as_recorded(std::map<int, bool>* reports) const {
    CementData job = data_;
    const int i = job.running_index();
    if (i < 0) return job;
    // Made from the points alone, as a restarted station makes them: two
    // files written with the same points hold the same values.
    take_record(job.program[std::size_t(i)], cement::element_record(points_, job.program, i));
    cement::element_report_values(job, i, true);
    if (reports) (*reports)[i] = true;
    return job;
}

cement::Recording CementPlugin::recording_state() const {
    return registration_ ? cement::Recording::runs : cement::Recording::stopped;
}

void CementPlugin::keep_stage_meanwhile() {
    // Every few seconds: the log would drown in it.
    keep_points(false, Turn::in_order);
    keep_programme(false, Turn::in_order);
    keep_report_data(false, Turn::in_order, recording_state());
}

void CementPlugin::keep_points(bool said, Turn turn) {
    const std::string path = points_path(data_.stage);
    if (said) log("Сохраняем точки");
    write_job_file(
        "points " + path, path,
        [path, folder = cement_folder() + "report",
         points = std::make_shared<const ChartPoints>(points_)]() -> std::string {
            (void)os::make_directories(folder);
            cement::save_points_file(path, *points);
            return {};
        },
        turn);
}

void CementPlugin::save_points_meanwhile() {
    // No points yet: what was kept is tried again all the same.
    if (points_.points.empty()) {
        write_kept();
        return;
    }
    // Behind the operator's steps: an element's end that waits behind it
    // could be lost to a cut. The programme and the report data with the
    // points: a crash leaves a stage that can be reported, a few seconds
    // behind its points at most.
    keep_stage_meanwhile();
}

void CementPlugin::keep_last_stage() {
    const std::string path = settings_path();
    write_job_file("last stage " + path, path,
                   [path, folder = cement_folder() + "report", stage = data_.stage]() -> std::string {
                       (void)os::make_directories(folder);
                       cement::save_last_stage(path, stage);
                       return {};
                   });
}

void CementPlugin::keep_fluids() {
    const std::string path = fluids_path();
    log("Сохраняем растворы");
    write_job_file("fluids " + path, path, [path, data = data_]() -> std::string {
        CementData d = data;
        (void)os::make_directories(fs::path(path).parent_path().string());
        cement::save_fluids(path, d);
        return {};
    });
}

void CementPlugin::fill_plugin_info(reg::PluginInfo& info) {
    info.title = "Контроль цементирования";
    info.module_name = "plugin.cement";
    info.page_visible = 1;
    info.flags = 1;
}

void CementPlugin::reserved_operation() {}

AnsiString CementPlugin::class_name() const { return "CementPlugin"; }

void CementPlugin::enum_plan_options(lib::options_list& list) { data_.enum_values(list); }

// ---- paths -------------------------------------------------------------------

std::string CementPlugin::exe_folder() const { return with_separator(hub().get_exe_path()); }
std::string CementPlugin::fluids_path() const { return exe_folder() + "params/cement/cement_rastvor.ini"; }
std::string CementPlugin::cement_folder() const { return exe_folder() + well_ + "/cement/"; }
std::string CementPlugin::settings_path() const { return cement_folder() + "cement.ini"; }
std::string CementPlugin::programme_path(int n) const {
    return cement_folder() + "cement_program_" + std::to_string(n) + ".ini";
}
std::string CementPlugin::points_path(int n) const { return cement_folder() + std::to_string(n) + ".cem"; }
std::string CementPlugin::report_base(int n) const { return cement_folder() + "cement_program_" + std::to_string(n); }

// ---- files with their log lines ----------------------------------------------

void CementPlugin::save_fluids(const std::string& path) {
    log("Сохраняем растворы");
    (void)os::make_directories(fs::path(path).parent_path().string());
    cement::save_fluids(path, data_);
}

void CementPlugin::load_fluids(const std::string& path) {
    log("Загружаем растворы");
    take_saves();
    // A save of the file still to land (or kept after a failure) holds what
    // memory holds: nothing to read back, nothing to wait for.
    const std::string key = "fluids " + path;
    if (pending_.count(key) ||
        std::any_of(kept_.begin(), kept_.end(), [&](const KeptWrite& k) { return k.key == key; }))
        return;
    guarded([&] { cement::load_fluids(path, data_); });
}

void CementPlugin::ensure_folders() const {
    (void)os::make_directories(cement_folder() + "report");
}

void CementPlugin::save_programme(const std::string& path) {
    log("Сохраняем программу");
    ensure_folders();
    cement::save_programme(path, data_, report_);
}

bool CementPlugin::load_programme(const std::string& path) {
    log("Загружаем программу");
    finish_saves();
    std::vector<std::string> warnings;
    bool ok = false;
    guarded([&] { ok = cement::load_programme(path, data_, report_, &warnings); });
    for (const std::string& w : warnings) log(w);
    return ok;
}

void CementPlugin::save_points(const std::string& path, bool said) {
    if (said) log("Сохраняем точки");
    ensure_folders();
    cement::save_points_file(path, points_);
}

void CementPlugin::load_points(const std::string& path) {
    log("Загружаем точки");
    finish_saves();
    const PointsRead r = cement::load_points_file(path, points_);
    if (r == PointsRead::truncated)
        log("Файл точек " + path + " обрезан: прочитаны целые точки");
    else if (r == PointsRead::unreadable)
        log("Файл точек " + path + " не удалось прочитать (или он больше " +
            std::to_string(max_points_file_bytes >> 20) + " МБ): столбцы по умолчанию");
    else if (r != PointsRead::ok)
        log("Файл точек " + path + " не прочитан: столбцы по умолчанию");
}

void CementPlugin::load_last_stage(const std::string& path) {
    finish_saves();
    int stage = -1;
    guarded([&] { stage = cement::load_last_stage(path); });
    data_.stage = stage;
}

void CementPlugin::save_last_stage(const std::string& path) {
    ensure_folders();
    cement::save_last_stage(path, data_.stage);
}

bool CementPlugin::load_view_settings(const std::string& path) {
    finish_saves();
    guarded([&] { cement::load_view_settings(path, data_); });
    return data_.digital_density;
}

void CementPlugin::save_view_settings(const std::string& path) {
    ensure_folders();
    cement::save_view_settings(path, data_);
}

// ---- wells and stages ----------------------------------------------------------

void CementPlugin::init() {
    log("Инициализация");
    AnsiString name;
    {
        lib::Locker hold(sys_lock_obj());
        name = BasicPoreOptions::safe_folder_name(hub().get_pore().get_options()->nomer);
    }
    well_ = name;
    load_view_settings(settings_path());
    align_density_parameter();
    (void)os::make_directories(cement_folder() + "report");
    load_fluids(fluids_path());
    continue_well(name);
}

void CementPlugin::finalize() {
    log("Финализация");
    // The settings file is the last stage's too: what waits goes first.
    finish_saves();
    guarded([&] { save_view_settings(settings_path()); });
    if (form_) form_->save_chart_settings();
    finish_well();
}

void CementPlugin::before_new_pore() {
    log("Перед новой скважиной");
    // The well's files land on the saver's thread, the fluids with them:
    // the host's thread does not wait on the disk for a well switch. The
    // new well reads files of its own.
    log("Закончить скважину.");
    points_.points.clear();
    keep_fluids();
    AnsiString name;
    {
        lib::Locker hold(sys_lock_obj());
        name = BasicPoreOptions::safe_folder_name(hub().get_pore().get_options()->nomer);
    }
    new_well(name);
}

void CementPlugin::continue_well(const AnsiString& name) {
    log("Продолжить сважину: " + name);
    // The files are read back as the saves left them.
    finish_saves();
    well_ = name;
    std::error_code ec;
    if (fs::is_directory(exe_folder() + name, ec)) {
        load_fluids(fluids_path());
        int marked = -1;
        guarded([&] { marked = cement::load_last_stage(settings_path()); });
        // A stage killed while its first files landed may have its
        // programme on the disk and not yet its mark.
        int n = marked;
        guarded([&] { n = cement::newest_stage(cement_folder(), marked); });
        if (n == -1) {
            new_stage(1);
        } else {
            continue_stage(n);
            if (n != marked) {
                log("Ступень " + std::to_string(n) + " начата после отмеченной последней (" + std::to_string(marked) +
                    "): продолжаем её");
                keep_last_stage();
            }
        }
    } else {
        new_well(name);
    }
}

void CementPlugin::new_well(const AnsiString& name) {
    log("Новая скважина: " + name);
    well_ = name;
    std::error_code ec;
    if (!fs::is_directory(cement_folder(), ec)) (void)os::make_directories(cement_folder() + "report");
    load_fluids(fluids_path());
    points_.points.clear();
}

void CementPlugin::finish_well() {
    log("Закончить скважину.");
    // The fluids are written here and now: no earlier snapshot may land over them.
    finish_saves();
    points_.points.clear();
    guarded([&] { save_fluids(fluids_path()); });
}

void CementPlugin::continue_stage(int n) {
    log("Продолжить ступень: " + std::to_string(n));
    data_.stage = n;
    // What the file holds of them stays as it is unless made again.
    reported_.clear();
    if (load_programme(programme_path(n))) {
        load_points(points_path(n));
        report_values_left_out();
        report_what_the_disk_holds();
        // Left running by a recording that ended without its stop (a crash,
        // a power cut): nothing records it until the operator says so.
        if (const CementProgramElement* e = data_.running_element(); e && !registration_) {
            const bool last = data_.running_index() == int(data_.program.size()) - 1;
            log("Запись не идёт: этап «" + e->name + "» не записывается. Нажмите «" +
                std::string(last ? "Завершить этап" : "Следующий этап") + "», чтобы продолжить его запись.");
        }
    } else {
        new_stage(n);
    }
}

void CementPlugin::report_what_the_disk_holds() {
    if (registration_ || points_.points.empty() || data_.program.empty()) return;
    const std::string rpt = report_base(data_.stage) + ".rpt";
    const os::FileInfo file = os::file_info(rpt);
    if (file.exists) {
        // Report data grown past any the station writes (damaged) are not
        // read: the station's start must not wait on them, and they stay.
        if (!file.is_regular || file.size > max_report_data_read) return;
        const rtl::IniFile held(rpt);
        // Report data of an earlier build, or of the moment the files hold or
        // a later one, stay as they are: nothing on the disk is newer.
        if (!held.ValueExists("Report", "values_to")) return;
        const std::string held_to = held.ReadString("Report", "values_to", "");
        const std::string now_to = cement::values_to_text(points_);
        if (held_to > now_to ||
            (held_to == now_to && held.ReadInteger("Report", "running_item", -2) == std::max(-1, data_.running_index()))) {
            // The start of the element it was recording, held back from the
            // remarks while the operator could still step back from it, is
            // marked now.
            if (data_.running_index() >= 0) {
                const std::string rem = cement::remarks_path(report_base(data_.stage));
                write_job_file("remarks " + rem, rem,
                               [rem, remarks = cement::stage_remarks(data_, points_)]() -> std::string {
                                   cement::append_remarks(rem, remarks);
                                   return {};
                               });
            }
            return;
        }
    }
    log("Данные для отчета ступени " + std::to_string(data_.stage) + " записываются по её программе и точкам");
    keep_report_data(true, Turn::ahead,
                     data_.running_index() >= 0 ? cement::Recording::cut_off : cement::Recording::stopped);
}

void CementPlugin::new_stage(int n) {
    log("Новая ступень: " + std::to_string(n));
    reported_.clear();
    points_.points.clear();
    points_.set_default_columns();
    data_.silences.clear();
}

void CementPlugin::finish_stage(bool ask) {
    log("Пробуем завершить ступень: ");
    if (data_.stage == -1) return;
    finish_requested_ = true;
    if (ask) request_host(request_stop);
}

// ---- recording -----------------------------------------------------------------

void CementPlugin::start_registration(int race_num, bool load) {
    log("Запускаем процесс регистрации");
    host_recording_ = true;
    if (!may_start_) return;
    begin_registration(race_num, load);
}

void CementPlugin::begin_registration(int stage, bool load) {
    data_.stage = stage;
    keep_programme();
    registration_ = false;
    link_.restart_pace();
    // A stage starts its volume steps afresh: the time since an earlier
    // recording was not pumped through this one.
    prev_cycle_.reset();
    points_saved_.reset();
    recording_start_ = now_date_time();
    if (!load) {
        data_.element = element_none;
        data_.reset_states();
        new_stage(stage);
    } else if (continuing_) {
        recount_running_element();
        // It runs again: its report values are made when it ends.
        reported_.erase(data_.running_index());
    }
    registration_ = true;
    // A stage taken up again says so at once: report data written by its
    // stop no longer say that its recording stopped.
    if (continuing_) keep_report_data(false, Turn::ahead, recording_state());
    if (!continuing_) command(cmd_next);
    if (window_shown_ && form_) show_programme_on_form();
}

void CementPlugin::stop_registration() {
    log("Останавливаем процесс регистрации");
    host_recording_ = false;
    if (!registration_) {
        write_kept();
        return;
    }
    int closed = -1;
    if (finish_requested_) {
        const int i = data_.running_index();
        if (i >= 0) {
            CementProgramElement& e = data_.program[std::size_t(i)];
            e.mode = state_done;
            e.end = now_date_time();
            closed = i;
        }
        data_.element = element_finished;
        finish_requested_ = false;
    }
    // A silence that lasts to the stop ends there.
    end_silence(now_date_time());
    registration_ = false;
    if (window_shown_ && form_) {
        form_->tiCurrentProgram->SetCaption("");
        // The buttons follow: a finished stage offers a new programme, not
        // the end of the one that ended.
        show_programme_on_form();
    }
    // Each file on its own: a report that cannot be written must not cost
    // the programme's states or the points.
    // The stop is one step: its files are handed over once each (a file
    // handed over again behind another step's would be written twice), the
    // last element's report values before the points saved after it. Its
    // volume belongs in the report like the others'.
    if (closed >= 0) {
        make_element_report(closed, false);
    } else {
        // Stopped in the middle of an element: it keeps running on the
        // programme, and its values are what its points give up to the stop.
        if (const int running = data_.running_index(); running >= 0) element_report_values(running, false);
        keep_programme();
        keep_points();
    }
    save_report_data();
    write_kept();
}

void CementPlugin::show(bool first) {
    get_form();
    if (first) {
        log("Показ формы плагина");
        show_programme_on_form();
        form_->on_command = [this](int cmd) { command(cmd); };
        if (data_.element == element_finished) {
            const std::string text = "Программа определила что рейс №" + std::to_string(data_.stage) +
                                     " завершен.\nХотите начать новый рейс?";
            if (ui::MessageBox(text, "Рейс завершен", ui::MB_YESNO) == ui::IDYES) {
                data_.reset_states();
                data_.element = element_none;
                new_stage(data_.stage + 1);
            }
        }
    }
    window_shown_ = true;
    command(0);
}

void CementPlugin::event(reg::PluginEventType type, const std::any& payload) {
    if (type == reg::pe_refresh && window_shown_ && form_) form_->refresh();
    if (type == reg::pe_unwritten_files) {
        // The host's last question: what is being written, then one more
        // try of what was kept.
        finish_saves();
        write_kept();
        finish_saves();
        if (auto* const* out = std::any_cast<std::vector<std::string>*>(&payload); out && *out)
            for (const std::string& f : unwritten_files()) (*out)->push_back(f);
    }
}

ui::TForm* CementPlugin::get_form() {
    if (!form_) {
        form_ = new TCementForm(nullptr, hub(), data_, points_);
        form_->on_destroy = [this] { form_ = nullptr; };
        show_unwritten();
    }
    return form_;
}

void CementPlugin::data() {
    std::weak_ptr<bool> alive = alive_;
    hub().get_mess_caller().call([this, alive] {
        // A cycle still queued when the plug-in went finds nothing.
        auto a = alive.lock();
        if (!a || !*a) return;
        take_saves();
        data_cycle(registration_);
        if (!registration_) write_kept_meanwhile();
        start_report_when_saved();
        // The monitor follows every cycle, not only the operator's commands.
        if (registration_) refresh_window();
    });
}

void CementPlugin::write_kept_meanwhile() {
    if (kept_.empty()) return;
    // At the pace of the points saves while a stage records: a stop's files
    // that the disk refused must not wait for the host's exit.
    const std::int64_t mono = os::clock().now_ms();
    if (kept_tried_ && mono >= *kept_tried_ && mono - *kept_tried_ < std::int64_t(points_save_interval * 1000)) return;
    kept_tried_ = mono;
    write_kept();
}

// ---- the data cycle ------------------------------------------------------------

std::string CementPlugin::clock_text(double t) { return rtl::FormatDateTime("hh:mm:ss", t - std::floor(t)); }

bool CementPlugin::follow_line(std::int64_t mono, double t) {
    const std::optional<std::int64_t> last = link_.last_frame_ms();
    const bool fresh = last && mono - *last <= StationLink::frame_hold_ms;
    // The date-time of a moment of the cycle clock.
    auto date_of = [&](std::int64_t ms) { return t - double(mono - ms) / 86400000.0; };
    if (!fresh && !silent_since_) {
        // From the last good frame, or from the start of the recording when
        // none came since.
        const double from = last ? std::max(date_of(*last), recording_start_) : recording_start_;
        silent_since_ = from;
        log("Нет данных от СКЦ с " + clock_text(from) + ": объем не считается");
    } else if (fresh && silent_since_) {
        end_silence(date_of(*last));
    }
    return fresh;
}

void CementPlugin::end_silence(double to) {
    if (!silent_since_) return;
    const double from = *silent_since_;
    silent_since_.reset();
    data_.silences.push_back({from, std::max(from, to)});
    log("Нет данных от СКЦ было с " + clock_text(from) + " по " + clock_text(std::max(from, to)));
}

void CementPlugin::data_cycle(bool store) {
    if (!registration_) return;
    const double t = now_date_time();
    const std::int64_t mono = os::clock().now_ms();
    // Volume is pumped only over the time the station's good frames vouch
    // for: a silent, cut or garbled line adds none, however long it lasts.
    // A long pause of the cycles themselves adds no more than the longest
    // step.
    double dt = 0;
    if (prev_cycle_ && mono > *prev_cycle_) dt = double(link_.covered_ms(*prev_cycle_, mono)) / 1000.0;
    dt = std::min(dt, max_cycle_step);
    prev_cycle_ = mono;
    const bool fresh = follow_line(mono, t);

    CementLiveData live = this->live();
    auto& v = live.values;
    const CementProgramElement* running = data_.running_element();
    const int kind = running ? running->kind : -1;
    {
        lib::Locker hold(sys_lock_obj());
        DataStorage& ds = hub().get_data_storage();
        v["cem_davl"] = float(ds["cem_davl"]);
        v["cem_plotn"] = float(ds["cem_plotn"]);
        v["cem_temp"] = float(ds["cem_temp"]);
        v["cem_rasx"] = float(ds["cem_rasx"]);
        data_.pressure = v["cem_davl"];
        data_.density = v["cem_plotn"];
        data_.temperature = v["cem_temp"];
        data_.flow = v["cem_rasx"];
        v["cem_plan_plotn"] = data_.plan_for_kind(CementData::plan_density, kind);
        v["cem_plan_rasx"] = data_.plan_for_kind(CementData::plan_rate, kind);
        if (auto x = table_value(ds, "cem_V")) v["cem_V"] = float(*x);
        if (auto x = table_value(ds, "cem_Vsumm")) v["cem_Vsumm"] = float(*x);

        const double dv = running ? cement::step_volume(kind, v["cem_rasx"], dt) : 0.0;
        v["cem_V"] = float(v["cem_V"] + dv);
        v["cem_Vsumm"] = float(v["cem_Vsumm"] + dv);
        set_table_value(ds, "cem_V", v["cem_V"]);
        data_.stage_volume = v["cem_V"];
        const float plan_v = data_.plan_for_kind(CementData::plan_volume, kind);
        v["cem_plan_V"] = plan_v;
        set_table_value(ds, "cem_plan_V", plan_v);
        set_table_value(ds, "cem_plan_plotn", v["cem_plan_plotn"]);
        set_table_value(ds, "cem_plan_rasx", v["cem_plan_rasx"]);
        set_table_value(ds, "cem_Vsumm", v["cem_Vsumm"]);
        data_.total_volume = v["cem_Vsumm"];
        v["cem_V_pc"] = (!running || lib::is_over_null(plan_v)) ? 0.0f : v["cem_V"] / plan_v * 100.0f;

        pore::PoreOpt& pore = hub().get_pore();
        live.sections.clear();
        pore.divide_to_sections(live.sections, float(ds.get_depth_z()), true);
        cement::merge_sections(live.sections);
        live.instr = *pore.get_instr();
    }
    try {
        Cement_calc(live.sections, sections_);
        calc_error_.clear();
    } catch (const std::exception& e) {
        calc_error_ = e.what();
    } catch (...) {
        calc_error_ = calc_failure;
    }
    {
        std::lock_guard<std::mutex> l(live_mutex_);
        live.stale = !fresh;
        live.silent_since = silent_since_.value_or(0.0);
        live_ = live;
    }
    publish_packet();
    // A point holds what the station said: none while it says nothing. A
    // cycle that still counted some of the last frame's time keeps it, so
    // the points' volumes are the volumes counted.
    if (store && running && (fresh || dt > 0)) add_point(t, v);
    // A crash loses no more than the interval of the stage's points.
    if (store && running &&
        (!points_saved_ || mono - *points_saved_ >= std::int64_t(points_save_interval * 1000) || mono < *points_saved_)) {
        points_saved_ = mono;
        // Every few seconds: the log would drown in it. Off the cycle's
        // thread: a sync on a busy disk can take seconds.
        save_points_meanwhile();
    }
}

double CementPlugin::now_date_time() const { return date_time_ ? date_time_() : rtl::Now(); }

void CementPlugin::publish_packet() {
    const CementLiveData live = this->live();
    cement::PacketValues p;
    p.density = live.get("cem_plotn");
    p.pressure = live.get("cem_davl");
    p.flow = live.get("cem_rasx");
    p.temperature = live.get("cem_temp");
    p.volume = live.get("cem_V");
    p.volume_pc = live.get("cem_V_pc");
    link_.publish(p);
}

CementLiveData CementPlugin::live() const {
    std::lock_guard<std::mutex> l(live_mutex_);
    return live_;
}

float CementPlugin::live_value(const AnsiString& name) const {
    std::lock_guard<std::mutex> l(live_mutex_);
    return live_.get(name);
}

void CementPlugin::add_point(double t, const std::map<AnsiString, float>& values) {
    cement::add_point(points_, t, values, data_.running_element());
    ++data_.samples;
    if (continuing_) {
        if (const CementProgramElement* e = data_.running_element()) reintegrate(e->start, 0);
        continuing_ = false;
    }
}

void CementPlugin::reintegrate(double a, double b) {
    const int last = cement::reintegrate(points_, a, b, data_.running_element(), gap_min_s);
    if (last < 0) return;
    const int col_v = points_.column_index("cem_V");
    const int col_sum = points_.column_index("cem_Vsumm");
    const float v = points_.points[std::size_t(last)].values[std::size_t(col_v)];
    const float sum = points_.points[std::size_t(last)].values[std::size_t(col_sum)];
    {
        lib::Locker hold(sys_lock_obj());
        DataStorage& ds = hub().get_data_storage();
        set_table_value(ds, "cem_V", v);
        set_table_value(ds, "cem_Vsumm", sum);
    }
    std::lock_guard<std::mutex> l(live_mutex_);
    live_.values["cem_V"] = v;
    live_.values["cem_Vsumm"] = sum;
}

// ---- reports -------------------------------------------------------------------

void CementPlugin::make_element_report(int i, bool remake) {
    element_report_values(i, remake);
    // Its end and its report values in one write of the programme, before
    // the points saved after it: a cut never leaves it ended without them,
    // and the points can be saved again, the element's sums cannot.
    keep_programme();
    keep_last_stage();
    if (!remake) keep_points();
}

void CementPlugin::element_report_values(int i, bool remake) {
    log("Делаем отчет");
    // The element's volume and its report do not depend on the other files
    // being written: they are the job's at once, whatever the disk does.
    if (i >= 0 && i < int(data_.program.size())) {
        CementProgramElement& e = data_.program[std::size_t(i)];
        if (!remake) {
            // Run in silence, the element has no volume anybody measured.
            e.V_inc = cement::element_volume_on_record(points_, e) ? cement::element_volume(points_, e)
                                                                   : CementProgramElement::no_value();
        } else if (e.unreported || e.mode == state_running) {
            // Its file holds no values of it, or it runs still: its points
            // give them.
            values_from_points(i);
        }
    }
    cement::element_report_values(data_, i, remake);
    if (i < 0 || i >= int(data_.program.size())) return;
    // From now on every save of the programme holds them.
    const auto made = reported_.emplace(i, remake);
    if (!remake) made.first->second = false;
}

void CementPlugin::values_from_points(int i) {
    take_record(data_.program[std::size_t(i)], cement::element_record(points_, data_.program, i));
}

void CementPlugin::report_values_left_out() {
    // The elements ended without values in their file, and one left
    // running by a recording that ended without its stop: their points
    // give them, and the rows after a recovered one their sums anew.
    int from = -1;
    for (int i = 0; i < int(data_.program.size()); ++i) {
        CementProgramElement& e = data_.program[std::size_t(i)];
        if (!e.unreported && !(e.mode == state_running && !registration_)) continue;
        if (e.unreported) log("Значения этапа «" + e.name + "» взяты из его точек");
        values_from_points(i);
        if (from < 0) from = i;
    }
    // An ended element whose points a crash lost (its end landed, the
    // points saved after it did not): its row and those after it were
    // written as whole; their running sums count a lower bound.
    cement::mark_lower_bounds(data_.program, points_);
    int bound = -1;
    for (int i = 0; i < int(data_.program.size()) && bound < 0; ++i)
        if (data_.program[std::size_t(i)].lower_bound && data_.program[std::size_t(i)].mode == state_done) bound = i;
    if (from < 0 && bound < 0) return;
    for (int i = from < 0 ? int(data_.program.size()) : from; i < int(data_.program.size()); ++i) {
        if (data_.program[std::size_t(i)].mode == state_waiting) continue;
        cement::element_report_values(data_, i, true);
        reported_[i] = false;
    }
    // Their sums only: the averages and extremes their rows hold stay.
    for (int i = bound < 0 ? int(data_.program.size()) : bound; i < int(data_.program.size()); ++i) {
        if (data_.program[std::size_t(i)].mode == state_waiting) continue;
        cement::element_report_values(data_, i, true);
        reported_.emplace(i, true);
    }
    keep_programme();
}

void CementPlugin::save_report_data() { keep_report_data(true, Turn::ahead, recording_state()); }

void CementPlugin::keep_report_data(bool said, Turn turn, cement::Recording how) {
    const std::string base_path = report_base(data_.stage);
    if (said) log("Сохраняем данные для отчета");
    WellReportInfo well;
    {
        lib::Locker hold(sys_lock_obj());
        reg::System* root = &hub();
        const pore::PoreOpt& pore = root->get_pore();
        const pore::Options& o = *pore.get_options();
        well.number = well_;
        well.area = o.ploshad;
        well.kust = o.kust;
        well.category = o.kategoriya;
        well.customer = o.zakazchik;
        well.party = o.partiya_gti;
        well.party_chief = o.nachalnik_partii;
        well.construction = pore.get_construction()->elements();
        well.construction_length = pore.get_construction()->get_total_len();
        well.bit_diameter = root->get_config().get_race_info().bit_diameter;
        const AllParams& registry = get_all_params();
        for (const AnsiString& c : points_.columns) {
            const int n = registry.get_param_number(c.c_str());
            if (n >= 0) {
                const DefaultParam& d = registry.at(n);
                well.params.emplace_back(d.name, d.short_name, d.units, d.global_name, d.min_value, d.max_value);
            } else {
                well.params.emplace_back(c, c, "", c, 0.0f, 100.0f);
            }
        }
    }
    const std::string rpt = base_path + ".rpt";
    const int stage = data_.stage;
    write_job_file("report " + base_path, rpt,
                   [base_path, stage, data = job_as_recorded(), report = report_, bit = report_.bit_diameter(),
                    points = std::make_shared<const ChartPoints>(points_), well, how]() -> std::string {
                       TReportOptions r = report;
                       r.bind_bit_diameter(nullptr);
                       r.set_bit_diameter(bit);
                       const int left_out = cement::write_report_data(base_path, stage, data, r, *points, well, how);
                       if (left_out <= 0) return {};
                       return "Точек без верного времени не вошло в диаграмму: " + std::to_string(left_out);
                   },
                   turn);
}

// ---- commands ------------------------------------------------------------------

void CementPlugin::command(int cmd) {
    try {
        switch (cmd) {
            case cmd_settings:
                if (settings_dialog ? settings_dialog() : run_settings_dialog()) apply_settings();
                break;
            case cmd_next: next_element(); break;
            case cmd_back: previous_element(); break;
            case cmd_report: start_report_program(); break;
            default: break;
        }
    } catch (const std::exception& e) {
        log(e.what());
    }
    refresh_after_command();
}

bool CementPlugin::run_settings_dialog() {
    TCementOptionsForm dialog(form_, hub(), report_, sections_);
    // A recording the host began without the stage is a recording all the
    // same: its programme is not rebuilt under it.
    return dialog.execute(data_, registration_ || host_recording_);
}

void CementPlugin::next_element() {
    if (!registration_) {
        may_start_ = true;
        if (data_.element == element_none) {
            request_host(request_new_trip);
        } else if (data_.element >= 0) {
            // Before the request: the host may answer it at once.
            continuing_ = true;
            // A stage left running (the host restarted) goes on in the
            // recording the host already makes: it would not start another.
            if (host_recording_)
                begin_registration(data_.stage, true);
            else
                request_host(request_continue);
        } else if (data_.element == element_finished) {
            may_start_ = false;
            data_.reset_states();
            data_.element = element_none;
            new_stage(data_.stage + 1);
            command(cmd_settings);
        }
        return;
    }
    if (data_.program.empty()) return;
    const double t = now_date_time();
    const int running = data_.running_index();
    const int next = running >= 0 ? running + 1 : (data_.element == element_none ? 0 : int(data_.program.size()));
    if (next >= int(data_.program.size())) {
        // The last element is closed when the host stops the recording.
        finish_stage(true);
        return;
    }
    if (running >= 0) {
        CementProgramElement& e = data_.program[std::size_t(running)];
        e.mode = state_done;
        e.end = t;
    }
    if (data_.element == element_none) data_.program.front().cem_Vsumm = 0;
    data_.element = next;
    CementProgramElement& e = data_.program[std::size_t(next)];
    e.start = t;
    e.mode = state_running;
    // From here the element runs: a file that cannot be written is kept
    // and the stage volume still starts afresh. The ended element's end
    // and this one's start are one step, their files handed over once.
    if (running >= 0) {
        make_element_report(running, false);
    } else {
        keep_programme();
        keep_points();
        keep_last_stage();
    }
    // The report data follow the step: a crash before the next points save
    // leaves them of this moment.
    keep_report_data(false, Turn::ahead, recording_state());
    load_calibration(e);
    {
        lib::Locker hold(sys_lock_obj());
        set_table_value(hub().get_data_storage(), "cem_V", 0);
    }
    {
        std::lock_guard<std::mutex> l(live_mutex_);
        live_.values["cem_V"] = 0;
    }
    e.reset_report_values();
    data_.samples = 0;
    data_cycle(true);
}

void CementPlugin::recount_running_element() {
    CementProgramElement* e = data_.running_element();
    if (!e) return;
    // Its own points only: the programme keeps its start to the second, and
    // the element before may have stored one in that second.
    const cement::ElementRecord r = cement::element_record(points_, data_.program, data_.running_index());
    e->reset_report_values();
    e->rate_sum = r.rate_sum;
    e->density_sum = r.density_sum;
    e->samples = r.samples;
    e->P_min = r.P_min;
    e->P_max = r.P_max;
    data_.samples = r.samples;
}

void CementPlugin::load_calibration(const CementProgramElement& e) {
    const AnsiString file = e.calibr_file_name();
    if (file.empty()) return;
    const std::string path = fs::path(file).is_absolute() ? file : exe_folder() + file;
    std::string why;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        // A link may lead to another calibration of the station, not out of it.
        std::error_code ec_target, ec_folder;
        const fs::path target = fs::weakly_canonical(path, ec_target);
        const fs::path folder = fs::weakly_canonical(exe_folder(), ec_folder);
        const auto rel = target.lexically_relative(folder);
        if (ec_target || ec_folder || rel.empty() || *rel.begin() == "..")
            why = "символическая ссылка за пределы папки станции";
    }
    // Read before the hub lock is taken: a file that stalls (a huge or
    // remote one) must not stop the recording.
    std::string bytes;
    if (why.empty()) {
        const int err = os::read_file(path, bytes, nullptr, max_calibration_bytes);
        if (err == ENOENT || err == ENOTDIR) return;  // none: the points stay as they are
        if (err == EFBIG)
            why = "файл больше " + std::to_string(max_calibration_bytes >> 10) + " КБ";
        else if (err != 0)
            why = "не обычный файл или не читается (" + std::string(std::strerror(err)) + ")";
    }
    if (!why.empty()) {
        log("Калибровка не загружена: " + path + ": " + why);
        return;
    }
    lib::Locker hold(sys_lock_obj());
    ParTabl& table = hub().get_data_storage().get_par_tabl();
    const int row = table.find_global("cem_rasx");
    if (row >= 0 && !table[row].load_calibr_from_bytes(bytes)) log("Калибровка не загружена: " + path);
}

void CementPlugin::previous_element() {
    const int running = data_.running_index();
    if (running < 1) return;
    CementProgramElement& e = data_.program[std::size_t(running)];
    e.start = 0;
    e.mode = state_waiting;
    data_.element = running - 1;
    CementProgramElement& back = data_.program[std::size_t(running - 1)];
    back.mode = state_running;
    // The element stepped back to runs on: what was pumped since it was
    // closed is its own, in its volume and in its samples.
    back.take_samples(e);
    // Its report values are made again when it ends again.
    reported_.erase(running - 1);
    reintegrate(back.end, 0);
}

void CementPlugin::apply_settings() {
    // The operator's edits hold whether or not each file takes them.
    keep_fluids();
    if (data_.stage >= 0) {
        bool remake = registration_;
        if (!remake && data_.element == element_finished)
            remake = ui::MessageBox(
                         "Вы изменили параметры законченного рейса.\nОтчет по рейсу будет переделан и "
                         "данные записаны.\n Вы уверены?",
                         "Рейс завершен", ui::MB_YESNO) == ui::IDYES;
        if (remake) {
            // One step: the programme and the stage handed over once.
            for (int i = 0; i < int(data_.program.size()); ++i) element_report_values(i, true);
            keep_programme();
            keep_last_stage();
            save_report_data();
        }
    }
    align_density_parameter();
}

void CementPlugin::align_density_parameter() {
    AllParams& registry = get_all_params();
    const bool digital_now = registry.test_param("cem_plotn", AllParams::has_options_dialog);
    int channel = -1;
    if (data_.digital_density && !digital_now) {
        registry.add_digit_params("cem_plotn");
        channel = density_channel;
    } else if (!data_.digital_density && digital_now) {
        registry.remove_digit_params("cem_plotn");
        channel = 1;
    } else {
        channel = data_.digital_density ? density_channel : 1;
    }
    lib::Locker hold(sys_lock_obj());
    ParTabl& table = hub().get_data_storage().get_par_tabl();
    const int row = table.find_global("cem_plotn");
    if (row >= 0) table[row].channel = channel;
    const int n = registry.get_param_number("cem_plotn");
    if (n >= 0) registry.at(n).channel = channel;
}

void CementPlugin::request_host(int wparam) {
    // No main window, no request.
    ui::post_message(ui::Application().Handle(), host_message, wparam, 0);
}

std::string CementPlugin::report_program() const {
    // The running program's own folder, never the station folder: that one
    // holds data that whoever writes the data could fill.
    if (!programs_folder_.empty()) return programs_folder_ + "/Grouttab";
    const std::string self = os::program_path();
    return (self.empty() ? std::string(".") : fs::path(self).parent_path().string()) + "/Grouttab";
}

void CementPlugin::start_report_program() {
    // The report program reads what the saves write; they land on the
    // saver's thread, and the cycle goes on meanwhile.
    take_saves();
    if (saver_ && !saver_->landed(saver_->handed())) {
        if (!report_after_) log("Отчет будет запущен, когда запишутся файлы задания");
        report_after_ = saver_->handed();
        return;
    }
    run_report_program();
}

void CementPlugin::start_report_when_saved() {
    if (!report_after_ || (saver_ && !saver_->landed(*report_after_))) return;
    report_after_.reset();
    take_saves();
    run_report_program();
}

void CementPlugin::run_report_program() {
    const std::string program = report_program();
    const std::string folder = fs::path(program).parent_path().string();
    std::string why;
    const os::FileInfo file = os::file_info(program);
    const os::FileInfo dir = os::file_info(folder);
    if (!file.exists)
        why = "программа не найдена";
    else if (!file.is_regular)
        why = "это не файл программы";
    else if (((file.permissions | dir.permissions) & 022) != 0)
        // Another user could have put his own program there: it would run
        // with the station's rights.
        why = "программа или её папка " + folder + " открыты для записи другим пользователям";
    if (why.empty()) {
        os::SpawnOptions o;
        o.program = program;
        o.args = {"-p" + well_};
        o.folder = exe_folder();
        o.null_stdio = true;
        auto p = std::make_shared<os::Process>();
        std::string error;
        if (p->start(o, &error)) {
            // Not waited for here, as the report program runs on its own; a
            // thread of its own reaps it.
            std::thread([p] { p->wait(); }).detach();
            return;
        }
        why = error;
    }
    const std::string text = "Не удалось запустить программу отчета " + program + ": " + why;
    log(text);
    ui::MessageBox(text, "Отчет", ui::MB_OK | ui::MB_ICONERROR);
}

void CementPlugin::refresh_after_command() {
    if (window_shown_ && form_) show_programme_on_form();
    data_cycle(false);
    refresh_window();
}

void CementPlugin::show_programme_on_form() {
    if (!form_) return;
    form_->set_recording(registration_);
    std::vector<std::string> lines;
    for (const PointsGap& g : points_gaps(points_, data_.program)) {
        const CementProgramElement& e = data_.program[std::size_t(g.element)];
        lines.push_back(cement::clock_of_second(g.first_second()) + "–" + cement::clock_of_second(g.last_second()) +
                        " (" + std::to_string(g.whole_seconds()) + " с) «" + e.name + "»");
    }
    form_->show_gaps(lines);
    form_->show_programme();
}

void CementPlugin::refresh_window() {
    if (!window_shown_ || !form_) return;
    // The window sees the live values only as they were published.
    form_->update_values(live());
    show_programme_on_form();
    if (calc_error_.empty())
        form_->show_sections(sections_);
    else
        form_->show_error();
    form_->chart_changed();
}

extern "C" lib::PluginBase* _reg_plugin(std::intptr_t handle) {
    ui::Application().SetHandle(handle);
    try {
        return new CementPlugin;
    } catch (const std::exception& e) {
        os::log_error("cement: " + std::string(e.what()));
        return nullptr;
    }
}
