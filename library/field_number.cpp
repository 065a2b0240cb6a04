/*
 * Checks text an operator typed into a settings field. A refusal message names the field, the text
 * and the allowed range, and an empty string means the text was taken. The double overload trims,
 * parses and range-checks. The int overload runs it with whole set and narrows the result, and
 * field_filled only tests for non-blank text.
 */
#include "library/field_number.h"

#include <cmath>

#include "library/number_conv.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/text.h"

namespace lib {

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string range_of(double lo, double hi, bool whole) {
    return std::string(whole ? "целое число" : "число") + " от " + float_to_str(lo, -1, -1) + " до " +
           float_to_str(hi, -1, -1);
}

}  // namespace

std::string field_number(const std::string& field, const std::string& text, double lo, double hi, double& value,
                         bool whole) {
    const std::string t = rtl::Trim(text);
    const std::string wanted = "\nВведите " + range_of(lo, hi, whole) + ".";
    double v = 0;
    if (t.empty()) return "Поле " + quoted(field) + " не заполнено." + wanted;
    // isfinite also refuses a parse that overflows to infinity, such as 1e400, and reports it as
    // not a number.
    if (!rtl::TryStrToFloat(t, v) || !std::isfinite(v))
        return "Поле " + quoted(field) + ": " + quoted(t) + " — не число." + wanted;
    // Checks run in the order empty, parse, range, so each refusal names only the first problem.
    // Whole requires v to equal its floor, so 2,5 is refused as out of range.
    if (v < lo || v > hi || (whole && v != std::floor(v)))
        return "Поле " + quoted(field) + ": " + t + " — вне допустимого." + wanted;
    // Value is written only here, after every check has passed.
    value = v;
    return {};
}

std::string field_number(const std::string& field, const std::string& text, int lo, int hi, int& value) {
    double v = 0;
    std::string why = field_number(field, text, double(lo), double(hi), v, true);
    // A taken v is whole and lies between two int bounds, so the cast is exact.
    if (why.empty()) value = int(v);
    return why;
}

std::string field_filled(const std::string& field, const std::string& text) {
    if (!rtl::Trim(text).empty()) return {};
    return "Поле " + quoted(field) + " не заполнено.";
}

}  // namespace lib
