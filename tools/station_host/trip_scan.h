#pragma once
// A trip's block file read from start to end in pieces, each record handed
// to the caller and forgotten, so that a reader of a week-long trip holds a
// megabyte or two instead of the whole table. The records, columns and text
// values are those the data-file table (FileStorage) would read from the same
// bytes: parameter headers join the columns of their global names (case
// ignored), a record whose value count is not its header's is left out, a
// record with a value beyond +-1e20 keeps its head with every value 0, damage
// is skipped and a torn last block ends the data (rt_blocks.h). One thing
// more is left out: a record whose time stamp fits neither of its neighbours
// in the file (see TripScan::read), nor a short run of such stamps no two of
// which go on from one another (kShortRun), nor a run of one fill pattern
// (is_fill), so that no reader draws or indexes by a damaged time. Stamps
// that go on from one another are a clock's, however short their run: they
// stay.
//
// The station's clock may be set back while a trip records (the end of
// summer time, a corrected clock), or set wrong for a while and corrected:
// its records are stamped with the clock as it was, so their times step.
// TripClock turns the stamps into the time a reader can draw and index by:
// seconds from the trip's first record in record order, a step of the
// clock counted as one recording step.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/storage/file_storage.h"
#include "platform/rtl/datetime.h"

namespace station_host {

// The date and time a stamp stands for, whatever the stamp. The station's
// first day (stamps below 86400, where a clock that lost its time starts
// west of Greenwich) is 31.12.1969, which the station's own date
// conversion refuses.
rtl::TDateTime stamp_datetime(std::uint32_t t);

struct ScannedRecord {
    std::uint32_t time = 0;
    float depth_z = 0, depth_cur = 0, lag_depth = 0;
    unsigned char operation = 255;
    // A values-only block (no depths, no operation), as the table keeps it.
    bool simple = false;
    // One value per column known when the record was read, in column order.
    const float* values = nullptr;
    std::size_t count = 0;
    // Whether the record came from a broken frame (a value beyond +-1e20):
    // its values read 0, as the table reads them, and none was measured.
    bool broken = false;
    // Per column below `count`: whether the record's header named it.
    const unsigned char* held = nullptr;
    // Whether the step from the record before is the clock's though no
    // longer than a pause: the records read ahead step back to go on from
    // the record before, as long after it as their own run took (a spell of
    // a clock set forward and corrected; TripClock runs through it).
    bool clock_step = false;

    // Whether column `i` holds a measured value: the record's header named
    // the column (a parameter switched on later, or dropped, is not held),
    // the frame was whole and the value is a number. A value that is not
    // present is the LAS file's NULL and a gap in a chart's curve, never 0.
    bool present(std::size_t i) const { return i < count && !broken && held[i] && values[i] == values[i]; }
};

class TripScan {
public:
    TripScan();
    ~TripScan();

    // Reads `path` from its start (at most `limit` bytes when that is not
    // negative), calling `record` for every record in file order. A
    // record's stamp is judged by its neighbours in the file, never by the
    // moment of reading, so the same file reads the same whenever it is
    // read (fits). A stamp that fits neither is damage, unless the clock
    // was set back a second or two after it (set_back_after): the record is
    // not handed on but counted (bad_times). The neighbours are the record
    // handed on before and the record after, or a start or end text
    // ("нач_время", "конеч_время") between them. A record is handed on once
    // what comes after it has been read (or the file's end), so the callback
    // runs a record late. The columns and text values grow over the reads of
    // one scan: a second read of the same file meets the columns it made in
    // the first. An empty file holds nothing. Throws std::runtime_error naming the file
    // when it cannot be opened or read.
    void read(const std::string& path, const std::function<void(const ScannedRecord&)>& record,
              std::int64_t limit = -1);
    // The same for the last `bytes` of the file (all of it when it is no
    // longer), to judge the stamps at its end as a whole read does. The
    // read starts inside some block: the scanner passes over that piece as
    // it would over damage. The header the records were written under may
    // lie before the piece: every record is handed on with its head and no
    // value (count 0).
    void read_end(const std::string& path, const std::function<void(const ScannedRecord&)>& record,
                  std::int64_t bytes);

    const std::vector<FileStorageParam>& columns() const { return columns_; }
    const FileStorageTextValues& text_values() const { return texts_->text_values(); }
    // The bytes the last read took (the file's size as it was opened, or
    // the limit).
    std::int64_t bytes_read() const { return bytes_; }
    // The last read's warnings, in the table's words.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // The records of the last read left out for a time stamp the trip
    // cannot have, and what a reader says of them ("" when none).
    int bad_times() const { return bad_times_; }
    std::string bad_times_note() const;
    // What a reader that needs a record says of `path` when the last read
    // handed none on: whether there were records, damaged ones.
    std::string no_record_said(const std::string& path) const;

    // The furthest apart two records lie that continue one another: a
    // pause of the recording, a stop and a continue. A stamp further from
    // both its neighbours is damage, unless it lies between them in order.
    static constexpr std::uint32_t kLongestGap = 86400;
    // Whether a stamp `t` can be the trip's, between the stamps `before` and
    // `after` of its neighbours (nullptr: none). In order between them it
    // can. Out of their order, it is damage when they continue one another
    // (one stamp hit, the clock untouched); beside a step of the clock, where
    // they do not, it belongs to the run it continues, however far the clock
    // stepped; at a file's end it must continue its one neighbour.
    static bool fits(const std::uint32_t* before, std::uint32_t t, const std::uint32_t* after);
    // The most records in a row that a damage is taken to have stamped.
    // Between two records that continue one another, a run of stamps out
    // of their order no two of which in a row go on from one another is
    // damage when it is this short, as a single stamp is: a clock, however
    // briefly it was set wrong, stamps its records on from one another, and
    // those stay. A damaged sector or two holds a few dozen records at
    // most; the records read are held back this many for the judgement.
    static constexpr std::size_t kShortRun = 60;
    // The stamps a wiped or unwritten field holds: all bits clear or all
    // set. No clock stamps two records in a row with one of them (a clock
    // that lost its time starts hours past 0, and all bits set is 2106), so
    // two alike or more in a row are damage whatever their neighbours; a
    // single one is judged by its neighbours as any stamp is.
    static bool is_fill(std::uint32_t t) { return t == 0 || t == 0xFFFFFFFFu; }
    // The records of a run of damaged stamps at the front of `times` (the
    // stamps of the records read and not yet handed on, then `after`: the
    // stamp that follows them, if known), `before` being the stamp before
    // them; 0 when the front record is no such run's.
    static std::size_t damaged_run(std::uint32_t before, const std::vector<std::uint32_t>& times,
                                   const std::uint32_t* after);
    // Whether the front stamp of `times` (as for damaged_run), though it
    // fits neither neighbour, is the clock's: set back a step or two after
    // it, the record after it no later than a step (`step`, seconds) after
    // `before`, and the records after that going on a step at most each
    // up to its second again. A damaged stamp leaves room for the record's own
    // second between its neighbours, and its second does not come round.
    static bool set_back_after(std::uint32_t before, const std::vector<std::uint32_t>& times, std::uint32_t step);
    // The most the records after a spell of a wrong clock may lie on from
    // the one before it beyond what the spell's records took: a pause while
    // the clock was wrong. Further on, a step of the clock is no spell's.
    static constexpr std::uint64_t kLongestReturn = 3600;
    // The first break in the stamps after those a judgement holds: the
    // stamp before it and the one after it (a step back, or further on
    // than a pause).
    struct SpellEnd {
        std::uint32_t last = 0, back = 0;
    };
    // Whether the front stamp of `times`, a step no longer than a pause
    // after `before`, starts a spell of the clock (ScannedRecord::clock_step)
    // that the stamps after it show, however many records the spell holds;
    // `step`: the recording step, seconds; `beyond`: the first break after
    // `times`, when `times` hold none (nullptr: not known).
    static bool spell_ahead(std::uint32_t before, const std::vector<std::uint32_t>& times, std::uint32_t step,
                            const SpellEnd* beyond = nullptr);
    // Whether the last read's file ends with a text block that holds the
    // trip's end ("конеч_время") and no record after it: a trip continued
    // after its end appends a start text and records, and is open again.
    bool ends_closed() const { return ends_closed_; }

private:
    struct State;
    struct Waiting;
    void scan(const std::string& path, const std::function<void(const ScannedRecord&)>& record, std::int64_t from_end,
              std::int64_t limit);
    void block(State& state, const char* data, int type, const char* payload, int size);
    // Takes a record read into the ones waiting for judgement, or holds a
    // fill stamp back until the record after it tells whether it starts a
    // run of them (such a run never waits among the others: their
    // judgement never meets it).
    void take(State& state, Waiting&& w);
    void release_fill(State& state);
    // Hands the waiting records on, or counts them out, as far as what was
    // read tells; `after`: the time after them (a start or end text), none
    // at the file's end; `more_coming`: more records may follow.
    void settle(State& state, const std::uint32_t* after, bool more_coming);
    // The first break in the stamps after the records held, read ahead in
    // the file as far as it (or a text) lies; false when none is there.
    static bool spell_end_beyond(State& state, SpellEnd& end);

    std::vector<FileStorageParam> columns_;
    std::vector<std::string> keys_;  // lower-cased global names of the columns
    std::unique_ptr<FileStorage> texts_;
    std::unique_ptr<FileStorage> scratch_;  // one text block at a time
    std::vector<std::string> warnings_;
    std::int64_t bytes_ = 0;
    bool ends_closed_ = false;
    int bad_times_ = 0;
};

// Seconds from the trip's first record, in record order: a forward step
// that a trip's records can lie apart (a pause, TripScan::kLongestGap at
// most) counts as it is; a step of the clock (back, or further on than
// that) as one recording step, so the time never runs backwards, wraps or
// leaps by the days a clock was set wrong. A spell of a wrong clock that
// comes back (two records or more, and the records after it go on from the
// one before its first step) is run through as its own records count it, and the time after it
// is the one before it and the seconds between their stamps (at least one
// step more): the trip spans its own length. The time never stands still
// either: a record stamped in the second of the one before (two records in
// one second, or a trip continued at once under a clock set back a second)
// comes a millisecond after it, the least step the LAS file's TIME shows
// (three decimals); the records after it keep their stamps' seconds as long
// as those lie ahead.
class TripClock {
public:
    // `step`: the trip's recording step in seconds (0 when unknown: a step
    // of the clock then counts as one second).
    explicit TripClock(int step) : step_(step > 0 ? std::uint32_t(step) : 1u) {}
    // The time of the next record, stamped `t`: always later than the last.
    // `clock_step`: the step to it is the clock's however short
    // (ScannedRecord::clock_step).
    double next(std::uint32_t t, bool clock_step = false);

    // The steps of the clock so far that were not a spell's (a step that no
    // record has come back from yet counts as what it looks like).
    struct Steps {
        int back = 0, forward = 0;  // forward: further on than a pause
        std::uint32_t largest_back = 0, largest_forward = 0;  // seconds
    };
    Steps steps() const;
    std::uint32_t largest_step_back() const { return steps().largest_back; }
    // The spells of a wrong clock the records came back from, the records
    // stamped by it, and the time the first began: the stamp a record
    // would have had a step after the last one before it.
    int spells() const { return spells_; }
    long spell_records() const { return spell_records_; }
    std::uint32_t first_spell() const { return first_spell_; }

    static constexpr double kLeastStep = 0.001;

private:
    double given();
    // The steps from the `from`-th still held on are for good.
    void settle(std::size_t from);
    void settle_outermost();

    // The most steps held at once, each inside the one before.
    static constexpr std::size_t kMostSpells = 16;

    std::uint32_t step_;
    bool started_ = false;
    std::uint32_t last_ = 0;
    std::uint64_t elapsed_ = 0;        // whole seconds, from the stamps
    std::uint64_t last_given_ms_ = 0;  // the last time given, in milliseconds
    Steps kept_;
    // Each step of the clock the records have neither come back from nor
    // caught up with: the stamp and time before it, the records since.
    struct Wrong {
        std::uint32_t from = 0;
        std::uint64_t elapsed = 0;
        long records = 0;
        Steps steps;
    };
    std::vector<Wrong> wrong_;
    int spells_ = 0;
    long spell_records_ = 0;
    std::uint32_t first_spell_ = 0;
};

}  // namespace station_host
