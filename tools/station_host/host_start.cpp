// The station host's start-up: the checks before anything is written, the hub
// and its plug-ins set up, the record steps and table taken, the trip started
// or resumed at the depth its files hold.

#include "tools/station_host/host.h"

#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "gti/registr_old/comm_protocols.h"
#include "gti/registr_old/config.h"
#include "gti/registr_old/data_storage.h"
#include "gti/registr_old/delayed_depth.h"
#include "gti/registr_old/err_log.h"
#include "gti/registr_old/par_tabl.h"
#include "gti/registr_old/race_info.h"
#include "gti/registr_old/real_time_file.h"
#include "gti/registr_old/reg_plugin_manager.h"
#include "gti/registr_old/reg_system.h"
#include "gti/registr_old/registr_log.h"
#include "gti/registr_old/sound.h"
#include "library/lock_object.h"
#include "library/storage/rt_blocks.h"
#include "library/time_conv.h"
#include "platform/os/directory.h"
#include "platform/os/error_log.h"
#include "platform/os/file.h"
#include "platform/os/folder_lock.h"
#include "platform/os/paths.h"
#include "platform/os/sound.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/string_list.h"
#include "tools/station_host/depth_marks.h"
#include "tools/station_host/host_state.h"
#include "tools/station_host/hub_calc.h"
#include "tools/station_host/station_setup.h"
#include "tools/station_host/trip_files.h"
#include "tools/station_host/trip_requests.h"

namespace station_host {

using namespace host_detail;

namespace host_detail {

// A folder as the operator typed it, resolved the way the hub's library
// resolves it ('\' as '/', steps up taken lexically), so that the host and
// the hub never write to two different places.
std::string resolved_folder(const std::string& folder) {
    if (folder.empty()) return folder;
    std::string f = fs::path(os::native_path(folder)).lexically_normal().string();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
}

}  // namespace host_detail

namespace {

// A whole number the host wrote; none for a missing or foreign value.
std::optional<std::int64_t> stored_number(const rtl::IniFile& ini, const char* key) {
    const std::string text = ini.ReadString(mark_section, key, "");
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
    return v;
}

std::optional<std::pair<int, TripFilesMark>> read_files_mark(const std::string& path) {
    const rtl::IniFile ini(path);
    const std::optional<std::int64_t> trip = stored_number(ini, "рейс");
    if (!trip || *trip > 99999999) return std::nullopt;
    TripFilesMark mark;
    for (int i = 0; i < TripFilesMark::files; ++i) {
        const std::optional<std::int64_t> bytes = stored_number(ini, mark_keys[i][0]);
        const std::optional<std::int64_t> queued = stored_number(ini, mark_keys[i][1]);
        if (!bytes || !queued) return std::nullopt;
        mark.bytes[i] = *bytes;
        mark.queued[i] = long(*queued);
    }
    return std::make_pair(int(*trip), mark);
}

// The longest time step a trip can be recorded at (as --time-step allows).
constexpr int most_time_step = 3600;


// Folder text as the hub wants it: ending with its separator.
std::string folder_prefix(const std::string& folder) {
    std::string f = fs::path(folder).lexically_normal().string();
    if (f.empty() || f.back() != '/') f += '/';
    return f;
}

// The program's own plug-ins, beside it: never a folder beside the data,
// which whoever writes the data could fill.
std::string default_plugin_folder() {
    os::set_program_dir_override("");
    return os::program_dir() + "/plugins";
}

bool ends_with_so(const std::string& name) {
    return name.size() > 3 && name[name.size() - 3] == '.' && (name[name.size() - 2] | 0x20) == 's' &&
           (name[name.size() - 1] | 0x20) == 'o';
}

// A library another user could have changed would run with the host's
// rights: the folder tree the plug-ins load from, and each library in it,
// must be writable by their owner alone.
void refuse_open_to_others(const std::string& folder) {
    auto check = [](const fs::path& p, const char* what) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) return;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            throw std::runtime_error(std::string(what) + " '" + p.string() +
                                     "' is writable by other users; its plug-ins are not loaded");
    };
    check(folder, "the plug-in folder");
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind))
            check(it->path(), "the plug-in folder");
        else if (ends_with_so(it->path().filename().string()))
            check(it->path(), "the plug-in");
    }
}

// Every file the host writes in the well folder must be absent or a plain
// file: a link planted in its place would take the data elsewhere, a FIFO
// would hold the host for ever.
void refuse_odd_file(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st) || fs::is_regular_file(st)) return;
    throw std::runtime_error("refusing '" + p.string() + "': " +
                             (fs::is_symlink(st) ? "a symbolic link in place of the file" : "not a regular file"));
}

// What shows a well has been recorded in the folder: its "sys.bin" and
// the first trip file found.
std::vector<std::string> recorded_well_files(const fs::path& well) {
    std::vector<std::string> found;
    std::error_code ec;
    if (fs::exists(well / "sys.bin", ec)) found.push_back("sys.bin");
    for (fs::directory_iterator it(well, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* ext : {".realtim", ".realdep", ".reallag"})
            if (name.size() > std::strlen(ext) &&
                name.compare(name.size() - std::strlen(ext), std::string::npos, ext) == 0) {
                found.push_back(name);
                return found;
            }
    }
    return found;
}

}  // namespace

void Host::load_plugins(const std::string& folder) {
    const bool asked = !options_.plugin_folder.empty();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (asked) throw std::runtime_error("no plug-in folder '" + folder + "'");
        return;
    }
    refuse_open_to_others(folder);
    reg::RegPluginManager& plugins = state_->sys->get_plugin_manager();
    // No list file: every library of the folder is the station's.
    plugins.load(state_->sys, folder, "");
    for (int i = 0; i < plugins.get_size(); ++i) {
        reg::RegPlugin* p = plugins.get_item(i);
        reg::PluginInfo info;
        reg::RegPluginManager::get_plugin_info(p, info);
        progress_("plug-in " + std::to_string(i + 1) + ": " + info.title + " (" + info.module_name + ") from " +
                  p->get_path());
    }
}

std::string Host::check_before_writing(const std::string& station) {
    State& s = *state_;
    if (options_.port.empty()) throw std::runtime_error("no acquisition port given");
    if (options_.well_folder.empty()) throw std::runtime_error("no well folder given");
    if (options_.trip < 0) throw std::runtime_error("bad trip number");
    // What the arguments name is tried before anything is written: a
    // wrong port or folder leaves no set-up, no error log and no trip.
    std::error_code ec;
    if (!options_.plugin_folder.empty() && !fs::is_directory(options_.plugin_folder, ec))
        throw std::runtime_error("no plug-in folder '" + options_.plugin_folder + "'");
    const std::string plugin_folder = options_.plugin_folder.empty() ? default_plugin_folder() : options_.plugin_folder;
    // The hub keeps its files beside "the program": the station folder.
    os::set_program_dir_override(fs::absolute(station).lexically_normal().string());
    CommProtocols& protocols = sys()->get_protocols();
    CommPort& port = protocols.get_port();
    // A TCP converter is connected to by the cycle's reads, within their
    // second: the start does not wait for one that does not answer.
    port.set_deadline(0);
    const bool opened = port.open(options_.port);
    port.clear_deadline();
    if (!opened)
        throw std::runtime_error("cannot open the port '" + options_.port + "': " + port.last_error());
    protocols.configure_port(CommProtocols::console_protocol);
    // Short reads keep the cycle on its second and a stop quick; the
    // unit sends several frames a second.
    port.configure(57600, CommPort::parity_none, kFrameWaitMs, 2048, false);
    protocols.clear();
    if (!os::make_directories(options_.well_folder)) ec.assign(errno, std::generic_category());
    if (ec) throw std::runtime_error("cannot create the well folder '" + options_.well_folder + "': " + ec.message());
    // A well the host cannot write to, or one another host records
    // into, is refused before anything is written.
    std::string why;
    if (!os::can_create_files_in(options_.well_folder, why))
        throw std::runtime_error("cannot write into the well folder '" + options_.well_folder + "': " + why);
    if (s.well_lock.try_lock(options_.well_folder, well_lock_file) != os::FolderHolderLock::Result::held)
        throw std::runtime_error("the well folder " + s.well_lock.error() +
                                 (s.well_lock.holder() > 0 ? ", another station host recording there" : ""));
    const fs::path well_path(options_.well_folder);
    {
        std::string digits = std::to_string(options_.trip);
        if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
        for (const char* suffix : {".realtim", ".realdep", ".reallag", ".fast.realtim"})
            refuse_odd_file(well_path / (digits + suffix));
    }
    for (const char* name : {settings_file, "sys.bin", "registr.errors.log", event_log_file, ".nolocking"})
        refuse_odd_file(well_path / name);
    refuse_odd_file(fs::path(station) / settings_file);
    refuse_odd_file(fs::path(station) / "registr.errors.log");
    // A set-up file in no form the station reads (UTF-32, UTF-16 without
    // its mark) is refused now, naming it, before anything is recorded
    // on settings read as garbage or the file is written over.
    // Lines before the first section are no settings the station wrote:
    // a write would keep them and add every section again after them.
    // A file that holds no section (emptied by a full disk or an editor)
    // would read as every setting's default: the well's depths 0, the
    // operator's values and the well's names gone, and the next save would
    // write the defaults over what a backup could still give back.
    const std::vector<std::string> recorded = recorded_well_files(well_path);
    std::vector<fs::path> missing;
    for (const fs::path& p : {fs::path(station) / settings_file, well_path / settings_file}) {
        if (!fs::exists(fs::symlink_status(p, ec))) {
            if (std::find(missing.begin(), missing.end(), p.lexically_normal()) == missing.end())
                missing.push_back(p.lexically_normal());
            continue;
        }
        const rtl::IniFile ini(p.string());
        if (const std::size_t stray = ini.LinesBeforeFirstSection(); stray > 0)
            throw std::runtime_error("the settings file '" + p.string() + "' does not read as a settings file: " +
                                     std::to_string(stray) + (stray == 1 ? " line" : " lines") +
                                     " before its first section; left as it is");
        if (ini.ReadSections().empty()) {
            const std::uintmax_t bytes = fs::file_size(p, ec);
            throw std::runtime_error("the settings file '" + p.string() + "' is empty (" +
                                     (ec ? std::string("no section") : std::to_string(bytes) + " bytes, no section") +
                                     "): the well's depths and the station's settings would all start from "
                                     "defaults; put back the file from a copy, or remove it to start on a "
                                     "default set-up; left as it is");
        }
    }
    // A set-up that is gone where the well has been recorded: a new trip
    // on a default one would start at 0.00 m and write wrong depths until
    // someone noticed. The operator gives the depth (--depth), or goes on
    // with the trip, whose records hold it (--continue); either way it is
    // said before anything is recorded.
    if (!missing.empty() && !recorded.empty()) {
        std::string names, found;
        for (const fs::path& p : missing) names += (names.empty() ? "'" : "', '") + p.string();
        names += "'";
        for (const std::string& f : recorded) found += (found.empty() ? "" : ", ") + f;
        const std::string what = "the settings file " + names + (missing.size() == 1 ? " is" : " are") +
                                 " missing, but the well folder '" + options_.well_folder +
                                 "' holds a recorded well (" + found + ")";
        if (options_.start_depth < 0 && !options_.continue_trip)
            throw std::runtime_error(what + ": on a default set-up trip " + std::to_string(options_.trip) +
                                     " would start at 0.00 m with default settings; put back the file from a "
                                     "copy, or give the depth (--depth) to start on a default set-up");
        s.set_up_missing = ("station_host: " + what + "; a default set-up is made, the depth " +
                            (options_.start_depth >= 0 ? "as given (" + fixed(options_.start_depth, 2) + " m)"
                                                       : std::string("from the trip's records")) +
                            ": check the settings before relying on what is computed");
    }
    // How the depths were saved last, taken before the start writes
    // anything.
    const fs::path saved = well_path / settings_file;
    s.depths_saved_time = fs::last_write_time(saved, ec);
    s.depths_saved = !ec;
    if (s.depths_saved) s.depths_mark = read_files_mark(saved.string());
    return plugin_folder;
}

void Host::set_up_hub(const std::string& station, const std::string& plugin_folder) {
    State& s = *state_;
    // From here on errors also go to the hub's error log.
    s.sys = sys();
    s.protocols = &s.sys->get_protocols();
    s.sys->get_err_log().set_echo(errors_);
    // What the libraries must swallow (a settings value changed on its way
    // to Windows-1251, a clean-up that failed) goes there too.
    os::set_error_sink([log = &s.sys->get_err_log()](std::string_view m) { log->add(std::string(m)); });
    // The hub's and the plug-ins' beeps (the console's alarm among them)
    // sound on the station's speaker.
    Sound::set_beep(os::play_tone);
    ParTabl::set_beep(os::play_tone);
    // Before the default set-up is made in place of the one missing.
    if (!s.set_up_missing.empty()) log_error(s.set_up_missing);
    for (const std::string& f : ensure_default_setup(station)) progress_("created " + f);
    // The snapshot of the current frame goes to "data" beside the set-up.
    std::error_code ec;
    (void)os::make_directories((fs::path(station) / "data").string());
    s.sys->register_modules();
    s.ds = &s.sys->get_data_storage();
    s.writer = &s.ds->get_real_time_file();
    // A wall clock standing still counts no seconds: the records made
    // meanwhile a second apart are stamped a second apart, by the
    // machine's own count from the second the clock shows (from the one it
    // was set to, when it was set while it stood). The cycle counts them.
    s.writer->set_stamp([&s] { return s.clock_still ? s.still_stamp : lib::get_local_time(); });
    s.well = folder_prefix(options_.well_folder);
    // Without a file the event log would keep every event in memory.
    s.sys->get_registr_log().set_file_name(options_.well_folder, ".", event_log_file);
    s.port = options_.port;
    s.settings = load_settings(station);
    s.settings_path = (fs::path(station) / settings_file).string();
    s.calc = &s.sys->get_calc_values();
    s.pore = &s.sys->get_pore();
    s.pulses = std::make_unique<DepthPulses>([this](const std::string& m) { log_error(m); });
    Config& config = s.sys->get_config();
    s.config = &config;
    // The host's main window, before the plug-ins take its handle.
    s.requests = std::make_unique<TripRequests>();
    {
        // The hub's settings: its configuration, then the plug-ins (one
        // may set the configuration's record step, and one that is a
        // module joins the registered modules), then the modules' own
        // (the depth sensor's calibration, the well data, the plug-ins').
        lib::Locker hold(sys_lock_obj());
        rtl::IniFile ini(s.settings_path);
        config.load_from_ini(&ini);
        load_plugins(plugin_folder);
        s.sys->get_module_list().load_from_ini(&ini);
        s.block_position = config.last_tal;
    }
    start_plugins();
    take_record_steps();
}

void Host::start_plugins() {
    State& s = *state_;
    // The plug-ins start on the settings just read; they are shown from
    // the loop (show_plugins).
    lib::Locker hold(sys_lock_obj());
    s.plugins_initialized = true;
    s.sys->get_plugin_manager().for_each([](reg::RegPlugin* p) { p->init(); });
}

void Host::show_plugins() {
    // A first show may ask the operator something (a cementing programme
    // that had finished: begin a new one?). It comes from the loop's turn,
    // without the hub's lock, so that the question's own loop gives the
    // recording its turns for as long as it stays open. A window around
    // the run shows a page's plug-in itself as it puts the form into the
    // page: showing it here as well would do twice what a first show does,
    // its questions among it.
    const bool pages_in_window = static_cast<bool>(on_started);
    reg::RegPluginManager& plugins = state_->sys->get_plugin_manager();
    for (int i = 0; i < plugins.get_size(); ++i) {
        reg::RegPlugin* p = plugins.get_item(i);
        reg::PluginInfo info;
        reg::RegPluginManager::get_plugin_info(p, info);
        if (!pages_in_window || !(info.flags & reg::PluginInfo::has_page)) p->show(true);
    }
    if (on_started) {
        try {
            on_started(*this);
        } catch (const std::exception& e) {
            log_error(std::string("window: ") + e.what());
        }
    }
}

void Host::take_record_steps() {
    State& s = *state_;
    const Config& config = *s.config;
    // A step the settings give that no recording can follow would leave
    // a file empty for the whole trip without a word: refused at start.
    if (options_.time_step <= 0 && config.time_step > most_time_step)
        throw std::runtime_error("the time step \"запись_по_времени\" = " + std::to_string(config.time_step) +
                                 " s in '" + s.settings_path + "' is beyond " + std::to_string(most_time_step) +
                                 " s: the time file would get its first record only");
    s.time_step = options_.time_step > 0 ? options_.time_step : std::max(1, config.time_step);
    // The step as the operator typed it (0.2, not the float's 0.2000000030).
    s.depth_step = config.depth_step > 0 ? std::round(double(config.depth_step) * 1000) / 1000 : 0.2;
    if (!(s.depth_step > 0 && s.depth_step <= DataStorage::max_depth))
        throw std::runtime_error("the depth step \"запись_по_глубине\" = " + rtl::FloatToStr(config.depth_step) +
                                 " m in '" + s.settings_path + "' is outside 0.001 to " +
                                 fixed(DataStorage::max_depth, 0) + " m: no depth record could be written");
    s.save_fast = config.save_fast_file;
}

void Host::load_parameter_table(const std::string& station) {
    State& s = *state_;
    lib::Locker hold(sys_lock_obj());
    ParTabl& table = s.ds->get_par_tabl();
    load_table(station, table);
    s.table_path = (fs::path(station) / params_file).string();
    std::error_code ec;
    s.table_time = fs::last_write_time(s.table_path, ec);
    // The plug-ins take their copies of the table as loaded.
    s.sys->get_plugin_manager().call_event(reg::pe_params_changed, std::any());
    s.ds->correct_store_modes();
    s.hook_load = table.find_global("вес_на_крюке");
    s.block = table.find_global("тальблок");
    s.flow_in = table.find_global("расход_на_входе");
    s.pumps[0] = table.find_global("ходы_насоса1");
    s.pumps[1] = table.find_global("ходы_насоса2");
    s.pumps[2] = table.find_global("ходы_насоса3");
}

void Host::choose_protocol() {
    State& s = *state_;
    // The port was opened with the console's protocol before anything
    // was written; a protocol a plug-in registered is known only now.
    if (options_.protocol.empty()) return;
    rtl::StringList names;
    s.protocols->enum_protocols(&names);
    s.protocol = -1;
    for (int i = 0; i < names.Count() && s.protocol < 0; ++i)
        if (names[i] == options_.protocol) s.protocol = i;
    if (s.protocol < 0) throw std::runtime_error("no protocol '" + options_.protocol + "' in the hub's table");
    s.protocols->configure_port(s.protocol);
    s.protocols->get_port().configure(57600, CommPort::parity_none, kFrameWaitMs, 2048, false);
    s.protocols->clear();
}

void Host::start_recording() {
    State& s = *state_;
    for (const std::string& m : s.ds->load_conf(s.well + settings_file)) log_error("depth: refused " + m);
    if (options_.continue_trip) {
        // Told before the cut below gives a file it cuts the time of now.
        const bool written_after_save = trip_written_after_save();
        // Whatever the continue reads of the trip (its last record, its
        // clock, the depths still in transit) it reads as the writer leaves
        // the files: cut of what a crash or a power cut left at their ends.
        s.writer->calculate_file_names(s.well, options_.trip);
        s.writer->cut_torn_tails();
        if (options_.start_depth < 0) take_depths_of_last_record(written_after_save);
    }
    if (options_.start_depth >= 0) {
        const double d = std::min(options_.start_depth, DataStorage::max_depth);
        s.ds->restore_depths(d, d);
    }
    stats_.first_depth = s.ds->get_depth_z();
    s.depth_marks = DepthMarks(s.depth_step, DepthMarks::first_after(s.ds->get_depth_z(), s.depth_step));

    RealTimeFile& w = *s.writer;
    s.connections.emplace_back(RealTimeFile::connect(
        w.time_signal,
        [this](const ParamsProvider*, float, float, float, char, std::vector<float>*) {
            ++stats_.time_records;
            ++stats_.trip_time_records;
        }));
    s.connections.emplace_back(RealTimeFile::connect(
        w.depth_signal,
        [this](const ParamsProvider*, float, float, float, char, std::vector<float>*) { ++stats_.depth_records; }));
    s.connections.emplace_back(RealTimeFile::connect(
        w.lag_signal,
        [this](const ParamsProvider*, float, float, float, char, std::vector<float>*) { ++stats_.lag_records; }));
    if (options_.continue_trip) say_clock_behind_trip();
    start_trip(options_.trip, options_.continue_trip);
    w.start_save_thread();
    // The trip's start is a point to come back to.
    save_state(lib::get_local_time());
}

void Host::say_clock_behind_trip() {
    // A machine that lost its time in a power cut, or a time server's
    // correction since, continues the trip under a clock behind its last
    // record: the readers keep the records, but what the clock did is said
    // here, before the first of them.
    const std::optional<std::uint32_t> last = last_trip_stamp(options_.well_folder, options_.trip);
    const std::uint32_t now = lib::get_local_time();
    if (!last || now >= *last) return;
    log_error("clock: the station's clock stands " + std::to_string(*last - now) + " s behind the last record of trip " +
              std::to_string(options_.trip) + ", which it continues; its records keep the clock's time");
}

bool Host::trip_written_after_save() const {
    const State& s = *state_;
    const fs::path well(options_.well_folder);
    std::string digits = std::to_string(options_.trip);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    bool later = false;
    for (const char* ext : TripFilesMark::extensions) {
        std::error_code ec;
        const fs::file_time_type written = fs::last_write_time(well / (digits + ext), ec);
        later = later || (!ec && written > s.depths_saved_time);
    }
    return later;
}

void Host::take_depths_of_last_record(bool written_after_save) {
    State& s = *state_;
    // A host killed outright saved its depths up to a minute before it
    // died; the records it wrote since hold where the bit went meanwhile.
    // Whether there are such records is told by the files alone: the
    // records' stamps and the set-up file's time follow the station's clock
    // and its zone, which may have been set since.
    std::optional<LastRecord> last;
    if (!s.depths_saved) {
        last = last_trip_record(options_.well_folder, options_.trip);
    } else if (s.depths_mark) {
        // Saved by another trip's run: that run came after this trip's
        // records, and its depths are the newer.
        if (s.depths_mark->first != options_.trip) return;
        last = last_trip_record_after(options_.well_folder, options_.trip, s.depths_mark->second);
    } else {
        // Saved by a station that kept no mark: the files' own times, all
        // of one file system, tell which was written last.
        if (written_after_save) last = last_trip_record(options_.well_folder, options_.trip);
    }
    if (!last) return;
    const auto in_range = [](double d) { return std::isfinite(d) && d >= 0 && d <= DataStorage::max_depth; };
    if (!in_range(last->depth_z) || !in_range(last->depth_cur)) {
        log_error("depth: the trip's last record holds no depth a well has (" + fixed(last->depth_z, 2) + " / " +
                  fixed(last->depth_cur, 2) + " m); the saved depths are kept");
        return;
    }
    s.ds->restore_depths(last->depth_z, std::min(last->depth_cur, last->depth_z));
    progress_("depth: " + fixed(last->depth_z, 2) + " m, bit " + fixed(s.ds->get_depth_cur(), 2) +
              " m from the trip's last record, newer than the saved depths");
}

void Host::start_trip(int trip, bool continued) {
    State& s = *state_;
    Config& config = *s.config;
    {
        // The trip header takes the trip and the record step from the
        // configuration.
        lib::Locker hold(sys_lock_obj());
        config.nomer_dolbleniya = trip;
        config.get_race_info().race_num = trip;
        config.time_step = s.time_step;
    }
    RealTimeFile& w = *s.writer;
    w.calculate_file_names(s.well, trip);
    w.set_filenames_to_values();
    s.trip = trip;
    s.recording = true;
    s.last_time_record = 0;
    s.samples_since_time_record = 0;
    s.sys->before_work(trip, continued, s.well);
    // The lines in transit came with the state, saved up to a minute before
    // the trip's end: the files say what was written since. A continue in
    // this run follows a flush whose batches, while still queued, are in
    // neither.
    if (continued && w.get_queued_records(w.get_depth_file_name()) == 0 &&
        w.get_queued_records(w.get_lag_file_name()) == 0) {
        try {
            DelayedDepth& delayed = s.ds->get_delayed_depth();
            const std::optional<LastRecord> last = last_trip_record(resolved_folder(s.well), trip);
            const double lag_depth = last ? last->lag_depth : delayed.get_value();
            const RealTimeFile::LagResume r = w.resume_lag_lines(lag_depth);
            std::deque<DelayedDepthTime> in_transit;
            for (const LagFileStoredLine& l : w.lag_lines())
                if (l.lift > 0) in_transit.emplace_back(float(l.depth), float(l.lift));
            {
                lib::Locker hold(sys_lock_obj());
                delayed.resume(lag_depth, std::move(in_transit));
            }
            if (r.dropped > 0 || r.restored > 0 || r.redrilled > 0)
                progress_("lag: " + std::to_string(r.restored) + " depth records in transit again, " +
                          std::to_string(r.dropped) + " lines the lag file already holds dropped, " +
                          std::to_string(r.redrilled) + " deeper than the trip resumes at left to be drilled again; lag depth " +
                          fixed(lag_depth, 2) + " m");
        } catch (const std::exception& e) {
            log_error("lag: the lines in transit are those saved: " + std::string(e.what()));
        }
    }
    s.sys->fill_cur_files_list();
    stats_.trip_time_records = continued ? lib::realtime::count_records(time_file_name()) : 0;
    if (!continued) w.clear_all_file_values();
    w.save_start_values(continued);
}

int Host::new_trip_number() const {
    return next_new_trip(state_->well.empty() ? resolved_folder(options_.well_folder) : state_->well, trip());
}

}  // namespace station_host
