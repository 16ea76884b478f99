// CStr: typing bytes as C strings (each error of the table), the views it gives, its Debug and
// Display, and its order.
#include <lumo/core/ffi/c_str.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::u8;
using lumo::usize;
using lumo::core::ffi::CStr;
using lumo::core::ffi::FromBytesUntilNulError;
using lumo::core::ffi::FromBytesWithNulError;
using lumo::core::slice::Slice;

namespace {

// The result points into s and copies nothing, so s must stay alive as long as the slice, or a
// CStr made from it, is read. A temporary argument lasts only to the end of the full expression.
Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }
// Copies by length rather than up to a zero byte, so embedded and trailing zeros survive into the
// comparison.
std::string text(Slice<u8> b) { return std::string(reinterpret_cast<const char*>(b.data()), b.len()); }

// Being noinline, the function keeps the choice of null out of the caller's body. The array is
// static, so the pointer stays valid after the return.
[[gnu::noinline]] const char* c_string(bool null) {
    static const char s[] = "from C";
    return null ? nullptr : s;
}

}  // namespace

TEST(CStrFromBytesWithNul, AcceptsOnlyBytesWhoseFirstZeroIsTheLast) {
    struct Case {
        std::string in;
        // An empty optional means the input must be rejected. An empty string is different: it is
        // a valid C string of length 0.
        std::optional<std::string> ok;  // the bytes without the terminator
        std::string error;              // the Display of the error
        std::string debug;
    };
    // Inputs holding zeros are built with an explicit length, because the one-argument std::string
    // constructor would stop at the first zero and drop the rest.
    const Case cases[] = {
        {std::string("ab\0", 3), "ab", "", ""},
        {std::string("\0", 1), "", "", ""},
        {std::string("a\0b\0", 4), std::nullopt, "data provided contains an interior nul byte at byte position 1",
         "InteriorNul { position: 1 }"},
        {std::string("\0\0", 2), std::nullopt, "data provided contains an interior nul byte at byte position 0",
         "InteriorNul { position: 0 }"},
        {"ab", std::nullopt, "data provided is not nul terminated", "NotNulTerminated"},
        {"", std::nullopt, "data provided is not nul terminated", "NotNulTerminated"},
        // Long inputs go through the word-at-a-time search: the zero byte at every offset.
        {std::string(40, 'x') + std::string("\0", 1), std::string(40, 'x'), "", ""},
        {std::string(17, 'x') + std::string("\0", 1) + std::string(30, 'y') + std::string("\0", 1), std::nullopt,
         "data provided contains an interior nul byte at byte position 17", "InteriorNul { position: 17 }"},
        {std::string(64, 'x'), std::nullopt, "data provided is not nul terminated", "NotNulTerminated"},
    };
    for (const Case& c : cases) {
        auto r = CStr::from_bytes_with_nul(bytes(c.in));
        // This has to be an ASSERT: the branches below take the value or the error unchecked, so
        // the result must already be known to match the expected kind.
        ASSERT_EQ(r.is_ok(), c.ok.has_value()) << c.in.size();
        if (c.ok) {
            EXPECT_EQ(text(r.value_unchecked().to_bytes()), *c.ok);
            EXPECT_EQ(r.value_unchecked().count_bytes(), c.ok->size());
            EXPECT_EQ(r.value_unchecked().as_ptr(), c.in.data()) << "a view, not a copy";
        } else {
            EXPECT_EQ(lumo_test::fmt<"{}">(r.error_unchecked()), c.error);
            EXPECT_EQ(lumo_test::fmt<"{:?}">(r.error_unchecked()), c.debug);
        }
    }
    // Every position of one zero byte in a long input.
    for (usize at = 0; at < 48; ++at) {
        // Only offset 47 puts the zero last in the 48 bytes. With at = 10, for instance, 37 bytes
        // follow the zero, so it counts as interior and is reported at 10.
        std::string s(48, 'q');
        s[at] = '\0';
        auto r = CStr::from_bytes_with_nul(bytes(s));
        if (at == 47) {
            EXPECT_TRUE(r.is_ok());
        } else {
            ASSERT_TRUE(r.is_err());
            EXPECT_EQ(r.error_unchecked(), FromBytesWithNulError::interior_nul(at));
            EXPECT_EQ(r.error_unchecked().nul_position().unwrap(), at);
        }
    }
    // The missing terminator has no position to report, unlike the interior error, so the accessor
    // yields none.
    EXPECT_TRUE(FromBytesWithNulError::not_nul_terminated().nul_position().is_none());
}

TEST(CStrFromBytesUntilNul, StopsAtTheFirstZeroByte) {
    const std::string in("a\0b\0", 4);  // outlives the CStr that views it
    auto r = CStr::from_bytes_until_nul(bytes(in));
    ASSERT_TRUE(r.is_ok());
    // Of the four input bytes only the first two belong to the result, 'a' and its terminator. The
    // later "b\0" is ignored here, where from_bytes_with_nul would reject it.
    EXPECT_EQ(text(r.value_unchecked().to_bytes_with_nul()), std::string("a\0", 2));
    // The temporary string behind this slice is gone after the statement, so only the error is
    // read from e below.
    auto e = CStr::from_bytes_until_nul(bytes("ab"));
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(e.error_unchecked()), "data provided does not contain a nul");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e.error_unchecked()), "FromBytesUntilNulError(())");
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(e.error_unchecked()), "FromBytesUntilNulError(\n    (),\n)");
    EXPECT_TRUE(CStr::from_bytes_until_nul(bytes("")).is_err());
}

TEST(CStrErrors, MessagesIgnoreWidthAndFill) {
    FromBytesWithNulError e = FromBytesWithNulError::not_nul_terminated();
    // The message has 35 characters, so a padded form would show five spaces before it. The
    // expected text has none.
    EXPECT_EQ(lumo_test::fmt<"[{:>40}]">(e), "[data provided is not nul terminated]");
    EXPECT_EQ(lumo_test::fmt<"[{:>40}]">(FromBytesWithNulError::interior_nul(3)),
              "[data provided contains an interior nul byte at byte position 3]");
    EXPECT_EQ(lumo_test::fmt<"[{:>40}]">(FromBytesUntilNulError{}), "[data provided does not contain a nul]");
}

TEST(CStrViews, PointerLengthAndText) {
    // A default-constructed CStr still has a terminator to point at, so reading as_ptr()[0] is
    // valid even though the length is 0.
    constexpr CStr empty;
    static_assert(empty.is_empty() && empty.count_bytes() == 0, "the empty C string is one zero byte");
    EXPECT_EQ(empty.as_ptr()[0], '\0');
    constexpr CStr lit = CStr::literal("hi there");
    static_assert(lit.count_bytes() == 8, "a literal's length is known at build time");
    CStr p = CStr::from_ptr(c_string(false));
    // The text has six bytes. The terminator is counted only by to_bytes_with_nul, which gives
    // seven.
    EXPECT_EQ(p.count_bytes(), 6u);
    EXPECT_EQ(text(p.to_bytes()), "from C");
    EXPECT_EQ(p.to_bytes_with_nul().len(), 7u);
    ASSERT_TRUE(p.to_str().is_ok());
    EXPECT_TRUE(p.to_str().value_unchecked() == lumo::Str("from C"));
    // 0xFF can't occur in UTF-8, so the conversion to text fails although the C string itself is
    // well formed. The valid prefix is the single byte 'a', hence 1.
    auto bad = CStr::from_bytes_with_nul(bytes(std::string("a\xFF\0", 3))).unwrap().to_str();
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(bad.error_unchecked().valid_up_to(), 1u);
}

TEST(CStrViews, ANullPointerPanicsAtTheCaller) {
    EXPECT_EQ(lumo_test::panic_message([] { (void)CStr::from_ptr(c_string(true)); }),
              "attempted to make a C string from a null pointer");
    // The from_ptr call must stay on the line right after this one, since the expected line is
    // computed as __LINE__ + 1. The check ends at the colon after the line number and leaves the
    // column open.
    const int line = __LINE__ + 1;
    auto loc = lumo_test::panic_location([] { (void)CStr::from_ptr(c_string(true)); });
    ASSERT_TRUE(loc.has_value());
    EXPECT_THAT(*loc, ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(line) + ":"));
}

TEST(CStrFormatting, DebugEscapesLikeAByteStringAndDisplayIsLossy) {
    struct Case {
        std::string in;  // without the terminator
        const char* debug;
        const char* display;
    };
    // Debug keeps valid UTF-8 as it is and escapes control characters, both kinds of quote,
    // backslashes and invalid bytes. Display escapes nothing and puts U+FFFD, the bytes EF BF BD,
    // in place of each invalid byte in these cases.
    const Case cases[] = {
        {"plain", "\"plain\"", "plain"},
        {"tab\there \"q\" 'a' \\", "\"tab\\there \\\"q\\\" \\'a\\' \\\\\"", "tab\there \"q\" 'a' \\"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\"", "caf\xC3\xA9"},
        {"fo\x80o", "\"fo\\x80o\"", "fo\xEF\xBF\xBDo"},          // invalid bytes in lower case
        {"\xFF\xFE", "\"\\xff\\xfe\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x01\x7F", "\"\\x01\\x7f\"", "\x01\x7F"},
    };
    for (const Case& c : cases) {
        // Named rather than passed as a temporary because s views these bytes in the checks below.
        std::string with_nul = c.in + std::string("\0", 1);
        CStr s = CStr::from_bytes_with_nul(bytes(with_nul)).unwrap();
        EXPECT_EQ(lumo_test::fmt<"{:?}">(s), c.debug) << c.in;
        EXPECT_EQ(lumo_test::fmt<"{}">(s.display()), c.display) << c.in;
    }
    CStr s = CStr::literal("ab");
    // Unlike the error messages, display() honours width and precision: two characters in width 5
    // get three spaces, and precision 1 keeps only the 'a'.
    EXPECT_EQ(lumo_test::fmt<"[{:>5}]">(s.display()), "[   ab]");
    EXPECT_EQ(lumo_test::fmt<"[{:.1}]">(s.display()), "[a]");
}

TEST(CStrOrder, ComparesTheBytesWithoutTheTerminator) {
    // Strictly ascending with no duplicates, so comparing two indices gives the expected result
    // for the strings. A prefix sorts before its extensions, as "ab" does before "abc".
    const char* sorted[] = {"", "a", "ab", "abc", "b", "ba"};
    for (usize i = 0; i < 6; ++i)
        for (usize j = 0; j < 6; ++j) {
            CStr a = CStr::from_ptr(sorted[i]);
            CStr b = CStr::from_ptr(sorted[j]);
            EXPECT_EQ(a == b, i == j) << sorted[i] << " " << sorted[j];
            EXPECT_EQ(a < b, i < j) << sorted[i] << " " << sorted[j];
        }
    // The copy lives in its own buffer, so equality can hold only if the bytes are compared and
    // not the addresses.
    std::string copy = "abc";
    EXPECT_TRUE(CStr::from_ptr(copy.c_str()) == CStr::literal("abc"));
}
