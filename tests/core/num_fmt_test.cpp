// Integer formatting: decimal, power-of-two radixes, exponent form, format_into, the parts
// writer, NonZero, the integer errors and the overflow panics.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/fmt/num.hpp>
#include <lumo/core/num/error.hpp>
#include <lumo/core/num/imp/fmt.hpp>
#include <lumo/core/num/int.hpp>
#include <lumo/core/num/nonzero.hpp>
#include <lumo/core/num/overflow_panic.hpp>

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace core = lumo::core;
namespace num = lumo::core::num;
using lumo::i128;
using lumo::i16;
using lumo::i32;
using lumo::i64;
using lumo::i8;
using lumo::Str;
using lumo::u128;
using lumo::u16;
using lumo::u32;
using lumo::u64;
using lumo::u8;
using lumo::usize;
using lumo_test::fmt;

namespace {

// ---------------------------------------------------------------------------------------------
// Test-only references: plain digit loops, no tables, no reciprocals.

template <class U>
std::string ref_digits(U v, unsigned radix, bool upper = false) {
    // Works from the lowest digit up, putting each in front of the last. The loop body runs once
    // even for zero, which gives "0". v must be unsigned, since a negative remainder would make a
    // wrong index.
    const char* alpha = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), alpha[static_cast<unsigned>(v % radix)]);
        v /= radix;
    } while (v != 0);
    return s;
}

template <class T>
std::string ref_dec(T v) {
    // The magnitude is taken as unsigned because the smallest signed value has no positive
    // counterpart in its own type: -128 becomes 128 in 8 bits.
    auto mag = num::unsigned_abs(v);
    std::string s = ref_digits(mag, 10);
    if constexpr (num::IntTraits<T>::IS_SIGNED) {
        if (v < 0) s.insert(s.begin(), '-');
    }
    return s;
}

// k may be at most 38; 10^39 no longer fits in 128 bits and would wrap.
u128 pow10_128(unsigned k) {
    u128 p = 1;
    while (k--) p *= 10;
    return p;
}

// The exponent form by the arithmetic rule: q = n div 10^k rounded by n mod 10^k, ties to even.
std::string ref_exp(u128 n, bool negative, bool plus, std::optional<unsigned> prec, char letter) {
    // The decimal exponent is the number of digits minus one, and 0 for zero itself.
    unsigned e = n == 0 ? 0 : static_cast<unsigned>(ref_digits(n, 10).size() - 1);
    u128 coef = n;
    unsigned frac = e;
    unsigned added = 0;
    // Without a precision trailing zeros are dropped: 1200 has e = 3 and becomes coefficient 12
    // with one fraction digit, so "1.2e3".
    if (!prec) {
        while (frac > 0 && coef % 10 == 0) {
            coef /= 10;
            --frac;
        }
    } else if (*prec >= e) {
        // The precision covers all the digits, so nothing is rounded and the missing places are
        // appended as zeros: 7 with precision 3 gives "7.000e0".
        added = *prec - e;
    } else {
        // m is the weight of the digits to be cut. For 1250 with precision 1 it is 100, which
        // leaves q = 12 and rest = 50.
        u128 m = pow10_128(e - *prec);
        u128 q = coef / m, rest = coef % m;
        // m is a power of ten of at least 10, so m / 2 is exact. 1250 is a tie with an even q and
        // stays "1.2e3"; 1350 has q = 13 and goes up to "1.4e3".
        if (rest > m / 2 || (rest == m / 2 && (q & 1))) ++q;
        frac = *prec;
        // Rounding up can add a digit. 9951 with precision 1 gives q = 99 and rest = 51, so q
        // becomes 100; it is cut to 10 and the exponent raised, giving "1.0e4".
        if (q == pow10_128(frac + 1)) {
            q /= 10;
            ++e;
        }
        coef = q;
    }
    std::string d = ref_digits(coef, 10);
    std::string s = negative ? "-" : plus ? "+" : "";
    s += d.substr(0, 1);
    // The point is written only when something follows it, so precision 0 gives "2e1" and not
    // "2.e1".
    if (frac > 0 || added > 0) s += "." + d.substr(1) + std::string(added, '0');
    s += letter + std::to_string(e);
    return s;
}

// Integral padding by hand: sign/prefix, then zero fill or fill by alignment (default right).
std::string ref_pad(std::string sign_prefix, std::string digits, usize width, char align, char fill, bool zero) {
    // Counts bytes, so sign, digits and fill are expected to be ASCII here. A text that already
    // reaches the width is returned unpadded.
    usize len = sign_prefix.size() + digits.size();
    if (len >= width) return sign_prefix + digits;
    usize p = width - len;
    if (zero) return sign_prefix + std::string(p, '0') + digits;
    // For centring, the odd character goes to the right: 5 places to fill become 2 before and 3
    // after.
    usize pre = align == '<' ? 0 : align == '^' ? p / 2 : p;
    return std::string(pre, fill) + sign_prefix + digits + std::string(p - pre, fill);
}

// Random values spread over every magnitude of T.
template <class T>
T random_value(std::mt19937_64& rng) {
    using U = typename num::IntTraits<T>::Unsigned;
    u128 raw = (static_cast<u128>(rng()) << 64) | rng();
    unsigned bits = num::IntTraits<T>::BIT_COUNT;
    // Draws the bit length first and then the value. Uniform values alone would nearly all have
    // the full length, and short numbers would hardly be tested.
    unsigned keep = 1 + static_cast<unsigned>(rng() % bits);
    // Shifting a 128-bit value by 128 is undefined, so the full width gets its mask without a
    // shift.
    raw &= keep >= 128 ? ~u128{0} : ((u128{1} << keep) - 1);
    // A signed result is negative only when the full width was kept and its top bit was drawn, so
    // tests that need negative limits add them by hand.
    return static_cast<T>(static_cast<U>(raw));
}

// Formats one value with the given format string through a Formatter over a string sink.
template <core::fmt::FixedString S, class... A>
std::string render(const A&... a) {
    return fmt<S>(a...);
}

// ---------------------------------------------------------------------------------------------

TEST(IntFormat, EdgeCases) {
    // actual is a finished string, so all the rows are formatted while the table is built and the
    // loop at the end only compares.
    struct Case {
        std::string actual;
        const char* expected;
    };
    const u128 u128_max = ~u128{0};
    // Built from the unsigned pattern 2^127, since the positive number cannot be written as an
    // i128 and then negated.
    const i128 i128_min = static_cast<i128>(u128{1} << 127);
    const Case cases[] = {
        // Zero in every radix, prefixes only in the alternate form.
        {fmt<"{} {:x} {:X} {:o} {:b}">(0, 0, 0, 0, 0), "0 0 0 0 0"},
        {fmt<"{:#x} {:#X} {:#o} {:#b}">(0u, 0u, 0u, 0u), "0x0 0x0 0o0 0b0"},
        {fmt<"{:#b} {:o} {:#o}">(5, 8, 8), "0b101 10 0o10"},
        // Extremes.
        {fmt<"{}">(-2147483647 - 1), "-2147483648"},
        {fmt<"{}">(i128_min), "-170141183460469231731687303715884105728"},
        {fmt<"{}">(u128_max), "340282366920938463463374607431768211455"},
        {fmt<"{}">(static_cast<u128>(10000000000000000ull)), "10000000000000000"},
        {fmt<"{}">(static_cast<i8>(-128)), "-128"},
        {fmt<"{} {}">(static_cast<u8>(255), static_cast<u8>(100)), "255 100"},
        // The bit pattern at the value's own width.
        {fmt<"{:x}">(static_cast<i8>(-1)), "ff"},
        {fmt<"{:x}">(static_cast<i64>(-1)), "ffffffffffffffff"},
        {fmt<"{:b}">(static_cast<i16>(-2)), "1111111111111110"},
        {fmt<"{:o}">(static_cast<i32>(-1)), "37777777777"},
        {fmt<"{:X}">(static_cast<i128>(-1)), "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        // Debug follows the hexadecimal debug flags.
        {fmt<"{:x?} {:#X?} {:?} {:X?}">(255, 255, 255, -1), "ff 0xFF 255 FFFFFFFF"},
        // Sign, fill and zero padding.
        {fmt<"{:+} {:+} {:+05} {:<05} {:^7} {:*<4}">(5, 0, -5, 7, -12, 3), "+5 +0 -0005 00007   -12   3***"},
        {fmt<"{:#010b} {:#06x} {:>#8o}">(5, 255, 8), "0b00000101 0x00ff     0o10"},
        {fmt<"{:+x}">(255), "+ff"},
        // Exponent form.
        {fmt<"{:e} {:e} {:e} {:E}">(0, 1200, 1000, 1200), "0e0 1.2e3 1e3 1.2E3"},
        {fmt<"{:e}">(~u64{0}), "1.8446744073709551615e19"},
        {fmt<"{:.2e} {:.1e} {:.1e} {:.0e} {:+e}">(1, 1250, 1350, 95, 5), "1.00e0 1.2e3 1.4e3 1e2 +5e0"},
        {fmt<"{:.0e} {:.0e} {:.0e} {:.1e}">(15, 25, 999, 9951), "2e1 2e1 1e3 1.0e4"},
        {fmt<"{:.3e} {:.2e}">(0, -7), "0.000e0 -7.00e0"},
        {fmt<"{:e} {:E}">(-1200, static_cast<i128>(-1)), "-1.2e3 -1E0"},
        {fmt<"{:e}">(u128_max), "3.40282366920938463463374607431768211455e38"},
        {fmt<"{:.0e} {:.1e}">(u128_max, u128_max), "3e38 3.4e38"},
        {fmt<"{:e}">(i128_min), "-1.70141183460469231731687303715884105728e38"},
        // Exponent form with width: the plain path (pad_integral) and the zero-added path
        // (parts) pad alike.
        {fmt<"{:>10e}|{:<10e}|{:^10e}|{:010e}">(1200, 1200, 1200, -1200), "     1.2e3|1.2e3     |  1.2e3   |-00001.2e3"},
        {fmt<"{:>10.3e}|{:<10.3e}|{:^10.3e}|{:010.3e}">(12, 12, 12, -12), "   1.200e1|1.200e1   | 1.200e1  |-001.200e1"},
        {fmt<"{:+012.3e}|{:*^11.2e}">(7, 3), "+00007.000e0|**3.00e0***"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(IntFormat, ExponentZerosBeyondAnyBufferAreWrittenInSlices) {
    lumo_test::StringSink sink;
    ASSERT_TRUE(core::fmt::write<"{:.1000e}">(sink, 7).is_ok());
    EXPECT_EQ(sink.text, "7." + std::string(1000, '0') + "e0");
    // Mantissa, 16 slices of 64 zeros (and one shorter), exponent: no run is built in memory.
    EXPECT_EQ(sink.str_calls, 1 + 16 + 1);
    lumo_test::StringSink wide;
    // The width comes from argument 1 and the precision from argument 2. 65535 is the largest
    // 16-bit width.
    ASSERT_TRUE(core::fmt::write<"{:>1$.2$e}">(wide, -12, 65535, 3000).is_ok());
    // -12 already has one digit after the point in exponent form, so a precision of 3000 adds 2999
    // zeros.
    std::string body = "-1.2" + std::string(2999, '0') + "e1";
    EXPECT_EQ(wide.text, std::string(65535 - body.size(), ' ') + body);
}

TEST(IntFormat, ExponentFormMatchesTheArithmeticRule) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        u128 n = random_value<u128>(rng);
        // Random 128-bit values often exceed 64 bits; narrowing every third one makes sure that
        // the u64 and i64 checks below get values of many sizes.
        if (i % 3 == 0) n = static_cast<u64>(n);
        // Values with runs of nines and of zeros exercise carries and ties.
        if (i % 5 == 0) n = pow10_128(static_cast<unsigned>(rng() % 38)) * (1 + rng() % 20) - (rng() % 3);
        // The number is an odd multiple of 5 followed by zeros, so cutting it just before that 5
        // is an exact tie. 15 and 25 with precision 0 both become "2e1".
        if (i % 7 == 0) n = pow10_128(static_cast<unsigned>(rng() % 38)) * (5 + 10 * (rng() % 9));
        // Runs from 0 to 41, beyond the 38 fraction digits of the longest u128, so the path that
        // adds zeros is reached even for full-length values.
        unsigned prec = static_cast<unsigned>(rng() % 42);
        ASSERT_EQ(fmt<"{:e}">(n), ref_exp(n, false, false, std::nullopt, 'e')) << ref_digits(n, 10);
        ASSERT_EQ(fmt<"{:.1$E}">(n, prec), ref_exp(n, false, false, prec, 'E')) << ref_digits(n, 10) << " " << prec;
        if (n <= ~u64{0}) {
            u64 m = static_cast<u64>(n);
            // Halving first keeps the value within i64, so the negation cannot overflow.
            i64 s = -static_cast<i64>(m >> 1);
            ASSERT_EQ(fmt<"{:.1$e}">(m, prec), ref_exp(m, false, false, prec, 'e'));
            // A zero s is not negative, so with the plus flag the reference expects "+0...".
            ASSERT_EQ(fmt<"{:+.1$e}">(s, prec), ref_exp(m >> 1, s < 0, true, prec, 'e'));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// One rule for every integer type.

template <class T>
class IntFormatTyped : public ::testing::Test {};
using IntTypes = ::testing::Types<signed char, short, int, long, long long, __int128, unsigned char, unsigned short,
                                  unsigned int, unsigned long, unsigned long long, unsigned __int128>;
// Each TYPED_TEST below is built once for each of the 12 types. long and long long are both listed
// because they are distinct types even where they have the same size.
TYPED_TEST_SUITE(IntFormatTyped, IntTypes);

TYPED_TEST(IntFormatTyped, DecimalMatchesReferenceAtLimitsAndRandomValues) {
    using T = TypeParam;
    using Tr = num::IntTraits<T>;
    // In narrow types a constant such as T(999) is reduced to some other value. That does no harm,
    // because the expected text is computed from the value and not from the constant.
    std::vector<T> values = {Tr::MIN_VALUE, Tr::MAX_VALUE, T(0), T(1), T(9), T(10), T(99), T(100), T(999), T(1000), T(9999),
                             T(10000), static_cast<T>(Tr::MAX_VALUE - 1), static_cast<T>(Tr::MIN_VALUE + 1)};
    if constexpr (Tr::IS_SIGNED) values.push_back(T(-1));
    std::mt19937_64 rng(sizeof(T) * 31 + Tr::IS_SIGNED);
    // Random draws seldom hit the limits, which is why those values are put in the list first.
    for (int i = 0; i < 5000; ++i) values.push_back(random_value<T>(rng));
    for (T v : values) {
        std::string expected = ref_dec(v);
        ASSERT_EQ(fmt<"{}">(v), expected);
        ASSERT_EQ(fmt<"{:?}">(v), expected);
        num::NumBuffer<T> buf;
        // The returned text points into buf, as the last check of this loop shows, so buf has to
        // live as long as s is used.
        Str s = num::format_into(v, buf);
        ASSERT_EQ(std::string(s.data(), s.len()), expected);
        // The text ends exactly at the end of the buffer.
        ASSERT_EQ(s.data() + s.len(), buf.buf + sizeof buf.buf);
    }
}

TYPED_TEST(IntFormatTyped, PowerOfTwoRadixesShowTheBitPatternAtOwnWidth) {
    using T = TypeParam;
    using U = typename num::IntTraits<T>::Unsigned;
    std::mt19937_64 rng(sizeof(T) * 17 + num::IntTraits<T>::IS_SIGNED);
    std::vector<T> values = {num::IntTraits<T>::MIN_VALUE, num::IntTraits<T>::MAX_VALUE, T(0), T(1)};
    if constexpr (num::IntTraits<T>::IS_SIGNED) values.push_back(T(-1));
    for (int i = 0; i < 3000; ++i) values.push_back(random_value<T>(rng));
    for (T v : values) {
        // The cast to the unsigned type of the same size keeps the two's complement pattern at
        // that width: -1 as i8 is ff, not a longer run of f.
        U bits = static_cast<U>(v);
        ASSERT_EQ(fmt<"{:x}">(v), ref_digits(bits, 16));
        // The upper-case form changes the digits only; its prefix stays a lower-case "0x".
        ASSERT_EQ(fmt<"{:#X}">(v), "0x" + ref_digits(bits, 16, true));
        ASSERT_EQ(fmt<"{:o}">(v), ref_digits(bits, 8));
        ASSERT_EQ(fmt<"{:#b}">(v), "0b" + ref_digits(bits, 2));
        ASSERT_EQ(fmt<"{:x?}">(v), ref_digits(bits, 16));
        ASSERT_EQ(fmt<"{:#X?}">(v), "0x" + ref_digits(bits, 16, true));
        // The buffer-level writers give the same digits.
        num::RadixBuffer<T> buf;
        // Copies the text out at once, because the next writer reuses the same buffer.
        auto text = [](lumo::Str t) { return std::string(t.data(), t.len()); };
        ASSERT_EQ(text(num::format_hex_into(v, buf)), ref_digits(bits, 16));
        ASSERT_EQ(text(num::format_hex_into(v, buf, true)), ref_digits(bits, 16, true));
        ASSERT_EQ(text(num::format_octal_into(v, buf)), ref_digits(bits, 8));
        ASSERT_EQ(text(num::format_binary_into(v, buf)), ref_digits(bits, 2));
    }
}

TYPED_TEST(IntFormatTyped, BufferSizesFitTheLongestText) {
    using T = TypeParam;
    using Tr = num::IntTraits<T>;
    // The longest text is MIN's for signed types and MAX's for unsigned ones.
    usize longest = ref_dec(Tr::IS_SIGNED ? Tr::MIN_VALUE : Tr::MAX_VALUE).size();
    // LEN has room for the sign: for i8 the longest text is "-128" with 4 characters, for u8 it is
    // "255" with 3.
    EXPECT_EQ(num::NumBuffer<T>::LEN, longest);
    // DECIMAL_DIGITS counts digits without a sign, so it is 3 for both i8 and u8.
    EXPECT_EQ(num::DECIMAL_DIGITS<T>, ref_dec(Tr::MAX_VALUE).size());
}

TYPED_TEST(IntFormatTyped, ExponentFormMatchesReference) {
    using T = TypeParam;
    std::mt19937_64 rng(sizeof(T) * 5 + 1);
    for (int i = 0; i < 2000; ++i) {
        T v = random_value<T>(rng);
        // The reference takes the magnitude and the sign apart, so the smallest value of a signed
        // type needs no special case.
        u128 mag = static_cast<u128>(num::unsigned_abs(v));
        bool neg = false;
        if constexpr (num::IntTraits<T>::IS_SIGNED) neg = v < 0;
        // Up to 44, more than any type here has digits, so both rounding and added zeros occur.
        unsigned prec = static_cast<unsigned>(rng() % 45);
        ASSERT_EQ(fmt<"{:e}">(v), ref_exp(mag, neg, false, std::nullopt, 'e'));
        ASSERT_EQ(fmt<"{:.1$E}">(v, prec), ref_exp(mag, neg, false, prec, 'E'));
    }
}

TYPED_TEST(IntFormatTyped, NonZeroFormatsAsItsInteger) {
    using T = TypeParam;
    // The largest value is non-zero in every type, so new_ must succeed; the dereference below
    // depends on this assertion.
    auto nz = num::NonZero<T>::new_(num::IntTraits<T>::MAX_VALUE);
    ASSERT_TRUE(nz.is_some());
    EXPECT_EQ(nz->get(), num::IntTraits<T>::MAX_VALUE);
    T max = num::IntTraits<T>::MAX_VALUE;
    EXPECT_EQ(fmt<"{} {:?} {:x} {:#X} {:o} {:b} {:e} {:>50}">(*nz, *nz, *nz, *nz, *nz, *nz, *nz, *nz),
              fmt<"{} {:?} {:x} {:#X} {:o} {:b} {:e} {:>50}">(max, max, max, max, max, max, max, max));
    // Zero is refused in two ways: new_ gives none, while try_from gives an error that names the
    // reason.
    EXPECT_TRUE(num::NonZero<T>::new_(T(0)).is_none());
    auto zero = num::NonZero<T>::try_from(T(0));
    ASSERT_TRUE(zero.is_err());
    EXPECT_EQ(zero.error_unchecked().kind(), num::IntErrorKind::Zero);
}

// ---------------------------------------------------------------------------------------------
// Differential: snprintf and std::to_chars over random values and every option both support.

// A placeholder with run-time width (count slot 1) and its printf counterpart.
struct Spec {
    // These characters go between the % and the * of the printf format.
    const char* printf_flags;
    char conv;  // 'd', 'x', 'X' or 'o'
};

template <class T>
std::string printf_of(const Spec& s, T v, int width) {
    using U = typename num::IntTraits<T>::Unsigned;
    char f[16];
    char buf[128];
    // The format is built first and then used. Flags "-" with conversion 'd' give "%-*lld", where
    // the * takes the width from the argument list. The value is widened to long long, so one
    // format serves every type up to 64 bits.
    if (s.conv == 'd') {
        if constexpr (num::IntTraits<T>::IS_SIGNED) {
            std::snprintf(f, sizeof f, "%%%s*lld", s.printf_flags);
            std::snprintf(buf, sizeof buf, f, width, static_cast<long long>(v));
        } else {
            std::snprintf(f, sizeof f, "%%%s*llu", s.printf_flags);
            std::snprintf(buf, sizeof buf, f, width, static_cast<unsigned long long>(v));
        }
    } else {
        std::snprintf(f, sizeof f, "%%%s*ll%c", s.printf_flags, s.conv);
        // The value goes through its own unsigned type before it is widened. Widening -1 from i8
        // directly would extend the sign and print 16 hexadecimal digits instead of "ff".
        std::snprintf(buf, sizeof buf, f, width, static_cast<unsigned long long>(static_cast<U>(v)));
    }
    std::string out = buf;
    // printf spells the upper-case alternate prefix "0X"; this library always writes "0x".
    if (s.conv == 'X') {
        auto at = out.find("0X");
        if (at != std::string::npos) out[at + 1] = 'x';
    }
    return out;
}

template <class T>
void check_against_printf(std::mt19937_64& rng) {
    using Tr = num::IntTraits<T>;
    // Goes from no width to 40, which is longer than any text compared here; the longest is a
    // 64-bit value in octal with 22 digits.
    const usize widths[] = {0, 1, 3, 8, 21, 40};
    for (int i = 0; i < 400; ++i) {
        T v = i == 0 ? Tr::MIN_VALUE : i == 1 ? Tr::MAX_VALUE : i == 2 ? T(0) : random_value<T>(rng);
        for (usize w : widths) {
            int wi = static_cast<int>(w);
// This is a macro because OURS must be a literal to serve as the template argument, and it is also
// shown on failure. The assertion returns from the enclosing function, so the first mismatch ends
// the check for that type.
#define LUMO_CHECK(OURS, FLAGS, CONV) ASSERT_EQ((fmt<OURS>(v, w)), printf_of(Spec{FLAGS, CONV}, v, wi)) << OURS << " w=" << w
            LUMO_CHECK("{:1$}", "", 'd');
            LUMO_CHECK("{:<1$}", "-", 'd');
            LUMO_CHECK("{:01$}", "0", 'd');
            // printf's "+" applies to signed conversions only.
            if constexpr (Tr::IS_SIGNED) {
                LUMO_CHECK("{:+1$}", "+", 'd');
                LUMO_CHECK("{:+01$}", "+0", 'd');
                LUMO_CHECK("{:<+1$}", "-+", 'd');
            }
            LUMO_CHECK("{:1$x}", "", 'x');
            LUMO_CHECK("{:<1$x}", "-", 'x');
            LUMO_CHECK("{:01$x}", "0", 'x');
            LUMO_CHECK("{:1$X}", "", 'X');
            LUMO_CHECK("{:01$X}", "0", 'X');
            LUMO_CHECK("{:1$o}", "", 'o');
            LUMO_CHECK("{:<1$o}", "-", 'o');
            LUMO_CHECK("{:01$o}", "0", 'o');
            // printf drops the prefix of zero in the alternate form; this library keeps it.
            if (v != 0) {
                // Octal is not compared in the alternate form: printf puts "0" in front where this
                // library writes "0o".
                LUMO_CHECK("{:#1$x}", "#", 'x');
                LUMO_CHECK("{:<#1$x}", "-#", 'x');
                LUMO_CHECK("{:#01$x}", "#0", 'x');
                LUMO_CHECK("{:#01$X}", "#0", 'X');
            }
#undef LUMO_CHECK
        }
    }
}

TEST(IntFormatDifferential, MatchesSnprintfForEveryComparableOption) {
    // One generator is passed from type to type, so the values a type gets depend on the calls
    // before it. A failed assertion leaves only the helper, and the remaining types are still
    // checked.
    std::mt19937_64 rng(2024);
    check_against_printf<signed char>(rng);
    check_against_printf<short>(rng);
    check_against_printf<int>(rng);
    check_against_printf<long>(rng);
    check_against_printf<long long>(rng);
    check_against_printf<unsigned char>(rng);
    check_against_printf<unsigned short>(rng);
    check_against_printf<unsigned int>(rng);
    check_against_printf<unsigned long>(rng);
    check_against_printf<unsigned long long>(rng);
}

template <class T>
void check_against_to_chars(std::mt19937_64& rng) {
    using U = typename num::IntTraits<T>::Unsigned;
    for (int i = 0; i < 20000; ++i) {
        T v = random_value<T>(rng);
        // 80 characters are enough for the 64 binary digits of the widest type used here.
        char buf[80];
        auto dec = std::to_chars(buf, buf + sizeof buf, v, 10);
        // to_chars writes no terminator; the text ends at the returned ptr.
        ASSERT_EQ(fmt<"{}">(v), std::string(buf, dec.ptr));
        // to_chars would write a negative value as a minus sign and its magnitude, so the other
        // radixes are compared on the unsigned pattern.
        U bits = static_cast<U>(v);
        auto hex = std::to_chars(buf, buf + sizeof buf, bits, 16);
        ASSERT_EQ(fmt<"{:x}">(v), std::string(buf, hex.ptr));
        auto oct = std::to_chars(buf, buf + sizeof buf, bits, 8);
        ASSERT_EQ(fmt<"{:o}">(v), std::string(buf, oct.ptr));
        auto bin = std::to_chars(buf, buf + sizeof buf, bits, 2);
        ASSERT_EQ(fmt<"{:b}">(v), std::string(buf, bin.ptr));
    }
}

TEST(IntFormatDifferential, MatchesToCharsInEveryRadix) {
    std::mt19937_64 rng(99);
    check_against_to_chars<signed char>(rng);
    check_against_to_chars<short>(rng);
    check_against_to_chars<int>(rng);
    check_against_to_chars<long>(rng);
    check_against_to_chars<long long>(rng);
    check_against_to_chars<unsigned char>(rng);
    check_against_to_chars<unsigned short>(rng);
    check_against_to_chars<unsigned int>(rng);
    check_against_to_chars<unsigned long>(rng);
    check_against_to_chars<unsigned long long>(rng);
}

TEST(IntFormatDifferential, Wide128BitValuesWithOptionsMatchTheReference) {
    std::mt19937_64 rng(128);
    for (int i = 0; i < 3000; ++i) {
        i128 v = random_value<i128>(rng);
        u128 bits = static_cast<u128>(v);
        // Widths from 0 to 59 fall on both sides of the text length, which for decimal is at most
        // 40 with the sign.
        usize w = static_cast<usize>(rng() % 60);
        std::string mag = ref_digits(num::unsigned_abs(v), 10);
        std::string sign = v < 0 ? "-" : "";
        ASSERT_EQ(fmt<"{:1$}">(v, w), ref_pad(sign, mag, w, '>', ' ', false));
        // With the zero flag the fill goes between the sign and the digits, and the reference
        // ignores the alignment and fill it is given.
        ASSERT_EQ(fmt<"{:+01$}">(v, w), ref_pad(v < 0 ? "-" : "+", mag, w, '>', ' ', true));
        ASSERT_EQ(fmt<"{:_^1$}">(v, w), ref_pad(sign, mag, w, '^', '_', false));
        ASSERT_EQ(fmt<"{:<1$}">(bits, w), ref_pad("", ref_digits(bits, 10), w, '<', ' ', false));
        ASSERT_EQ(fmt<"{:#01$x}">(bits, w), ref_pad("0x", ref_digits(bits, 16), w, '>', ' ', true));
        // The value is signed but the expected digits come from its unsigned pattern, so a
        // negative number shows 128 binary digits and no minus sign.
        ASSERT_EQ(fmt<"{:#1$b}">(v, w), ref_pad("0b", ref_digits(bits, 2), w, '>', ' ', false));
    }
}

// The 10^16 splits of the 128-bit writer at and around every boundary they decide on.
TEST(IntFormatDifferential, Wide128BitDecimalAroundSplitBoundaries) {
    std::vector<u128> values;
    for (unsigned k = 0; k <= 38; ++k) {
        u128 p = pow10_128(k);
        for (u128 d : {u128{0}, u128{1}, u128{2}}) {
            values.push_back(p + d);
            // For p = 1 and d = 2 the unsigned subtraction wraps to the largest u128, which is
            // simply one more value to test.
            values.push_back(p - d);
        }
        // For k = 1 this is 90 + 9 = 99, one below the next power of ten.
        values.push_back(p * 9 + (p - 1));  // 99...9
    }
    for (unsigned b = 0; b < 128; ++b) {
        values.push_back(u128{1} << b);
        values.push_back((u128{1} << b) - 1);
    }
    // Multiples of 10^16 and 10^32, where the lower blocks are all zeros.
    const u128 e16 = pow10_128(16), e32 = pow10_128(32);
    for (u64 q : {1ull, 7ull, 9999999999999999ull, 3402823ull}) {
        values.push_back(e16 * q);
        // One less than a multiple of 10^16 has sixteen nines at its end, the opposite of the
        // all-zero block above.
        values.push_back(e16 * q - 1);
        // 2^128 / 10^32 is a little over 3402823. The remainder plus one lies between 1 and
        // 3402823, so the product still fits.
        values.push_back(e32 * (q % 3402823 + 1));
    }
    values.push_back(~u128{0});
    values.push_back(~u128{0} - 1);
    // Random quotients at both splits with the remainders at their edges, and full-width values.
    std::mt19937_64 rng(1016);
    for (int i = 0; i < 100000; ++i) {
        // q stays below the largest quotient, so q * e16 plus a remainder under 10^16 cannot
        // overflow.
        u128 q = ((static_cast<u128>(rng()) << 64) | rng()) % (~u128{0} / e16);
        for (u64 r : {0ull, 1ull, 9999999999999999ull, 5000000000000000ull}) values.push_back(q * e16 + r);
        values.push_back((static_cast<u128>(rng()) << 64) | rng());
    }
    for (u128 v : values) {
        // Checks both ways to the text, through the formatter and straight into a buffer, since
        // either could split the value wrongly.
        ASSERT_EQ(fmt<"{}">(v), ref_digits(v, 10));
        num::NumBuffer<u128> buf;
        Str s = num::format_into(v, buf);
        ASSERT_EQ(std::string(s.data(), s.len()), ref_digits(v, 10));
    }
}

TEST(IntFormat, RefusingSinkMakesFormattingFail) {
    // The sink accepts 3 bytes: the fill goes through, the digits do not.
    lumo_test::FailingSink sink(3);
    // Width 5 leaves one space in front of the four digits. The space takes one of the three
    // bytes, and the digits no longer fit.
    EXPECT_TRUE(core::fmt::write<"{:>5}">(sink, 1234).is_err());
    // A sink that takes nothing must fail each path at its first write: decimal, prefixed
    // hexadecimal, and exponent form with and without added zeros.
    lumo_test::FailingSink none(0);
    EXPECT_TRUE(core::fmt::write<"{}">(none, 7).is_err());
    EXPECT_TRUE(core::fmt::write<"{:#x}">(none, 7).is_err());
    EXPECT_TRUE(core::fmt::write<"{:.3e}">(none, 7).is_err());
    EXPECT_TRUE(core::fmt::write<"{:e}">(none, 7).is_err());
}

TEST(IntFormat, CharacterTypesAreNotIntegers) {
    // These checks run at compile time, so a violation stops the build. signed char and unsigned
    // char do count as integers, as the typed tests above show; plain char does not.
    static_assert(!num::Integer<char>);
    static_assert(!num::Integer<bool>);
    static_assert(!num::Integer<char8_t> && !num::Integer<char16_t> && !num::Integer<char32_t>);
    static_assert(!core::fmt::Has<core::fmt::Kind::LowerHex, char>);
    static_assert(!core::fmt::Has<core::fmt::Kind::LowerHex, bool>);
    static_assert(!core::fmt::Has<core::fmt::Kind::LowerHex, char32_t>);
    static_assert(core::fmt::Has<core::fmt::Kind::UpperExp, long long>);
    static_assert(core::fmt::Has<core::fmt::Kind::Binary, unsigned __int128>);
    SUCCEED();
}

// ---------------------------------------------------------------------------------------------
// Parts: the writer that floating-point formatting shares.

using core::num::imp::fmt::Formatted;
using core::num::imp::fmt::Part;

// Writes the parts through a Formatter into a string. Each use also checks that the call succeeded
// and that the options came back unchanged.
std::string pad_parts(core::fmt::FormattingOptions o, const Formatted& f, int* str_calls = nullptr) {
    lumo_test::StringSink sink;
    core::fmt::Formatter fm(sink, o);
    EXPECT_TRUE(fm.pad_formatted_parts(f).is_ok());
    // Whatever the zero fill changed is restored.
    EXPECT_EQ(fm.options(), o);
    if (str_calls) *str_calls = sink.str_calls;
    return sink.text;
}

// A width or align of 0 leaves that option unset. Any align other than '<' and '>' means centred.
core::fmt::FormattingOptions opts(lumo::u32 flags_add, lumo::u16 width, char align = 0, lumo::Char fill = U' ') {
    core::fmt::FormattingOptions o;
    // The flags are added to the defaults instead of replacing them.
    o.set_flags(o.flags() | flags_add);
    o.fill(fill);
    if (width) o.width(width);
    if (align)
        o.align(align == '<'   ? core::fmt::Alignment::Left
                : align == '>' ? core::fmt::Alignment::Right
                               : core::fmt::Alignment::Center);
    return o;
}

TEST(FormattedParts, WritesEveryPartKind) {
    const lumo::u8 tail[] = {'e', '-', '7'};
    const Part parts[] = {Part::copy(Str("1.")), Part::zero(3), Part::num(0), Part::num(9), Part::num(10),
                          Part::num(65535), Part::copy(lumo::core::slice::Slice<lumo::u8>(tail))};
    Formatted f{Str("-"), lumo::core::slice::Slice<Part>(parts)};
    // In order: the sign, "1.", three zeros, the numbers 0, 9, 10 and 65535 with 1, 1, 2 and 5
    // digits, and the tail, 18 characters in all.
    EXPECT_EQ(f.len(), 1 + 2 + 3 + 1 + 1 + 2 + 5 + 3);
    EXPECT_EQ(pad_parts(core::fmt::FormattingOptions(), f), "-1.00009106553" "5e-7");
    char out[64];
    auto n = f.write(lumo::core::slice::SliceMut<lumo::u8>(reinterpret_cast<lumo::u8*>(out), sizeof out));
    ASSERT_TRUE(n.is_some());
    EXPECT_EQ(std::string(out, *n), "-1.000091065535e-7");
    // Too small a buffer is refused, not overrun.
    EXPECT_TRUE(f.write(lumo::core::slice::SliceMut<lumo::u8>(reinterpret_cast<lumo::u8*>(out), 17)).is_none());
}

TEST(FormattedParts, FillsByAlignmentAndZeroFillsAfterTheSign) {
    const Part parts[] = {Part::copy(Str("1.5")), Part::zero(2)};
    Formatted neg{Str("-"), lumo::core::slice::Slice<Part>(parts)};  // "-1.500", 6 characters
    struct Case {
        core::fmt::FormattingOptions o;
        const char* expected;
    };
    // The text has 6 characters, so width 9 adds three and widths up to 6 add nothing. Centring
    // puts one before and two after. The 'é' row shows that the width counts characters: three are
    // added although each takes two bytes in UTF-8.
    const Case cases[] = {
        {opts(0, 0), "-1.500"},
        {opts(0, 4), "-1.500"},
        {opts(0, 9), "   -1.500"},  // default right
        {opts(0, 9, '<'), "-1.500   "},
        {opts(0, 9, '^', U'*'), "*-1.500**"},
        {opts(0, 9, '>', U'é'), "ééé-1.500"},
        {opts(core::fmt::FormattingOptions::ZERO_PAD, 9), "-0001.500"},
        // Zero fill overrides fill and alignment.
        {opts(core::fmt::FormattingOptions::ZERO_PAD, 9, '<', U'*'), "-0001.500"},
        {opts(core::fmt::FormattingOptions::ZERO_PAD, 6), "-1.500"},
        {opts(core::fmt::FormattingOptions::ZERO_PAD, 1), "-1.500"},
    };
    for (const auto& c : cases) EXPECT_EQ(pad_parts(c.o, neg), c.expected);
}

TEST(FormattedParts, LongZeroRunsGoOutIn64ByteSlices) {
    const Part parts[] = {Part::zero(64 * 3 + 5)};
    Formatted f{Str(), lumo::core::slice::Slice<Part>(parts)};
    int calls = 0;
    EXPECT_EQ(pad_parts(core::fmt::FormattingOptions(), f, &calls), std::string(64 * 3 + 5, '0'));
    // 197 zeros go out as three runs of 64 and one of 5.
    EXPECT_EQ(calls, 4);
    const Part exact[] = {Part::zero(128), Part::zero(0)};
    EXPECT_EQ(pad_parts(core::fmt::FormattingOptions(), Formatted{Str(), lumo::core::slice::Slice<Part>(exact)}, &calls),
              std::string(128, '0'));
    // 128 is exactly two runs, so no empty third write may follow, and the part with zero zeros
    // must not cause a write either.
    EXPECT_EQ(calls, 2);
}

TEST(FormattedParts, LengthSaturates) {
    // The sum with the sign is 5 more than the largest usize. Wrapped, it would come out as 4 and
    // look like a short text that needs padding.
    const Part parts[] = {Part::zero(~usize{0} - 1), Part::zero(5)};
    EXPECT_EQ((Formatted{Str("+"), lumo::core::slice::Slice<Part>(parts)}.len()), ~usize{0});
}

TEST(FormattedParts, OptionsAreRestoredWhenTheSinkFails) {
    const Part parts[] = {Part::copy(Str("12"))};
    Formatted f{Str("-"), lumo::core::slice::Slice<Part>(parts)};
    // The full output is the sign, five zeros and "12", 8 bytes, so each of these budgets runs
    // out: 0 at the sign, the others after it.
    for (usize budget : {0, 1, 3, 5}) {
        lumo_test::FailingSink sink(budget);
        // Left alignment and '*' differ from what zero filling needs, so options left changed
        // after an early return would show up in the comparison.
        auto o = opts(core::fmt::FormattingOptions::ZERO_PAD, 8, '<', U'*');
        core::fmt::Formatter fm(sink, o);
        EXPECT_TRUE(fm.pad_formatted_parts(f).is_err()) << budget;
        EXPECT_EQ(fm.options(), o) << budget;
    }
}

// ---------------------------------------------------------------------------------------------
// Errors and their producers.

TEST(IntErrors, ConversionsReportWhichSideOverflowed) {
    using K = num::IntErrorKind;
    // A successful conversion gives an empty optional, which differs from every kind, so a value
    // that is wrongly accepted fails the check without an unchecked read.
    auto kind = [](auto r) { return r.is_ok() ? std::optional<K>() : std::optional<K>(r.error_unchecked().kind()); };
    EXPECT_EQ(kind(num::try_from<u8>(256)), K::PosOverflow);
    EXPECT_EQ(kind(num::try_from<u8>(-1)), K::NegOverflow);
    EXPECT_EQ(kind(num::try_from<i8>(-129)), K::NegOverflow);
    EXPECT_EQ(kind(num::try_from<i8>(128u)), K::PosOverflow);
    EXPECT_EQ(kind(num::try_from<i32>(~u32{0})), K::PosOverflow);
    EXPECT_EQ(kind(num::try_from<u64>(static_cast<i128>(-1))), K::NegOverflow);
    // This is 2^64, the first value that no longer fits. The sum is formed in 128 bits; in 64 bits
    // it would wrap to 0.
    EXPECT_EQ(kind(num::try_from<u64>(static_cast<u128>(~u64{0}) + 1)), K::PosOverflow);
    EXPECT_EQ(kind(num::try_from<i128>(~u128{0})), K::PosOverflow);
    // From here on the values lie at or inside the limits and must come through unchanged.
    EXPECT_EQ(num::try_from<i8>(-128).value_unchecked(), -128);
    EXPECT_EQ(num::try_from<u8>(255ll).value_unchecked(), 255);
    EXPECT_EQ(num::try_from<long long>(static_cast<i128>(INT64_MIN)).value_unchecked(), INT64_MIN);
    EXPECT_TRUE(num::try_from<u128>(static_cast<i8>(5)).value_unchecked() == u128{5});
    EXPECT_EQ(num::try_from<i64>(~u32{0}).value_unchecked(), 4294967295);
}

TEST(IntErrors, DisplayAndDebugTexts) {
    using K = num::IntErrorKind;
    struct Case {
        K kind;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {K::Empty, "Empty", "cannot parse integer from empty string"},
        {K::InvalidDigit, "InvalidDigit", "invalid digit found in string"},
        {K::PosOverflow, "PosOverflow", "number too large to fit in target type"},
        {K::NegOverflow, "NegOverflow", "number too small to fit in target type"},
        {K::Zero, "Zero", "number would be zero for non-zero type"},
        {K::NotAPowerOfTwo, "NotAPowerOfTwo", "number is not a power of two"},
    };
    for (const auto& c : cases) {
        num::ParseIntError p{c.kind};
        EXPECT_EQ(fmt<"{}">(p), c.text);
        EXPECT_EQ(fmt<"{:?}">(c.kind), c.name);
        EXPECT_EQ(fmt<"{:?}">(p), std::string("ParseIntError { kind: ") + c.name + " }");
        EXPECT_EQ(fmt<"{:#?}">(p), std::string("ParseIntError {\n    kind: ") + c.name + ",\n}");
        // Empty and InvalidDigit are left out because printing a TryFromIntError with one of them
        // panics, as the next test checks.
        if (c.kind != K::Empty && c.kind != K::InvalidDigit) {
            num::TryFromIntError t{c.kind};
            EXPECT_EQ(fmt<"{}">(t), c.text);
            EXPECT_EQ(fmt<"{:?}">(t), std::string("TryFromIntError(") + c.name + ")");
        }
    }
    // Display pads; the variant names do not.
    EXPECT_EQ(fmt<"[{:>32}]">(num::ParseIntError{K::InvalidDigit}), "[   invalid digit found in string]");
    // The precision cuts the message after 7 characters, which includes the space after "number".
    EXPECT_EQ(fmt<"[{:.7}]">(num::TryFromIntError{K::Zero}), "[number ]");
    EXPECT_EQ(fmt<"[{:>8?}]">(K::Zero), "[Zero]");
}

TEST(IntErrors, TryFromIntErrorWithAParseKindIsUnreachable) {
    for (auto k : {num::IntErrorKind::Empty, num::IntErrorKind::InvalidDigit}) {
        // k is captured by value, so the callback carries its own copy of the kind.
        auto msg = lumo_test::panic_message([k] { (void)fmt<"{}">(num::TryFromIntError{k}); });
        EXPECT_EQ(msg, "internal error: entered unreachable code");
    }
}

TEST(OverflowPanics, FixedMessagesAtTheCallersLocation) {
    namespace op = num::imp::overflow_panic;
    struct Case {
        // A lambda without captures converts to a plain function pointer, so each row can hold its
        // call directly.
        void (*fn)();
        const char* message;
    };
    const Case cases[] = {
        {[] { op::add(); }, "attempt to add with overflow"},
        {[] { op::sub(); }, "attempt to subtract with overflow"},
        {[] { op::mul(); }, "attempt to multiply with overflow"},
        {[] { op::neg(); }, "attempt to negate with overflow"},
        {[] { op::pow(); }, "attempt to exponentiate with overflow"},
        {[] { op::rem(); }, "attempt to calculate the remainder with overflow"},
        {[] { op::shl(); }, "attempt to shift left with overflow"},
        {[] { op::shr(); }, "attempt to shift right with overflow"},
        {[] { op::cast_integer(); }, "attempt to cast integer with overflow"},
        {[] { num::imp::int_sqrt::panic_for_negative_argument(); }, "argument of integer square root cannot be negative"},
        {[] { num::imp::int_log10::panic_for_nonpositive_argument(); }, "argument of integer logarithm must be positive"},
    };
    for (const auto& c : cases) EXPECT_EQ(lumo_test::panic_message(c.fn), c.message);
    // This call must stay exactly two lines above the __LINE__ expression that follows; anything
    // inserted between them makes the test fail. Finding this file's name in the result shows that
    // the caller's position is reported, not that of the panic function.
    auto loc = lumo_test::panic_location([] { op::add(); });
    ASSERT_TRUE(loc.has_value());
    EXPECT_NE(loc->find("num_fmt_test.cpp:" + std::to_string(__LINE__ - 2) + ":"), std::string::npos) << *loc;
}

}  // namespace

namespace {

// Records every call a formatting function makes and accepts only the first `budget` of them,
// so tests can compare how two paths write, including what a refusing sink keeps.
class CallLog final : public core::fmt::Write {
public:
    // The budget counts calls, not bytes, so 0 refuses the very first one.
    explicit CallLog(usize budget) : budget_(budget) {}
    // Refused calls are kept here too, so two logs also differ when one path goes on writing after
    // an error.
    std::vector<std::string> calls;

    // The text names the method as well as its argument, so writing "-" as a string and as a
    // character are two different entries.
    core::fmt::Result write_str(Str s) override { return take("str \"" + std::string(s.data(), s.len()) + "\""); }
    core::fmt::Result write_char(lumo::Char c) override {
        // One code point takes at most four bytes in UTF-8; encode_utf8 returns how many it used,
        // which is the length of the string built from buf.
        char buf[4];
        return take("char '" + std::string(buf, core::fmt::encode_utf8(c, buf)) + "'");
    }

private:
    core::fmt::Result take(std::string call) {
        // The call is recorded before the budget is checked, so the size already includes it: with
        // a budget of 1 the second call makes it 2 and is refused.
        calls.push_back(std::move(call));
        if (calls.size() > budget_) {
            // The log grows with each call, so after the first refusal all later calls are refused
            // as well.
            calls.back() += " refused";
            return core::result::Err(core::fmt::Error{});
        }
        return core::result::Ok();
    }
    usize budget_;
};

// Returns the calls made for one value. The budget decides at which call the sink starts to
// refuse.
template <core::fmt::FixedString S, class T>
std::vector<std::string> calls_of(T v, usize budget) {
    CallLog log(budget);
    bool failed = core::fmt::write<S>(log, v).is_err();
    // Formatting must fail exactly when a call was refused. If a path swallows the error or
    // reports a false one, the extra entry makes its log differ from the expected list.
    if (failed != (log.calls.size() > budget)) log.calls.push_back("<result disagrees with the sink>");
    return log.calls;
}

// For every value, Fast (a spec that may take the one-call path) makes exactly the calls of
// Padded (the same spec with a width of 1, which every value already fills, so it always goes
// through pad_integral), with every budget of accepted calls.
template <core::fmt::FixedString Fast, core::fmt::FixedString Padded>
void expect_the_calls_of_pad_integral(const char* spec) {
    // The tuple keeps each value's own type, which a list could not, so widths from 8 to 128 bits
    // and both signs are covered, along with the smallest or largest value of several types.
    const auto values = std::make_tuple(0, 7, -7, 123456, -123456, std::numeric_limits<i64>::min(),
                                        std::numeric_limits<u64>::max(), i8{-128}, u8{255}, i16{-1},
                                        std::numeric_limits<i128>::min(), std::numeric_limits<u128>::max());
    std::apply(
        [&](const auto&... v) {
            auto one = [&](const auto& x) {
                // Budgets 0, 1 and 2 refuse the first, second and third call in turn, which covers
                // a stop at the sign, at the prefix or at the digits. 100 leaves room for the
                // complete output.
                for (usize budget : {usize{0}, usize{1}, usize{2}, usize{100}})
                    EXPECT_EQ((calls_of<Fast>(x, budget)), (calls_of<Padded>(x, budget)))
                        << spec << " of " << fmt<"{}">(x) << ", sink accepting " << budget << " calls";
            };
            (one(v), ...);
        },
        values);
}

}  // namespace

// The string argument only names the form in failure messages; the two template arguments decide
// what is compared and must differ in nothing but the width.
TEST(IntFormatCalls, EveryFormMakesTheCallsOfPadIntegral) {
    expect_the_calls_of_pad_integral<"{}", "{:1}">("{}");
    expect_the_calls_of_pad_integral<"{:?}", "{:1?}">("{:?}");
    expect_the_calls_of_pad_integral<"{:+}", "{:+1}">("{:+}");
    expect_the_calls_of_pad_integral<"{:#}", "{:#1}">("{:#}");
    expect_the_calls_of_pad_integral<"{:x}", "{:1x}">("{:x}");
    expect_the_calls_of_pad_integral<"{:#x}", "{:#1x}">("{:#x}");
    expect_the_calls_of_pad_integral<"{:X}", "{:1X}">("{:X}");
    expect_the_calls_of_pad_integral<"{:o}", "{:1o}">("{:o}");
    expect_the_calls_of_pad_integral<"{:#b}", "{:#1b}">("{:#b}");
    expect_the_calls_of_pad_integral<"{:x?}", "{:1x?}">("{:x?}");
    // The documented order: the sign with write_char, then the digits.
    EXPECT_EQ((calls_of<"{}">(-42, 100)), (std::vector<std::string>{"char '-'", "str \"42\""}));
    // After the sign is refused the log holds no further entry, so the digits must not be tried.
    EXPECT_EQ((calls_of<"{}">(-42, 0)), (std::vector<std::string>{"char '-' refused"}));
    EXPECT_EQ((calls_of<"{}">(42, 100)), (std::vector<std::string>{"str \"42\""}));
}
