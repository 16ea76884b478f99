// alloc::fmt::format: the up-front capacity estimate, the rendered text, and the panic when a
// formatting function reports an error the String never gave.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::Str;
using lumo::usize;
using lumo::alloc::string::String;
namespace afmt = lumo::alloc::fmt;
namespace cfmt = lumo::core::fmt;

namespace {

std::string s(const String& x) { return std::string(x.as_str().data(), x.len()); }

// Fails every time it is formatted, although the sink accepted everything.
struct Refuses {};
// Writes a text longer than any estimate.
struct Long {
    usize n;
};

}  // namespace

template <>
struct lumo::core::fmt::Display<Refuses> {
    static Result fmt(const Refuses&, Formatter&) { return result::Err(Error{}); }
};
template <>
struct lumo::core::fmt::Display<Long> {
    static Result fmt(const Long& l, Formatter& f) {
        for (usize i = 0; i < l.n; ++i) LUMO_TRY(f.write_char(static_cast<lumo::Char>('a' + i % 26)));
        return result::Ok();
    }
};

TEST(FormatCapacity, EstimateIsTwiceTheLiteralsOrNothingForAShortLeadingArgument) {
    struct Case {
        const char* name;
        lumo::core::option::Option<usize> estimate;
        usize expected;
    };
    const Case cases[] = {
        {"{}", cfmt::format_args<"{}">(1).args().estimated_capacity(), 0},
        {"abc{}", cfmt::format_args<"abc{}">(1).args().estimated_capacity(), 6},
        {"{}abc", cfmt::format_args<"{}abc">(1).args().estimated_capacity(), 0},
        {"{}{}", cfmt::format_args<"{}{}">(1, 2).args().estimated_capacity(), 0},
        {"{} + 16 literal bytes", cfmt::format_args<"{}0123456789abcdef">(1).args().estimated_capacity(), 32},
        {"{} items cost {} at {}", cfmt::format_args<"{} items cost {} at {}">(1, 2, 3).args().estimated_capacity(),
         32},
        {"static text", cfmt::format_args<"static text">().args().estimated_capacity(), 11},
        {"x{:>8}y", cfmt::format_args<"x{:>8}y">(1).args().estimated_capacity(), 4},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.estimate.is_some()) << c.name;
        EXPECT_EQ(*c.estimate, c.expected) << c.name;
    }
}

TEST(FormatCapacity, TheStringStartsWithTheEstimate) {
    // "{}" reserves nothing: the first write grows the empty String to the byte minimum.
    EXPECT_EQ(afmt::format<"{}">(Str("ab")).capacity(), 8u);
    // "abc{}" reserves 6 and "abcx" fits.
    String t = afmt::format<"abc{}">(Str("x"));
    EXPECT_EQ(s(t), "abcx");
    EXPECT_EQ(t.capacity(), 6u);
    // A static text is copied exactly.
    String st = afmt::format<"no placeholders here">();
    EXPECT_EQ(s(st), "no placeholders here");
    EXPECT_EQ(st.capacity(), 20u);
    EXPECT_EQ(afmt::format<"">().capacity(), 0u);
    // Output past the estimate grows as any String does.
    String grown = afmt::format<"ab{}">(Long{100});
    EXPECT_EQ(grown.len(), 102u);
    EXPECT_EQ(s(grown).substr(0, 6), "ababcd");
}

// The String that the plain algorithm builds: the estimate allocated up front, then every write
// appended with the String's own growth.
template <cfmt::FixedString S, class... A>
String reference_format(const A&... args) {
    auto fa = cfmt::format_args<S>(args...);
    String out = String::with_capacity(*fa.args().estimated_capacity());
    lumo::alloc::string::StringWriter w(out);
    EXPECT_TRUE(cfmt::write(w, fa.args()).is_ok());
    return out;
}

TEST(FormatCapacity, EndsWithTheCapacityOfGrowingFromTheEstimate) {
    struct Case {
        const char* name;
        String actual;
        String expected;
    };
    Case cases[] = {
        {"fits the estimate", afmt::format<"abcd{}">(Str("x")), reference_format<"abcd{}">(Str("x"))},
        {"one growth", afmt::format<"ab{}">(Long{10}), reference_format<"ab{}">(Long{10})},
        {"several growths", afmt::format<"{}-{}-{}">(Long{9}, Long{20}, Long{40}),
         reference_format<"{}-{}-{}">(Long{9}, Long{20}, Long{40})},
        {"past the stack stage", afmt::format<"ab{}cd{}">(Long{500}, Long{300}),
         reference_format<"ab{}cd{}">(Long{500}, Long{300})},
        {"large estimate", afmt::format<"0123456789012345678901234567890123456789{}">(Long{700}),
         reference_format<"0123456789012345678901234567890123456789{}">(Long{700})},
        {"characters", afmt::format<"{}{}{}">(lumo::Char(U'\u00e9'), lumo::Char(U'x'), Long{30}),
         reference_format<"{}{}{}">(lumo::Char(U'\u00e9'), lumo::Char(U'x'), Long{30})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s(c.actual), s(c.expected)) << c.name;
        EXPECT_EQ(c.actual.capacity(), c.expected.capacity()) << c.name;
    }
}

TEST(FormatText, RendersEveryArgumentInOrder) {
    EXPECT_EQ(s(afmt::format<"{} items cost {} at {}">(3, Str("apples"), lumo::u64{18446744073709551615ull})),
              "3 items cost apples at 18446744073709551615");
    EXPECT_EQ(s(afmt::format<"{1}-{0}-{1}">(Str("a"), Str("b"))), "b-a-b");
    EXPECT_EQ(s(afmt::format<"{:>6}|{:<4}|{:^5}">(42, Str("ab"), Str("c"))), "    42|ab  |  c  ");
    EXPECT_EQ(s(afmt::format<"{:#x} {:?}">(255, Str("q\""))), "0xff \"q\\\"\"");
    EXPECT_EQ(s(afmt::format(cfmt::format_args<"{}{}">(String::from("é"), U'x'))), "éx");
}

TEST(FormatText, PiecesOfEveryShortLengthArriveWhole) {
    // The staging writer copies pieces of up to 16 bytes in words that overlap: every length
    // from 0 to 40, alone and after an odd-length prefix, must arrive byte for byte.
    const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    for (usize n = 0; n <= source.size(); ++n) {
        Str piece(source.data(), n);
        EXPECT_EQ(s(afmt::format<"{}">(piece)), source.substr(0, n)) << n;
        EXPECT_EQ(s(afmt::format<"xyz{}|{}">(piece, piece)), "xyz" + source.substr(0, n) + "|" + source.substr(0, n)) << n;
    }
}

TEST(FormatText, WritesIntoAnExistingString) {
    String t = String::from("log: ");
    ASSERT_TRUE(afmt::write<"{} + {} = {}">(t, 1, 2, 3).is_ok());
    ASSERT_TRUE(afmt::write<"!">(t).is_ok());
    EXPECT_EQ(s(t), "log: 1 + 2 = 3!");
}

TEST(FormatError, AFormattingFunctionThatFailsPanics) {
    auto msg = lumo_test::panic_message([] { (void)afmt::format<"before {} after">(Refuses{}); });
    EXPECT_EQ(msg, "a formatting trait implementation returned an error when the underlying stream did not: Error");
    String t;
    EXPECT_TRUE(afmt::write<"x{}">(t, Refuses{}).is_err()) << "write() reports it instead";
    EXPECT_EQ(s(t), "x");
}
