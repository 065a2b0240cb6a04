#pragma once
// For tests and benchmarks of the road's readers on long trips: a trip's
// time file of many parameters, one record a second, written by the
// station's own block writer in batches as the recording hub appends them.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "library/io/binary_stream.h"
#include "library/storage/file_storage.h"
#include "library/storage/rt_blocks.h"
#include "platform/os/file.h"

namespace road::testing {

// The time file "0001.realtim" of `records` seconds and `params` parameters
// in the folder `well` (made when missing); its path, or empty when it
// could not be written.
inline std::string write_long_trip(const std::string& well, int params, int records) {
    std::filesystem::create_directories(well);
    const std::string path = well + "/0001.realtim";
    os::File out;
    if (out.open(path, os::File::Mode::write_truncate, false) != os::File::Status::ok) return {};
    std::string bytes;
    lib::io::BinaryMemoryOutputStream stream(bytes);
    lib::realtime::BlockEncoder encoder;
    std::vector<FileStorageParam> list;
    for (int p = 0; p < params; ++p)
        list.emplace_back("Параметр " + std::to_string(p), "П" + std::to_string(p), "ед",
                          "параметр_" + std::to_string(p), 0.0f, 300.0f);
    encoder.write_params(stream, list);
    encoder.write_text(stream, "номер_рейса=1\r\nшаг_записи_по_времени=1\r\nскважина=1\r\n");
    std::vector<float> values(static_cast<std::size_t>(params));
    const std::uint32_t t0 = 1700000000;
    for (int i = 0; i < records; ++i) {
        for (int p = 0; p < params; ++p)
            values[std::size_t(p)] = 100.0f + 10.0f * float(p % 10) + 25.0f * std::sin(0.001f * float(i) + float(p));
        const float depth = 1000.0f + 0.001f * float(i);
        encoder.write_record(stream, t0 + std::uint32_t(i), depth, depth - 1, depth - 4, 1, values.data(),
                             values.size());
        if (bytes.size() > (1u << 22) || i + 1 == records) {
            if (!out.write(bytes.data(), bytes.size())) return {};
            bytes.clear();
        }
    }
    return out.close() ? path : std::string();
}

}  // namespace road::testing
