#pragma once
// CementPlugin: the cementing plug-in object. It declares the job's
// parameters, puts the cementing-control station's protocol into the hub's
// table, follows the job (wells, stages, the programme's elements) and
// integrates the pumped volumes each data cycle.
//
// Threads: the hub's reading thread runs the station exchange (it only
// takes the packet values the main thread published); data() runs on the
// host's cycle and only posts the data cycle to the main thread; everything
// else runs on the main thread. Hub values are touched under sys_lock_obj().

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gti/registr_old/InstrPipes/instr_items.h"
#include "gti/registr_old/pore_opt.h"
#include "gti/registr_old/reg_plugin.h"
#include "library/snapshot_writer.h"
#include "plugins/cement/cement_data.h"
#include "plugins/cement/cement_protocol.h"
#include "plugins/cement/cement_sections.h"

class TCementForm;

namespace cement {
// Requests to the host (message 1033's wParam).
constexpr int host_message = 1033;
constexpr int request_new_trip = 0, request_continue = 1, request_stop = 2;
// Commands of the dispatcher.
constexpr int cmd_settings = 7, cmd_next = 8, cmd_back = 9, cmd_report = 10;
}  // namespace cement

// The live values of the data cycle and what the section calculation uses:
// written on the main thread, copied whole by readers under its lock.
struct CementLiveData {
    instr::Items instr;
    std::vector<pore::PoreSection> sections;
    std::map<AnsiString, float> values;
    // No good frame from the station within a frame's hold: the values are
    // the last it gave; silent_since is the date-time the silence began.
    bool stale = false;
    double silent_since = 0;

    // A name not held reads 0.
    float get(const AnsiString& name) const;
};

class CementPlugin : public reg::RegPlugin {
public:
    CementPlugin();
    ~CementPlugin() override;

    void fill_plugin_info(reg::PluginInfo& info) override;
    void start_registration(int race_num, bool load) override;
    void stop_registration() override;
    void data() override;
    void show(bool first) override;
    void init() override;
    void finalize() override;
    void event(reg::PluginEventType type, const std::any& payload) override;
    ui::TForm* get_form() override;
    void before_new_pore() override;

    virtual void reserved_operation();
    virtual AnsiString class_name() const;
    virtual void enum_plan_options(lib::options_list& list);

    // ---- the job (main thread) ---------------------------------------------
    void command(int cmd);
    // One data cycle; with store a curve point is added while an element runs
    // and the station's good frames vouch for the cycle.
    void data_cycle(bool store);
    void add_point(double t, const std::map<AnsiString, float>& values);
    // Recomputes the volumes of the points stored between the date-times a
    // and b (b 0: up to the last point).
    void reintegrate(double a, double b);
    void make_element_report(int i, bool remake);
    // What the settings dialog's OK leads to: the fluids saved, the reports
    // of the stage remade, the density channel aligned with its mode.
    void apply_settings();
    // The settings dialog; true when the operator closed it with OK. Unset:
    // TCementOptionsForm on the job.
    std::function<bool()> settings_dialog;
    bool run_settings_dialog();
    // Hands the shown monitor the published values, the programme and the
    // profile, and repaints its chart.
    void refresh_window();
    // The stage's report data, diagram and remarks, handed to the saver.
    void save_report_data();

    void new_well(const AnsiString& name);
    void continue_well(const AnsiString& name);
    void finish_well();
    void new_stage(int n);
    void continue_stage(int n);
    void finish_stage(bool ask);

    // File routines with their log lines.
    void save_fluids(const std::string& path);
    void load_fluids(const std::string& path);
    void save_programme(const std::string& path);
    bool load_programme(const std::string& path);
    void save_points(const std::string& path, bool said = true);
    void load_points(const std::string& path);
    void load_last_stage(const std::string& path);
    void save_last_stage(const std::string& path);
    bool load_view_settings(const std::string& path);
    void save_view_settings(const std::string& path);

    // ---- paths ---------------------------------------------------------------
    std::string exe_folder() const;  // with its separator
    std::string fluids_path() const;
    std::string cement_folder() const;  // with its separator
    std::string settings_path() const;
    std::string programme_path(int n) const;
    std::string points_path(int n) const;
    std::string report_base(int n) const;

    // ---- state the window and the tests read ---------------------------------
    CementData& job() { return data_; }
    ChartPoints& points() { return points_; }
    const SectionsResult& sections() const { return sections_; }
    const AnsiString& calc_error() const { return calc_error_; }
    const AnsiString& well_name() const { return well_; }
    CementLiveData live() const;
    float live_value(const AnsiString& name) const;
    cement::StationLink& link() { return link_; }
    bool registration_running() const { return registration_; }
    bool may_start() const { return may_start_; }
    bool continuing() const { return continuing_; }
    bool finish_requested() const { return finish_requested_; }
    bool window_shown() const { return window_shown_; }
    int protocol_row() const { return protocol_row_; }

    // The job's files that could not be written (a full or read-only disk, a
    // link planted in a file's place), as "<file>: <cause>". What they
    // should hold is kept in memory and written again at every later save
    // and at the stop.
    std::vector<std::string> unwritten_files() const;
    // Waits until every file of the job handed to the saver has been
    // written, and takes what came of them. Before the files are read back
    // (a well continued, the report program) and at the end.
    void finish_saves();
    // The longest time between two saves of the points while a stage runs,
    // s: what a crash can lose.
    static constexpr double points_save_interval = 5.0;
    // The largest calibration file an element loads; a table of points is a
    // few kilobytes.
    static constexpr std::uint64_t max_calibration_bytes = std::uint64_t{1} << 20;
    // The largest report data a restarted station reads to tell whether they
    // lag the stage's files; the station writes some kilobytes.
    static constexpr std::int64_t max_report_data_read = std::int64_t{1} << 20;
    // The report program the monitor's "Отчет" starts: beside the running
    // program, where the station's programs are installed (tests name a
    // folder of their own).
    std::string report_program() const;
    void set_programs_folder(std::string folder) { programs_folder_ = std::move(folder); }

    // The cycles' steps are measured on os::clock(), as the line's frames
    // are. The date-time of points and element times: rtl::Now() unless set.
    void set_date_time_source(std::function<double()> now) { date_time_ = std::move(now); }
    // The longest step one cycle integrates over, s.
    static constexpr double max_cycle_step = 10.0;

private:
    // The root the host handed in; its absence is a fault of the caller.
    reg::System& hub() const;
    void log(const AnsiString& text);
    // What writes a job file from a snapshot taken on the plug-in's thread:
    // run on the saver's thread; what it returns (when not empty) is said
    // in the log.
    using JobWrite = std::function<std::string()>;
    // A file of the job kept in memory after its write failed.
    struct KeptWrite {
        std::string key, file, cause;
        std::shared_ptr<const JobWrite> write;
    };
    // Hands a snapshot of a file of the job to the saver, after the files
    // kept earlier; what came of it is taken at a later turn (take_saves):
    // a failure keeps the file, said in the log and the monitor, and a
    // newer write of its key takes the kept one's place. The operator's
    // steps (Turn::ahead) go ahead of the points saved every few seconds
    // and of what is tried again, and land in the order they were handed
    // over: a step's write takes the place of one of its key still waiting
    // only where that is the last step waiting. One in order takes the
    // place of the one of its key still waiting in order.
    using Turn = lib::SnapshotWriter::Turn;
    void write_job_file(const std::string& key, const std::string& file, JobWrite write, Turn turn = Turn::ahead);
    void put_save(const std::string& key, const std::string& file, std::shared_ptr<const JobWrite> write,
                  Turn turn);
    // Hands again what was kept, but the file of skip_key.
    void write_kept(const std::string& skip_key = {});
    // What came of the writes handed over so far, as far as they got.
    void take_saves();
    void show_unwritten();
    void keep_programme(bool said = true, Turn turn = Turn::ahead);
    void keep_points(bool said = true, Turn turn = Turn::ahead);
    // The stage's report data, diagram and remarks (save_report_data) as
    // the recording stands (`how`), said in the log or not.
    void keep_report_data(bool said, Turn turn, cement::Recording how);
    // How the recording of the stage stands for its report data.
    cement::Recording recording_state() const;
    // The job as its files take it: a copy whose running element has the
    // values its own points give up to the last one (the element's sums go
    // on untouched); `reports` gets that element too.
    CementData job_as_recorded(std::map<int, bool>* reports = nullptr) const;
    // Points, programme and report data of a stage that records, in this
    // order: what a crash leaves can be reported.
    void keep_stage_meanwhile();
    // A stage found cut off (or whose report data lag its files) gets its
    // report data from what the disk holds; report data of the moment the
    // files hold, or of a later one, stay as they are.
    void report_what_the_disk_holds();
    void keep_last_stage();
    void keep_fluids();
    // An element's report values (its volume too but on a remake), the
    // job's at once; the programme's next write holds them (reported_).
    void element_report_values(int i, bool remake);
    // An element's volume, averages and pressure extremes from its own
    // recorded points (none measured without one).
    void values_from_points(int i);
    // What the continued stage's files left out: the values of the elements
    // ended without them and of one left running, from their points.
    void report_values_left_out();
    // Starts the plug-in's recording of its stage (the host records already).
    void begin_registration(int stage, bool load);
    // The running element's sums from the points stored since its start.
    void recount_running_element();
    // The element's calibration, read outside the hub lock.
    void load_calibration(const CementProgramElement& e);
    // Runs a file step; its failure is logged (naming the file) and the job
    // goes on. False when it failed.
    bool guarded(const std::function<void()>& step);
    // The well's cementing and report folders, made when missing.
    void ensure_folders() const;
    void next_element();
    void previous_element();
    void request_host(int wparam);
    // The report program, once the job's files handed over by then have
    // landed (at once when they have).
    void start_report_program();
    void start_report_when_saved();
    void run_report_program();
    // What the disk refused, tried again while no stage records.
    void write_kept_meanwhile();
    void align_density_parameter();
    void refresh_after_command();
    // The programme on the shown window, with whether it records and the
    // spans of the stage without points.
    void show_programme_on_form();
    void publish_packet();
    double now_date_time() const;
    // Follows the station's line at a cycle (mono on os::clock(), t its
    // date-time): true while good frames come; a silence's start and end
    // are logged, and its span kept for the stage's remarks.
    bool follow_line(std::int64_t mono, double t);
    void end_silence(double to);
    static std::string clock_text(double t);

    cement::StationLink link_;
    bool window_shown_ = false;
    CementData data_;
    TReportOptions report_;
    SectionsResult sections_;
    AnsiString calc_error_;
    ChartPoints points_;
    AnsiString well_;
    std::optional<std::int64_t> prev_cycle_;  // os::clock() ms
    std::optional<double> silent_since_;
    double recording_start_ = 0;
    mutable std::mutex live_mutex_;
    CementLiveData live_;
    bool may_start_ = false;
    bool finish_requested_ = false;
    bool registration_ = false;
    bool continuing_ = false;
    int protocol_row_ = -1;
    CommProtocols* protocols_ = nullptr;  // the table the row is in
    TCementForm* form_ = nullptr;
    std::function<double()> date_time_;
    std::shared_ptr<bool> alive_;
    std::vector<KeptWrite> kept_;
    // The elements of the stage whose report values were made here (true:
    // only a remake's, the averages as the file has them): each write of
    // the programme holds them, so an element's end and its values land in
    // one rewrite, and a newer snapshot never drops what an older one that
    // waited or failed was to write.
    std::map<int, bool> reported_;
    // os::clock() ms of the last save of the points.
    std::optional<std::int64_t> points_saved_;
    // Between the host's start and stop of a recording, whether or not the
    // plug-in took part in it.
    bool host_recording_ = false;
    std::string programs_folder_;
    // The job's files are written on a thread of their own: a sync on a
    // busy disk can take seconds, and the operator's commands and the
    // points saved every few seconds run on the host's cycle. One thread
    // writes them one at a time: what the operator's steps hand over (an
    // element's end, the stop, the settings) in the order it was handed
    // over, ahead of the points saved every few seconds and of what is
    // tried again. A step's files land in the order they were handed over
    // in (the stop's points never before an element's end handed over
    // earlier); a step's newer snapshot of a file takes the older one's
    // place only where nothing was handed over after it, so each step hands
    // each of its files over once. One saved every few seconds takes the
    // place of the one still waiting in its turn, and waits behind every
    // step. So an older snapshot never lands over a newer one. What came
    // of each is taken back here.
    struct SaveDone {
        std::string key, file, cause, note;  // cause: empty when written
        std::uint64_t generation = 0;
        std::shared_ptr<const JobWrite> write;
    };
    void save_points_meanwhile();
    // os::clock() ms of the last try of what was kept while no stage records.
    std::optional<std::int64_t> kept_tried_;
    // The saves the report program waits for (SnapshotWriter::handed()).
    std::optional<std::uint64_t> report_after_;
    // The newest write handed over of each key not yet taken back.
    std::map<std::string, std::uint64_t> pending_;
    std::uint64_t generation_ = 0;
    std::mutex saves_done_mutex_;
    std::vector<SaveDone> saves_done_;
    // Last: it ends first, writing what waits while the rest still stands.
    std::unique_ptr<lib::SnapshotWriter> saver_;
};

// The one plug-in object of the library (null when none lives).
CementPlugin* cement_plugin();

extern "C" lib::PluginBase* _reg_plugin(std::intptr_t handle);
