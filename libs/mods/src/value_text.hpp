#pragma once
// How a TOML value is named in the manifest's "invalid type" messages.

#include <quillon_toml/value.hpp>

#include <string>
#include <string_view>

namespace quillon_mods::manifest {

/// "boolean `true`", "integer `5`" (an integer beyond 64 bits adds " as i128" or
/// " as u128"), "floating point `1.5`", "string \"text\"", "sequence", or "map" for a
/// table and for a date-time.
std::string describe_value(const quillon_toml::Value& value);

/// A float written in full positional notation with its shortest round-trip digits and
/// always a decimal point ("1.0", "0.00000015", "100000000000000000000.0"); "NaN", "inf"
/// and "-inf" for the special values.
std::string float_text(double value);

}  // namespace quillon_mods::manifest
