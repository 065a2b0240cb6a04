#pragma once
// A number the operator types into a field of a settings window, checked
// against what the setting can hold. The refusal names the field, the text
// and the range in the operator's words, for the window to show while it
// stays open with the field as typed.

#include <string>

namespace lib {

// Empty when `text` (blanks around it aside, a decimal comma or point) is a
// number from `lo` to `hi` (a whole one when asked), which is then stored in
// `value`; otherwise why not, and `value` is left alone.
std::string field_number(const std::string& field, const std::string& text, double lo, double hi, double& value,
                         bool whole = false);

// The same for a whole number.
std::string field_number(const std::string& field, const std::string& text, int lo, int hi, int& value);

// Empty when the trimmed text is not empty; otherwise that the field needs
// one.
std::string field_filled(const std::string& field, const std::string& text);

}  // namespace lib
