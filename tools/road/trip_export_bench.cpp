// trip_export's LAS file and chart of a long trip, road_summary reading that
// LAS file back, and the LAS text against the least any writer must do.
//
//   BM_TripExportLas/day, /week  a generated trip of 128 parameters, one
//       record a second for a day (about 46 MB) and a week (about 320 MB),
//       written by the station's own block writer and removed afterwards;
//       trip_export --las runs on it as a child process.
//       "peak_x": the child's peak resident memory over the time file's size
//       (goal: at most 1.2; the rows are streamed, so it falls with the
//       trip's length); "s_per_MB": wall time per MB of the time file;
//       "linear" (week only): the week's time per MB over the day's (near 1
//       when the time is linear in the records).
//   BM_TripExportChart/hour, /day, /week, /4 weeks  the same trips, one
//       record a second; trip_export --png (the chart, 1000 x 800) as a child
//       process. "peak_MB": the child's peak resident memory (goal: at most
//       64 at every length: the chart keeps each pixel row's extremes, never
//       the trip); "s_per_MB" and "linear" (the time per MB over the day's,
//       near 1) as above; "cpu_s_per_MB" the child's processor time (user
//       and system) per MB; "cat_x" its wall time over that of cat reading
//       the same file, just read, to /dev/null.
//   BM_RoadSummaryLas/day, /week  road_summary --las, the main job's last
//       step, on trip_export's LAS file of the trips above, beside
//       trip_export's run that wrote it. "peak_MB": road_summary's peak
//       resident memory (goal: at most 64 at every length: the LAS file is
//       read in pieces, never whole); "peak_x": the same over the LAS
//       file's size ("las_MB"), falling with the trip's length;
//       "export_peak_MB", "export_peak_x": trip_export's, the latter over
//       the time file's size as in BM_TripExportLas; "s_per_MB":
//       road_summary's wall time per MB of the LAS file.
//   BM_LasRowsAgainstToChars  the LAS writer's rows (values_cont::append_row)
//       against a bare std::to_chars loop writing the same numbers, blank
//       separated, to the same file; "ratio": the bare loop's time over the
//       writer's (goal: at least 0.5). Both run in each iteration, on the
//       thread's processor time.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/LAS_file.h"
#include "library/io/binary_stream.h"
#include "library/storage/file_storage.h"
#include "library/storage/rt_blocks.h"
#include "platform/os/file.h"
#include "tools/road/long_trip_testing.h"

namespace {

namespace fs = std::filesystem;

constexpr int kParams = 128;

fs::path bench_dir() {
    static const fs::path dir = fs::temp_directory_path() / ("station-trip-export-bench-" + std::to_string(::getpid()));
    return dir;
}

std::string make_trip(const std::string& well, int records) {
    return road::testing::write_long_trip(well, kParams, records);
}

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double cpu_seconds = 0;  // user and system
    double peak_bytes = 0;
};

ChildRun run_child(const std::string& program, const std::vector<std::string>& args) {
    ChildRun r;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid < 0) return r;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_bytes = double(usage.ru_maxrss) * 1024;
    const auto secs = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; };
    r.cpu_seconds = secs(usage.ru_utime) + secs(usage.ru_stime);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// trip_export run once as a child on a generated trip of `records` seconds
// with the option `flag` writing `output` beside it; the run, the time
// file's size in MB, or none when it could not run (the state told why).
struct ExportRun {
    ChildRun run;
    ChildRun cat;  // cat of the time file to /dev/null, after the export
    double mb = 0;
};
std::optional<ExportRun> run_export(benchmark::State& state, const char* name, const char* flag, const char* output) {
    const int records = int(state.range(0));
    const std::string well = (bench_dir() / (name + std::to_string(records))).string();
    const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "trip_export").string();
    if (!fs::exists(program)) {
        state.SkipWithError("trip_export is not built beside this program");
        return std::nullopt;
    }
    const std::string time_file = make_trip(well, records);
    if (time_file.empty()) {
        state.SkipWithError("the trip could not be written");
        return std::nullopt;
    }
    ExportRun e;
    e.mb = double(fs::file_size(time_file)) / (1 << 20);
    for (auto _ : state) {
        e.run = run_child(program, {"--well", well, flag, well + "/" + output});
        if (!e.run.ok) {
            state.SkipWithError("trip_export failed");
            break;
        }
        state.SetIterationTime(e.run.seconds);
        e.cat = run_child("/bin/cat", {time_file});
    }
    state.counters["file_MB"] = e.mb;
    state.counters["s_per_MB"] = e.run.seconds / e.mb;
    state.counters["cpu_s_per_MB"] = e.run.cpu_seconds / e.mb;
    if (e.cat.ok && e.cat.seconds > 0) state.counters["cat_x"] = e.run.seconds / e.cat.seconds;
    std::error_code ec;
    fs::remove_all(well, ec);
    fs::remove(bench_dir(), ec);  // when nothing else is left in it
    return e;
}

// Each trip size run once, timed by the child program's own run.
void once_each_as_a_child(benchmark::internal::Benchmark* b) {
    b->ArgNames({"records"})->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
}

double day_seconds_per_mb = 0;

void BM_TripExportLas(benchmark::State& state) {
    const std::optional<ExportRun> e = run_export(state, "trip", "--las", "trip.las");
    if (!e) return;
    state.counters["peak_x"] = e->run.peak_bytes / (e->mb * (1 << 20));
    if (state.range(0) <= 86400)
        day_seconds_per_mb = e->run.seconds / e->mb;
    else if (day_seconds_per_mb > 0)
        state.counters["linear"] = (e->run.seconds / e->mb) / day_seconds_per_mb;
}
BENCHMARK(BM_TripExportLas)->Arg(86400)->Arg(7 * 86400)->Apply(once_each_as_a_child);

double chart_day_seconds_per_mb = 0;

void BM_TripExportChart(benchmark::State& state) {
    const std::optional<ExportRun> e = run_export(state, "chart", "--png", "chart.png");
    if (!e) return;
    state.counters["peak_MB"] = e->run.peak_bytes / (1 << 20);
    if (state.range(0) == 86400)
        chart_day_seconds_per_mb = e->run.seconds / e->mb;
    else if (state.range(0) > 86400 && chart_day_seconds_per_mb > 0)
        state.counters["linear"] = (e->run.seconds / e->mb) / chart_day_seconds_per_mb;
}
BENCHMARK(BM_TripExportChart)->Arg(3600)->Arg(86400)->Arg(7 * 86400)->Arg(28 * 86400)->Apply(once_each_as_a_child);

void BM_RoadSummaryLas(benchmark::State& state) {
    const int records = int(state.range(0));
    const std::string well = (bench_dir() / ("summary" + std::to_string(records))).string();
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string exporter = (bin / "trip_export").string(), summary = (bin / "road_summary").string();
    if (!fs::exists(exporter) || !fs::exists(summary)) {
        state.SkipWithError("trip_export and road_summary are not built beside this program");
        return;
    }
    const std::string time_file = make_trip(well, records), las = well + "/trip.las";
    if (time_file.empty()) {
        state.SkipWithError("the trip could not be written");
        return;
    }
    ChildRun exported, summed;
    for (auto _ : state) {
        exported = run_child(exporter, {"--well", well, "--las", las});
        summed = exported.ok ? run_child(summary, {"--well", well, "--trip", "1", "--las", las}) : ChildRun{};
        if (!summed.ok) {
            state.SkipWithError(exported.ok ? "road_summary failed" : "trip_export failed");
            break;
        }
        state.SetIterationTime(summed.seconds);
    }
    if (summed.ok) {
        const double mb = 1 << 20, time_mb = double(fs::file_size(time_file)) / mb,
                     las_mb = double(fs::file_size(las)) / mb;
        state.counters["las_MB"] = las_mb;
        state.counters["peak_MB"] = summed.peak_bytes / mb;
        state.counters["peak_x"] = summed.peak_bytes / mb / las_mb;
        state.counters["export_peak_MB"] = exported.peak_bytes / mb;
        state.counters["export_peak_x"] = exported.peak_bytes / mb / time_mb;
        state.counters["s_per_MB"] = summed.seconds / las_mb;
    }
    std::error_code ec;
    fs::remove_all(well, ec);
    fs::remove(bench_dir(), ec);  // when nothing else is left in it
}
BENCHMARK(BM_RoadSummaryLas)->Arg(86400)->Arg(7 * 86400)->Apply(once_each_as_a_child);

double thread_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Writes `bytes` to the file whenever it holds a megabyte, and at the end.
void drain(os::File& out, std::string& bytes, bool last) {
    if (bytes.size() >= (1u << 20) || last) {
        out.write(bytes.data(), bytes.size());
        bytes.clear();
    }
}

void BM_LasRowsAgainstToChars(benchmark::State& state) {
    constexpr int rows = 20000, columns = kParams + 4;
    std::vector<double> values(std::size_t(rows) * columns);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = double(float(100.0 + 25.0 * std::sin(0.37 * double(i))));
    lib::las::file las;
    auto& table = las.get_values();
    table.set_precision(3);
    fs::create_directories(bench_dir());
    const std::string path = (bench_dir() / "rows.las").string();
    double ours = 0, bare = 0;
    std::string bytes;
    bytes.reserve(2u << 20);
    for (auto _ : state) {
        {
            os::File out;
            out.open(path, os::File::Mode::write_truncate, false);
            const double t = thread_seconds();
            for (int r = 0; r < rows; ++r) {
                table.append_row(bytes, values.data() + std::size_t(r) * columns, columns);
                drain(out, bytes, r + 1 == rows);
            }
            ours += thread_seconds() - t;
        }
        {
            os::File out;
            out.open(path, os::File::Mode::write_truncate, false);
            const double t = thread_seconds();
            char text[64];
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < columns; ++c) {
                    const auto end = std::to_chars(text, text + sizeof text, values[std::size_t(r) * columns + c],
                                                   std::chars_format::fixed, 3)
                                         .ptr;
                    bytes.append(text, std::size_t(end - text));
                    bytes.push_back(' ');
                }
                bytes.append("\r\n");
                drain(out, bytes, r + 1 == rows);
            }
            bare += thread_seconds() - t;
        }
    }
    state.counters["ratio"] = ours > 0 ? bare / ours : 0;
    state.counters["writer_MB/s"] =
        benchmark::Counter(double(fs::file_size(path)) / (1 << 20) * double(state.iterations()) / ours);
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
}
BENCHMARK(BM_LasRowsAgainstToChars)->Unit(benchmark::kMillisecond);

}  // namespace
