// OS strings: the split boundary rule and its panic, ASCII case mapping, conversion to text,
// Display (lossy, never invalid bytes) and Debug, and OsString as a formatting sink.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/ffi/os_str.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::u8;
using lumo::usize;
using lumo::core::slice::Slice;
using lumo::std::ffi::OsStr;
using lumo::std::ffi::OsString;

namespace {

// A view of the string's bytes: a temporary argument lives only to the end of the full expression,
// so a result kept longer needs a named string.
OsStr os(const std::string& s) { return OsStr::from_bytes(Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size())); }
// Copies by length, so NUL bytes and invalid UTF-8 arrive unchanged.
std::string text(OsStr s) { return std::string(reinterpret_cast<const char*>(s.as_bytes().data()), s.len()); }

// The bytes as "0 1 _ 3": each index a boundary or "_".
std::string boundaries(const std::string& s) {
    std::string out;
    // Goes one index past the length, so the end (a boundary) and the first index beyond it (none)
    // are both covered. For the two bytes of é this gives "0 _ 2 _".
    for (usize i = 0; i <= s.size() + 1; ++i) {
        if (!out.empty()) out += ' ';
        out += os(s).split_at_checked(i).is_some() ? std::to_string(i) : "_";
    }
    return out;
}

}  // namespace

TEST(OsStrSplitAt, BoundariesKeepCharactersWhole) {
    struct Case {
        std::string in;
        const char* boundaries;  // indices 0 to len + 1
    };
    // A hex escape takes all the hex digits that follow, so a literal such as "a\xFF" "b" is split
    // to keep the b out of the escape.
    const Case cases[] = {
        {"", "0 _"},
        {"abc", "0 1 2 3 _"},
        {"\xC3\xA9", "0 _ 2 _"},                      // é: not inside it
        {"a\xFF" "b", "0 1 2 3 _"},                   // every index neighbours an ASCII byte
        {"\xE2\x82\xAC", "0 _ _ 3 _"},               // €
        {"\xF0\x9F\x98\x80", "0 _ _ _ 4 _"},         // 😀
        {"\xC3\xA9\xC3\xA9", "0 _ 2 _ 4 _"},         // between two characters
        {"\xFF\xFF", "0 _ 2 _"},                      // between two invalid bytes: neither test holds
        {"\xFF\xC3\xA9", "0 1 _ 3 _"},                // a character starts at 1
        {"\xC3\xA9\xFF", "0 _ 2 3 _"},                // a character ends at 2
        {"\x80\x80", "0 _ 2 _"},
        {"\xE2\x82\xFF", "0 _ _ 3 _"},                // a cut-off character is not a boundary inside
    };
    // The length identifies the failing case, since the bytes themselves may not be printable.
    for (const Case& c : cases) EXPECT_EQ(boundaries(c.in), c.boundaries) << c.in.size();

    // The strings outlive the views that split_at() returns.
    const std::string e_x = "\xC3\xA9x", e = "\xC3\xA9";
    // Index 2 lies right after the two bytes of é, next to the ASCII x.
    auto parts = os(e_x).split_at(2);
    EXPECT_EQ(text(parts.first), "\xC3\xA9");
    EXPECT_EQ(text(parts.second), "x");
    // The two ends, 0 and the length, are boundaries without looking at a neighbour; one half is
    // then empty.
    EXPECT_EQ(text(os(e).split_at(0).second), "\xC3\xA9");
    EXPECT_EQ(text(os(e).split_at(2).first), "\xC3\xA9");
}

TEST(OsStrSplitAt, InsideACharacterOrPastTheEndPanicsAtTheCaller) {
    EXPECT_EQ(lumo_test::panic_message([] { (void)os("\xC3\xA9").split_at(1); }), "byte index 1 is not an OsStr boundary");
    EXPECT_EQ(lumo_test::panic_message([] { (void)os("ab").split_at(3); }), "byte index 3 is not an OsStr boundary");
    // Has to stay directly above the split_at() call, because it computes that line's number from
    // its own.
    const int line = __LINE__ + 1;
    auto loc = lumo_test::panic_location([] { (void)os("\xE2\x82\xAC").split_at(2); });
    ASSERT_TRUE(loc.has_value());
    // Compares only file and line; the column that follows is left open.
    EXPECT_THAT(*loc, ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(line) + ":"));
    // Truncating an OsString follows the same rule.
    EXPECT_EQ(lumo_test::panic_message([] {
                  OsString s = OsString::from(os("\xC3\xA9"));
                  s.truncate(1);
              }),
              "byte index 1 is not an OsStr boundary");
}

TEST(OsStrAsciiCase, MapsOnlyAsciiLetters) {
    // Every byte value, and lengths around the 16-byte steps, against a byte-by-byte mapping.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (usize len : {usize{0}, usize{1}, usize{15}, usize{16}, usize{17}, usize{31}, usize{33}, usize{256}}) {
        // The seven shifts (0, 37, up to 222) put different bytes at each position, so short
        // lengths meet letters too: length 31 with shift 37 covers bytes 37 to 67, which include
        // A, B and C.
        for (usize shift = 0; shift < 256; shift += 37) {
            std::string in;
            for (usize i = 0; i < len; ++i) in += all[(i + shift) % 256];
            std::string lower = in, upper = in;
            // The reference mapping: an ASCII capital and its small letter are 32 apart, and other
            // bytes stay as they are.
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            EXPECT_EQ(text(os(in).to_ascii_lowercase()), lower) << len << " " << shift;
            EXPECT_EQ(text(os(in).to_ascii_uppercase()), upper) << len << " " << shift;
            // The in-place variant changes its own copy, so the views of in are not affected.
            OsString m = OsString::from(os(in));
            m.make_ascii_uppercase();
            EXPECT_EQ(text(m), upper);
            EXPECT_TRUE(os(lower).eq_ignore_ascii_case(os(upper)));
        }
    }
    // The four signs are the direct neighbours of A, Z, a and z, so a range that is off by one
    // would change them. The bytes of É stay, being outside ASCII.
    EXPECT_EQ(text(os("Caf\xC3\x89 @[`{").to_ascii_lowercase()), "caf\xC3\x89 @[`{");
    // é and É differ in their second byte, A9 against 89, which ASCII folding leaves alone.
    EXPECT_FALSE(os("\xC3\xA9").eq_ignore_ascii_case(os("\xC3\x89")));
    EXPECT_FALSE(os("ab").eq_ignore_ascii_case(os("abc")));
    EXPECT_TRUE(os("plain").is_ascii());
    EXPECT_FALSE(os("\x80").is_ascii());
}

TEST(OsStrText, StrictAndLossyConversion) {
    EXPECT_TRUE(OsStr("fine").to_str().unwrap() == lumo::Str("fine"));
    auto strict = os("a\xFF" "b").try_to_str();
    ASSERT_TRUE(strict.is_err());
    // One byte, the a, is valid before the FF.
    EXPECT_EQ(strict.error_unchecked().valid_up_to(), 1u);
    EXPECT_TRUE(os("a\xFF" "b").to_str().is_none());
    auto lossy = os("a\xFF" "b").to_string_lossy();
    EXPECT_TRUE(lossy.is_owned());
    EXPECT_TRUE(lossy.as_ref() == lumo::Str("a\xEF\xBF\xBD" "b"));
    // Valid text is lent out without a copy; only a replacement needs an owned string.
    EXPECT_TRUE(OsStr("ok").to_string_lossy().is_borrowed());

    OsString valid = OsString::from(lumo::alloc::string::String::from("text"));
    auto s = static_cast<OsString&&>(valid).into_string();
    ASSERT_TRUE(s.is_ok());
    EXPECT_TRUE(s.value_unchecked() == lumo::Str("text"));
    OsString invalid = OsString::from(os("\xC0"));
    // The conversion consumes the OsString, so the error has to carry it back, or the bytes would
    // be lost.
    auto back = static_cast<OsString&&>(invalid).into_string();
    ASSERT_TRUE(back.is_err());
    EXPECT_EQ(text(back.error_unchecked()), "\xC0") << "the OsString comes back intact";
}

TEST(OsStrFormatting, DisplayReplacesInvalidSequencesDebugShowsThem) {
    struct Case {
        std::string in;
        std::string display;
        const char* debug;
    };
    // How many U+FFFD appear depends on the bytes: F0 9F 98 begins a valid character and counts as
    // one sequence, while ED A0 80 encodes a surrogate, which UTF-8 forbids, and is replaced byte
    // by byte. The NUL case gives its length, since the constructor would otherwise stop at the
    // NUL.
    const Case cases[] = {
        {"fo\x80o", "fo\xEF\xBF\xBDo", "\"fo\\x80o\""},
        {"", "", "\"\""},
        {"q\"uote\\ 'x'", "q\"uote\\ 'x'", "\"q\\\"uote\\\\ 'x'\""},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD", "\"\\xF0\\x9F\\x98\""},          // one U+FFFD for a cut-off character
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\"\\xED\\xA0\\x80\""},
        {std::string("nul\0", 4), std::string("nul\0", 4), "\"nul\\0\""},
        {"\xC3\xA9\n", "\xC3\xA9\n", "\"\xC3\xA9\\n\""},
    };
    for (const Case& c : cases) {
        std::string shown = lumo_test::fmt<"{}">(os(c.in));
        EXPECT_EQ(shown, c.display) << c.in;
        EXPECT_EQ(lumo_test::fmt<"{}">(os(c.in).display()), shown);
        EXPECT_EQ(lumo_test::fmt<"{:?}">(os(c.in)), c.debug) << c.in;
        EXPECT_EQ(lumo_test::fmt<"{:?}">(OsString::from(os(c.in))), c.debug);
    }
    // Width and precision count characters of the shown text, U+FFFD as one.
    EXPECT_EQ(lumo_test::fmt<"[{:>5}]">(os("a\xFF")), "[   a\xEF\xBF\xBD]");
    // A precision of 2 keeps the a and the replacement character, 4 bytes in all.
    EXPECT_EQ(lumo_test::fmt<"[{:.2}]">(os("a\xFF" "bc")), "[a\xEF\xBF\xBD]");
    // Width 6 leaves 4 fill characters for a text of 2, two on each side.
    EXPECT_EQ(lumo_test::fmt<"[{:-^6}]">(OsString::from(os("ab"))), "[--ab--]");
}

TEST(OsStringSink, FormattingAppendsTheTextsBytes) {
    // Starts with an invalid byte, which the appended text must leave as it is.
    OsString s = OsString::from(os("\xFF:"));
    ASSERT_TRUE(lumo::core::fmt::write<"{} + {} = {:#x}">(s, 2, 3, 5).is_ok());
    EXPECT_EQ(text(s), "\xFF:2 + 3 = 0x5");
    // Through the Write interface a character is appended in UTF-8: U+00E9 becomes C3 A9.
    lumo::core::fmt::Write& sink = s;
    ASSERT_TRUE(sink.write_char(U'\u00E9').is_ok());
    EXPECT_EQ(text(s), "\xFF:2 + 3 = 0x5\xC3\xA9");
}

TEST(OsStringOwner, PushCopiesGrowthAndBoxing) {
    OsString s;
    EXPECT_TRUE(s.is_empty());
    s.push("ab");
    // The argument points into the buffer that push() may have to move while growing; the bytes
    // must still arrive. The length goes from 2 to 4 and then to 8.
    s.push(s.as_os_str());  // a view of itself
    s.push(s.as_os_str());
    EXPECT_EQ(text(s), "abababab");
    OsString copy = s;
    EXPECT_TRUE(copy == s);
    // A copy has a buffer of its own, so truncating s later does not touch it.
    EXPECT_NE(copy.as_bytes().data(), s.as_bytes().data());
    OsString other = OsString::from(os("x"));
    other = s;
    EXPECT_EQ(text(other), "abababab");
    s.truncate(3);
    EXPECT_EQ(text(s), "aba");
    EXPECT_TRUE(OsStr("a") < OsStr("b"));
    EXPECT_TRUE(OsStr("ab") > OsStr("a"));
    // Bytes compare as unsigned: FF is above z (7A), while as a signed char it would be negative.
    EXPECT_TRUE(os("\xFF") > OsStr("z"));
    s.reserve(100);
    // Room for 100 more on top of the 3 bytes in use.
    EXPECT_GE(s.capacity(), 103u);
    lumo::std::ffi::BoxOsStr boxed = static_cast<OsString&&>(s).into_boxed_os_str();
    EXPECT_EQ(text(boxed.as_os_str()), "aba");
    OsString again = static_cast<lumo::std::ffi::BoxOsStr&&>(boxed).into_os_string();
    // Boxing cuts the buffer down to the length, so the reserved room is gone when the box becomes
    // a string again.
    EXPECT_EQ(again.capacity(), 3u);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(lumo::std::ffi::BoxOsStr(lumo::alloc::boxed::BoxSlice<u8>::from(os("b\x01").as_bytes()))),
              "\"b\\u{1}\"");
}
