#include "tools/road/trip_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "library/LAS_file.h"
#include "library/storage/file_storage.h"
#include "platform/os/file.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numbers.h"
#include "tools/station_host/trip_scan.h"

namespace road {

namespace {

// LAS mnemonics end at a dot or a blank.
std::string mnemonic(std::string name) {
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == ' ' || c == '.' || c == ':' || c == '\t'; }, '_');
    return name.empty() ? std::string("PARAM") : name;
}

}  // namespace

namespace {

// What the first pass over the time file learns, before any row is written:
// the header needs the curves and the span.
struct TripFacts {
    int records = 0;
    std::uint32_t start = 0;
    double stop = 0;  // the last record's TIME
    // Whether every step of TIME (as written, in milliseconds) is the first.
    bool even = true;
    std::int64_t first_step_ms = 0;
    int clock_step = 0;  // the step the clock counted a step back as
};

// Rows are gathered into pieces of this size and written as each fills.
constexpr std::size_t kPiece = 1 << 20;

// A time as the index shows it: whole seconds bare, else to the millisecond.
std::string seconds_text(double t) {
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, t, std::chars_format::fixed, 3);
    char* end = r.ptr;
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
    return std::string(text, end);
}

}  // namespace

std::string well_folder_name(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec) p = folder;
    // "well/", "." and "a/b/.." name their folder as well as "well" does.
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    const std::string name = p.filename().string();
    return name.empty() ? folder : name;
}

int recording_step(const station_host::TripScan& scan) {
    int step = 0;
    if (!rtl::TryStrToInt(scan.text_values().get_text("шаг_записи_по_времени"), step) || step < 0) step = 0;
    return step;
}

int write_trip_las(const std::string& time_file, const std::string& las_path, const std::string& well, int trip,
                   int* left_out) {
    station_host::TripScan scan;
    TripFacts facts;
    std::int64_t previous_ms = 0;
    // The step is known once the trip's texts are read, before its records.
    std::optional<station_host::TripClock> clock;
    scan.read(time_file, [&](const station_host::ScannedRecord& r) {
        if (!clock) clock.emplace(facts.clock_step = recording_step(scan));
        facts.stop = clock->next(r.time, r.clock_step);
        // STEP speaks of the index as written, not of the stamps: a clock
        // set back still gives TIME its steps.
        const std::int64_t ms = std::llround(facts.stop * 1000);
        if (facts.records == 0) {
            facts.start = r.time;
        } else {
            const std::int64_t step = ms - previous_ms;
            if (facts.records == 1) facts.first_step_ms = step;
            if (step != facts.first_step_ms) facts.even = false;
        }
        previous_ms = ms;
        ++facts.records;
    });
    if (left_out) *left_out = scan.bad_times();
    if (facts.records == 0) throw std::runtime_error(scan.no_record_said(time_file));
    const std::int64_t scanned = scan.bytes_read();
    const int columns = static_cast<int>(scan.columns().size());

    const int step = recording_step(scan);
    // STEP is the index's one step; 0 says the rows are not evenly spaced,
    // as a trip with a pause is not. A single row has no step of its own:
    // the recording's stands.
    const std::string las_step = facts.records < 2 ? std::to_string(step)
                                 : facts.even      ? seconds_text(double(facts.first_step_ms) / 1000)
                                                   : std::string("0");

    const auto text = [&](const char* name) { return scan.text_values().get_text(name); };
    std::string well_name = text("скважина");
    if (well_name.empty()) well_name = well;
    std::string run = text("номер_рейса");
    if (run.empty()) run = std::to_string(trip);

    lib::las::file las;
    las.set_standart_version_info();
    auto w = las.get_well_block();
    w->add("STRT", "S", "0", "START TIME");
    w->add("STOP", "S", seconds_text(facts.stop), "STOP TIME");
    w->add("STEP", "S", las_step, "STEP");
    w->add("NULL", "", "-9999", "NULL VALUE");
    // The items LAS 2.0 asks of every file; the station knows no province
    // nor unique well identifier, and the standard lets them stand empty.
    w->add("COMP", "", text("заказчик"), "COMPANY");
    w->add("WELL", "", well_name, "WELL");
    w->add("FLD", "", text("месторождение"), "FIELD");
    w->add("LOC", "", text("площадь"), "LOCATION");
    w->add("PROV", "", "", "PROVINCE");
    w->add("SRVC", "", text("партия_гти"), "SERVICE COMPANY");
    w->add("DATE", "", rtl::FormatDateTime("dd.MM.yyyy H:mm:ss", station_host::stamp_datetime(facts.start)),
           "TRIP START");
    w->add("UWI", "", "", "UNIQUE WELL ID");
    auto c = las.get_curve_block();
    c->add("TIME", "S", "", "Время от начала рейса");
    c->add("BDEP", "M", "", "Забой");
    c->add("BITD", "M", "", "Глубина долота");
    c->add("LAGD", "M", "", "Глубина по отставанию");
    const int fixed = 4;
    for (const FileStorageParam& p : scan.columns()) c->add(mnemonic(p.global_name), p.units, "", p.name);
    // A parameter named like another (or like a fixed curve) shares its line.
    if (c->size() != fixed + columns)
        throw std::runtime_error("'" + time_file + "': two parameters give the same LAS mnemonic");
    auto pb = las.get_param_block();
    pb->add("RUN", "", run, "TRIP NUMBER");
    pb->add("TSTEP", "S", std::to_string(step), "RECORDING STEP");
    auto& values = las.get_values();
    values.set_precision(3);

    std::ostringstream header;
    las.save_header(header);
    std::string piece = header.str();
    piece.reserve(kPiece + 4096);

    os::ReplacementFile out;
    const auto fail = [&](int error) {
        out.abandon();
        return std::runtime_error("cannot write '" + las_path + "': " + std::strerror(error));
    };
    if (!out.create(las_path)) throw fail(out.last_error());
    // The second read counts as the first did, whatever texts came later.
    clock.emplace(facts.clock_step);
    const double null = values.get_null_value();
    std::vector<double> row(std::size_t(fixed + columns));
    int rows = 0;
    scan.read(
        time_file,
        [&](const station_host::ScannedRecord& r) {
            if (rows == facts.records) return;
            row[0] = clock->next(r.time, r.clock_step);
            row[1] = r.depth_z;
            row[2] = r.depth_cur;
            row[3] = r.lag_depth;
            for (std::size_t i = 0; i < std::size_t(columns); ++i)
                row[fixed + i] = r.present(i) ? double(r.values[i]) : null;
            values.append_row(piece, row.data(), fixed + columns);
            ++rows;
            if (piece.size() >= kPiece) {
                if (!out.write(piece.data(), piece.size())) throw fail(out.last_error());
                piece.clear();
            }
        },
        scanned);
    // The same bytes read twice give the same records; anything else is a
    // file changed under the reader, and the LAS file would not match it.
    if (rows != facts.records || static_cast<int>(scan.columns().size()) != columns)
        throw std::runtime_error("'" + time_file + "' changed while it was read");
    if (!out.write(piece.data(), piece.size())) throw fail(out.last_error());
    if (!out.commit()) throw std::runtime_error("cannot write '" + las_path + "': " + std::strerror(out.last_error()));
    return rows;
}

}  // namespace road
