/*
 * Gives the factor between two unit spellings. Both spellings are first reduced by plain() (no
 * blanks or full stops, listed capitals lowered), then looked up in one table. Units of the same
 * quantity convert by the ratio of their SI factors, for example МПа to атм: 1e6 / 98066.5, about
 * 10.197. An unknown unit or a quantity mismatch gives no factor, but identical reduced spellings
 * give 1 even when the table does not know them.
 */
#include "plugins/pult/pult_units.h"

#include <algorithm>
#include <iterator>

namespace pult {

namespace {

struct Unit {
    const char* spelling;
    const char* quantity;
    // Multiplying by si turns a value in this unit into the quantity's SI unit; the factor between
    // two units is the ratio of these.
    double si;  // the unit in the quantity's SI unit
};

// The spellings the registry, the plug-ins and the operators' tables use,
// without blanks and full stops. A technical atmosphere is 1 kgf/cm2.
const Unit units[] = {
    {"атм", "pressure", 98066.5},   {"ат", "pressure", 98066.5},      {"кгс/см2", "pressure", 98066.5},
    {"мпа", "pressure", 1e6},       {"кпа", "pressure", 1e3},         {"бар", "pressure", 1e5},
    {"кн*м", "torque", 1e3},        {"кнм", "torque", 1e3},           {"кн·м", "torque", 1e3},
    {"т*м", "torque", 9806.65},     {"тм", "torque", 9806.65},        {"т·м", "torque", 9806.65},
    {"л/с", "flow", 1e-3},          {"м3/мин", "flow", 1.0 / 60},     {"м", "length", 1},
    {"г/см3", "density", 1e3},      {"кг/м3", "density", 1},          {"т", "mass", 1e3},
};

// Blanks and full stops dropped, the upper-case letters the units use
// lowered.
std::string plain(const std::string& s) {
    // Capitals are matched as whole strings, so a letter spanning several chars is replaced whole.
    // Only these ten capitals and the ASCII ones are lowered; any other char is copied as it is.
    static const std::pair<const char*, const char*> lower[] = {{"А", "а"}, {"Т", "т"}, {"М", "м"}, {"П", "п"},
                                                                {"К", "к"}, {"Н", "н"}, {"Л", "л"}, {"Г", "г"},
                                                                {"Б", "б"}, {"С", "с"}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == ' ' || s[i] == '.') {
            ++i;
            continue;
        }
        bool done = false;
        for (const auto& [up, low] : lower) {
            const std::string u = up;
            if (s.compare(i, u.size(), u) == 0) {
                out += low;
                i += u.size();
                done = true;
                break;
            }
        }
        if (done) continue;
        const char c = s[i++];
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

// Null for a spelling the table does not hold once reduced.
const Unit* find(const std::string& s) {
    const std::string p = plain(s);
    const auto at = std::find_if(std::begin(units), std::end(units), [&](const Unit& u) { return p == u.spelling; });
    return at == std::end(units) ? nullptr : &*at;
}

}  // namespace

std::optional<double> unit_factor(const std::string& from, const std::string& to) {
    // Checked before the lookup, so "атм" and "атм." give 1, and so do two identical unknown
    // spellings.
    if (plain(from) == plain(to)) return 1.0;
    const Unit* f = find(from);
    const Unit* t = find(to);
    // Same quantity only: кН*м to атм gives none even though both are known.
    if (!f || !t || std::string(f->quantity) != t->quantity) return std::nullopt;
    return f->si / t->si;
}

}  // namespace pult
