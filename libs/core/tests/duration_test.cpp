/*
 * Checks a time span held as 64-bit whole seconds plus nanoseconds below one billion. The tests
 * cover construction, the arithmetic in its checked, saturating and panicking forms, conversion to
 * and from floats and wide integers, and the short text form. The same tables often drive several
 * forms of one operation, so that an empty checked result, a clamped saturating result and a panic
 * from the operator are shown to agree on where the range ends. Panic messages are compared word
 * for word.
 */
#include "quillon_core/duration.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace quillon_core {
// Readable failure output: seconds and nanoseconds.
void PrintTo(const Duration& d, std::ostream* os) { *os << d.secs() << "s+" << d.subsec_nanos() << "ns"; }
}  // namespace quillon_core

namespace {

using quillon_core::Duration;
using quillon_core::u128;
using testing::Optional;

constexpr std::uint64_t MAX_SECS = std::numeric_limits<std::uint64_t>::max();
// Widened before the multiplication, since the product needs about 94 bits and would wrap in 64.
const u128 kMaxNanos = static_cast<u128>(MAX_SECS) * 1'000'000'000u + 999'999'999u;

// The lambda delays the statement until the matcher calls it, so the panic is caught there. StrEq
// demands the whole message, not just a part of it.
#define EXPECT_PANIC(statement, text) \
    EXPECT_THAT([&] { statement; }, testing::ThrowsMessage<quillon::Panic>(testing::StrEq(text)))

TEST(Duration, ConstructorCarriesNanosecondsIntoSeconds) {
    EXPECT_EQ(Duration(1, 1'500'000'000), Duration(2, 500'000'000));
    // The largest 32-bit count carries more than one second: 4 whole seconds, with 294,967,295 ns
    // left over.
    EXPECT_EQ(Duration(0, 4'294'967'295u), Duration(4, 294'967'295));
    EXPECT_EQ(Duration(MAX_SECS, 999'999'999), Duration::max());
    // One nanosecond more than the line above turns into a carry that the seconds cannot take.
    EXPECT_PANIC(Duration(MAX_SECS, 1'000'000'000), "overflow in Duration::new");
}

// Each factory splits its count into whole seconds and a remainder scaled to nanoseconds: 1,001 ms
// gives 1 s and 1 ms, stored as 1,000,000 ns.
TEST(Duration, WholeUnitConstructorsAndAccessors) {
    struct Case {
        Duration made;
        std::uint64_t secs;
        std::uint32_t nanos;
    };
    const Case cases[] = {
        {Duration::from_secs(7), 7, 0},
        {Duration::from_millis(250), 0, 250'000'000},
        {Duration::from_millis(1'001), 1, 1'000'000},
        {Duration::from_micros(2'000'003), 2, 3'000},
        {Duration::from_nanos(16'666'667), 0, 16'666'667},
        {Duration::from_nanos(std::numeric_limits<std::uint64_t>::max()), 18'446'744'073, 709'551'615},
        {Duration::zero(), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made.secs(), c.secs);
        EXPECT_EQ(c.made.subsec_nanos(), c.nanos);
    }
    const Duration d(3, 123'456'789);
    // The subsec accessors cover only the part below one second and cut off the rest: 123,456,789
    // ns gives 123 ms. The as_ accessors below count the whole span, including the 3 seconds.
    EXPECT_EQ(d.subsec_millis(), 123u);
    EXPECT_EQ(d.subsec_micros(), 123'456u);
    EXPECT_TRUE(d.as_millis() == 3'123u);
    EXPECT_TRUE(d.as_micros() == 3'123'456u);
    EXPECT_TRUE(d.as_nanos() == 3'123'456'789u);
    EXPECT_TRUE(Duration().is_zero());
    EXPECT_FALSE(Duration::from_nanos(1).is_zero());
}

TEST(Duration, NanosecondCountsRoundTripThrough128Bits) {
    EXPECT_TRUE(Duration::max().as_nanos() == kMaxNanos);
    EXPECT_THAT(Duration::checked_from_nanos(kMaxNanos), Optional(Duration::max()));
    // One past the maximum is 2^64 seconds exactly. Narrowed to 64 bits without a range check,
    // that would wrap to zero seconds instead of being refused.
    EXPECT_EQ(Duration::checked_from_nanos(kMaxNanos + 1), std::nullopt);
    EXPECT_EQ(Duration::checked_from_nanos(~u128{0}), std::nullopt);
    EXPECT_EQ(Duration::saturating_from_nanos(kMaxNanos + 1), Duration::max());
    EXPECT_EQ(Duration::saturating_from_nanos(850'000'002), Duration(0, 850'000'002));
    const u128 big = static_cast<u128>(12'345'678'901ull) * 1'000'000'000u + 42;
    EXPECT_THAT(Duration::checked_from_nanos(big), Optional(Duration(12'345'678'901ull, 42)));
}

TEST(Duration, CheckedAndSaturatingAddition) {
    struct Case {
        Duration a, b;
        // Empty when the sum does not fit.
        std::optional<Duration> sum;
    };
    // In the first case the nanoseconds add up to 1,100,000,000, so one second is carried and
    // 100,000,000 remain. With MAX_SECS and two halves of a second the seconds alone would fit,
    // and only the carry overflows, so it needs a check of its own.
    const Case cases[] = {
        {Duration(1, 600'000'000), Duration(2, 500'000'000), Duration(4, 100'000'000)},
        {Duration(0, 999'999'999), Duration(0, 1), Duration(1, 0)},
        {Duration::max(), Duration::zero(), Duration::max()},
        {Duration::max(), Duration(0, 1), std::nullopt},
        {Duration(MAX_SECS, 500'000'000), Duration(0, 500'000'000), std::nullopt},
        {Duration(MAX_SECS, 0), Duration(1, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.checked_add(c.b), c.sum);
        // Swapping the operands must change neither the sum nor the refusal.
        EXPECT_EQ(c.b.checked_add(c.a), c.sum);
        EXPECT_EQ(c.a.saturating_add(c.b), c.sum.value_or(Duration::max()));
        if (c.sum) {
            EXPECT_EQ(c.a + c.b, *c.sum);
        } else {
            EXPECT_PANIC(c.a + c.b, "overflow when adding durations");
        }
    }
}

TEST(Duration, CheckedAndSaturatingSubtraction) {
    struct Case {
        Duration a, b;
        // Empty when b is longer than a, since a span cannot be negative.
        std::optional<Duration> difference;
    };
    // The first case borrows: 100,000,000 ns is less than 500,000,000, so one second becomes
    // nanoseconds, giving 1,100,000,000 - 500,000,000 and 4 - 2 - 1 seconds. For (3, 5) minus (3,
    // 6) the seconds are equal, so there is nothing to borrow from and the result is empty.
    const Case cases[] = {
        {Duration(4, 100'000'000), Duration(2, 500'000'000), Duration(1, 600'000'000)},
        {Duration(1, 0), Duration(0, 1), Duration(0, 999'999'999)},
        {Duration(3, 5), Duration(3, 5), Duration::zero()},
        {Duration(3, 5), Duration(3, 6), std::nullopt},
        {Duration::zero(), Duration(0, 1), std::nullopt},
        {Duration::max(), Duration::max(), Duration::zero()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.checked_sub(c.b), c.difference);
        EXPECT_EQ(c.a.saturating_sub(c.b), c.difference.value_or(Duration::zero()));
        if (c.difference) {
            EXPECT_EQ(c.a - c.b, *c.difference);
        } else {
            EXPECT_PANIC(c.a - c.b, "overflow when subtracting durations");
        }
    }
    // Both orders give the same distance, so the longer span has to be picked before subtracting.
    EXPECT_EQ(Duration(3, 6).abs_diff(Duration(5, 1)), Duration(1, 999'999'995));
    EXPECT_EQ(Duration(5, 1).abs_diff(Duration(3, 6)), Duration(1, 999'999'995));
}

TEST(Duration, MultiplicationAndDivisionByWholeNumbers) {
    const Duration step = Duration::from_nanos(16'666'667);
    EXPECT_THAT(step.checked_mul(8), Optional(Duration(0, 133'333'336)));
    // 60 times 16,666,667 ns is 1,000,000,020 ns, which carries into 1 s and 20 ns.
    EXPECT_THAT(step.checked_mul(60), Optional(Duration(1, 20)));
    EXPECT_EQ(Duration::max().checked_mul(1), Duration::max());
    EXPECT_EQ(Duration::max().checked_mul(2), std::nullopt);
    EXPECT_EQ(Duration::max().saturating_mul(4'294'967'295u), Duration::max());
    // The largest case that still fits with a carry: the doubled seconds come to MAX_SECS - 1, and
    // the 1,999,999,998 ns add the last one.
    EXPECT_EQ(Duration(MAX_SECS / 2, 999'999'999).checked_mul(2), Duration(MAX_SECS, 999'999'998));
    EXPECT_PANIC(Duration::max() * 2u, "overflow when multiplying duration by scalar");

    EXPECT_THAT(Duration(1, 0).checked_div(3), Optional(Duration(0, 333'333'333)));
    // Seconds left over from the division must move down into the nanoseconds: 709,551,615 s
    // remain and become 709,551,615 ns. The rest below one nanosecond is cut off, not rounded.
    EXPECT_THAT(Duration::max().checked_div(1'000'000'000), Optional(Duration(18'446'744'073, 709'551'615)));
    EXPECT_EQ(Duration(1, 0).checked_div(0), std::nullopt);
    EXPECT_PANIC(Duration(1, 0) / 0u, "divide by zero error when dividing duration by scalar");

    // Runs through 10, 15, 60, 40 and 5 ms, so a compound operator that failed to store its result
    // would change the end value.
    Duration d = Duration::from_millis(10);
    d += Duration::from_millis(5);
    d *= 4;
    d -= Duration::from_millis(20);
    d /= 8;
    EXPECT_EQ(d, Duration::from_millis(5));
}

TEST(Duration, ComparesBySecondsThenNanoseconds) {
    EXPECT_LT(Duration(0, 999'999'999), Duration(1, 0));
    EXPECT_LT(Duration(1, 0), Duration(1, 1));
    EXPECT_GT(Duration(2, 0), Duration(1, 999'999'999));
    EXPECT_EQ(std::min(Duration::from_secs(1), Duration::from_millis(250)), Duration::from_millis(250));
    EXPECT_NE(Duration(1, 0), Duration(0, 1));
}

TEST(Duration, SecondsAsFloatsAddTheTwoPartsInTheirOwnPrecision) {
    EXPECT_EQ(Duration(1, 500'000'000).as_secs_f64(), 1.5);
    EXPECT_EQ(Duration::from_nanos(16'666'667).as_secs_f32(), 0.016666667f);
    EXPECT_EQ(Duration::from_nanos(16'666'667).as_secs_f64(), 0.016666667);
    // f32 seconds lose the nanoseconds of a large whole part instead of rounding the sum.
    EXPECT_EQ(Duration(16'777'217, 999'999'999).as_secs_f32(), 16'777'216.0f + 1.0f);
    // The result is 2^64, just above the longest span, so it cannot be converted back; the refusal
    // test below has the same value.
    EXPECT_EQ(Duration::max().as_secs_f64(), 18446744073709551616.0);
}

TEST(Duration, FromFloatSecondsRoundsToTheNearestNanosecondTiesToEven) {
    struct Case {
        double secs;
        Duration expected;
    };
    // Negative zero counts as zero, not as negative. The last case is the largest double below
    // 2^64, which is 2^64 - 2048 and still fits.
    const Case cases[] = {
        {0.0, Duration::zero()},
        {-0.0, Duration::zero()},
        {1.5, Duration(1, 500'000'000)},
        {2.7, Duration(2, 700'000'000)},
        {1e-9, Duration(0, 1)},
        {0.4e-9, Duration::zero()},
        {0.6e-9, Duration(0, 1)},
        {1.0 / 1024.0, Duration(0, 976'562)},    // 976,562.5 ns: tie to even
        {3.0 / 1024.0, Duration(0, 2'929'688)},  // 2,929,687.5 ns: tie to even
        {0.9 * 0.020 + 0.1 * 0.010, Duration::from_millis(19)},
        {std::numeric_limits<double>::denorm_min(), Duration::zero()},
        {std::nextafter(18446744073709551616.0, 0.0), Duration(18'446'744'073'709'549'568ull, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Duration::from_secs_f64(c.secs), c.expected) << c.secs;
        EXPECT_THAT(Duration::try_from_secs_f64(c.secs), Optional(c.expected)) << c.secs;
    }
    EXPECT_EQ(Duration::from_secs_f32(0.25f), Duration::from_millis(250));
    // The float's own value is converted, not the decimal 0.1, so its excess of about 1.49 ns
    // shows up as 1 ns.
    EXPECT_EQ(Duration::from_secs_f32(0.1f), Duration(0, 100'000'001));  // 0.100000001490116 s
}

TEST(Duration, FromFloatSecondsRefusesWhatNoDurationHolds) {
    const char* negative = "cannot convert float seconds to Duration: value is negative";
    const char* too_big = "cannot convert float seconds to Duration: value is either too big or NaN";
    struct Case {
        double secs;
        const char* message;
    };
    // The sign is judged before rounding, so -1e-300 is refused although it would round to zero.
    // NaN shares its message with values that are too big, and 2^64 is the first double past the
    // range.
    const Case cases[] = {
        {-1e-300, negative},
        {-1.0, negative},
        {-std::numeric_limits<double>::infinity(), negative},
        {std::numeric_limits<double>::quiet_NaN(), too_big},
        {std::numeric_limits<double>::infinity(), too_big},
        {18446744073709551616.0, too_big},
        {1e300, too_big},
    };
    // The try form reports both kinds of refusal as an empty optional; only the panic tells them
    // apart.
    for (const Case& c : cases) {
        EXPECT_EQ(Duration::try_from_secs_f64(c.secs), std::nullopt) << c.secs;
        EXPECT_PANIC(Duration::from_secs_f64(c.secs), c.message);
    }
    EXPECT_EQ(Duration::try_from_secs_f32(-0.5f), std::nullopt);
    EXPECT_PANIC(Duration::from_secs_f32(std::numeric_limits<float>::max()), too_big);
}

TEST(Duration, FloatFactorsRoundTheScaledSeconds) {
    EXPECT_EQ(Duration::from_millis(20).mul_f64(0.9), Duration::from_millis(18));
    EXPECT_EQ(Duration(2, 700'000'000).mul_f64(2.0), Duration(5, 400'000'000));
    // Rounded to the nearest nanosecond, unlike the whole-number division above, which truncates.
    EXPECT_EQ(Duration::from_secs(1).div_f64(3.0), Duration(0, 333'333'333));
    EXPECT_PANIC(Duration::from_secs(1).mul_f64(-1.0), "cannot convert float seconds to Duration: value is negative");
    // Dividing by 0.0 gives infinite seconds, so the conversion panics with its own message rather
    // than the divide-by-zero message of the whole-number form.
    EXPECT_PANIC(Duration::from_secs(1).div_f64(0.0),
                 "cannot convert float seconds to Duration: value is either too big or NaN");
}

TEST(Duration, ArithmeticIsUsableInConstantExpressions) {
    constexpr Duration sum = Duration::from_millis(250) + Duration::from_nanos(16'666'667);
    // These are evaluated while compiling, so a step that is not allowed in a constant expression
    // breaks the build, not just a test run.
    static_assert(sum == Duration(0, 266'666'667));
    static_assert(Duration::max().saturating_add(Duration(0, 1)) == Duration::max());
    static_assert(!Duration::zero().checked_sub(Duration(0, 1)).has_value());
    EXPECT_EQ(sum.subsec_nanos(), 266'666'667u);
}

TEST(Duration, WideCountsConvertToTheNearestDoubleTiesToEven) {
    const u128 two64 = u128{1} << 64;
    struct Case {
        u128 value;
        double expected;
    };
    // From 2^64 to 2^65 neighbouring doubles are 4096 apart, so 2^11 is exactly half a step. The
    // low bits must still count once they are shifted out: without the final 1, the fifth value
    // would look like a tie and round down.
    const Case cases[] = {
        {0, 0.0},
        {(u128{1} << 53) + 1, 9007199254740992.0},  // tie below 64 bits: to even
        {two64, 18446744073709551616.0},
        {two64 + (u128{1} << 11), 18446744073709551616.0},      // exactly half an ulp: to even (down)
        {two64 + (u128{1} << 11) + 1, 18446744073709555712.0},  // a low bit past the half: up
        {two64 + (u128{3} << 11), 18446744073709559808.0},      // half an ulp above an odd one: up
        {~u128{0}, 340282366920938463463374607431768211456.0},  // rounds up to 2^128
    };
    for (const Case& c : cases) EXPECT_EQ(quillon_core::u128_to_f64(c.value), c.expected);
}

TEST(Duration, ShortFormUsesTheLargestFittingUnit) {
    struct Case {
        Duration duration;
        const char* text;
    };
    // A unit is used once its whole part reaches 1, so 999 ns stays in nanoseconds and 1,000 ns
    // becomes 1µs. Trailing zeros of the fraction are dropped, but zeros before a later digit
    // stay, as in 3.000000001s. Seconds are the largest unit, even for the longest span.
    const Case cases[] = {
        {Duration::zero(), "0ns"},
        {Duration::from_nanos(999), "999ns"},
        {Duration::from_nanos(1'000), "1µs"},
        {Duration::from_nanos(250'500), "250.5µs"},
        {Duration::from_nanos(16'666'667), "16.666667ms"},
        {Duration::from_millis(250), "250ms"},
        {Duration(1, 500'000'000), "1.5s"},
        {Duration(3, 1), "3.000000001s"},
        {Duration::max(), "18446744073709551615.999999999s"},
    };
    for (const Case& c : cases) EXPECT_EQ(quillon_core::format_short(c.duration), c.text);
}

}  // namespace
