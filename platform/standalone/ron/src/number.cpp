/*
 * Turns scanned number tokens into values and decides whether a literal is in range. Integers take
 * two steps: accumulate builds a 128-bit magnitude with the sign kept apart, then fits narrows it
 * to the wanted width. Floats in base 10 go through from_chars, while the other bases reuse
 * accumulate and convert the integer. check_literal applies the same rules to a literal that has
 * no target type. The functions that return an ErrorCode use Message to mean that nothing went
 * wrong.
 */
#include "number.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace quillon_ron::number {

NumberSuffix suffix_of(IntType type) {
    switch (type) {
        case IntType::I8: return NumberSuffix::I8;
        case IntType::I16: return NumberSuffix::I16;
        case IntType::I32: return NumberSuffix::I32;
        case IntType::I64: return NumberSuffix::I64;
        case IntType::U8: return NumberSuffix::U8;
        case IntType::U16: return NumberSuffix::U16;
        case IntType::U32: return NumberSuffix::U32;
        case IntType::U64: return NumberSuffix::U64;
    }
    return NumberSuffix::None;
}

std::string_view describe_int_type(IntType type) {
    switch (type) {
        case IntType::I8: return "an 8-bit signed integer";
        case IntType::I16: return "a 16-bit signed integer";
        case IntType::I32: return "a 32-bit signed integer";
        case IntType::I64: return "a 64-bit signed integer";
        case IntType::U8: return "an 8-bit unsigned integer";
        case IntType::U16: return "a 16-bit unsigned integer";
        case IntType::U32: return "a 32-bit unsigned integer";
        case IntType::U64: return "a 64-bit unsigned integer";
    }
    return "an integer";
}

// The sign is not applied here, and `out` is written only on success. With base 16 the digits `ff`
// give 15, then 15 * 16 + 15 = 255.
bool accumulate(const NumberToken& token, Integer& out) {
    constexpr unsigned __int128 max = ~static_cast<unsigned __int128>(0);
    unsigned __int128 value = 0;
    for (const char c : token.digits) {
        if (c == '_') continue;
        // The digits must already be valid for token.base: no check is made here, and the last
        // branch takes what is left for an uppercase letter.
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            digit = static_cast<unsigned>(c - 'A' + 10);
        // Tests before multiplying, because unsigned arithmetic would wrap silently. If max were
        // 255 in base 10, a next digit 6 gives (255 - 6) / 10 = 24, so 25 is refused (256) and 24
        // goes on to 246.
        if (value > (max - digit) / token.base) return false;
        value = value * token.base + digit;
    }
    out.magnitude = value;
    out.negative = token.negative;
    return true;
}

// Writes `s` for signed types or `u` for unsigned ones, and only when the value fits; the other
// output is left alone.
bool fits(const Integer& value, IntType type, std::int64_t& s, std::uint64_t& u) {
    const bool is_signed = type == IntType::I8 || type == IntType::I16 || type == IntType::I32 || type == IntType::I64;
    unsigned bits = 64;
    switch (type) {
        case IntType::I8:
        case IntType::U8: bits = 8; break;
        case IntType::I16:
        case IntType::U16: bits = 16; break;
        case IntType::I32:
        case IntType::U32: bits = 32; break;
        case IntType::I64:
        case IntType::U64: bits = 64; break;
    }
    if (is_signed) {
        // The limit is the magnitude of the lowest value, 128 for I8. A negative number may reach
        // it (-128), a positive one must stay below it (127).
        const unsigned __int128 limit = static_cast<unsigned __int128>(1) << (bits - 1);
        if (value.negative) {
            if (value.magnitude > limit) return false;
            // Negates in 128 bits, since a magnitude of 2^63 has no positive form in int64_t.
            s = static_cast<std::int64_t>(-static_cast<__int128>(value.magnitude));
        } else {
            if (value.magnitude >= limit) return false;
            s = static_cast<std::int64_t>(value.magnitude);
        }
        return true;
    }
    // Negative zero passes for unsigned types, because its magnitude is zero.
    if (value.negative && value.magnitude != 0) return false;
    const unsigned __int128 limit = bits == 64
                                        ? static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max())
                                        : (static_cast<unsigned __int128>(1) << bits) - 1;
    if (value.magnitude > limit) return false;
    u = static_cast<std::uint64_t>(value.magnitude);
    return true;
}

namespace {

// Rounds straight to F, so a float result is rounded once and not first to double.
template <typename F>
ErrorCode parse_decimal(std::string_view digits, F& out) {
    // Normalise "1." / ".5" / "1.e3" for from_chars and drop nothing else.
    char stack[96];
    std::string heap;
    char* buffer = stack;
    // A single point adds at most two characters, a zero on either side: `.e3` becomes `0.0e3`.
    const std::size_t need = digits.size() + 3;
    // Literals of 94 characters or more go to the heap; shorter ones need no allocation.
    if (need > sizeof(stack)) {
        heap.resize(need);
        buffer = heap.data();
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        if (c == '.') {
            // `.5` becomes `0.5` here; `1.e3` gets its zero after the point and becomes `1.0e3`.
            if (n == 0) buffer[n++] = '0';
            buffer[n++] = '.';
            const bool digit_follows = i + 1 < digits.size() && digits[i + 1] >= '0' && digits[i + 1] <= '9';
            if (!digit_follows) buffer[n++] = '0';
        } else {
            buffer[n++] = c;
        }
    }
    F value{};
    const auto [ptr, ec] = std::from_chars(buffer, buffer + n, value, std::chars_format::general);
    // from_chars leaves `value` untouched in this case, so the result is chosen here. `1e999`
    // yields infinity and `1e-999` zero, and neither counts as an error.
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero: find out which from the exponent sign
        // and the leading digits.
        const std::string_view text(buffer, n);
        const std::size_t e = text.find_first_of("eE");
        const bool negative_exponent = e != std::string_view::npos && e + 1 < n && text[e + 1] == '-';
        out = negative_exponent ? F(0) : std::numeric_limits<F>::infinity();
        return ErrorCode::Message;
    }
    // Checking `ptr` refuses input that was read only in part, such as `1e`, where parsing stops
    // after the 1.
    if (ec != std::errc() || ptr != buffer + n) return ErrorCode::ExpectedFloat;
    out = value;
    return ErrorCode::Message;
}

}  // namespace

// On an error `value` keeps what it held before.
ErrorCode to_float(const NumberToken& token, bool is_f32, double& value) {
    if (token.is_inf || token.is_nan) {
        value = token.is_inf ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    } else if (token.base == 10) {
        // `1_000.5` is refused, but `1_000` read as a float is fine and has its underscores
        // removed below.
        if (token.is_float && token.digits.find('_') != std::string_view::npos) return ErrorCode::FloatUnderscore;
        std::string_view digits = token.digits;
        // Declared in this outer block because `digits` may become a view of it and is used after
        // the loop.
        std::string stripped;
        if (digits.find('_') != std::string_view::npos) {
            for (const char c : digits) {
                if (c != '_') stripped += c;
            }
            digits = stripped;
        }
        if (is_f32) {
            float f = 0;
            const ErrorCode e = parse_decimal(digits, f);
            if (e != ErrorCode::Message) return e;
            value = f;
        } else {
            const ErrorCode e = parse_decimal(digits, value);
            if (e != ErrorCode::Message) return e;
        }
    } else {
        Integer integer;
        if (!accumulate(token, integer)) return ErrorCode::IntegerOutOfBounds;
        if (is_f32)
            value = static_cast<float>(integer.magnitude);
        else
            value = static_cast<double>(integer.magnitude);
    }
    // The sign comes last for every form, so `-inf` and `-0` keep it.
    if (token.negative) value = -value;
    return ErrorCode::Message;
}

ErrorCode check_literal(const NumberToken& token) {
    if (token.is_inf || token.is_nan) return ErrorCode::Message;
    const bool float_suffix = token.suffix == NumberSuffix::F32 || token.suffix == NumberSuffix::F64;
    if (token.is_float) {
        if (token.suffix != NumberSuffix::None && !float_suffix) return ErrorCode::ExpectedInteger;
        if (token.base == 10 && token.digits.find('_') != std::string_view::npos) return ErrorCode::FloatUnderscore;
        return ErrorCode::Message;
    }
    if (token.suffix == NumberSuffix::None || float_suffix) {
        // Decimal digits of any length read as a float; other bases must fit 128 bits.
        Integer value;
        if (token.base != 10 && !accumulate(token, value)) return ErrorCode::IntegerOutOfBounds;
        return ErrorCode::Message;
    }
    Integer value;
    if (!accumulate(token, value)) return ErrorCode::IntegerOutOfBounds;
    // 2^127 is the magnitude of the lowest i128, so it is allowed with a minus sign and refused
    // without one.
    constexpr unsigned __int128 half = static_cast<unsigned __int128>(1) << 127;
    switch (token.suffix) {
        case NumberSuffix::I128:
            return value.magnitude > half || (!value.negative && value.magnitude == half)
                       ? ErrorCode::IntegerOutOfBounds
                       : ErrorCode::Message;
        case NumberSuffix::U128:
            // accumulate has already enforced the upper bound, so the sign is all that is left to
            // check.
            return value.negative && value.magnitude != 0 ? ErrorCode::IntegerOutOfBounds : ErrorCode::Message;
        default: break;
    }
    // Finds the type by running suffix_of over the candidates, which keeps the mapping in one
    // place. fits needs `s` and `u`, but their values are dropped.
    for (const IntType type : {IntType::I8, IntType::I16, IntType::I32, IntType::I64, IntType::U8, IntType::U16,
                               IntType::U32, IntType::U64}) {
        std::int64_t s = 0;
        std::uint64_t u = 0;
        if (suffix_of(type) == token.suffix)
            return fits(value, type, s, u) ? ErrorCode::Message : ErrorCode::IntegerOutOfBounds;
    }
    return ErrorCode::Message;
}

}  // namespace quillon_ron::number
