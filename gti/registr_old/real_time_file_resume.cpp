// A continued trip's lag lines made to agree with the trip's files.

#include "gti/registr_old/real_time_file.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "library/storage/file_storage.h"
#include "platform/os/file.h"

namespace {

// The trip file's records, none for a file that is not there.
void read_records(const AnsiString& path, FileStorage& into) {
    std::error_code ec;
    if (!std::filesystem::exists(os::native_path(path), ec)) return;
    try {
        into.add_file(path, false);
    } catch (const std::exception& e) {
        throw std::runtime_error("'" + path + "': " + e.what());
    }
}

}  // namespace

RealTimeFile::LagResume RealTimeFile::resume_lag_lines(double lag_depth) {
    LagResume done;
    FileStorage depths, lagged;
    read_records(depth_file_, depths);
    read_records(lag_file_, lagged);

    // The lag file's depths, as many times as each is there: every line
    // that reaches the surface is written once at its depth.
    std::map<float, int> written;
    for (int i = 0; i < lagged.get_data_size(); ++i) ++written[lagged.get_record(i)->depth_z];
    const auto take = [](std::map<float, int>& from, float depth) {
        auto it = from.find(depth);
        if (it == from.end() || it->second == 0) return false;
        --it->second;
        return true;
    };

    std::deque<LagFileStoredLine> kept;
    std::map<float, int> kept_depths;
    {
        std::map<float, int> unmatched = written;
        for (LagFileStoredLine& line : lag_lines_) {
            if (take(unmatched, static_cast<float>(line.depth))) {
                ++done.dropped;
                continue;
            }
            ++kept_depths[static_cast<float>(line.depth)];
            kept.push_back(std::move(line));
        }
    }

    // The depth records on disk that never reached the lag file, in the
    // order they were made; a kept line stands for its own record.
    std::deque<LagFileStoredLine> lines;
    // A line put back in transit carries what its depth record holds: the
    // table's parameters the depth file names. What the frame has fed so far
    // is no guide here, since a continued run learns that in its first cycles.
    const CurrParamsProvider table(frame_.par_tabl());
    std::vector<Param> recorded;
    for (int i = 0; i < table.size(); ++i)
        if (depths.get_param_index(table.at(i).global_name) >= 0) recorded.push_back(table.at(i));
    const std::shared_ptr<const StoredParamsProvider> params = StoredParamsProvider::snapshot(std::move(recorded));
    std::vector<int> columns;
    for (int i = 0; i < params->size(); ++i) columns.push_back(depths.get_param_index(params->at(i).global_name));
    std::map<float, int> unmatched = written;
    for (int r = 0; r < depths.get_data_size(); ++r) {
        const FileStorageRecord& record = *depths.get_record(r);
        if (take(unmatched, record.depth_z)) continue;
        if (take(kept_depths, record.depth_z)) {
            // The saved line of this record, with the lift it was saved with.
            auto it = std::find_if(kept.begin(), kept.end(), [&](const LagFileStoredLine& l) {
                return static_cast<float>(l.depth) == record.depth_z;
            });
            lines.push_back(std::move(*it));
            kept.erase(it);
            continue;
        }
        LagFileStoredLine line;
        line.depth = record.depth_z;
        line.lift = line.depth - lag_depth;
        line.params = params;
        for (int c : columns)
            line.values.push_back(c >= 0 && static_cast<std::size_t>(c) < record.values.size()
                                      ? static_cast<double>(record.values[static_cast<std::size_t>(c)])
                                      : 0.0);
        lines.push_back(std::move(line));
        ++done.restored;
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
