// A continued trip's lag lines made to agree with the trip's files.

#include "gti/registr_old/real_time_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

#include "library/storage/file_storage.h"
#include "library/storage/read_ahead.h"
#include "library/storage/rt_blocks.h"
#include "platform/os/file.h"
#include "platform/rtl/text.h"

namespace {

namespace rt = lib::realtime;

// A trip file's records as the data-file table takes them (a record whose
// value count is not its header's is left out, one with a value beyond
// +-1e20 keeps its depth with every value 0), read in pieces and each
// handed on and forgotten: a resume holds what it keeps, never the files.
// `header` gets each parameter header's lower-cased global names, `record`
// each record's depth, values and the number of the header they follow.
// Nothing for a file that is not there; throws std::runtime_error naming a
// file that cannot be read.
void walk_records(const AnsiString& path, const std::function<void(std::vector<std::string>)>& header,
                  const std::function<void(float, const std::vector<float>&, int)>& record) {
    std::error_code ec;
    if (!std::filesystem::exists(os::native_path(path), ec)) return;
    const auto failed = [&](const std::string& why) { return std::runtime_error("'" + path + "': " + why); };
    os::File file;
    if (file.open(path, os::File::Mode::read, !FileStorage::nolocking_file_exists(path)) != os::File::Status::ok)
        throw failed(std::string("cannot open: ") + std::strerror(file.last_error()));
    const std::int64_t size = file.size();
    if (size < 0) throw failed(std::string("cannot read: ") + std::strerror(file.last_error()));
    if (size == 0) return;
    rt::ReadAhead reader(file, rt::readable_size(file, size), std::size_t{1} << 20, rt::BlockScanner::lookahead);
    rt::BlockScanner scanner;
    rt::ReadAhead::Piece piece;
    const char* keep = nullptr;
    std::size_t kept = 0;
    int headers = -1;
    std::size_t count = 0;
    bool header_ok = false;
    std::vector<float> values;
    rt::Block b;
    for (;;) {
        if (!reader.next(keep, kept, piece)) throw failed(std::string("cannot read: ") + std::strerror(reader.error()));
        scanner.window(piece.data, piece.size, piece.last);
        while (scanner.next(b)) {
            if (b.type == rt::block_params) {
                std::vector<FileStorageParam> params;
                header_ok = FileStorage::parse_params_block(b.payload, b.size, params) == FileStorage::ParamsBlock::ok;
                if (!header_ok) continue;
                std::vector<std::string> names;
                for (const FileStorageParam& p : params) names.push_back(rtl::AnsiLowerCase(p.global_name));
                count = names.size();
                header(std::move(names));
                ++headers;
            } else if (b.type == rt::block_record || b.type == rt::block_simple_values) {
                const bool simple = b.type == rt::block_simple_values;
                const std::size_t n =
                    simple ? std::size_t(b.size - 4) / 4 : static_cast<unsigned char>(b.payload[rt::record_head_size - 1]);
                if (!header_ok || n != count) continue;
                const char* v = b.payload + (simple ? 4 : rt::record_head_size);
                values.resize(n);
                bool broken = false;
                for (std::size_t i = 0; i < n; ++i) {
                    values[i] = rt::load_f32(v + 4 * i);
                    broken |= !simple && !(std::fabs(values[i]) <= 1e20f) && values[i] == values[i];
                }
                if (broken) std::fill(values.begin(), values.end(), 0.0f);
                record(simple ? 0.0f : rt::load_f32(b.payload + 4), values, headers);
            }
        }
        if (piece.last) break;
        keep = piece.data + scanner.position();
        kept = piece.size - scanner.position();
    }
}

// Depths, each as many times as it came: sorted, a count to each.
class DepthCounts {
public:
    explicit DepthCounts(std::vector<float> depths) {
        std::sort(depths.begin(), depths.end());
        for (float d : depths) {
            if (counts_.empty() || counts_.back().first != d) counts_.emplace_back(d, 0);
            ++counts_.back().second;
        }
        counts_.shrink_to_fit();
    }
    // Takes one of the depth; false when none is left.
    bool take(float depth) {
        auto it = std::lower_bound(counts_.begin(), counts_.end(), depth,
                                   [](const std::pair<float, int>& c, float d) { return c.first < d; });
        if (it == counts_.end() || it->first != depth || it->second == 0) return false;
        --it->second;
        return true;
    }

private:
    std::vector<std::pair<float, int>> counts_;
};

}  // namespace

RealTimeFile::LagResume RealTimeFile::resume_lag_lines(double lag_depth) {
    LagResume done;
    // The lag file's depths, as many times as each is there: every line
    // that reaches the surface is written once at its depth.
    std::vector<float> lagged;
    walk_records(lag_file_, [](std::vector<std::string>) {},
                 [&](float depth, const std::vector<float>&, int) { lagged.push_back(depth); });
    const DepthCounts written(std::move(lagged));

    // The saved lines are copied, not taken: a file that cannot be read
    // leaves them as they were.
    std::deque<LagFileStoredLine> kept;
    std::map<float, int> kept_depths;
    {
        DepthCounts unmatched = written;
        for (const LagFileStoredLine& line : lag_lines_) {
            if (unmatched.take(static_cast<float>(line.depth))) {
                ++done.dropped;
                continue;
            }
            ++kept_depths[static_cast<float>(line.depth)];
            kept.push_back(line);
        }
    }
    const auto take = [](std::map<float, int>& from, float depth) {
        auto it = from.find(depth);
        if (it == from.end() || it->second == 0) return false;
        --it->second;
        return true;
    };

    // The depth records on disk that never reached the lag file, in the
    // order they were made; a kept line stands for its own record. A record
    // in transit again keeps its values by the header it followed until the
    // file's whole list of parameters is known.
    struct Restored {
        std::size_t line;  // in `lines`
        int header;
        std::vector<float> values;
    };
    std::deque<LagFileStoredLine> lines;
    std::vector<Restored> restored;
    std::vector<std::vector<std::string>> headers;
    {
        DepthCounts unmatched = written;
        walk_records(
            depth_file_, [&](std::vector<std::string> names) { headers.push_back(std::move(names)); },
            [&](float depth, const std::vector<float>& values, int header) {
                if (unmatched.take(depth)) return;
                if (take(kept_depths, depth)) {
                    // The saved line of this record, with the lift it was saved with.
                    auto it = std::find_if(kept.begin(), kept.end(), [&](const LagFileStoredLine& l) {
                        return static_cast<float>(l.depth) == depth;
                    });
                    lines.push_back(std::move(*it));
                    kept.erase(it);
                    return;
                }
                LagFileStoredLine line;
                line.depth = depth;
                line.lift = line.depth - lag_depth;
                restored.push_back({lines.size(), header, values});
                lines.push_back(std::move(line));
                ++done.restored;
            });
    }
    // A line put back in transit carries what its depth record holds: the
    // table's parameters the depth file names. What the frame has fed so far
    // is no guide here, since a continued run learns that in its first cycles.
    const CurrParamsProvider table(frame_.par_tabl());
    std::vector<Param> recorded;
    std::vector<std::string> keys;
    for (int i = 0; i < table.size(); ++i) {
        const std::string key = rtl::AnsiLowerCase(table.at(i).global_name);
        for (const auto& h : headers)
            if (std::find(h.begin(), h.end(), key) != h.end()) {
                recorded.push_back(table.at(i));
                keys.push_back(key);
                break;
            }
    }
    const std::shared_ptr<const StoredParamsProvider> params = StoredParamsProvider::snapshot(std::move(recorded));
    for (Restored& r : restored) {
        LagFileStoredLine& line = lines[r.line];
        line.params = params;
        const std::vector<std::string>& names = headers[std::size_t(r.header)];
        for (const std::string& key : keys) {
            const auto at = std::find(names.begin(), names.end(), key);
            const std::size_t c = std::size_t(at - names.begin());
            line.values.push_back(at != names.end() && c < r.values.size() ? static_cast<double>(r.values[c]) : 0.0);
        }
    }
    // Saved lines whose depth records the disk lost are still on their way,
    // unless the trip resumes above them and drills them again.
    const float bottom = static_cast<float>(frame_.depth_z());
    for (LagFileStoredLine& line : kept) {
        if (static_cast<float>(line.depth) > bottom) {
            ++done.redrilled;
            continue;
        }
        lines.push_back(std::move(line));
    }
    lag_lines_ = std::move(lines);
    return done;
}
