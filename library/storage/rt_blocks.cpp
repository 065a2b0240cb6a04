/*
 * Encodes and decodes the real-time block files laid out in the header. BlockEncoder builds each
 * block in its reused buffer, with placeholder header bytes first, appends the payload, then
 * flush_block patches in type and size and hands the whole block to the stream in one write.
 * BlockScanner walks blocks over windows of bytes: sound_block tests each header, and chain_from
 * finds where sound blocks resume after damage. cut_short, torn_into_zeros and zeroed_by_cut tell
 * a torn tail from damage in mid-file. PayloadReader reads fields inside one payload, and
 * readable_size and count_records drive the scanner over a file in bounded pieces.
 */
#include "library/storage/rt_blocks.h"

#include "library/io/disk_text.h"
#include "platform/os/file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace lib::realtime {
namespace {

// The put_* helpers and the load_* readers copy a scalar's memory image as it is, so the assertion
// stops the build on a host whose byte order differs from the files'.
static_assert(std::endian::native == std::endian::little,
              "the block files are little-endian; stores below copy memory images");

const char kTooManyParams[] = "слишком много параметров";

// A string's disk form as the block holds it: Windows-1251, cut at a 0 it
// may hold.
std::string disk_string(const AnsiString& text) {
    std::string bytes = lib::io::to_disk_text(text);
    // Cutting at the first 0 leaves put_string's terminator as the only one, so string() on
    // reading stops where this text ends; for example "ab\0c" is stored as "ab" and one 0.
    std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    return bytes;
}

// Each helper appends the value's native bytes, four for the u32 and f32 helpers, which with the
// asserted byte order are the file's bytes.
void put_u32(std::string& buf, std::uint32_t v) { buf.append(reinterpret_cast<const char*>(&v), 4); }
void put_f32(std::string& buf, float v) { buf.append(reinterpret_cast<const char*>(&v), 4); }
void put_u8(std::string& buf, unsigned char v) { buf.push_back(static_cast<char>(v)); }
void put_string(std::string& buf, const AnsiString& text) {
    buf += disk_string(text);
    buf.push_back('\0');
}

[[noreturn]] void refuse(const std::string& what) { throw FileStorageException(what, true); }

// A size of 0 is refused as well as an oversized one, because the scanner takes no block whose
// size is below 1, so an empty payload could never be read back.
void check_payload(std::size_t size) {
    if (size < 1 || size > static_cast<std::size_t>(max_payload_size))
        refuse("Блок данных длиной " + std::to_string(size) +
               " байт не может быть записан: допустимо от 1 до 32767 байт");
}

void check_count(std::size_t count) {
    // The count is stored in one byte; the limit of 128 keeps it within that byte and matches the
    // readers' header limit.
    if (count > static_cast<std::size_t>(max_block_params)) refuse(kTooManyParams);
}

}  // namespace

BlockEncoder::BlockEncoder() { block_.reserve(128 + block_header_size); }

// The fields are written in the block's order, with lag depth before operation and current depth,
// so the payload is 18 bytes plus four per value: with count 3 it is 30 bytes. The count is
// checked before anything is appended.
void BlockEncoder::append_record_payload(std::string& buf, std::uint32_t time, float depth_z, float depth_cur,
                                         float lag_depth, unsigned char operation, const float* values,
                                         std::size_t count) {
    check_count(count);
    put_u32(buf, time);
    put_f32(buf, depth_z);
    put_f32(buf, lag_depth);
    put_u8(buf, operation);
    put_f32(buf, depth_cur);
    put_u8(buf, static_cast<unsigned char>(count));
    if (count > 0) buf.append(reinterpret_cast<const char*>(values), count * 4);
}

// The payload's total size is not checked here; flush_block or write_block refuses it if it
// exceeds the limit.
void BlockEncoder::append_params_payload(std::string& buf, const FileStorageParam* params, std::size_t count) {
    check_count(count);
    put_u8(buf, static_cast<unsigned char>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const FileStorageParam& p = params[i];
        put_string(buf, p.name);
        put_string(buf, p.units);
        put_string(buf, p.short_name);
        put_string(buf, p.global_name);
        put_f32(buf, p.lower_bound);
        put_f32(buf, p.upper_bound);
    }
}

// Builds its own string because the method is static. check_payload keeps the size within
// 1..32767, so the cast to a signed 16-bit value cannot wrap.
void BlockEncoder::write_block(lib::io::BinaryOutputStream& out, int type, const char* payload, std::size_t size) {
    check_payload(size);
    std::string block;
    block.reserve(block_header_size + size);
    block.push_back(static_cast<char>(type));
    std::int16_t s = static_cast<std::int16_t>(size);
    block.append(reinterpret_cast<const char*>(&s), 2);
    block.append(payload, size);
    out.write(block.data(), static_cast<unsigned>(block.size()));
}

// Expects block_ to begin with block_header_size placeholder bytes, with everything after them
// being the payload.
void BlockEncoder::flush_block(lib::io::BinaryOutputStream& out, int type) {
    std::size_t size = block_.size() - block_header_size;
    check_payload(size);
    block_[0] = static_cast<char>(type);
    std::int16_t s = static_cast<std::int16_t>(size);
    std::memcpy(&block_[1], &s, 2);
    out.write(block_.data(), static_cast<unsigned>(block_.size()));
}

void BlockEncoder::write_record(lib::io::BinaryOutputStream& out, std::uint32_t time, float depth_z, float depth_cur,
                                float lag_depth, unsigned char operation, const float* values, std::size_t count) {
    // The three zero bytes reserve the header slot that flush_block fills.
    block_.assign(block_header_size, '\0');
    append_record_payload(block_, time, depth_z, depth_cur, lag_depth, operation, values, count);
    flush_block(out, block_record);
}

void BlockEncoder::write_record(lib::io::BinaryOutputStream& out, const FileStorageItem& item) {
    write_record(out, item.time.get_value(), item.depth_z, item.depth_cur, item.lag_depth, item.operation,
                 item.values.data(), item.values.size());
}

void BlockEncoder::write_params(lib::io::BinaryOutputStream& out, const FileStorageParam* params, std::size_t count) {
    block_.assign(block_header_size, '\0');
    append_params_payload(block_, params, count);
    flush_block(out, block_params);
}

void BlockEncoder::write_text(lib::io::BinaryOutputStream& out, const AnsiString& text) {
    const std::string bytes = disk_string(text);
    // Worked case: 40,000 bytes of text with CR at 29,998 and LF at 29,999 give a first block of
    // bytes 0..29,999 plus a 0, a payload of 30,001 bytes, and a second block of the rest.
    const std::size_t limit = max_payload_size - 1;  // room for the 0 byte
    std::size_t start = 0;
    // The do-while means empty text still writes one block holding only the 0 byte, a payload of
    // size 1.
    do {
        std::size_t end = bytes.size();
        if (end - start > limit) {
            // The last line end that still fits; a line never straddles two
            // blocks, since each block is read as lines of its own.
            std::size_t cut = bytes.rfind("\r\n", start + limit - 2);
            // cut below start means the only line end found lies in a block already written, so
            // the current line alone is too long for a block.
            if (cut == std::string::npos || cut < start)
                refuse("Строка текстовых данных длиннее 32766 байт не может быть записана");
            end = cut + 2;
        }
        block_.assign(block_header_size, '\0');
        block_.append(bytes, start, end - start);
        block_.push_back('\0');
        flush_block(out, block_text);
        start = end;
    } while (start < bytes.size());
}

// A remark has no length check of its own; flush_block refuses it when the text pushes the payload
// over 32,767 bytes.
void BlockEncoder::write_remark(lib::io::BinaryOutputStream& out, std::uint32_t time, float depth,
                                const AnsiString& text) {
    block_.assign(block_header_size, '\0');
    put_u32(block_, time);
    put_f32(block_, depth);
    put_string(block_, text);
    flush_block(out, block_remark);
}

void BlockEncoder::write_simple_values(lib::io::BinaryOutputStream& out, std::uint32_t time, const float* values,
                                       std::size_t count) {
    check_count(count);
    block_.assign(block_header_size, '\0');
    put_u32(block_, time);
    if (count > 0) block_.append(reinterpret_cast<const char*>(values), count * 4);
    flush_block(out, block_simple_values);
}

namespace {

// A sound block header at this offset: its type, size and, for a record,
// its count fit. Kept inside this file so that the scanner's loops have it
// inline: it runs once for every block of every file read.
inline bool sound_block(const char* data, std::size_t size, std::size_t at, int& type, int& block_size) {
    // The test at > size guards the subtraction that follows; fewer than three bytes left cannot
    // hold a header.
    if (at > size || size - at < static_cast<std::size_t>(block_header_size)) return false;
    const char* p = data + at;
    type = static_cast<unsigned char>(p[0]);
    if (type < block_record || type > block_simple_values) return false;
    block_size = load_size(p + 1);
    // The size comes from a signed field, so a stored negative size fails the test for less than
    // 1.
    if (block_size < 1 || static_cast<std::size_t>(block_size) > size - at - block_header_size) return false;
    if (type == block_record) {
        if (block_size < record_head_size) return false;
        // The value count is the last byte of the 18-byte record head; for example n = 3 requires
        // a size of exactly 30, and any other size is damage.
        int count = static_cast<unsigned char>(p[block_header_size + record_head_size - 1]);
        if (block_size != record_head_size + 4 * count) return false;
    } else if (type == block_simple_values) {
        // Four bytes of time followed by whole floats; a size of 4 is a time with no values.
        if (block_size < 4 || block_size % 4 != 0) return false;
    }
    return true;
}

}  // namespace

bool BlockScanner::chain_from(std::size_t at) const {
    // Reaching exactly the window's end after at least one block counts only in the last window,
    // since bytes past an earlier window are not yet known. The lookahead is sized so that five
    // blocks of any size fit inside a window.
    for (int n = 0; n < 5; ++n) {
        if (at == size_) return n > 0 && last_;
        int type, block_size;
        if (!sound_block(data_, size_, at, type, block_size)) return false;
        at += block_header_size + static_cast<std::size_t>(block_size);
    }
    return true;
}

void BlockScanner::window(const char* data, std::size_t size, bool last) {
    // The caller starts the new window with the bytes from position() on, so the offset moves by
    // the old position. Trailing zeros are looked for afresh in each window.
    base_ += pos_;
    data_ = data;
    size_ = size;
    pos_ = 0;
    last_ = last;
    zeros_from_ = SIZE_MAX;
}

void BlockScanner::keep_previous() {
    // Runs before next() stops at a window's end, because the caller then overwrites the window;
    // the copy lets zeroed_by_cut still compare the next block with this one. Nothing is copied
    // when no block has been taken or when the block is already copied.
    if (previous_.payload == nullptr || previous_.payload == previous_bytes_.data()) return;
    previous_bytes_.assign(previous_.payload, static_cast<std::size_t>(previous_.size));
    previous_.payload = previous_bytes_.data();
}

bool BlockScanner::cut_short() const {
    if (!damage_may_be_cut_) return false;
    // With no nonzero byte past the damage's first header, the tail is cut short outright.
    if (last_nonzero_ == SIZE_MAX || last_nonzero_ < damage_at_ + block_header_size) return true;
    // The bytes of one block, then zeros from a sector boundary on.
    const std::size_t boundary = (last_nonzero_ / sector_size + 1) * sector_size;
    // Example: damage at 1,000 with its last nonzero byte at 1,100 gives boundary 1,536, which
    // must lie within the window and within 1,000 + 3 + 32,767.
    return boundary <= base_ + size_ && boundary <= damage_at_ + block_header_size + max_payload_size;
}

bool BlockScanner::torn_into_zeros(const Block& b) {
    const std::size_t end = pos_ + block_header_size + static_cast<std::size_t>(b.size);
    // Only the last window can hold the file's trailing zeros, and only a block whose final byte
    // is 0 can run into them.
    if (!last_ || data_[end - 1] != 0) return false;
    if (zeros_from_ == SIZE_MAX) {
        zeros_from_ = size_;
        while (zeros_from_ > 0 && data_[zeros_from_ - 1] == 0) --zeros_from_;
    }
    // The block is a candidate only when the trailing zeros begin inside it; zeroed_by_cut
    // decides, told whether further zeros follow the block.
    return zeros_from_ < end && zeroed_by_cut(b, previous_, end < size_);
}

bool BlockScanner::next(Block& block) {
    for (;;) {
        // In a window that is not the last, the scanner stops early so that every decision sees
        // lookahead bytes.
        if (short_window()) {
            keep_previous();
            return false;
        }
        if (!searching_ && pos_ >= size_) return false;
        if (!searching_) {
            int type, block_size;
            if (sound_block(data_, size_, pos_, type, block_size)) {
                block.type = type;
                block.size = block_size;
                block.offset = base_ + pos_;
                block.payload = data_ + pos_ + block_header_size;
                // A block torn by a power cut's zeros ends the data; pos_ jumps to the end so
                // those zeros are not searched as damage.
                if (torn_into_zeros(block)) {
                    torn_ = true;
                    pos_ = size_;
                    return false;
                }
                pos_ += block_header_size + static_cast<std::size_t>(block_size);
                // previous_ points into the window until keep_previous copies it out.
                previous_ = block;
                return true;
            }
            // A block whose header is whole and sound but whose payload runs
            // past the end of the data, or a header cut short, is the last
            // block of an interrupted append, unless sound blocks follow.
            const char* p = data_ + pos_;
            const std::size_t left = size_ - pos_;
            const int t = static_cast<unsigned char>(p[0]);
            // Set only in the last window, for a known type with fewer than three bytes left or
            // with a stored size larger than the bytes after its header; for example size 100 with
            // 40 bytes left.
            torn_candidate_ = last_ && t >= block_record && t <= block_simple_values &&
                              (left < static_cast<std::size_t>(block_header_size) ||
                               load_size(p + 1) > static_cast<int>(left - block_header_size));
            // A zero or a type byte is where an append could have begun; damage starting at any
            // other byte is never treated as cut short.
            damage_may_be_cut_ = t == 0 || (t >= block_record && t <= block_simple_values);
            damage_at_ = base_ + pos_;
            last_nonzero_ = t == 0 ? SIZE_MAX : damage_at_;
            searching_ = true;
            // This offset has just failed, so the search starts one byte on. searching_ stays set
            // if a window change interrupts the search, and the next call resumes it.
            ++pos_;
        }
        for (; pos_ < size_; ++pos_) {
            if (short_window()) {
                keep_previous();
                return false;
            }
            // A zero byte starts no block.
            if (data_[pos_] == 0) continue;
            last_nonzero_ = base_ + pos_;
            if (chain_from(pos_)) break;
        }
        searching_ = false;
        // pos_ short of size_ means a chain was found; the loop goes round and takes the block
        // there.
        if (pos_ < size_) {
            resynchronised_ = true;
            continue;
        }
        // Damage that runs to the end is torn when it began with a cut-short block or looks like a
        // power cut's tail; otherwise it counts as skipped.
        if (torn_candidate_ || cut_short())
            torn_ = true;
        else
            resynchronised_ = true;
        return false;
    }
}

bool zeroed_by_cut(const Block& last, const Block& before, bool zeros_after) {
    if ((last.type != block_record && last.type != block_simple_values) || last.size <= 0) return false;
    // Example of the sector test: for a block ending at 1,030, zeros starting at 1,020 reach
    // boundary 1,024 inside it and go on to be tested, while zeros from 1,025 round up to 1,536,
    // which is not before the end, so the block is whole.
    int zeros = 0;
    while (zeros < last.size && last.payload[last.size - 1 - zeros] == 0) ++zeros;
    if (zeros == 0) return false;
    if (!zeros_after || before.type != last.type || before.size != last.size || before.payload == nullptr) {
        // Nothing says a cut reached into the block: its zeros are a disk's
        // only from a sector boundary inside it.
        const std::size_t end = last.offset + block_header_size + static_cast<std::size_t>(last.size);
        const std::size_t zeros_from = end - static_cast<std::size_t>(zeros);
        if ((zeros_from + sector_size - 1) / sector_size * sector_size >= end) return false;
        if (before.type != last.type || before.size != last.size || before.payload == nullptr) return true;
    }
    // Zeros that a block of the same type and size before it also holds are taken for the
    // instrument's own values.
    for (int i = last.size - zeros; i < last.size; ++i)
        if (before.payload[i] != 0) return true;
    return false;
}

bool PayloadReader::take(std::size_t n) {
    // Once failed_ is set, every later read fails, so a caller can read all its fields and check
    // failed() once.
    if (failed_ || static_cast<std::size_t>(end_ - p_) < n) {
        failed_ = true;
        return false;
    }
    return true;
}

std::uint32_t PayloadReader::u32() {
    if (!take(4)) return 0;
    std::uint32_t v = load_u32(p_);
    p_ += 4;
    return v;
}

float PayloadReader::f32() {
    if (!take(4)) return 0.0f;
    float v = load_f32(p_);
    p_ += 4;
    return v;
}

unsigned char PayloadReader::u8() {
    if (!take(1)) return 0;
    return static_cast<unsigned char>(*p_++);
}

AnsiString PayloadReader::string() {
    if (failed_) return AnsiString();
    // The search is bounded by the payload's end, so a string without its 0 fails instead of
    // running into the next block.
    const void* zero = std::memchr(p_, 0, static_cast<std::size_t>(end_ - p_));
    if (!zero) {
        failed_ = true;
        return AnsiString();
    }
    const char* z = static_cast<const char*>(zero);
    AnsiString text = lib::io::from_disk_text(std::string_view(p_, static_cast<std::size_t>(z - p_)));
    p_ = z + 1;
    return text;
}

std::int64_t readable_size(os::File& file, std::int64_t size) {
    // Read back from the end in growing pieces: most files end in data.
    std::string piece;
    std::size_t want = 4096;
    std::int64_t end = size;
    while (end > 0) {
        want = std::size_t(std::min<std::int64_t>(std::int64_t(want), end));
        piece.resize(want);
        // A short read gives up on trimming, and the whole size is scanned.
        if (file.read_at(end - std::int64_t(want), piece.data(), want) != std::int64_t(want)) return size;
        const std::size_t last = piece.find_last_not_of('\0');
        if (last != std::string::npos) {
            end -= std::int64_t(want - last - 1);
            break;
        }
        end -= std::int64_t(want);
        want = std::min<std::size_t>(want * 2, std::size_t{1} << 20);
    }
    return std::min<std::int64_t>(size, end + block_header_size + max_payload_size + 1);
}

long count_records(const std::string& path, std::int64_t from) {
    os::File file;
    if (file.open(path, os::File::Mode::read, false) != os::File::Status::ok) return 0;
    const std::int64_t whole = file.size();
    if (whole <= 0 || from >= whole) return 0;
    const std::int64_t size = readable_size(file, whole);
    if (from >= size) return 0;
    // Each piece after the first begins with what the scanner left of the
    // one before (less than its look-ahead).
    constexpr std::size_t kPiece = 1 << 20;
    // Room for one piece after up to lookahead kept bytes, since the scanner stops with fewer than
    // lookahead bytes left.
    std::string buffer(kPiece + BlockScanner::lookahead, '\0');
    BlockScanner scanner;
    Block block;
    long count = 0;
    std::int64_t at = std::max<std::int64_t>(0, from);
    std::size_t kept = 0;
    for (;;) {
        const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(kPiece), size - at));
        const std::int64_t got = want == 0 ? 0 : file.read_at(at, buffer.data() + kept, want);
        if (got < 0) return count;
        at += got;
        // A short read also ends the scan, and the bytes read so far become the last window.
        const bool last = got < std::int64_t(want) || at >= size;
        scanner.window(buffer.data(), kept + std::size_t(got), last);
        while (scanner.next(block))
            if (block.type == block_record || block.type == block_simple_values) ++count;
        if (last) return count;
        // The unread tail moves to the buffer's front, and the next read lands after it; for
        // example, after 1,048,576 bytes with the scanner stopped at 900,000, kept becomes
        // 148,576.
        kept = kept + std::size_t(got) - scanner.position();
        std::memmove(buffer.data(), buffer.data() + scanner.position(), kept);
    }
}

}  // namespace lib::realtime
