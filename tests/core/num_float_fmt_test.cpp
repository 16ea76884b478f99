// Floating-point formatting: the edge cases of every layout, shortest digits against
// std::to_chars, exact digits against glibc's snprintf (exact, ties to even), every binary16
// value, Grisu against Dragon, the 1280-bit integer, and the parts writer.
//
// Long runs (not in the default suite):
//   LUMO_LONG_TESTS=1       ten million random binary64 values (and more of everything else)
//   LUMO_FLOAT_ALL_F32=1    every one of the 2^32 binary32 patterns against std::to_chars (uses
//                           every CPU; a few minutes)
// e.g. LUMO_LONG_TESTS=1 build/test/tests/test_core --gtest_filter='FloatShortest*'
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/f16.hpp>
#include <lumo/core/num/float.hpp>
#include <lumo/core/num/imp/bignum.hpp>
#include <lumo/core/num/imp/flt2dec.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace core = lumo::core;
namespace num = lumo::core::num;
namespace flt2dec = lumo::core::num::imp::flt2dec;
using lumo::f16;
using lumo::f32;
using lumo::f64;
using lumo::i16;
using lumo::u16;
using lumo::u32;
using lumo::u64;
using lumo::u8;
using lumo::usize;
using lumo_test::fmt;

namespace {

// Unset, empty and exactly "0" count as off; any other value, even "no", counts as on.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}
bool long_tests() { return env_on("LUMO_LONG_TESTS"); }

// Copies the bits with memcpy, since reading a double through an integer pointer would break the
// aliasing rules.
f64 f64_from_bits(u64 b) {
    f64 v;
    std::memcpy(&v, &b, 8);
    return v;
}
f32 f32_from_bits(u32 b) {
    f32 v;
    std::memcpy(&v, &b, 4);
    return v;
}
// Comparing bits and not values tells -0.0 from 0.0, which == treats as equal.
u64 bits_of(f64 v) {
    u64 b;
    std::memcpy(&b, &v, 8);
    return b;
}
u32 bits_of(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Digits and exponent (0.d1d2... * 10^k) of a text in scientific notation such as "1.25e+03".
struct DigitsK {
    std::string digits;
    int k;
    bool operator==(const DigitsK&) const = default;
};
// Traced for "1.25e+03": the digits are "125" and the exponent 3 becomes k = 4, since 0.125 * 10^4
// is 1250. The text must contain an "e" or "E", because the loop runs up to its position.
DigitsK split_scientific(const std::string& s) {
    DigitsK r{"", 0};
    size_t e = s.find_first_of("eE");
    for (size_t i = 0; i < e; ++i)
        if (s[i] >= '0' && s[i] <= '9') r.digits += s[i];
    // atoi takes the sign and leading zeros of "+03". The added 1 moves the point from behind the
    // first digit to in front of it.
    r.k = std::atoi(s.c_str() + e + 1) + 1;
    return r;
}

// The reference for shortest digits: std::to_chars without a precision gives the fewest digits
// that read back. It writes no terminator, so res.ptr marks the end of the text.
template <class T>
DigitsK to_chars_shortest(T v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return split_scientific(std::string(buf, res.ptr));
}

// The returned digits are a view into the local buffer, so they are copied into a string before
// the buffer goes away.
DigitsK lumo_shortest(const flt2dec::Decoded& d) {
    u8 buf[flt2dec::MAX_SIG_DIGITS];
    flt2dec::Digits r = flt2dec::strategy::grisu::format_shortest(d, lumo::core::slice::SliceMut<u8>(buf));
    return DigitsK{std::string(reinterpret_cast<const char*>(r.digits.data()), r.digits.len()), r.exp};
}
// Takes the same decoded value as lumo_shortest and returns the same form, so the two algorithms
// can be compared with ==.
DigitsK dragon_shortest(const flt2dec::Decoded& d) {
    u8 buf[flt2dec::MAX_SIG_DIGITS];
    flt2dec::Digits r = flt2dec::strategy::dragon::format_shortest(d, lumo::core::slice::SliceMut<u8>(buf));
    return DigitsK{std::string(reinterpret_cast<const char*>(r.digits.data()), r.digits.len()), r.exp};
}

// For callers that have already dropped zero, infinities and NaN, since `finite` is meaningful for
// the Finite kind. The expectation records a wrong kind but does not stop the caller.
template <class T>
flt2dec::Decoded finite(T v) {
    flt2dec::DecodedFloat d = flt2dec::decode(v);
    EXPECT_EQ(d.full.kind, flt2dec::FullDecodedKind::Finite);
    return d.full.finite;
}

// glibc's exact "%.*f" / "%.*e" of a binary64.
std::string c_fixed(f64 v, int prec) {
    // The first call measures and writes nothing. The second needs one more byte for the
    // terminator, which resize then drops. Large values and long precisions make a fixed buffer
    // unsuitable.
    int n = std::snprintf(nullptr, 0, "%.*f", prec, v);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.*f", prec, v);
    s.resize(static_cast<size_t>(n));
    return s;
}
// "%.*e" with the exponent as this library writes it: "1.50e-7", "1.50e7", "1.50e0".
std::string c_exp(f64 v, int prec, bool upper = false) {
    int n = std::snprintf(nullptr, 0, upper ? "%.*E" : "%.*e", prec, v);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), upper ? "%.*E" : "%.*e", prec, v);
    s.resize(static_cast<size_t>(n));
    size_t e = s.find_first_of("eE");
    // C writes a sign and at least two exponent digits: "1.50e-07" gives -7, which is put back as
    // "-" and "7", while "e+07" becomes "e7".
    int x = std::atoi(s.c_str() + e + 1);
    return s.substr(0, e + 1) + (x < 0 ? "-" : "") + std::to_string(x < 0 ? -x : x);
}

// Runs body(v) for every value fn(i), i in [0, n), on every CPU; returns the failures' count.
template <class Fn>
long parallel_count(u64 n, Fn fn) {
    unsigned threads = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0. No threads would then be started, and the count of 0
    // would look like success.
    if (threads == 0) threads = 2;
    std::atomic<long> bad{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is by reference,
        // which holds because the threads are joined before this function returns.
        pool.emplace_back([&, t] {
            long local = 0;
            // Threads take interleaved indexes: with 4 threads, thread 1 handles 1, 5, 9 and so
            // on, so no index is done twice. fn runs on several threads at once and must not
            // change shared state.
            for (u64 i = t; i < n; i += threads) local += fn(i) ? 0 : 1;
            // Adding once per thread keeps the atomic out of the inner loop.
            bad += local;
        });
    }
    for (auto& th : pool) th.join();
    return bad.load();
}

// ---------------------------------------------------------------------------------------------
// Layouts: the edge cases.

TEST(FloatFormat, EdgeCasesOfEveryLayout) {
    struct Case {
        std::string got, want;
    };
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const f64 inf = std::numeric_limits<f64>::infinity();
    // Two rules run through the table. Debug turns to an exponent from 1e16 up and below 1e-4,
    // while plain Display writes all digits out. Precision rounds the stored binary value, exact
    // ties to even: 0.25 is a tie and gives 0.2, and 0.35 is stored slightly below 0.35 and gives
    // 0.3.
    Case cases[] = {
        {fmt<"{}">(1.0), "1"},
        {fmt<"{:?}">(1.0), "1.0"},
        {fmt<"{}">(0.1), "0.1"},
        {fmt<"{}">(1e21), "1000000000000000000000"},
        {fmt<"{:?}">(1e16), "1e16"},
        {fmt<"{:?}">(1e15), "1000000000000000.0"},
        {fmt<"{:?}">(1e-5), "1e-5"},
        {fmt<"{:?}">(0.0001), "0.0001"},
        {fmt<"{:?}">(0.0), "0.0"},
        {fmt<"{:?}">(-0.0), "-0.0"},
        {fmt<"{}">(-0.0), "-0"},
        {fmt<"{}">(nan), "NaN"},
        {fmt<"{:+}">(nan), "NaN"},
        {fmt<"{}">(-nan), "NaN"},
        {fmt<"{:?}">(nan), "NaN"},
        {fmt<"{:e}">(nan), "NaN"},
        {fmt<"{}">(-inf), "-inf"},
        {fmt<"{:+}">(inf), "+inf"},
        {fmt<"{:?}">(inf), "inf"},
        {fmt<"{:e}">(-inf), "-inf"},
        {fmt<"{:+}">(1.5), "+1.5"},
        {fmt<"{:+}">(0.0), "+0"},
        {fmt<"{:.1}">(0.25), "0.2"},
        {fmt<"{:.1}">(0.35), "0.3"},
        {fmt<"{:.0}">(0.5), "0"},
        {fmt<"{:.0}">(1.5), "2"},
        {fmt<"{:.0}">(2.5), "2"},
        {fmt<"{:.0}">(0.50000001), "1"},
        {fmt<"{:.0}">(0.4), "0"},
        {fmt<"{:.1}">(0.05), "0.1"},  // the stored 0.05 is just above the tie
        {fmt<"{:.1}">(9.96), "10.0"},
        {fmt<"{:.2}">(0.001), "0.00"},
        {fmt<"{:.3}">(1.0), "1.000"},
        {fmt<"{:.3}">(0.0), "0.000"},
        {fmt<"{:.3?}">(1.0), "1.000"},
        {fmt<"{:.0}">(123456.0), "123456"},
        {fmt<"{:.2}">(-1e-10), "-0.00"},
        {fmt<"{:e}">(1234.5), "1.2345e3"},
        {fmt<"{:E}">(0.00012), "1.2E-4"},
        {fmt<"{:.2e}">(1.0), "1.00e0"},
        {fmt<"{:e}">(0.0), "0e0"},
        {fmt<"{:E}">(-0.0), "-0E0"},
        {fmt<"{:.2e}">(0.0), "0.00e0"},
        {fmt<"{:.0e}">(2.5), "2e0"},
        {fmt<"{:.0e}">(3.5), "4e0"},
        {fmt<"{:.1e}">(9.96), "1.0e1"},
        {fmt<"{:e}">(1.0), "1e0"},
        {fmt<"{:e}">(10.0), "1e1"},
        {fmt<"{:e}">(0.1), "1e-1"},
        {fmt<"{:08.2}">(-1.5), "-0001.50"},
        {fmt<"{:08}">(-1.5), "-00001.5"},
        {fmt<"{:+08.1e}">(1.5), "+001.5e0"},
        {fmt<"{:>8}">(1.5), "     1.5"},
        {fmt<"{:<8}|">(1.5), "1.5     |"},
        {fmt<"{:^8}|">(1.5), "  1.5   |"},
        {fmt<"{:*^9}">(-1.5), "**-1.5***"},
        {fmt<"{:8}">(nan), "     NaN"},
        {fmt<"{:08}">(-inf), "-0000inf"},
        {fmt<"{:2}">(1234.5), "1234.5"},
        {fmt<"{:?}">(5e-324), "5e-324"},
        {fmt<"{:?}">(-5e-324), "-5e-324"},
        {fmt<"{:?}">(1.7976931348623157e308), "1.7976931348623157e308"},
        {fmt<"{}">(1.7976931348623157e308), "17976931348623157" + std::string(292, '0')},
        {fmt<"{:?}">(2.2250738585072014e-308), "2.2250738585072014e-308"},
        {fmt<"{:?}">(9007199254740993.0), "9007199254740992.0"},
        {fmt<"{}">(0.3), "0.3"},
        {fmt<"{}">(0.1 + 0.2), "0.30000000000000004"},
        {fmt<"{}">(123456789012345680.0), "123456789012345680"},
        {fmt<"{:?}">(1e-4 * 0.9999999999999999), "9.999999999999999e-5"},
        {fmt<"{}">(1e-7), "0.0000001"},
        {fmt<"{:e}">(1e100), "1e100"},
        {fmt<"{:e}">(123456.0), "1.23456e5"},
        // binary32 and binary16 print their own shortest digits.
        {fmt<"{}">(0.1f), "0.1"},
        {fmt<"{:?}">(1.0f), "1.0"},
        {fmt<"{:?}">(16777216.0f), "16777216.0"},
        {fmt<"{:?}">(1e16f), "1e16"},
        {fmt<"{:?}">(3.4028235e38f), "3.4028235e38"},
        {fmt<"{:?}">(1e-45f), "1e-45"},
        {fmt<"{:.3}">(0.1f), "0.100"},
        {fmt<"{:.10}">(0.1f), "0.1000000015"},
        {fmt<"{:e}">(1.5f), "1.5e0"},
        {fmt<"{}">(f16(0.1)), "0.1"},
        {fmt<"{:?}">(f16(1.0)), "1.0"},
        {fmt<"{:?}">(f16(65504.0)), "65500.0"},  // the shortest text that reads back
        {fmt<"{:.1}">(f16(65504.0)), "65504.0"},
        {fmt<"{}">(f16::from_bits(0x0001)), "0.00000006"},
        {fmt<"{:?}">(f16::from_bits(0x0001)), "6e-8"},
        {fmt<"{:?}">(f16::from_bits(0x7C00)), "inf"},
        {fmt<"{:?}">(f16::from_bits(0xFC00)), "-inf"},
        {fmt<"{:?}">(f16::from_bits(0x7E00)), "NaN"},
        {fmt<"{:?}">(f16::from_bits(0x8000)), "-0.0"},
        {fmt<"{:.5}">(f16(0.1)), "0.09998"},
        {fmt<"{:E}">(f16(0.1)), "1E-1"},
        {fmt<"{:?}">(f16(0.0001)), "0.0001"},
        {fmt<"{:?}">(f16(0.00009)), "9e-5"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FloatFormat, LongPrecisionsNeedNoLargeBuffer) {
    EXPECT_EQ(fmt<"{:.1000}">(1.0), "1." + std::string(1000, '0'));
    // 65535 is the largest precision a u16 can hold.
    std::string p = fmt<"{:.65535}">(1.0);
    EXPECT_EQ(p.size(), 2u + 65535u);
    EXPECT_EQ(p, "1." + std::string(65535, '0'));
    std::string e = fmt<"{:.65535e}">(-2.0);
    EXPECT_EQ(e, "-2." + std::string(65535, '0') + "e0");
    // Every digit of the smallest subnormal (751 significant ones), then zeros.
    std::string tiny = fmt<"{:.65535}">(5e-324);
    EXPECT_EQ(tiny.size(), 2u + 65535u);
    // The smallest subnormal is 2^-1074 and ends at decimal place 1074, so 1100 places from
    // snprintf already contain all of its digits.
    EXPECT_EQ(tiny.substr(0, c_fixed(5e-324, 1100).size()), c_fixed(5e-324, 1100));
    // The last non-zero digit must sit at place 1074; everything after it is padding.
    EXPECT_EQ(tiny.find_last_not_of('0'), c_fixed(5e-324, 1074).size() - 1);
    // With 758 places the text is "4.", then 758 digits, which makes 760 characters. Cutting there
    // leaves out the exponent, which stands elsewhere in the longer text.
    EXPECT_EQ(fmt<"{:.65535e}">(5e-324).substr(0, 760), c_exp(5e-324, 758).substr(0, 760));
    // The largest binary64 value has 309 digits before the point.
    EXPECT_EQ(fmt<"{:.65535}">(1.7976931348623157e308).size(), 309u + 1u + 65535u);
    // Width on top of it.
    EXPECT_EQ(fmt<"{:>65535.1}">(1.0).size(), 65535u);
}

TEST(FloatFormat, ZeroRunsReachTheSinkInSlicesOf64) {
    lumo_test::StringSink s;
    ASSERT_TRUE(core::fmt::write<"{}">(s, 1e200).is_ok());
    EXPECT_EQ(s.text, "1" + std::string(200, '0'));
    // "1", then 200 zeros as 64 + 64 + 64 + 8.
    EXPECT_EQ(s.str_calls, 5);
    // Exact digits come from the digit buffer up to the value's last possible digit, then zeros.
    lumo_test::StringSink t;
    ASSERT_TRUE(core::fmt::write<"{:.200}">(t, 0.5).is_ok());
    EXPECT_EQ(t.text, "0.5" + std::string(199, '0'));
}

TEST(FloatFormat, RefusingSinkFailsEveryLayout) {
    // The budgets make the sink refuse at different points of the output. The shortest of the
    // three texts, "+1.25e-300", has 10 characters, one more than the largest budget.
    for (size_t budget : {0u, 1u, 3u, 9u}) {
        lumo_test::FailingSink s(budget);
        EXPECT_TRUE(core::fmt::write<"{:.20}">(s, -1.25).is_err()) << budget;
        lumo_test::FailingSink s2(budget);
        EXPECT_TRUE(core::fmt::write<"{:+e}">(s2, 1.25e-300).is_err()) << budget;
        lumo_test::FailingSink s3(budget);
        EXPECT_TRUE(core::fmt::write<"{:>30?}">(s3, 1e300).is_err()) << budget;
    }
}

TEST(FloatFormat, OptionsAreRestoredAfterZeroFill) {
    lumo_test::StringSink s;
    // Built by hand because the options have to be read from the same formatter afterwards.
    core::fmt::Formatter f(s, core::fmt::FormattingOptions().width(lumo::core::option::Option<u16>(u16{8})).sign_aware_zero_pad(true));
    core::fmt::FormattingOptions before = f.options();
    ASSERT_TRUE(core::fmt::Display<f64>::fmt(-2.5, f).is_ok());
    // The zeros go between the sign and the digits: five characters of "-2.5" and point would not
    // fill 8, so four zeros are added behind the minus.
    EXPECT_EQ(s.text, "-00002.5");
    // The same formatter may go on to print another field, so options left changed would leak into
    // it.
    EXPECT_EQ(f.options(), before);
}

// ---------------------------------------------------------------------------------------------
// Shortest digits.

// Our digits of v against std::to_chars, and the text read back by strtod and by from_str.
template <class T>
::testing::AssertionResult shortest_matches(T v) {
    // Digits and exponent are compared together, so the right digits at the wrong scale fail too.
    DigitsK want = to_chars_shortest(v);
    DigitsK got = lumo_shortest(finite(v));
    if (!(got == want)) {
        return ::testing::AssertionFailure() << "value " << std::hexfloat << v << ": got " << got.digits << "e" << got.k
                                             << ", to_chars " << want.digits << "e" << want.k;
    }
    return ::testing::AssertionSuccess();
}

// Reads the text back with two independent parsers, the C library's and this library's own, and
// compares bits, so an error of one unit in the last place is caught.
template <class T>
::testing::AssertionResult reads_back(T v) {
    std::string text = fmt<"{:e}">(v);
    T back;
    if constexpr (std::is_same_v<T, f64>) back = std::strtod(text.c_str(), nullptr);
    else back = std::strtof(text.c_str(), nullptr);
    auto ours = num::from_str<T>(lumo::Str(text.data(), text.size()));
    if (bits_of(back) != bits_of(v) || !ours.is_ok() || bits_of(ours.value_unchecked()) != bits_of(v))
        return ::testing::AssertionFailure() << text << " does not read back to " << std::hexfloat << v;
    return ::testing::AssertionSuccess();
}

TEST(FloatShortest, RandomBinary64MatchesToCharsAndReadsBack) {
    const u64 n = long_tests() ? 10000000 : 200000;
    std::mt19937_64 rng(0x5eed);
    long bad = 0;
    for (u64 i = 0; i < n; ++i) {
        // Clears the sign bit, since sign handling is separate from digit generation. Exponents
        // are spread evenly, so very large and very small values are as common as ordinary ones.
        f64 v = f64_from_bits(rng() & ~(u64{1} << 63));
        if (!std::isfinite(v) || v == 0) continue;
        auto r = shortest_matches(v);
        // The counter moves on each failure, but a message is added for the first ten alone, so a
        // broken algorithm does not flood the log.
        if (!r && bad++ < 10) ADD_FAILURE() << r.message();
        if (i % 16 == 0) {
            auto b = reads_back(v);
            if (!b && bad++ < 10) ADD_FAILURE() << b.message();
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(FloatShortest, SpecialClassesOfBinary64) {
    std::vector<f64> vs;
    // Every power of two, and its neighbours.
    for (int e = -1074; e <= 1023; ++e) {
        // At most powers of two the gap to the next lower value is half the gap above, which makes
        // the rounding interval lopsided. ldexp gives these powers exactly, subnormal ones
        // included.
        f64 p = std::ldexp(1.0, e);
        vs.push_back(p);
        // Below the smallest subnormal this gives 0, which the loop further down skips.
        vs.push_back(std::nextafter(p, 0.0));
        // The second argument is just a direction: for 2^1023 it overflows to infinity, but the
        // neighbour itself is finite.
        vs.push_back(std::nextafter(p, 2 * p));
    }
    // Subnormals: the first and last thousand, and random ones.
    std::mt19937_64 rng(11);
    for (u64 m = 1; m <= 1000; ++m) {
        vs.push_back(f64_from_bits(m));
        // Bit patterns just under 2^52 are the largest subnormals.
        vs.push_back(f64_from_bits((u64{1} << 52) - m));
    }
    // The mask leaves the exponent field at zero, so the value is subnormal or 0.
    for (int i = 0; i < 20000; ++i) vs.push_back(f64_from_bits(rng() & ((u64{1} << 52) - 1)));
    // The extremes, powers of ten and integers.
    vs.insert(vs.end(), {std::numeric_limits<f64>::max(), std::numeric_limits<f64>::min(),
                         std::numeric_limits<f64>::denorm_min(), std::numeric_limits<f64>::epsilon(), 0.1, 0.2, 0.3,
                         1.0 / 3, 2.0 / 3, 9007199254740991.0, 9007199254740992.0});
    // Parsed from text because computing the powers with floating-point products would build up
    // rounding errors.
    for (int k = -323; k <= 308; ++k) vs.push_back(std::strtod(("1e" + std::to_string(k)).c_str(), nullptr));
    for (u64 m = 1; m < 100000; m += 7) vs.push_back(static_cast<f64>(m));
    long bad = 0;
    for (f64 v : vs) {
        if (v == 0) continue;
        auto r = shortest_matches(v);
        if (!r && bad++ < 10) ADD_FAILURE() << r.message();
        auto b = reads_back(v);
        if (!b && bad++ < 10) ADD_FAILURE() << b.message();
    }
    EXPECT_EQ(bad, 0);
}

TEST(FloatShortest, Binary32SampleMatchesToChars) {
    // Every 4099th pattern (a prime stride, so every exponent and many mantissa patterns come up),
    // plus every power of two and the first subnormals.
    long bad = 0;
    // Takes a bit pattern and returns quietly for zero, infinities and NaN, so the loops below
    // need no filter.
    auto check = [&](u32 b) {
        f32 v = f32_from_bits(b);
        if (!std::isfinite(v) || v == 0) return;
        auto r = shortest_matches(v);
        if (!r && bad++ < 10) ADD_FAILURE() << r.message();
    };
    const u32 stride = long_tests() ? 257 : 4099;
    // Stops at 2^31, where the sign bit would start. The stride of 4099 gives about 524,000
    // patterns.
    for (u64 b = 0; b < (u64{1} << 31); b += stride) check(static_cast<u32>(b));
    // An empty mantissa field under exponent fields 1 to 254 gives the normal powers of two; field
    // 0 is zero, and 255 would be infinity.
    for (u32 e = 0; e < 255; ++e) check(e << 23);
    for (u32 m = 1; m < 5000; ++m) check(m);
    EXPECT_EQ(bad, 0);
    // 0x7F800000 is infinity, so the loop covers finite positive patterns, a little over two
    // thousand of them.
    for (u32 b = 1; b < 0x7F800000u; b += 999983) EXPECT_TRUE(reads_back(f32_from_bits(b)));
}

TEST(FloatShortest, EveryBinary32Pattern) {
    // Skipped unless asked for, and reported as skipped so that it does not read as a pass.
    if (!env_on("LUMO_FLOAT_ALL_F32")) GTEST_SKIP() << "set LUMO_FLOAT_ALL_F32=1 for all 2^32 patterns";
    long bad = parallel_count(u64{1} << 32, [](u64 i) {
        f32 v = f32_from_bits(static_cast<u32>(i));
        // Values without shortest digits count as passed, because a false result would add to the
        // failures.
        if (!std::isfinite(v) || v == 0) return true;
        return static_cast<bool>(to_chars_shortest(v) == lumo_shortest(flt2dec::decode(v).full.finite));
    });
    EXPECT_EQ(bad, 0);
}

// Every binary16 value: reads back, and no text with one digit less reads back (which, with
// the digits' closeness, is what shortest means); Grisu agrees with Dragon.
TEST(FloatShortest, EveryBinary16ValueRoundTripsAndIsShortest) {
    long bad = 0;
    // The counter is wider than the pattern: a u16 could not reach 0x10000 and the loop would not
    // end.
    for (u32 b = 0; b < 0x10000; ++b) {
        f16 v = f16::from_bits(static_cast<u16>(b));
        std::string text = fmt<"{:e}">(v);
        auto back = num::from_str<f16>(lumo::Str(text.data(), text.size()));
        ASSERT_TRUE(back.is_ok()) << text;
        // The text "NaN" does not carry the payload, so the bits need not match; being NaN is
        // enough.
        if (v.is_nan()) {
            if (!back.value_unchecked().is_nan() && bad++ < 10) ADD_FAILURE() << text;
            continue;
        }
        if (back.value_unchecked().to_bits() != v.to_bits() && bad++ < 10) ADD_FAILURE() << b << ": " << text;
        // Infinities and both zeros have no digits to compare; the mask drops the sign so that -0
        // is caught too.
        if (!v.is_finite() || (b & 0x7FFF) == 0) continue;
        flt2dec::Decoded d = flt2dec::decode(v).full.finite;
        DigitsK g = lumo_shortest(d);
        if (!(g == dragon_shortest(d)) && bad++ < 10) ADD_FAILURE() << "Grisu and Dragon differ for " << b;
        // A single digit cannot be shortened.
        if (g.digits.size() > 1) {
            // The two (n-1)-digit neighbours of the digits.
            u64 lower = std::stoull(g.digits.substr(0, g.digits.size() - 1));
            for (u64 cand : {lower, lower + 1}) {
                std::string t = "0." + std::to_string(cand) + "e" + std::to_string(g.k);
                auto r = num::from_str<f16>(lumo::Str(t.data(), t.size()));
                // The candidate text has no sign, so its value is negated for negative inputs
                // before the bits are compared.
                f16 a = v.is_sign_negative() ? -r.value_unchecked() : r.value_unchecked();
                if (a.to_bits() == v.to_bits() && bad++ < 10) ADD_FAILURE() << text << " is not shortest: " << t;
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(FloatShortest, GrisuAgreesWithDragonWheneverItAnswers) {
    std::mt19937_64 rng(99);
    const int n = long_tests() ? 2000000 : 50000;
    // Counts the values without an answer, so that an algorithm that gives up on everything cannot
    // pass.
    int gave_up = 0;
    for (int i = 0; i < n; ++i) {
        f64 v = f64_from_bits(rng() >> 1);
        if (!std::isfinite(v) || v == 0) continue;
        flt2dec::Decoded d = finite(v);
        u8 buf[flt2dec::MAX_SIG_DIGITS];
        // This form returns none when it cannot prove its digits shortest, and that is not an
        // error here.
        auto g = flt2dec::strategy::grisu::format_shortest_opt(d, lumo::core::slice::SliceMut<u8>(buf));
        if (g.is_none()) {
            ++gave_up;
            continue;
        }
        DigitsK gd{std::string(reinterpret_cast<const char*>(g->digits.data()), g->digits.len()), g->exp};
        ASSERT_EQ(gd, dragon_shortest(d)) << std::hexfloat << v;
    }
    // Grisu3 answers for all but about half a percent of values.
    EXPECT_LT(gave_up, n / 50);
}

// ---------------------------------------------------------------------------------------------
// Exact digits.

TEST(FloatExact, FixedAndExponentMatchSnprintf) {
    std::mt19937_64 rng(2024);
    const int n = long_tests() ? 200000 : 3000;
    for (int i = 0; i < n; ++i) {
        f64 v;
        switch (i % 4) {
            case 0: v = f64_from_bits(rng()); break;                                   // any pattern
            // A 53-bit integer scaled by 2^-60 to 2^59, which gives values of moderate size with
            // full mantissas.
            case 1: v = std::ldexp(static_cast<f64>(rng() >> 11), static_cast<int>(rng() % 120) - 60); break;
            // Multiples of 1/8 end in .125, .5 and the like, so short precisions often cut exactly
            // at a half.
            case 2: v = static_cast<f64>(rng() % 100000) / 8.0; break;                 // many ties
            default: v = f64_from_bits(rng() & ((u64{1} << 52) - 1)); break;           // subnormal
        }
        if (!std::isfinite(v)) continue;
        // One value in three gets up to 1100 places, past the 1074 that the smallest subnormal
        // needs; the others stay under 30.
        int prec = static_cast<int>(rng() % (i % 3 == 0 ? 1101 : 30));
        core::fmt::FormattingOptions o;
        // The precision is known at run time, while the format string is a template argument, so
        // the options are set directly and the trait is called by hand.
        o.precision(lumo::core::option::Option<u16>(static_cast<u16>(prec)));
        lumo_test::StringSink fixed, expo;
        core::fmt::Formatter ff(fixed, o), fe(expo, o);
        ASSERT_TRUE(core::fmt::Display<f64>::fmt(v, ff).is_ok());
        ASSERT_TRUE(core::fmt::LowerExp<f64>::fmt(v, fe).is_ok());
        ASSERT_EQ(fixed.text, c_fixed(v, prec)) << std::hexfloat << v << " prec " << prec;
        ASSERT_EQ(expo.text, c_exp(v, prec)) << std::hexfloat << v << " prec " << prec;
    }
}

TEST(FloatExact, NarrowTypesMatchSnprintfOfTheSameValue) {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 3000; ++i) {
        // All bit patterns can come up, negative and subnormal ones included.
        f32 v = f32_from_bits(static_cast<u32>(rng()));
        if (!std::isfinite(v)) continue;
        int prec = static_cast<int>(rng() % (i % 4 == 0 ? 200 : 20));
        core::fmt::FormattingOptions o;
        o.precision(lumo::core::option::Option<u16>(static_cast<u16>(prec)));
        lumo_test::StringSink a, b;
        core::fmt::Formatter fa(a, o), fb(b, o);
        ASSERT_TRUE(core::fmt::Display<f32>::fmt(v, fa).is_ok());
        // Passing v to c_exp below widens it to double without loss, so snprintf prints the exact
        // binary32 value.
        ASSERT_TRUE(core::fmt::UpperExp<f32>::fmt(v, fb).is_ok());
        ASSERT_EQ(a.text, c_fixed(v, prec)) << std::hexfloat << v;
        ASSERT_EQ(b.text, c_exp(v, prec, true)) << std::hexfloat << v;
    }
    // The range runs through both signs, and the precision changes with the pattern, from 0 to 29.
    for (u32 bits = 0; bits < 0x10000; bits += 7) {
        f16 h = f16::from_bits(static_cast<u16>(bits));
        if (!h.is_finite()) continue;
        int prec = static_cast<int>(bits % 30);
        core::fmt::FormattingOptions o;
        o.precision(lumo::core::option::Option<u16>(static_cast<u16>(prec)));
        lumo_test::StringSink a, b;
        core::fmt::Formatter fa(a, o), fb(b, o);
        ASSERT_TRUE(core::fmt::Display<f16>::fmt(h, fa).is_ok());
        ASSERT_TRUE(core::fmt::LowerExp<f16>::fmt(h, fb).is_ok());
        ASSERT_EQ(a.text, c_fixed(h.to_f64(), prec)) << bits;
        ASSERT_EQ(b.text, c_exp(h.to_f64(), prec)) << bits;
    }
}

TEST(FloatExact, HalfwayValuesRoundToEven) {
    // k + 1/2 at every scale where it is exact, with precision putting the half right after the
    // last digit.
    for (int scale = 0; scale <= 20; ++scale) {
        for (u64 k = 0; k < 40; ++k) {
            f64 v = std::ldexp(static_cast<f64>(2 * k + 1), -scale - 1);  // (k + 1/2) * 2^-scale
            // An odd multiple of 2^-(scale + 1) has exactly scale + 1 decimals, the last a 5. For
            // scale 2 and k = 3 the value is 7 / 8 = 0.875, and two places give 0.88 because 8 is
            // even.
            int prec = scale;
            core::fmt::FormattingOptions o;
            o.precision(lumo::core::option::Option<u16>(static_cast<u16>(prec)));
            lumo_test::StringSink s;
            core::fmt::Formatter f(s, o);
            ASSERT_TRUE(core::fmt::Display<f64>::fmt(v, f).is_ok());
            EXPECT_EQ(s.text, c_fixed(v, prec)) << v;
        }
    }
}

TEST(FloatExact, GrisuExactAgreesWithDragonWheneverItAnswers) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 20000; ++i) {
        f64 v = f64_from_bits(rng() >> 1);
        if (!std::isfinite(v) || v == 0) continue;
        flt2dec::Decoded d = finite(v);
        // From 1 to 25 digits, beyond the 17 that tell any two binary64 values apart. The slice
        // length is what limits the digit count.
        usize len = 1 + rng() % 25;
        // Odd rounds set the limit so low that the length alone ends the digits; even rounds use
        // -350 to 349, so the limit often ends them first or leaves none.
        i16 limit = (i & 1) ? INT16_MIN : static_cast<i16>(static_cast<int>(rng() % 700) - 350);
        u8 a[32], b[32];
        auto g = flt2dec::strategy::grisu::format_exact_opt(d, lumo::core::slice::SliceMut<u8>(a, len), limit);
        flt2dec::Digits dr = flt2dec::strategy::dragon::format_exact(d, lumo::core::slice::SliceMut<u8>(b, len), limit);
        if (g.is_none()) continue;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(g->digits.data()), g->digits.len()),
                  std::string(reinterpret_cast<const char*>(dr.digits.data()), dr.digits.len()))
            << std::hexfloat << v << " len " << len << " limit " << limit;
        // Equal digits are not enough: a carry during rounding can shift the exponent.
        ASSERT_EQ(g->exp, dr.exp);
    }
}

TEST(FloatExact, NoDigitWithinTheLimitRoundsToNothingOrToOne) {
    // 0.5 * 10^0 with limit 0: an exact half rounds down to nothing; above half up to "1".
    u8 buf[8];
    // The limit is the power of ten of the last digit that may be produced. The digits are copied
    // out, because the next call overwrites the buffer.
    auto exact = [&](f64 v, i16 limit) {
        flt2dec::Digits r = flt2dec::strategy::dragon::format_exact(finite(v), lumo::core::slice::SliceMut<u8>(buf), limit);
        return std::make_pair(std::string(reinterpret_cast<const char*>(r.digits.data()), r.digits.len()), r.exp);
    };
    EXPECT_EQ(exact(0.5, 0), std::make_pair(std::string(""), i16{0}));
    // Digit "1" with exponent 1 means 0.1 * 10^1 = 1.
    EXPECT_EQ(exact(0.75, 0), std::make_pair(std::string("1"), i16{1}));
    // The last place is tenths, and 0.04 is below half of one, so nothing is left and the exponent
    // equals the limit.
    EXPECT_EQ(exact(0.04, -1), std::make_pair(std::string(""), i16{-1}));
    EXPECT_EQ(exact(0.06, -1), std::make_pair(std::string("1"), i16{0}));
    // The last place is tens: 9.5 is over half of ten, so it becomes 0.1 * 10^2 = 10.
    EXPECT_EQ(exact(9.5, 1), std::make_pair(std::string("1"), i16{2}));
    // Rounding 999.9 carries through all digits, so the result is one digit longer and the
    // exponent goes from 3 to 4.
    EXPECT_EQ(exact(999.9, 0), std::make_pair(std::string("1000"), i16{4}));
}

// ---------------------------------------------------------------------------------------------
// Digits to parts, the sign rule, decoding.

std::string render_parts(const core::num::imp::fmt::Formatted& f) {
    char buf[256];
    // write gives the number of bytes, or none when the text does not fit the buffer.
    auto n = f.write(lumo::core::slice::SliceMut<u8>(reinterpret_cast<u8*>(buf), sizeof buf));
    return n.is_some() ? std::string(buf, *n) : "<too long>";
}

TEST(FloatParts, FixedAndExponentLayouts) {
    using core::num::imp::fmt::Part;
    struct Case {
        const char* digits;
        // Scale of the digits read as 0.digits * 10^k.
        i16 k;
        // The least number of places after the point, in both layouts; missing ones are filled
        // with zeros.
        usize frac;
        const char* fixed;
        const char* expo;
    };
    // Traced for "123": k = -2 needs two zeros behind the point, "0.00123"; k = 1 puts the point
    // after the first digit; k = 5 appends two zeros, "12300". The exponent form shows k - 1.
    const Case cases[] = {
        {"123", -2, 0, "0.00123", "1.23e-3"}, {"123", 0, 0, "0.123", "1.23e-1"},   {"123", 1, 0, "1.23", "1.23e0"},
        {"123", 3, 0, "123", "1.23e2"},       {"123", 5, 0, "12300", "1.23e4"},     {"123", 5, 2, "12300.00", "1.23e4"},
        {"123", 1, 4, "1.2300", "1.2300e0"},  {"123", -1, 6, "0.012300", "1.230000e-2"}, {"1", 1, 0, "1", "1e0"},
        {"1", 1, 1, "1.0", "1.0e0"},          {"5", -323, 0, nullptr, "5e-324"},    {"17", 309, 0, nullptr, "1.7e308"},
    };
    for (const Case& c : cases) {
        Part parts[6];
        auto d = lumo::core::slice::Slice<u8>(reinterpret_cast<const u8*>(c.digits), std::strlen(c.digits));
        // Null marks extreme exponents, whose fixed form would be hundreds of characters long.
        if (c.fixed) {
            // Four parts are enough for the fixed layout, while the exponent layout below gets
            // six. The sign is passed beside the parts, not as one of them.
            auto p = flt2dec::digits_to_dec_str(d, c.k, c.frac, lumo::core::slice::SliceMut<Part>(parts, 4));
            EXPECT_EQ(render_parts(core::num::imp::fmt::Formatted{lumo::Str("-"), p}), std::string("-") + c.fixed);
            EXPECT_LE(p.len(), 4u);
        }
        auto q = flt2dec::digits_to_exp_str(d, c.k, c.frac, false, lumo::core::slice::SliceMut<Part>(parts, 6));
        EXPECT_EQ(render_parts(core::num::imp::fmt::Formatted{lumo::Str(), q}), c.expo);
    }
}

TEST(FloatParts, AssertionsGuardTheDigits) {
    using core::num::imp::fmt::Part;
    auto run = [](const char* digits) {
        return lumo_test::panic_message([digits] {
            Part parts[6];
            (void)flt2dec::digits_to_dec_str(lumo::core::slice::Slice<u8>(reinterpret_cast<const u8*>(digits), std::strlen(digits)), 1,
                                             0, lumo::core::slice::SliceMut<Part>(parts, 6));
        });
    };
    // Emptiness is checked first, because looking at the first digit needs one to exist.
    EXPECT_EQ(run(""), "assertion failed: !buf.is_empty()");
    // A leading zero would break the 0.digits form, in which k alone gives the size of the number.
    EXPECT_EQ(run("012"), "assertion failed: buf[0] > b'0'");
}

TEST(FloatParts, SignRule) {
    using flt2dec::FullDecodedKind;
    using flt2dec::Sign;
    for (auto kind : {FullDecodedKind::Zero, FullDecodedKind::Finite, FullDecodedKind::Infinite}) {
        // Zero is among the kinds, so a negative zero keeps its minus.
        EXPECT_EQ(std::string(flt2dec::determine_sign(Sign::Minus, kind, true).data(), 1), "-");
        EXPECT_TRUE(flt2dec::determine_sign(Sign::Minus, kind, false).is_empty());
        EXPECT_EQ(std::string(flt2dec::determine_sign(Sign::MinusPlus, kind, false).data(), 1), "+");
    }
    // NaN has no sign, even when it is negative and a plus is asked for.
    EXPECT_TRUE(flt2dec::determine_sign(Sign::MinusPlus, FullDecodedKind::Nan, true).is_empty());
}

TEST(FloatDecode, BoundariesOfEachClass) {
    auto d = flt2dec::decode(1.0);
    EXPECT_EQ(d.full.finite.mant, u64{1} << 54);  // a power of two: the gap below is half
    // In units of 2^-54, the value below 1.0 is 2 units away and the value above is 4. Half of
    // each gap gives minus = 1 and plus = 2, the range in which a text still reads back as 1.0.
    EXPECT_EQ(d.full.finite.minus, 1u);
    EXPECT_EQ(d.full.finite.plus, 2u);
    EXPECT_EQ(d.full.finite.exp, -54);
    // The mantissa is even, so a text exactly on the boundary rounds back to this value and may be
    // used; for the odd mantissa below it may not.
    EXPECT_TRUE(d.full.finite.inclusive);
    d = flt2dec::decode(std::nextafter(1.0, 2.0));
    // Away from a power of two the gaps are equal, so doubling the mantissa is enough to make half
    // a gap one whole unit.
    EXPECT_EQ(d.full.finite.mant, ((u64{1} << 52) + 1) << 1);
    EXPECT_EQ(d.full.finite.plus, 1u);
    EXPECT_EQ(d.full.finite.exp, -53);
    EXPECT_FALSE(d.full.finite.inclusive);
    d = flt2dec::decode(5e-324);
    // 2 * 2^-1075 is 2^-1074, the smallest subnormal, again doubled so that half a gap is an
    // integer.
    EXPECT_EQ(d.full.finite.mant, 2u);
    EXPECT_EQ(d.full.finite.exp, -1075);
    d = flt2dec::decode(-0.0);
    // The sign is kept apart from the kind, which is how -0.0 can still print its minus.
    EXPECT_TRUE(d.negative);
    EXPECT_EQ(d.full.kind, flt2dec::FullDecodedKind::Zero);
    // The narrow types decode with their own spacing: 2^-149 is 2 * 2^-150, and for binary16 2^-24
    // is 2 * 2^-25. Their shortest digits depend on this.
    EXPECT_EQ(flt2dec::decode(f32_from_bits(1)).full.finite.exp, -150);
    EXPECT_EQ(flt2dec::decode(f16::from_bits(1)).full.finite.exp, -25);
    EXPECT_EQ(flt2dec::decode(f16(1.0)).full.finite.mant, u64{1} << 12);
    EXPECT_EQ(flt2dec::decode(f16(1.0)).full.finite.exp, -12);
    EXPECT_EQ(flt2dec::decode(std::numeric_limits<f64>::quiet_NaN()).full.kind, flt2dec::FullDecodedKind::Nan);
    EXPECT_EQ(flt2dec::decode(-std::numeric_limits<f32>::infinity()).full.kind, flt2dec::FullDecodedKind::Infinite);
}

TEST(FloatDecode, EstimatesAndRounding) {
    for (int e = -1100; e < 1000; e += 7) {
        for (u64 m : {u64{1}, u64{3}, u64{1} << 53, (u64{1} << 54) - 1, u64{1000000007}}) {
            i16 k = flt2dec::estimate_scaling_factor(m, static_cast<i16>(e));
            // The true decimal logarithm of m * 2^e. The estimate may be off by one either way,
            // and the 1e-9 allows for rounding in the logarithms.
            long double lg = std::log10(static_cast<long double>(m)) + e * std::log10(2.0L);
            EXPECT_LE(k - 1, lg + 1e-9) << m << " " << e;
            EXPECT_GE(k + 1, lg - 1e-9) << m << " " << e;
        }
    }
    u8 a[] = {'1', '9', '9'};
    // None means that the length did not change: 199 becomes 200.
    EXPECT_TRUE(flt2dec::round_up(lumo::core::slice::SliceMut<u8>(a)).is_none());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 3), "200");
    u8 b[] = {'9', '9'};
    // When all digits are 9 the buffer turns into "10" and the extra "0" is returned, since 100
    // needs a third digit. The caller has to place it and raise the exponent.
    EXPECT_EQ(flt2dec::round_up(lumo::core::slice::SliceMut<u8>(b)), lumo::core::option::Option<u8>(u8{'0'}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), "10");
    // Rounding up no digits at all gives a single 1.
    EXPECT_EQ(flt2dec::round_up(lumo::core::slice::SliceMut<u8>()), lumo::core::option::Option<u8>(u8{'1'}));
    // 827 bytes, which covers the 751 significant digits of the smallest subnormal.
    EXPECT_EQ(flt2dec::estimate_max_buf_len(-1075), 21u + 806u);
}

// ---------------------------------------------------------------------------------------------
// The 1280-bit integer, against unsigned __int128 where it fits and against its own identities
// beyond.

using Big = core::num::imp::bignum::Big64x20;

// Joins the two lowest limbs, least significant first, and ignores higher ones, so a comparison
// through it is complete for results under 2^128.
unsigned __int128 low128(const Big& b) {
    auto d = b.digits();
    unsigned __int128 v = 0;
    if (d.len() > 0) v = d.data()[0];
    if (d.len() > 1) v |= static_cast<unsigned __int128>(d.data()[1]) << 64;
    return v;
}

TEST(Bignum, OperationsMatchWideIntegers) {
    std::mt19937_64 rng(8);
    for (int i = 0; i < 2000; ++i) {
        // The random shifts give operands of all sizes, from 0 to 64 bits, and not mostly full
        // limbs.
        u64 a = rng() >> (rng() % 64), b = rng() >> (rng() % 64), s = rng() % 64;
        Big x = Big::from_u64(a);
        x.add(Big::from_u64(b));
        // One operand is widened before adding, otherwise the carry out of 64 bits would be lost
        // on the reference side.
        EXPECT_EQ(low128(x), static_cast<unsigned __int128>(a) + b);
        Big y = Big::from_u64(a);
        y.mul_small(b);
        EXPECT_EQ(low128(y), static_cast<unsigned __int128>(a) * b);
        Big z = Big::from_u64(a);
        z.mul_pow2(s);
        EXPECT_EQ(low128(z), static_cast<unsigned __int128>(a) << s);
        // Zero is handled apart because __builtin_clzll is undefined for it. For a = 1 and s = 3
        // the formula gives 128 - 63 - 64 + 3 = 4 bits, the length of 8.
        EXPECT_EQ(z.bit_length(), a == 0 ? 0 : 128 - static_cast<usize>(__builtin_clzll(a)) - 64 + s);
        if (b != 0) {
            Big q = y;
            // y is a * b, so dividing by b leaves no remainder and gives a back. The quotient
            // replaces q in place and the remainder is returned.
            EXPECT_EQ(q.div_rem_small(b), 0u);
            EXPECT_EQ(low128(q), a);
            Big r = Big::from_u64(a);
            EXPECT_EQ(r.div_rem_small(b), a % b);
        }
        // The integer is unsigned, and subtracting a larger value panics.
        if (a >= b) {
            Big w = Big::from_u64(a);
            w.sub(Big::from_u64(b));
            EXPECT_EQ(low128(w), a - b);
        }
        EXPECT_EQ(Big::from_u64(a) <=> Big::from_u64(b), a <=> b);
    }
}

TEST(Bignum, PowersAndLongProductsAgree) {
    // 5^e by mul_pow5 against repeated mul_small(5); 10^e = 5^e * 2^e; a * b by mul_digits
    // against the same product by limbs through mul_small and shifts.
    for (usize e : {0u, 1u, 27u, 28u, 127u, 128u, 129u, 300u, 450u}) {
        // 5^27 is the largest power of five that fits one limb, so 27 and 28 lie on both sides of
        // that edge; 5^450 takes 1045 of the 1280 bits.
        Big p = Big::from_u64(1);
        p.mul_pow5(e);
        Big q = Big::from_u64(1);
        for (usize i = 0; i < e; ++i) q.mul_small(5);
        EXPECT_EQ(p, q) << e;
    }
    std::mt19937_64 rng(4);
    for (int i = 0; i < 200; ++i) {
        Big a = Big::from_u64(rng() | 1), b = Big::from_u64(rng() | 1);
        // Five 64-bit factors give at most 320 bits, so the product stays within 640 bits and
        // cannot overflow.
        for (int j = 0; j < 4; ++j) {
            a.mul_small(rng() | 1);
            b.mul_small(rng() | 1);
        }
        Big prod = a;
        prod.mul_digits(b.digits());
        Big sum;
        // Works from the top limb down: shift the sum by one limb, then add a times the next limb.
        // The decrement inside the condition lets an unsigned index stop after 0.
        for (usize l = b.digits().len(); l-- > 0;) {
            sum.mul_pow2(64);
            Big part = a;
            part.mul_small(b.digits().data()[l]);
            sum.add(part);
        }
        EXPECT_EQ(prod, sum);
        Big back = prod;
        back.sub(sum);
        EXPECT_TRUE(back.is_zero());
    }
}

TEST(Bignum, DebugShowsEveryLimb) {
    EXPECT_EQ(fmt<"{:?}">(Big()), "0x0");
    EXPECT_EQ(fmt<"{:?}">(Big::from_u64(255)), "0xff");
    Big b = Big::from_u64(1);
    b.mul_pow2(64);
    b.add_small(0xabc);
    // The top limb is printed without leading zeros and the lower ones with all 16 digits,
    // otherwise 0xabc would look as if it stood right behind the 1.
    EXPECT_EQ(fmt<"{:?}">(b), "0x1_0000000000000abc");
    // 130 is two limbs and 2 bits: two zero limbs appear, 0xabc becomes 0x2af0 and the 1 becomes
    // 4.
    b.mul_pow2(130);
    EXPECT_EQ(fmt<"{:?}">(b), "0x4_0000000000002af0_0000000000000000_0000000000000000");
}

TEST(Bignum, OverflowAndBorrowPanic) {
    EXPECT_EQ(lumo_test::panic_message([] {
                  Big b = Big::from_u64(1);
                  // Bit 1280 would belong to limb 20, one past the last index, 19.
                  b.mul_pow2(1280);
              }),
              "index out of bounds: the len is 20 but the index is 20");
    EXPECT_EQ(lumo_test::panic_message([] {
                  Big b = Big::from_u64(u64{1} << 63);
                  // 2^63 * 2^1216 is 2^1279, the highest bit that still fits, so this step passes
                  // and the doubling after it carries out of the top limb.
                  b.mul_pow2(1216);
                  b.add(b);
              }),
              "index out of bounds: the len is 20 but the index is 20");
    EXPECT_EQ(lumo_test::panic_message([] {
                  Big b = Big::from_u64(1);
                  b.sub(Big::from_u64(2));
              }),
              "assertion failed: noborrow");
}

// ---------------------------------------------------------------------------------------------
// f16 as a storage type.

TEST(Float16, WideningIsExactAndNarrowingRoundsToNearestEven) {
    for (u32 b = 0; b < 0x10000; ++b) {
        f16 h = f16::from_bits(static_cast<u16>(b));
        f32 w = h.to_f32();
        // The NaN payload is not compared, just that both directions keep the value a NaN.
        if (h.is_nan()) {
            EXPECT_TRUE(std::isnan(w));
            EXPECT_TRUE(f16(w).is_nan());
            continue;
        }
        // The value by its definition: sign, 2^(e - 15) * 1.m, or 2^-24 * m.
        u32 e = (b >> 10) & 0x1F, m = b & 0x3FF;
        // 1024 + m restores the implicit leading bit: for 0x3C00, e = 15 and m = 0 give 1024 *
        // 2^-10 = 1. Field 0 has no such bit.
        f64 ref = e == 0x1F ? INFINITY : e == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, static_cast<int>(e) - 25);
        if (b & 0x8000) ref = -ref;
        ASSERT_EQ(static_cast<f64>(w), ref) << b;
        // == above takes -0 and 0 as equal, so the bits are checked on the way back, from binary32
        // and from binary64.
        ASSERT_EQ(f16(w).to_bits(), b) << b;
        ASSERT_EQ(f16(ref).to_bits(), b) << b;
    }
    // Halfway between neighbours goes to the even one; just past it goes up.
    for (u32 b = 0; b < 0x7BFF; ++b) {
        f64 lo = f16::from_bits(static_cast<u16>(b)).to_f64(), hi = f16::from_bits(static_cast<u16>(b + 1)).to_f64();
        // Neighbouring binary16 values have at most 11 significant bits, so a double holds their
        // midpoint exactly.
        f64 mid = (lo + hi) / 2;
        // The lower bit of the pattern tells even from odd: from an odd b the tie goes up to b +
        // 1, from an even one it stays.
        ASSERT_EQ(f16(mid).to_bits(), (b & 1) ? b + 1 : b) << b;
        // One double step beyond the tie must be enough to decide. Narrowing through binary32
        // first would round it back onto the tie and could give the wrong neighbour.
        ASSERT_EQ(f16(std::nextafter(mid, hi)).to_bits(), b + 1) << b;
        ASSERT_EQ(f16(std::nextafter(mid, lo)).to_bits(), b) << b;
    }
    EXPECT_EQ(f16(65520.0).to_bits(), 0x7C00);  // halfway to 2^16 rounds to infinity
    // 0x7BFF is 65504, the largest finite value.
    EXPECT_EQ(f16(65519.99).to_bits(), 0x7BFF);
    EXPECT_EQ(f16(-1e10f).to_bits(), 0xFC00);
    EXPECT_EQ(f16(std::ldexp(1.0, -25)).to_bits(), 0);  // half the smallest subnormal: to even
    EXPECT_EQ(f16(std::nextafter(std::ldexp(1.0, -25), 1.0)).to_bits(), 1);
    // Far too small for binary16, so it becomes zero, but the sign is kept.
    EXPECT_EQ(f16(-5e-324).to_bits(), 0x8000);
    EXPECT_TRUE(f16(1.0) == f16(1.0f));
    // Equality follows IEEE rules and not the bits: the two zeros are equal, and a NaN is not
    // equal to itself.
    EXPECT_TRUE(f16::from_bits(0x8000) == f16());
    EXPECT_FALSE(f16::from_bits(0x7E00) == f16::from_bits(0x7E00));
    EXPECT_TRUE(f16(1.0) < f16(2.0));
    // Conversions in both directions have to work in constant expressions, or this would not
    // compile.
    static_assert(f16(1.0).to_bits() == 0x3C00 && f16(0.5f).to_f32() == 0.5f);
}

}  // namespace
