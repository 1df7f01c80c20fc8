#include "quillon_core/duration.hpp"

#include <bit>
#include <cmath>

namespace quillon_core {

double u128_to_f64(u128 value) {
    if (value >> 64 == 0) return static_cast<double>(static_cast<std::uint64_t>(value));  // exact rounding in hardware
    // Keep the top 64 bits, folding every lower bit into the last one (sticky bit): the
    // rounding of the 64-bit value to 53 bits then equals that of the full value.
    const int shift = 64 - std::countl_zero(static_cast<std::uint64_t>(value >> 64));
    std::uint64_t top = static_cast<std::uint64_t>(value >> shift);
    if ((value & ((u128{1} << shift) - 1)) != 0) top |= 1;
    return std::ldexp(static_cast<double>(top), shift);
}

namespace {

enum class FloatRefusal { None, Negative, Unrepresentable };

// Exact conversion of a finite, non-negative double to nanoseconds: the double is
// m * 2^e with an integer m below 2^53, so its nanosecond count is m * 10^9 * 2^e,
// computed in 128-bit integers and rounded to the nearest integer, ties to even.
FloatRefusal float_secs_to_nanos(double secs, u128& nanos) {
    if (std::isnan(secs)) return FloatRefusal::Unrepresentable;
    if (secs < 0.0) return FloatRefusal::Negative;
    if (std::isinf(secs)) return FloatRefusal::Unrepresentable;
    if (secs == 0.0) {
        nanos = 0;  // also -0.0
        return FloatRefusal::None;
    }

    const std::uint64_t bits = std::bit_cast<std::uint64_t>(secs);
    const int biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = 0;
    if (biased_exponent == 0) {
        exponent = -1074;  // subnormal
    } else {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased_exponent - 1075;
    }

    const u128 product = static_cast<u128>(mantissa) * Duration::NANOS_PER_SEC;  // < 2^83
    if (exponent >= 0) {
        // The largest duration is below 2^94 ns; product << exponent must stay below it.
        if (exponent > 44) return FloatRefusal::Unrepresentable;
        nanos = product << exponent;
        return FloatRefusal::None;
    }
    const int shift = -exponent;
    if (shift > 100) {
        nanos = 0;  // below half a nanosecond
        return FloatRefusal::None;
    }
    u128 quotient = product >> shift;
    const u128 remainder = product & ((u128{1} << shift) - 1);
    const u128 half = u128{1} << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
    nanos = quotient;
    return FloatRefusal::None;
}

std::optional<Duration> try_convert(double secs) {
    u128 nanos = 0;
    if (float_secs_to_nanos(secs, nanos) != FloatRefusal::None) return std::nullopt;
    return Duration::checked_from_nanos(nanos);
}

Duration convert_or_panic(double secs) {
    u128 nanos = 0;
    switch (float_secs_to_nanos(secs, nanos)) {
        case FloatRefusal::Negative: quillon::panic("cannot convert float seconds to Duration: value is negative");
        case FloatRefusal::Unrepresentable: break;
        case FloatRefusal::None:
            if (auto duration = Duration::checked_from_nanos(nanos)) return *duration;
            break;
    }
    quillon::panic("cannot convert float seconds to Duration: value is either too big or NaN");
}

}  // namespace

Duration Duration::from_secs_f64(double secs) { return convert_or_panic(secs); }

Duration Duration::from_secs_f32(float secs) { return convert_or_panic(static_cast<double>(secs)); }

std::optional<Duration> Duration::try_from_secs_f64(double secs) { return try_convert(secs); }

std::optional<Duration> Duration::try_from_secs_f32(float secs) { return try_convert(static_cast<double>(secs)); }

Duration Duration::mul_f64(double factor) const { return from_secs_f64(factor * as_secs_f64()); }

Duration Duration::div_f64(double divisor) const { return from_secs_f64(as_secs_f64() / divisor); }

std::string format_short(Duration duration) {
    // Whole units, then the rest below one unit as up to `digits` decimals.
    const auto form = [](std::uint64_t whole, std::uint64_t rest, int digits, const char* unit) {
        std::string text = std::to_string(whole);
        if (rest != 0) {
            std::string decimals = std::to_string(rest);
            decimals.insert(0, static_cast<std::size_t>(digits) - decimals.size(), '0');
            while (decimals.back() == '0') decimals.pop_back();
            text += '.' + decimals;
        }
        return text + unit;
    };
    const std::uint32_t nanos = duration.subsec_nanos();
    if (duration.secs() > 0) return form(duration.secs(), nanos, 9, "s");
    if (nanos >= 1'000'000) return form(nanos / 1'000'000, nanos % 1'000'000, 6, "ms");
    if (nanos >= 1'000) return form(nanos / 1'000, nanos % 1'000, 3, "µs");
    return form(nanos, 0, 0, "ns");
}

}  // namespace quillon_core
