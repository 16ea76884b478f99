// Integer parsing from ASCII digits in radixes 2 to 36: the rules, the error kinds and their
// precedence, the radix panic, and differential checks against a reference and strtoull.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/error.hpp>
#include <lumo/core/num/int.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <variant>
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
using K = num::IntErrorKind;

namespace {

// The outcome of a parse as a comparable value: the number or the error kind.
template <class T>
struct Outcome {
    // One of the two members is set and the other empty; parse, ok and err all build it that way.
    // The defaulted equality then compares kind and number together, so an error never equals a
    // value.
    std::optional<T> value;
    std::optional<K> error;
    bool operator==(const Outcome&) const = default;
};

// Used for failure messages. The error is tested first because value is dereferenced without a
// check, so an Outcome with both members empty must not be passed in.
template <class T>
std::string show(const Outcome<T>& o) {
    if (o.error) return "error " + lumo_test::fmt<"{:?}">(*o.error);
    return "value " + lumo_test::fmt<"{}">(*o.value);
}

// Passes the bytes with an explicit length, so an embedded NUL reaches the parser instead of
// ending the text. The unchecked accessors are used only after is_ok has picked the branch. A
// radix outside 2 to 36 panics here rather than giving an Outcome.
template <class T>
Outcome<T> parse(const std::string& s, u32 radix) {
    auto r = num::from_ascii_bytes_radix<T>(
        core::slice::Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()), radix);
    if (r.is_ok()) return {r.value_unchecked(), std::nullopt};
    return {std::nullopt, r.error_unchecked().kind()};
}

template <class T>
Outcome<T> ok(T v) {
    return {v, std::nullopt};
}
template <class T>
Outcome<T> err(K k) {
    return {std::nullopt, k};
}

// The reference: a digit at a time on the magnitude, checking mag * radix + d <= limit before
// each step, where the limit is MAX for positive and |MIN| for negative input.
template <class T>
Outcome<T> ref_parse(const std::string& s, u32 radix) {
    using U = typename num::IntTraits<T>::Unsigned;
    // For unsigned types a leading '-' is not taken as a sign. It falls into the digit loop, maps
    // to 99 and gives InvalidDigit, so "-0" fails for u8 but is 0 for i16.
    constexpr bool SIGNED = num::IntTraits<T>::IS_SIGNED;
    if (s.empty()) return err<T>(K::Empty);
    // A bare sign has to be caught before the sign is skipped. Otherwise the loop would run zero
    // times and return 0.
    if (s == "+" || s == "-") return err<T>(K::InvalidDigit);
    usize i = 0;
    bool negative = false;
    if (s[0] == '+') {
        i = 1;
    } else if (SIGNED && s[0] == '-') {
        negative = true;
        i = 1;
    }
    U limit = static_cast<U>(num::IntTraits<T>::MAX_VALUE);
    // The magnitude of MIN is one more than MAX and still fits the unsigned type: for i8 the limit
    // goes from 127 to 128.
    if (negative) limit = static_cast<U>(limit + 1);
    U mag = 0;
    for (; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        u32 d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        else d = 99;
        // 99 is above every radix, so bytes that are no digit fail here too. This test comes
        // before the overflow test in the same step: a bad character at the overflow position is
        // InvalidDigit, while an overflow at an earlier character has already returned.
        if (d >= radix) return err<T>(K::InvalidDigit);
        // Dividing keeps the test itself from overflowing. For u8 in base 10 with mag 25, digit 5
        // gives (255 - 5) / 10 = 25 and passes, while digit 6 gives 249 / 10 = 24 and is an
        // overflow. The subtraction cannot wrap, since the limit is at least 127 and d at most 35.
        if (mag > static_cast<U>((limit - d) / radix)) return err<T>(negative ? K::NegOverflow : K::PosOverflow);
        mag = static_cast<U>(mag * radix + d);
    }
    // Negation is done in the unsigned type, where it wraps by definition. For i8 "-128" mag is
    // 128, 0 - 128 is again 128 in 8 bits, and the cast reads that as -128; negating a signed 128
    // would not fit.
    return ok<T>(static_cast<T>(negative ? static_cast<U>(U{0} - mag) : mag));
}

// The index of a character is its digit value. Generators index it forwards, and the carry in the
// limits test searches it backwards, so the order matters.
const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Digit strings that hit every rule: valid digits of the radix in both cases, leading zeros,
// signs, invalid bytes anywhere, lengths around the overflow point.
std::string random_input(std::mt19937_64& rng, u32 radix, usize max_len) {
    std::string s;
    // Ten equally likely shapes: one gives a plus, two a minus, one a run of 0 to 39 leading
    // zeros, and the other six add no prefix.
    unsigned shape = static_cast<unsigned>(rng() % 10);
    if (shape == 0) s += '+';
    if (shape == 1 || shape == 2) s += '-';
    if (shape == 3) s.append(static_cast<usize>(rng() % 40), '0');
    // The length may be 0, so empty input and lone signs also occur.
    usize len = static_cast<usize>(rng() % (max_len + 1));
    for (usize k = 0; k < len; ++k) {
        unsigned pick = static_cast<unsigned>(rng() % 64);
        if (pick == 0) {
            s += static_cast<char>(rng() % 256);  // any byte at all
        } else if (pick == 1) {
            // The literal holds nine characters, matching the modulo, so its terminating NUL is
            // never picked. Changing one means changing the other.
            s += "+-:@[`{/ "[rng() % 9];  // the bytes next to the digit ranges
        } else {
            char c = DIGITS[rng() % radix];
            // Only letters are turned to upper case, about half of them. Digits skip the second
            // draw because the left operand is already false.
            if (c >= 'a' && (rng() & 1)) c = static_cast<char>(c - 'a' + 'A');
            s += c;
        }
    }
    return s;
}

// ---------------------------------------------------------------------------------------------

TEST(IntParse, Rules) {
    struct Case {
        const char* what;
        bool pass;
    };
    // Each parse runs while the array is built; the loop below only reports. In the "nul byte" row
    // the length 2 is needed, since a plain literal would stop at the NUL and parse as 1. The base
    // 36 row is 35 * 36 + 35 = 1295.
    const Case cases[] = {
        {"empty", parse<u32>("", 10) == err<u32>(K::Empty)},
        {"empty signed", parse<i8>("", 2) == err<i8>(K::Empty)},
        {"lone plus", parse<u32>("+", 10) == err<u32>(K::InvalidDigit)},
        {"lone minus unsigned", parse<u32>("-", 10) == err<u32>(K::InvalidDigit)},
        {"lone minus signed", parse<i32>("-", 10) == err<i32>(K::InvalidDigit)},
        {"minus for unsigned", parse<u64>("-1", 10) == err<u64>(K::InvalidDigit)},
        {"minus zero for unsigned", parse<u8>("-0", 10) == err<u8>(K::InvalidDigit)},
        {"minus zero signed", parse<i16>("-0", 10) == ok<i16>(0)},
        {"plus zero", parse<u16>("+0", 10) == ok<u16>(0)},
        {"plus hex", parse<u8>("+ff", 16) == ok<u8>(255)},
        {"upper hex", parse<u8>("FF", 16) == ok<u8>(255)},
        {"mixed case 36", parse<u32>("zZ", 36) == ok<u32>(1295)},
        {"double sign", parse<i32>("--1", 10) == err<i32>(K::InvalidDigit)},
        {"plus minus", parse<i32>("+-1", 10) == err<i32>(K::InvalidDigit)},
        {"minus plus", parse<i32>("-+1", 10) == err<i32>(K::InvalidDigit)},
        {"leading space", parse<i32>(" 1", 10) == err<i32>(K::InvalidDigit)},
        {"trailing space", parse<i32>("1 ", 10) == err<i32>(K::InvalidDigit)},
        {"hex prefix", parse<u32>("0x10", 16) == err<u32>(K::InvalidDigit)},
        {"digit above radix", parse<u32>("102", 2) == err<u32>(K::InvalidDigit)},
        {"letter in decimal", parse<u32>("1a", 10) == err<u32>(K::InvalidDigit)},
        {"nul byte", parse<u32>(std::string("1\0", 2), 10) == err<u32>(K::InvalidDigit)},
        {"utf-8 letter", parse<u32>("\xc3\xa9", 36) == err<u32>(K::InvalidDigit)},
        {"bytes beside letters", parse<u32>("@", 36) == err<u32>(K::InvalidDigit) &&
                                     parse<u32>("[", 36) == err<u32>(K::InvalidDigit) &&
                                     parse<u32>("`", 36) == err<u32>(K::InvalidDigit) &&
                                     parse<u32>("{", 36) == err<u32>(K::InvalidDigit) &&
                                     parse<u32>(":", 36) == err<u32>(K::InvalidDigit) &&
                                     parse<u32>("/", 36) == err<u32>(K::InvalidDigit)},
        // Leading zeros past the overflow-free length never overflow.
        {"leading zeros", parse<u8>("0000000000000000000000255", 10) == ok<u8>(255)},
        {"leading zeros negative", parse<i8>("-00000000000000000000128", 10) == ok<i8>(-128)},
        // Limits.
        {"i8 min", parse<i8>("-128", 10) == ok<i8>(-128)},
        {"i8 below min", parse<i8>("-129", 10) == err<i8>(K::NegOverflow)},
        {"i8 above max", parse<i8>("128", 10) == err<i8>(K::PosOverflow)},
        {"i8 max with plus", parse<i8>("+127", 10) == ok<i8>(127)},
        {"u8 above max", parse<u8>("256", 10) == err<u8>(K::PosOverflow)},
        {"i8 binary min", parse<i8>("-10000000", 2) == ok<i8>(-128)},
        {"u64 max hex", parse<u64>("ffffffffffffffff", 16) == ok<u64>(~u64{0})},
        {"u64 max decimal", parse<u64>("18446744073709551615", 10) == ok<u64>(~u64{0})},
        {"u64 above max decimal", parse<u64>("18446744073709551616", 10) == err<u64>(K::PosOverflow)},
        {"i64 min", parse<i64>("-9223372036854775808", 10) == ok<i64>(INT64_MIN)},
        {"i64 below min", parse<i64>("-9223372036854775809", 10) == err<i64>(K::NegOverflow)},
        // 17 hexadecimal digits overflow 64 bits...
        {"17 hex digits", parse<u64>("10000000000000000", 16) == err<u64>(K::PosOverflow)},
        // ...but an invalid 17th character is reported first...
        {"invalid 17th", parse<u64>("1000000000000000g", 16) == err<u64>(K::InvalidDigit)},
        {"invalid 17th signed", parse<i64>("-8000000000000000g", 16) == err<i64>(K::InvalidDigit)},
        // ...and an overflow before an invalid digit wins.
        {"overflow then invalid", parse<u64>("10000000000000000g", 16) == err<u64>(K::PosOverflow)},
        {"neg overflow then invalid", parse<i64>("-80000000000000001g", 16) == err<i64>(K::NegOverflow)},
    };
    // A failed EXPECT does not stop the loop, so one run names every broken rule.
    for (const auto& c : cases) EXPECT_TRUE(c.pass) << c.what;
}

TEST(IntParse, WideLimits) {
    const u128 u128_max = ~u128{0};
    // The shift is done unsigned because 2^127 does not fit i128; the cast then turns that bit
    // pattern into the minimum.
    const i128 i128_min = static_cast<i128>(u128{1} << 127);
    const i128 i128_max = static_cast<i128>(u128_max >> 1);
    EXPECT_TRUE(parse<u128>("340282366920938463463374607431768211455", 10) == ok<u128>(u128_max));
    EXPECT_TRUE(parse<u128>("340282366920938463463374607431768211456", 10) == err<u128>(K::PosOverflow));
    // 32 hexadecimal digits of 4 bits fill exactly 128 bits, as do 128 binary ones. One more
    // binary digit has to overflow.
    EXPECT_TRUE(parse<u128>(std::string(32, 'f'), 16) == ok<u128>(u128_max));
    EXPECT_TRUE(parse<u128>(std::string(128, '1'), 2) == ok<u128>(u128_max));
    EXPECT_TRUE(parse<u128>(std::string(129, '1'), 2) == err<u128>(K::PosOverflow));
    EXPECT_TRUE(parse<i128>("-170141183460469231731687303715884105728", 10) == ok<i128>(i128_min));
    EXPECT_TRUE(parse<i128>("-170141183460469231731687303715884105729", 10) == err<i128>(K::NegOverflow));
    EXPECT_TRUE(parse<i128>("170141183460469231731687303715884105727", 10) == ok<i128>(i128_max));
    EXPECT_TRUE(parse<i128>("170141183460469231731687303715884105728", 10) == err<i128>(K::PosOverflow));
    // A one followed by 127 zeros is 2^127, which fits only with the minus sign.
    EXPECT_TRUE(parse<i128>("-" + std::string(1, '1') + std::string(127, '0'), 2) == ok<i128>(i128_min));
}

// Calls from_str and from_str_radix directly with built-in type names, where the other tests
// mostly go through parse. The third input is 2^63, one above the largest long long.
TEST(IntParse, ConvenienceEntryPoints) {
    auto a = num::from_str<int>("-42");
    ASSERT_TRUE(a.is_ok());
    EXPECT_EQ(a.value_unchecked(), -42);
    auto b = num::from_str_radix<unsigned long long>("zz", 36);
    ASSERT_TRUE(b.is_ok());
    EXPECT_EQ(b.value_unchecked(), 1295u);
    auto c = num::from_str<long long>("9223372036854775808");
    ASSERT_TRUE(c.is_err());
    EXPECT_EQ(c.error_unchecked().kind(), K::PosOverflow);
    EXPECT_EQ(lumo_test::fmt<"{}">(c.error_unchecked()), "number too large to fit in target type");
}

// The location check computes its expected line as __LINE__ - 2, so the lambda that panics must
// stay exactly two lines above it. Even a comment or blank line put between them makes the test
// fail.
TEST(IntParse, RadixOutsideTwoToThirtySixPanicsWithTheRadixInDecimal) {
    // 1 and 37 are the nearest values outside the range. The last one is the largest u32 and must
    // be printed unsigned, not as -1.
    for (u32 radix : {0u, 1u, 37u, 100u, 4294967295u}) {
        auto msg = lumo_test::panic_message([radix] { (void)parse<u32>("1", radix); });
        EXPECT_EQ(msg, "from_ascii_bytes_radix: radix must lie in the range `[2, 36]` - found " + std::to_string(radix));
    }
    // Even empty input is checked for the radix first.
    EXPECT_TRUE(lumo_test::panic_message([] { (void)num::from_str_radix<i8>("", 37); }).has_value());
    // The panic names the caller.
    auto loc = lumo_test::panic_location([] { (void)num::from_str_radix<u64>("7", 40); });
    ASSERT_TRUE(loc.has_value());
    EXPECT_NE(loc->find("num_parse_test.cpp:" + std::to_string(__LINE__ - 2) + ":"), std::string::npos) << *loc;
    // Both ends of the range are accepted.
    for (u32 radix : {2u, 36u}) EXPECT_TRUE(parse<u8>("1", radix) == ok<u8>(1));
}

// ---------------------------------------------------------------------------------------------
// One rule for every width: round trips and the values just past each limit.

template <class T>
class IntParseTyped : public ::testing::Test {};
using IntTypes = ::testing::Types<signed char, short, int, long, long long, __int128, unsigned char, unsigned short,
                                  unsigned int, unsigned long, unsigned long long, unsigned __int128>;
// long and long long are distinct types even where they have the same width, so both are listed to
// instantiate the templates for each.
TYPED_TEST_SUITE(IntParseTyped, IntTypes);

// Takes the lowest digit first and inserts it at the front: 255 in base 16 gives 'f', leaves 15,
// then gives 'f' again. U must be unsigned.
template <class U>
std::string digits_of(U v, u32 radix) {
    std::string s;
    // The body runs once before the test, so zero becomes "0" and not an empty string.
    do {
        s.insert(s.begin(), DIGITS[static_cast<unsigned>(v % radix)]);
        v /= radix;
    } while (v != 0);
    return s;
}

TYPED_TEST(IntParseTyped, LimitsRoundTripAndOneBeyondOverflows) {
    using T = TypeParam;
    using Tr = num::IntTraits<T>;
    using U = typename Tr::Unsigned;
    for (u32 radix = 2; radix <= 36; ++radix) {
        // Kept in the unsigned type so that max + 1 below can hold the magnitude of MIN for signed
        // types.
        U max = static_cast<U>(Tr::MAX_VALUE);
        std::string max_text = digits_of(max, radix);
        EXPECT_TRUE(parse<T>(max_text, radix) == ok<T>(Tr::MAX_VALUE)) << radix;
        EXPECT_TRUE(parse<T>("+" + max_text, radix) == ok<T>(Tr::MAX_VALUE)) << radix;
        // MAX + 1 spelled with one more unit in the last digit, carrying as needed.
        std::string above = max_text;
        // The increment works on the text because MAX + 1 does not fit an unsigned T. For i8 in
        // base 16, "7f" rolls the f to 0 and carries, giving "80". For u8 in base 2, all eight
        // ones roll over and a leading 1 is inserted, giving "100000000".
        usize i = above.size();
        for (;;) {
            if (i == 0) {
                above.insert(above.begin(), '1');
                break;
            }
            --i;
            usize d = static_cast<usize>(std::string(DIGITS).find(above[i]));
            if (d + 1 < radix) {
                above[i] = DIGITS[d + 1];
                break;
            }
            above[i] = '0';
        }
        EXPECT_TRUE(parse<T>(above, radix) == err<T>(K::PosOverflow)) << radix << " " << above;
        // A trailing zero multiplies by the radix, which is at least 2, so the result is past the
        // limit in every base.
        EXPECT_TRUE(parse<T>(max_text + "0", radix) == err<T>(K::PosOverflow)) << radix;
        if constexpr (Tr::IS_SIGNED) {
            std::string min_text = digits_of(static_cast<U>(max + 1), radix);
            min_text.insert(min_text.begin(), '-');
            EXPECT_TRUE(parse<T>(min_text, radix) == ok<T>(Tr::MIN_VALUE)) << radix;
            EXPECT_TRUE(parse<T>(min_text + "0", radix) == err<T>(K::NegOverflow)) << radix;
        } else {
            EXPECT_TRUE(parse<T>("-0", radix) == err<T>(K::InvalidDigit));
        }
    }
}

TYPED_TEST(IntParseTyped, RandomValuesRoundTripThroughFormatting) {
    using T = TypeParam;
    using U = typename num::IntTraits<T>::Unsigned;
    // The fixed seed depends on width and signedness, so signed and unsigned types of one size
    // draw different values and a failure can be repeated.
    std::mt19937_64 rng(sizeof(T) * 3 + num::IntTraits<T>::IS_SIGNED);
    for (int i = 0; i < 3000; ++i) {
        u128 raw = (static_cast<u128>(rng()) << 64) | rng();
        // The random shift of 0 to 127 varies the magnitude, so small values with few digits turn
        // up beside full-width ones. Going through U keeps the low bits, and the top one makes a
        // signed value negative.
        T v = static_cast<T>(static_cast<U>(raw >> (rng() % 128)));
        ASSERT_TRUE(parse<T>(lumo_test::fmt<"{}">(v), 10) == ok<T>(v));
        // Hexadecimal and binary formatting show the bit pattern of a negative value, so the text
        // is parsed as U: -1 in i8 prints as "ff" and has to come back as 255.
        ASSERT_TRUE(parse<U>(lumo_test::fmt<"{:x}">(v), 16) == ok<U>(static_cast<U>(v)));
        ASSERT_TRUE(parse<U>(lumo_test::fmt<"{:b}">(v), 2) == ok<U>(static_cast<U>(v)));
        ASSERT_TRUE(parse<T>(lumo_test::fmt<"{:+}">(v), 10) == ok<T>(v));
    }
}

TYPED_TEST(IntParseTyped, MatchesTheReferenceInEveryRadix) {
    using T = TypeParam;
    std::mt19937_64 rng(sizeof(T) * 11 + num::IntTraits<T>::IS_SIGNED);
    for (u32 radix = 2; radix <= 36; ++radix) {
        // Long enough to pass the overflow point of base 2 for 128 bits.
        usize max_len = num::IntTraits<T>::BIT_COUNT + 8;
        for (int i = 0; i < 1500; ++i) {
            // Every fourth input may grow to max_len; the rest have an upper bound of 8 to 47.
            // These are bounds for the digit part, and random_input adds its prefix on top.
            std::string s = random_input(rng, radix, i % 4 == 0 ? max_len : 8 + static_cast<usize>(rng() % 40));
            Outcome<T> got = parse<T>(s, radix), want = ref_parse<T>(s, radix);
            ASSERT_TRUE(got == want) << "radix " << radix << " input \"" << s << "\": got " << show(got) << ", want "
                                     << show(want);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// strtoull / strtoll for 64 bits, every radix, on input both accept the same way (digits with
// an optional sign; no whitespace, no "0x").

TEST(IntParseDifferential, MatchesStrtoullAndStrtoll) {
    std::mt19937_64 rng(64);
    for (u32 radix = 2; radix <= 36; ++radix) {
        for (int i = 0; i < 4000; ++i) {
            std::string s;
            unsigned shape = static_cast<unsigned>(rng() % 4);
            if (shape == 0) s += '-';
            if (shape == 1) s += '+';
            // At least one digit, because strtoll consumes nothing from a bare sign and the check
            // on end would fail. Up to 70 digits passes 64 bits even in base 2.
            usize len = 1 + static_cast<usize>(rng() % 70);
            for (usize k = 0; k < len; ++k) s += DIGITS[rng() % radix];
            if (radix == 16 && s.find_first_of("xX") != std::string::npos) continue;

            // strtoll sets errno on overflow but does not clear it on success, so a value left
            // from an earlier round would look like an overflow.
            errno = 0;
            char* end = nullptr;
            long long sv = std::strtoll(s.c_str(), &end, static_cast<int>(radix));
            ASSERT_EQ(*end, '\0');
            // On ERANGE strtoll returns the nearest limit, so the sign of sv tells which way it
            // overflowed.
            Outcome<i64> want_s = errno == ERANGE ? err<i64>(sv < 0 ? K::NegOverflow : K::PosOverflow) : ok<i64>(sv);
            ASSERT_TRUE(parse<i64>(s, radix) == want_s) << radix << " " << s;
            // Repeated for long long, which may be a different type from i64. The expected outcome
            // is rebuilt because Outcomes of different types do not compare.
            ASSERT_TRUE(parse<long long>(s, radix) == (want_s.error ? err<long long>(*want_s.error) : ok<long long>(sv)));

            // strtoull accepts a minus and negates in unsigned arithmetic, while the parser
            // rejects it for unsigned types. The two cannot be compared here, so the rejection is
            // checked alone.
            if (s[0] == '-') {
                EXPECT_TRUE(parse<u64>(s, radix) == err<u64>(K::InvalidDigit));
                continue;
            }
            // Needed a second time: 9223372036854775808 overflows strtoll and sets ERANGE, yet is
            // a valid u64.
            errno = 0;
            unsigned long long uv = std::strtoull(s.c_str(), &end, static_cast<int>(radix));
            Outcome<u64> want_u = errno == ERANGE ? err<u64>(K::PosOverflow) : ok<u64>(uv);
            ASSERT_TRUE(parse<u64>(s, radix) == want_u) << radix << " " << s;
        }
    }
}

}  // namespace
