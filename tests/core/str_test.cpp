// Str: texts from C strings, including the null pointer that must not make one.
#include <lumo/core/char_/encode.hpp>
#include <lumo/core/str/str.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sink.hpp"

#include "support/child.hpp"

using lumo::Str;
using lumo::usize;

namespace {

// Opaque to the optimizer, so the null check runs when the test does, not at build time.
[[gnu::noinline]] const char* c_string(bool null) {
    // The array is static, so the pointer handed out stays valid after the function returns.
    static const char text[] = "from C";
    return null ? nullptr : text;
}

}  // namespace

TEST(StrFromCString, TakesTheLengthUpToTheTerminator) {
    Str s(c_string(false));
    EXPECT_EQ(s.len(), 6u);
    EXPECT_TRUE(s == Str("from C"));
    static_assert(Str("four").len() == 4, "a literal's length is known at build time");
}

TEST(StrFromCString, ANullPointerPanicsAtTheCaller) {
    EXPECT_EQ(lumo_test::panic_message([] { (void)Str(c_string(true)); }),
              "attempted to make a text from a null pointer");
    // The macro gives its own line, so adding one names the line directly below. The panicking
    // call must stay there, on a single line, or the expected position is wrong.
    const int line = __LINE__ + 1;
    auto loc = lumo_test::panic_location([] { (void)Str(c_string(true)); });
    ASSERT_TRUE(loc.has_value()) << "no panic: the null pointer reached strlen";
    EXPECT_THAT(*loc, ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(line) + ":"));
}

namespace {

// The bytes of a text as a std::string, for messages.
std::string text(Str s) { return std::string(s.data(), s.len()); }

std::vector<std::string> all(auto&& it) {
    std::vector<std::string> out;
    for (Str part : it) out.push_back(text(part));
    return out;
}

}  // namespace

TEST(StrBoundaries, BoundariesFloorAndCeil) {
    Str s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, é, €, 😀: boundaries 0 1 3 6 10
    // There is one entry for each index from 0 to 10. The text is 10 bytes long and its own length
    // counts as a boundary, which is why the loop below runs up to and including len().
    const bool boundary[] = {true, true, false, true, false, false, true, false, false, false, true};
    for (usize i = 0; i <= s.len(); ++i) EXPECT_EQ(s.is_char_boundary(i), boundary[i]) << i;
    // An index past the end answers false and does not panic.
    EXPECT_FALSE(s.is_char_boundary(11));
    // Both tables run two indices past the end, where the result is clamped to the length, 10.
    // Inside a character the two differ: index 4 lies in the euro sign (bytes 3..6), so floor
    // gives 3 and ceil gives 6.
    const usize floor[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10, 10};
    const usize ceil[] = {0, 1, 3, 3, 6, 6, 6, 10, 10, 10, 10, 10, 10};
    for (usize i = 0; i <= 12; ++i) {
        EXPECT_EQ(s.floor_char_boundary(i), floor[i]) << i;
        EXPECT_EQ(s.ceil_char_boundary(i), ceil[i]) << i;
    }
    // The same answers must come out in constant evaluation: 2 is the length of "ab", and byte 1
    // of the two-byte character is a continuation byte.
    static_assert(Str("ab").is_char_boundary(2) && !Str("\xC3\xA9").is_char_boundary(1));
}

TEST(StrSlice, InRangeOnBoundaries) {
    Str s = "a\xC3\xA9z";
    EXPECT_EQ(text(s.slice(1, 3)), "\xC3\xA9");
    // An empty range is valid at the start and also at the very end, where 4 is the length of the
    // text.
    EXPECT_EQ(text(s.slice(0, 0)), "");
    EXPECT_EQ(text(s.slice(4, 4)), "");
    EXPECT_EQ(text(s.slice_from(3)), "z");
    EXPECT_EQ(text(s.slice_to(1)), "a");
    // The checked form returns none where slice would panic. Here that is an end inside the
    // two-byte character (bytes 1..3), a reversed range, and an end of 5 in a text of 4 bytes.
    EXPECT_TRUE(s.get(0, 2).is_none());
    EXPECT_TRUE(s.get(3, 2).is_none());
    EXPECT_TRUE(s.get(0, 5).is_none());
    ASSERT_TRUE(s.get(1, 4).is_some());
    EXPECT_EQ(text(*s.get(1, 4)), "\xC3\xA9z");
    static_assert(Str("hello").slice(1, 3) == Str("el"));
}

// The five messages, in the order in which they are checked; the text itself never shows. The
// character is shown quoted as its Debug writes it: as itself when printable, else escaped.
TEST(StrSlice, PanicsWithTheFirstMessageThatApplies) {
    struct Case {
        const char* text;
        usize start, end;
        std::string message;
    };
    // Several rows break more than one rule, to pin which is reported. For "abc" with 4..2, the
    // start is past the end of the text and the range is also reversed, and the bounds message
    // wins. The literal before "b" is split because a hex escape takes in every hex digit that
    // follows, and b is one.
    const Case cases[] = {
        {"abc", 5, 6, "start byte index 5 is out of bounds for string of length 3"},
        {"abc", 4, 2, "start byte index 4 is out of bounds for string of length 3"},
        {"abc", 1, 4, "end byte index 4 is out of bounds for string of length 3"},
        {"abc", 2, 1, "byte range starts at 2 but ends at 1"},
        {"a\xC3\xA9", 0, 2, "end byte index 2 is not a char boundary; it is inside 'é' (bytes 1..3 of string)"},
        {"a\xC3\xA9", 2, 3, "start byte index 2 is not a char boundary; it is inside 'é' (bytes 1..3 of string)"},
        // Both inside: the start is reported.
        {"\xE2\x82\xAC\xE2\x82\xAC", 1, 5,
         "start byte index 1 is not a char boundary; it is inside '€' (bytes 0..3 of string)"},
        {"x\xF0\x9F\x98\x80", 0, 4, "end byte index 4 is not a char boundary; it is inside '😀' (bytes 1..5 of string)"},
        {"x\xF0\x9F\x98\x80", 3, 5,
         "start byte index 3 is not a char boundary; it is inside '😀' (bytes 1..5 of string)"},
        // A character that does not print as itself shows escaped, never as raw bytes.
        {"a\xE2\x80\x8B", 2, 4,
         "start byte index 2 is not a char boundary; it is inside '\\u{200b}' (bytes 1..4 of string)"},
        {"\xC2\xA0" "b", 1, 3, "start byte index 1 is not a char boundary; it is inside '\\u{a0}' (bytes 0..2 of string)"},
        // Reversed but inside characters: the order check comes first.
        {"\xC3\xA9\xC3\xA9", 3, 1, "byte range starts at 3 but ends at 1"},
    };
    for (const Case& c : cases) {
        Str s(c.text);
        EXPECT_EQ(lumo_test::panic_message([&] { (void)s.slice(c.start, c.end); }), c.message)
            << c.text << " " << c.start << ".." << c.end;
    }
}

// The position must be that of the line calling slice or slice_from, not one inside the library.
// Each form is tried on its own: 0..2 fails at its end, and slice_from(2) fails at its start.
TEST(StrSlice, ReportsTheCallersPosition) {
    Str s = "a\xC3\xA9";
    const int line = __LINE__ + 1;
    auto loc = lumo_test::panic_location([&] { (void)s.slice(0, 2); });
    ASSERT_TRUE(loc.has_value());
    EXPECT_THAT(*loc, ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(line) + ":"));
    const int line2 = __LINE__ + 1;
    auto loc2 = lumo_test::panic_location([&] { (void)s.slice_from(2); });
    ASSERT_TRUE(loc2.has_value());
    EXPECT_THAT(*loc2, ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(line2) + ":"));
}

TEST(StrChars, BothDirectionsAndOffsets) {
    Str s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::vector<lumo::Char> fwd, back;
    for (lumo::Char c : s.chars()) fwd.push_back(c);
    auto it = s.chars();
    while (auto c = it.next_back()) back.push_back(*c);
    // The expected characters are listed once, and the backward walk is compared with the same
    // list reversed.
    const std::vector<lumo::Char> want = {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'};
    EXPECT_EQ(fwd, want);
    EXPECT_EQ(back, std::vector<lumo::Char>(want.rbegin(), want.rend()));

    // Meeting in the middle.
    auto mid = s.chars();
    // Both ends draw on one remaining range. Taking the first and last characters of the 10 bytes
    // leaves bytes 1..6, which as_str() shows.
    EXPECT_EQ(*mid.next(), U'a');
    EXPECT_EQ(*mid.next_back(), U'\U0001F600');
    EXPECT_EQ(text(mid.as_str()), "\xC3\xA9\xE2\x82\xAC");
    // Counting does not use up the iterator: the two characters counted here are still returned by
    // the calls below.
    EXPECT_EQ(mid.count(), 2u);
    EXPECT_EQ(*mid.next_back(), U'\u20AC');
    EXPECT_EQ(*mid.next(), U'\u00E9');
    // Once the ends have met, each direction reports none, so no character is returned twice.
    EXPECT_TRUE(mid.next().is_none());
    EXPECT_TRUE(mid.next_back().is_none());

    std::vector<std::pair<usize, lumo::Char>> idx;
    // The index is the byte offset of the character, not its ordinal, hence 0, 1, 3, 6.
    for (auto ci : s.char_indices()) idx.emplace_back(ci.index, ci.ch);
    EXPECT_EQ(idx, (std::vector<std::pair<usize, lumo::Char>>{{0, U'a'}, {1, U'\u00E9'}, {3, U'\u20AC'}, {6, U'\U0001F600'}}));
    auto ri = s.char_indices();
    auto last = ri.next_back();
    ASSERT_TRUE(last.is_some());
    // From the back, the offset is where the character starts: 10 - 4 = 6, then 6 - 3 = 3.
    EXPECT_EQ(last->index, 6u);
    EXPECT_EQ(ri.next_back()->index, 3u);
}

TEST(StrChars, DebugListsTheCharactersLeft) {
    auto it = Str("a'\"\n").chars();
    // Inside single quotes the apostrophe is escaped and the double quote is not.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(it), "Chars(['a', '\\'', '\"', '\\n'])");
    (void)it.next();
    EXPECT_EQ(lumo_test::fmt<"{:?}">(it), "Chars(['\\'', '\"', '\\n'])");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(Str("").chars()), "Chars([])");
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(Str("ab").chars()), "Chars([\n    'a',\n    'b',\n])");
}

TEST(StrChars, CountingMatchesAPlainCountAtEveryLengthAndAlignment) {
    // Lengths around the word, unrolled-group and 192-word chunk sizes, at each alignment.
    std::string pool;
    const char* pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "zz"};
    // The i / 3 term shifts the choice as i grows, so the pieces do not simply repeat every five.
    // The pool exceeds 4672 - 1 bytes, which leaves room for the longest length, 4000, at each
    // offset.
    for (int i = 0; pool.size() < 3 * 192 * 8 + 64; ++i) pool += pieces[(i * 7 + i / 3) % 5];
    for (usize len : {0, 1, 7, 8, 31, 32, 33, 63, 64, 200, 1535, 1536, 1537, 3000, 4000}) {
        for (usize off = 0; off < 8; ++off) {
            Str whole(pool.data(), pool.size());
            // Rounding the start up and the end down keeps the slice on boundaries, so it cannot
            // panic. The end never falls below the start, because the start is itself a boundary;
            // the slice can be up to three bytes shorter than len.
            usize a = whole.ceil_char_boundary(off);
            usize b = whole.floor_char_boundary(a + len);
            Str s = whole.slice(a, b);
            usize plain = 0;
            // Continuation bytes have the form 10xxxxxx. Each character has exactly one byte that
            // does not, so counting those counts characters.
            for (usize k = 0; k < s.len(); ++k) plain += (s.byte_unchecked(k) & 0xC0) != 0x80;
            EXPECT_EQ(lumo::core::str::count::do_count_chars(s), plain) << len << "+" << off;
            EXPECT_EQ(s.chars().count(), plain);
        }
    }
}

TEST(StrDecode, NextCodePointBothWaysOverEveryScalar) {
    namespace str = lumo::core::str;
    // Values below 0x20000 are all tried, which covers the one-, two- and three-byte forms
    // completely; above that every 61st is taken to keep the run short.
    for (lumo::u32 c = 0; c <= 0x10FFFF; c += (c < 0x20000 ? 1 : 61)) {
        // Surrogates are not scalar values and have no UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        char buf[4];
        usize n = lumo::core::char_::encode_utf8_raw(c, buf);
        const lumo::u8* b = reinterpret_cast<const lumo::u8*>(buf);
        const lumo::u8* p = b;
        // The decoder moves the pointer it is given, so the value and the new position are both
        // checked: forward it must land on the end of the sequence, and in reverse back on its
        // start.
        ASSERT_EQ(*str::next_code_point(p, b + n), c);
        ASSERT_EQ(p, b + n);
        const lumo::u8* q = b + n;
        ASSERT_EQ(*str::next_code_point_reverse(b, q), c);
        ASSERT_EQ(q, b);
    }
    // A sequence cut short is never read past its end.
    const lumo::u8 cut[] = {0xF0, 0x9F};
    const lumo::u8* p = cut;
    // Only two of four bytes are there. The decoded value is left unchecked; what matters is that
    // the pointer stops at the given end.
    EXPECT_TRUE(str::next_code_point(p, cut + 2).is_some());
    EXPECT_EQ(p, cut + 2);
}
