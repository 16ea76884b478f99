// Escapes of characters and texts: escape_debug_ext with its quote flags and the Unicode
// properties behind it, escape_default, escape_unicode, and the text iterators.
#include <lumo/core/char_/escape.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/escape.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/sink.hpp"

namespace char_ = lumo::core::char_;
namespace str = lumo::core::str;
using lumo::Char;
using lumo::Str;

namespace {

// Names the code point in failure messages, padded to at least four hex digits, so 0xE9 reads
// U+00E9 and 0x1F600 reads U+1F600. Even a value of eight digits needs only 11 of the 16 bytes,
// terminator included.
std::string hex(Char c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// Everything an escape iterator yields, UTF-8 encoded.
template <class It>
std::string drain(It it) {
    std::string out;
    // The iterator came in by value, so this loop uses up a copy. It stops at the first empty
    // result from next().
    for (auto c = it.next(); c.is_some(); c = it.next()) {
        char buf[4];
        // encode_utf8 returns the number of bytes it wrote, 1 to 4, and append needs that count
        // because buf has no terminator.
        out.append(buf, lumo::core::fmt::encode_utf8(*c, buf));
    }
    return out;
}

// Each row gives a character's debug escape with both quote flags off and with both on. The two
// columns differ only for the quote characters; the backslash and the control characters are
// escaped under either setting.
TEST(CharEscape, DebugExtByCharacterAndQuoteFlags) {
    struct Case {
        Char c;
        const char* neither;  // no quote escaped
        const char* both;     // both quotes escaped
    };
    const Case cases[] = {
        {U'a', "a", "a"},
        {U'\'', "'", "\\'"},
        {U'"', "\"", "\\\""},
        {U'\\', "\\\\", "\\\\"},
        {U'\0', "\\0", "\\0"},
        {U'\t', "\\t", "\\t"},
        {U'\n', "\\n", "\\n"},
        {U'\r', "\\r", "\\r"},
        {0x01, "\\u{1}", "\\u{1}"},
        {0x7F, "\\u{7f}", "\\u{7f}"},
        {0x85, "\\u{85}", "\\u{85}"},           // C1 control, also White_Space
        {0x9F, "\\u{9f}", "\\u{9f}"},
        {0xA0, "\\u{a0}", "\\u{a0}"},           // no-break space: White_Space
        {0xA1, "\u00A1", "\u00A1"},
        {0xAD, "\\u{ad}", "\\u{ad}"},           // soft hyphen: format
        {0xE9, "\u00E9", "\u00E9"},
        {0x301, "\\u{301}", "\\u{301}"},        // combining acute: Grapheme_Extend
        {0x378, "\\u{378}", "\\u{378}"},        // unassigned
        {0x200B, "\\u{200b}", "\\u{200b}"},     // zero-width space: format
        {0x200D, "\\u{200d}", "\\u{200d}"},     // zero-width joiner
        {0x2028, "\\u{2028}", "\\u{2028}"},     // line separator: White_Space
        {0x3000, "\\u{3000}", "\\u{3000}"},
        {0xE000, "\\u{e000}", "\\u{e000}"},     // private use
        {0xF8FF, "\\u{f8ff}", "\\u{f8ff}"},
        {0xFF9E, "\uFF9E", "\uFF9E"},           // halfwidth voiced marks print
        {0xFF9F, "\uFF9F", "\uFF9F"},
        {0xFFFD, "\uFFFD", "\uFFFD"},
        {0xFFFF, "\\u{ffff}", "\\u{ffff}"},     // noncharacter
        {0x1F600, "\U0001F600", "\U0001F600"},
        {0xE0001, "\\u{e0001}", "\\u{e0001}"},  // language tag: assigned but format
        {0xE0100, "\\u{e0100}", "\\u{e0100}"},  // variation selector: Grapheme_Extend
        {0xF0000, "\\u{f0000}", "\\u{f0000}"},
        {0x10FFFD, "\\u{10fffd}", "\\u{10fffd}"},
        {0x10FFFF, "\\u{10ffff}", "\\u{10ffff}"},
    };
    // The third check pins escape_debug to the form with both flags set, so changing its default
    // flags breaks the two quote rows.
    for (const auto& c : cases) {
        EXPECT_EQ(drain(char_::escape_debug_ext(c.c, {false, false})), c.neither) << hex(c.c);
        EXPECT_EQ(drain(char_::escape_debug_ext(c.c, {true, true})), c.both) << hex(c.c);
        EXPECT_EQ(drain(char_::escape_debug(c.c)), c.both) << hex(c.c);
    }
    // Setting one flag at a time shows which is which: the first covers the single quote, the
    // second the double quote. The table cannot tell them apart, since it sets both alike.
    EXPECT_EQ(drain(char_::escape_debug_ext(U'\'', {true, false})), "\\'");
    EXPECT_EQ(drain(char_::escape_debug_ext(U'"', {true, false})), "\"");
    EXPECT_EQ(drain(char_::escape_debug_ext(U'"', {false, true})), "\\\"");
}

// Char can hold numbers that are not Unicode scalar values: a surrogate, the first value past
// U+10FFFF, and the largest 32-bit number. Each must come out as its hex number and must not reach
// UTF-8 encoding; the last needs all eight digits.
TEST(CharEscape, DebugOfValuesThatAreNoCharacterIsByNumber) {
    EXPECT_EQ(drain(char_::escape_debug(0xD800)), "\\u{d800}");
    EXPECT_EQ(drain(char_::escape_debug(0x110000)), "\\u{110000}");
    EXPECT_EQ(drain(char_::escape_debug(0xFFFFFFFF)), "\\u{ffffffff}");
}

TEST(CharEscape, DebugIteratesAndDisplays) {
    char_::EscapeDebug e = char_::escape_debug(0x200B);
    EXPECT_TRUE(e.is_escaped());
    // The length counts characters of the escape still to come: backslash, u, opening brace, four
    // digits and closing brace make 8.
    EXPECT_EQ(e.len(), 8u);
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "\\u{200b}");
    // This is still the first character, so formatting e above did not advance it.
    EXPECT_EQ(e.next(), lumo::core::option::Option<Char>(U'\\'));
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "u{200b}");  // what is left
    char_::EscapeDebug plain = char_::escape_debug(0xE9);
    EXPECT_FALSE(plain.is_escaped());
    // The length is in characters, not bytes: U+00E9 counts as 1 although it takes two bytes in
    // UTF-8.
    EXPECT_EQ(plain.len(), 1u);
    EXPECT_EQ(lumo_test::fmt<"{}">(plain), "\u00E9");
    EXPECT_EQ(plain.next(), lumo::core::option::Option<Char>(Char(0xE9)));
    EXPECT_EQ(plain.len(), 0u);
    EXPECT_TRUE(plain.next().is_none());
    EXPECT_EQ(lumo_test::fmt<"{}">(plain), "");
}

// Unlike the debug form, escape_default writes NUL by number, not as \0, and escapes U+00E9
// although it is printable. escape_unicode leaves nothing as it is, not even plain letters.
TEST(CharEscape, DefaultAndUnicode) {
    struct Case {
        Char c;
        const char* default_;
        const char* unicode;
    };
    const Case cases[] = {
        {U'a', "a", "\\u{61}"},
        {U' ', " ", "\\u{20}"},
        {U'~', "~", "\\u{7e}"},
        {U'\t', "\\t", "\\u{9}"},
        {U'\r', "\\r", "\\u{d}"},
        {U'\n', "\\n", "\\u{a}"},
        {U'\'', "\\'", "\\u{27}"},
        {U'"', "\\\"", "\\u{22}"},
        {U'\\', "\\\\", "\\u{5c}"},
        {U'\0', "\\u{0}", "\\u{0}"},
        {0x7F, "\\u{7f}", "\\u{7f}"},
        {0xE9, "\\u{e9}", "\\u{e9}"},
        {0x10FFFF, "\\u{10ffff}", "\\u{10ffff}"},
    };
    // Each escape is read twice, once by iterating and once through its Display form, and both
    // must give the same text.
    for (const auto& c : cases) {
        EXPECT_EQ(drain(char_::escape_default(c.c)), c.default_) << hex(c.c);
        EXPECT_EQ(lumo_test::fmt<"{}">(char_::escape_default(c.c)), c.default_) << hex(c.c);
        EXPECT_EQ(drain(char_::escape_unicode(c.c)), c.unicode) << hex(c.c);
        EXPECT_EQ(lumo_test::fmt<"{}">(char_::escape_unicode(c.c)), c.unicode) << hex(c.c);
    }
}

// The largest code point has six digits; with the backslash, u and two braces that makes 10
// characters.
static_assert(char_::escape_unicode(0x10FFFF).len() == 10);
static_assert(char_::escape_unicode(0).as_str().len() == 5 && char_::escape_unicode(0).as_str().byte_unchecked(3) == '0');
static_assert(char_::escape_default(U'\n').as_str().byte_unchecked(1) == 'n');
static_assert(char_::escape_default(U'q').len() == 1);

// The text forms apply the character escapes along a whole string. The debug form escapes both
// kinds of quote, and a combining mark is escaped even when it follows its base letter, as in e
// followed by U+0301.
TEST(TextEscape, EveryCharacterEscaped) {
    struct Case {
        const char* text;
        const char* debug;
        const char* default_;
        const char* unicode;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"ab", "ab", "ab", "\\u{61}\\u{62}"},
        {"a\"b'\n", "a\\\"b\\'\\n", "a\\\"b\\'\\n", "\\u{61}\\u{22}\\u{62}\\u{27}\\u{a}"},
        {"\u00E9\u200B", "\u00E9\\u{200b}", "\\u{e9}\\u{200b}", "\\u{e9}\\u{200b}"},
        {"e\u0301", "e\\u{301}", "e\\u{301}", "\\u{65}\\u{301}"},
        {"\U0001F600!", "\U0001F600!", "\\u{1f600}!", "\\u{1f600}\\u{21}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumo_test::fmt<"{}">(str::escape_debug(Str(c.text))), c.debug) << c.text;
        EXPECT_EQ(drain(str::escape_debug(Str(c.text))), c.debug) << c.text;
        EXPECT_EQ(lumo_test::fmt<"{}">(str::escape_default(Str(c.text))), c.default_) << c.text;
        EXPECT_EQ(drain(str::escape_default(Str(c.text))), c.default_) << c.text;
        EXPECT_EQ(lumo_test::fmt<"{}">(str::escape_unicode(Str(c.text))), c.unicode) << c.text;
        EXPECT_EQ(drain(str::escape_unicode(Str(c.text))), c.unicode) << c.text;
    }
}

TEST(TextEscape, DisplayWritesWhatIsLeftAndRunsWhole) {
    // The two calls to next() take the backslash and the u of the first character's escape, so
    // Display has to resume in the middle of that escape and then go on with the untouched x and
    // y.
    str::EscapeDebug e = str::escape_debug(Str("\u200Bxy"));
    (void)e.next();
    (void)e.next();
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "{200b}xy");
    // The sink also counts calls to write_str. Unescaped stretches must reach it as one piece
    // each; writing character by character would give the same text but a higher count.
    lumo_test::StringSink sink;
    ASSERT_TRUE(lumo::core::fmt::write<"{}">(sink, str::escape_debug(Str("hello\tworld"))).is_ok());
    EXPECT_EQ(sink.text, "hello\\tworld");
    EXPECT_EQ(sink.str_calls, 3);  // "hello", "\t", "world"
}

}  // namespace
