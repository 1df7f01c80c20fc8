#pragma once
// Number conversion shared by the typed reader and the value tree: integer accumulation
// with bounds, float conversion with correct rounding, type descriptions for messages.

#include "quillon_ron/lexer.hpp"
#include "quillon_ron/reader.hpp"

#include <cstdint>
#include <string_view>

namespace quillon_ron::number {

struct Integer {
    unsigned __int128 magnitude = 0;
    bool negative = false;
};

/// The suffix that names `type` ("u8" for U8, ...).
NumberSuffix suffix_of(IntType type);
/// "a 32-bit unsigned integer", ...
std::string_view describe_int_type(IntType type);
/// The literal's value; false when it does not fit 128 bits.
bool accumulate(const NumberToken& token, Integer& out);
/// Range check for `type`; the value goes to `s` (signed types) or `u` (unsigned).
bool fits(const Integer& value, IntType type, std::int64_t& s, std::uint64_t& u);
/// The literal as a float, rounded to f32 when `is_f32` (then exactly representable in
/// `value`). Returns ErrorCode::Message on success, else the problem.
ErrorCode to_float(const NumberToken& token, bool is_f32, double& value);

}  // namespace quillon_ron::number
