/*
 * Builds and runs the recording hub's single root object. The System constructor creates every
 * long-lived component, passes each the pointers it needs and connects the frame signal to the
 * snapshot writer; sys() builds the root lazily, once, under a mutex. SystemHub and
 * SystemRealTimeHub give the protocols and the real-time writer access to the root and take the
 * process-wide sys_lock_obj() around reads of shared state. state_bytes(), load_from_file() and
 * assign() stream only the modules registered by then, so register_modules() comes first.
 * before_work() and after_work() bracket one trip's recording and notify every plug-in, and
 * on_data() fires new_frame_signal under the hub lock.
 */
#include "gti/registr_old/reg_system.h"

#include "gti/registr_old/InstrPipes/instr_items.h"
#include "gti/registr_old/all_params.h"
#include "gti/registr_old/calc_values.h"
#include "gti/registr_old/candle_counter.h"
#include "gti/registr_old/comm_hub.h"
#include "gti/registr_old/comm_protocols.h"
#include "gti/registr_old/config.h"
#include "gti/registr_old/data_storage.h"
#include "gti/registr_old/delayed_depth.h"
#include "gti/registr_old/err_log.h"
#include "gti/registr_old/formula.h"
#include "gti/registr_old/operations.h"
#include "gti/registr_old/par_tabl.h"
#include "gti/registr_old/param.h"
#include "gti/registr_old/pore_opt.h"
#include "gti/registr_old/pumps_tanks.h"
#include "gti/registr_old/race_total.h"
#include "gti/registr_old/real_time_file.h"
#include "gti/registr_old/reg_plugin_manager.h"
#include "gti/registr_old/registr_log.h"
#include "gti/registr_old/sound.h"
#include "gti/registr_old/text_storage.h"
#include "gti/registr_old/values.h"
#include "gti/registr_old/view_file.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/stream.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

// Allocated on the first call and never deleted, so the lock stays usable even during static
// destruction; C++11 makes this one-time initialization thread-safe.
lib::lock_object* sys_lock_obj() {
    static auto* lock = new lib::lock_object();
    return lock;
}

// A second lock built the same way and distinct from sys_lock_obj(); nothing in this file takes
// it.
lib::lock_object* file_lock_obj() {
    static auto* lock = new lib::lock_object();
    return lock;
}

namespace reg {

namespace {

// Puts a component that streams itself but is no module into the list.
template <class T>
class SerialAdapter : public virtual lib::ModuleBaseOld, public lib::SerialModuleBase {
public:
    // Holds a reference only: the target must outlive the adapter. In register_modules the target
    // is the storage's parameter table, which the root owns alongside adapters_.
    explicit SerialAdapter(T& target) : target_(target) {}
    void get_serial_list(lib::serial_list& list, unsigned param) override { target_.get_serial_list(list, param); }
    void get_serial_name(AnsiString& name) override { target_.get_serial_name(name); }

private:
    T& target_;
};

// Stores v least significant byte first, whatever the host's byte order; 0x01020304 becomes 04 03
// 02 01.
void put_int32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

// Narrows to single precision, then stores the float's bits little-endian; memcpy copies the bits
// without breaking aliasing rules. For example, 1.0 has the bits 0x3F800000 and is written as 00
// 00 80 3F.
void put_float(char* p, double v) {
    float f = static_cast<float>(v);
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put_int32(p, u);
}

// "/opt/st" becomes "/opt/st/"; a folder ending in '/' or '\\' is unchanged. An empty folder stays
// empty, so sys_file("") gives a bare "sys.bin", which is relative to the working directory.
AnsiString with_slash(AnsiString folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

}  // namespace

// ---- what the protocols read of the hub ----------------------------------

namespace {

// Reads the root's components when a packet is built, never while the root
// is being built.
class SystemHub : public hardware::HubAccess {
public:
    // Built inside System's constructor, so it only stores the reference; every method reads the
    // root later.
    explicit SystemHub(System& root) : root_(root) {}

    void set_variable(const std::string& name, const std::string& text) override {
        root_.get_values().set_variable(name.c_str(), text);
    }
    std::string get_variable(const std::string& name) override { return root_.get_values().get_variable(name.c_str()); }
    double get_float_variable(const std::string& name) override {
        return root_.get_values().get_float_variable(name.c_str());
    }
    // Hands back the process-wide hub lock, so a protocol can hold it across several calls of its
    // own.
    lib::lock_object& hub_lock() override { return *sys_lock_obj(); }

    double get_average(const std::string& param) override {
        lib::Locker hold(sys_lock_obj());
        // Looks the averaged value up by the parameter's name, under the hub lock, so the frame
        // cannot change during the read.
        return root_.get_data_storage()[param.c_str()];
    }
    bool get_failure(const std::string& param) override {
        lib::Locker hold(sys_lock_obj());
        // Any nonzero flag for the name counts as a failure.
        return root_.get_data_storage().crush_flags[param] != 0;
    }
    double get_bottom_depth() override {
        lib::Locker hold(sys_lock_obj());
        return root_.get_data_storage().get_depth_z();
    }
    int get_operation() override {
        lib::Locker hold(sys_lock_obj());
        return root_.get_data_storage().get_operation();
    }

    // Scans every option the config enumerates for an INI name equal to option. Only double and
    // int options give a value; an unknown name or any other option type leaves 0. When several
    // options match, the last one wins.
    double get_config_value(const std::string& option) override {
        lib::Locker hold(sys_lock_obj());
        lib::options_list list;
        root_.get_config().enum_values(list);
        double value = 0;
        list.for_each([&](const lib::MetaClassPointer& item) {
            if (item->get_ini_name() != option) return;
            if (auto* f = dynamic_cast<lib::options_detailed::getter_n_setter<double>*>(item.get()))
                value = f->get_value();
            else if (auto* i = dynamic_cast<lib::options_detailed::getter_n_setter<int>*>(item.get()))
                value = i->get_value();
        });
        return value;
    }
    int get_indicator_code(int indicator) override {
        lib::Locker hold(sys_lock_obj());
        // Only indicators 0 to 7 are looked up; any other index returns -1 instead of reading
        // outside the values array.
        if (indicator < 0 || indicator >= 8) return -1;
        return root_.get_config().pult_indicator.values[static_cast<std::size_t>(indicator)];
    }
    bool get_limit_max(const std::string& param, double& max) override {
        lib::Locker hold(sys_lock_obj());
        MinMaxValue* row = root_.get_config().get_min_max().find(param.c_str());
        // When the parameter has no limits row, max is left untouched and false is returned.
        if (!row) return false;
        max = row->get_max();
        return true;
    }
    bool get_calibration(const std::string& param, hardware::Calibration& out) override {
        lib::Locker hold(sys_lock_obj());
        const ParTabl& table = root_.get_data_storage().get_par_tabl();
        int i = table.find_global(param);
        // A negative index means the parameter is not in the frame's table; out is then left as
        // the caller passed it.
        if (i < 0) return false;
        // The Param is copied, and the copy fills out: range becomes the gain, zero the offset.
        // Points are cleared first, so no stale points from an earlier call remain.
        Param p = table[i];
        out.gain = p.range;
        out.offset = p.zero;
        out.points.clear();
        for (const auto& point : p.points) out.points.emplace_back(point.x, point.y);
        return true;
    }

private:
    System& root_;
};

}  // namespace

// ---- what the real-time writer reads of the hub --------------------------

namespace {

class SystemRealTimeHub : public RealTimeHub {
public:
    explicit SystemRealTimeHub(System& root) : root_(root) {}

    void set_variable(const char* name, const AnsiString& value) override {
        root_.get_values().set_variable(name, value);
    }
    void log_error(const AnsiString& message) noexcept override { root_.get_err_log().add(message); }
    // out is reset to its defaults first, so any field not assigned below never keeps a caller's
    // old value. The well fields come from the pore options and the trip fields from the config,
    // all under one hold of the hub lock, so they describe a single moment.
    void trip_description(TripDescription& out) override {
        lib::Locker hold(sys_lock_obj());
        Config& cfg = root_.get_config();
        RaceInfoOld& race = cfg.get_race_info();
        out = TripDescription();
        const pore::Options& well = *root_.get_pore().get_options();
        out.oil_field = well.mestorozhdenie;
        out.well = well.nomer;
        out.well_category = well.kategoriya;
        out.area = well.ploshad;
        out.customer = well.zakazchik;
        out.drilling_unit = well.ubr;
        out.logging_party = well.partiya_gti;
        out.crew = well.otryad;
        out.pump = well.nasos;
        out.operator_name = well.operatory;
        out.foreman = well.master;
        out.pad = well.kust;
        out.well_diameter = well.well_diameter;
        out.race_number = cfg.nomer_dolbleniya;
        out.bit_number = race.bit_number;
        out.bit_type = race.bit_type;
        out.motor_size = race.motor_type;
        out.depth_step = cfg.depth_step;
        out.time_step = cfg.time_step;
        out.assembly = race.bha;
    }

private:
    System& root_;
};

}  // namespace

// ---- snapshot --------------------------------------------------------------

KarVoVrBur::KarVoVrBur(System* sys)
    : sys_(sys), lock_("kvb.dat"), connection_(sys->new_frame_signal.connect([this] { write_snapshot(); })) {}

// Runs on each emission of new_frame_signal. The five floats sit at offsets 0, 4, 8, 12 and 16 of
// the 20 bytes.
void KarVoVrBur::write_snapshot() {
    DataStorage& ds = sys_->get_data_storage();
    const auto& cur = ds.current_values;
    char bytes[20];
    put_float(bytes, ds.get_depth_z());
    put_float(bytes + 4, ds.get_depth_cur());
    put_float(bytes + 8, cur.value("вес_на_крюке"));
    put_float(bytes + 12, cur.value("тальблок"));
    put_float(bytes + 16, cur.value("давление_на_входе"));

    // The named lock guards only the file work; the values were already copied into bytes above.
    lib::Locker hold(&lock_);
    std::string path = os::native_path(sys_->get_exe_path() + "data/kvb.dat");
    // Rewritten in place every frame: readers poll it, and a sync a frame
    // would cost the disk more than a torn 20-byte snapshot costs them.
    // The bytes go over the old ones rather than into an emptied file:
    // emptying frees the file's block and makes the close write it back at
    // once, and a reader could find the file empty. The file stays open
    // while its name leads to it, so that a frame costs a look at the name
    // and a write instead of an open and a close: a waiting station spends
    // most of its time on such calls.
    const os::FileInfo named = os::file_info(path);
    std::int64_t size = named.size;
    // Reopens when the file is not open, when the name no longer exists, when the name now leads
    // to another device or inode, or when the path changed. For example, if kvb.dat is deleted and
    // created again, the inode differs and the next frame writes to the new file.
    if (!file_.is_open() || !named.exists || named.device != device_ || named.inode != inode_ || path != file_path_) {
        file_.close();
        os::OpenOptions options;
        options.share_rule = false;
        options.permissions = 0644;
        // When the open fails, the frame is skipped and file_ stays closed, so the next frame
        // tries again.
        if (file_.open(path, os::File::Mode::read_write, options) != os::File::Status::ok) return;
        // Identity and size are taken from the opened handle, not from the earlier lookup by name,
        // so they describe the file actually being written even if the name changed in between.
        const os::FileInfo opened = file_.info();
        device_ = opened.device;
        inode_ = opened.inode;
        size = opened.size;
        file_path_ = path;
    }
    // A failed write closes the file, which forces a fresh open on the next frame.
    if (!file_.write_at(0, bytes, sizeof bytes)) {
        file_.close();
        return;
    }
    // Truncates only a file longer than the snapshot: a leftover 64-byte file is cut to 20 bytes,
    // while a file of 20 bytes or fewer is never emptied. size comes from the lookup by name or,
    // after a reopen, from the opened file.
    if (size > static_cast<std::int64_t>(sizeof bytes)) (void)file_.truncate(sizeof bytes);
}

// ---- global settings -------------------------------------------------------

void GlobalIni::get_elements_list(lib::ini_options_elements& l) {
    // Three INI sections; s is reassigned between groups, so each add files its key under the
    // section named last.
    const char* s = "текущие_настройки";
    l.add(last_screen_name, s, "last_screen_name");
    l.add(well, s, "скважина");
    l.add(first_start, s, "first_start");
    l.add(show_instr_depth, s, "show_instr_depth");
    s = "MainWindow";
    l.add(show_digit_values, s, "show_digit_values");
    l.add(win_left, s, "win_left");
    l.add(win_top, s, "win_top");
    l.add(win_height, s, "win_height");
    l.add(win_width, s, "win_width");
    l.add(top_panel_type, s, "top_panel_type");
    l.add(show_relay_panel, s, "show_relay_panel");
    s = "пульт_бурильщика";
    l.add(pult_adc_voltage, s, "pult_adc_voltage");
}

// ---- the root --------------------------------------------------------------

System::System(const AnsiString& exe_folder) : exe_path_(with_slash(exe_folder)) {
    // The order of construction matters: rt_hub_ and hub_access_ exist before the components that
    // receive them, and values_ follows data_storage_, whose pointer it takes.
    config_ = std::make_unique<Config>();
    global_nums_ = std::make_unique<GlobalNums>();
    data_storage_ = std::make_unique<DataStorage>();
    pore_ = std::make_unique<pore::PoreOpt>();
    calc_values_ = std::make_unique<calc::CalcValues>();
    remarks_ = std::make_unique<text::Storage>(0);
    err_log_ = std::make_unique<ErrLog>();
    rt_hub_ = std::make_unique<SystemRealTimeHub>(*this);
    modules_ = std::make_unique<lib::ModuleList>();
    hub_access_ = std::make_unique<SystemHub>(*this);
    protocols_ = std::make_unique<CommProtocols>(hub_access_.get());
    sound_ = std::make_unique<Sound>(exe_path_);
    plugin_manager_ = std::make_unique<RegPluginManager>(this);
    view_file_ = std::make_unique<vf::ViewFile>();
    values_ = std::make_unique<Values>(data_storage_.get());
    // The log reads the trip number under the hub lock, never inside its own.
    registr_log_ = std::make_unique<RegistrLogOld>([config = config_.get()] {
        lib::Locker hold(sys_lock_obj());
        return config->nomer_dolbleniya;
    });
    global_ini_ = std::make_unique<GlobalIni>();
    calculator_ = std::make_unique<formula::Calculator>();
    operations_ = std::make_unique<Operations>();

    // Cross-wiring happens only after every component exists, so no component sees a half-built
    // neighbour.
    config_->attach(data_storage_.get(), values_.get());
    get_race_total().set_frame(data_storage_.get());
    calc_values_->attach({config_.get(), global_nums_.get(), err_log_.get(), pore_->get_instr()});
    data_storage_->set_mess_caller(&mess_caller_);
    data_storage_->get_real_time_file().set_hub(rt_hub_.get());

    // The view file pulls each sample from the root through this callback.
    view_file_->set_source([this](vf::Sample& sample) { fill_view_sample(sample); });

    err_log_->set_file_name(exe_path_ + "registr.errors.log");
    // Needs values_ and the calculation components, all of which are built above.
    fill_values_list();
    // Created last; its constructor connects to new_frame_signal, so snapshots begin with the
    // first on_data().
    snapshot_ = std::make_unique<KarVoVrBur>(this);
    reg_active_ = false;
}

// Defined here, where the component types are complete, because unique_ptr needs them complete to
// delete. Members are destroyed in reverse order of declaration.
System::~System() = default;

RaceTotal& System::get_race_total() { return calc_values_->get_race_total(); }
candles::CandleCounter& System::get_candle_counter() { return calc_values_->get_candle_counter(); }
NasosWork& System::get_nasos_work() { return calc_values_->get_nasos_work(); }
ObTrub& System::get_ob_trub() { return calc_values_->get_ob_trub(); }
VEmkOpts& System::get_tanks() { return calc_values_->get_tanks(); }
instr::Items& System::get_instr_items() { return *pore_->get_instr(); }

void System::register_modules() {
    // In the order the station has always registered them.
    calc::CalcValues& calc = *calc_values_;
    modules_->register_module("RaceTotal", &calc.get_race_total());
    modules_->register_module("DepthCalc", &calc.get_depth_calc());
    modules_->register_module("CandleCounter", &calc.get_candle_counter());
    modules_->register_module("NasosWork", &calc.get_nasos_work());
    modules_->register_module("ObTrub", &calc.get_ob_trub());
    modules_->register_module("VEmkOpt", &calc.get_tanks());
    modules_->register_module("DataStorage", data_storage_.get());
    modules_->register_module("AverageValues", &data_storage_->average_values);
    // The lookup keeps a repeated call from adding a second ParTabl adapter. adapters_ owns the
    // adapter, and since the vector stores unique_ptrs, the registered pointer stays valid when
    // the vector grows.
    if (!modules_->find("ParTabl")) {
        adapters_.push_back(std::make_unique<SerialAdapter<ParTabl>>(data_storage_->get_par_tabl()));
        modules_->register_module("ParTabl", adapters_.back().get());
    }
    modules_->register_module("DelayedDepth", &data_storage_->get_delayed_depth());
    modules_->register_module("RealTimeFile", &data_storage_->get_real_time_file());
    modules_->register_module("PoreOpts", pore_->get_options());
    modules_->register_module("PoreConstr", pore_->get_construction());
    modules_->register_module("TextRemarks", remarks_.get());
    modules_->register_module("MinMaxValues", &config_->get_min_max());
    modules_->register_module("PromerInstr2", pore_->get_instr());
    modules_->register_module("Sound", sound_.get());
    // The config's own modules are registered after all of the above.
    config_->register_modules(*modules_);
}

void System::fill_values_list() {
    // The hub's vocabulary, in the station's order.
    DataStorage* ds = data_storage_.get();
    pore::PoreOpt* well = pore_.get();
    instr::Items* instr = pore_->get_instr();
    pore::Construction* constr = pore_->get_construction();
    candles::CandleCounter* candles = &get_candle_counter();
    VEmkOpts* tanks = &get_tanks();
    DelayedDepth* lag = &ds->get_delayed_depth();
    RaceTotal* race = &get_race_total();
    Config* cfg = config_.get();
    Values& v = *values_;
    // Each getter captures raw pointers to components the root owns, so it stays valid while the
    // root lives and is evaluated only when the value is read. The type codes pass straight
    // through to ValueType.
    auto add = [&](const char* name, const char* title, const char* unit, int type, std::function<double()> get) {
        v.register_value(name, title, unit, ValueType(type), get);
    };
    add("pore.instr.total_count", "Общее количество свечей", "", 0,
        [instr] { return double(instr->get_total_count()); });
    add("pore.instr.total_len", "Общая длина инструмента", "м", 0, [instr] { return double(instr->get_total_len()); });
    add("candles.value", "Количество свечей", "", 3, [candles] { return double(candles->get()); });
    add("candles.pipe", "Количество трубок", "", 3, [candles] { return double(candles->get_pipe()); });
    add("candles.value_out", "Количество свечей вне скважины", "", 3, [candles] { return double(candles->get_out()); });
    add("candles.pipe_out", "Количество трубок вне скважины", "", 3,
        [candles] { return double(candles->get_out_pipe()); });
    add("ds.depth_z", "Глубина забоя", "м", 0, [ds] { return ds->get_depth_z(); });
    add("ds.depth_cur", "Глубина инструмента", "м", 0, [ds] { return ds->get_depth_cur(); });
    add("ds.depth_lag", "Задержанная глубина", "м", 0, [lag] { return lag->get_value(); });
    add("race.lag_time2", "Время до выхода метки", "", 2, [lag] { return double(lag->get_time_to_depth_out()); });
    // Re-read and narrowed to float on each evaluation, so a new coefficient shows at the next
    // read.
    auto kavern = [cfg] { return static_cast<float>(cfg->get_race_info().kavern_koeff); };
    add("pore.rastvor_volume", "V р-ра в скважине", "м3", 0,
        [well, candles, kavern] { return double(well->get_volume(candles->get(), candles->get_pipe(), kavern())); });
    add("pore.constr.total_len", "Длина ствола скважины", "м", 0, [constr] { return double(constr->get_total_len()); });
    add("pore.constr.total_volume", "Объём пустой скважины", "м3", 0,
        [constr, kavern] { return double(constr->get_volume(kavern())); });
    add("pore.constr.column_bottom", "Глубина спуска колонны", "м", 0,
        [constr] { return double(constr->get_column_bottom()); });
    add("race.prohodka", "Проходка за рейс", "м", 0, [race] { return race->get_prohodka(); });
    add("race.start", "Глубина начала рейса", "м", 0, [race] { return race->get_race_start(); });
    add("race.circ_time", "Время циркуляции", "", 1, [race] { return double(race->get_circ_time()); });
    add("race.nasos_rastvor_volume", "V перекаченного р-ра", "м3", 0,
        [race] { return race->get_nasos_rastvor_volume(); });
    add("race.spo_time", "Время СПО", "", 1, [race] { return double(race->get_spo_time()); });
    add("race.spo_up_time", "Время подъема инструмента", "", 1, [race] { return double(race->get_spo_up_time()); });
    add("race.spo_down_time", "Время спуска инструмента", "", 1, [race] { return double(race->get_spo_down_time()); });
    add("race.drill_time", "Время бурения", "", 1, [race] { return double(race->get_drill_time()); });
    add("race.registr_time", "Время регистрации", "", 1, [race] { return double(race->get_registr_time()); });
    add("race.prorab_time", "Время проработки", "", 1, [race] { return double(race->get_prorab_time()); });
    add("race.prom_time", "Время промывки", "", 1, [race] { return double(race->get_prom_time()); });
    add("race.other_time", "Прочее время", "", 1, [race] { return double(race->get_other_time()); });
    add("tanks.active_volume", "V р-ра в актив. ёмкостях", "м3", 0,
        [tanks] { return double(tanks->get_active_tank_v()); });
    add("tanks.doliv_volume", "V р-ра в долив. ёмкостях", "м3", 0,
        [tanks] { return double(tanks->get_whole_doliv_v()); });
    add("tanks.in_volume", "V р-ра в приёмных ёмкостях", "м3", 0,
        [tanks] { return double(tanks->get_total_in_tank()); });
    add("tanks.whole_volume", "V р-ра во всех ёмкостях", "м3", 0,
        [tanks] { return double(tanks->get_whole_tank_v()); });
    add("config.race_info.doloto_diametr", "Диаметр долота", "мм", 0,
        [cfg] { return cfg->get_race_info().bit_diameter; });
    add("config.race_info.kavern_koeff", "Коэффициент кавернозности", "", 0,
        [cfg] { return cfg->get_race_info().kavern_koeff; });
    add("ds.depth_uz", "Над забоем", "м", 0, [ds] { return ds->get_depth_uz(); });
    add("config.w_kol", "Общий вес колонны", "т", 0, [cfg] { return double(cfg->w_kol); });
}

AnsiString System::sys_file(const AnsiString& folder) const {
    // The stations pass folders that end in a separator; one that does not
    // still names the file inside it.
    return with_slash(folder) + "sys.bin";
}

// The version is written as four little-endian bytes, then the module list streams itself, given
// the hub lock to take. Exceptions reach the caller; the one-argument save_to_file catches them.
std::vector<std::uint8_t> System::state_bytes() {
    rtl::MemoryStream stream;
    char version[4];
    put_int32(version, static_cast<std::uint32_t>(modules_->get_version()));
    stream.WriteBuffer(version, 4);
    modules_->serialize(&stream, sys_lock_obj(), 1);
    return std::move(stream.bytes());
}

// If the bytes cannot be built, the failure is logged and the existing file is not touched.
void System::save_to_file(const AnsiString& folder) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = state_bytes();
    } catch (const std::exception& e) {
        err_log_->add("System::save_to_file : Ошибка записи в файл '" + sys_file(folder) + "': " + e.what());
        return;
    } catch (...) {
        err_log_->add("System::save_to_file : Ошибка записи в файл '" + sys_file(folder) + "'");
        return;
    }
    save_to_file(folder, bytes);
}

void System::save_to_file(const AnsiString& folder, const std::vector<std::uint8_t>& bytes) {
    const AnsiString path = sys_file(folder);
    try {
        // A failure is logged with the path and is not rethrown.
        rtl::write_file_atomic(os::native_path(path),
                               [&](rtl::Stream& stream) { stream.WriteBuffer(bytes.data(), bytes.size()); });
    } catch (const std::exception& e) {
        err_log_->add("System::save_to_file : Ошибка записи в файл '" + path + "': " + e.what());
    } catch (...) {
        err_log_->add("System::save_to_file : Ошибка записи в файл '" + path + "'");
    }
}

void System::load_from_file(const AnsiString& folder) {
    const AnsiString path = sys_file(folder);
    try {
        // The hub lock is held for the whole read, so no frame sees modules that are only partly
        // loaded.
        lib::Locker hold(sys_lock_obj());
        rtl::FileStream stream(os::native_path(path), rtl::FileStream::Mode::fmOpenRead);
        unsigned char b[4];
        stream.ReadBuffer(b, 4);
        // Assembles a little-endian int32; b[3] is made unsigned before its shift, so high bytes
        // do not overflow a signed int. For example, 06 04 00 00 gives 1030.
        std::int32_t version =
            static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
        // On a version mismatch, nothing is deserialized: the throw lands in the handler below,
        // which logs it.
        if (version != modules_->get_version()) throw std::runtime_error("Не совпадает версия файла копии системы");
        // Errors reported through this callback are logged with the path.
        modules_->deserialize(&stream, 1, [&](const std::string& error) {
            err_log_->add("System::load_from_file : '" + path + "': " + error);
        });
    } catch (const std::exception& e) {
        err_log_->add("System::load_from_file : Ошибка чтения из файла '" + path + "': " + e.what());
    } catch (...) {
        err_log_->add("System::load_from_file : Ошибка чтения из файла '" + path + "'");
    }
}

void System::assign(System& other) {
    rtl::MemoryStream stream;
    // The other root is serialized with the lock handed to serialize; the stream is rewound, then
    // read into this root's modules while the lock is held here.
    other.modules_->serialize(&stream, sys_lock_obj(), 1);
    stream.SetPosition(0);
    lib::Locker hold(sys_lock_obj());
    modules_->deserialize(&stream, 1, [&](const std::string& error) { err_log_->add("System::assign : " + error); });
}

void System::before_work(int race_num, bool load, const AnsiString& folder) {
    // Held throughout, including while the plug-ins run their start_registration.
    lib::Locker hold(sys_lock_obj());
    values_->set_variable("race_num", rtl::IntToStr(race_num));
    if (load) {
        // A reload never moves the current depths.
        double depth_z = data_storage_->get_depth_z();
        double depth_cur = data_storage_->get_depth_cur();
        load_from_file(folder);
        data_storage_->restore_depths(depth_z, depth_cur);
    } else {
        // A fresh trip clears the delayed depth and the trip totals, then starts the totals
        // counting.
        data_storage_->get_delayed_depth().clear();
        get_race_total().clear_values();
        get_race_total().start();
    }
    plugin_manager_->for_each([race_num, load](RegPlugin* p) { p->start_registration(race_num, load); });
    // Recording is marked active only after every plug-in has been told.
    reg_active_ = true;
}

void System::after_work(const AnsiString&) {
    lib::Locker hold(sys_lock_obj());
    // Stops the totals and notifies every plug-in, under the hub lock, before recording is marked
    // inactive.
    get_race_total().stop();
    plugin_manager_->for_each([](RegPlugin* p) { p->stop_registration(); });
    reg_active_ = false;
}

void System::on_data() {
    lib::Locker hold(sys_lock_obj());
    // Every slot, the snapshot writer included, runs while this thread holds the hub lock.
    new_frame_signal();
}

void System::fill_host_data(HostData& data) {
    data.show_recalibration = reg_active_;
    CommProtocols* protocols = protocols_.get();
    // The callback captures the protocols pointer, which stays valid while the root lives.
    data.read_channel = [protocols](int channel) { return protocols->get_last_adc_value(channel); };
}

void System::fill_view_sample(vf::Sample& sample) {
    {
        lib::Locker hold(sys_lock_obj());
        // Stands plus tenths for pipes: 12 stands and 3 pipes give 12.3. Only the counter is read
        // under the lock.
        sample.pipes = get_candle_counter().get() + get_candle_counter().get_pipe() * 0.1;
    }
    DataStorage& ds = *data_storage_;
    sample.depth_z = ds.get_depth_z();
    sample.depth_cur = ds.get_depth_cur();
    sample.depth_lag = ds.get_delayed_depth().get_value();
    // Columns are numbers of the registry of all parameters, not positions
    // in the station's table.
    const ParTabl& table = ds.get_par_tabl();
    const AllParams& all = get_all_params();
    for (int i = 0; i < table.get_items_count(); ++i) {
        int n = all.get_param_number(table.at(i).global_name);
        // average_values is indexed by table position, while the sample is keyed by registry
        // number. Names missing from the registry (negative) and numbers at or above
        // vf::max_params are dropped.
        if (n >= 0 && n < vf::max_params) sample.values.emplace_back(n, ds.average_values[i]);
    }
}

void System::fill_cur_files_list() {
    // Rebuilt from the writer's four current file names: empty names are skipped, and the set
    // merges duplicates.
    cur_files_.clear();
    RealTimeFile& writer = data_storage_->get_real_time_file();
    for (const AnsiString* name : {&writer.get_time_file_name(), &writer.get_depth_file_name(),
                                   &writer.get_lag_file_name(), &writer.get_fast_file_name()})
        if (!name->empty()) cur_files_.insert(*name);
}

}  // namespace reg

namespace {
// The mutex serializes construction; g_root publishes the finished root, and g_builder records
// which thread is building it.
std::mutex g_build_mutex;
std::atomic<reg::System*> g_root{nullptr};
std::atomic<std::thread::id> g_builder{};
}  // namespace

reg::System* sys() {
    // Fast path: once the root is published, no lock is taken.
    if (auto* root = g_root.load(std::memory_order_acquire)) return root;
    // A call from the building thread throws instead of deadlocking on g_build_mutex.
    if (g_builder.load() == std::this_thread::get_id())
        throw std::logic_error("sys(): the root object was asked for while it is being built");
    std::lock_guard<std::mutex> hold(g_build_mutex);
    // Checked again under the mutex, since another thread may have finished construction while
    // this one waited.
    if (auto* root = g_root.load(std::memory_order_acquire)) return root;
    // Recorded before construction, so a constructor on this thread that calls sys() hits the
    // check above.
    g_builder.store(std::this_thread::get_id());
    try {
        auto* root = new reg::System(os::program_dir());
        // The release store pairs with the acquire loads, so a thread that sees the pointer also
        // sees the fully built root.
        g_root.store(root, std::memory_order_release);
    } catch (...) {
        // On failure the builder mark is cleared and g_root stays null, so the next call tries
        // again.
        g_builder.store(std::thread::id());
        throw;
    }
    g_builder.store(std::thread::id());
    return g_root.load();
}
