#include "tools/station_host/trip_scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "library/storage/file_storage_warnings.h"
#include "library/storage/read_ahead.h"
#include "library/storage/rt_blocks.h"
#include "platform/os/file.h"
#include "platform/rtl/text.h"

namespace station_host {

namespace rt = lib::realtime;

namespace {

const char* const kTooManyParams = file_storage_warnings::too_many_params;
const char* const kSectorMismatch = file_storage_warnings::sector_mismatch;
const char* const kResynchronised = file_storage_warnings::resynchronised;
const char* const kDamagedBlocks = file_storage_warnings::damaged_blocks;
const char* const kTornBlock = file_storage_warnings::torn_block;

constexpr std::size_t kPiece = 1 << 20;

// A value beyond +-1e20 (infinities too, NaN not), on the float's bits.
inline bool beyond(std::uint32_t bits) {
    constexpr std::uint32_t limit = 0x60AD78EC;  // 1e20f
    return ((bits & 0x7FFFFFFF) - limit) <= 0x7F800000 - limit;
}

void note(std::vector<std::string>& to, const std::string& text) {
    if (std::find(to.begin(), to.end(), text) == to.end()) to.push_back(text);
}

}  // namespace

struct TripScan::State {
    const std::function<void(const ScannedRecord&)>* record = nullptr;
    std::vector<int> map;  // column of each parameter of the current header
    bool header_ok = true;
    bool mismatch = false;
    bool damaged = false;
    bool record_after_end = true;
    bool end_seen = false;
    std::vector<unsigned char> held;  // per column: named by the current header
    // The stamp the next record is judged after: the last record handed
    // on, or the time of a start or end text read since.
    bool before_known = false;
    std::uint32_t before = 0;
    // The records read and not yet handed on, each with its row and the
    // columns its header named: a record is handed on once the records
    // after it (or an end or a start text) tell whether its time can be
    // the trip's.
    struct Waiting {
        ScannedRecord record;
        std::vector<float> row;
        std::vector<unsigned char> held;
    };
    std::deque<Waiting> pending;
    std::vector<std::uint32_t> times;  // the pending records' stamps
    std::vector<Waiting> spare;        // handed on, their rows' room kept
};

TripScan::TripScan() : texts_(std::make_unique<FileStorage>()), scratch_(std::make_unique<FileStorage>()) {}

TripScan::~TripScan() = default;

void TripScan::read(const std::string& path, const std::function<void(const ScannedRecord&)>& record,
                    std::int64_t limit) {
    warnings_.clear();
    ends_closed_ = false;
    bytes_ = 0;
    bad_times_ = 0;
    os::File file;
    switch (file.open(path, os::File::Mode::read, !FileStorage::nolocking_file_exists(path))) {
        case os::File::Status::ok: break;
        case os::File::Status::not_found: throw std::runtime_error("'" + path + "' does not exist");
        case os::File::Status::cannot_open:
            throw std::runtime_error("cannot open '" + path + "': " + std::strerror(file.last_error()));
        case os::File::Status::cannot_lock: throw std::runtime_error("'" + path + "' stays locked by another program");
    }
    std::int64_t size = file.size();
    if (size < 0) throw std::runtime_error("cannot read '" + path + "': " + std::strerror(file.last_error()));
    if (limit >= 0) size = std::min(size, limit);
    bytes_ = size;
    if (size == 0) return;
    // The host may be recording the trip: its writer waits for no read of
    // ours, however long the records take to hand on.
    file.let_writers_in();

    State state;
    state.record = &record;
    rt::ReadAhead reader(file, size, kPiece, rt::BlockScanner::lookahead);
    rt::BlockScanner scanner;
    rt::ReadAhead::Piece piece;
    const char* keep = nullptr;
    std::size_t kept = 0;
    rt::Block b;
    for (;;) {
        if (!reader.next(keep, kept, piece))
            throw std::runtime_error("cannot read '" + path + "': " + std::strerror(reader.error()));
        scanner.window(piece.data, piece.size, piece.last);
        while (scanner.next(b)) block(state, piece.data, b.type, b.payload, b.size);
        if (piece.last) break;
        keep = piece.data + scanner.position();
        kept = piece.size - scanner.position();
    }
    settle(state, nullptr, false);
    if (state.mismatch) note(warnings_, kSectorMismatch);
    if (scanner.resynchronised()) note(warnings_, kResynchronised);
    if (state.damaged) note(warnings_, kDamagedBlocks);
    if (scanner.torn()) note(warnings_, kTornBlock);
    ends_closed_ = state.end_seen && !state.record_after_end;
}

void TripScan::block(State& state, const char*, int type, const char* payload, int size) {
    switch (type) {
        case rt::block_params: {
            state.header_ok = false;
            std::vector<FileStorageParam> params;
            const FileStorage::ParamsBlock parsed = FileStorage::parse_params_block(payload, size, params);
            if (parsed == FileStorage::ParamsBlock::too_many) {
                note(warnings_, kTooManyParams);
                return;
            }
            if (parsed == FileStorage::ParamsBlock::damaged) {
                state.damaged = true;
                return;
            }
            // A header that would take the columns past their limit is
            // refused whole, as the table refuses it.
            std::vector<std::string> keys(params.size()), fresh;
            for (std::size_t i = 0; i < params.size(); ++i) {
                keys[i] = rtl::AnsiLowerCase(params[i].global_name);
                if (std::find(keys_.begin(), keys_.end(), keys[i]) == keys_.end() &&
                    std::find(fresh.begin(), fresh.end(), keys[i]) == fresh.end())
                    fresh.push_back(keys[i]);
            }
            if (columns_.size() + fresh.size() > std::size_t(FileStorage::max_params)) {
                note(warnings_, kTooManyParams);
                return;
            }
            state.map.assign(params.size(), 0);
            state.held.assign(columns_.size() + fresh.size(), 0);
            for (std::size_t i = 0; i < params.size(); ++i) {
                auto at = std::find(keys_.begin(), keys_.end(), keys[i]);
                if (at == keys_.end()) {
                    columns_.push_back(params[i]);
                    keys_.push_back(keys[i]);
                    at = keys_.end() - 1;
                }
                state.map[i] = int(at - keys_.begin());
                state.held[std::size_t(state.map[i])] = 1;
            }
            state.header_ok = true;
            return;
        }
        case rt::block_record:
        case rt::block_simple_values: {
            const bool simple = type == rt::block_simple_values;
            // The scanner has checked a record's size against its count, and
            // that simple values are a time and whole values.
            const int n = simple ? (size - 4) / 4 : static_cast<unsigned char>(payload[rt::record_head_size - 1]);
            if (!state.header_ok || std::size_t(n) != state.map.size()) {
                state.mismatch = true;
                return;
            }
            State::Waiting w;
            if (!state.spare.empty()) {
                w = std::move(state.spare.back());
                state.spare.pop_back();
            }
            ScannedRecord& r = w.record;
            r = ScannedRecord();
            r.time = rt::load_u32(payload);
            r.simple = simple;
            if (!simple) {
                r.depth_z = rt::load_f32(payload + 4);
                r.lag_depth = rt::load_f32(payload + 8);
                r.operation = static_cast<unsigned char>(payload[12]);
                r.depth_cur = rt::load_f32(payload + 13);
            }
            w.row.assign(columns_.size(), 0.0f);
            const char* v = payload + (simple ? 4 : rt::record_head_size);
            bool out_of_range = false;
            for (int i = 0; i < n; ++i) {
                const std::uint32_t bits = rt::load_u32(v + 4 * i);
                out_of_range |= !simple && beyond(bits);
                std::memcpy(&w.row[std::size_t(state.map[std::size_t(i)])], &bits, 4);
            }
            // None of the values of a record from a broken frame can be trusted.
            if (out_of_range) std::fill(w.row.begin(), w.row.end(), 0.0f);
            r.broken = out_of_range;
            r.count = w.row.size();
            state.record_after_end = true;
            // Columns a header of an earlier read made are not this one's.
            if (state.held.size() < r.count) state.held.resize(r.count, 0);
            w.held.assign(state.held.begin(), state.held.end());
            state.times.push_back(r.time);
            state.pending.push_back(std::move(w));
            settle(state, nullptr, true);
            return;
        }
        case rt::block_text: {
            scratch_->clear();
            scratch_->clear_warnings();
            scratch_->add_blocks(payload - rt::block_header_size, std::size_t(size) + rt::block_header_size, true);
            std::vector<AnsiString> w;
            scratch_->get_warnings(w);
            for (const auto& text : w) note(warnings_, text);
            if (!w.empty()) return;
            texts_->add_blocks(payload - rt::block_header_size, std::size_t(size) + rt::block_header_size, true);
            // The trip's start and end are stamped by the clock its records
            // are: the record before them ends a run, the one after starts
            // one.
            for (const char* key : {"нач_время", "конеч_время"}) {
                const std::string text = scratch_->text_values().get_text(key);
                std::uint32_t at = 0;
                const auto got = std::from_chars(text.data(), text.data() + text.size(), at);
                if (text.empty() || got.ec != std::errc() || got.ptr != text.data() + text.size()) continue;
                settle(state, &at, false);
                state.before_known = true;
                state.before = at;
            }
            state.end_seen = !scratch_->text_values().get_text("конеч_время").empty();
            state.record_after_end = false;
            return;
        }
        case rt::block_remark: {
            rt::PayloadReader in(payload, size);
            in.u32();
            in.f32();
            in.string();
            if (in.failed()) state.damaged = true;
            return;
        }
        default: return;
    }
}

namespace {

// Whether `later` continues `earlier`: the same second or after it, and
// no further on than a trip's records lie apart.
bool continues(std::uint32_t earlier, std::uint32_t later) {
    return later >= earlier && later - earlier <= TripScan::kLongestGap;
}

}  // namespace

bool TripScan::fits(const std::uint32_t* before, std::uint32_t t, const std::uint32_t* after) {
    if (!before && !after) return true;
    const bool fits_before = before && continues(*before, t);
    const bool fits_after = after && continues(t, *after);
    if (before && after) {
        // In order between its neighbours: however far apart they lie (a
        // pause), nothing tells a damaged stamp from a real one there, and
        // either is drawn where the records are.
        if (*before <= t && t <= *after) return true;
        // Neighbours that continue one another leave no room for a stamp
        // out of their order: that one is damaged, not the clock stepped.
        if (continues(*before, *after)) return false;
    }
    // Beside a step of the clock (or at the file's ends) the stamp belongs
    // to the run of records it continues, however far the clock stepped.
    return fits_before || fits_after;
}

std::size_t TripScan::damaged_run(std::uint32_t before, const std::vector<std::uint32_t>& times,
                                  const std::uint32_t* after) {
    // The first stamp after the run that continues the one before it.
    std::size_t end = 1;
    while (end < times.size() && !continues(before, times[end])) ++end;
    const std::uint32_t* next = end < times.size() ? &times[end] : after;
    if (end < 2 || end > kShortRun || !next || !continues(before, *next)) return 0;
    bool own_clock = true;  // each stamp of the run continues the one before it
    for (std::size_t i = 0; i < end; ++i) {
        if (times[i] >= before && times[i] <= *next) return 0;  // in order: nothing tells it from a real one
        if (i > 0 && !continues(times[i - 1], times[i])) own_clock = false;
    }
    // A clock set away and back: the run goes on from the records before
    // it, or the records after it go on from the run.
    if (own_clock && (continues(before, times[0]) || continues(times[end - 1], *next))) return 0;
    return end;
}

void TripScan::settle(State& state, const std::uint32_t* after, bool more_coming) {
    std::vector<std::uint32_t>& times = state.times;
    const auto drop_front = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            state.spare.push_back(std::move(state.pending.front()));
            state.pending.pop_front();
        }
        times.erase(times.begin(), times.begin() + std::ptrdiff_t(n));
    };
    while (!state.pending.empty()) {
        // A record waits for as many after it as a short run may hold.
        if (more_coming && state.pending.size() <= kShortRun) return;
        const std::uint32_t* next = times.size() > 1 ? &times[1] : after;
        if (state.before_known) {
            if (const std::size_t run = damaged_run(state.before, times, after)) {
                bad_times_ += int(run);
                drop_front(run);
                continue;
            }
        }
        const State::Waiting& w = state.pending.front();
        if (!fits(state.before_known ? &state.before : nullptr, w.record.time, next)) {
            ++bad_times_;
        } else {
            state.before_known = true;
            state.before = w.record.time;
            ScannedRecord r = w.record;
            r.values = w.row.data();
            r.held = w.held.data();
            if (*state.record) (*state.record)(r);
        }
        drop_front(1);
    }
}

std::string TripScan::bad_times_note() const {
    if (bad_times_ == 0) return {};
    return std::to_string(bad_times_) + (bad_times_ == 1 ? " record" : " records") +
           " left out: a time stamp the trip cannot have (damaged)";
}

double TripClock::next(std::uint32_t t) {
    if (!started_) {
        started_ = true;
        last_ = t;
        return 0;
    }
    if (t >= last_) {
        elapsed_ += t - last_;
    } else {
        elapsed_ += step_;
        largest_back_ = std::max(largest_back_, last_ - t);
    }
    last_ = t;
    last_given_ms_ = std::max(elapsed_ * 1000, last_given_ms_ + 1);
    return double(last_given_ms_) / 1000;
}

}  // namespace station_host
