// The station host's run: the loop's turns, the port read, the second's
// cycle and the records it makes, the state saves, and the stop.

#include "tools/station_host/host.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gti/registr_old/calc_values.h"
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
#include "library/lock_object.h"
#include "library/snapshot_writer.h"
#include "library/time_conv.h"
#include "platform/os/clock.h"
#include "platform/os/error_log.h"
#include "platform/os/file.h"
#include "platform/rtl/ini_file.h"
#include "tools/station_host/depth_marks.h"
#include "tools/station_host/host_state.h"
#include "tools/station_host/hub_calc.h"
#include "tools/station_host/station_setup.h"
#include "tools/station_host/trip_files.h"
#include "tools/station_host/trip_requests.h"

namespace station_host {

using namespace host_detail;

namespace {


// A move of the wall clock against the monotonic one, between two turns,
// from which on it counts as the clock set back or forward.
constexpr std::int64_t kClockStepMs = 1000;

// A wall clock that has not moved on for this long of the monotonic one
// stands still: the cycles then keep their second by the monotonic clock.
// Far enough past a second that a cycle come a little late is no stall.
constexpr std::int64_t kStillClockMs = 1600;

// No turn waits longer than a second for its read, plus what a cycle takes:
// a longer gap between turns is time the host did not run (held up, or the
// machine asleep and woken), and heard nothing in.
constexpr std::int64_t kHeldTurnMs = 2500;

// A cycle due after the host did not run, finding no frame yet, listens
// this long before the line counts as silent.
constexpr std::int64_t kListenMs = 500;

// Milliseconds until just past the turn of the wall-clock second, when the
// next cycle is due.
int ms_to_next_second() {
    const std::int64_t into_second = ((os::wall_ms() % 1000) + 1000) % 1000;
    return static_cast<int>(1000 - into_second) + 2;
}

// How long a stop waits for the writer to empty its queue; a second
// signal ends the wait at once.
constexpr std::int64_t stop_wait_ms = 10000;

// A second signal during a stop: the operator will not wait for the disk.
// Watched on a thread of its own, as the stop waits on the disk where it
// stands (the records, a plug-in's files, the state). From then on no
// replacement of a file is begun or finished: each stays as it was, whole,
// the temporary files of those being written go at once (their threads may
// sit in a sync for seconds yet), and the records' writer ends after its
// present append.
class SecondSignal {
public:
    // `already`: the second came before the stop began.
    SecondSignal(int stop_fd, bool already, std::function<void()> on_signal)
        : fd_(stop_fd), on_signal_(std::move(on_signal)) {
        if (already) {
            came_ = true;
            on_signal_();
        } else if (fd_ >= 0) {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~SecondSignal() {
        ending_ = true;
        if (thread_.joinable()) thread_.join();
    }
    SecondSignal(const SecondSignal&) = delete;
    SecondSignal& operator=(const SecondSignal&) = delete;

    bool came() const { return came_; }

private:
    void run() {
        while (!ending_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0 || !(p.revents & POLLIN)) continue;
            char drained[64];
            while (::read(fd_, drained, sizeof drained) > 0) {}
            came_ = true;
            on_signal_();
            return;
        }
    }
    int fd_;
    std::function<void()> on_signal_;
    std::atomic<bool> ending_{false};
    std::atomic<bool> came_{false};
    std::thread thread_;
};

// What a stop waits for, said when it begins to wait and every second while
// it waits: on a slow disk a stop takes a minute, and a silent one looks
// hung (an operator then reaches for kill -9). The lines come from a thread
// of its own, as the stop itself waits on the disk.
class StopProgress {
public:
    explicit StopProgress(std::function<void(const std::string&)> say)
        : say_(std::move(say)), thread_([this] { run(); }) {}
    ~StopProgress() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    StopProgress(const StopProgress&) = delete;
    StopProgress& operator=(const StopProgress&) = delete;

    // Says `now` at once, then each second what `again` gives (nothing when
    // it gives nothing), until the next wait.
    void waiting_for(const std::string& now, std::function<std::string()> again) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            again_ = std::move(again);
            since_ms_ = os::steady_now_ms();
        }
        say_(now);
    }
    // Seconds into the present wait.
    long seconds() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return long((os::steady_now_ms() - since_ms_) / 1000);
    }

private:
    void run() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (!ending_) {
            if (wake_.wait_for(hold, std::chrono::seconds(1), [this] { return ending_; })) break;
            const std::function<std::string()> again = again_;
            if (!again) continue;
            hold.unlock();
            const std::string line = again();
            if (!line.empty()) say_(line);
            hold.lock();
        }
    }
    std::function<void(const std::string&)> say_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::function<std::string()> again_;
    std::int64_t since_ms_ = os::steady_now_ms();
    std::thread thread_;
};

// The plug-ins are freed on every way out of a run: the hub's root lives on
// to the end of the process, the plug-in objects must not. A run that
// ended before its stop finalizes them here; the stop does it itself.
struct PluginsFreed {
    reg::System* const* sys;
    const bool* initialized;
    ~PluginsFreed() {
        if (!*sys) return;
        lib::Locker hold(sys_lock_obj());
        if (*initialized) (*sys)->get_plugin_manager().for_each([](reg::RegPlugin* p) { p->finalize(); });
        (*sys)->get_plugin_manager().free();
    }
};

// The hub's error log says everything on standard error too while a run
// lasts, and nothing after it (the echo goes with the host).
struct ErrorsEchoed {
    reg::System* const* sys;
    ~ErrorsEchoed() {
        if (*sys) (*sys)->get_err_log().set_echo({});
    }
};

}  // namespace

Host::Host(HostOptions options, Out progress, Out errors)
    : options_(std::move(options)),
      progress_(std::move(progress)),
      errors_(std::move(errors)),
      state_(std::make_unique<State>()) {
    state_->trip = options_.trip;
}

Host::~Host() {
    if (state_->sys) os::set_error_sink({});
}

void Host::log_error(const std::string& message) {
    // Once the hub is up its error log echoes to standard error.
    if (state_->sys)
        state_->sys->get_err_log().add(message);
    else
        errors_(message);
}

bool Host::serve_turn() {
    const std::function<bool()> turn = nested_turn_;
    return turn ? turn() : true;
}

bool Host::stop_requested(int stop_fd) const {
    if (stop_fd < 0) return false;
    pollfd p{stop_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

void Host::on_frame(const CommIncomData& d) {
    State& s = *state_;
    ++stats_.frames;
    ++s.frames_in_cycle;
    if (d.block_lost) {
        ++stats_.lost_blocks;
        log_error("device: block " + std::to_string(d.block_number) + " follows a block that never came");
    }
    lib::Locker hold(sys_lock_obj());
    DataStorage& ds = *s.ds;
    ParTabl& table = ds.get_par_tabl();
    const int max_adc = std::max(1, s.protocols->get_max_adc_value());
    for (int i = 0; i < table.get_items_count(); ++i) {
        const Param& p = table.at(i);
        if (p.channel < 0 || p.channel >= 32) continue;
        const double volts = double(d.channels[p.channel]) * s.settings.adc_reference / max_adc;
        ds.current_values[i] = p.calc_value_by_voltage(volts, 1.0);
    }
    for (int k = 0; k < 3; ++k)
        if (s.pumps[k] >= 0) ds.current_values[s.pumps[k]] = d.rates[std::size_t(k)];

    // The depth sensor counts the block's travel (a block going down counts
    // upward), at the pulses per metre the hub's calibration gives for where
    // the block is; the bit moves with the block only while the string
    // hangs on the hook, not while it sits in the slips (the hub's "zero
    // weight" or below).
    if (d.counter_increment != 0) {
        const double per_metre = s.pulses->at(s.calc->get_depth_calc(), s.block_position, s.config->dol_koeff);
        if (per_metre > 0) {
            const double travel = d.counter_increment / per_metre;
            s.block_position -= travel;
            const double hook = s.hook_load >= 0 ? ds.current_values[s.hook_load] : 0.0;
            if (s.hook_load < 0 || hook > s.config->zero_weight) {
                const double bit = std::clamp(ds.get_depth_cur() + travel, 0.0, DataStorage::max_depth);
                if (bit > ds.get_depth_z()) ds.set_depth_z(bit);
                ds.set_depth_cur(bit);
            }
        }
    }
    if (s.block >= 0) ds.current_values[s.block] = s.block_position;
    ds.depth_recording = ds.get_depth_z() - ds.get_depth_cur() < 0.05;
    ds.average_values.calculate_values(false);
    // The hub's computed values of the frame, from the averages just made.
    calc::CalcValuesData values{s.pore, &ds, lib::get_local_time()};
    s.calc->calc_and_store(values);
}

void Host::cycle(std::uint32_t now) {
    State& s = *state_;
    ++stats_.cycles;
    DataStorage& ds = *s.ds;
    const long frames = s.frames_in_cycle;
    s.frames_in_cycle = 0;
    double annulus = s.settings.annulus_capacity;
    {
        lib::Locker hold(sys_lock_obj());
        ds.tick();
        // The annulus the mud lifts the marks through, from the well data
        // when it describes the bore down to the bit.
        const double from_well = annulus_capacity(*s.pore, ds.get_depth_cur(), s.config->get_race_info().kavern_koeff);
        if (from_well > 0) annulus = from_well;
        ParTabl& table = ds.get_par_tabl();
        // Sensors read from the unit fail together when it falls silent.
        for (int i = 0; i < table.get_items_count(); ++i)
            if (table.at(i).channel >= 0) ds.crush_flags[i] = frames == 0 ? 1 : 0;
    }

    // A serial line that hung up is retried by the port every second; the
    // change is said once each way.
    const long faults = s.protocols->get_port().line_faults();
    if (faults != stats_.line_faults) {
        log_error("device: the line " + s.port + " stopped taking bytes (" + s.protocols->get_port().last_fault() +
                  "); reopened it (" + std::to_string(faults) + " times in all)");
        stats_.line_faults = faults;
    }
    const bool lost = s.protocols->get_port().is_lost();
    if (lost != s.port_lost) {
        s.port_lost = lost;
        log_error(lost ? "device: the line " + s.port + " is gone (" + s.protocols->get_port().last_error() +
                             "); trying to reopen it every second"
                       : "device: the line " + s.port + " is open again");
    }

    if (frames == 0) {
        ++stats_.quiet_cycles;
        if (!s.in_silence) {
            s.in_silence = true;
            s.silence_start_cycle = stats_.cycles;
            ++stats_.silences;
            std::string cause = s.protocols->get_port().last_error();
            log_error("device: no data on " + s.port + (cause.empty() ? "" : " (" + cause + ")") +
                      "; nothing is recorded until it comes back");
            s.connect_failures_said.clear();
            const std::string& failure = s.protocols->get_port().connect_failure();
            if (!failure.empty() && cause.find(failure) != std::string::npos)
                s.connect_failures_said.push_back(failure);
        }
        // A converter over TCP says why it cannot be reached as soon as an
        // attempt tells (a misspelt name is not a converter that is down),
        // each cause once a silence.
        const std::string& failure = s.protocols->get_port().connect_failure();
        if (!failure.empty() && std::find(s.connect_failures_said.begin(), s.connect_failures_said.end(), failure) ==
                                    s.connect_failures_said.end()) {
            s.connect_failures_said.push_back(failure);
            log_error("device: " + s.port + " cannot be reached: " + failure);
        }
    } else if (s.recording) {
        if (s.in_silence) {
            s.in_silence = false;
            log_error("device: data again on " + s.port + " after " +
                      std::to_string(stats_.cycles - s.silence_start_cycle) + " s without");
        }
        RealTimeFile& w = *s.writer;
        w.store_values_for_file();
        ++s.samples_since_time_record;
        // A wall clock standing still makes no step: `now` is then the
        // second the monotonic count gives the cycle.
        if (s.last_time_record == 0 || now - s.last_time_record >= std::uint32_t(s.time_step)) {
            w.save_time_values();
            s.last_time_record = now;
            s.samples_since_time_record = 0;
        }
        if (s.save_fast) {
            w.save_fast_file();
            ++stats_.fast_records;
        }
        // A depth record at each depth step drilled; its depth starts up the
        // annulus. A jump gets one record where it landed: a record per step
        // across it would all hold the same values, and across kilometres
        // they would never end.
        // Judged against the time since the last cycle: a late cycle is no
        // jump.
        const double bottom = ds.get_depth_z();
        const DepthMarks::Due due = s.depth_marks.advance(bottom, os::clock().now_ms());
        if (due.jumped)
            log_error("depth: the bottom jumped from " + fixed(due.from, 2) + " to " + fixed(bottom, 2) +
                      " m; one depth record at " + fixed(due.marks.front(), 2) + " m for the jump");
        for (const double mark : due.marks) {
            w.save_depth_values(float(mark), 0);
            ds.get_delayed_depth().add_record({float(mark), float(mark)});
        }
        // What the pumps lifted this second.
        const double flow = s.flow_in >= 0 ? ds[s.flow_in] : 0.0;
        const float lift = float(std::max(0.0, flow) / annulus);
        ds.get_delayed_depth().process_records(lift);
        ds.get_delayed_depth().calc(1, lift);
        w.save_lag_depth_values("", lift);
    }
    {
        lib::Locker hold(sys_lock_obj());
        s.sys->get_plugin_manager().for_each([](reg::RegPlugin* p) { p->data(); });
    }
    s.sys->on_data();
    if (now - s.last_state_save >= std::uint32_t(std::max(1, options_.state_save_s))) save_state(now);

    const long records = stats_.time_records + stats_.fast_records + stats_.depth_records + stats_.lag_records;
    // Records, not batches: one batch may hold many (the lag lines a stop
    // flushes). The queue is first in, first out, so whatever waits is the
    // newest records.
    const long queued = s.writer->get_queued_records();
    const long written = std::max(0L, records - queued);
    stats_.last_depth = ds.get_depth_z();
    progress_("cycle " + std::to_string(stats_.cycles) + ": depth " + fixed(ds.get_depth_z(), 2) + " m, bit " +
              fixed(ds.get_depth_cur(), 2) + " m, frames " + std::to_string(frames) + ", records " +
              std::to_string(records) + " (queued " + std::to_string(queued) + ", written " + std::to_string(written) +
              ")");
}

namespace {

// Settings to write, taken in the cycle: the writes wait in the batch, and
// its commit (re-read, replacement, syncs) is the state saver's.
struct SettingsSnapshot {
    rtl::IniFile ini;
    rtl::IniFile::Batch batch{ini};
    explicit SettingsSnapshot(std::string path) : ini(std::move(path)) {}
};

}  // namespace

void Host::save_state(std::uint32_t now) {
    State& s = *state_;
    s.last_state_save = now;
    // The cycle takes the snapshot, the saver's thread writes it: on a busy
    // disk the syncs of a save can take half a minute, and the cycle keeps
    // its second meanwhile. Each piece on its own: a failure of one (logged)
    // keeps the others.
    std::vector<std::uint8_t> sys_bytes;
    bool sys_taken = false;
    try {
        sys_bytes = s.sys->state_bytes();
        sys_taken = true;
    } catch (const std::exception& e) {
        log_error("station_host: the state was not saved to " + s.well + "sys.bin: " + e.what());
    }
    // One rewrite of each settings file a save: the depths and the mark of
    // the well's, the options of the station's (one file when the station
    // folder is the well's).
    const std::string well_settings = s.well + settings_file;
    auto well_ini = std::make_shared<SettingsSnapshot>(well_settings);
    auto station_ini = fs::path(s.settings_path).lexically_normal() == fs::path(well_settings).lexically_normal()
                           ? well_ini
                           : std::make_shared<SettingsSnapshot>(s.settings_path);
    bool settings_taken = false;
    try {
        // A file's size as the writer last left it and the records queued
        // for it, taken in one moment: a batch on its way to the disk is in
        // one of the two, never in both (a record after the save would then
        // pass for one before it). A file the writer has not yet appended to
        // in this run is measured after its queue is counted: a batch
        // written in between then shows as written before the save, never
        // as a record after it.
        TripFilesMark mark;
        const AnsiString files[TripFilesMark::files] = {s.writer->get_time_file_name(),
                                                         s.writer->get_fast_file_name(),
                                                         s.writer->get_depth_file_name()};
        for (int i = 0; i < TripFilesMark::files; ++i) {
            if (files[i].empty()) continue;
            const ValuesWriterDeque::FileMark m = s.writer->get_file_mark(files[i]);
            mark.queued[i] = m.queued;
            std::error_code ec;
            const std::uintmax_t bytes = m.size >= 0 ? std::uintmax_t(m.size) : fs::file_size(files[i], ec);
            mark.bytes[i] = ec ? 0 : std::int64_t(bytes);
        }
        // The depths and the mark of where the files stood go in one
        // rewrite: a cut leaves both old or both new.
        rtl::IniFile& ini = well_ini->ini;
        s.ds->save_conf(ini);
        ini.WriteString(mark_section, "рейс", std::to_string(s.trip));
        for (int i = 0; i < TripFilesMark::files; ++i) {
            ini.WriteString(mark_section, mark_keys[i][0], std::to_string(mark.bytes[i]));
            ini.WriteString(mark_section, mark_keys[i][1], std::to_string(mark.queued[i]));
        }
        // What the operator set in the windows (the configuration and the
        // modules' and plug-ins' options) outlives the run, and so does
        // where the block is (the configuration's key).
        {
            lib::Locker hold(sys_lock_obj());
            s.config->save_to_ini(&station_ini->ini);
            s.sys->get_module_list().save_to_ini(&station_ini->ini);
        }
        station_ini->ini.WriteFloat("прочие_настройки", "last_tal", s.block_position);
        settings_taken = true;
    } catch (const std::exception& e) {
        log_error(std::string("station_host: the depths were not saved: ") + e.what());
    }
    // The saver's failures go to the hub's error log (standard error too):
    // the saver may outlive the cycle's own state at the end.
    reg::System* const sys = s.sys;
    if (!s.saver)
        s.saver = std::make_unique<lib::SnapshotWriter>(
            [sys](const std::string& failure) { sys->get_err_log().add("station_host: a state save failed: " + failure); });
    s.saver->put("state", [sys, well = s.well, sys_bytes = std::move(sys_bytes), sys_taken, well_ini, station_ini,
                           settings_taken] {
        if (sys_taken) sys->save_to_file(well, sys_bytes);  // logs its own failure
        if (!settings_taken) return;
        // One file for both is committed once (a second commit of a batch
        // does nothing).
        for (const auto& settings : {well_ini, station_ini}) {
            try {
                settings->batch.commit();
            } catch (const std::exception& e) {
                sys->get_err_log().add(std::string("station_host: the depths were not saved: ") + e.what());
            }
        }
    });
}

reg::System* Host::system() const { return state_->sys; }

std::string Host::time_file_name() const { return state_->writer ? state_->writer->get_time_file_name() : ""; }

double Host::depth() const { return state_->ds ? state_->ds->get_depth_z() : 0; }

double Host::bit_depth() const { return state_->ds ? state_->ds->get_depth_cur() : 0; }

bool Host::line_quiet() const { return state_->in_silence; }

// The turns of run()'s loop, and what a dialog's nested turns share with it.
struct Host::Loop {
    int stop_fd = -1;
    std::int64_t started_ms = 0;  // on the station's monotonic clock
    // Seconds since the loop started.
    double run_s() const { return double(os::clock().now_ms() - started_ms) / 1000.0; }
    std::uint32_t second = 0;  // the wall-clock second of the last cycle
    CommOutData display;
    bool waiting_long = false;    // the port configured for a silent line
    bool stop_looked_at = false;  // by a wait that just ran out
    bool ending = false;
    bool reading = false;  // inside a read or a cycle
    int turns = 0;         // running now: more than one while a dialog is open
    bool shown = false;    // the plug-ins and the window told of the start
    // The wall clock less the monotonic one at the last turn: a change is
    // the clock set back or forward.
    std::int64_t clock_offset_ms = 0;
    std::int64_t clock_mono_ms = 0;  // the monotonic clock then
    // The monotonic time of the last cycle, and since when the wall clock
    // stands still (-1: it runs).
    std::int64_t cycle_ms = 0;
    std::int64_t cycle_wall_ms = 0;
    // The second that cycle stands for: a clock found standing is counted
    // on from it, in the phase of cycle_ms.
    std::uint32_t cycle_second = 0;
    std::int64_t still_since_ms = -1;
    // While it stands: the seconds of the monotonic count since then that
    // had their cycle, the second the records count on from (the one it
    // stood at) and the seconds it was set by meanwhile, which move the
    // count with them: a clock that catches up, set or not, then goes on
    // from the last record's second to the next.
    std::int64_t still_seconds = 0;
    std::uint32_t still_from = 0;
    std::int64_t still_set_s = 0;
    // The wall clock less the monotonic one as it would be had the clock
    // not stood: where one that catches up comes back to.
    std::int64_t still_offset_ms = 0;
    std::int64_t stood_from_ms = 0;  // on the monotonic clock, when it stopped
    // How long the host ran since the last cycle, by the gaps between turns
    // (the last one ended at turn_ms), and whether a cycle waits for its
    // first frame.
    std::int64_t turn_ms = 0;
    std::int64_t ran_since_cycle_ms = 0;
    bool cycle_owed = false;
    // Until the next cycle is due: the turn of the wall-clock second, or
    // while that clock stands still a second of the monotonic one; a cycle
    // owed is due once the host has listened long enough.
    int ms_to_cycle() const {
        std::int64_t due = ms_to_next_second();
        if (still_since_ms >= 0)
            due = std::min(due, still_since_ms + (still_seconds + 1) * 1000 - os::clock().now_ms());
        if (cycle_owed) due = std::min(due, kListenMs - ran_since_cycle_ms);
        return static_cast<int>(std::max<std::int64_t>(due, 0));
    }
};

int Host::run(int stop_fd) {
    State& s = *state_;
    // Folders resolved once, as the hub's library resolves them.
    options_.well_folder = resolved_folder(options_.well_folder);
    options_.station_folder = resolved_folder(options_.station_folder);
    options_.plugin_folder = resolved_folder(options_.plugin_folder);
    const std::string station = options_.station_folder.empty() ? options_.well_folder : options_.station_folder;
    // Both clocks before the set-up, which a loaded machine may take seconds
    // over: a wall clock that stands from the start stood through it too.
    const std::int64_t run_from_ms = os::clock().now_ms();
    const std::int64_t run_from_wall_ms = os::wall_ms();
    PluginsFreed plugins_freed{&s.sys, &s.plugins_initialized};
    ErrorsEchoed errors_echoed{&s.sys};
    try {
        const std::string plugin_folder = check_before_writing(station);
        set_up_hub(station, plugin_folder);
        load_parameter_table(station);
        choose_protocol();
        start_recording();
    } catch (const std::exception& e) {
        log_error(std::string("station_host: ") + e.what());
        return 1;
    }
    progress_("recording trip " + std::to_string(s.trip) + " from " + options_.port + " into " +
              s.writer->get_time_file_name());
    Loop loop;
    loop.stop_fd = stop_fd;
    loop.started_ms = os::clock().now_ms();
    const std::int64_t second_read_wall_ms = os::wall_ms();
    loop.second = lib::get_local_time();
    loop.clock_offset_ms = clock_offset_ms(&loop.clock_mono_ms);
    // The run starts inside a second of the wall clock: that second's
    // cycle counts as made at its turn, so a clock standing still from the
    // start counts its seconds in the phase of its own turns, as one that
    // stops later does, and the second it runs again in is judged alike.
    // Counted from before the set-up, the seconds it stood through meanwhile
    // are the count's, and one that then catches up goes on from it.
    const std::int64_t into_second = ((run_from_wall_ms % 1000) + 1000) % 1000;
    loop.cycle_ms = run_from_ms - into_second;
    loop.turn_ms = loop.started_ms;
    loop.cycle_wall_ms = run_from_wall_ms - into_second;
    const auto whole_s = [](std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((999 - ms) / 1000); };
    loop.cycle_second = loop.second - std::uint32_t(whole_s(second_read_wall_ms) - whole_s(run_from_wall_ms));
    // Cleared as soon as the loop ends, also when a turn throws: what the
    // stop then shows (a plug-in's question) is not a dialog to let go.
    struct NestedTurns {
        std::function<bool()>& turn;
        ~NestedTurns() { turn = nullptr; }
    };
    {
        nested_turn_ = [this, &loop] { return turn(loop); };
        NestedTurns clear{nested_turn_};
        while (turn(loop)) {}
    }
    return stop(stop_fd);
}

std::int64_t Host::clock_offset_ms(std::int64_t* mono) {
    // Both clocks read within one moment: a test clock that jumps both
    // between the reads is read again.
    for (;;) {
        const std::int64_t before = os::clock().now_ms();
        const std::int64_t wall = os::wall_ms();
        const std::int64_t after = os::clock().now_ms();
        if (after - before >= kClockStepMs / 2) continue;
        if (mono) *mono = after;
        return wall - after;
    }
}

std::int64_t Host::watch_clock(Loop& l) {
    std::int64_t mono = 0;
    const std::int64_t offset = clock_offset_ms(&mono);
    // Against the turn before, not the start: a clock slewed a little at a
    // time is no step, however far it has gone in all.
    std::int64_t step_ms = offset - std::exchange(l.clock_offset_ms, offset);
    const std::int64_t passed_ms = mono - std::exchange(l.clock_mono_ms, mono);
    if (l.still_since_ms >= 0) {
        // A clock standing still falls behind the machine's count by all
        // the time between two turns (a host held up a while), and one that
        // runs again moves on at most by that time: neither was set. Only a
        // move no running could make is a set.
        const std::int64_t moved_ms = step_ms + passed_ms;
        step_ms = moved_ms < 0 ? moved_ms : std::max<std::int64_t>(0, step_ms);
        // One that comes back to the time it would show had it never stood
        // (it caught up) runs again: nobody set it.
        if (step_ms >= kClockStepMs && std::abs(offset - l.still_offset_ms) < kClockStepMs) return 0;
    }
    // One that has not moved at all across a long gap between turns (the
    // host held up, before it could tell the clock stands) stands still: a
    // set back by just that gap is no likelier.
    if (l.still_since_ms < 0 && passed_ms >= kClockStepMs && std::abs(step_ms + passed_ms) < kClockStepMs / 2) return 0;
    if (std::abs(step_ms) < kClockStepMs) return 0;
    // A set while it stands moves the time it would show running with it.
    // One while it runs moves the wall clock of the last cycle: a clock
    // that stands from then on is judged against the count it was set to.
    const std::int64_t step_s = std::llround(double(step_ms) / 1000.0);
    if (l.still_since_ms >= 0) {
        l.still_offset_ms += step_ms;
    } else {
        l.cycle_wall_ms += step_ms;
        l.cycle_second += std::uint32_t(step_s);
    }
    State& s = *state_;
    log_error("clock: the station's clock was set " + std::string(step_s < 0 ? "back" : "forward") + " by " +
              std::to_string(std::abs(step_s)) + " s" +
              (s.recording ? " while recording trip " + std::to_string(s.trip) : std::string()) +
              (l.still_since_ms < 0 ? (s.recording ? "; its records keep the clock's time" : "")
               : s.recording        ? "; it still stands still: its records go on a second apart, moved by the set"
                                    : "; it still stands still"));
    return step_s;
}

bool Host::keeps_second(Loop& l, std::uint32_t now, bool new_second, std::int64_t set_s) {
    const std::int64_t mono = os::clock().now_ms();
    const std::int64_t since_cycle = mono - l.cycle_ms;
    State& s = *state_;
    // A clock set while it stands still moves off its second by the set
    // alone: it still stands, and the records' count moves with it.
    if (l.still_since_ms >= 0 && set_s != 0) {
        l.still_set_s += set_s;
        new_second = false;
    }
    if (new_second) {
        if (l.still_since_ms < 0) return true;
        log_error("clock: the station's clock runs again after " +
                  std::to_string(std::llround(double(mono - l.stood_from_ms) / 1000.0)) + " s standing still");
        l.still_since_ms = -1;
        s.clock_still = false;
        // One that came back past the count's last second (it caught up, on
        // a host held a while) shows a second no cycle had: it has its own,
        // however late in it the host looks.
        if (std::int32_t(now - s.still_stamp) > 0) return true;
        // The second it moved to may have begun just before or after a
        // cycle of the monotonic count: that cycle had it. A clock that
        // caught up lands inside its second, which began before the jump.
        const std::int64_t into_second = ((os::wall_ms() % 1000) + 1000) % 1000;
        return since_cycle - into_second >= 500;
    }
    if (l.still_since_ms < 0) {
        // A clock set back less than a second keeps its second longer,
        // but runs.
        if (since_cycle < kStillClockMs || os::wall_ms() - l.cycle_wall_ms > since_cycle / 2) return false;
        // Frames held in one cycle while the clock stood would fold seconds
        // of drilling into one record, and nothing would say why.
        l.still_since_ms = l.cycle_ms;
        l.still_offset_ms = l.cycle_wall_ms - l.cycle_ms;
        // It stopped where it stands, that long after the cycle.
        l.stood_from_ms = l.cycle_ms + std::clamp<std::int64_t>(os::wall_ms() - l.cycle_wall_ms, 0, since_cycle);
        l.still_seconds = 0;
        // From the second of the cycle the count starts at, not the one the
        // clock stands in: that may be a later one whose cycle had not come
        // yet (the set-up ran on, or it waited for its frame), and the count
        // would run ahead of the clock by it.
        l.still_from = l.cycle_second;
        l.still_set_s = 0;
        s.clock_still = true;
        log_error("clock: the station's clock stands still" +
                  (s.recording ? " while recording trip " + std::to_string(s.trip) +
                                     "; a record a second goes on by the machine's own count, stamped a second "
                                     "apart from the second the clock shows"
                               : std::string()));
    }
    // The seconds keep the phase they had while the clock ran: the cycle
    // that found it standing, come late, has the first of them, and the
    // next is due at its own time, so no second goes without its cycle.
    const std::int64_t second = (mono - l.still_since_ms) / 1000;
    if (second <= l.still_seconds) return false;
    l.still_seconds = second;
    s.still_stamp = l.still_from + std::uint32_t(second + l.still_set_s);
    return true;
}

bool Host::loop_over(Loop& l) {
    return (!std::exchange(l.stop_looked_at, false) && stop_requested(l.stop_fd)) ||
           (options_.duration_s > 0 && l.run_s() >= options_.duration_s);
}

// One turn: the port read, the second's cycle, then the plug-ins' requests,
// the operator and the window. A modal dialog of the window runs further
// turns from its own loop (serve_turn), so the recording goes on while it is
// open; those come only while this turn is past its read and cycle, never
// inside them.
bool Host::turn(Loop& l) {
    State& s = *state_;
    if (l.ending) return false;
    if (l.reading) return true;
    if (loop_over(l)) {
        l.ending = true;
        return false;
    }
    ++l.turns;
    struct Leave {
        int& turns;
        ~Leave() { --turns; }
    } leave{l.turns};
    {
        l.reading = true;
        struct Reading {
            bool& reading;
            ~Reading() { reading = false; }
        } in_read{l.reading};
        read_port(l);
        const std::int64_t turn_ms = os::clock().now_ms();
        const std::int64_t gap = turn_ms - std::exchange(l.turn_ms, turn_ms);
        if (gap <= kHeldTurnMs) l.ran_since_cycle_ms += gap;
        const std::uint32_t now = lib::get_local_time();
        // A step of the clock starts no cycle of its own: the second it
        // landed in is the clock's new count of the second the cycle had,
        // or of the next one when that began meanwhile.
        const std::int64_t step_s = watch_clock(l);
        const bool new_second = std::uint32_t(now - std::uint32_t(step_s)) != l.second;
        const bool due = keeps_second(l, now, new_second, step_s) || l.cycle_owed;
        // A second that turned while the host did not run comes before the
        // unit's next frame could: the unit is not silent for that, so the
        // cycle waits for its first frame or a while of listening.
        l.cycle_owed = due && s.frames_in_cycle == 0 && !s.in_silence && l.ran_since_cycle_ms < kListenMs;
        if (due && !l.cycle_owed) {
            l.ran_since_cycle_ms = 0;
            l.second = now;
            l.cycle_ms = os::clock().now_ms();
            l.cycle_wall_ms = os::wall_ms();
            // While the clock stands still the cycle's second is the one
            // counted for it.
            l.cycle_second = s.clock_still ? s.still_stamp : now;
            on_second(l, l.cycle_second);
        }
        l.second = now;
    }
    if (!l.shown) {
        l.shown = true;
        show_plugins();
    }
    // The plug-ins' posted work and requests, then the operator.
    try {
        for (int request : s.requests->take()) answer_trip_request(request);
        // The operator presses nothing behind an open dialog: his presses
        // wait until it has closed. Each press says its own second: on a
        // slow machine two that are due may come in one turn, and what the
        // plug-in times is when each really came.
        for (double at = l.run_s();
             l.turns == 1 && s.next_press < options_.presses.size() && options_.presses[s.next_press].first <= at;
             at = l.run_s())
            press(options_.presses[s.next_press++].second, at);
    } catch (const std::exception& e) {
        log_error(std::string("request: ") + e.what());
    }
    if (on_turn) on_turn();
    return !l.ending;
}

void Host::read_port(Loop& l) {
    State& s = *state_;
    // A silent line is waited on together with the stop request and read
    // only once a byte comes: an empty read would pause after it and the
    // stop would be polled apart, three wake-ups where one does. Without a
    // window to keep answering, the wait lasts until the next second's cycle
    // is due (the plug-ins' posted work and requests then wait at most a
    // second too); a window is served as often as before. Only the
    // acquisition unit talks unasked: a plug-in's device (the cementing
    // station) answers requests that its read sends first.
    bool read_now = true;
    CommPort& port = s.protocols->get_port();
    // Every wait on the line, reads and writes alike, ends at a stop request.
    port.set_wake_fd(l.stop_fd);
    // Until the next cycle is due, and no longer than the run.
    const auto until_due = [&](int wait) {
        if (options_.duration_s <= 0) return wait;
        const double left = options_.duration_s - l.run_s();
        return static_cast<int>(std::clamp(left * 1000.0 + 1.0, 0.0, double(wait)));
    };
    if (s.in_silence && s.protocol == CommProtocols::console_protocol) {
        const int wait = until_due(on_turn ? kSilentWaitMs : l.ms_to_cycle());
        const CommPort::wait_result waited = port.wait_for_input(wait, l.stop_fd);
        read_now = waited == CommPort::wait_result::input;
        l.stop_looked_at = waited == CommPort::wait_result::timeout;
    }
    if (!read_now) return;
    CommIncomData d;
    // A line that trickles or stays silent never holds the cycle past its
    // second: the read ends when the next one is due, and a frame it cut is
    // read on from where it was next turn. A plug-in's device answers the
    // request its read sends, at that read's own pace (one exchange a second
    // of the monotonic clock, not of the wall clock the cycle keeps), under
    // the port's time-outs: a deadline of the cycle's would cut its answer.
    const bool paced = s.protocol == CommProtocols::console_protocol;
    if (paced) port.set_deadline(until_due(l.ms_to_cycle()));
    const bool read = s.protocols->read_data(s.protocol, &d);
    if (paced) port.clear_deadline();
    if (!read) {
        ++stats_.failed_reads;
        return;
    }
    try {
        on_frame(d);
    } catch (const std::exception& e) {
        log_error(std::string("frame: ") + e.what());
    }
}

void Host::on_second(Loop& l, std::uint32_t now) {
    State& s = *state_;
    try {
        cycle(now);
    } catch (const std::exception& e) {
        log_error(std::string("cycle: ") + e.what());
    }
    // The console's display follows the frame once a second, then a
    // configuration block when a plug-in has one.
    if (!s.in_silence) {
        s.protocols->send_data(s.protocol, &l.display);
        send_console_block();
    }
    reload_changed_table();
    // A silent line is waited on longer, so that a host with nothing to
    // record wakes a few times a second instead of ten; a byte that comes
    // ends the wait at once.
    if (s.in_silence != l.waiting_long) {
        l.waiting_long = s.in_silence;
        s.protocols->get_port().configure(57600, CommPort::parity_none, l.waiting_long ? kSilentWaitMs : kFrameWaitMs,
                                          2048, false);
    }
}

// Clean stop: nothing accepted is lost, unless the disk refuses it; then the
// stop still ends within its wait, or at once on a second signal.
int Host::stop(int stop_fd) {
    State& s = *state_;
    // What the signal left in the pipe is taken, so that a second signal
    // shows as a new one; two there are two signals already.
    long requests = 0;
    if (stop_fd >= 0) {
        char drained[64];
        for (ssize_t n; (n = ::read(stop_fd, drained, sizeof drained)) > 0;) requests += n;
    }
    int status = 0;
    RealTimeFile& w = *s.writer;
    const bool was_recording = s.recording;
    try {
        // The trip still open ends here; the writer then gets its bounded
        // wait before the hub is told the work is over.
        if (was_recording) end_trip(false);
    } catch (const std::exception& e) {
        log_error(std::string("stop: ") + e.what());
        status = 3;
    }
    StopProgress said(progress_);
    const SecondSignal second(stop_fd, requests > 1, [this, &w] {
        progress_("stop: a second signal; not waiting for the disk: the files not yet written stay as they were");
        os::abandon_replacements();
        w.cut_save_thread();
    });
    if (const long left = w.get_queued_records(); left > 0)
        said.waiting_for("stop: " + std::to_string(left) + " records left to write to " + s.well + " (waiting up to " +
                             std::to_string(stop_wait_ms / 1000) + " s)",
                         [&w] { return "stop: " + std::to_string(w.get_queued_records()) + " records left to write"; });
    const std::int64_t give_up = os::clock().now_ms() + stop_wait_ms;
    while (w.get_queue_size() > 0 && os::clock().now_ms() < give_up && !second.came())
        w.wait_until_written(std::chrono::milliseconds(100));
    w.stop_save_thread();
    stats_.queued_at_end = w.get_queue_size();
    const long unwritten = w.get_queued_records();
    try {
        if (was_recording) s.sys->after_work(s.well);
    } catch (const std::exception& e) {
        log_error(std::string("stop: ") + e.what());
        status = 3;
    }
    {
        // What the plug-ins could not write counts as the host's own records
        // do: the run did not keep everything.
        said.waiting_for("stop: waiting for the plug-ins' files to be written", [&said] {
            return "stop: still waiting for the plug-ins' files (" + std::to_string(said.seconds()) + " s)";
        });
        std::vector<std::string> unwritten;
        {
            lib::Locker hold(sys_lock_obj());
            s.sys->get_plugin_manager().call_event(reg::pe_unwritten_files, std::any(&unwritten));
        }
        for (const std::string& f : unwritten) log_error("station_host: a plug-in's file left unwritten: " + f);
        if (!unwritten.empty()) status = 3;
    }
    if (s.plugins_initialized) {
        // The plug-ins' exit writes their settings on this thread, a few
        // syncs each: said as it goes like every wait of the stop, and
        // before the state, which keeps what they hand the module list.
        said.waiting_for("stop: the plug-ins are writing their settings", [&said] {
            return "stop: still waiting for the plug-ins' settings (" + std::to_string(said.seconds()) + " s)";
        });
        lib::Locker hold(sys_lock_obj());
        // Once: the plug-ins are only freed at the run's end.
        s.plugins_initialized = false;
        s.sys->get_plugin_manager().for_each([](reg::RegPlugin* p) { p->finalize(); });
    }
    said.waiting_for("stop: saving the state to " + s.well, [&said] {
        return "stop: still saving the state (" + std::to_string(said.seconds()) + " s)";
    });
    save_state(lib::get_local_time());
    // The last state is on the disk before the host ends.
    s.saver->flush();
    said.waiting_for(second.came() ? "stop: the state is left as it was on the disk" : "stop: the state is saved", {});
    s.connections.clear();
    s.protocols->get_port().close();
    if (stats_.queued_at_end > 0) {
        log_error("station_host: " + std::to_string(unwritten) + " records in " + std::to_string(stats_.queued_at_end) +
                  " batches could not be written to " + s.well);
        status = 3;
    }
    if (second.came()) {
        // Whatever landed before it, the state of the stop did not.
        log_error("station_host: the stop was cut short by a second signal; what was not written by then is left as "
                  "it was on the disk");
        status = 3;
    }
    stats_.line_faults = s.protocols->get_port().line_faults();
    if (stats_.line_faults > 0) {
        log_error("station_host: the line " + s.port + " stopped taking bytes " + std::to_string(stats_.line_faults) +
                  " times; the seconds it held up were not all recorded");
        if (status == 0) status = 5;
    }
    if (stats_.frames == 0) {
        log_error("station_host: no frame came from the device on " + s.port + " in " + std::to_string(stats_.cycles) +
                  " s; nothing was recorded");
        if (status == 0) status = 4;
    }
    stats_.last_depth = s.ds->get_depth_z();
    progress_("summary: " + std::to_string(stats_.cycles) + " cycles, " + std::to_string(stats_.frames) + " frames, " +
              std::to_string(stats_.lost_blocks) + " lost blocks, " + std::to_string(stats_.quiet_cycles) +
              " s without data in " + std::to_string(stats_.silences) + " silences; records: " +
              std::to_string(stats_.time_records) + " time, " + std::to_string(stats_.fast_records) + " fast, " +
              std::to_string(stats_.depth_records) + " depth, " + std::to_string(stats_.lag_records) + " lag; depth " +
              fixed(stats_.first_depth, 2) + " -> " + fixed(stats_.last_depth, 2) + " m; files " + s.well);
    return status;
}

void Host::end_trip(bool finish) {
    State& s = *state_;
    RealTimeFile& w = *s.writer;
    // The samples since the last time record make one more: a stop loses
    // none of them.
    if (s.samples_since_time_record > 0 && !s.in_silence) w.save_time_values();
    s.samples_since_time_record = 0;
    stats_.lag_records += long(w.lag_lines().size());
    // The program's own stop must not wait on a failing disk here: it gives
    // the writer a bounded wait of its own afterwards.
    if (finish)
        w.flash_lag_data();
    else
        w.flash_lag_data(std::chrono::milliseconds(0));
    w.save_end_values();
    s.recording = false;
    if (!finish) return;
    s.sys->after_work(s.well);
    save_state(lib::get_local_time());
}

void Host::send_console_block() {
    State& s = *state_;
    if (s.protocol != CommProtocols::console_protocol) return;
    if (s.console_block.empty()) {
        lib::Locker hold(sys_lock_obj());
        s.sys->get_plugin_manager().for_each([&s](reg::RegPlugin* p) {
            if (s.console_block.empty()) p->send_data_to_pult(s.console_header, s.console_block);
        });
    }
    if (s.console_block.empty()) return;
    // Outside the hub lock: the port's lock comes first, the hub's inside it.
    // The console has just reported (the display went out on its frame), so
    // the block follows without waiting for further reports; one the line
    // refused is sent again next second.
    if (s.protocols->configure_pult1(s.console_header.c_str(), s.console_block.data(), int(s.console_block.size()),
                                     false)) {
        s.console_block.clear();
        s.console_header.clear();
    }
}

void Host::reload_changed_table() {
    State& s = *state_;
    if (s.table_path.empty()) return;
    std::error_code ec;
    const fs::file_time_type now = fs::last_write_time(s.table_path, ec);
    if (ec || now == s.table_time) return;
    s.table_time = now;
    try {
        ParTabl fresh;
        load_table(fs::path(s.table_path).parent_path().string(), fresh);
        {
            lib::Locker hold(sys_lock_obj());
            ParTabl& table = s.ds->get_par_tabl();
            // The same parameters, recalibrated: the positions the frame and
            // the files use stay valid only then.
            bool same = fresh.get_items_count() == table.get_items_count();
            for (int i = 0; same && i < table.get_items_count(); ++i)
                same = fresh.at(i).global_name == table.at(i).global_name;
            if (!same) {
                log_error("parameter table: " + s.table_path +
                          " now lists other parameters; they are taken at the next start");
                return;
            }
            for (int i = 0; i < table.get_items_count(); ++i) table[i] = fresh.at(i);
        }
        progress_("parameter table: " + s.table_path + " read again");
        s.sys->params_changed_signal();
    } catch (const std::exception& e) {
        log_error("parameter table: " + std::string(e.what()));
    }
}

bool Host::recording() const { return state_->recording; }
int Host::trip() const { return state_->trip; }
reg::System* Host::state_sys() const { return state_->sys; }
const std::string& Host::well() const { return state_->well; }

}  // namespace station_host
