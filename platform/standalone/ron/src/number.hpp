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
/// Checks a literal read without a type (the value tree, skipping, raw capture) as the
/// typed read it can be for would: a suffixed literal as a value of its suffix's type
/// (`-1u8` and `300u8` are out of bounds, `1.5u8` is no integer; `i128` and `u128` by
/// their own bounds), a float without underscores, and a `0x`/`0o`/`0b` integer within
/// 128 bits. Returns ErrorCode::Message when some typed read accepts it, else the error
/// that read gives.
ErrorCode check_literal(const NumberToken& token);

}  // namespace quillon_ron::number
