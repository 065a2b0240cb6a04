// Loading the help's alias file grows with its size, not faster: the time
// per line of a file of 160,000 lines against one of 10,000 ("ratio", at
// most 3 is the goal; a load that looks each name up through the lines
// before it gives about 16). "ns_per_line" is the big file's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/os/file.h"
#include "platform/ui/help_pages.h"

namespace {

std::string make_aliases(const std::string& folder, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "тема_" + std::to_string(i) + "=page_" + std::to_string(i) + ".htm\r\n";
    const std::string path = folder + "/aliases_" + std::to_string(lines) + ".txt";
    if (os::replace_file(path, text) != 0) std::abort();
    return path;
}

double seconds_per_line(ui::HtmlHelper& help, const std::string& path, int lines, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) help.load_aliases(path);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / rounds / lines;
}

void BM_LoadAliasesLinear(benchmark::State& state) {
    char tmpl[] = "/tmp/help_pages_bench.XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    const std::string folder = tmpl;
    constexpr int kSmall = 10000, kBig = 160000;
    const std::string small = make_aliases(folder, kSmall), big = make_aliases(folder, kBig);
    ui::HtmlHelper help;
    double ratio = 0, per_line = 0;
    for (auto _ : state) {
        const double a = seconds_per_line(help, small, kSmall, 16);
        per_line = seconds_per_line(help, big, kBig, 1);
        ratio = per_line / a;
    }
    state.counters["ratio"] = ratio;
    state.counters["ns_per_line"] = per_line * 1e9;
    ::unlink(small.c_str());
    ::unlink(big.c_str());
    ::rmdir(folder.c_str());
}
BENCHMARK(BM_LoadAliasesLinear)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
