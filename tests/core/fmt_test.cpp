// The formatting engine: template bytes, rendering, padding, pointers and capacity estimates.
#include <lumo/core/fmt/fmt.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace fmt = lumo::core::fmt;
using lumo::Str;
using lumo::u8;
using lumo::usize;
using lumo_test::render;

namespace {

// S is the format string and N the number of arguments a call would pass, count arguments
// included, so {:1$} needs N = 2. The copy stops at compiled.len, which makes the vector
// comparison check the length of the encoding as well as its bytes.
template <fmt::FixedString S, usize N>
std::vector<u8> bytes_of() {
    using T = fmt::detail::Template<S, N>;
    const u8* b = fmt::detail::TemplateBytes<S, N>::bytes.b;
    return std::vector<u8>(b, b + T::compiled.len);
}

// Each part may be a braced byte list or the result of text(), so control bytes and literals can
// alternate in the order in which the template stores them.
std::vector<u8> concat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// strlen leaves out the terminating NUL. A zero in an expected vector is therefore written out by
// hand as part of the encoding.
std::vector<u8> text(const char* s) { return std::vector<u8>(s, s + std::strlen(s)); }

struct TemplateCase {
    const char* name;
    std::vector<u8> actual;
    std::vector<u8> expected;
};

// Sinks that do not check what they are given: whatever they receive is what the library let
// through. RawSink encodes characters without a check; TextOnlySink takes the default
// write_char().
class RawSink final : public fmt::Write {
public:
    std::string text;
    fmt::Result write_str(Str s) override {
        text.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }
    fmt::Result write_char(lumo::Char c) override {
        // Four bytes hold the longest UTF-8 sequence. The encoder runs while the arguments of
        // append are evaluated, so buf is filled before append reads it, and the returned length
        // says how much of it counts.
        char buf[4];
        text.append(buf, fmt::encode_utf8_unchecked(c, buf));
        return lumo::core::result::Ok();
    }
};
class TextOnlySink final : public fmt::Write {
public:
    std::string text;
    fmt::Result write_str(Str s) override {
        text.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }
};

}  // namespace

TEST(TemplateBuilder, EncodesTheDocumentedTemplatesByteForByte) {
    // A short literal is preceded by its length: "failed printing to " has 19 characters, hence
    // 0x13. A placeholder without options is the single byte 0xC0, and 0x00 ends the template.
    // {:x} is also a bare 0xC0, because the choice of hex lives in the argument slot and not in
    // the bytes. Widths appear as numbers, 0x04 for {:4} and 0x22 for the 34 of {:#034x}.
    const TemplateCase cases[] = {
        {"two default placeholders after text", bytes_of<"failed printing to {}: {}", 2>(),
         concat({{0x13}, text("failed printing to "), {0xC0, 0x02}, text(": "), {0xC0, 0x00}})},
        {"placeholders in a row", bytes_of<"stopped (not terminated) by signal: {}{}", 2>(),
         concat({{0x24}, text("stopped (not terminated) by signal: "), {0xC0, 0xC0, 0x00}})},
        {"alternate hex", bytes_of<"unrecognised wait status: {} {:#x}", 2>(),
         concat({{0x1A}, text("unrecognised wait status: "), {0xC0, 0x01}, text(" "),
                 {0xC1, 0x20, 0x00, 0x80, 0x60, 0x00}})},
        {"width", bytes_of<"{:4}: ", 1>(),
         concat({{0xC3, 0x20, 0x00, 0x00, 0x68, 0x04, 0x00, 0x02}, text(": "), {0x00}})},
        {"width from a count slot", bytes_of<"{:1$}", 2>(), {0xD3, 0x20, 0x00, 0x00, 0x68, 0x01, 0x00, 0x00}},
        {"fill, left alignment, counted width", bytes_of<".{:0<1$}", 2>(),
         {0x01, '.', 0xD3, 0x30, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00}},
        {"alternate zero-filled width", bytes_of<"TypeId({:#034x})", 1>(),
         concat({{0x07}, text("TypeId("), {0xC3, 0x20, 0x00, 0x80, 0x69, 0x22, 0x00, 0x01}, text(")"), {0x00}})},
        {"escaped braces around a placeholder", bytes_of<"\\u{{{:x}}}", 1>(),
         concat({{0x03}, text("\\u{"), {0xC0, 0x01}, text("}"), {0x00}})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// A placeholder without an index takes the slot the counter points at, and each placeholder leaves
// the counter one past the slot it used. The encoder must follow the same rule as the renderer, or
// values would land in the wrong places.
TEST(TemplateBuilder, ExplicitIndicesOnlyWhereTheCounterDiffers) {
    // {1} then {0}: slot 1 needs an index; the counter is then 2, so slot 0 needs one too.
    EXPECT_EQ((bytes_of<"{1}{0}", 2>()), (std::vector<u8>{0xC8, 0x01, 0x00, 0xC8, 0x00, 0x00, 0x00}));
    // {0} {0:x}: the second use of argument 0 with another capability gets slot 1, which the
    // counter already points at.
    EXPECT_EQ((bytes_of<"{0}{0:x}", 1>()), (std::vector<u8>{0xC0, 0xC0, 0x00}));
    // One argument gives two slots here, since a slot stands for an argument together with the
    // capability used to print it.
    EXPECT_EQ((fmt::detail::Template<"{0}{0:x}", 1>::compiled.nslots), 2u);
    // The same argument with the same capability shares its slot.
    EXPECT_EQ((bytes_of<"{0}{0}", 1>()), (std::vector<u8>{0xC0, 0xC8, 0x00, 0x00, 0x00}));
    // With one shared slot, the counter stands at 1 after the first use. The second use has to
    // name slot 0 again, which is the 0xC8, 0x00, 0x00 in the bytes above.
    EXPECT_EQ((fmt::detail::Template<"{0}{0}", 1>::compiled.nslots), 1u);
}

TEST(TemplateBuilder, PrecisionStarTakesTheCountBeforeTheValue) {
    // {:.*}: slot 0 is the precision count, slot 1 the value.
    EXPECT_EQ((bytes_of<"{:.*}", 2>()),
              (std::vector<u8>{0xED, 0x20, 0x00, 0x00, 0x70, 0x00, 0x00, 0x01, 0x00, 0x00}));
}

TEST(TemplateBuilder, LongLiteralsUseTheLongRun) {
    // The two rows are joined into one literal of 2 * 70 = 140 characters, too long for the
    // one-byte form used in the cases above.
    auto b = bytes_of<"0123456789012345678901234567890123456789012345678901234567890123456789"
                      "0123456789012345678901234567890123456789012345678901234567890123456789{}",
                      1>();
    // Three bytes introduce the run, 140 carry the text, and the last two are the placeholder and
    // the end mark. This is an ASSERT because the checks below index into the vector.
    ASSERT_EQ(b.size(), 3u + 140u + 2u);
    EXPECT_EQ(b[0], 0x80);
    // The length takes two bytes, low byte first: 140 + 0 * 256.
    EXPECT_EQ(b[1], 140);
    EXPECT_EQ(b[2], 0);
    // The text fills positions 3 to 142, so the placeholder comes at 3 + 140 = 143.
    EXPECT_EQ(b[143], 0xC0);
}

TEST(Arguments, StaticFormCarriesTheLengthInTheSecondWord) {
    fmt::Arguments empty = fmt::format_args<"">();
    // For a static text the second word is twice the length plus one, so even the empty text gives
    // 2 * 0 + 1 = 1 and not zero.
    EXPECT_EQ(empty.word1(), 1u);
    EXPECT_EQ(render(empty), "");
    fmt::Arguments a = fmt::format_args<"012345678901234567890123456789012345678901234567890123456789012345">();
    // 66 characters give 2 * 66 + 1 = 133.
    EXPECT_EQ(a.word1(), 133u);
    EXPECT_EQ(render(a).size(), 66u);
    // Escaped braces alone make no placeholder: still the static form, unescaped.
    fmt::Arguments braces = fmt::format_args<"{{}}">();
    // The next check dereferences the option, so the test has to stop here if it is empty.
    ASSERT_TRUE(braces.as_str().is_some());
    EXPECT_EQ(std::string(braces.as_str()->data(), braces.as_str()->len()), "{}");
}

TEST(Arguments, AsStrNeverLooksIntoATemplate) {
    Str s("x");
    // The message would render as plain "x", but the text comes from an argument. as_str() answers
    // for the static form and does not try to work out what a template would print.
    auto fa = fmt::format_args<"{}">(s);
    EXPECT_TRUE(fmt::Arguments(fa).as_str().is_none());
}

namespace {

// A formatting function that records which slot it was called for.
struct Tag {
    const char* name;
};
// The value arrives without its type, so the cast is valid just for slots made from the address of
// a Tag, as the from_fn calls below do. Writing the tag's name shows in the output which slot the
// renderer picked.
fmt::Result tag_fmt(const void* v, fmt::Formatter& f) { return f.write_str(static_cast<const Tag*>(v)->name); }

}  // namespace

TEST(Render, WalksRuntimeTemplatesWithImplicitAndExplicitIndices) {
    Tag a{"a"}, b{"b"}, c{"c"};
    // The templates below are written by hand, so the renderer is tested without the compile-time
    // builder. All of them share these three slots.
    fmt::Argument slots[] = {fmt::Argument::from_fn(&a, tag_fmt), fmt::Argument::from_fn(&b, tag_fmt),
                             fmt::Argument::from_fn(&c, tag_fmt)};
    const u8 only_end[] = {0x00};
    const u8 two_default[] = {0xC0, 0xC0, 0x00};
    // The explicit index 1 also moves the counter, so the default placeholder after it takes slot
    // 2 and the result is "bc", not "ba".
    const u8 explicit_then_default[] = {0xC8, 0x01, 0x00, 0xC0, 0x00};
    // The run length is 3, stored low byte first in the two bytes after 0x80. Rendering has to
    // skip exactly that much text to find the placeholder behind it.
    const u8 long_run[] = {0x80, 0x03, 0x00, 'x', 'y', 'z', 0xC0, 0x00};
    // Control bytes 0x81-0xBF are treated as placeholders by their low six bits.
    const u8 odd_control[] = {0x88, 0x02, 0x00, 0x00};
    EXPECT_EQ(render(fmt::Arguments::new_v1(only_end, slots)), "");
    EXPECT_EQ(render(fmt::Arguments::new_v1(two_default, slots)), "ab");
    EXPECT_EQ(render(fmt::Arguments::new_v1(explicit_then_default, slots)), "bc");
    EXPECT_EQ(render(fmt::Arguments::new_v1(long_run, slots)), "xyza");
    // 0x88 has the same low six bits as 0xC8, so the two bytes after it are read as index 2.
    EXPECT_EQ(render(fmt::Arguments::new_v1(odd_control, slots)), "c");
}

TEST(Render, CountSlotsSupplyWidthAndPrecision) {
    Str s("abcdef");
    // The width is argument 1, after the value: 8 minus 6 characters leaves two spaces on the
    // right, the default side for a text.
    EXPECT_EQ(lumo_test::fmt<"[{:1$}]">(s, 8), "[abcdef  ]");
    // With .* the count is passed before the value, the reverse of the order above.
    EXPECT_EQ(lumo_test::fmt<"[{:.*}]">(3, s), "[abc]");
    // Precision is applied before width: the text is first cut to "ab", then padded from 2 to 5
    // characters.
    EXPECT_EQ(lumo_test::fmt<"[{:>1$.2$}]">(s, 5, 2), "[   ab]");
}

TEST(Render, CountAbove65535Panics) {
    // The count is a run-time argument, so its size can be checked no earlier than rendering.
    // 65535 is the largest value of the 16-bit width that FormattingOptions takes, and 70000
    // panics instead of being cut down to fit.
    auto msg = lumo_test::panic_message([] {
        Str s("x");
        (void)render(fmt::format_args<"{:1$}">(s, 70000));
    });
    EXPECT_EQ(msg, "Formatting argument out of range");
}

namespace {
struct FailSecond {};
// Shared between the Display specialisation below and the test that uses it. The test sets it to
// zero first, because the count would otherwise carry over when the test is repeated in one
// process.
int fail_calls = 0;
}  // namespace
template <>
struct fmt::Display<FailSecond> {
    static fmt::Result fmt(const FailSecond&, fmt::Formatter& f) {
        // The second call since the reset is the one that fails, and it writes nothing before it
        // does, so the sink's text shows exactly where rendering stopped.
        if (++fail_calls == 2) return lumo::core::result::Err(fmt::Error{});
        return f.write_str("v");
    }
};

TEST(Render, FirstErrorStopsRenderingAndKeepsEarlierOutput) {
    fail_calls = 0;
    FailSecond x;
    lumo_test::StringSink sink;
    // The pieces run "a", "v", "b", then the second argument fails. The final "c" is missing from
    // the sink, and the earlier pieces are not taken back.
    auto r = fmt::write<"a{}b{}c">(sink, x, x);
    EXPECT_TRUE(r.is_err());
    EXPECT_EQ(sink.text, "avb");
    // Here the error comes from the sink and not from a formatting function. It has to reach the
    // caller in the same way, and no part of "12345" may be left in the text.
    lumo_test::FailingSink refusing(3);
    Str s("12345");
    EXPECT_TRUE((fmt::write<"ab{}">(refusing, s)).is_err());
    EXPECT_EQ(refusing.text, "ab");
}

struct PadCase {
    std::string actual;
    const char* expected;
};

TEST(Pad, TextsHonourFillAlignmentWidthAndPrecision) {
    Str ab("ab");
    Str hello("h\xC3\xA9llo");
    Str xyz("xyz");
    Str e_acute("\xC3\xA9");
    // Width and precision count characters, not bytes: {:.2} keeps three bytes of "h\xC3\xA9llo",
    // and {:*^7} puts three stars on each side of a two-byte character. When centring leaves an
    // odd number of fills, the extra one goes to the right, so 5 - 2 = 3 splits into 1 and 2. The
    // expected euro-sign text is written as two literals because the "a" and "b" would otherwise
    // be read as further hex digits of the escape.
    const PadCase cases[] = {
        {lumo_test::fmt<"{:>5}">(ab), "   ab"},
        {lumo_test::fmt<"{:^5}">(ab), " ab  "},
        {lumo_test::fmt<"{:5}">(ab), "ab   "},
        {lumo_test::fmt<"{:<5}">(ab), "ab   "},
        {lumo_test::fmt<"{:1}">(ab), "ab"},
        {lumo_test::fmt<"{:.2}">(hello), "h\xC3\xA9"},
        {lumo_test::fmt<"{:.0}">(hello), ""},
        {lumo_test::fmt<"{:.10}">(hello), "h\xC3\xA9llo"},
        {lumo_test::fmt<"{:5.1}">(xyz), "x    "},
        {lumo_test::fmt<"{:*^7}">(e_acute), "***\xC3\xA9***"},
        {lumo_test::fmt<"{:\xE2\x82\xAC>4}">(ab), "\xE2\x82\xAC\xE2\x82\xAC" "ab"},
        {lumo_test::fmt<"{:>8}">(true), "    true"},
        {lumo_test::fmt<"{:-^6}">(lumo::Char(U'\u00e9')), "--\xC3\xA9---"},
        {lumo_test::fmt<"{}">(lumo::Char(U'\U0001F600')), "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Pad, CountsCharactersOfLongTextsByLeadBytes) {
    // 40 two-byte characters: the word-at-a-time count must agree with the byte walk.
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\xC3\xA9";
    Str t(s.data(), s.size());
    // The text has 40 characters in 80 bytes. Width 42 therefore adds two spaces, while a count of
    // bytes would add none.
    EXPECT_EQ(lumo_test::fmt<"{:>42}">(t), "  " + s);
}

TEST(Pad, FillWrittenWithWriteCharAndTextWithOneWriteStr) {
    // The sink counts its calls by kind, so this test fixes how the output is delivered and not
    // just what it says: three fill characters one by one, then "ab" in one piece.
    lumo_test::StringSink sink;
    Str ab("ab");
    ASSERT_TRUE((fmt::write<"{:>5}">(sink, ab)).is_ok());
    EXPECT_EQ(sink.char_calls, 3);
    EXPECT_EQ(sink.str_calls, 1);
}

TEST(Pointer, MinimalDigitsOrSixteenInTheAlternateForm) {
    // The addresses in this test are made from integers to get known digits. They are printed as
    // numbers and not read through.
    auto* p = reinterpret_cast<const void*>(uintptr_t{0x1000});
    EXPECT_EQ(lumo_test::fmt<"{:p}">(p), "0x1000");
    // The alternate form asks for 16 digits, which with the prefix makes 18 characters.
    EXPECT_EQ(lumo_test::fmt<"{:#p}">(p), "0x0000000000001000");
    // An explicit width replaces the 18 of the alternate form, and the zeros grow with it: 20 - 2
    // leaves 18 digits.
    EXPECT_EQ(lumo_test::fmt<"{:#20p}">(p), "0x000000000000001000");
    EXPECT_EQ(lumo_test::fmt<"{:>10p}">(p), "    0x1000");
    auto* z = reinterpret_cast<const void*>(uintptr_t{0});
    // Null is printed like any other address, with the one digit that zero needs.
    EXPECT_EQ(lumo_test::fmt<"{:p}">(z), "0x0");
}

TEST(Pointer, RestoresTheFormatterOptions) {
    struct Probe {};
    auto* p = reinterpret_cast<const void*>(uintptr_t{0xab});
    lumo_test::StringSink sink;
    fmt::FormattingOptions o;
    o.alternate(false);
    fmt::Formatter f(sink, o);
    // The prefix is printed although the alternate flag is off in the options passed in. Whatever
    // the function changes for that must be put back, since the caller goes on using the same
    // formatter; the comparison with o below checks it.
    ASSERT_TRUE(fmt::pointer_fmt_inner(reinterpret_cast<usize>(p), f).is_ok());
    EXPECT_EQ(sink.text, "0xab");
    EXPECT_EQ(f.options(), o);
}

TEST(ErrorValue, DisplayPadsItsTextAndDebugIgnoresTheWidth) {
    fmt::Error e;
    std::string d = lumo_test::fmt<"{:50}">(e);
    // The message has 45 characters, so width 50 adds five spaces on the right.
    EXPECT_EQ(d, std::string("an error occurred when formatting an argument") + std::string(5, ' '));
    EXPECT_EQ(lumo_test::fmt<"{:50?}">(e), "Error");
}

TEST(Arguments, NestedMessagesAreNeverPadded) {
    Str x("x");
    auto inner = fmt::format_args<"<{}>">(x);
    fmt::Arguments a = inner;
    // The inner message prints as three characters although the placeholder asks for ten. Display
    // and Debug of a message also give the same text, without quotes.
    EXPECT_EQ(lumo_test::fmt<"{:>10}|{:?}">(a, a), "<x>|<x>");
}

TEST(EstimatedCapacity, TwiceTheLiteralsUnlessAShortMessageStartsWithAnArgument) {
    Str x("x");
    struct Case {
        lumo::core::option::Option<usize> actual;
        usize expected;
    };
    // The estimate is returned as a number in an option, so the table keeps no reference to the
    // message or its arguments.
    auto est = [](fmt::Arguments a) { return a.estimated_capacity(); };
    // Literal bytes are summed over the whole template and doubled: "a" and "bc" make 3, giving 6.
    // With a leading argument, four literal bytes still give 0, while sixteen are enough for 32. A
    // static text needs no room for arguments, so its estimate is its exact length, 11.
    const Case cases[] = {
        {est(fmt::format_args<"{}">(x)), 0},
        {est(fmt::format_args<"abc{}">(x)), 6},
        {est(fmt::format_args<"{}abc">(x)), 0},
        {est(fmt::format_args<"{}0123456789abcdef">(x)), 32},
        {est(fmt::format_args<"{:>4}ab{:x}cd">(x, 1)), 0},
        {est(fmt::format_args<"a{:>4}bc">(x)), 6},
        {est(fmt::format_args<"static text">()), 11},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.actual.is_some());
        EXPECT_EQ(*c.actual, c.expected);
    }
}

TEST(FormattingOptions, DefaultWordAndAccessors) {
    fmt::FormattingOptions o;
    // The default word is not zero: it already holds the space as fill and the mark for "no
    // alignment", which differs from an explicit Left.
    EXPECT_EQ(o.flags(), 0x60000020u);
    EXPECT_TRUE(o.get_align().is_none());
    EXPECT_EQ(o.get_fill(), U' ');
    // All settings share one flags word or sit beside it, so they are set together first and read
    // back afterwards. A setter that disturbed another's bits would show in the checks below.
    o.fill(U'\u00e9').align(fmt::Alignment::Center).width(lumo::u16(7)).precision(lumo::u16(3));
    o.sign(fmt::Sign::Plus).alternate(true).sign_aware_zero_pad(true).debug_as_hex(fmt::DebugAsHex::Upper);
    EXPECT_EQ(o.get_fill(), U'\u00e9');
    EXPECT_EQ(*o.get_align(), fmt::Alignment::Center);
    EXPECT_EQ(*o.get_width(), 7);
    EXPECT_EQ(*o.get_precision(), 3);
    EXPECT_EQ(*o.get_sign(), fmt::Sign::Plus);
    EXPECT_TRUE(o.get_alternate());
    EXPECT_TRUE(o.get_sign_aware_zero_pad());
    EXPECT_EQ(*o.get_debug_as_hex(), fmt::DebugAsHex::Upper);
    // Passing None takes a setting back. The precision set above has to survive this, which the
    // check through the Formatter further down relies on.
    o.width(lumo::core::option::None).align(lumo::core::option::None);
    EXPECT_TRUE(o.get_width().is_none());
    EXPECT_TRUE(o.get_align().is_none());
    // Bit 31 survives every rewrite.
    o.set_flags(o.flags() | 0x80000000u);
    o.fill(U'x').align(fmt::Alignment::Left).sign(lumo::core::option::None);
    EXPECT_TRUE(o.flags() & 0x80000000u);

    lumo_test::StringSink sink;
    // The Formatter must report the same values as the options it was built from, including those
    // set before the rewrites above, such as precision 3 and upper-case debug hex.
    fmt::Formatter f(sink, o);
    EXPECT_EQ(f.fill(), U'x');
    EXPECT_TRUE(f.width().is_none());
    EXPECT_EQ(*f.precision(), 3u);
    EXPECT_TRUE(f.alternate());
    EXPECT_TRUE(f.sign_aware_zero_pad());
    EXPECT_TRUE(f.debug_upper_hex());
    EXPECT_FALSE(f.debug_lower_hex());
}

TEST(Pad, MutableAndConstantCStringsDisplayAlike) {
    char buf[] = "h\xC3\xA9llo";
    char* mut = buf;
    const char* con = buf;
    // Five characters in six bytes, so width 7 adds two spaces. The pointer types and the array
    // must all be treated as text, not printed as addresses.
    EXPECT_EQ(lumo_test::fmt<"[{:>7}]">(mut), "[  h\xC3\xA9llo]");
    EXPECT_EQ(lumo_test::fmt<"[{:>7}]">(con), "[  h\xC3\xA9llo]");
    EXPECT_EQ(lumo_test::fmt<"[{:>7}]">(buf), "[  h\xC3\xA9llo]");
    char quoted[] = "a\"b";
    char* quoted_mut = quoted;
    const char* quoted_con = quoted;
    // Debug adds quotes around the text and escapes the one inside it, for both pointer types.
    EXPECT_EQ(lumo_test::fmt<"{:?} {:?}">(quoted_mut, quoted_con), R"("a\"b" "a\"b")");
}

TEST(Pad, ANullCStringPanicsAtTheLibrarysOwnSite) {
    // A formatting function has no caller position: the panic names the header line,
    // repository-relative, whatever the include path.
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*fn)();
        const char* file;
    };
    // The casts choose the overload under test, because a bare nullptr has a type of its own and
    // would be neither of the two pointer types.
    const Case cases[] = {
        {"char* Display", [] { (void)lumo_test::fmt<"{}">(static_cast<char*>(nullptr)); },
         "library/core/include/lumo/core/fmt/capability.hpp:"},
        {"const char* Display", [] { (void)lumo_test::fmt<"{}">(static_cast<const char*>(nullptr)); },
         "library/core/include/lumo/core/fmt/capability.hpp:"},
        {"char* Debug", [] { (void)lumo_test::fmt<"{:?}">(static_cast<char*>(nullptr)); },
         "library/core/include/lumo/core/fmt/debug.hpp:"},
        {"const char* Debug", [] { (void)lumo_test::fmt<"{:?}">(static_cast<const char*>(nullptr)); },
         "library/core/include/lumo/core/fmt/debug.hpp:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lumo_test::panic_message(c.fn), "attempted to make a text from a null pointer") << c.name;
        auto where = lumo_test::panic_location(c.fn);
        ASSERT_TRUE(where.has_value()) << c.name;
        // rfind with position 0 asks whether the location starts with the path. The path ends in a
        // colon, so the line number after it may change freely.
        EXPECT_EQ(where->rfind(c.file, 0), 0u) << c.name << ": " << *where;
    }
}

// A text never holds invalid UTF-8: every way a character is turned into text refuses a value
// that is not a Unicode scalar with one message, at the caller's position where there is one
// and at the library's own line otherwise.
TEST(CharToText, EveryPathRefusesValuesThatAreNotUnicodeScalars) {
    using lumo::Char;
    struct Case {
        const char* name;
        // std::function is needed because the two fill cases capture bad_fill. They ignore the
        // character they are given.
        std::function<void(Char)> run;
    };
    // Setting the fill does not check it, so the refusal has to come when the fill is written.
    // Width 4 makes sure that happens, as "x" and "7" are one character each.
    const fmt::FormattingOptions bad_fill = [] {
        fmt::FormattingOptions o;
        o.fill(0xD800).width(lumo::u16{4});
        return o;
    }();
    const Case cases[] = {
        {"Display", [](Char c) { RawSink s; (void)fmt::write<"{}">(s, c); }},
        {"Display with a width", [](Char c) { RawSink s; (void)fmt::write<"{:>4}">(s, c); }},
        {"Write::write_char", [](Char c) { TextOnlySink s; (void)s.write_char(c); }},
        {"Formatter::write_char", [](Char c) { RawSink s; fmt::Formatter f(s); (void)f.write_char(c); }},
        {"PadAdapter::write_char", [](Char c) {
             RawSink s;
             fmt::builders::PadAdapterState state;
             fmt::builders::PadAdapter pad(s, state);
             (void)pad.write_char(c);
         }},
        {"pad's fill", [&](Char) { RawSink s; fmt::Formatter f(s, bad_fill); (void)f.pad("x"); }},
        {"pad_integral's fill", [&](Char) { RawSink s; fmt::Formatter f(s, bad_fill); (void)f.pad_integral(true, "", "7"); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lumo_test::panic_message([&] { c.run(0xD800); }), "character 0xd800 is not a Unicode scalar value")
            << c.name;
        // The case runs a second time, because message and location are fetched by separate calls.
        auto loc = lumo_test::panic_location([&] { c.run(0xD800); });
        ASSERT_TRUE(loc.has_value()) << c.name;
        EXPECT_TRUE(loc->rfind(__FILE__, 0) == 0 || loc->rfind("library/", 0) == 0) << c.name << ": " << *loc;
    }
    // Formatter::write_char() has a caller.
    const int line = __LINE__ + 1;
    auto loc = lumo_test::panic_location([] { RawSink s; fmt::Formatter f(s); (void)f.write_char(0x110000); });
    // The expected line is computed as the one right after __LINE__, so the declaration of line
    // and the call that panics must stay adjacent; anything put between them breaks this check.
    EXPECT_THAT(loc.value_or(""), ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(line) + ":"));
    EXPECT_EQ(lumo_test::panic_message([] { TextOnlySink s; (void)s.write_char(0xFFFFFFFF); }),
              "character 0xffffffff is not a Unicode scalar value");
    // The values around the holes go through.
    RawSink ok;
    // 0xD7FF and 0xE000 lie on either side of the surrogates, and 0x10FFFF is the last scalar.
    // Each is written bare and then with width 2, which adds one space because the character
    // counts as one however many bytes it takes.
    for (Char c : {Char(0xD7FF), Char(0xE000), Char(0x10FFFF)}) ASSERT_TRUE(fmt::write<"{}{:>2}">(ok, c, c).is_ok());
    EXPECT_EQ(ok.text, "\xED\x9F\xBF \xED\x9F\xBF\xEE\x80\x80 \xEE\x80\x80\xF4\x8F\xBF\xBF \xF4\x8F\xBF\xBF");
    static_assert(fmt::is_scalar(0x10FFFF) && !fmt::is_scalar(0xDFFF) && !fmt::is_scalar(0x110000));
}
