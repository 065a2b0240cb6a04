#include "tools/station_host/trip_scan.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>

#include "library/storage/file_storage_warnings.h"
#include "library/storage/read_ahead.h"
#include "library/storage/rt_blocks.h"
#include "library/time_conv.h"
#include "platform/os/file.h"
#include "platform/rtl/numbers.h"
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

// A record read and not yet handed on, with its row and the columns its
// header named.
struct TripScan::Waiting {
    ScannedRecord record;
    std::vector<float> row;
    std::vector<unsigned char> held;
};

struct TripScan::State {
    const std::function<void(const ScannedRecord&)>* record = nullptr;
    std::vector<int> map;  // column of each parameter of the current header
    bool header_ok = true;
    bool mismatch = false;
    bool damaged = false;
    bool record_after_end = true;
    bool end_seen = false;
    std::uint32_t step = 1;  // the recording step the trip's texts give, in seconds
    bool set_back = false;   // the record handed on last came before a step back (set_back_after)
    bool before_record = false;  // `before` is a record's, not a text's
    std::vector<unsigned char> held;  // per column: named by the current header
    // The stamp the next record is judged after: the last record handed
    // on, or the time of a start or end text read since.
    bool before_known = false;
    std::uint32_t before = 0;
    // Every record is handed on whatever header it lies under (read_end).
    bool stamps_only = false;
    // The records read and not yet handed on: a record is handed on once
    // the records after it (or an end or a start text) tell whether its
    // time can be the trip's.
    std::deque<Waiting> pending;
    std::vector<std::uint32_t> times;  // the pending records' stamps
    std::vector<Waiting> spare;        // handed on, their rows' room kept
    // A record with a fill stamp, held back until the record after it is
    // read; and the fill of the run being left out, if one is.
    std::optional<Waiting> fill;
    std::optional<std::uint32_t> fill_run;
    // Where in the file the block read last ends, and the file's bytes.
    std::string path;
    std::int64_t read_to = 0, size = 0;
    // The stamps past the records held, read only as far as a spell's end
    // needs: a spell of a wrong clock may run longer than the records held
    // for the judgement of damage. One forward pass over the file at most,
    // its piece the one buffer it holds.
    struct Probe {
        os::File file;
        bool opened = false, failed = false;
        rt::BlockScanner scanner;
        std::vector<char> buffer;
        std::int64_t from = 0;  // where the read goes on
        bool started = false;
        bool have_last = false;
        std::uint32_t last = 0;
        // What it found: the first break in the stamps and where its block
        // ends, or a text (or the end) and no break before it.
        bool found = false, ended = false;
        std::int64_t found_to = 0, ended_at = 0;
        SpellEnd end;
    } probe;
};

TripScan::TripScan() : texts_(std::make_unique<FileStorage>()), scratch_(std::make_unique<FileStorage>()) {}

TripScan::~TripScan() = default;

rtl::TDateTime stamp_datetime(std::uint32_t t) {
    if (t >= 86400) return lib::unix_to_datetime(t);
    return lib::unix_to_datetime(t + 86400) - 1;
}

void TripScan::read(const std::string& path, const std::function<void(const ScannedRecord&)>& record,
                    std::int64_t limit) {
    scan(path, record, -1, limit);
}

void TripScan::read_end(const std::string& path, const std::function<void(const ScannedRecord&)>& record,
                        std::int64_t bytes) {
    scan(path, record, std::max<std::int64_t>(bytes, 0), -1);
}

void TripScan::scan(const std::string& path, const std::function<void(const ScannedRecord&)>& record,
                    std::int64_t from_end, std::int64_t limit) {
    warnings_.clear();
    ends_closed_ = false;
    bytes_ = 0;
    bad_times_ = 0;
    os::File file;
    // The end alone is read at once, as the writer leaves it: no whole-file
    // lock is waited for.
    const bool lock = from_end < 0 && !FileStorage::nolocking_file_exists(path);
    switch (file.open(path, os::File::Mode::read, lock)) {
        case os::File::Status::ok: break;
        case os::File::Status::not_found: throw std::runtime_error("'" + path + "' does not exist");
        case os::File::Status::cannot_open:
            throw std::runtime_error("cannot open '" + path + "': " + std::strerror(file.last_error()));
        case os::File::Status::cannot_lock: throw std::runtime_error("'" + path + "' stays locked by another program");
    }
    std::int64_t size = file.size();
    if (size < 0) throw std::runtime_error("cannot read '" + path + "': " + std::strerror(file.last_error()));
    if (limit >= 0) size = std::min(size, limit);
    std::int64_t from = 0;
    if (from_end >= 0 && size > from_end) {
        from = size - from_end;
        if (file.seek(from, SEEK_SET) != from)
            throw std::runtime_error("cannot read '" + path + "': " + std::strerror(file.last_error()));
    }
    bytes_ = size - from;
    if (bytes_ == 0) return;
    // The host may be recording the trip: its writer waits for no read of
    // ours, however long the records take to hand on.
    file.let_writers_in();

    State state;
    state.record = &record;
    state.stamps_only = from_end >= 0;
    // Only to a block past where the file's trailing zeros begin, as the
    // writer's cut before a continue leaves it; a spell's look-ahead stops
    // there too.
    const std::int64_t readable = std::max<std::int64_t>(0, rt::readable_size(file, size) - from);
    state.path = path;
    state.size = from + readable;
    rt::ReadAhead reader(file, readable, kPiece, rt::BlockScanner::lookahead);
    rt::BlockScanner scanner;
    rt::ReadAhead::Piece piece;
    const char* keep = nullptr;
    std::size_t kept = 0;
    std::int64_t piece_at = from;  // in the file, of the piece's first byte
    rt::Block b;
    for (;;) {
        if (!reader.next(keep, kept, piece))
            throw std::runtime_error("cannot read '" + path + "': " + std::strerror(reader.error()));
        scanner.window(piece.data, piece.size, piece.last);
        while (scanner.next(b)) {
            state.read_to = piece_at + (b.payload - piece.data) + b.size;
            block(state, piece.data, b.type, b.payload, b.size);
        }
        if (piece.last) break;
        keep = piece.data + scanner.position();
        kept = piece.size - scanner.position();
        piece_at += std::int64_t(scanner.position());
    }
    release_fill(state);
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
            const int n = state.stamps_only ? 0
                          : simple          ? (size - 4) / 4
                                            : static_cast<unsigned char>(payload[rt::record_head_size - 1]);
            if (!state.stamps_only && (!state.header_ok || std::size_t(n) != state.map.size())) {
                state.mismatch = true;
                return;
            }
            Waiting w;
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
            w.row.assign(state.stamps_only ? 0 : columns_.size(), 0.0f);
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
            take(state, std::move(w));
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
            // A text ends a run of records: a fill stamp before it stands
            // alone.
            release_fill(state);
            state.fill_run.reset();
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
                state.before_record = false;
                state.set_back = false;
            }
            int step = 0;
            if (rtl::TryStrToInt(texts_->text_values().get_text("шаг_записи_по_времени"), step) && step > 0)
                state.step = std::uint32_t(step);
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
    for (std::size_t i = 0; i < end; ++i) {
        if (times[i] >= before && times[i] <= *next) return 0;  // in order: nothing tells it from a real one
        // Two stamps in a row that go on from one another are a clock's,
        // however short its run and however far it stood from the trip's
        // (a clock set back, or set wrong and corrected): damage gives no
        // such pair.
        if (i > 0 && continues(times[i - 1], times[i])) return 0;
    }
    return end;
}

bool TripScan::set_back_after(std::uint32_t before, const std::vector<std::uint32_t>& times, std::uint32_t step) {
    if (times.size() < 2) return false;
    const std::uint32_t t = times[0], after = times[1];
    if (!continues(before, t) || after >= t || !continues(before, after) || after - before > step) return false;
    for (std::size_t i = 2; i < times.size(); ++i) {
        if (times[i] < times[i - 1] || times[i] - times[i - 1] > step) return false;
        if (times[i] >= t) return true;
    }
    return false;
}

bool TripScan::spell_ahead(std::uint32_t before, const std::vector<std::uint32_t>& times, std::uint32_t step,
                           const SpellEnd* beyond) {
    const std::uint32_t t = times.empty() ? 0 : times[0];
    if (times.empty() || t <= before || t - before <= step || t - before > kLongestGap) return false;
    // The first step back: to the clock before the spell, as long after it
    // as the spell's records took (the step into it one step), or up to a
    // pause more? However long the spell: a clock set back to before the
    // step forward's stamps shows that step was the clock's.
    const auto comes_back = [&](std::uint32_t last, std::uint32_t back) {
        if (!continues(before, back) || back >= t) return false;
        const std::uint64_t back_on = back - before, spell = std::uint64_t(last - t) + step;
        return back_on + step >= spell && back_on <= spell + step + kLongestReturn;
    };
    for (std::size_t j = 1; j < times.size(); ++j) {
        if (times[j] >= times[j - 1]) {
            if (times[j] - times[j - 1] > kLongestGap) return false;
            continue;
        }
        return j >= 2 && comes_back(times[j - 1], times[j]);
    }
    // No break among the records held: the first after them, when known.
    if (!beyond || times.size() < 2 || beyond->back >= beyond->last) return false;
    return comes_back(beyond->last, beyond->back);
}

bool TripScan::spell_end_beyond(State& state, SpellEnd& end) {
    State::Probe& p = state.probe;
    const std::int64_t held_to = state.read_to;
    // What it found stands while the records held end before it.
    if (p.started && ((p.found && p.found_to > held_to) || (p.ended && p.ended_at >= held_to))) {
        if (p.found) end = p.end;
        return p.found;
    }
    if (p.failed) return false;
    if (!p.opened) {
        p.opened = true;
        // A second reader of its own: the first is the read-ahead's thread's.
        if (p.file.open(state.path, os::File::Mode::read, false) != os::File::Status::ok) {
            p.failed = true;
            return false;
        }
        p.file.let_writers_in();
        p.buffer.resize(kPiece);
    }
    p.started = true;
    p.found = p.ended = false;
    p.from = held_to;
    p.have_last = !state.times.empty();
    p.last = p.have_last ? state.times.back() : 0;
    p.scanner = rt::BlockScanner();
    rt::Block b;
    while (p.from < state.size) {
        const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(kPiece), state.size - p.from));
        if (p.file.read_at(p.from, p.buffer.data(), want) != std::int64_t(want)) {
            p.failed = true;
            return false;
        }
        const bool last_piece = p.from + std::int64_t(want) >= state.size;
        p.scanner.window(p.buffer.data(), want, last_piece);
        while (p.scanner.next(b)) {
            // A text starts or ends a run: what the records held end at.
            if (b.type == rt::block_text) {
                p.ended = true;
                p.ended_at = p.from + (b.payload - p.buffer.data()) - std::int64_t(rt::block_header_size);
                return false;
            }
            if (b.type != rt::block_record && b.type != rt::block_simple_values) continue;
            const std::uint32_t t = rt::load_u32(b.payload);
            if (p.have_last && (t < p.last || t - p.last > kLongestGap)) {
                p.found = true;
                p.found_to = p.from + (b.payload - p.buffer.data()) + b.size;
                p.end = SpellEnd{p.last, t};
                end = p.end;
                return true;
            }
            p.have_last = true;
            p.last = t;
        }
        if (last_piece) break;
        p.from += std::int64_t(p.scanner.position());
    }
    p.ended = true;
    p.ended_at = state.size;
    return false;
}

void TripScan::take(State& state, Waiting&& w) {
    const std::uint32_t t = w.record.time;
    const auto recycle = [&](Waiting&& gone) {
        ++bad_times_;
        state.spare.push_back(std::move(gone));
    };
    if (is_fill(t) && state.fill_run == t) {
        recycle(std::move(w));
        return;
    }
    state.fill_run.reset();
    if (state.fill && is_fill(t) && state.fill->record.time == t) {
        recycle(std::move(*state.fill));
        state.fill.reset();
        recycle(std::move(w));
        state.fill_run = t;
        return;
    }
    release_fill(state);
    if (is_fill(t)) {
        state.fill = std::move(w);
        return;
    }
    state.times.push_back(t);
    state.pending.push_back(std::move(w));
    settle(state, nullptr, true);
}

void TripScan::release_fill(State& state) {
    if (!state.fill) return;
    state.times.push_back(state.fill->record.time);
    state.pending.push_back(std::move(*state.fill));
    state.fill.reset();
    settle(state, nullptr, true);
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
        const Waiting& w = state.pending.front();
        bool keep = fits(state.before_known ? &state.before : nullptr, w.record.time, next);
        bool set_back = false;
        if (!keep && state.before_known) {
            // The record before a step back of a second or two, then the
            // first after it, which goes on with the records after it.
            set_back = keep = set_back_after(state.before, times, state.step);
            keep = keep || (state.set_back && next && continues(w.record.time, *next));
        }
        state.set_back = set_back;
        if (!keep) {
            ++bad_times_;
        } else {
            ScannedRecord r = w.record;
            if (state.before_record) {
                r.clock_step = spell_ahead(state.before, times, state.step);
                // A step forward with no break among the records held, as
                // a long spell gives, is judged by the first break after them.
                SpellEnd end;
                if (!r.clock_step && more_coming && r.time > state.before &&
                    r.time - state.before > state.step && r.time - state.before <= kLongestGap &&
                    spell_end_beyond(state, end))
                    r.clock_step = spell_ahead(state.before, times, state.step, &end);
            }
            state.before_known = true;
            state.before_record = true;
            state.before = w.record.time;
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

std::string TripScan::no_record_said(const std::string& path) const {
    if (bad_times_ == 0) return "'" + path + "' holds no record";
    return "'" + path + "' holds no record whose time stamp the trip can have: " + bad_times_note();
}

double TripClock::next(std::uint32_t t, bool clock_step) {
    if (!started_) {
        started_ = true;
        last_ = t;
        return 0;
    }
    const bool goes_on = continues(last_, t) && !clock_step;
    const std::uint64_t plain = goes_on ? elapsed_ + (t - last_) : elapsed_ + step_;
    // The clock the trip had before its first step still held first: a
    // step inside a spell is the spell's.
    for (std::size_t k = 0; k < wrong_.size(); ++k) {
        const Wrong& w = wrong_[k];
        if (!continues(w.from, t)) continue;
        // Back on the clock the trip had before the step? The records after
        // a spell lie on from the one before it as long as the spell's
        // records took, or somewhat longer: a pause, no longer than a step
        // forward that lands there shows (a clock set back and corrected),
        // nor than a pause of the clock set wrong may be. Nearer, the step
        // was for good and the clock has caught up with the stamps before
        // it (a set back, then a pause).
        const std::uint64_t on = w.elapsed + (t - w.from);
        if (w.records > 1 && on + step_ >= elapsed_ &&
            on <= (goes_on ? plain : elapsed_ + step_ + TripScan::kLongestReturn)) {
            elapsed_ = std::max(on, elapsed_ + step_);
            if (spells_++ == 0) first_spell_ = w.from + step_;
            spell_records_ += w.records;
            wrong_.resize(k);
            for (Wrong& outer : wrong_) ++outer.records;
            last_ = t;
            return given();
        }
        if (goes_on && last_ < w.from) {
            settle(k);
            break;
        }
    }
    if (goes_on) {
        elapsed_ = plain;
    } else {
        if (wrong_.size() == kMostSpells) settle_outermost();
        Wrong w;
        w.from = last_;
        w.elapsed = elapsed_;
        if (t < last_) {
            w.steps.back = 1;
            w.steps.largest_back = last_ - t;
        } else {
            w.steps.forward = 1;
            w.steps.largest_forward = t - last_;
        }
        wrong_.push_back(w);
        elapsed_ = plain;
    }
    for (Wrong& w : wrong_) ++w.records;
    last_ = t;
    return given();
}

double TripClock::given() {
    last_given_ms_ = std::max(elapsed_ * 1000, last_given_ms_ + 1);
    return double(last_given_ms_) / 1000;
}

namespace {

void add(TripClock::Steps& to, const TripClock::Steps& s) {
    to.back += s.back;
    to.largest_back = std::max(to.largest_back, s.largest_back);
    to.forward += s.forward;
    to.largest_forward = std::max(to.largest_forward, s.largest_forward);
}

}  // namespace

void TripClock::settle(std::size_t from) {
    for (std::size_t k = from; k < wrong_.size(); ++k) add(kept_, wrong_[k].steps);
    wrong_.resize(from);
}

void TripClock::settle_outermost() {
    add(kept_, wrong_.front().steps);
    wrong_.erase(wrong_.begin());
}

TripClock::Steps TripClock::steps() const {
    Steps s = kept_;
    for (const Wrong& w : wrong_) add(s, w.steps);
    return s;
}

}  // namespace station_host
