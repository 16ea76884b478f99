// Durations: construction and its carry, checked / saturating / panicking arithmetic at the
// edges, the optional duration's niche, conversions from floating-point seconds (against an
// exact reference in binary128), and the Debug form (its examples, and random values against a
// decimal-string reference).
//
// LUMO_LONG_TESTS=1 runs a hundred times as many random values.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/time/duration.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::f32;
using lumo::f64;
using lumo::u128;
using lumo::u32;
using lumo::u64;
using lumo::usize;
using lumo::core::option::None;
using lumo::core::option::Option;
using lumo::core::time::Duration;
using lumo::core::time::TryFromFloatSecsError;
using lumo::core::time::TryFromFloatSecsErrorKind;
using lumo_test::fmt;

namespace {

constexpr u64 U64_MAX = std::numeric_limits<u64>::max();

// An unset variable, an empty one and exactly "0" all mean the short run; anything else selects
// the long one.
bool long_tests() {
    const char* v = std::getenv("LUMO_LONG_TESTS");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// This goes through new_, so nanoseconds of 1'000'000'000 or more carry into the seconds, and a
// carry past the largest second panics.
Duration D(u64 secs, u32 nanos) { return Duration::new_(secs, nanos); }

// Comparing texts lets one check cover none, the seconds and the nanoseconds, and a failure prints
// readable values.
std::string show(const Option<Duration>& d) { return fmt<"{:?}">(d); }

// std::to_string has no 128-bit overload, so the digits are produced here. They come out lowest
// first and are each put at the front; the do-while makes zero give "0" and not an empty text.
std::string u128_text(u128 v) {
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return s;
}

}  // namespace

// What the header marks constexpr works in constant evaluation.
static_assert(Duration::new_(1, 2'500'000'000u) == Duration::new_(3, 500'000'000));
static_assert(Duration::from_millis(1234).subsec_nanos() == 234'000'000);
// One second less a nanosecond borrows the whole second. If the subtraction gave none, the
// fallback of zero would have 0 nanoseconds and the assertion would fail.
static_assert(Duration::SECOND.checked_sub(Duration::NANOSECOND).unwrap_or(Duration::ZERO).subsec_nanos() ==
              999'999'999);
// 3 s + 1.5 s = 4.5 s, and half of that is 2.25 s.
static_assert((Duration::from_secs(3) + Duration::from_millis(1500)) / 2 == Duration::from_millis(2250));
static_assert(Duration::MAX.checked_add(Duration::NANOSECOND).is_none());
static_assert(Duration::try_from_secs_f64(2.5).value_unchecked() == Duration::from_millis(2500));
// None needs no room of its own, because a nanosecond field that stays below 1'000'000'000 leaves
// u32 values free to mark it.
static_assert(sizeof(Option<Duration>) == sizeof(Duration));
static_assert(Duration() == Duration::ZERO);

TEST(Duration, NewCarriesWholeSecondsOutOfTheNanoseconds) {
    struct Case {
        u64 secs;
        u32 nanos;
        u64 want_secs;
        u32 want_nanos;
    };
    // The largest u32, 4'294'967'295, is 4 whole seconds and 294'967'295 ns, so a carry is never
    // more than 4. U64_MAX - 4 is therefore the largest number of seconds that can take any
    // nanosecond argument.
    const Case cases[] = {
        {0, 0, 0, 0},
        {5, 999'999'999, 5, 999'999'999},
        {5, 1'000'000'000, 6, 0},
        {0, 4'294'967'295u, 4, 294'967'295},
        {U64_MAX - 4, 4'294'967'295u, U64_MAX, 294'967'295},
        {U64_MAX, 999'999'999, U64_MAX, 999'999'999},
    };
    for (const Case& c : cases) {
        Duration d = Duration::new_(c.secs, c.nanos);
        EXPECT_EQ(d.as_secs(), c.want_secs) << c.secs << " " << c.nanos;
        EXPECT_EQ(d.subsec_nanos(), c.want_nanos) << c.secs << " " << c.nanos;
    }
}

TEST(Duration, NewPanicsAtTheCallerWhenTheSecondsOverflow) {
    // The lambda must stay on the line directly below, since the panic is expected to name the
    // line of the new_ call inside it.
    const int line = __LINE__ + 1;
    auto run = [] { (void)Duration::new_(U64_MAX, 1'000'000'000); };
    EXPECT_EQ(lumo_test::panic_message(run), "overflow in Duration::new");
    auto loc = lumo_test::panic_location(run);
    ASSERT_TRUE(loc.has_value());
    EXPECT_THAT(*loc, ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(line) + ":"));
    // One second less leaves room for the carry.
    EXPECT_EQ(Duration::new_(U64_MAX - 1, 1'999'999'999), Duration::MAX);
}

TEST(Duration, UnitConstructorsAndAccessors) {
    // The secs field and the three after it describe the split value, where the sub-second parts
    // are the same fraction in different units, cut off and not rounded. The as_ fields hold the
    // whole duration in one unit.
    struct Case {
        const char* name;
        Duration d;
        u64 secs;
        u32 millis, micros, nanos;
        u128 as_millis, as_micros, as_nanos;
    };
    // U64_MAX nanoseconds split into 18'446'744'073 s and 709'551'615 ns, so the fraction reads
    // 709 in milliseconds and 709'551 in microseconds. MAX in milliseconds already exceeds 64
    // bits, which is why the totals are 128-bit.
    const Case cases[] = {
        {"from_millis", Duration::from_millis(1'234'567), 1234, 567, 567'000, 567'000'000, 1'234'567,
         1'234'567'000, 1'234'567'000'000},
        {"from_micros", Duration::from_micros(3'000'001), 3, 0, 1, 1'000, 3'000, 3'000'001, 3'000'001'000},
        {"from_nanos", Duration::from_nanos(U64_MAX), 18'446'744'073, 709, 709'551, 709'551'615, 18'446'744'073'709,
         18'446'744'073'709'551, U64_MAX},
        {"MAX", Duration::MAX, U64_MAX, 999, 999'999, 999'999'999, u128(U64_MAX) * 1000 + 999,
         u128(U64_MAX) * 1'000'000 + 999'999, u128(U64_MAX) * 1'000'000'000 + 999'999'999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.d.as_secs(), c.secs) << c.name;
        EXPECT_EQ(c.d.subsec_millis(), c.millis) << c.name;
        EXPECT_EQ(c.d.subsec_micros(), c.micros) << c.name;
        EXPECT_EQ(c.d.subsec_nanos(), c.nanos) << c.name;
        EXPECT_EQ(u128_text(c.d.as_millis()), u128_text(c.as_millis)) << c.name;
        EXPECT_EQ(u128_text(c.d.as_micros()), u128_text(c.as_micros)) << c.name;
        EXPECT_EQ(u128_text(c.d.as_nanos()), u128_text(c.as_nanos)) << c.name;
    }
    EXPECT_TRUE(Duration::ZERO.is_zero());
    EXPECT_FALSE(Duration::NANOSECOND.is_zero());
    // The seconds decide before the nanoseconds: 1.999999999 s is less than 2 s although its
    // nanosecond field is larger.
    EXPECT_LT(Duration::new_(1, 999'999'999), Duration::from_secs(2));
    EXPECT_LT(Duration::from_secs(1), Duration::new_(1, 1));
}

TEST(Duration, CheckedAndSaturatingArithmeticAtTheEdges) {
    const Duration max = Duration::MAX;
    const Duration ns = Duration::NANOSECOND;
    // Both sides are optional, so a row may give a plain duration, which converts to a present
    // value, or None for an operation that does not fit.
    struct Case {
        const char* name;
        Option<Duration> got;
        Option<Duration> want;
    };
    // The borrow row computes 1'000'000'100 - 200 = 999'999'900 ns and 3 - 1 - 1 = 1 s. In the u32
    // max product, the nanoseconds come to 4'294'967'290'705'032'705, which is 4'294'967'290 s and
    // 705'032'705 ns. U64_MAX is divisible by 3, so tripling a third restores it exactly:
    // .333333333 then gives .999999999 and just fits, while .4 gives 1.2 and its carry overflows.
    // Likewise 2^64 - 1 divided by 2^32 - 1 is exactly 2^32 + 1.
    const Case cases[] = {
        {"add carries a second", D(1, 600'000'000).checked_add(D(2, 400'000'000)), D(4, 0)},
        {"add fills MAX", D(U64_MAX, 0).checked_add(D(0, 999'999'999)), max},
        {"add overflows the seconds", D(U64_MAX, 0).checked_add(D(1, 0)), None},
        {"add overflows through the carry", max.checked_add(ns), None},
        {"sub borrows a second", D(3, 100).checked_sub(D(1, 200)), D(1, 999'999'900)},
        {"sub to zero", D(7, 7).checked_sub(D(7, 7)), Duration::ZERO},
        {"sub below zero by a nanosecond", D(7, 6).checked_sub(D(7, 7)), None},
        {"sub below zero by the borrow", D(1, 0).checked_sub(D(0, 999'999'999)), D(0, 1)},
        {"sub of a longer duration", D(0, 5).checked_sub(D(1, 0)), None},
        {"mul carries the nanoseconds", D(1, 500'000'000).checked_mul(3), D(4, 500'000'000)},
        {"mul by zero", max.checked_mul(0), Duration::ZERO},
        {"mul of nanoseconds by u32 max", D(0, 999'999'999).checked_mul(4'294'967'295u),
         D(4'294'967'290, 705'032'705)},
        {"mul overflows the seconds", D(U64_MAX / 2 + 1, 0).checked_mul(2), None},
        {"mul overflows through the carry", D(U64_MAX / 3, 400'000'000).checked_mul(3), None},
        {"mul just fits", D(U64_MAX / 3, 333'333'333).checked_mul(3), max},
        {"div carries the remainder into nanoseconds", D(10, 0).checked_div(3), D(3, 333'333'333)},
        {"div of MAX by u32 max", max.checked_div(4'294'967'295u), D(4'294'967'297, 0)},
        {"div of one nanosecond", ns.checked_div(2), Duration::ZERO},
        {"div by zero", D(1, 0).checked_div(0), None},
    };
    for (const Case& c : cases) EXPECT_EQ(show(c.got), show(c.want)) << c.name;

    // The saturating forms stop at the end that was passed: MAX for addition and multiplication,
    // zero for subtraction. Results that fit are the ordinary ones.
    EXPECT_EQ(max.saturating_add(ns), max);
    EXPECT_EQ(D(1, 0).saturating_add(D(1, 1)), D(2, 1));
    EXPECT_EQ(D(1, 0).saturating_sub(D(1, 1)), Duration::ZERO);
    EXPECT_EQ(D(2, 0).saturating_sub(D(1, 1)), D(0, 999'999'999));
    EXPECT_EQ(D(U64_MAX / 2 + 1, 0).saturating_mul(2), max);
    EXPECT_EQ(D(3, 3).saturating_mul(3), D(9, 9));
    // The order of the operands makes no difference, so the smaller one may come first without
    // underflow.
    EXPECT_EQ(D(1, 0).abs_diff(D(3, 5)), D(2, 5));
    EXPECT_EQ(D(3, 5).abs_diff(D(1, 0)), D(2, 5));
    EXPECT_EQ(max.abs_diff(Duration::ZERO), max);
}

TEST(Duration, CheckedDivisionAgreesWithNanosecondArithmetic) {
    // A fixed seed repeats the same inputs on each run, so a failing value can be reproduced.
    std::mt19937_64 rng(7);
    const int n = long_tests() ? 1'000'000 : 10'000;
    for (int i = 0; i < n; ++i) {
        // Shifting by a random 0 to 63 bits spreads the seconds over all magnitudes; unshifted
        // values would nearly all be huge.
        Duration d = D(rng() >> (rng() % 64), static_cast<u32>(rng() % 1'000'000'000));
        // The shift of 32 to 63 leaves between 1 and 32 random bits, so the cast loses nothing.
        // Setting the lowest bit keeps the divisor from being zero, which the unwrap below relies
        // on.
        u32 k = static_cast<u32>(rng() >> (32 + rng() % 32)) | 1;
        // Division truncates, so the expected quotient is the integer quotient of the total
        // nanoseconds.
        u128 want = d.as_nanos() / k;
        Duration q = d.checked_div(k).unwrap();
        ASSERT_EQ(u128_text(q.as_nanos()), u128_text(want)) << d.as_secs() << "." << d.subsec_nanos() << " / " << k;
        Option<Duration> p = d.checked_mul(k);
        // The total nanoseconds are below 2^94 and the factor is below 2^32, so the reference
        // product cannot overflow 128 bits.
        u128 prod = d.as_nanos() * k;  // below 2^96
        // The product is representable exactly when its whole seconds fit in 64 bits; otherwise
        // checked_mul must give none.
        bool fits = prod / 1'000'000'000 <= U64_MAX;
        ASSERT_EQ(p.is_some(), fits);
        if (fits) {
            ASSERT_EQ(u128_text(p->as_nanos()), u128_text(prod));
        }
    }
}

// Unlike new_ and the floating-point constructors, the operators report a position inside the
// duration header, so the expected prefix is that header's path and not this test's.
TEST(Duration, OperatorsPanicWithTheirMessagesAtTheHeader) {
    struct Case {
        const char* message;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*run)();
    };
    // The scalar is tried on either side of the multiplication, and the compound forms must give
    // the same messages as the binary ones.
    const Case cases[] = {
        {"overflow when adding durations", [] { (void)(Duration::MAX + Duration::NANOSECOND); }},
        {"overflow when subtracting durations", [] { (void)(Duration::from_secs(1) - Duration::from_secs(2)); }},
        {"overflow when multiplying duration by scalar", [] { (void)(Duration::MAX * 2); }},
        {"overflow when multiplying duration by scalar", [] { (void)(2u * Duration::MAX); }},
        {"divide by zero error when dividing duration by scalar", [] { (void)(Duration::SECOND / 0); }},
        {"overflow when adding durations", [] {
             // The compound operators change their left side, so these rows need a local variable
             // in place of the constant.
             Duration d = Duration::MAX;
             d += Duration::NANOSECOND;
         }},
        {"overflow when subtracting durations", [] {
             Duration d = Duration::ZERO;
             d -= Duration::NANOSECOND;
         }},
    };
    for (const Case& c : cases) {
        // Each function runs twice, once for the position and once for the message, so it has to
        // panic in the same way both times.
        auto loc = lumo_test::panic_location(c.run);
        ASSERT_TRUE(loc.has_value()) << c.message;
        EXPECT_THAT(*loc, ::testing::StartsWith("library/core/include/lumo/core/time/duration.hpp:")) << c.message;
        EXPECT_EQ(lumo_test::panic_message(c.run), c.message);
    }
    // In milliseconds: 1500 + 600 = 2100, less 100 is 2000, times 3 is 6000, divided by 4 is 1500
    // again.
    Duration d = Duration::from_millis(1500);
    d += Duration::from_millis(600);
    d -= Duration::from_millis(100);
    d *= 3;
    d /= 4;
    EXPECT_EQ(d, Duration::from_millis(1500));
}

TEST(OptionalDuration, StoresNoneInTheNanosecondsAndBehavesAsAnOption) {
    Option<Duration> none;
    // The largest duration and, below, zero are the values at the ends of the range; neither may
    // be mistaken for the stored form of None.
    Option<Duration> some = Duration::MAX;
    EXPECT_TRUE(none.is_none());
    EXPECT_TRUE(some.is_some());
    EXPECT_TRUE(Option<Duration>(Duration::ZERO).is_some());
    EXPECT_EQ(none, None);
    EXPECT_FALSE(some == None);
    EXPECT_FALSE(Option<Duration>(Duration::ZERO) == none);
    EXPECT_EQ(some, Option<Duration>(Duration::MAX));
    EXPECT_EQ(fmt<"{:?}">(none), "None");
    EXPECT_EQ(fmt<"{:?}">(Option<Duration>(Duration::from_millis(1500))), "Some(1.5s)");
    EXPECT_EQ(none.unwrap_or(Duration::SECOND), Duration::SECOND);

    Option<Duration> a = Duration::SECOND;
    // Taking moves the value out and leaves None behind, which is why the replace below finds
    // nothing old to return although it stores a new value.
    Option<Duration> taken = a.take();
    EXPECT_TRUE(a.is_none());
    EXPECT_EQ(*taken, Duration::SECOND);
    Option<Duration> old = a.replace(Duration::NANOSECOND);
    EXPECT_TRUE(old.is_none());
    EXPECT_EQ(a.unwrap(), Duration::NANOSECOND);
    a.reset();
    EXPECT_TRUE(a.is_none());
    // The result of emplace gives direct access to the value just stored.
    EXPECT_EQ(a.emplace(Duration::from_secs(4)).as_secs(), 4u);
    // Mapping may change the type: the 4 seconds become a plain integer, 4 * 2 = 8.
    EXPECT_EQ(a.map([](const Duration& d) { return d.as_secs() * 2; }).unwrap(), 8u);
    EXPECT_EQ(lumo_test::panic_message([] { (void)Option<Duration>().unwrap(); }),
              "called `Option::unwrap()` on a `None` value");
    EXPECT_EQ(lumo_test::panic_message([] { (void)Option<Duration>().expect("no time-out"); }), "no time-out");
}

// Every example of the Debug form, and the edges of its rounding, width and units.
TEST(DurationDebug, WritesTheLargestUnitWithRoundingAndWidth) {
    // The format is a template argument and cannot be a field read at run time, so each row
    // formats its value while the table is being built.
    struct Case {
        std::string got;
        const char* want;
    };
    const Duration s1 = Duration::SECOND;
    // The unit is chosen before rounding, so 999.999999 ms at two digits becomes 1000.00ms and not
    // 1.00s. Ties look at the last digit kept: 1.25 gives 1.2 and 1.35 gives 1.4. Rounding MAX up
    // gives 18446744073709551616, one more than a u64 holds. Width counts characters: "1.5µs" has
    // five, so a centred width of 8 puts one fill before and two after. A number wider than the
    // field is written whole, and the zero flag does not pad with zeros.
    const Case cases[] = {
        {fmt<"{:?}">(Duration::from_millis(1500)), "1.5s"},
        {fmt<"{:?}">(s1), "1s"},
        {fmt<"{:?}">(Duration::from_nanos(1'500'000)), "1.5ms"},
        {fmt<"{:?}">(Duration::from_nanos(1500)), "1.5µs"},
        {fmt<"{:?}">(Duration::from_nanos(999)), "999ns"},
        {fmt<"{:?}">(Duration::ZERO), "0ns"},
        {fmt<"{:?}">(D(1, 1)), "1.000000001s"},
        {fmt<"{:?}">(D(0, 1'000'001)), "1.000001ms"},
        {fmt<"{:?}">(D(0, 999'999'999)), "999.999999ms"},
        {fmt<"{:?}">(Duration::MAX), "18446744073709551615.999999999s"},
        // precision: rounding half to even, zeros past the ninth digit
        {fmt<"{:.2?}">(Duration::from_nanos(1'234'500'000)), "1.23s"},
        {fmt<"{:.0?}">(Duration::from_millis(2500)), "2s"},
        {fmt<"{:.0?}">(Duration::from_millis(3500)), "4s"},
        {fmt<"{:.0?}">(D(3, 500'000'001)), "4s"},
        {fmt<"{:.0?}">(D(2, 499'999'999)), "2s"},
        {fmt<"{:.1?}">(Duration::from_millis(1250)), "1.2s"},
        {fmt<"{:.1?}">(Duration::from_millis(1350)), "1.4s"},
        {fmt<"{:.1?}">(D(1, 250'000'001)), "1.3s"},
        {fmt<"{:.3?}">(s1), "1.000s"},
        {fmt<"{:.12?}">(Duration::from_millis(1500)), "1.500000000000s"},
        {fmt<"{:.12?}">(D(0, 7)), "7.000000000000ns"},
        {fmt<"{:.2?}">(D(0, 999'999'999)), "1000.00ms"},
        {fmt<"{:.0?}">(D(9, 999'999'999)), "10s"},
        {fmt<"{:.8?}">(D(0, 999'999'999)), "999.99999900ms"},
        {fmt<"{:.0?}">(Duration::MAX), "18446744073709551616s"},
        {fmt<"{:.3?}">(Duration::MAX), "18446744073709551616.000s"},
        {fmt<"{:.9?}">(Duration::MAX), "18446744073709551615.999999999s"},
        {fmt<"{:.*?}">(usize{4}, Duration::from_nanos(1500)), "1.5000µs"},
        // width, fill, alignment (default left), sign
        {fmt<"{:>8?}">(s1), "      1s"},
        {fmt<"{:8?}">(s1), "1s      "},
        {fmt<"{:^7?}">(s1), "  1s   "},
        {fmt<"{:*^8?}">(Duration::from_nanos(1500)), "*1.5µs**"},
        {fmt<"{:+?}">(s1), "+1s"},
        {fmt<"{:+>5?}">(s1), "+++1s"},
        {fmt<"{:>+5?}">(s1), "  +1s"},
        {fmt<"{:>6.1?}">(Duration::from_millis(1500)), "  1.5s"},
        {fmt<"{:4?}">(Duration::from_millis(1500)), "1.5s"},
        {fmt<"{:2?}">(Duration::from_millis(1500)), "1.5s"},
        {fmt<"{:>21.0?}">(Duration::MAX), "18446744073709551616s"},
        {fmt<"{:>23.0?}">(Duration::MAX), "  18446744073709551616s"},
        {fmt<"{:>10.12?}">(D(0, 7)), "7.000000000000ns"},
        {fmt<"{:#?}">(Duration::from_millis(1500)), "1.5s"},
        {fmt<"{:08?}">(s1), "1s      "},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DurationDebug, StopsAtTheFirstRefusedWrite) {
    // The whole output has nine characters: five of padding, then the four of the number. Each
    // budget from 0 to 7 must come back from write as an error and not be swallowed along the way;
    // a budget of 9 lets everything through.
    for (usize budget = 0; budget < 8; ++budget) {
        lumo_test::FailingSink sink(budget);
        auto r = lumo::core::fmt::write(sink, lumo::core::fmt::format_args<"{:>9?}">(Duration::from_millis(1500)));
        EXPECT_TRUE(r.is_err()) << budget;
    }
    lumo_test::FailingSink sink(9);
    EXPECT_TRUE(lumo::core::fmt::write(sink, lumo::core::fmt::format_args<"{:>9?}">(Duration::from_millis(1500))).is_ok());
    EXPECT_EQ(sink.text, "     1.5s");
}

namespace {

// reference_debug(): the Debug text built from decimal strings: the unit's integer and its
// fraction digits, rounded as text (half to even), then padded.
std::string reference_debug(Duration d, std::optional<usize> precision, std::optional<usize> width, char align,
                            bool plus) {
    u64 integer;
    std::string frac;
    std::string unit;
    u32 n = d.subsec_nanos();
    // Pads on the left to a fixed number of digits, so digits(7, 3) gives "007". The value must
    // not have more digits than count, or the unsigned subtraction would wrap; the remainders
    // passed below keep to that.
    auto digits = [](u64 v, int count) {
        std::string s = std::to_string(v);
        return std::string(static_cast<usize>(count) - s.size(), '0') + s;
    };
    // The largest unit with a nonzero integer part wins. Its fraction has 9, 6 or 3 digits, since
    // that many powers of ten separate it from a nanosecond.
    if (d.as_secs() > 0) {
        integer = d.as_secs();
        frac = digits(n, 9);
        unit = "s";
    } else if (n >= 1'000'000) {
        integer = n / 1'000'000;
        frac = digits(n % 1'000'000, 6);
        unit = "ms";
    } else if (n >= 1000) {
        integer = n / 1000;
        frac = digits(n % 1000, 3);
        unit = "µs";
    } else {
        // Nanoseconds have nothing below them, so the fraction stays empty and any requested
        // digits are zeros.
        integer = n;
        unit = "ns";
    }
    // Integer and fraction digits are collected in one string without a point, and shown says how
    // many at the end belong to the fraction. A carry can then run from the fraction into the
    // integer without special handling.
    std::string number = std::to_string(integer);
    usize shown;
    if (!precision) {
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        // With no precision, only the digits left after dropping trailing zeros are shown; a
        // fraction of all zeros disappears along with its point.
        shown = frac.size();
        number += frac;
    } else {
        shown = *precision;
        // Asking for at least as many digits as exist needs no rounding, only zeros: 7 ns at 12
        // digits gets twelve of them.
        if (shown >= frac.size()) {
            number += frac + std::string(shown - frac.size(), '0');
        } else {
            std::string kept = frac.substr(0, shown), rest = frac.substr(shown);
            // The same length as the dropped digits, so comparing the two strings as text orders
            // them as numbers would be.
            std::string half = "5" + std::string(rest.size() - 1, '0');
            number += kept;
            // Above half rounds up, and an exact half does so only after an odd digit. At
            // precision 0 that digit is the last one of the integer: 2.5 s stays at 2 and 3.5 s
            // becomes 4.
            bool up = rest > half || (rest == half && (number.back() - '0') % 2 == 1);
            if (up) {
                // Carries through trailing nines. For 999.999999 ms at two digits, "99999" turns
                // into "00000", i reaches 0 and a 1 goes in front; with two digits still counted
                // as fraction, the result reads 1000.00.
                usize i = number.size();
                while (i > 0 && number[i - 1] == '9') number[--i] = '0';
                if (i == 0) number.insert(number.begin(), '1');
                else ++number[i - 1];
            }
        }
    }
    // The point goes before the last shown digits. That count is unchanged by a carry, even when
    // the number grew by one digit.
    std::string out = (plus ? "+" : "") + number.substr(0, number.size() - shown);
    if (shown > 0) out += "." + number.substr(number.size() - shown);
    out += unit;
    // The micro sign takes two bytes in UTF-8 but counts as one character for the width.
    usize chars = out.size() - (unit == "µs" ? 1 : 0);
    if (width && *width > chars) {
        usize pad = *width - chars;
        // Centring gives the odd character to the right side: a padding of 3 becomes 1 before and
        // 2 after. The left-aligned case puts none in front.
        usize before = align == '>' ? pad : align == '^' ? pad / 2 : 0;
        // The fill is always an underscore, so formats compared with this reference must name the
        // same fill whenever they give a width.
        out = std::string(before, '_') + out + std::string(pad - before, '_');
    }
    return out;
}

}  // namespace

TEST(DurationDebug, AgreesWithDecimalStringRounding) {
    std::mt19937_64 rng(42);
    const int n = long_tests() ? 2'000'000 : 20'000;
    for (int i = 0; i < n; ++i) {
        // A quarter of the values have no whole seconds, since otherwise the smaller units would
        // hardly occur. The others are shifted to spread their magnitudes.
        u64 secs = rng() % 4 == 0 ? 0 : rng() >> (rng() % 64);
        u32 nanos = static_cast<u32>(rng() % 1'000'000'000);
        // Short fractions and the tie cases show up often.
        switch (rng() % 4) {
            case 0: nanos -= nanos % 1000; break;
            // Multiples of 50'000 ns end in a 5 at some digit about half the time, which yields
            // exact ties. The largest is 9'999 * 50'000 = 499'950'000, still below a second.
            case 1: nanos = nanos % 10'000 * 50'000; break;
            // Below a million nanoseconds, a value without whole seconds is shown in microseconds
            // or nanoseconds.
            case 2: nanos %= 1'000'000; break;
            default: break;
        }
        // The largest second is forced in now and then, so that rounding up has to carry past the
        // 64-bit range.
        if (rng() % 64 == 0) secs = U64_MAX;
        Duration d = D(secs, nanos);
        // Precision goes up to 12, past the nine digits a duration can have, and width up to 29,
        // so some fields are narrower than their text and some wider.
        usize p = rng() % 13;
        usize w = rng() % 30;
        ASSERT_EQ(fmt<"{:?}">(d), reference_debug(d, std::nullopt, std::nullopt, '<', false)) << secs << " " << nanos;
        ASSERT_EQ(fmt<"{:.*?}">(p, d), reference_debug(d, p, std::nullopt, '<', false)) << secs << " " << nanos << " " << p;
        // The star takes two arguments in order, the precision and then the value, so the width is
        // argument 2 here. Without a star, as in the next check, the value is argument 0 and the
        // width argument 1.
        ASSERT_EQ(fmt<"{:_>+2$.*?}">(p, d, w), reference_debug(d, p, w, '>', true)) << secs << " " << nanos;
        ASSERT_EQ(fmt<"{:_^1$?}">(d, w), reference_debug(d, std::nullopt, w, '^', false)) << secs << " " << nanos;
        ASSERT_EQ(fmt<"{:_<2$.*?}">(p, d, w), reference_debug(d, p, w, '<', false)) << secs << " " << nanos;
    }
}

// The count arrives as a run-time argument, so the format string alone cannot rule it out; 70'000
// is refused by a panic and is not clamped.
TEST(DurationDebug, AFractionCountAbove65535IsRefused) {
    EXPECT_EQ(lumo_test::panic_message([] { (void)fmt<"{:.*?}">(usize{70'000}, Duration::SECOND); }),
              "Formatting argument out of range");
}

namespace {

using Kind = TryFromFloatSecsErrorKind;

// reference_from_secs(): the nearest duration, ties to even, computed in binary128, where the
// fraction of any f64 times 10^9 is exact.
lumo::core::result::Result<Duration, TryFromFloatSecsError> reference_from_secs(f64 x) {
    using lumo::core::result::Err;
    using lumo::core::result::Ok;
    // Negative zero does not compare below zero, so it goes on to become a zero duration. Negative
    // infinity does, so it is reported as negative and not as overflow.
    if (x < 0) return Err(TryFromFloatSecsError(Kind::Negative));
    // The limit is 2^64, the first value whose seconds do not fit. NaN fails each comparison and
    // needs its own test. Both must be ruled out before the cast below, because converting an
    // out-of-range value to an integer is undefined.
    if (std::isnan(x) || x >= 18446744073709551616.0) return Err(TryFromFloatSecsError(Kind::OverflowOrNan));
    __float128 q = x;
    u64 s = static_cast<u64>(q);
    // The fraction has at most 53 significant bits and 10^9 needs 30 more, which fits within the
    // 113 of binary128, so nothing is rounded before the tie test.
    __float128 p = (q - static_cast<__float128>(s)) * 1'000'000'000;
    u64 nanos = static_cast<u64>(p);
    __float128 r = p - static_cast<__float128>(nanos);
    // For 1/1024 s the product is 976562.5 and the even 976562 stays; for 3/1024 s it is 2929687.5
    // and the odd value goes up to 2929688.
    if (r > 0.5 || (r == 0.5 && nanos % 2 == 1)) ++nanos;
    // Rounding can complete a second: 0.99999999951 s is 999999999.51 ns, which becomes
    // 1'000'000'000. The increment cannot overflow, because an f64 with a fractional part is far
    // below 2^64.
    if (nanos == 1'000'000'000) {
        ++s;
        nanos = 0;
    }
    return Ok(Duration::new_(s, static_cast<u32>(nanos)));
}

// This form shows either the duration or the kind of error, so comparing texts checks both
// outcomes at once.
std::string show(const lumo::core::result::Result<Duration, TryFromFloatSecsError>& r) { return fmt<"{:?}">(r); }

// Copying the bytes reinterprets them without breaking the aliasing rules.
f64 from_bits(u64 b) {
    f64 v;
    std::memcpy(&v, &b, 8);
    return v;
}

}  // namespace

TEST(DurationFromFloat, TableOfEdges) {
    const f64 inf = std::numeric_limits<f64>::infinity();
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    struct Case {
        f64 secs;
        const char* want;
    };
    // Some literals are already rounded when the compiler reads them: 9007199254740993 is 2^53 +
    // 1, which an f64 cannot hold, so 2^53 is what gets converted. The largest f64 below 2^64 is
    // 2^64 - 2048 and must still be accepted, while 2^64 itself is the first to be refused.
    const Case cases[] = {
        {0.0, "Ok(0ns)"},
        {-0.0, "Ok(0ns)"},
        {2.5, "Ok(2.5s)"},
        {2.7, "Ok(2.7s)"},
        {1e-9, "Ok(1ns)"},
        {4e-10, "Ok(0ns)"},
        {6e-10, "Ok(1ns)"},
        {std::ldexp(1.0, -31), "Ok(0ns)"},  // 0.4657 ns
        {std::ldexp(1.0, -30), "Ok(1ns)"},  // 0.9313 ns
        {std::numeric_limits<f64>::denorm_min(), "Ok(0ns)"},
        // ties: 1/1024 s is 976562.5 ns, 3/1024 s is 2929687.5 ns
        {1.0 / 1024, "Ok(976.562µs)"},
        {3.0 / 1024, "Ok(2.929688ms)"},
        {5.0 + 1.0 / 1024, "Ok(5.000976562s)"},
        {0.99999999951, "Ok(1s)"},
        {0.9999999995, "Ok(999.999999ms)"},  // just below 999999999.5 ns in binary
        {std::nextafter(1.0, 0.0), "Ok(1s)"},
        {4503599627370495.5, "Ok(4503599627370495.5s)"},
        {9007199254740993.0, "Ok(9007199254740992s)"},
        {std::nextafter(18446744073709551616.0, 0.0), "Ok(18446744073709549568s)"},
        {18446744073709551616.0, "Err(TryFromFloatSecsError { kind: OverflowOrNan })"},
        {1e300, "Err(TryFromFloatSecsError { kind: OverflowOrNan })"},
        {inf, "Err(TryFromFloatSecsError { kind: OverflowOrNan })"},
        {nan, "Err(TryFromFloatSecsError { kind: OverflowOrNan })"},
        {-nan, "Err(TryFromFloatSecsError { kind: OverflowOrNan })"},
        {-1.0, "Err(TryFromFloatSecsError { kind: Negative })"},
        {-1e-300, "Err(TryFromFloatSecsError { kind: Negative })"},
        {-inf, "Err(TryFromFloatSecsError { kind: Negative })"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(Duration::try_from_secs_f64(c.secs)), c.want) << c.secs;

    struct Case32 {
        f32 secs;
        const char* want;
    };
    // The result follows the value the f32 really holds: 0.1f is slightly above a tenth and gives
    // 100'000'001 ns. 16777217 is 2^24 + 1 and is stored as 2^24, and the largest f32 below 2^64
    // is 2^64 - 2^40.
    const Case32 cases32[] = {
        {0.1f, "Ok(100.000001ms)"},  // 0.100000001490116...
        {2.5f, "Ok(2.5s)"},
        {1.0f / 1024, "Ok(976.562µs)"},
        {16777217.0f, "Ok(16777216s)"},
        {std::nextafter(18446744073709551616.0f, 0.0f), "Ok(18446742974197923840s)"},
        {18446744073709551616.0f, "Err(TryFromFloatSecsError { kind: OverflowOrNan })"},
        {-0.5f, "Err(TryFromFloatSecsError { kind: Negative })"},
    };
    for (const Case32& c : cases32) EXPECT_EQ(show(Duration::try_from_secs_f32(c.secs)), c.want) << c.secs;
}

TEST(DurationFromFloat, AgreesWithExactRoundingInBinary128) {
    std::mt19937_64 rng(1234);
    const int n = long_tests() ? 5'000'000 : 50'000;
    for (int i = 0; i < n; ++i) {
        // Exponents from 2^-40 to 2^66, all mantissas; a few negative values and specials.
        u64 exp = 1023 - 40 + rng() % 107;
        // Places the biased exponent above 52 random mantissa bits and leaves the sign bit clear,
        // so the value is positive and finite.
        u64 bits = (exp << 52) | (rng() & ((u64{1} << 52) - 1));
        // Bit 63 is the sign, so about one value in fifty turns negative.
        if (rng() % 50 == 0) bits |= u64{1} << 63;
        // Fully random bits can also give infinities, NaNs, subnormals and exponents far outside
        // the chosen range.
        if (rng() % 200 == 0) bits = rng();
        f64 x = from_bits(bits);
        ASSERT_EQ(show(Duration::try_from_secs_f64(x)), show(reference_from_secs(x))) << std::hexfloat << x;
        // The f32 path gets its own rounded input. Widening it back to f64 is exact, so the same
        // reference serves for both types.
        f32 y = static_cast<f32>(x);
        ASSERT_EQ(show(Duration::try_from_secs_f32(y)), show(reference_from_secs(static_cast<f64>(y))))
            << std::hexfloat << y;
    }
}

TEST(DurationFromFloat, PanickingFormsReportTheErrorAtTheCaller) {
    struct Case {
        // Each row records its own line next to the lambda that panics, so a row must not be split
        // over two lines.
        int line;
        const char* message;
        void (*run)();
    };
    const char* negative = "cannot convert float seconds to Duration: value is negative";
    const char* too_big = "cannot convert float seconds to Duration: value is either too big or NaN";
    // The scaling forms are judged by their result: one second divided by 0.0 is infinite and so
    // too big, doubling MAX gives about 2^65 seconds, and a negative factor makes the value
    // negative.
    const Case cases[] = {
        {__LINE__, negative, [] { (void)Duration::from_secs_f64(-1.0); }},
        {__LINE__, too_big, [] { (void)Duration::from_secs_f64(std::numeric_limits<f64>::quiet_NaN()); }},
        {__LINE__, too_big, [] { (void)Duration::from_secs_f32(1e30f); }},
        {__LINE__, negative, [] { (void)Duration::SECOND.mul_f64(-0.5); }},
        {__LINE__, too_big, [] { (void)Duration::MAX.mul_f64(2.0); }},
        {__LINE__, too_big, [] { (void)Duration::SECOND.div_f64(0.0); }},
        {__LINE__, negative, [] { (void)Duration::SECOND.div_f32(-2.0f); }},
        {__LINE__, too_big, [] { (void)Duration::SECOND.mul_f32(std::numeric_limits<f32>::infinity()); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lumo_test::panic_message(c.run), c.message) << c.line;
        auto loc = lumo_test::panic_location(c.run);
        ASSERT_TRUE(loc.has_value()) << c.line;
        // These functions must name the calling line in this test, in contrast to the operators,
        // which report the header.
        EXPECT_THAT(*loc, ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(c.line) + ":"));
    }
}

TEST(DurationFromFloat, ConversionsToFloatAndScaling) {
    EXPECT_EQ(Duration::from_millis(2500).as_secs_f64(), 2.5);
    EXPECT_EQ(Duration::from_millis(2500).as_secs_f32(), 2.5f);
    // The millisecond forms keep the fraction: 2500 µs is 2.5 ms.
    EXPECT_EQ(Duration::from_micros(2500).as_millis_f64(), 2.5);
    EXPECT_EQ(Duration::from_micros(2500).as_millis_f32(), 2.5f);
    // The nearest f64 to MAX is 2^64, so the conversion rounds up to a value that
    // try_from_secs_f64 refuses; MAX does not survive the round trip.
    EXPECT_EQ(Duration::MAX.as_secs_f64(), 18446744073709551616.0);
    EXPECT_EQ(Duration::from_secs_f64(2.7), D(2, 700'000'000));
    EXPECT_EQ(Duration::from_secs_f32(2.5f), D(2, 500'000'000));
    // 2.7 * 3.14 = 8.478 s, and the result is rounded to the nearest nanosecond.
    EXPECT_EQ(D(2, 700'000'000).mul_f64(3.14), D(8, 478'000'000));
    // The f32 forms are compared with the same f32 calculation, because its rounding error is
    // larger than a nanosecond and a decimal constant would not match.
    EXPECT_EQ(D(2, 700'000'000).mul_f32(3.14f), Duration::from_secs_f32(3.14f * 2.7f));
    // 2.7 / 3.14 is 0.85987261146..., which rounds to 859'872'611 ns.
    EXPECT_EQ(D(2, 700'000'000).div_f64(3.14), D(0, 859'872'611));
    EXPECT_EQ(D(2, 700'000'000).div_f32(3.14f), Duration::from_secs_f32(2.7f / 3.14f));
    // Dividing one duration by another gives a plain ratio: 2.7 / 5.4 = 0.5.
    EXPECT_EQ(D(2, 700'000'000).div_duration_f64(D(5, 400'000'000)), 0.5);
    EXPECT_EQ(D(2, 700'000'000).div_duration_f32(D(5, 400'000'000)), 0.5f);
    // A zero divisor follows floating-point rules here, giving infinity, or NaN for zero over
    // zero, where the integer division operator panics.
    EXPECT_TRUE(std::isinf(Duration::SECOND.div_duration_f64(Duration::ZERO)));
    EXPECT_TRUE(std::isnan(Duration::ZERO.div_duration_f64(Duration::ZERO)));
}

TEST(DurationFromFloat, ErrorTexts) {
    TryFromFloatSecsError neg(Kind::Negative), big(Kind::OverflowOrNan);
    EXPECT_EQ(fmt<"{}">(neg), "cannot convert float seconds to Duration: value is negative");
    EXPECT_EQ(fmt<"{}">(big), "cannot convert float seconds to Duration: value is either too big or NaN");
    // Precision cuts the displayed text to 14 characters, the length of "cannot convert"; the bar
    // shows that nothing comes after the cut.
    EXPECT_EQ(fmt<"{:.14}|">(neg), "cannot convert|");
    EXPECT_EQ(fmt<"{:?}">(neg), "TryFromFloatSecsError { kind: Negative }");
    EXPECT_EQ(fmt<"{:#?}">(big), "TryFromFloatSecsError {\n    kind: OverflowOrNan,\n}");
    // Errors compare by value, so one returned from a conversion equals one built by hand with the
    // same kind.
    EXPECT_EQ(Duration::try_from_secs_f64(-3.0).unwrap_err(), neg);
}
