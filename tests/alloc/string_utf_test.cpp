// Strings from bytes that may not be UTF-8 and from UTF-16, checked and lossy, and replacing
// matches.
#include <lumo/alloc/str/str.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include <string>

#include "support/sink.hpp"

using lumo::Str;
using lumo::u16;
using lumo::u8;
using lumo::alloc::string::String;
using lumo::alloc::vec::Vec;
using lumo::core::slice::Slice;

namespace {

// Copies the bytes into a new Vec, so the result does not depend on s and may be consumed by the
// conversion under test.
Vec<u8> vec_of(const std::string& s) {
    return Vec<u8>::from(Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()));
}
// Borrows the bytes of s. With a literal as argument the std::string is a temporary that ends with
// the full expression, so a result that still borrows must not be used after it.
Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }
std::string text(Str s) { return std::string(s.data(), s.len()); }

}  // namespace

TEST(StringFromUtf8, TakesValidBytesOverAndGivesInvalidOnesBack) {
    Vec<u8> v = vec_of("h\xC3\xA9");
    // The address is noted before the move. Finding it again in the String shows that the valid
    // bytes were taken over and not copied.
    const u8* block = v.data();
    auto ok = String::from_utf8(static_cast<Vec<u8>&&>(v));
    ASSERT_TRUE(ok.is_ok());
    EXPECT_EQ(ok.value_unchecked().as_ptr(), block);
    // The first two bytes of a three-byte sequence, followed by "(", which cannot continue it. The
    // valid prefix is "ab", so the error starts at 2 and covers 2 bytes; the "(" is not part of
    // it.
    auto bad = String::from_utf8(vec_of("ab\xE2\x82("));
    ASSERT_TRUE(bad.is_err());
    auto err = static_cast<lumo::alloc::string::FromUtf8Error&&>(bad.error_unchecked());
    EXPECT_EQ(err.utf8_error().valid_up_to(), 2u);
    EXPECT_EQ(lumo_test::fmt<"{}">(err), "invalid utf-8 sequence of 2 bytes from index 2");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(err),
              "FromUtf8Error { bytes: [97, 98, 226, 130, 40], error: Utf8Error { valid_up_to: 2, error_len: Some(2) } }");
    EXPECT_EQ(err.as_bytes().len(), 5u);
    // Both conversions consume the error. The lossy one works on a copy, so that err still has its
    // five bytes for into_bytes() below.
    String lossy = lumo::alloc::string::FromUtf8Error(err).into_utf8_lossy();
    EXPECT_EQ(text(lossy), "ab\xEF\xBF\xBD(");
    Vec<u8> back = static_cast<lumo::alloc::string::FromUtf8Error&&>(err).into_bytes();
    EXPECT_EQ(back.len(), 5u);
}

TEST(StringFromUtf8Lossy, BorrowsWhenNothingIsReplaced) {
    // A named string, because the borrowed result points into it and is compared with its address
    // afterwards.
    std::string valid = "caf\xC3\xA9";
    auto c = String::from_utf8_lossy(bytes(valid));
    EXPECT_TRUE(c.is_borrowed());
    EXPECT_EQ(c.as_ref().data(), valid.data());
    EXPECT_TRUE(String::from_utf8_lossy(bytes("")).is_borrowed());
    struct Case {
        const char* in;
        const char* out;
    };
    // The number of replacements depends on the kind of damage. A sequence cut short, such as F0
    // 9F 98, gives one for all its bytes. ED A0 80 would encode a surrogate and C0 80 an overlong
    // NUL; their first two bytes already do not fit together, so each byte gets its own.
    const Case cases[] = {
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"\xE2\x82(", "\xEF\xBF\xBD("},
    };
    for (const Case& k : cases) {
        auto r = String::from_utf8_lossy(bytes(k.in));
        EXPECT_TRUE(r.is_owned()) << k.in;
        EXPECT_EQ(text(r.as_ref()), k.out) << k.in;
        EXPECT_EQ(lumo_test::fmt<"{}">(r), k.out);
        String owned = String::from_utf8_lossy_owned(vec_of(k.in));
        EXPECT_EQ(text(owned), k.out);
    }
    // Capacity for the input's length, up front; more only when the replacements outgrow it.
    auto r = String::from_utf8_lossy(bytes("abcdefgh\xF0\x9F\x98"));
    // Eight letters and three broken bytes are 11 bytes of input, and one three-byte replacement
    // makes the output 11 as well, so the first reservation suffices.
    EXPECT_EQ(static_cast<lumo::alloc::borrow::Cow<Str>&&>(r).into_owned().capacity(), 11u);
    auto grown = String::from_utf8_lossy(bytes("abcdefgh\xFF"));
    // Here one bad byte becomes three: 9 bytes of input give 11 of output, so the block has to
    // grow, and its exact size is left open.
    EXPECT_GE(static_cast<lumo::alloc::borrow::Cow<Str>&&>(grown).into_owned().capacity(), 11u);
    // Valid bytes given to the owned form keep their block.
    Vec<u8> v = vec_of("xyz");
    const u8* block = v.data();
    EXPECT_EQ(String::from_utf8_lossy_owned(static_cast<Vec<u8>&&>(v)).as_ptr(), block);
}

TEST(StringFromUtf16, UnitsAndBytesInEitherOrder) {
    // D83D and DE00 form a pair: 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600, which takes four bytes
    // in UTF-8.
    const u16 good[] = {0x0068, 0x00E9, 0xD83D, 0xDE00};
    auto s = String::from_utf16(Slice<u16>(good));
    ASSERT_TRUE(s.is_ok());
    EXPECT_EQ(text(s.value_unchecked()), "h\xC3\xA9\xF0\x9F\x98\x80");
    // A high surrogate followed by a unit that does not complete it. The lossy form replaces the
    // surrogate alone and still reads the A as a character of its own.
    const u16 lone[] = {0xD800, 0x0041};
    auto e = String::from_utf16(Slice<u16>(lone));
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(e.error_unchecked()), "invalid utf-16: lone surrogate found");
    EXPECT_EQ(text(String::from_utf16_lossy(Slice<u16>(lone))), "\xEF\xBF\xBD" "A");
    // The high surrogate is the last unit, so the decoder has to notice the end while it looks for
    // the second half.
    const u16 tail[] = {0x0041, 0xDBFF};
    EXPECT_EQ(text(String::from_utf16_lossy(Slice<u16>(tail))), "A\xEF\xBF\xBD");

    // The same three units in both byte orders; both must give the same text, including the pair.
    const u8 le[] = {0x68, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
    const u8 be[] = {0x00, 0x68, 0xD8, 0x3D, 0xDE, 0x00};
    EXPECT_EQ(text(String::from_utf16le(Slice<u8>(le)).value_unchecked()), "h\xF0\x9F\x98\x80");
    EXPECT_EQ(text(String::from_utf16be(Slice<u8>(be)).value_unchecked()), "h\xF0\x9F\x98\x80");
    // The last byte has no partner. The checked forms refuse the input in either order, and the
    // lossy one decodes the complete unit and puts one replacement for the leftover byte.
    const u8 odd[] = {0x41, 0x00, 0x42};
    auto o = String::from_utf16le(Slice<u8>(odd));
    ASSERT_TRUE(o.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(o.error_unchecked()), "invalid utf-16: odd number of bytes");
    EXPECT_TRUE(String::from_utf16be(Slice<u8>(odd)).is_err());
    EXPECT_EQ(text(String::from_utf16le_lossy(Slice<u8>(odd))), "A\xEF\xBF\xBD");
    const u8 lone_le[] = {0x00, 0xD8, 0x41, 0x00};
    EXPECT_TRUE(String::from_utf16le(Slice<u8>(lone_le)).is_err());
    EXPECT_EQ(text(String::from_utf16le_lossy(Slice<u8>(lone_le))), "\xEF\xBF\xBD" "A");
}

// Matches are taken from left to right and do not overlap, so "aaaa" holds "aa" twice. An empty
// pattern matches at every character boundary, both ends included: three places in "ab". The
// pattern may be a character, a text or a predicate, and a limit of 0 replaces nothing.
TEST(StrReplace, EveryMatchOrTheFirstN) {
    namespace str = lumo::alloc::str;
    EXPECT_EQ(text(str::replace(Str("a-b--c"), U'-', Str("+"))), "a+b++c");
    EXPECT_EQ(text(str::replace(Str("aaaa"), "aa", Str("b"))), "bb");
    EXPECT_EQ(text(str::replace(Str("ab"), "", Str("."))), ".a.b.");
    EXPECT_EQ(text(str::replace(Str("x1y22"), [](lumo::Char c) { return c >= U'0' && c <= U'9'; }, Str(""))), "xy");
    EXPECT_EQ(text(str::replace(Str("\xC3\xA9t\xC3\xA9"), U'\u00E9', Str("e"))), "ete");
    EXPECT_EQ(text(str::replacen(Str("a,b,c"), U',', Str(";"), 1)), "a;b,c");
    EXPECT_EQ(text(str::replacen(Str("a,b,c"), ",", Str(";"), 0)), "a,b,c");
}
