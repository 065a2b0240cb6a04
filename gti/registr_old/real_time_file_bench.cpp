// The write path of the real-time files at a full frame of 512 parameters:
// records per second through the accumulators, the queue and the write
// thread into the time file (which carries the first 128, what the readers
// take).
//
//   Cycle512:      the host's share of one cycle (one sample into the
//                  accumulators, one time record made and queued) while the
//                  write thread drains in the background.
//   Sustained512:  bursts of 1000 cycles, each timed until the write thread
//                  has every record in the file: the rate recording can
//                  keep up for good.
//   Drain512:      the write thread alone, emptying a queue of 1000 records.
//   SyncedRecord512: one record at a time, each waited for until the write
//                  thread has it on the disk (synced), as the host's cycle
//                  gives them; `ratio` is its time per record over the same
//                  bytes appended and synced by a bare loop (the disk's own
//                  cost of a synced append), `records_per_s` its rate.

#include "gti/registr_old/real_time_file.h"

#include "gti/registr_old/real_time_file_testing.h"
#include "platform/os/testing.h"

#include "platform/os/file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr int kParams = 512;

struct Station {
    os::testing::TempDir dir;
    rt_testing::ScriptedFrame frame;
    rt_testing::RecordingHub hub;
    RealTimeFile writer{frame, &hub};
    int cycle = 0;

    Station() {
        const auto names = rt_testing::registry_names(kParams);
        for (int k = 0; k < kParams; ++k)
            frame.add(names[static_cast<std::size_t>(k)], static_cast<std::uint8_t>(k % 3));
        writer.calculate_file_names(dir / "bench_", 1);
    }

    void run_cycle() {
        ++cycle;
        for (int k = 0; k < kParams; ++k) frame.set(k, cycle * 0.5 + k);
        frame.time = 1'000'000u + static_cast<std::uint32_t>(cycle);
        writer.store_values_for_file();
        writer.save_time_values();
    }
};

void BM_Cycle512(benchmark::State& state) {
    Station s;
    s.writer.start_save_thread();
    for (auto _ : state) s.run_cycle();
    s.writer.stop_save_thread();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Cycle512)->UseRealTime();

void BM_Sustained512(benchmark::State& state) {
    Station s;
    s.writer.start_save_thread();
    constexpr int kBurst = 1000;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) s.run_cycle();
        if (!s.writer.wait_until_written(std::chrono::seconds(60))) state.SkipWithError("the queue did not drain");
    }
    s.writer.stop_save_thread();
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_Sustained512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Drain512(benchmark::State& state) {
    Station s;
    constexpr int kQueued = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kQueued; ++i) s.run_cycle();
        state.ResumeTiming();
        s.writer.start_save_thread();
        s.writer.stop_save_thread();
    }
    state.SetItemsProcessed(state.iterations() * kQueued);
}
BENCHMARK(BM_Drain512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncedRecord512(benchmark::State& state) {
    Station s;
    s.writer.start_save_thread();
    // The first record carries the parameters' header: left out.
    s.run_cycle();
    if (!s.writer.wait_until_written(std::chrono::seconds(60))) state.SkipWithError("the first record was not written");
    const std::string file = os::native_path(s.writer.get_time_file_name());
    const std::int64_t before = os::file_info(file).size;
    long records = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.run_cycle();
        if (!s.writer.wait_until_written(std::chrono::seconds(60))) state.SkipWithError("a record was not written");
        ++records;
    }
    const double writer_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    s.writer.stop_save_thread();
    if (records == 0) return;
    const std::size_t record_bytes = static_cast<std::size_t>((os::file_info(file).size - before) / records);

    // The anchor: the same bytes, appended and synced one record at a time.
    os::File anchor;
    os::OpenOptions options;
    options.share_rule = false;
    if (anchor.open(s.dir / "anchor.bin", os::File::Mode::append, options) != os::File::Status::ok) {
        state.SkipWithError("no anchor file");
        return;
    }
    const std::string bytes(record_bytes, 'x');
    const auto anchor_started = std::chrono::steady_clock::now();
    for (long i = 0; i < records; ++i)
        if (!anchor.write(bytes.data(), bytes.size()) || !anchor.sync_data()) state.SkipWithError("the anchor failed");
    const double anchor_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - anchor_started).count();
    state.counters["ratio"] = anchor_s > 0 ? writer_s / anchor_s : 0;
    state.counters["records_per_s"] = writer_s > 0 ? double(records) / writer_s : 0;
    state.SetItemsProcessed(records);
}
BENCHMARK(BM_SyncedRecord512)->UseRealTime();

}  // namespace
