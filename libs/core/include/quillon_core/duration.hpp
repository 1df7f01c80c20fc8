#pragma once
// `Duration`: a non-negative span of time with nanosecond resolution, held as whole
// seconds (u64) plus nanoseconds below one second (u32). It reaches 2^64 - 1 s plus
// 999,999,999 ns, far beyond what std::chrono's 64-bit nanosecond count can hold.
//
// Arithmetic never wraps. Every operation comes in the forms a caller needs:
// `checked_*` returns no value on overflow, `saturating_*` stops at zero or at
// `Duration::max()`, and the operators stop the program (panic) on overflow.
//
//     Duration step = Duration::from_nanos(16'666'667);
//     Duration total = elapsed.saturating_add(step);
//     if (auto sum = elapsed.checked_add(step)) elapsed = *sum;
//     else quillon::panic("simulation time overflow");

#include "quillon_base/panic.hpp"

#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace quillon_core {

/// Unsigned 128-bit integer: whole nanosecond counts of any duration fit in it.
using u128 = unsigned __int128;
/// The largest u128, 2^128 - 1.
inline constexpr u128 U128_MAX = ~u128{0};

/// `value` as the nearest double (ties to even), computed with integer operations so that
/// every compiler and runtime library gives the same bits.
double u128_to_f64(u128 value);

class Duration {
public:
    /// Nanoseconds in one second.
    static constexpr std::uint32_t NANOS_PER_SEC = 1'000'000'000;

    /// The zero duration.
    constexpr Duration() = default;

    /// `secs` seconds plus `nanos` nanoseconds; nanoseconds of a second or more are carried
    /// into the seconds. Panics with "overflow in Duration::new" when the carry overflows.
    constexpr Duration(std::uint64_t secs, std::uint32_t nanos) {
        const std::uint64_t carry = nanos / NANOS_PER_SEC;
        if (secs > std::numeric_limits<std::uint64_t>::max() - carry) {
            quillon::panic("overflow in Duration::new");
        }
        secs_ = secs + carry;
        nanos_ = nanos % NANOS_PER_SEC;
    }

    /// The zero duration.
    static constexpr Duration zero() { return Duration(); }
    /// The largest duration: 2^64 - 1 seconds and 999,999,999 nanoseconds.
    static constexpr Duration max() { return Duration(std::numeric_limits<std::uint64_t>::max(), NANOS_PER_SEC - 1); }

    /// A duration of whole seconds.
    static constexpr Duration from_secs(std::uint64_t secs) { return Duration(secs, 0); }
    /// A duration of whole milliseconds.
    static constexpr Duration from_millis(std::uint64_t millis) {
        return Duration(millis / 1000, static_cast<std::uint32_t>(millis % 1000) * 1'000'000);
    }
    /// A duration of whole microseconds.
    static constexpr Duration from_micros(std::uint64_t micros) {
        return Duration(micros / 1'000'000, static_cast<std::uint32_t>(micros % 1'000'000) * 1000);
    }
    /// A duration of whole nanoseconds (every u64 count fits).
    static constexpr Duration from_nanos(std::uint64_t nanos) {
        return Duration(nanos / NANOS_PER_SEC, static_cast<std::uint32_t>(nanos % NANOS_PER_SEC));
    }
    /// A duration of a 128-bit nanosecond count, or no value when it exceeds `max()`.
    static constexpr std::optional<Duration> checked_from_nanos(u128 nanos) {
        const u128 secs = nanos / NANOS_PER_SEC;
        if (secs > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
        return Duration(static_cast<std::uint64_t>(secs), static_cast<std::uint32_t>(nanos % NANOS_PER_SEC));
    }
    /// A duration of a 128-bit nanosecond count; a count beyond `max()` gives `max()`.
    static constexpr Duration saturating_from_nanos(u128 nanos) { return checked_from_nanos(nanos).value_or(max()); }

    /// Seconds as a 64-bit float, rounded to the nearest nanosecond (ties to even).
    /// Panics when `secs` is negative, not a number, infinite or beyond `max()`.
    static Duration from_secs_f64(double secs);
    /// Seconds as a 32-bit float, as `from_secs_f64` (every f32 is exact as f64).
    static Duration from_secs_f32(float secs);
    /// `from_secs_f64` without the panic: no value for a refused input.
    static std::optional<Duration> try_from_secs_f64(double secs);
    /// `from_secs_f32` without the panic: no value for a refused input.
    static std::optional<Duration> try_from_secs_f32(float secs);

    /// Whole seconds.
    constexpr std::uint64_t secs() const { return secs_; }
    /// Nanoseconds below one second, 0 to 999,999,999.
    constexpr std::uint32_t subsec_nanos() const { return nanos_; }
    /// Whole microseconds below one second.
    constexpr std::uint32_t subsec_micros() const { return nanos_ / 1000; }
    /// Whole milliseconds below one second.
    constexpr std::uint32_t subsec_millis() const { return nanos_ / 1'000'000; }

    /// The whole duration in nanoseconds.
    constexpr u128 as_nanos() const { return static_cast<u128>(secs_) * NANOS_PER_SEC + nanos_; }
    /// The whole duration in microseconds, truncated.
    constexpr u128 as_micros() const { return as_nanos() / 1000; }
    /// The whole duration in milliseconds, truncated.
    constexpr u128 as_millis() const { return as_nanos() / 1'000'000; }
    /// Seconds as a 64-bit float: seconds + nanoseconds / 10^9, each part in f64.
    constexpr double as_secs_f64() const { return static_cast<double>(secs_) + static_cast<double>(nanos_) / 1e9; }
    /// Seconds as a 32-bit float: seconds + nanoseconds / 10^9, each part in f32.
    constexpr float as_secs_f32() const { return static_cast<float>(secs_) + static_cast<float>(nanos_) / 1e9f; }

    /// True for the zero duration.
    constexpr bool is_zero() const { return secs_ == 0 && nanos_ == 0; }

    /// The sum, or no value when it exceeds `max()`.
    constexpr std::optional<Duration> checked_add(Duration rhs) const {
        std::uint64_t secs = 0;
        if (__builtin_add_overflow(secs_, rhs.secs_, &secs)) return std::nullopt;
        std::uint32_t nanos = nanos_ + rhs.nanos_;
        if (nanos >= NANOS_PER_SEC) {
            nanos -= NANOS_PER_SEC;
            if (secs == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
            ++secs;
        }
        return Duration(secs, nanos);
    }
    /// The difference, or no value when `rhs` is longer than this duration.
    constexpr std::optional<Duration> checked_sub(Duration rhs) const {
        if (*this < rhs) return std::nullopt;
        std::uint64_t secs = secs_ - rhs.secs_;
        std::uint32_t nanos = nanos_;
        if (nanos < rhs.nanos_) {
            nanos += NANOS_PER_SEC;
            --secs;
        }
        return Duration(secs, nanos - rhs.nanos_);
    }
    /// The product with a whole factor, or no value when it exceeds `max()`.
    constexpr std::optional<Duration> checked_mul(std::uint32_t factor) const {
        // At most (2^64 * 10^9) * 2^32 < 2^126: the product cannot overflow 128 bits.
        return checked_from_nanos(as_nanos() * factor);
    }
    /// The quotient by a whole divisor, truncated to the nanosecond; no value for 0.
    constexpr std::optional<Duration> checked_div(std::uint32_t divisor) const {
        if (divisor == 0) return std::nullopt;
        return checked_from_nanos(as_nanos() / divisor);
    }

    /// The sum, stopping at `max()`.
    constexpr Duration saturating_add(Duration rhs) const { return checked_add(rhs).value_or(max()); }
    /// The difference, stopping at zero.
    constexpr Duration saturating_sub(Duration rhs) const { return checked_sub(rhs).value_or(zero()); }
    /// The product with a whole factor, stopping at `max()`.
    constexpr Duration saturating_mul(std::uint32_t factor) const { return checked_mul(factor).value_or(max()); }
    /// The distance between two durations, whichever is longer.
    constexpr Duration abs_diff(Duration other) const {
        return *this < other ? *other.checked_sub(*this) : *checked_sub(other);
    }

    /// The product with a float factor, rounded to the nanosecond. Panics as
    /// `from_secs_f64` when the result is negative, not a number or beyond `max()`.
    Duration mul_f64(double factor) const;
    /// The quotient by a float divisor, rounded to the nanosecond; panics as `mul_f64`.
    Duration div_f64(double divisor) const;

    /// Sum; panics with "overflow when adding durations".
    friend constexpr Duration operator+(Duration a, Duration b) {
        if (auto sum = a.checked_add(b)) return *sum;
        quillon::panic("overflow when adding durations");
    }
    /// Difference; panics with "overflow when subtracting durations" when `b` is longer.
    friend constexpr Duration operator-(Duration a, Duration b) {
        if (auto difference = a.checked_sub(b)) return *difference;
        quillon::panic("overflow when subtracting durations");
    }
    /// Product with a whole factor; panics with "overflow when multiplying duration by scalar".
    friend constexpr Duration operator*(Duration a, std::uint32_t factor) {
        if (auto product = a.checked_mul(factor)) return *product;
        quillon::panic("overflow when multiplying duration by scalar");
    }
    friend constexpr Duration operator*(std::uint32_t factor, Duration a) { return a * factor; }
    /// Quotient by a whole divisor; panics with "divide by zero error when dividing duration by scalar".
    friend constexpr Duration operator/(Duration a, std::uint32_t divisor) {
        if (auto quotient = a.checked_div(divisor)) return *quotient;
        quillon::panic("divide by zero error when dividing duration by scalar");
    }
    constexpr Duration& operator+=(Duration rhs) { return *this = *this + rhs; }
    constexpr Duration& operator-=(Duration rhs) { return *this = *this - rhs; }
    constexpr Duration& operator*=(std::uint32_t factor) { return *this = *this * factor; }
    constexpr Duration& operator/=(std::uint32_t divisor) { return *this = *this / divisor; }

    /// Durations compare by length: seconds first, then nanoseconds.
    friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
    friend constexpr bool operator==(const Duration&, const Duration&) = default;

private:
    std::uint64_t secs_ = 0;
    std::uint32_t nanos_ = 0;
};

/// The short form for messages: the largest unit of s, ms, µs and ns that is at most the
/// duration (ns for zero), with every significant decimal and no trailing zeros:
/// "1.5s", "16.666667ms", "250µs", "0ns".
std::string format_short(Duration duration);

}  // namespace quillon_core
