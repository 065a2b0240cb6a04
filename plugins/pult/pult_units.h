#pragma once
// The units the console window's captions name and the units a parameter
// table may hold the same quantity in: the factor from one to the other.

#include <optional>
#include <string>

namespace pult {

// The factor a value in `from` is multiplied by to read in `to`: 1 for the
// same unit however it is spelt ("атм" and "атм."), none for units of other
// quantities or units this window does not know.
std::optional<double> unit_factor(const std::string& from, const std::string& to);

}  // namespace pult
