#include "plugins/cement/cement_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "library/number_conv.h"
#include "library/text_conv.h"
#include "library/time_conv.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/ini_file.h"
#include "plugins/cement/cement_files.h"

namespace cement {

namespace fs = std::filesystem;

namespace {

const char* const report_section = "Report";

std::string num(double v, int decimals) { return lib::float_to_str(v, decimals, 0); }

// What nobody measured (an element that recorded no point: no pressure,
// no average, no volume) is not a number: the key is there, empty, so
// that the report's cell is empty too, never 0.
std::string measured_text(float v, int decimals) { return std::isfinite(v) ? num(v, decimals) : std::string(); }

bool fixed_fluid(int type) { return type >= fluid_cement && type <= fluid_gas_cement; }

// A sum of the elements' volumes (or masses) that knows whether it lacks
// one nobody measured, or counts one that is only a lower bound.
class VolumeSum {
public:
    void add(double v, bool lower_bound) {
        if (std::isfinite(v)) {
            known_ += v;
            any_known_ = true;
            bounded_ = bounded_ || lower_bound;
        } else {
            lacking_ = true;
        }
    }
    void add(const VolumeSum& other) {
        known_ += other.known_;
        any_known_ = any_known_ || other.any_known_;
        lacking_ = lacking_ || other.lacking_;
        bounded_ = bounded_ || other.bounded_;
    }
    // What the sum of the volumes known comes to.
    double known() const { return known_; }
    // The sum as the report says it: the number when nothing is lacking
    // and no part of it is a lower bound; else what is known as a lower
    // bound, or that it was not measured. A crew must never sign a made-up
    // 0, nor a total as whole that its rows call a lower bound. Short, to
    // fit the report's cells: its remarks name the elements without points.
    std::string text() const {
        if (!lacking_ && !bounded_) return num(known_, 2);
        return any_known_ ? "не менее " + num(known_, 2) : std::string("не измерен");
    }

private:
    double known_ = 0;
    bool any_known_ = false;
    bool lacking_ = false;
    bool bounded_ = false;
};

// An element the stage ran (or runs): it has a state and a start of this
// stage.
bool started(const CementProgramElement& e) { return e.mode != state_waiting && e.start > 0; }

// An element that ran (or runs) on this stage; one waiting never did, and
// pumped nothing.
bool ran(const CementProgramElement& e) { return e.mode != state_waiting; }

// The cement mass of an element of a cement fluid: its volume, times the
// planned density of its stage kind when that is a cement kind.
float cement_mass(const CementData& data, const CementProgramElement& e) {
    float m = e.V_inc;
    if (e.kind == kind_cement || e.kind == kind_gel_cement || e.kind == kind_gas_cement)
        m *= data.plan_for_kind(CementData::plan_density, e.kind);
    return m;
}

// The running sums of elements 0 to i. The cement sums start after the
// first element, which begins the sums.
struct RunningSums {
    VolumeSum volume, cement_volume, cement_mass;
};
RunningSums running_sums(const CementData& data, int i) {
    RunningSums r;
    for (int k = 0; k <= i; ++k) {
        const CementProgramElement& e = data.program[std::size_t(k)];
        // One that never ran pumped nothing: whatever its volume field holds
        // (an older station kept the operator's plan there) is no volume.
        if (!ran(e)) continue;
        r.volume.add(e.V_inc, e.lower_bound);
        if (k == 0 || !fixed_fluid(e.fluid_type)) continue;
        r.cement_volume.add(e.V_inc, e.lower_bound);
        r.cement_mass.add(cement_mass(data, e), e.lower_bound);
    }
    return r;
}

std::string fluid_title(const CementProgramElement& e) {
    switch (e.fluid_type) {
        case fluid_cement: return "Цемент";
        case fluid_gel_cement: return "Гельцемент";
        case fluid_gas_cement: return "Газоцемент";
        default: return e.fluid_type >= list_fluid_base ? e.fluid.name : std::string();
    }
}

// The diagram's records carry unix seconds: a point time outside them (not
// a number, or before 1970, as only a damaged points file gives) has no
// place there.
bool fits_diagram(double t) {
    static const double first = rtl::EncodeDate(1970, 1, 1);
    return t >= first && t < first + double(UINT32_MAX) / 86400;
}

// The lines of `remarks` that the remarks file does not hold yet. A file
// too large to read (none the station writes) is taken as holding none.
std::string remarks_not_in(const std::string& rem, const std::string& remarks) {
    std::string held;
    if (os::read_file(rem, held, nullptr, std::uint64_t{16} << 20) != 0) held.clear();
    std::set<std::string> lines;
    for (std::size_t at = 0; at < held.size();) {
        const std::size_t end = held.find("\r\n", at);
        lines.insert(rtl::cp1251_to_utf8(held.substr(at, end == std::string::npos ? std::string::npos : end - at)));
        if (end == std::string::npos) break;
        at = end + 2;
    }
    std::string out;
    for (std::size_t at = 0; at < remarks.size();) {
        const std::size_t end = remarks.find("\r\n", at);
        const std::string line = remarks.substr(at, end - at);
        if (lines.insert(line).second) out += line + "\r\n";
        at = end + 2;
    }
    return out;
}

// "hh:mm"-style text of a date-time's time of day.
std::string time_of_day(double dt, const char* format) { return rtl::FormatDateTime(format, dt - std::floor(dt)); }

}  // namespace

void element_report_values(CementData& data, int i, bool remake) {
    if (i < 0 || i >= int(data.program.size())) return;
    CementProgramElement& e = data.program[std::size_t(i)];
    if (!ran(e)) return;
    // The sums are taken over the elements' own volumes each time, so that
    // one not measured (not a number) leaves the others' sum whole; the
    // report says what a sum lacks.
    const RunningSums sums = running_sums(data, i);
    e.Vsumm = float(sums.volume.known());
    e.cem_Vsumm = float(sums.cement_volume.known());
    e.cem_M = i > 0 && fixed_fluid(e.fluid_type) ? cement_mass(data, e) : 0.0f;
    e.cem_Msumm = float(sums.cement_mass.known());
    if (!remake) {
        // The element's own samples: a step back to it adds to them rather
        // than to an average already taken. Without a sample there is no
        // average.
        e.Q_av = e.samples != 0 ? e.rate_sum / float(e.samples) : CementProgramElement::no_value();
        e.Pl_av = e.samples != 0 ? e.density_sum / float(e.samples) : CementProgramElement::no_value();
        // The element keeps its averages; the next one starts its own.
        data.samples = 0;
    }
}

namespace {

void write_element_report_keys(rtl::IniFile& ini, const CementData& data, int i, bool remake) {
    const CementProgramElement& e = data.program[std::size_t(i)];
    ini.WriteString(report_section, "version", "1.0");
    const std::string s = "Item" + std::to_string(i);
    if (!ran(e)) {
        write_not_run_row(ini, s);
        return;
    }
    const RunningSums sums = running_sums(data, i);
    ini.WriteString(s, "V_inc", measured_text(e.V_inc, 2));
    ini.WriteString(s, "Vsumm", sums.volume.text());
    ini.WriteString(s, "cem_Vsumm", sums.cement_volume.text());
    ini.WriteString(s, "cem_M", measured_text(e.cem_M, 2));
    ini.WriteString(s, "cem_Msumm", sums.cement_mass.text());
    ini.WriteString(s, "rastvor_name", fluid_title(e));
    // A remake keeps the averages and extremes the file has; those it lacks
    // (the element's row must have every value its cells read), and those
    // of an element still running, are written.
    const auto put = [&](const char* key, const std::string& text) {
        if (!remake || e.mode == state_running || !ini.ValueExists(s, key)) ini.WriteString(s, key, text);
    };
    put("Q_av", measured_text(e.Q_av, 2));
    put("Pl_av", measured_text(e.Pl_av, 2));
    put("P_min", measured_text(e.P_min, 1));
    put("P_max", measured_text(e.P_max, 1));
}

}  // namespace

void save_element_report(const std::string& programme_path, const CementData& data, int i, bool remake) {
    if (i < 0 || i >= int(data.program.size())) return;
    refuse_odd_job_file(programme_path);
    rtl::IniFile ini(programme_path);
    rtl::IniFile::Batch batch(ini);
    write_element_report_keys(ini, data, i, remake);
    batch.commit();
}

void save_programme_with_reports(const std::string& path, CementData& data, TReportOptions& report,
                                 const std::map<int, bool>& reports, const std::string* values_to) {
    if (data.program.empty()) return;
    refuse_odd_job_file(path);
    rtl::IniFile ini(path);
    rtl::IniFile::Batch batch(ini);
    write_programme_keys(ini, data, report);
    if (values_to) ini.WriteString("Main", "values_to", *values_to);
    for (const auto& [i, remake] : reports)
        if (i >= 0 && i < int(data.program.size())) write_element_report_keys(ini, data, i, remake);
    batch.commit();
}

void write_element_report(const std::string& programme_path, CementData& data, int i, bool remake) {
    element_report_values(data, i, remake);
    save_element_report(programme_path, data, i, remake);
}

std::string silence_text(const CementData::Silence& s) {
    return "Нет данных от СКЦ с " + time_of_day(s.from, "hh:mm:ss") + " по " + time_of_day(s.to, "hh:mm:ss");
}

std::string clock_of_second(std::int64_t second) {
    const std::int64_t s = (second % 86400 + 86400) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return text;
}

std::string gap_text(const PointsGap& g, const TProgram& program) {
    const std::string name =
        g.element >= 0 && g.element < int(program.size()) ? program[std::size_t(g.element)].name : std::string();
    return "Нет точек с " + clock_of_second(g.first_second()) + " по " + clock_of_second(g.last_second()) + " (" +
           std::to_string(g.whole_seconds()) + " с), этап «" + name +
           "»: закачанное здесь не известно, объем этапа — нижняя граница";
}

std::vector<std::string> gap_lines(const std::vector<PointsGap>& gaps, const TProgram& program) {
    std::vector<std::string> lines;
    for (const PointsGap& g : gaps) lines.push_back(gap_text(g, program));
    return lines;
}

std::string more_gaps_line(const std::vector<PointsGap>& gaps, const std::string& report_data_name) {
    if (gaps.size() <= listed_gaps_max) return {};
    const std::size_t listed = listed_gaps_max - 1;
    std::int64_t seconds = 0;
    for (std::size_t k = listed; k < gaps.size(); ++k) seconds += gaps[k].whole_seconds();
    return "И еще промежутков без точек: " + std::to_string(gaps.size() - listed) + " (" + std::to_string(seconds) +
           " с), каждый со своим временем — в данных отчета " + report_data_name +
           ": закачанное в них не известно, объемы этапов — нижняя граница";
}

std::string values_to_text(double t) {
    if (!(t > 0) || !fits_diagram(t)) return {};
    const auto ms = std::int64_t(std::llround(t * 86400000.0));
    const std::int64_t day = ms / 86400000, of_day = ms % 86400000;
    char clock[32];
    std::snprintf(clock, sizeof clock, " %02d:%02d:%02d.%03d", int(of_day / 3600000), int(of_day / 60000 % 60),
                  int(of_day / 1000 % 60), int(of_day % 1000));
    return rtl::FormatDateTime("yyyy-mm-dd", double(day)) + clock;
}

std::string values_to_text(const ChartPoints& points) {
    return points.points.empty() ? std::string() : values_to_text(points.points.back().time);
}

std::string not_finished_text(const CementData& data, const ChartPoints& points, Recording recording) {
    const int i = data.running_index();
    if (i < 0) return {};
    const CementProgramElement& e = data.program[std::size_t(i)];
    static const char* const how[] = {"шла", "остановлена", "прервана"};
    std::string text = "Ступень не завершена: запись " + std::string(how[int(recording)]) + " на этапе «" + e.name +
                       "», начатом в " + time_of_day(e.start, "hh:mm:ss") + "; ";
    // The moment is the last point the values were made from: whatever the
    // station did after it, the sheet holds no more than that.
    const double last = points.points.empty() ? 0.0 : points.points.back().time;
    const ElementRecord r = element_record(points, data.program, i);
    if (!(last > 0))
        text += "точек не записано";
    else if (r.last_time > 0)
        text += "его значения и итоги — по точкам до " + time_of_day(last, "hh:mm:ss");
    else
        text += "точек этапа нет, итоги — по точкам до " + time_of_day(last, "hh:mm:ss");
    return text;
}

std::string remark_line(std::uint32_t unix_time, const AnsiString& name) {
    return "0 0 " + std::to_string(unix_time) + " 0  \"" + lib::normal_text_to_file(name) + "\" 0 0 7 16777215";
}

std::string stage_remarks(const CementData& data, const ChartPoints& points, int held_back) {
    std::string remarks;
    std::size_t cursor = 0;
    std::size_t silence = 0;
    // The silences of the line in time order with the element marks; each
    // says from when to when at its start.
    auto silences_until = [&](double t) {
        for (; silence < data.silences.size() && data.silences[silence].from <= t; ++silence) {
            const CementData::Silence& q = data.silences[silence];
            if (fits_diagram(q.from))
                remarks += remark_line(lib::datetime_to_unix(q.from), silence_text(q)) + "\r\n";
        }
    };
    for (const ChartPoint& p : points.points) {
        if (!fits_diagram(p.time)) continue;
        silences_until(p.time);
        // Only an element that started has a start to mark.
        while (cursor < data.program.size() && !started(data.program[cursor])) ++cursor;
        if (cursor < data.program.size() && p.time >= data.program[cursor].start) {
            if (int(cursor) != held_back)
                remarks += remark_line(lib::datetime_to_unix(p.time), data.program[cursor].name) + "\r\n";
            ++cursor;
        }
    }
    silences_until(std::numeric_limits<double>::infinity());
    return remarks;
}

void append_remarks(const std::string& rem, const std::string& remarks) {
    if (remarks.empty()) return;
    refuse_odd_job_file(rem);
    const std::string fresh = remarks_not_in(rem, remarks);
    if (fresh.empty()) return;
    os::AppendOptions whole;
    whole.cut_back_partial = true;
    whole.sync = true;
    if (const int err = os::append_file(rem, rtl::utf8_to_cp1251(fresh), whole))
        throw std::runtime_error("cannot append to the remarks file '" + rem + "': " + std::strerror(err));
}

std::string remarks_path(const std::string& base_path) {
    return (fs::path(base_path).parent_path() / "report" / "cem_V.rem").string();
}

int write_report_data(const std::string& base_path, int stage, const CementData& data, TReportOptions& report,
                      const ChartPoints& points, const WellReportInfo& well, Recording recording) {
    const std::string rpt = base_path + ".rpt";
    const fs::path folder = fs::path(base_path).parent_path();
    const fs::path report_folder = folder / "report";
    (void)os::make_directories(report_folder.string());
    const std::string rem = (report_folder / "cem_V.rem").string();
    const std::string diagram_path =
        (report_folder / (well.number + "_" + std::to_string(stage) + ".realtim")).string();
    // A planted entry stops the report before any of it is written.
    for (const std::string& f : {rpt, diagram_path}) refuse_odd_job_file(f);
    // The report data is made whole beside the file and then takes its
    // place: nothing of the file there is read, so a damaged or grown one
    // (keys by the hundred thousand) costs the station no more than a sound
    // one, and a reader sees the old data or the new, never a part.
    const std::string fresh = rpt + ".new";
    // What a write cut short left (a link is removed, never followed).
    (void)os::remove_file(fresh);
    {
        rtl::IniFile ini(fresh);
        rtl::IniFile::Batch batch(ini);
        auto put = [&](const char* key, const std::string& value) { ini.WriteString(report_section, key, value); };
        put("version", "1.0");
        put("date", rtl::FormatDateTime("dd.mm.yyyy", rtl::Now()));
        put("area", well.area);
        put("name", well.number);
        put("kust", well.kust);
        put("куст", well.kust);
        put("category", well.category);
        put("customer", well.customer);
        put("заказчик", well.customer);
        put("партия_ГТИ", well.party);
        put("начальник_партии", well.party_chief);

        // Only the cemented columns the construction has count.
        std::vector<const pore::ConstrElement*> cemented;
        for (int c : data.columns)
            if (c >= 0 && c < int(well.construction.size())) cemented.push_back(&well.construction[std::size_t(c)]);
        if (!cemented.empty()) {
            const int first = [&] {
                for (int c : data.columns)
                    if (c >= 0 && c < int(well.construction.size())) return c;
                return 0;
            }();
            const pore::ConstrElement* prev = nullptr;
            for (int k = first - 1; k >= 0; --k)
                if (well.construction[std::size_t(k)].enabled) {
                    prev = &well.construction[std::size_t(k)];
                    break;
                }
            put("prev_column", prev ? prev->name : "");
            put("prev_depth", prev ? num(prev->bottom, 1) : "");
            put("prev_dia", prev ? num(prev->inner_diameter, 1) : "");
            put("curr_column", cemented.front()->name);
        }
        put("pore_depth", num(well.construction_length, 1));
        for (std::size_t k = 0; k < cemented.size(); ++k) {
            const std::string n = std::to_string(k + 1);
            ini.WriteString(report_section, "curr_depth" + n, num(cemented[k]->bottom, 0));
            ini.WriteString(report_section, "curr_dia" + n, num(cemented[k]->inner_diameter, 0));
            ini.WriteString(report_section, "curr_outer_dia" + n, num(cemented[k]->outer_diameter, 0));
        }
        for (std::size_t k = cemented.size() + 1; k <= 3; ++k) {
            ini.WriteString(report_section, "curr_depth" + std::to_string(k), "");
            ini.WriteString(report_section, "curr_dia" + std::to_string(k), "");
        }
        // The stage's times are those of the elements it ran: one it never
        // started has no time of this stage.
        const CementProgramElement* first_run = nullptr;
        const CementProgramElement* last_end = nullptr;
        for (const CementProgramElement& e : data.program) {
            if (!started(e)) continue;
            if (!first_run) first_run = &e;
            if (e.end > 0) last_end = &e;
        }
        put("start_time", first_run ? time_of_day(first_run->start, "hh:mm") : "");
        // A stage stopped while an element ran has not ended: "not_finished"
        // says where it stopped.
        put("end_time", last_end && data.running_index() < 0 ? time_of_day(last_end->end, "hh:mm") : "");
        put("doloto_diametr", num(well.bit_diameter, 0));
        static const char* const prefixes[5] = {"buf_plan", "prod_plan", "cem_plan", "gelcem_plan", "gazocem_plan"};
        static const char* const suffixes[3] = {"V", "Q", "Pl"};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 5; ++col)
                ini.WriteString(report_section, std::string(prefixes[col]) + suffixes[row],
                                num(data.plan[row][col], 2));

        // The points tell which volumes are only lower bounds, whatever the
        // caller marked.
        TProgram program = data.program;
        mark_lower_bounds(program, points);
        VolumeSum by_kind[stage_kind_count];
        VolumeSum total;
        double displacement_time = 0;
        for (std::size_t i = 0; i < program.size(); ++i) {
            const CementProgramElement& e = program[i];
            if (!ran(e)) continue;
            if (e.kind >= 0 && e.kind < stage_kind_count) by_kind[e.kind].add(e.V_inc, e.lower_bound);
            if (e.kind != kind_waiting) total.add(e.V_inc, e.lower_bound);
            // Each its own span: one still running counts to its last
            // point, and no span takes from another's.
            if (e.kind == kind_displacement)
                displacement_time += std::max(0.0, element_end(points, program, int(i)) - e.start);
        }
        VolumeSum cement_total = by_kind[kind_cement];
        cement_total.add(by_kind[kind_gel_cement]);
        cement_total.add(by_kind[kind_gas_cement]);
        put("cem_V", by_kind[kind_cement].text());
        put("gelcem_V", by_kind[kind_gel_cement].text());
        put("gazocem_V", by_kind[kind_gas_cement].text());
        put("cem_Vsumm", cement_total.text());
        put("Vsumm", total.text());
        put("prodav_time", time_of_day(displacement_time, "hh:mm:ss"));
        put("buf_V", by_kind[kind_buffer].text());
        put("prod_V", by_kind[kind_displacement].text());
        report.save_to_ini(&ini);
        // The spans no point covers, after the keys the report has always
        // had: what was pumped there is unknown, and the report says so.
        const std::vector<PointsGap> gaps = points_gaps(points, data.program);
        put("no_points", std::to_string(gaps.size()));
        const std::vector<std::string> lines = gap_lines(gaps, data.program);
        for (std::size_t k = 0; k < lines.size(); ++k)
            ini.WriteString(report_section, "no_points" + std::to_string(k + 1), lines[k]);
        const std::string more = more_gaps_line(gaps, fs::path(rpt).filename().string());
        if (!more.empty()) put("more_no_points", more);
        put("not_finished", not_finished_text(data, points, recording));
        // The moment of the programme written with them: a reader that finds
        // another there holds rows and totals of two moments.
        put("values_to", values_to_text(points));
        put("running_item", std::to_string(std::max(-1, data.running_index())));
        batch.commit();
    }
    if (!os::rename_entry(fresh, rpt)) {
        const int err = errno;
        throw std::runtime_error("cannot write the report data '" + rpt + "': " + std::strerror(err));
    }
    // Until its folder is synced the rename may not survive a cut: the old
    // report data would come back, and a write said done must not.
    if (!os::sync_folder_of(rpt)) {
        const int err = errno != 0 ? errno : EIO;
        throw std::runtime_error("cannot write the report data '" + rpt + "': " + std::strerror(err));
    }

    // The diagram and the remarks.
    FileStorage diagram;
    diagram.clear();
    for (const FileStorageParam& p : well.params) diagram.add_parametr(p);
    diagram.text_values().set_text("скважина", well.number);
    diagram.text_values().set_text("площадь", well.area);

    int left_out = 0;
    for (const ChartPoint& p : points.points) {
        if (!fits_diagram(p.time)) {
            ++left_out;
            continue;
        }
        FileStorageItem item;
        item.time = lib::unix_time(lib::datetime_to_unix(p.time));
        item.operation = ' ';
        item.values.assign(p.values.begin(), p.values.end());
        item.resize(int(well.params.size()));
        diagram.add_record(item);
    }
    for (const auto& [name, value] : read_report_data(rpt))
        if (!name.empty() && !value.empty()) diagram.text_values().set_text(name, value);
    try {
        diagram.save_with_new_format(diagram_path, -1);
    } catch (const std::exception& e) {
        // The storage's own text does not say which file.
        throw std::runtime_error("cannot write the diagram '" + diagram_path + "': " + e.what());
    }
    // The remarks come last and whole or not at all, and only those the file
    // does not hold yet, so that a report written again (meanwhile, or after
    // a failure) never appends them twice. The start of an element still
    // recording is marked once it has ended or the recording stopped: the
    // operator may yet step back from it.
    append_remarks(rem, stage_remarks(data, points, recording == Recording::runs ? data.running_index() : -1));
    return left_out;
}

}  // namespace cement
