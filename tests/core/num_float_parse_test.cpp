// Floating-point parsing: the syntax and error texts, the edge cases, every tier against
// strtod / strtof (and binary16 against a reference built on them): random texts, long
// mantissas, exact halfway points, subnormal boundaries, 1000-digit inputs, exponents near the
// limits; and the decimal fallback's own operations.
//
// LUMO_LONG_TESTS=1 runs ten times as many random texts.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/f16.hpp>
#include <lumo/core/num/float.hpp>
#include <lumo/core/num/imp/dec2flt.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/sink.hpp"

namespace num = lumo::core::num;
namespace dec2flt = lumo::core::num::imp::dec2flt;
using lumo::f16;
using lumo::f32;
using lumo::f64;
using lumo::i64;
using lumo::u16;
using lumo::u32;
using lumo::u64;
using lumo::u8;
using lumo::usize;
using lumo_test::fmt;
using Kind = num::float_parse::FloatErrorKind;

namespace {

// An unset variable, an empty one and exactly "0" all leave the long run off. Any other text turns
// it on, so "no" or "00" would too.
bool long_tests() {
    const char* v = std::getenv("LUMO_LONG_TESTS");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// Takes the length from size(), not from a terminator, so a text with an embedded NUL reaches the
// parser whole.
lumo::Str S(const std::string& s) { return lumo::Str(s.data(), s.size()); }

// The full result comes back unopened, so that callers can test is_ok() or is_err() before they
// use one of the unchecked accessors.
template <class T>
auto parse(const std::string& s) {
    return num::from_str<T>(S(s));
}

// Tests compare bit patterns because == would accept -0.0 for 0.0 and reject equal NaNs. The
// memcpy reads the pattern without breaking the aliasing rules.
u64 bits(f64 v) {
    u64 b;
    std::memcpy(&b, &v, 8);
    return b;
}
// The argument's type picks the overload, so an expected binary32 value needs its f suffix:
// bits(-0.0f) is a 32-bit pattern, bits(-0.0) a 64-bit one.
u32 bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// binary16 reference: strtof rounds once to 24 bits; that can only mislead when it lands
// exactly on a binary16 midpoint, and then the wider strtod and strtold decide.
f16 ref_f16(const std::string& s) {
    // Tells whether x lies exactly between two adjacent binary16 values. It rounds x to binary16,
    // steps one bit pattern each way and compares the mean of the pair with x.
    auto is_mid = [](long double x) {
        f16 lo = f16(static_cast<f64>(x));
        // x is a midpoint when it is halfway between f16(x) and a neighbour.
        u16 b = lo.to_bits();
        for (int d : {-1, 1}) {
            u16 nb = static_cast<u16>(b + d);
            // Drops patterns that are NaN. This also covers the step below zero: b = 0 with d = -1
            // gives 0xFFFF, whose magnitude bits 0x7FFF are above 0x7C00.
            if ((nb & 0x7FFF) > 0x7C00) continue;
            long double m = (static_cast<long double>(lo.to_f64()) + f16::from_bits(nb).to_f64()) / 2;
            if (m == x) return true;
        }
        return false;
    };
    f32 r = std::strtof(s.c_str(), nullptr);
    // Each midpoint tested for is itself a binary32 value, so rounding the text to 24 bits may
    // land on one but cannot jump across it. Off a midpoint, the second rounding therefore gives
    // the same result as a single one.
    if (!is_mid(r)) return f16(r);
    f64 d = std::strtod(s.c_str(), nullptr);
    if (!is_mid(d)) return f16(d);
    long double l = std::strtold(s.c_str(), nullptr);
    if (!is_mid(l)) {
        // The tie is broken by the direction of l from d.
        f16 a = f16(d);
        // d sits on the midpoint and the text is a little above it. One binary64 step upwards is
        // enough to make f16 round up instead of applying the tie rule; the next branch does the
        // same downwards.
        if (l > d) return f16(std::nextafter(d, INFINITY));
        if (l < d) return f16(std::nextafter(d, -INFINITY));
        return a;
    }
    return f16(d);  // an exact tie: to even, as f16(f64) rounds
}

// Our result for text against the C library's, for all three widths.
::testing::AssertionResult agrees(const std::string& text, bool narrow = true) {
    // Checks binary64 first, then binary32 and binary16, and returns at the first width that
    // differs. The C functions read c_str(), so the text must not hold a NUL.
    auto d = parse<f64>(text);
    f64 want = std::strtod(text.c_str(), nullptr);
    // is_ok() has to come first: value_unchecked() is reached just for a successful parse, here
    // and in the message below.
    if (!d.is_ok() || bits(d.value_unchecked()) != bits(want))
        return ::testing::AssertionFailure() << "f64 \"" << text << "\": " << std::hexfloat
                                             << (d.is_ok() ? d.value_unchecked() : 0.0) << " vs strtod " << want;
    // With narrow false only binary64 is compared, as the tests built on binary64 midpoints ask
    // for.
    if (!narrow) return ::testing::AssertionSuccess();
    auto f = parse<f32>(text);
    f32 wantf = std::strtof(text.c_str(), nullptr);
    if (!f.is_ok() || bits(f.value_unchecked()) != bits(wantf))
        return ::testing::AssertionFailure() << "f32 \"" << text << "\": " << std::hexfloat
                                             << (f.is_ok() ? f.value_unchecked() : 0.0f) << " vs strtof " << wantf;
    auto h = parse<f16>(text);
    f16 wanth = ref_f16(text);
    if (!h.is_ok() || h.value_unchecked().to_bits() != wanth.to_bits())
        return ::testing::AssertionFailure() << "f16 \"" << text << "\": " << std::hex
                                             << (h.is_ok() ? h.value_unchecked().to_bits() : 0) << " vs " << wanth.to_bits();
    return ::testing::AssertionSuccess();
}

// The text may start with zeros, and n = 0 gives an empty string. The standard fixes the output of
// mt19937_64 for a given seed, so a failing text comes back on each run.
std::string digits(std::mt19937_64& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

// ---------------------------------------------------------------------------------------------

TEST(FloatParse, ErrorsAndTheirTexts) {
    EXPECT_EQ(parse<f64>("").error_unchecked().kind(), Kind::Empty);
    for (const char* bad : {"-", "+", ".", "-.", "e1", "1e", "1e+", "1e-", "1.2.3", " 1", "1 ", "1,5", "0x10", "++1", "+-1",
                            "1e1.5", "infinit", "infinityy", "nana", "in", "-nan1", ".e1", "1_000", "١", "1.5f", "1ee5",
                            "e", "E5", "\x00" "1"}) {
        std::string s(bad);
        // The last entry starts with a NUL, so reading it as a C string gives an empty text, which
        // would be the Empty error. It is rebuilt with its length of 2 to test a NUL followed by a
        // digit.
        if (s.empty()) s = std::string("\0" "1", 2);
        // A text that is wrongly accepted is mapped to Empty, which fails the comparison with
        // Invalid below, and error_unchecked() is not called on a success.
        for (auto k : {parse<f64>(s).is_err() ? parse<f64>(s).error_unchecked().kind() : Kind::Empty,
                       parse<f32>(s).is_err() ? parse<f32>(s).error_unchecked().kind() : Kind::Empty,
                       parse<f16>(s).is_err() ? parse<f16>(s).error_unchecked().kind() : Kind::Empty})
            EXPECT_EQ(k, Kind::Invalid) << '"' << s << '"';
    }
    EXPECT_EQ(fmt<"{}">(num::ParseFloatError(Kind::Empty)), "cannot parse float from empty string");
    EXPECT_EQ(fmt<"{}">(num::ParseFloatError(Kind::Invalid)), "invalid float literal");
    // The message has 21 characters, so a width of 24 puts three spaces in front.
    EXPECT_EQ(fmt<"[{:>24}]">(num::ParseFloatError(Kind::Invalid)), "[   invalid float literal]");
    EXPECT_EQ(fmt<"{:?}">(num::ParseFloatError(Kind::Empty)), "ParseFloatError { kind: Empty }");
    EXPECT_EQ(fmt<"{:?}">(parse<f32>("x").error_unchecked()), "ParseFloatError { kind: Invalid }");
}

TEST(FloatParse, EdgeCases) {
    struct Case {
        const char* text;
        f64 want;
    };
    const f64 inf = std::numeric_limits<f64>::infinity();
    // Some rows are ties or sit next to one. 9007199254740993 is 2^53 + 1, halfway between 2^53
    // and 2^53 + 2, and goes down to the even mantissa; 9007199254740995 is 2^53 + 3 and goes up
    // to 2^53 + 4. The two 2.47e-324 rows lie just above and just below half of the smallest
    // subnormal, so one becomes that subnormal and the other zero.
    const Case cases[] = {
        {"inf", inf}, {"INF", inf}, {"-Infinity", -inf}, {"+iNfInItY", inf}, {"1e400", inf}, {"-1e400", -inf},
        {"1e-400", 0.0}, {"0", 0.0}, {"+0", 0.0}, {"0.0e0", 0.0}, {"0e99999999999999999999", 0.0},
        {"1e99999999999999999999", inf}, {"1e-99999999999999999999", 0.0}, {"0.1", 0.1}, {"1", 1.0}, {"1.", 1.0},
        {".5", 0.5}, {"+.5e1", 5.0}, {"5E-1", 0.5}, {"1e+2", 100.0}, {"001.2500", 1.25}, {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
        {"2.2250738585072014e-308", 0x1p-1022}, {"4.9406564584124654e-324", 0x0.0000000000001p-1022},
        {"2.4703282292062328e-324", 0x0.0000000000001p-1022}, {"2.4703282292062327e-324", 0.0},
        {"9007199254740993", 9007199254740992.0}, {"9007199254740995", 9007199254740996.0},
        {"1.7976931348623157e308", 0x1.fffffffffffffp+1023}, {"1.7976931348623158e308", 0x1.fffffffffffffp+1023},
        {"1.7976931348623159e308", inf}, {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.000000000000000000000000000000000000000000001e45", 1.0}, {"1000000000000000000000000e-24", 1.0},
        {"7.2057594037927933e16", 72057594037927936.0}, {"1e23", 1e23}, {"8.41e21", 8.41e21}, {"3e37", 3e37},
    };
    for (const Case& c : cases) {
        auto r = parse<f64>(c.text);
        ASSERT_TRUE(r.is_ok()) << c.text;
        EXPECT_EQ(bits(r.value_unchecked()), bits(c.want)) << c.text << ": " << std::hexfloat << r.value_unchecked();
        // The table lists binary64 results only; this call runs the same text through the narrower
        // widths as well.
        EXPECT_TRUE(agrees(c.text)) << c.text;
    }
    // Signs: -0 and negative underflow are negative zeros.
    EXPECT_EQ(bits(parse<f64>("-0").value_unchecked()), bits(-0.0));
    EXPECT_EQ(bits(parse<f64>("-1e-400").value_unchecked()), bits(-0.0));
    EXPECT_EQ(bits(parse<f32>("-1e-50").value_unchecked()), bits(-0.0f));
    EXPECT_EQ(parse<f16>("-1e-10").value_unchecked().to_bits(), 0x8000);
    // 65520 is halfway between 65504, the largest finite binary16 value, and 65536, so it
    // overflows to infinity. The next text is just below that point and stays at 65504.
    EXPECT_EQ(parse<f16>("65520").value_unchecked().to_bits(), 0x7C00);
    EXPECT_EQ(parse<f16>("65519.999").value_unchecked().to_bits(), 0x7BFF);
    EXPECT_EQ(parse<f16>("0.1").value_unchecked().to_bits(), 0x2E66);
    EXPECT_EQ(parse<f16>("5.96e-8").value_unchecked().to_bits(), 0x0001);
    // NaN: quiet, its sign from the text.
    for (const char* t : {"nan", "NaN", "NAN", "+nan"}) {
        auto r = parse<f64>(t);
        ASSERT_TRUE(r.is_ok()) << t;
        EXPECT_EQ(bits(r.value_unchecked()), 0x7FF8000000000000ull) << t;
    }
    EXPECT_EQ(bits(parse<f64>("-nan").value_unchecked()), 0xFFF8000000000000ull);
    EXPECT_EQ(bits(parse<f32>("-NaN").value_unchecked()), 0xFFC00000u);
    EXPECT_EQ(parse<f16>("nan").value_unchecked().to_bits(), 0x7E00);
    EXPECT_EQ(parse<f16>("-inf").value_unchecked().to_bits(), 0xFC00);
    // 0.1 reads as the value whose shortest text is 0.1.
    EXPECT_EQ(fmt<"{}">(parse<f64>("0.1").value_unchecked()), "0.1");
    EXPECT_EQ(fmt<"{}">(parse<f32>("0.1").value_unchecked()), "0.1");
}

TEST(FloatParse, ThousandDigitMantissasRoundCorrectly) {
    std::mt19937_64 rng(1000);
    // The exact decimal of the midpoint between two neighbours, then one more digit either way
    // far out: only the decimal fallback (with its truncated flag) can place those.
    for (int i = 0; i < 300; ++i) {
        // Clearing the top two bits keeps the value positive and below 2.0. The low bit set makes
        // lo odd, so an exact tie has to go to its upper neighbour.
        u64 b = (rng() >> 2) | 1;
        f64 lo;
        std::memcpy(&lo, &b, 8);
        if (!std::isfinite(lo)) continue;
        long double mid = (static_cast<long double>(lo) + static_cast<long double>(std::nextafter(lo, INFINITY))) / 2;
        char buf[1400];
        // A midpoint at this precision has at most 768 significant digits, so 1000 places print it
        // in full.
        std::snprintf(buf, sizeof buf, "%.1000Le", mid);
        std::string exact(buf);
        size_t e = exact.find('e');
        // The exponent is split off so that digits can be added at the end of the mantissa, where
        // they change the value least.
        std::string mant = exact.substr(0, e), ex = exact.substr(e);
        ASSERT_TRUE(agrees(mant + ex, false));
        // Past the 768 digits kept: a trailing 1 must still push it up.
        std::string up = mant;
        while (up.back() == '0') up.pop_back();
        // 900 zeros push the final 1 beyond the 768 digits that are kept, whatever the length of
        // the mantissa.
        ASSERT_TRUE(agrees(up + std::string(900, '0') + "1" + ex, false));
        // Just below: the last non-zero digit one lower, then nines.
        std::string down = up;
        size_t last = down.find_last_not_of('0');
        // last > 2 keeps the change away from the leading digit, the point and the first decimal
        // place.
        if (down[last] >= '1' && down[last] <= '9' && last > 2) {
            down[last] = static_cast<char>(down[last] - 1);
            // Lowering the last digit by one and adding nines gives a value just under the
            // midpoint: a mantissa ending in 25 becomes one ending in 24999...
            ASSERT_TRUE(agrees(down + std::string(300, '9') + ex, false));
        }
    }
    std::string thousand = "1." + digits(rng, 1000);
    EXPECT_TRUE(agrees(thousand));
    EXPECT_TRUE(agrees(thousand + "e-300"));
    // The 1 stands at decimal place 1001 and the exponent moves it up by 1000, so the value is
    // 0.1.
    EXPECT_TRUE(agrees("0." + std::string(1000, '0') + "1e1000"));
    EXPECT_TRUE(agrees(std::string(1000, '9')));
    // This is 1 - 10^-400, which rounds to 1.0 although its integer part alone, 400 nines, is far
    // beyond the binary64 range.
    EXPECT_TRUE(agrees(std::string(400, '9') + "e-400"));
}

TEST(FloatParse, HalfwayPointsRoundToEven) {
    std::mt19937_64 rng(55);
    for (int i = 0; i < 3000; ++i) {
        // binary64: midpoints are exact in long double; binary32 ones in double.
        u64 b = rng() >> 1;
        // Keeps the fraction and the two lowest exponent bits, so the exponent field is 0 to 3 and
        // about one value in four is subnormal.
        if (i % 3 == 0) b &= (u64{1} << 54) - 1;  // subnormal and tiny normal values
        f64 lo;
        std::memcpy(&lo, &b, 8);
        // The largest finite value has infinity as its neighbour, and no finite midpoint exists
        // there.
        if (!std::isfinite(lo) || !std::isfinite(std::nextafter(lo, INFINITY))) continue;
        long double mid = (static_cast<long double>(lo) + static_cast<long double>(std::nextafter(lo, INFINITY))) / 2;
        char buf[1200];
        std::snprintf(buf, sizeof buf, "%.*Le", 780, mid);
        ASSERT_TRUE(agrees(buf, false)) << buf;
        u32 fb = static_cast<u32>(rng()) >> 1;
        f32 flo;
        std::memcpy(&flo, &fb, 4);
        if (!std::isfinite(flo) || !std::isfinite(std::nextafter(flo, INFINITY))) continue;
        f64 fmid = (static_cast<f64>(flo) + std::nextafter(flo, INFINITY)) / 2;
        // A binary32 midpoint has at most 113 significant digits, so 120 places are exact and all
        // three widths can be checked on the same text.
        std::snprintf(buf, sizeof buf, "%.*e", 120, fmid);
        ASSERT_TRUE(agrees(buf)) << buf;
    }
    // Every binary16 midpoint (exact in binary32) and its two neighbours.
    for (u32 b = 0; b < 0x7BFF; ++b) {
        f64 lo = f16::from_bits(static_cast<u16>(b)).to_f64(), hi = f16::from_bits(static_cast<u16>(b + 1)).to_f64();
        char buf[100];
        std::snprintf(buf, sizeof buf, "%.40e", (lo + hi) / 2);
        // A tie goes to the even pattern: the midpoint after b = 0 gives 0, the one after b = 1
        // gives 2.
        ASSERT_EQ(parse<f16>(buf).value_unchecked().to_bits(), (b & 1) ? b + 1 : b) << buf;
        std::string s(buf);
        size_t e = s.find('e');
        // The 40 places already hold the midpoint exactly, so one more digit puts the text above
        // it and each b must now round up.
        ASSERT_EQ(parse<f16>(s.substr(0, e) + "1" + s.substr(e)).value_unchecked().to_bits(), b + 1) << buf;
    }
}

TEST(FloatParse, RandomTextsAgreeWithTheCLibrary) {
    std::mt19937_64 rng(77);
    const int n = long_tests() ? 2000000 : 100000;
    long bad = 0;
    for (int i = 0; i < n; ++i) {
        std::string t;
        int shape = i % 6;
        int nd = shape == 0 ? 1 + static_cast<int>(rng() % 8)         // short: the fast path
                 : shape == 1 ? 15 + static_cast<int>(rng() % 6)      // around 19 digits
                 : shape == 2 ? 1 + static_cast<int>(rng() % 40)      // a bit longer
                              : 1 + static_cast<int>(rng() % 25);
        t = digits(rng, nd);
        // The insert position runs from 0 to the full length, so texts such as ".123" and "123."
        // occur too.
        if (rng() % 2) t.insert(rng() % (t.size() + 1), ".");
        if (t == ".") t = "0.";
        int expo;
        switch (shape) {
            case 3: expo = -300 - static_cast<int>(rng() % 50); break;    // subnormal range
            case 4: expo = 280 + static_cast<int>(rng() % 40); break;     // overflow boundary
            case 5: expo = static_cast<int>(rng() % 90) - 60; break;      // binary32 / binary16 ranges
            default: expo = static_cast<int>(rng() % 700) - 350; break;
        }
        // Shape 0 goes without an exponent half the time; the other shapes carry one each time, so
        // that their range is reached.
        if (shape != 0 || rng() % 2) t += (rng() % 2 ? "e" : "E") + std::to_string(expo);
        if (rng() % 4 == 0) t.insert(0, rng() % 2 ? "-" : "+");
        auto r = agrees(t);
        // bad grows with each mismatch, but only the first ten print their text. The check after
        // the loop still fails for the total.
        if (!r && bad++ < 10) ADD_FAILURE() << r.message();
    }
    EXPECT_EQ(bad, 0);
}

TEST(FloatParse, BoundariesOfEveryFormat) {
    std::vector<std::string> texts;
    // Around the smallest subnormal, the smallest normal and the largest value of each width.
    for (f64 v : {std::numeric_limits<f64>::denorm_min(), std::numeric_limits<f64>::min(), std::numeric_limits<f64>::max(),
                  static_cast<f64>(std::numeric_limits<f32>::denorm_min()), static_cast<f64>(std::numeric_limits<f32>::min()),
                  static_cast<f64>(std::numeric_limits<f32>::max()), 0x1p-24, 0x1p-14, 65504.0}) {
        f64 w = v;
        // Takes v and the three values above it. Above the largest binary64 value the next one is
        // infinity, which printf writes as "inf", a text both parsers accept.
        for (int k = 0; k < 4; ++k) {
            char buf[64];
            // 16 places are 17 significant digits, enough to name one binary64 value; 3 and 8
            // places fall between values, and 25 go beyond what is needed.
            for (int prec : {3, 8, 16, 17, 25}) {
                std::snprintf(buf, sizeof buf, "%.*e", prec, w);
                texts.push_back(buf);
            }
            w = std::nextafter(w, INFINITY);
        }
    }
    // Exponents near the limits of each tier.
    for (int e = -345; e <= -320; ++e) texts.push_back("1e" + std::to_string(e)), texts.push_back("9.99e" + std::to_string(e));
    // The limit is near 1.797e308, so 1.7e308 is still finite while 0.18e309, which is 1.8e308,
    // overflows.
    for (int e = 300; e <= 311; ++e) texts.push_back("1.7e" + std::to_string(e)), texts.push_back("0.18e" + std::to_string(e));
    for (int e = -50; e <= 40; ++e) texts.push_back("3.4028235e" + std::to_string(e)), texts.push_back("1.4e" + std::to_string(e));
    for (int e = -25; e <= 40; ++e) texts.push_back("123456789e" + std::to_string(e)), texts.push_back("9007199254740993e" + std::to_string(e));
    // Fast-path edges: 2^53 mantissas, 10^22 and the disguised exponents.
    for (const char* t : {"9007199254740992e22", "9007199254740993e-22", "1e22", "1e-22", "123e37", "9e37", "90071992547409e23",
                          "16777216e10", "16777217", "2048e4", "2049", "1e7", "12e6"})
        texts.push_back(t);
    for (const std::string& t : texts) EXPECT_TRUE(agrees(t)) << t;
}

// ---------------------------------------------------------------------------------------------
// The tiers on their own.

TEST(FloatParseTiers, ParseNumberSplitsMantissaAndExponent) {
    using dec2flt::parse::Number;
    // want is read only when ok is true, so the refused texts leave it empty.
    struct Case {
        const char* text;
        bool ok;
        Number want;
    };
    // At most 19 significant digits are kept, and the exponent makes up for the rest.
    // "12345678901234567890" has 20 digits: the mantissa takes 19, the exponent becomes 1 and
    // many_digits is set. "1.2345678901234567890123" keeps 18 places after the point, hence -18.
    // Leading zeros do not count towards the 19. The "-1" row shows that a sign is refused at this
    // level.
    const Case cases[] = {
        {"12345", true, {0, 12345, false, false}},
        {"123.45", true, {-2, 12345, false, false}},
        {"0.00012", true, {-5, 12, false, false}},
        {"1e5", true, {5, 1, false, false}},
        {"1.5E-5", true, {-6, 15, false, false}},
        {"12345678901234567890", true, {1, 1234567890123456789, false, true}},
        {"1234567890123456789", true, {0, 1234567890123456789, false, false}},
        {"0.000000000000000000001234", true, {-24, 1234, false, false}},
        {"1.2345678901234567890123", true, {-18, 1234567890123456789, false, true}},
        {"00000000000000000000000001", true, {0, 1, false, false}},
        {"1e99999999999999", true, {65536 + 9999 * 0, 1, false, false}},
        {"", false, {}},
        {"e5", false, {}},
        {"1e", false, {}},
        {"1.2.3", false, {}},
        {"-1", false, {}},
    };
    for (const Case& c : cases) {
        std::string t(c.text);
        auto r = dec2flt::parse::parse_number(lumo::core::slice::Slice<u8>(reinterpret_cast<const u8*>(t.data()), t.size()));
        ASSERT_EQ(r.is_some(), c.ok) << c.text;
        if (!c.ok) continue;
        // The exact saturated exponent is not fixed by the test, so this row is checked against a
        // range and skips the exact comparisons.
        if (std::string(c.text) == "1e99999999999999") {
            // Saturated: at least 65536, far below the text's value.
            EXPECT_GE(r->exponent, 65536);
            EXPECT_LT(r->exponent, 1000000);
            continue;
        }
        EXPECT_EQ(r->exponent, c.want.exponent) << c.text;
        EXPECT_EQ(r->mantissa, c.want.mantissa) << c.text;
        EXPECT_EQ(r->many_digits, c.want.many_digits) << c.text;
    }
}

TEST(FloatParseTiers, EiselLemireAgreesWithTheFallbackOrDefers) {
    std::mt19937_64 rng(9);
    int decided = 0;
    for (int i = 0; i < 20000; ++i) {
        // The random shift gives mantissas of every bit length, not just long ones.
        u64 w = rng() >> (rng() % 64);
        i64 q = static_cast<i64>(rng() % 700) - 350;
        auto fp = dec2flt::lemire::compute_float<f64>(q, w);
        std::string text = std::to_string(w) + "e" + std::to_string(q);
        // The fallback is run on each text, including those the fast tier leaves undecided.
        auto slow = dec2flt::decimal_seq::parse_long_mantissa<f64>(
            lumo::core::slice::Slice<u8>(reinterpret_cast<const u8*>(text.data()), text.size()));
        f64 want = std::strtod(text.c_str(), nullptr);
        u64 wb = bits(want);
        // f holds the fraction bits and e the biased exponent, so putting e above bit 52 gives the
        // full pattern of a positive binary64 value.
        EXPECT_EQ(slow.f | (static_cast<u64>(slow.e) << 52), wb) << text;
        // A negative e is how compute_float says it cannot decide; such results are not compared.
        if (fp.e < 0) continue;
        ++decided;
        EXPECT_EQ(fp.f | (static_cast<u64>(fp.e) << 52), wb) << text;
    }
    // Without this bound a tier that deferred on every input would pass.
    EXPECT_GT(decided, 19000);
    auto f = dec2flt::lemire::compute_float<f32>(-1, 5);
    EXPECT_EQ(f.f | (static_cast<u64>(f.e) << 23), bits(0.5f));
    auto h = dec2flt::lemire::compute_float<f16>(0, 65504);
    EXPECT_EQ(h.f | (static_cast<u64>(h.e) << 10), 0x7BFFu);
    // 65520 rounds up past the largest finite value, so the exponent field is all ones, which
    // means infinity. The next check is the other end: 10^-400 underflows to an exponent field of
    // 0.
    EXPECT_EQ(dec2flt::lemire::compute_float<f16>(0, 65520).e, 0x1F);
    EXPECT_EQ(dec2flt::lemire::compute_float<f64>(-400, 1).e, 0);
}

// A digit string as a DecimalSeq would hold it: "0.d1d2... * 10^dp".
std::string seq_text(const dec2flt::decimal_seq::DecimalSeq& d) {
    std::string s = "0.";
    // The stored digits are the values 0 to 9, not characters, so '0' is added to each.
    for (usize i = 0; i < d.num_digits; ++i) s += static_cast<char>('0' + d.digits[i]);
    return s + "e" + std::to_string(d.decimal_point);
}

TEST(FloatParseTiers, DecimalSeqShiftsAndRounds) {
    auto seq = [](const std::string& t) {
        return dec2flt::decimal_seq::parse_decimal_seq(lumo::core::slice::Slice<u8>(reinterpret_cast<const u8*>(t.data()), t.size()));
    };
    // The value is 12345. Zeros at both ends are not stored, which leaves five digits with the
    // point after the fifth.
    auto d = seq("000123.4500e2");
    EXPECT_EQ(seq_text(d), "0.12345e5");
    EXPECT_FALSE(d.truncated);
    d.left_shift(10);  // * 1024
    EXPECT_EQ(seq_text(d), "0.1264128e8");
    d.right_shift(10);
    EXPECT_EQ(seq_text(d), "0.12345e5");
    d.right_shift(3);  // 12345 / 8 = 1543.125
    EXPECT_EQ(seq_text(d), "0.1543125e4");
    EXPECT_EQ(d.round(), 1543u);
    EXPECT_EQ(seq("2.5").round(), 2u);   // ties to even
    EXPECT_EQ(seq("3.5").round(), 4u);
    EXPECT_EQ(seq("2.50001").round(), 3u);
    EXPECT_EQ(seq("0.7").round(), 1u);
    EXPECT_EQ(seq("0.5").round(), 0u);
    // 10^19 would fit in 64 bits, yet round() gives the largest value: it saturates before the
    // type's own limit.
    EXPECT_EQ(seq("1e19").round(), ~u64{0});
    // Every shift against exact powers of two in wide integers.
    for (usize s = 1; s <= 60; ++s) {
        for (u64 v : {u64{1}, u64{3}, u64{5}, u64{7}, u64{999999}, u64{123456789}}) {
            auto x = seq(std::to_string(v));
            x.left_shift(s);
            // The largest product, 123456789 shifted by 60, needs 87 bits, so the 128-bit
            // reference cannot overflow.
            unsigned __int128 w = static_cast<unsigned __int128>(v) << s;
            std::string wide;
            do {
                wide.insert(wide.begin(), static_cast<char>('0' + static_cast<int>(w % 10)));
                w /= 10;
            } while (w != 0);
            // The reference digits go through the same parser, which drops trailing zeros, so both
            // sides have the same form.
            EXPECT_EQ(seq_text(x), seq_text(seq(wide))) << v << " << " << s;
        }
    }
    // Digits past the 768 kept set the truncated flag; trailing zeros do not.
    auto longer = seq("1" + std::string(800, '0') + "1");
    EXPECT_TRUE(longer.truncated);
    EXPECT_EQ(longer.num_digits, 768u);
    auto zeros = seq("1" + std::string(800, '0'));
    EXPECT_FALSE(zeros.truncated);
    EXPECT_EQ(zeros.num_digits, 1u);
    // The decimal point counts all 801 integer digits although one digit is stored.
    EXPECT_EQ(zeros.decimal_point, 801);
    EXPECT_EQ(sizeof(dec2flt::decimal_seq::DecimalSeq), 784u);  // 781 bytes and padding
}

}  // namespace
