/*
 * Reads and writes the job's INI files through rtl::IniFile: the fluids list with the fixed
 * fluids' calibration files, a stage's programme with its elements' report values and both option
 * sets, the last-stage mark and the view settings. Every writer first passes its path through
 * refuse_odd_job_file, and the writers of several keys wrap them in an IniFile::Batch that is
 * committed at the end. Loading a programme rebuilds each element and copies its fluid from
 * data.fluids or data.fixed_fluids, so load_fluids has to run first for list fluids to resolve.
 * The running element index is then derived from the elements' modes. newest_stage scans the
 * cement folder's programme files to pick the stage a restarted job continues.
 */
#include "plugins/cement/cement_files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "platform/rtl/ini_file.h"

namespace cement {

namespace {

const char* const main_section = "Main";

// Builds the section of element or fluid i (Item0, Item1, ...), numbered from 0 in both files.
std::string item(int i) { return "Item" + std::to_string(i); }

}  // namespace

void refuse_odd_job_file(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
    // symlink_status does not follow a link, so a link is judged by itself and not by its target.
    // A status error, a missing entry or a regular file all return without throwing, and the write
    // goes on.
    if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return;
    throw std::runtime_error("'" + path + "' is not written: " +
                             (std::filesystem::is_symlink(st) ? "a symbolic link stands in place of the file"
                                                               : "something other than a plain file stands there") +
                             "; it is left as it is");
}

std::string format_columns(const std::vector<int>& columns) {
    std::string s;
    // Each index is followed by one blank, the last one included: {3, 4} gives "3 4 ".
    for (int c : columns) s += std::to_string(c) + " ";
    return s;
}

std::vector<int> parse_columns(const std::string& text) {
    std::vector<int> out;
    std::size_t at = 0;
    while (at < text.size()) {
        // find gives npos after the last blank, and min turns that into the end of the text.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        // Two blanks in a row give an empty token, which is skipped.
        if (end > at) {
            int v = -1;
            auto [p, ec] = std::from_chars(text.data() + at, text.data() + end, v);
            // The whole token must parse and be 0 or more, so "x", "3a", "-1" and out-of-range
            // numbers are dropped.
            if (ec == std::errc() && p == text.data() + end && v >= 0) out.push_back(v);
        }
        at = end + 1;
    }
    // The result is sorted and deduplicated: "4 3  x 3 -1" yields {3, 4}.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void save_fluids(const std::string& path, CementData& data) {
    // An empty list leaves the file untouched, so an emptied list is never written.
    if (data.fluids.empty()) return;
    refuse_odd_job_file(path);
    rtl::IniFile ini(path);
    rtl::IniFile::Batch batch(ini);
    ini.WriteInteger(main_section, "Count", int(data.fluids.size()));
    // The plan tables go into the same file through CementData's options.
    data.save_to_ini(&ini);
    ini.WriteString(main_section, "cem.calibr_file_name", data.fixed_fluids[0].calibr_file_name);
    ini.WriteString(main_section, "gelcem.calibr_file_name", data.fixed_fluids[1].calibr_file_name);
    ini.WriteString(main_section, "gazocem.calibr_file_name", data.fixed_fluids[2].calibr_file_name);
    for (std::size_t i = 0; i < data.fluids.size(); ++i) {
        const TRastvor& f = data.fluids[i];
        const std::string s = item(int(i));
        ini.WriteString(s, "name", f.name);
        ini.WriteFloat(s, "plotnost", f.density);
        ini.WriteString(s, "dobavka", f.additive);
        ini.WriteFloat(s, "pl_dobavka", f.additive_density);
        ini.WriteString(s, "osnova", f.base);
        ini.WriteFloat(s, "pl_osnova", f.base_density);
        ini.WriteFloat(s, "vyazkost", f.viscosity);
        ini.WriteString(s, "calibr_file_name", f.calibr_file_name);
    }
    batch.commit();
}

void load_fluids(const std::string& path, CementData& data) {
    rtl::IniFile ini(path);
    // Reset first, so every return below leaves no fluid selected.
    data.selected_fluid = -1;
    const int count = ini.ReadInteger(main_section, "Count", -1);
    data.load_from_ini(&ini);
    data.fixed_fluids[0].calibr_file_name = ini.ReadString(main_section, "cem.calibr_file_name", "");
    data.fixed_fluids[1].calibr_file_name = ini.ReadString(main_section, "gelcem.calibr_file_name", "");
    data.fixed_fluids[2].calibr_file_name = ini.ReadString(main_section, "gazocem.calibr_file_name", "");
    // With no Count the list is emptied, though the options and the fixed fluids' files above have
    // already been read.
    if (count < 0) {
        data.fluids.clear();
        return;
    }
    // A count no file of sections can hold is cut to the sections there are.
    const int sections = int(ini.ReadSections().size());
    // The section count includes Main. So Count 1000 in a file holding Main and Item0 to Item2
    // gives four entries, and Item3 then reads as "null" below.
    data.fluids.assign(std::size_t(std::min(count, sections)), TRastvor());
    for (std::size_t i = 0; i < data.fluids.size(); ++i) {
        TRastvor& f = data.fluids[i];
        const std::string s = item(int(i));
        f.name = ini.ReadString(s, "name", "null");
        // A missing name stops reading: that entry and the ones after it stay default fluids, and
        // selected_fluid stays -1.
        if (f.name == "null") return;
        f.density = float(ini.ReadFloat(s, "plotnost", 0));
        f.additive = ini.ReadString(s, "dobavka", "");
        f.additive_density = float(ini.ReadFloat(s, "pl_dobavka", 0));
        f.base = ini.ReadString(s, "osnova", "");
        f.base_density = float(ini.ReadFloat(s, "pl_osnova", 0));
        f.viscosity = float(ini.ReadFloat(s, "vyazkost", 0));
        f.calibr_file_name = ini.ReadString(s, "calibr_file_name", "");
    }
    // The first fluid is selected only when every entry was read, which includes a Count of 0 with
    // an empty list.
    data.selected_fluid = 0;
}

void save_programme(const std::string& path, CementData& data, TReportOptions& report) {
    // An empty programme writes nothing and does not even check the path.
    if (data.program.empty()) return;
    refuse_odd_job_file(path);
    rtl::IniFile ini(path);
    rtl::IniFile::Batch batch(ini);
    write_programme_keys(ini, data, report);
    batch.commit();
}

void write_programme_keys(rtl::IniFile& ini, CementData& data, TReportOptions& report) {
    ini.WriteInteger(main_section, "Count", int(data.program.size()));
    ini.WriteString(main_section, "Column", format_columns(data.columns));
    data.save_to_ini(&ini);
    report.save_to_ini(&ini);
    for (std::size_t i = 0; i < data.program.size(); ++i) {
        const CementProgramElement& e = data.program[i];
        const std::string s = item(int(i));
        ini.WriteString(s, "name", e.name);
        ini.WriteInteger(s, "type_rastvor", e.fluid_type);
        ini.WriteInteger(s, "id", e.kind);
        ini.WriteFloat(s, "P_critical", e.P_critical);
        ini.WriteInteger(s, "mode", e.mode);
        // A waiting element gets zero times whatever it holds, and also its not-run row.
        const bool waiting = e.mode == state_waiting;
        ini.WriteDateTime(s, "start", waiting ? 0.0 : e.start);
        ini.WriteDateTime(s, "end", waiting ? 0.0 : e.end);
        // ReadString sees what the open file already holds for the section. A not-run row left
        // from before the element ran is removed, and other values of a running or done element
        // are left as they are.
        if (waiting)
            write_not_run_row(ini, s);
        else if (ini.ReadString(s, "V_inc", "") == not_run_text)
            drop_not_run_row(ini, s);
    }
}

const char* const not_run_text = "не выполнялся";

namespace {
// These are all the report values except V_inc. write_not_run_row blanks them and drop_not_run_row
// deletes them, so both act on the same keys.
const char* const report_value_keys[] = {"Vsumm", "cem_Vsumm", "cem_M", "cem_Msumm", "rastvor_name",
                                         "Q_av",  "Pl_av",     "P_min", "P_max"};
}

void write_not_run_row(rtl::IniFile& ini, const std::string& section) {
    ini.WriteString(section, "V_inc", not_run_text);
    for (const char* key : report_value_keys) ini.WriteString(section, key, "");
}

void drop_not_run_row(rtl::IniFile& ini, const std::string& section) {
    ini.DeleteKey(section, "V_inc");
    for (const char* key : report_value_keys) ini.DeleteKey(section, key);
}

bool load_programme(const std::string& path, CementData& data, TReportOptions& report,
                    std::vector<std::string>* warnings) {
    std::error_code ec;
    // Checked before anything is read, so a missing file changes neither data nor report.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    rtl::IniFile ini(path);
    const int count = ini.ReadInteger(main_section, "Count", -1);
    // Columns and options are read before the count is checked, so a file without Count still sets
    // them.
    data.columns = parse_columns(ini.ReadString(main_section, "Column", ""));
    data.load_from_ini(&ini);
    // The bit diameter is the hub's trip information: a file that does not
    // hold it must not zero it.
    const double bit = report.bit_diameter();
    report.load_from_ini(&ini);
    // The value held before loading is put back only when the file has no such key.
    if (!ini.ValueExists("Report", "doloto_diametr")) report.set_bit_diameter(bit);
    if (count < 0) {
        data.program.clear();
        data.element = element_none;
        return false;
    }
    auto warn = [&](const std::string& w) {
        if (warnings) warnings->push_back(path + ": " + w);
    };
    // A count beyond the sections the file has would only make empty
    // elements ("null" waiting ones); the count stays what the file says
    // while the sections are there.
    const int sections = int(ini.ReadSections().size());
    // The cap includes Main. For example, Count 10 in a file of Main and Item0 to Item3 makes n 5,
    // and the absent Item4 reads as a "null" waiting element.
    int n = count;
    if (n > sections) {
        warn("Count " + std::to_string(count) + " is more than the file holds; " + std::to_string(sections) +
             " elements read");
        n = sections;
    }
    TProgram program(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        CementProgramElement& e = program[std::size_t(i)];
        const std::string s = item(i);
        e.name = ini.ReadString(s, "name", "null");
        // An absent type reads as 0, the fixed cement fluid.
        e.fluid_type = ini.ReadInteger(s, "type_rastvor", 0);
        if (e.fluid_type >= list_fluid_base) {
            const std::size_t k = std::size_t(e.fluid_type - list_fluid_base);
            // An index past the list keeps the element with an empty fluid copy and adds a
            // warning.
            if (k < data.fluids.size())
                e.fluid = data.fluids[k];
            else
                warn(s + ": fluid " + std::to_string(e.fluid_type) + " is not in the fluids list");
        } else if (e.fluid_type >= fluid_cement) {
            // Reached only for types 0 to 2; a negative type, no_fluid included, copies nothing.
            e.fixed = data.fixed_fluids[std::size_t(e.fluid_type)];
        }
        e.kind = ini.ReadInteger(s, "id", 0);
        // An unknown kind is kept as read; plan_for_kind gives 0 for it and stage_kind_name gives
        // "".
        if (e.kind < 0 || e.kind >= stage_kind_count) warn(s + ": unknown stage kind " + std::to_string(e.kind));
        e.P_critical = float(ini.ReadFloat(s, "P_critical", 0));
        e.mode = ini.ReadInteger(s, "mode", 0);
        e.start = ini.ReadDateTime(s, "start", 0);
        e.end = ini.ReadDateTime(s, "end", 0);
        // The report values of elements already reported, so that a stage
        // continued after a restart reports them again; an element that has
        // not run has none of this stage, whatever an earlier use of the
        // file left in its section.
        if (e.mode == state_waiting) continue;
        // A value written empty was not measured, and stays so; one not
        // written yet is 0 as before.
        const auto measured = [&](const char* key) {
            // A key that is present but empty gives not a number, and an absent key gives 0. So
            // "Q_av=" reads as unmeasured, while a file without Q_av reads as 0.
            return ini.ValueExists(s, key) && ini.ReadString(s, key, "").empty() ? CementProgramElement::no_value()
                                                                                 : float(ini.ReadFloat(s, key, 0));
        };
        // Ended without any report value of it in the file: its points
        // tell them (the plug-in takes them from there).
        e.unreported = e.mode == state_done &&
                       (!ini.ValueExists(s, "V_inc") || ini.ReadString(s, "V_inc", "") == not_run_text);
        e.V_inc = measured("V_inc");
        e.Vsumm = float(ini.ReadFloat(s, "Vsumm", 0));
        e.cem_Vsumm = float(ini.ReadFloat(s, "cem_Vsumm", 0));
        e.cem_M = float(ini.ReadFloat(s, "cem_M", 0));
        e.cem_Msumm = float(ini.ReadFloat(s, "cem_Msumm", 0));
        e.Q_av = measured("Q_av");
        e.Pl_av = measured("Pl_av");
        // Absent pressures stay not a number, unlike the sums above, which default to 0.
        e.P_min = float(ini.ReadFloat(s, "P_min", CementProgramElement::no_pressure()));
        e.P_max = float(ini.ReadFloat(s, "P_max", CementProgramElement::no_pressure()));
    }
    data.program = std::move(program);
    // The index starts at element_finished, so a programme whose elements are all done, or one
    // with no elements, counts as finished.
    data.element = element_finished;
    for (const CementProgramElement& e : data.program)
        if (e.mode != state_done) {
            data.element = element_none;
            break;
        }
    // Otherwise the first running element becomes the index. For example, modes done, running,
    // waiting give index 1, while done, waiting stays element_none.
    if (data.element == element_none)
        for (std::size_t i = 0; i < data.program.size(); ++i)
            if (data.program[i].mode == state_running) {
                data.element = int(i);
                break;
            }
    return true;
}

void make_default_programme(CementData& data) {
    // Gives the fluid's type number (its list position plus 3), or no_fluid when the name is not
    // in the list.
    auto list_fluid = [&](const char* name) {
        for (std::size_t i = 0; i < data.fluids.size(); ++i)
            if (data.fluids[i].name == name) return int(i) + list_fluid_base;
        return no_fluid;
    };
    struct Row {
        const char* name;
        int kind;
        int fluid;
    };
    const Row rows[] = {
        {"Ожидание", kind_waiting, no_fluid}, {"Закачка буфера", kind_buffer, list_fluid("Вода")},
        {"Ожидание", kind_waiting, no_fluid}, {"Закачка гель-цемента", kind_gel_cement, fluid_gel_cement},
        {"Ожидание", kind_waiting, no_fluid}, {"Закачка цемента", kind_cement, fluid_cement},
        {"Ожидание", kind_waiting, no_fluid}, {"Продавка", kind_displacement, list_fluid("Буровой раствор")},
        {"Ожидание", kind_waiting, no_fluid}};
    TProgram program;
    FixedFluid carried;
    for (const Row& r : rows) {
        CementProgramElement e;
        e.name = r.name;
        e.kind = r.kind;
        e.fluid_type = r.fluid;
        // Only a name found in the list gives a type of 3 or more, so the index is in range.
        if (r.fluid >= list_fluid_base) e.fluid = data.fluids[std::size_t(r.fluid - list_fluid_base)];
        if (r.fluid >= fluid_cement && r.fluid <= fluid_gas_cement) carried = data.fixed_fluids[std::size_t(r.fluid)];
        // Waiting rows and fixed-fluid rows take the last fixed fluid met. The first waiting row
        // gets an empty FixedFluid, the one after gel-cement gets gel-cement's, and the ones after
        // cement get cement's. Buffer and displacement rows keep theirs empty.
        if (r.kind == kind_waiting || (r.fluid >= fluid_cement && r.fluid <= fluid_gas_cement)) e.fixed = carried;
        program.push_back(std::move(e));
    }
    data.program = std::move(program);
    data.element = element_none;
}

// Gives -1 when the file or the key is absent.
int load_last_stage(const std::string& path) { return rtl::IniFile(path).ReadInteger(main_section, "laststupen", -1); }

namespace {

// The latest start or end of the programme's elements that ran; 0 when
// none ran or there is no such file.
double last_run_moment(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return 0;
    rtl::IniFile ini(path);
    // The count is capped by the section count as in load_programme, and an absent Count reads as
    // 0.
    const int count = std::min(ini.ReadInteger(main_section, "Count", 0), int(ini.ReadSections().size()));
    double last = 0;
    for (int i = 0; i < count; ++i) {
        const std::string s = item(i);
        if (ini.ReadInteger(s, "mode", state_waiting) == state_waiting) continue;
        // Waiting elements are skipped, so their times never count, whatever they hold.
        last = std::max({last, double(ini.ReadDateTime(s, "start", 0)), double(ini.ReadDateTime(s, "end", 0))});
    }
    return last;
}

}  // namespace

int newest_stage(const std::string& cement_folder, int marked) {
    const std::string prefix = "cement_program_", suffix = ".ini";
    const std::filesystem::path folder(cement_folder);
    int newest = marked;
    // With no mark, or a marked stage that never ran, the moment starts at 0, so any stage that
    // ran beats it.
    double newest_at = marked >= 0 ? last_run_moment((folder / (prefix + std::to_string(marked) + suffix)).string()) : 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // Keeps only names of the form prefix, then at least one character, then suffix.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        int n = -1;
        const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The digits must make up the whole middle and be written plainly. "cement_program_07.ini"
        // and "cement_program_+5.ini" are skipped because to_string or from_chars disagrees. The
        // marked stage was already counted above.
        if (err != std::errc() || end != digits.data() + digits.size() || n < 0 || n == marked ||
            std::to_string(n) != digits)
            continue;
        // Only a stage that ran, and only one that ran after the marked one:
        // a programme written for a stage that never started, or an older
        // stage's, leaves the mark as it is.
        const double at = last_run_moment(e.path().string());
        // The moment must be strictly later: a tie keeps the mark, or the file met first in the
        // directory.
        if (at > newest_at) {
            newest = n;
            newest_at = at;
        }
    }
    return newest;
}

void save_last_stage(const std::string& path, int stage) {
    refuse_odd_job_file(path);
    // Writes a single key, so no batch is opened.
    rtl::IniFile(path).WriteInteger(main_section, "laststupen", stage);
}

bool load_view_settings(const std::string& path, CementData& data) {
    rtl::IniFile ini(path);
    data.digital_density = ini.ReadBool(main_section, "plotn_digital", true);
    // The scale is held to 0..11, so a stored 20 reads as 11 and -3 as 0.
    data.chart_scale = std::clamp(ini.ReadInteger(main_section, "chart_scale", 5), 0, chart_scale_count - 1);
    return data.digital_density;
}

void save_view_settings(const std::string& path, const CementData& data) {
    refuse_odd_job_file(path);
    rtl::IniFile ini(path);
    rtl::IniFile::Batch batch(ini);
    ini.WriteBool(main_section, "plotn_digital", data.digital_density);
    ini.WriteInteger(main_section, "chart_scale", data.chart_scale);
    batch.commit();
}

}  // namespace cement
