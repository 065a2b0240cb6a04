#pragma once
// What a program a report test runs (the office's converter, poppler's
// tools, Python) prints on its standard output.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/process.h"

namespace grouttab::testing {

// The program's standard output, or none when it could not run or ended
// otherwise than with status 0 (the bound only ends one that hangs).
inline std::optional<std::string> output_of(const std::string& program, const std::vector<std::string>& args) {
    if (!std::filesystem::exists(program)) return std::nullopt;
    os::Process p;
    os::SpawnOptions o;
    o.program = program;
    o.args = args;
    o.capture_output = true;
    if (!p.start(o, nullptr)) return std::nullopt;
    std::string out;
    const auto code = p.read_lines([&](const std::string& l) { out += l + "\n"; }, 240000);
    if (!code || *code != 0) return std::nullopt;
    return out;
}

}  // namespace grouttab::testing
