// The fixed Debug forms: texts and characters, unit, ranges, optional values, results, slices,
// arrays, pointers and assertion patterns.
#include <lumo/core/fmt/debug.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace fmt = lumo::core::fmt;
using lumo::Char;
using lumo::Str;
using lumo::usize;
using lumo::core::option::None;
using lumo::core::option::Option;
using lumo::core::option::Some;
using lumo::core::result::Err;
using lumo::core::result::Ok;
using lumo::core::result::Result;

namespace {

// Taking `v` as a const reference keeps arrays as arrays: `T` becomes `char[8]` or `int[2][2]`
// instead of decaying to a pointer, so the list and character buffer cases below reach the
// formatter with their extent intact.
template <fmt::FixedString S, class T>
std::string show(const T& v) {
    return lumo_test::fmt<S>(v);
}

// Each write_str and write_char as its own piece, to see how output was cut.
class PieceSink final : public fmt::Write {
public:
    // One element per sink call, in call order. The text is copied, so a piece stays valid after
    // the formatter's own buffers are gone.
    std::vector<std::string> pieces;
    fmt::Result write_str(Str s) override {
        pieces.emplace_back(s.data(), s.len());
        return Ok();
    }
    // Four bytes hold the longest UTF-8 sequence. The character becomes a piece of its own, so a
    // test sees the same entry whether it came through here or as a one-character `write_str`.
    fmt::Result write_char(Char c) override {
        char buf[4];
        pieces.emplace_back(buf, fmt::encode_utf8(c, buf));
        return Ok();
    }
};

// Has neither a `lumo_debug` function nor a specialization, which makes it the negative case for
// the compile-time checks at the end.
struct NoDebug {};

}  // namespace

TEST(DebugText, QuotesAndEscapes) {
    struct Case {
        const char* name;
        // A `std::string` and not a `const char*`, because one case holds a NUL byte that would
        // end a C string early.
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"empty", "", R"("")"},
        {"plain", "abc", R"("abc")"},
        {"quote and line feed", "a\"b\n", R"("a\"b\n")"},
        {"single quote left alone", "it's", R"("it's")"},
        {"backslash", "a\\b", R"("a\\b")"},
        {"tab, carriage return, NUL", std::string("\t\r\0", 3), R"("\t\r\0")"},
        {"other controls", "\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"zero-width space", "a\u200Bb", R"("a\u{200b}b")"},
        {"printable ASCII edges", " ~", R"(" ~")"},
    };
    for (const auto& c : cases) {
        // Pointer and length are passed together so that the NUL in the three-byte text "\t\r\0"
        // reaches the formatter and comes out as `\0`.
        Str s(c.text.data(), c.text.size());
        EXPECT_EQ(show<"{:?}">(s), c.expected) << c.name;
    }
}

TEST(DebugText, PrintableCharactersBeyondAsciiStandForThemselves) {
    // Each multi-byte sequence is decoded whole and escaped by its Unicode properties:
    // printable characters stay, invisible and combining ones take the \u{..} form.
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"Latin-1 letter", "é", R"("é")"},
        {"euro sign between letters", "x€y", R"("x€y")"},
        {"emoji", "😀", R"("😀")"},
        {"CJK", "漢字", R"("漢字")"},
        {"halfwidth voiced mark (Grapheme_Extend, yet printed)", "\uFF9E", "\"\uFF9E\""},
        {"no-break space (White_Space)", "a\u00A0b", R"("a\u{a0}b")"},
        {"zero-width space (format)", "a\u200Bb", R"("a\u{200b}b")"},
        {"soft hyphen (format, from U+00AD)", "\u00AD", R"("\u{ad}")"},
        {"combining acute after e", "e\u0301", R"("e\u{301}")"},
        {"C1 control", "\u0085", R"("\u{85}")"},
        {"line separator", "\u2028", R"("\u{2028}")"},
        {"ideographic space", "\u3000", R"("\u{3000}")"},
        {"private use", "\uE000", R"("\u{e000}")"},
        {"plane 15 private use", "\U000F0000", R"("\u{f0000}")"},
        {"unassigned", "\u0378", R"("\u{378}")"},
        {"noncharacter", "\uFFFF", R"("\u{ffff}")"},
        {"byte order mark", "\uFEFF", R"("\u{feff}")"},
        {"variation selector (default ignorable)", "\uFE0F", R"("\u{fe0f}")"},
        {"language tag (assigned, format)", "\U000E0001", R"("\u{e0001}")"},
        {"new in Unicode 16", "\u1C89", "\"\u1C89\""},
    };
    for (const auto& c : cases) EXPECT_EQ(show<"{:?}">(Str(c.text)), c.expected) << c.name;
    // A lone character follows the same printable-or-escaped choice as one inside a text: U+FF9E
    // stays, U+00A0 and U+0301 are escaped.
    EXPECT_EQ(show<"{:?}">(Char(U'é')), "'é'");
    EXPECT_EQ(show<"{:?}">(Char(0xFF9E)), "'\uFF9E'");
    EXPECT_EQ(show<"{:?}">(Char(0xA0)), R"('\u{a0}')");
    EXPECT_EQ(show<"{:?}">(Char(0x301)), R"('\u{301}')");
}

TEST(DebugText, EscapesSplitTheRunsAroundThem) {
    PieceSink sink;
    ASSERT_TRUE(fmt::write<"{:?}">(sink, Str("né\u200Bà")).is_ok());
    // The printable é does not end a run, so "né" is one piece. U+200B ends it and is replaced by
    // the eight ASCII characters of its escape, written in one call, after which a new run starts
    // at "à".
    EXPECT_EQ(sink.pieces, (std::vector<std::string>{"\"", "né", "\\u{200b}", "à", "\""}));
}

TEST(DebugText, RunsWithoutEscapesAreWrittenWhole) {
    PieceSink sink;
    ASSERT_TRUE(fmt::write<"{:?}">(sink, Str("ab\ncd\"")).is_ok());
    // The escaped quote is the last character, so no run is left after it: the closing quote
    // follows directly, with no empty write in between.
    EXPECT_EQ(sink.pieces, (std::vector<std::string>{"\"", "ab", "\\n", "cd", "\\\"", "\""}));
    PieceSink plain;
    ASSERT_TRUE(fmt::write<"{:?}">(plain, Str("hello world")).is_ok());
    EXPECT_EQ(plain.pieces, (std::vector<std::string>{"\"", "hello world", "\""}));
}

TEST(DebugText, IgnoresFillWidthAndPrecision) {
    // Honouring the width would put six spaces before the four characters `"ab"`, and a precision
    // of 1 would cut the text. Neither happens, unlike for the unit value further down.
    EXPECT_EQ(show<"{:>10?}">(Str("ab")), R"("ab")");
    EXPECT_EQ(show<"{:.1?}">(Str("ab")), R"("ab")");
    EXPECT_EQ(show<"{:>10?}">(Char(U'a')), "'a'");
}

TEST(DebugText, EveryTextTypeFormatsAlike) {
    const char* p = "a\"";
    char buf[8] = "a\"";
    EXPECT_EQ(show<"{:?}">(p), R"("a\"")");
    EXPECT_EQ(show<"{:?}">("a\""), R"("a\"")");
    // The buffer holds two characters and six NULs. Its extent of 8 must not be taken as the
    // text's length, or the output would end in `\0` escapes.
    EXPECT_EQ(show<"{:?}">(buf), R"("a\"")");  // up to the first NUL
}

TEST(DebugText, FailsWhenTheSinkDoes) {
    // The successful output is six bytes, `"a\nb"` with the line feed as two characters, so
    // budgets 0 to 5 are all too small. The last one fails only on the closing quote, and that
    // error must be returned too.
    const std::string full = show<"{:?}">(Str("a\nb"));
    for (usize budget = 0; budget < full.size(); ++budget) {
        lumo_test::FailingSink sink(budget);
        EXPECT_TRUE(fmt::write<"{:?}">(sink, Str("a\nb")).is_err()) << budget;
    }
}

TEST(DebugChar, QuotesAndEscapes) {
    struct Case {
        Char c;
        const char* expected;
    };
    // The quote rule is the reverse of the one for texts: `'` is escaped and `"` is left alone,
    // since only the delimiter in use needs a backslash.
    const Case cases[] = {
        {U'a', "'a'"},
        {U'\'', R"('\'')"},
        {U'"', R"('"')"},
        {U'\\', R"('\\')"},
        {U'\n', R"('\n')"},
        {U'\t', R"('\t')"},
        {U'\r', R"('\r')"},
        {U'\0', R"('\0')"},
        {0x7F, R"('\u{7f}')"},
        {0x200B, R"('\u{200b}')"},
        // Not characters at all: shown by number, never written as broken UTF-8.
        {0xD800, R"('\u{d800}')"},
        {0x110000, R"('\u{110000}')"},
        {0xFFFFFFFF, R"('\u{ffffffff}')"},
    };
    // The failure message gives the code as a number because several cases have no visible form or
    // are not characters.
    for (const auto& c : cases) EXPECT_EQ(show<"{:?}">(c.c), c.expected) << static_cast<unsigned>(c.c);
}

TEST(DebugFixedForms, UnitAndRanges) {
    EXPECT_EQ(show<"{:?}">(lumo::Unit{}), "()");
    EXPECT_EQ(show<"{:>4?}">(lumo::Unit{}), "  ()");  // the unit value pads
    EXPECT_EQ(show<"{:?}">(lumo::core::ops::RangeFull{}), "..");
    EXPECT_EQ(show<"{:?}">(lumo::core::ops::Range<int>{1, 5}), "1..5");
    EXPECT_EQ(show<"{:?}">(lumo::core::ops::Range<int>{-3, -1}), "-3..-1");
    // Both bounds take the placeholder's options.
    EXPECT_EQ(show<"{:02?}">(lumo::core::ops::Range<int>{1, 5}), "01..05");
    // The `#` and `x` options reach each bound separately: 10 becomes 0xa and 255 becomes 0xff,
    // while the dots between them are unaffected.
    EXPECT_EQ(show<"{:#x?}">(lumo::core::ops::Range<unsigned>{10, 255}), "0xa..0xff");
    // The bounds are shown through their own Debug form, hence the quotes.
    EXPECT_EQ(show<"{:?}">(lumo::core::ops::Range<Str>{"a", "b"}), R"("a".."b")");
}

TEST(DebugFixedForms, OptionalValues) {
    Option<int> none;
    EXPECT_EQ(show<"{:?}">(none), "None");
    // With no field there is nothing to put on a line of its own, so the pretty form equals the
    // plain one.
    EXPECT_EQ(show<"{:#?}">(none), "None");
    EXPECT_EQ(show<"{:?}">(Some(5)), "Some(5)");
    EXPECT_EQ(show<"{:#?}">(Some(5)), "Some(\n    5,\n)");
    EXPECT_EQ(show<"{:?}">(Option<Str>(Str("x"))), R"(Some("x"))");
    EXPECT_EQ(show<"{:?}">(Some(Some(1))), "Some(Some(1))");
    // Indentation accumulates: the inner `Some(` is indented by four spaces and its value by
    // eight, and each level adds its own trailing comma.
    EXPECT_EQ(show<"{:#?}">(Some(Some(1))), "Some(\n    Some(\n        1,\n    ),\n)");
    EXPECT_EQ(show<"{:x?}">(Some(255)), "Some(ff)");
    int v = 7;
    // An optional reference shows the value referred to, not its address.
    EXPECT_EQ(show<"{:?}">(Option<int&>(v)), "Some(7)");
    EXPECT_EQ(show<"{:?}">(Option<const int&>()), "None");
}

TEST(DebugFixedForms, Results) {
    Result<int, Str> ok = Ok(1);
    Result<int, Str> err = Err(Str("bad"));
    EXPECT_EQ(show<"{:?}">(ok), "Ok(1)");
    EXPECT_EQ(show<"{:?}">(err), R"(Err("bad"))");
    EXPECT_EQ(show<"{:#?}">(err), "Err(\n    \"bad\",\n)");
    // A success without a value holds the unit value, whose Debug form is `()`, so the text is
    // `Ok(())`.
    fmt::Result unit_ok = Ok();
    fmt::Result unit_err = Err(fmt::Error{});
    EXPECT_EQ(show<"{:?}">(unit_ok), "Ok(())");
    EXPECT_EQ(show<"{:?}">(unit_err), "Err(Error)");
}

TEST(DebugFixedForms, SlicesAndArraysAreLists) {
    const int data[] = {1, 2, 3};
    EXPECT_EQ(show<"{:?}">(lumo::core::slice::Slice<int>(data)), "[1, 2, 3]");
    EXPECT_EQ(show<"{:?}">(lumo::core::slice::Slice<int>()), "[]");
    // The explicit length limits the slice to the first two of the three elements.
    EXPECT_EQ(show<"{:#?}">(lumo::core::slice::Slice<int>(data, 2)), "[\n    1,\n    2,\n]");
    int mut[] = {4};
    EXPECT_EQ(show<"{:?}">(lumo::core::slice::SliceMut<int>(mut)), "[4]");
    EXPECT_EQ(show<"{:?}">(data), "[1, 2, 3]");
    // Each row is itself an array, so the list form applies again at the inner level.
    const int grid[2][2] = {{1, 2}, {3, 4}};
    EXPECT_EQ(show<"{:?}">(grid), "[[1, 2], [3, 4]]");
    const char* words[] = {"a", "b"};
    EXPECT_EQ(show<"{:?}">(words), R"(["a", "b"])");
    // An array of `Char` is a list of quoted characters, unlike an array of `char`, which is
    // formatted as one text.
    const Char chars[] = {U'x', U'\''};
    EXPECT_EQ(show<"{:?}">(chars), R"(['x', '\''])");
}

TEST(DebugFixedForms, PointersShowTheirAddress) {
    // A made-up address gives a predictable text. It is only printed and must never be
    // dereferenced.
    const int* p = reinterpret_cast<const int*>(usize{0x1000});
    EXPECT_EQ(show<"{:?}">(p), "0x1000");
    // The alternate form fills the address with zeros to 16 hex digits after the `0x`, the full
    // width of a 64-bit pointer.
    EXPECT_EQ(show<"{:#?}">(p), "0x0000000000001000");
    fmt::WidePointer<usize> wide{reinterpret_cast<const void*>(usize{0x1000}), 3};
    EXPECT_EQ(show<"{:?}">(wide), "Pointer { addr: 0x1000, metadata: 3 }");
    EXPECT_EQ(show<"{:p}">(wide), "Pointer { addr: 0x1000, metadata: 3 }");
    // Here `#` acts twice: it spreads the fields over lines and also reaches the address, which
    // gets its full width. The metadata 3 looks the same either way.
    EXPECT_EQ(show<"{:#?}">(wide), "Pointer {\n    addr: 0x0000000000001000,\n    metadata: 3,\n}");
}

TEST(DebugFixedForms, WidePointerFmtInnerIsAPointerStruct) {
    usize len = 12;
    lumo_test::StringSink sink;
    // The formatter is built on the sink without a placeholder, so no options are set and the
    // address appears without zero filling.
    fmt::Formatter f(sink);
    ASSERT_TRUE(fmt::wide_pointer_fmt_inner(0xdead0, fmt::DebugRef(len), f).is_ok());
    EXPECT_EQ(sink.text, "Pointer { addr: 0xdead0, metadata: 12 }");
}

TEST(DebugFixedForms, AssertionPatternsAreUnquoted) {
    // Formatted as a `Str`, this text would gain outer quotes and backslashes before the inner
    // ones. A pattern has to appear as it was written in the source.
    lumo::core::panicking::assert_matches_failed::Pattern pat{"Some(\"x\" | _)"};
    EXPECT_EQ(show<"{:?}">(pat), "Some(\"x\" | _)");
    // As a failed "matches" assertion shows it.
    EXPECT_EQ(lumo_test::panic_message([] {
                  namespace panicking = lumo::core::panicking;
                  const int value = 3;
                  const panicking::assert_matches_failed::Pattern p{"1 | 2"};
                  // Each address is paired with the `debug_erased` instance for the type it points
                  // to, and the two must agree. With null passed before the location, the report
                  // has no message after "failed".
                  panicking::assert_failed_inner(panicking::AssertKind::Match, &value, &fmt::debug_erased<int>, &p,
                                                 &fmt::debug_erased<panicking::assert_matches_failed::Pattern>,
                                                 nullptr, lumo::core::panic::Location::caller());
              }),
              "assertion `left matches right` failed\n  left: 3\n right: 1 | 2");
}

TEST(DebugFixedForms, CompositesNeedDebugElements) {
    // These are checked while compiling, so a violation stops the build. One element without Debug
    // is enough to remove it from the whole: `Result<int, NoDebug>` has none although `int` does.
    static_assert(fmt::HasDebug<Option<int>>);
    static_assert(!fmt::HasDebug<Option<NoDebug>>);
    static_assert(!fmt::HasDebug<Result<int, NoDebug>>);
    static_assert(!fmt::HasDebug<lumo::core::slice::Slice<NoDebug>>);
    static_assert(!fmt::HasDebug<NoDebug[2]>);
    static_assert(fmt::HasDebug<NoDebug*>);  // an address needs nothing of what it points to
}
