// The host's side of the real-time writer: accumulation, records, lag lines,
// trip texts and the module stream. The write thread's side is in
// real_time_file_write.cpp.

#include "gti/registr_old/real_time_file.h"

#include "gti/registr_old/all_params.h"
#include "gti/registr_old/data_storage.h"
#include "gti/registr_old/delayed_depth.h"
#include "gti/registr_old/par_tabl.h"
#include "library/io/binary_stream.h"
#include "library/serial/serial_list.h"
#include "library/time_conv.h"
#include "platform/os/error_log.h"
#include "platform/os/file.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/string_list.h"

#include <algorithm>
#include <filesystem>

// Turns the frame's per-tick parameter values into file records and hands them to a background
// writer. Each tick, store_values_for_file adds samples into four accumulators (time, depth, lag,
// fast); each save call then reads one accumulator into a record, starts its next interval and
// pushes the record as a batch onto queue_, which the write thread drains. Depth saves also leave
// lag lines that save_lag_depth_values releases one at a time once their lift and delay have run
// out. Trip texts, parameter headers and the module stream go through the same queue and
// accumulators. calculate_file_names must run first: until then every save is refused and one
// warning is logged.
std::uint32_t RealTimeFrame::local_time() const { return lib::get_local_time(); }

namespace {

// The name without its folder.
AnsiString bare_name(const AnsiString& path) {
    // Either separator counts, so "C:\\a/b.x" gives "b.x"; a path with no separator comes back
    // whole.
    const std::size_t sep = path.find_last_of("/\\");
    return sep == AnsiString::npos ? path : path.substr(sep + 1);
}

// The lists match when a's source count equals b's size and each of a's first a.size() entries
// agrees with b's entry on the six compared fields; kind and any other field are not compared.
bool same_params(const StoredParamsProvider& a, const std::vector<Param>& b) {
    if (a.source_size() != static_cast<int>(b.size())) return false;
    for (int i = 0; i < a.size(); ++i) {
        const Param& x = a.at(i);
        const Param& y = b[static_cast<std::size_t>(i)];
        if (x.global_name != y.global_name || x.name != y.name || x.short_name != y.short_name || x.units != y.units ||
            x.min_value != y.min_value || x.max_value != y.max_value)
            return false;
    }
    return true;
}

// Some of a list's parameters, in the list's order: those something fed.
class SubsetProvider : public ParamsProvider {
public:
    // Only references are kept, so the source and the positions must outlive the provider;
    // current_params and fast_params build it as a temporary over member vectors.
    SubsetProvider(const ParamsProvider& source, const std::vector<int>& positions)
        : source_(source), positions_(positions) {}
    int size() const override { return static_cast<int>(positions_.size()); }
    // Index i goes through positions: with positions {0, 3}, at(1) is source.at(3). There is no
    // range check.
    const Param& at(int i) const override { return source_.at(positions_[static_cast<std::size_t>(i)]); }

private:
    const ParamsProvider& source_;
    const std::vector<int>& positions_;
};

// A lag line in its stream form: depth, remaining lift, values, parameters,
// delay counter.
struct SerialLagLine {
    double depth = 0.0;
    double lift = 0.0;
    std::vector<double> values;
    std::vector<Param> params;
    std::int32_t delay = 0;

    // One chain serves both directions, so the field order here is the stream layout; reordering
    // it breaks every stream already written.
    void get_serial_list(lib::serial_list& list) { list | depth | lift | values | params | delay; }
};

// The hub's frame as the writer samples it.
class DataStorageFrame : public RealTimeFrame {
public:
    // The storage is referenced, not copied, so every call reads its current state.
    explicit DataStorageFrame(DataStorage& storage) : storage_(storage) {}
    const ParTabl& par_tabl() const override { return storage_.get_par_tabl(); }
    // The average comes from the storage's indexer, while the current value and the fed flag come
    // from current_values.
    double average_value(int number) override { return storage_[number]; }
    double current_value(int number) override { return storage_.current_values.value(number); }
    bool fed(int number) const override { return storage_.current_values.fed(number); }
    double depth_z() const override { return storage_.get_depth_z(); }
    double depth_cur() const override { return storage_.get_depth_cur(); }
    double lag_depth() const override { return storage_.get_delayed_depth().get_value(); }
    OperType operation() const override { return storage_.get_set_operation(); }
    bool lag_moving() const override { return storage_.lag_moving; }
    bool depth_recording() const override { return storage_.depth_recording; }

private:
    DataStorage& storage_;
};

}  // namespace

// frame_ is bound to *own_frame_, which is only valid if own_frame_ is declared before frame_ in
// the class. With no hub, logs go to the system log, set_filenames_to_values does nothing and trip
// texts use a default description.
RealTimeFile::RealTimeFile(DataStorage& frame)
    : own_frame_(std::make_unique<DataStorageFrame>(frame)), frame_(*own_frame_), hub_(nullptr) {}

// The caller keeps ownership of the frame and the hub, and both must outlive this writer.
RealTimeFile::RealTimeFile(RealTimeFrame& frame, RealTimeHub* hub) : frame_(frame), hub_(hub) {}

RealTimeFile::~RealTimeFile() {
    // What is still queued is written before the writer goes, even when no
    // thread was running.
    if (!queue_.empty()) start_save_thread();
    // Stopping the thread comes before take_all, so whatever take_all still finds is what the
    // thread could not get into its file.
    stop_save_thread();
    const auto lost = queue_.take_all();
    if (lost.empty()) return;
    std::size_t records = 0;
    for (const auto& b : lost) records += b->records.size();
    // Only the first lost batch's file name is reported, along with the totals of batches and
    // records.
    log("RealTimeFile: данные не записаны, файл '" + lost.front()->file_name + "' недоступен: потеряно пакетов " +
        std::to_string(lost.size()) + ", записей " + std::to_string(records));
}

// noexcept because it runs from the destructor and from the catch blocks in fire and text_record.
void RealTimeFile::log(const AnsiString& message) const noexcept {
    if (hub_)
        hub_->log_error(message);
    else
        os::log_error(message);
}

// ---- names ----

void RealTimeFile::calculate_file_names(const AnsiString& prefix, int number) {
    AnsiString digits = std::to_string(number);
    // The number is padded to at least four digits: prefix "run" with 7 gives "run0007.realtim",
    // while 12345 stays "12345". used_file_ takes the prefix alone, as in "run.used".
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    const AnsiString base = prefix + digits;
    time_file_ = base + ".realtim";
    depth_file_ = base + ".realdep";
    lag_file_ = base + ".reallag";
    fast_file_ = base + ".fast.realtim";
    used_file_ = prefix + ".used";
    // After renaming, a later missing name warns once again.
    warned_unnamed_ = false;
}

void RealTimeFile::set_filenames_to_values() {
    // Only the time, depth and lag names are published; the fast file name is not.
    if (!hub_) return;
    hub_->set_variable("rtf.time_file_name", time_file_);
    hub_->set_variable("rtf.depth_file_name", depth_file_);
    hub_->set_variable("rtf.lag_file_name", lag_file_);
}

// ---- accumulation ----

void RealTimeFile::store_values_for_file() {
    const AllParams& registry = get_all_params();
    const int count = registry.get_items_count();
    const bool by_depth = frame_.depth_recording();
    // Every accumulator is sized to the registry count. The depth accumulator is sized only while
    // depth recording is on, so it can stay empty, and save_depth_values checks for that.
    time_values_.fit(count);
    lag_values_.fit(count);
    if (by_depth) depth_values_.fit(count);
    // The three files of the frame's own parameters in one pass: the
    // frame's numbers are the table's positions.
    const CurrParamsProvider table(frame_.par_tabl());
    const int n = table.size();
    for (int i = 0; i < n; ++i) {
        // What nothing fed is no sample: it neither enters a record nor
        // thins the average of the interval in which it is first fed.
        if (!frame_.fed(i)) continue;
        const Param& p = table.at(i);
        // table_numbers_ maps a table position and its global name to the registry number that
        // keys the accumulators.
        const int number = table_numbers_.number(i, p.global_name);
        FileStoredValue* t = time_values_.find(number);
        // A number that has no time accumulator is skipped for all three files.
        if (!t) continue;
        const double sample = frame_.average_value(i);
        const double current = frame_.current_value(i);
        FileStoredValues::add_sample(*t, p.kind, sample, current);
        // The lag and depth lookups are not checked for null; they count on all three having been
        // fitted to the same count just above.
        FileStoredValues::add_sample(*lag_values_.find(number), p.kind, sample, current);
        if (by_depth) FileStoredValues::add_sample(*depth_values_.find(number), p.kind, sample, current);
    }
    // The fast list is not in table order, so it goes through the general pass, which looks each
    // parameter up by name; fast_numbers_ persists between ticks.
    store_values_for_file(fast_values_, fast_provider_, fast_numbers_);
}

void RealTimeFile::store_values_for_file(FileStoredValues& acc, const ParamsProvider& provider) {
    // A fresh RegistryNumbers for each call, so nothing it holds survives the call.
    RegistryNumbers numbers;
    store_values_for_file(acc, provider, numbers);
}

void RealTimeFile::store_values_for_file(FileStoredValues& acc, const ParamsProvider& provider,
                                         RegistryNumbers& numbers) {
    acc.fit(get_all_params().get_items_count());
    const ParTabl& table = frame_.par_tabl();
    const int n = provider.size();
    for (int i = 0; i < n; ++i) {
        const Param& p = provider.at(i);
        FileStoredValue* entry = acc.find(numbers.number(i, p.global_name));
        if (!entry) continue;
        // A parameter the frame does not hold, or that nothing fed, has no
        // sample to give.
        const int b = table.find_global(p.global_name);
        if (b < 0 || !frame_.fed(b)) continue;
        FileStoredValues::add_sample(*entry, p.kind, frame_.average_value(b), frame_.current_value(b));
    }
}

// ---- records ----

std::shared_ptr<const StoredParamsProvider> RealTimeFile::current_params() {
    const CurrParamsProvider table(frame_.par_tabl());
    // The positions are rebuilt on every call, because which parameters are fed can change between
    // records.
    fed_positions_.clear();
    for (int i = 0; i < table.size(); ++i)
        if (frame_.fed(i)) fed_positions_.push_back(i);
    const SubsetProvider fed(table, fed_positions_);
    // A new snapshot is made only when the fed set differs. While it stays the same, every record
    // shares one list pointer, and release_params uses that pointer equality as its cache key.
    if (!current_snapshot_ || !current_snapshot_->matches(fed)) current_snapshot_ = StoredParamsProvider::snapshot(fed);
    return current_snapshot_;
}

std::shared_ptr<const StoredParamsProvider> RealTimeFile::fast_params() {
    const ParTabl& table = frame_.par_tabl();
    fast_fed_positions_.clear();
    // Here the positions index fast_provider_, not the table; a fast parameter counts as fed only
    // if the table holds it and something fed it.
    for (int i = 0; i < fast_provider_.size(); ++i) {
        const int b = table.find_global(fast_provider_.at(i).global_name);
        if (b >= 0 && frame_.fed(b)) fast_fed_positions_.push_back(i);
    }
    const SubsetProvider fed(fast_provider_, fast_fed_positions_);
    if (!fast_snapshot_ || !fast_snapshot_->matches(fed)) fast_snapshot_ = StoredParamsProvider::snapshot(fed);
    return fast_snapshot_;
}

std::shared_ptr<const StoredParamsProvider> RealTimeFile::whole_list(const AnsiString& file) {
    // The empty-name guard stops an unnamed fast file from matching another empty name. Every
    // other file gets the whole table, fed or not.
    if (!fast_file_.empty() && file == fast_file_) return StoredParamsProvider::snapshot(fast_provider_);
    return StoredParamsProvider::snapshot(CurrParamsProvider(frame_.par_tabl()));
}

unsigned char RealTimeFile::frame_operation() const { return static_cast<unsigned char>(frame_.operation()); }

std::shared_ptr<ValuesWriterRecord> RealTimeFile::calculate_save_values(
    FileStoredValues& acc, const std::shared_ptr<const StoredParamsProvider>& params, float value_depth,
    float bit_depth, float lag_depth, unsigned char operation, RegistryNumbers& numbers) {
    // An empty accumulator gives no record, and every caller then returns without queueing.
    if (acc.empty()) return nullptr;
    // Values follow params order. A parameter with no accumulator stays 0: with three params where
    // the second has none, the record is {v0, 0, v2}.
    std::vector<float> values(static_cast<std::size_t>(params->size()), 0.0f);
    for (int i = 0; i < params->size(); ++i) {
        FileStoredValue* entry = acc.find(numbers.number(i, params->at(i).global_name));
        if (!entry) continue;
        const float v = static_cast<float>(entry->calc());
        // last keeps the value just written.
        entry->last = v;
        values[static_cast<std::size_t>(i)] = v;
    }
    // The interval advances only after every value has been read, so all values in one record come
    // from the same interval.
    acc.next_interval();
    // An injected stamp_ takes the place of the frame's clock when it is set.
    return std::make_shared<ValuesWriterRecord>(stamp_ ? stamp_() : frame_.local_time(), value_depth, bit_depth,
                                                lag_depth, operation,
                                                std::move(values), params);
}

bool RealTimeFile::named(const AnsiString& file) {
    if (!file.empty()) return true;
    // The warning is logged once per naming; calculate_file_names clears the flag.
    if (!warned_unnamed_) log("RealTimeFile: имена файлов не заданы (calculate_file_names), записи не сохраняются");
    warned_unnamed_ = true;
    return false;
}

// One call makes one batch, so records passed together (a text and its header, or all flushed lag
// lines) reach the file together.
bool RealTimeFile::queue(const AnsiString& file, std::vector<std::shared_ptr<const OneRecord>> records) {
    if (!named(file)) return false;
    auto batch = std::make_shared<Records>();
    batch->file_name = file;
    batch->records = std::move(records);
    queue_.push(std::move(batch));
    return true;
}

void RealTimeFile::fire(SaveSignal& signal, const ValuesWriterRecord& record, const char* handler) {
    if (signal.empty()) return;
    // The handler gets a copy of the values, so changes it makes never reach the queued record.
    std::vector<float> values = record.values();
    try {
        // The operation is passed as char, the handler type's form.
        signal(record.get_provider().get(), record.value_depth(), record.bit_depth(), record.lag_depth(),
               static_cast<char>(record.operation()), &values);
    } catch (const std::exception& e) {
        log(AnsiString("Ошибка в ") + handler + " : " + e.what());
    } catch (...) {
        log(AnsiString("Ошибка в ") + handler);
    }
}

void RealTimeFile::warn_dropped(const AnsiString& file, const StoredParamsProvider& params) {
    // The warning is given only when the snapshot kept fewer parameters than its source held, and
    // only once per file name: insert().second is false on a repeat.
    if (params.dropped() <= 0 || file.empty() || !warned_files_.insert(file).second) return;
    log("RealTimeFile: в файл '" + file + "' записываются первые " + std::to_string(params.size()) + " параметров из " +
        std::to_string(params.source_size()) + ": больше программы чтения не принимают (слишком много параметров)");
}

void RealTimeFile::save_time_values() {
    // The name is checked before the accumulator is read, so samples keep building up until a name
    // is set rather than being dropped.
    if (!named(time_file_)) return;
    auto params = current_params();
    auto record = calculate_save_values(time_values_, params, static_cast<float>(frame_.depth_z()),
                                        static_cast<float>(frame_.depth_cur()), static_cast<float>(frame_.lag_depth()),
                                        frame_operation(), record_numbers_);
    if (!record) return;
    warn_dropped(time_file_, *params);
    // The record is queued before the handler runs, so a handler failure cannot keep it out of the
    // file.
    queue(time_file_, {record});
    fire(time_signal, *record, "on_save_time_data");
}

void RealTimeFile::save_depth_values(float depth, int delay) {
    // Empty when depth recording never sized the depth accumulator.
    if (depth_values_.empty()) return;
    if (!named(depth_file_)) return;
    auto params = current_params();
    // The record's value depth is the given depth; bit depth and lag depth come from the frame.
    auto record = calculate_save_values(depth_values_, params, depth, static_cast<float>(frame_.depth_cur()),
                                        static_cast<float>(frame_.lag_depth()), frame_operation(), record_numbers_);
    if (!record) return;
    warn_dropped(depth_file_, *params);
    queue(depth_file_, {record});
    fire(depth_signal, *record, "on_save_depth_data");

    LagFileStoredLine line;
    line.depth = depth;
    // Lift starts at the depth itself and shrinks by each call's lift: with depth 1500 and lift
    // 500 per moving call, it reaches 0 after three calls, and then delay counts down.
    line.lift = depth;
    line.delay = delay;
    line.params = params;
    // The line keeps the record's values and list so it can replay them into the lag accumulator
    // later.
    line.values.assign(record->values().begin(), record->values().end());
    lag_lines_.push_back(std::move(line));
}

// Each value becomes the only sample in its lag accumulator (sum set to the value, count 1). Names
// in keep are skipped, so those parameters keep what the lag accumulator gathered itself.
void RealTimeFile::restore_lag_line(const LagFileStoredLine& line, const rtl::StringList* keep) {
    for (int i = 0; i < line.params->size(); ++i) {
        const AnsiString& name = line.params->at(i).global_name;
        if (keep && keep->IndexOf(name) >= 0) continue;
        FileStoredValue* entry = lag_values_.find(lag_numbers_.number(i, name));
        if (!entry) continue;
        entry->sum = line.value(i);
        entry->count = 1;
    }
}

void RealTimeFile::save_lag_depth_values(const AnsiString& names, float lift) {
    if (lag_lines_.empty()) return;
    // Lift and delay advance only while the lag is moving, and for every waiting line, not just
    // the front one.
    if (frame_.lag_moving()) {
        for (LagFileStoredLine& line : lag_lines_) {
            // Lift is used up first; delay starts counting down only once lift has reached zero or
            // below.
            if (line.lift > 0.0)
                line.lift -= lift;
            else if (line.delay != 0)
                --line.delay;
        }
    }
    const LagFileStoredLine& front = lag_lines_.front();
    // Only the front line is tested, so at most one line leaves per call. A line with lift 0 and
    // delay 2 stays on the first moving call (delay becomes 1) and leaves on the second (delay
    // becomes 0).
    if (front.lift > 0.0 || front.delay >= 1) return;
    if (!named(lag_file_)) return;  // the line waits for a file to go to
    rtl::StringList keep;
    keep.SetCommaText(names);
    // A released line is always written, even into accumulators that never
    // had a sample (lines restored from the system state).
    lag_values_.fit(std::max<int>(get_all_params().get_items_count(), static_cast<int>(lag_values_.size())));
    restore_lag_line(front, &keep);
    // Value depth and lag depth are both the line's own depth; the list comes from release_params,
    // so kept names fed now are written too.
    auto record = calculate_save_values(lag_values_, release_params(front, keep), static_cast<float>(front.depth),
                                        static_cast<float>(frame_.depth_cur()), static_cast<float>(front.depth),
                                        frame_operation(), lag_numbers_);
    if (!record) return;
    warn_dropped(lag_file_, *front.params);
    queue(lag_file_, {record});
    // The line is popped only once its record is queued; if no record came, it stays at the front
    // for the next call.
    lag_lines_.pop_front();
    fire(lag_signal, *record, "on_save_lag_data");
}

// The result is the line's list followed by every parameter that is fed now, named in keep and
// missing from the line's list. Without such extras the line's own list is returned as it is.
std::shared_ptr<const StoredParamsProvider> RealTimeFile::release_params(const LagFileStoredLine& line,
                                                                         const rtl::StringList& keep) {
    std::vector<Param> extra;
    const auto fed = current_params();
    const auto& names = line.params->names();
    for (const Param& p : fed->params())
        if (keep.IndexOf(p.global_name) >= 0 && std::find(names.begin(), names.end(), p.global_name) == names.end())
            extra.push_back(p);
    if (extra.empty()) return line.params;
    // The cache is keyed by the line's list pointer and the fed snapshot pointer. Lines sharing
    // one list, released while the fed set is unchanged, reuse one joined list.
    if (release_cache_.line != line.params || release_cache_.fed != fed) {
        std::vector<Param> all = line.params->params();
        all.insert(all.end(), extra.begin(), extra.end());
        release_cache_ = {line.params, fed, StoredParamsProvider::snapshot(std::move(all))};
    }
    return release_cache_.joined;
}

void RealTimeFile::flash_lag_data(std::chrono::milliseconds wait) {
    // Every waiting line is written, whatever its lift or delay, and no keep list applies.
    if (lag_lines_.empty()) return;
    if (!named(lag_file_)) return;
    lag_values_.fit(std::max<int>(get_all_params().get_items_count(), static_cast<int>(lag_values_.size())));
    std::vector<std::shared_ptr<const OneRecord>> records;
    records.reserve(lag_lines_.size());
    for (const LagFileStoredLine& line : lag_lines_) {
        restore_lag_line(line, nullptr);
        records.push_back(calculate_save_values(lag_values_, line.params, static_cast<float>(line.depth),
                                                static_cast<float>(frame_.depth_cur()), static_cast<float>(line.depth),
                                                2, lag_numbers_));
        warn_dropped(lag_file_, *line.params);
    }
    // All the lines go as one batch, and the list is cleared even though a null record may be
    // among them.
    queue(lag_file_, std::move(records));
    lag_lines_.clear();
    // The end of a trip: give the write thread up to a minute to get the
    // lines into the file. Without a thread nothing would drain them.
    if (thread_ && wait.count() > 0) queue_.wait_until_empty(wait);
}

void RealTimeFile::save_fast_file() {
    // Unlike the other saves, the fast save fires no handler.
    if (!named(fast_file_)) return;
    auto params = fast_params();
    auto record = calculate_save_values(fast_values_, params, static_cast<float>(frame_.depth_z()),
                                        static_cast<float>(frame_.depth_cur()), static_cast<float>(frame_.lag_depth()),
                                        frame_operation(), fast_record_numbers_);
    if (!record) return;
    warn_dropped(fast_file_, *params);
    queue(fast_file_, {record});
}

// ---- trip texts ----

void RealTimeFile::add_value_name(rtl::StringList* list, const char* key, const AnsiString& value) {
    // A null list or key is ignored.
    if (list && key) list->SetValue(key, value);
}

void RealTimeFile::save_begin_race_data(const AnsiString& file, bool continued) {
    TripDescription d;
    // Without a hub, the description keeps its default values.
    if (hub_) hub_->trip_description(d);
    rtl::StringList list;
    add_value_name(&list, "месторождение", d.oil_field);
    add_value_name(&list, "скважина", d.well);
    add_value_name(&list, "категория_скважины", d.well_category);
    add_value_name(&list, "площадь", d.area);
    add_value_name(&list, "заказчик", d.customer);
    add_value_name(&list, "убр", d.drilling_unit);
    add_value_name(&list, "партия_гти", d.logging_party);
    add_value_name(&list, "отряд", d.crew);
    add_value_name(&list, "насос", d.pump);
    // Only bare file names go into the text.
    add_value_name(&list, "глубинный_файл", bare_name(depth_file_));
    add_value_name(&list, "временной_файл", bare_name(time_file_));
    add_value_name(&list, "реальн_глубинный_файл", bare_name(lag_file_));
    add_value_name(&list, "номер_рейса", rtl::IntToStr(d.race_number));
    add_value_name(&list, "номер_долота", d.bit_number);
    add_value_name(&list, "диаметр_скважины", rtl::FloatToStr(d.well_diameter));
    add_value_name(&list, "тип_долота", d.bit_type);
    add_value_name(&list, "цель_бурения", d.drilling_purpose);
    add_value_name(&list, "оператор", d.operator_name);
    add_value_name(&list, "мастер", d.foreman);
    add_value_name(&list, "типоразмер_з_д", d.motor_size);
    add_value_name(&list, "шаг_записи_по_глубине", rtl::FloatToStr(d.depth_step));
    add_value_name(&list, "шаг_записи_по_времени", rtl::IntToStr(d.time_step));
    add_value_name(&list, "отч_компоновка", d.assembly);
    add_value_name(&list, "куст", d.pad);
    // A continued trip does not repeat its starting depth and time.
    if (!continued) {
        add_value_name(&list, "нач_глубина", rtl::FloatToStr(frame_.depth_z()));
        add_value_name(&list, "нач_время", std::to_string(frame_.local_time()));
    }
    // Every parameter the file may carry is named once, so that one nothing
    // ever feeds is still a column of the trip, one that holds no value.
    std::vector<std::shared_ptr<const OneRecord>> records;
    // A text that failed to build is left out, but the header is still queued. An unnamed file is
    // refused as a whole by queue.
    if (auto text = text_record(file, &list)) records.push_back(text);
    records.push_back(std::make_shared<ParamsHeaderRecord>(whole_list(file)));
    queue(file, std::move(records));
}

void RealTimeFile::save_start_values(bool continued) {
    // The four files get their openings in a fixed order; each one goes in its own batch.
    save_begin_race_data(time_file_, continued);
    save_begin_race_data(depth_file_, continued);
    save_begin_race_data(lag_file_, continued);
    save_begin_race_data(fast_file_, continued);
}

void RealTimeFile::save_end_race_data(const AnsiString& file) {
    if (file.empty()) return;
    // A file whose first batches are still queued counts as existing: its
    // trip must get its end too. The queue is asked first: a batch leaves
    // it only once it is in the file, so a file with nothing queued any
    // more is on disk by the time it is looked for.
    std::error_code ec;
    // The error_code overload makes a failing existence check read as absent instead of throwing.
    if (!queue_.has_batch_for(file) && !std::filesystem::exists(os::native_path(file), ec)) return;
    rtl::StringList list;
    add_value_name(&list, "конеч_глубина", rtl::FloatToStr(frame_.depth_z()));
    add_value_name(&list, "конеч_время", std::to_string(frame_.local_time()));
    // The end is queued like any other text, behind the batches already waiting for the file.
    save_text_values(file, &list);
}

void RealTimeFile::save_end_values() {
    save_end_race_data(time_file_);
    save_end_race_data(depth_file_);
    save_end_race_data(lag_file_);
    save_end_race_data(fast_file_);
}

std::shared_ptr<const OneRecord> RealTimeFile::text_record(const AnsiString& file, rtl::StringList* list) {
    // A null list gives no record.
    if (!list) return nullptr;
    try {
        // Building the text may throw; the error is logged with the file name, and a null result
        // tells the caller to queue nothing.
        return std::make_shared<TextWriterRecord>(list->Text());
    } catch (const std::exception& e) {
        log("RealTimeFile: текст не записан в файл '" + file + "': " + e.what());
        return nullptr;
    }
}

void RealTimeFile::save_text_values(const AnsiString& file, rtl::StringList* list) {
    if (auto record = text_record(file, list)) queue(file, {record});
}

void RealTimeFile::save_text_values(rtl::StringList* list) {
    // One list goes to all four files, and unnamed ones are refused by queue.
    save_text_values(time_file_, list);
    save_text_values(depth_file_, list);
    save_text_values(lag_file_, list);
    save_text_values(fast_file_, list);
}

void RealTimeFile::clear_all_file_values() {
    time_values_.clear();
    depth_values_.clear();
    lag_values_.clear();
    fast_values_.clear();
    // Resetting the fast list and its snapshot makes the next fast_params build a new snapshot.
    // Lag lines and the cached fed snapshot are kept.
    fast_provider_.init();
    fast_snapshot_.reset();
}

void RealTimeFile::save_params(lib::io::BinaryOutputStream& out, const ParamsProvider& provider) {
    const std::string& block = StoredParamsProvider::snapshot(provider)->header_block();
    // The snapshot's ready header block is written as raw bytes, with its size cast to unsigned.
    out.write(block.data(), static_cast<unsigned>(block.size()));
}

// ---- module stream ----

void RealTimeFile::get_serial_list(lib::serial_list& list, unsigned kind) {
    // Only kind 1 carries this writer's state; every other kind is ignored in both directions.
    if (kind != 1) return;
    if (list.is_writing()) {
        // The four accumulators come first, then the lag lines; reading must follow this same
        // order.
        list | time_values_ | depth_values_ | lag_values_ | fast_values_;
        std::vector<SerialLagLine> lines;
        lines.reserve(lag_lines_.size());
        for (const LagFileStoredLine& l : lag_lines_) {
            SerialLagLine s;
            s.depth = l.depth;
            s.lift = l.lift;
            s.values = l.values;
            // Each line stores its full parameter list, so it can be restored without the table it
            // was made under.
            s.params = l.params->params();
            s.delay = l.delay;
            lines.push_back(std::move(s));
        }
        list | lines;
        return;
    }
    if (!list.is_reading()) return;
    // Everything is read before anything changes, so a damaged record
    // leaves the writer as it was.
    FileStoredValues t, d, l, f;
    std::vector<SerialLagLine> lines;
    list | t | d | l | f | lines;
    std::deque<LagFileStoredLine> restored;
    std::shared_ptr<const StoredParamsProvider> last;
    // Each line is compared only with the list before it, so lines with lists A, B, A end up with
    // three snapshots.
    for (SerialLagLine& s : lines) {
        LagFileStoredLine line;
        line.depth = s.depth;
        line.lift = s.lift;
        line.values = std::move(s.values);
        line.delay = s.delay;
        // Lines made under one table share one list, as they did before.
        if (!last || !same_params(*last, s.params)) last = StoredParamsProvider::snapshot(std::move(s.params));
        line.params = last;
        restored.push_back(std::move(line));
    }
    // The members are replaced only after the whole read has succeeded.
    time_values_ = std::move(t);
    depth_values_ = std::move(d);
    lag_values_ = std::move(l);
    fast_values_ = std::move(f);
    lag_lines_ = std::move(restored);
}
