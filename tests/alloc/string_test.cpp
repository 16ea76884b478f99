// String: building text, the UTF-8 rules of its edits, capacities, conversions, the String sink
// and formatting into a String.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/alloc/string/string.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"
#include "support/sanitizer.hpp"

using lumo::Char;
using lumo::Str;
using lumo::usize;
using lumo::alloc::collections::TryReserveError;
using lumo::alloc::string::String;

namespace {

// Converting -1 to an unsigned type wraps around to its largest value. Adding any non-zero length
// to it overflows, which the reservation tests use.
constexpr usize USIZE_MAX = static_cast<usize>(-1);

// Copies by length, so the comparisons cover the bytes up to len() and nothing from the spare
// capacity.
std::string s(const String& x) { return std::string(x.as_str().data(), x.len()); }

using lumo_test::REAL_MALLOC;

}  // namespace

// Follows the capacity through characters of 1, 2, 3 and 4 bytes. Lengths run 1, 3, 6, then 10,
// which no longer fits in 8, so the block doubles to 16; the final '!' makes 11 without another
// growth.
TEST(StringBuild, PushStrAndPushEncodeUtf8) {
    String t = String::new_();
    EXPECT_TRUE(t.is_empty());
    EXPECT_EQ(t.capacity(), 0u);
    t.push_str("h");
    EXPECT_EQ(t.capacity(), 8u) << "the first growth of a byte buffer";
    t.push(U'é');
    t.push(U'€');
    t.push(U'😀');
    t.push('!');
    EXPECT_EQ(s(t), "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!");
    EXPECT_EQ(t.len(), 11u);
    EXPECT_EQ(t.capacity(), 16u);
}

TEST(StringBuild, PushRefusesValuesThatAreNotUnicodeScalars) {
    // The first and last surrogate, the first value above U+10FFFF, and the largest 32-bit value:
    // both edges of each forbidden range.
    const Char bad[] = {0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF};
    for (Char c : bad) {
        auto msg = lumo_test::panic_message([c] {
            String t;
            t.push(c);
        });
        EXPECT_THAT(msg.value_or("<none>"), ::testing::HasSubstr("is not a Unicode scalar value"));
    }
    // The recorded number is that of the next line, so the lambda that panics must stay directly
    // below. The check expects the position of the caller of push(), not one inside the library.
    const int line = __LINE__ + 1;
    auto loc = lumo_test::panic_location([] { String().push(0xDFFF); });
    EXPECT_THAT(loc.value_or(""), ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(line) + ":"));
    // The nearest valid neighbours of the refused values. They take 3, 3 and 4 bytes, hence the
    // length of 10.
    String ok;
    ok.push(0xD7FF);
    ok.push(0xE000);
    ok.push(0x10FFFF);
    EXPECT_EQ(ok.len(), 10u);
}

// The characters have 1, 2, 3 and 4 bytes, so pop() has to find where the last one starts rather
// than drop one byte. On an empty String it returns none and does not panic.
TEST(StringBuild, PopReturnsWholeCharacters) {
    String t = String::from("aé€😀");
    EXPECT_EQ(*t.pop(), U'😀');
    EXPECT_EQ(*t.pop(), U'€');
    EXPECT_EQ(*t.pop(), U'é');
    EXPECT_EQ(*t.pop(), U'a');
    EXPECT_TRUE(t.pop().is_none());
}

TEST(StringBuild, TruncateKeepsCharacterBoundaries) {
    String t = String::from("aé€");
    t.truncate(10);
    EXPECT_EQ(s(t), "aé€");
    t.truncate(3);
    EXPECT_EQ(s(t), "aé");
    EXPECT_TRUE(t.is_char_boundary(0));
    EXPECT_FALSE(t.is_char_boundary(2));
    EXPECT_TRUE(t.is_char_boundary(3));
    EXPECT_FALSE(t.is_char_boundary(4));
    auto msg = lumo_test::panic_message([] {
        String u = String::from("aé");
        u.truncate(2);
    });
    EXPECT_EQ(msg, "assertion failed: self.is_char_boundary(new_len)");
}

// The source lies in the block that has to grow: length and capacity are both 10, so appending ten
// bytes moves the text. A pointer taken before the move and used after it would read freed memory.
TEST(StringBuild, PushStrOfItsOwnTextWhileGrowing) {
    String t = String::from("0123456789");
    ASSERT_EQ(t.capacity(), 10u);
    t.push_str(t.as_str());
    EXPECT_EQ(s(t), "01234567890123456789");
    t.shrink_to_fit();
    // The same with a part of the text. Shrinking first removes the spare room, so that this
    // append must grow as well; bytes 5 to 8 are "567".
    t.push_str(t.as_str().slice_unchecked(5, 8));
    EXPECT_EQ(s(t), "01234567890123456789567");
}

// reserve(1) needs 4 bytes and doubling gives 6, but the minimum for bytes raises it to 8.
// reserve_exact(10) counts from the length, not the capacity: 3 + 10 = 13.
TEST(StringCapacity, ExactFromAndReservationRules) {
    String t = String::from("abc");
    EXPECT_EQ(t.capacity(), 3u) << "from() is exact";
    t.reserve(1);
    EXPECT_EQ(t.capacity(), 8u);
    t.reserve_exact(10);
    EXPECT_EQ(t.capacity(), 13u);
    t.shrink_to_fit();
    EXPECT_EQ(t.capacity(), 3u);
    EXPECT_EQ(String::with_capacity(100).capacity(), 100u);
    EXPECT_EQ(String::from("").capacity(), 0u);
}

TEST(StringCapacity, TryReserveReportsAndReserveOverflowPanics) {
    String t = String::from("xy");
    EXPECT_EQ(t.try_reserve(USIZE_MAX).unwrap_err(), TryReserveError::capacity_overflow());
    // Half of the range does not overflow the addition itself, but with the 2 bytes present it
    // exceeds the largest size a layout may have, so the error is the same.
    EXPECT_EQ(t.try_reserve_exact(USIZE_MAX >> 1).unwrap_err(), TryReserveError::capacity_overflow());
    // This request is within the layout limit and so reaches the allocator, which is expected to
    // refuse it. The error must then carry the layout asked for: 2^61 bytes plus the 2 in use.
    if (REAL_MALLOC) {
        auto r = t.try_reserve_exact(usize{1} << 61);
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(*r.error_unchecked().layout(),
                  lumo::core::alloc::Layout::from_size_align((usize{1} << 61) + 2, 1).unwrap());
    }
    // The failed attempts left the text as it was, and the String can still grow: 2 + 30 gives the
    // 32 checked below.
    EXPECT_EQ(s(t), "xy");
    EXPECT_TRUE(t.try_reserve(30).is_ok());
    EXPECT_GE(t.capacity(), 32u);
    EXPECT_EQ(lumo_test::panic_message([] { String::from("a").reserve(USIZE_MAX); }), "capacity overflow");
    EXPECT_EQ(lumo_test::panic_message([] { (void)String::with_capacity(USIZE_MAX); }), "capacity overflow");
}

// Copying over a String keeps its block when the new text fits, so pointer and capacity stay the
// same. When it does not fit, the capacity grows by the usual rule: from 2, doubling gives 4, so
// the 31 bytes needed decide.
TEST(StringCopy, CloneFromReusesTheBlockWhenItSuffices) {
    String big = String::with_capacity(64);
    big.push_str("old contents");
    const lumo::u8* block = big.as_ptr();
    String src = String::from("new");
    big = src;
    EXPECT_EQ(s(big), "new");
    EXPECT_EQ(big.as_ptr(), block);
    EXPECT_EQ(big.capacity(), 64u);

    String small = String::from("ab");
    String longer = String::from("a text of thirty-one characters");
    small.clone_from(longer);
    EXPECT_EQ(s(small), "a text of thirty-one characters");
    EXPECT_EQ(small.capacity(), 31u);

    String copy = longer;
    EXPECT_EQ(copy.capacity(), longer.len()) << "a copy is exact";
    // Moving takes the text over and leaves the source as an empty String that can still be used.
    String moved = static_cast<String&&>(copy);
    EXPECT_TRUE(copy.is_empty());
    EXPECT_EQ(s(moved), s(longer));
}

// The lengths are summed before anything is copied: 2 + 0 + 3 + 2 = 7 becomes 8 by the minimum,
// while 10 + 10 + 1 = 21 is above it and stays exact. An empty list allocates nothing.
TEST(StringConcat, ReservesTheTotalOnceAndCopiesInOrder) {
    String joined = String::concat({"ab", "", "cde", "é"});
    EXPECT_EQ(s(joined), "abcdeé");
    EXPECT_EQ(joined.capacity(), 8u) << "one reservation of 7 bytes, raised to the minimum";
    String longer = String::concat({"0123456789", "0123456789", "x"});
    EXPECT_EQ(longer.capacity(), 21u);
    EXPECT_EQ(String::concat({}).capacity(), 0u);
    const Str parts[] = {"p", "q"};
    EXPECT_EQ(s(String::concat(lumo::core::slice::Slice<Str>(parts))), "pq");
    // Lengths that add up past usize maximum saturate, and reserving that much overflows.
    auto msg = lumo_test::panic_message([] {
        // Each length is 2^63 on a 64-bit platform, so a wrapping sum would be 0 and the
        // reservation would succeed. The panic has to come before the copy, because p has just one
        // character behind it.
        const char* p = "x";
        (void)String::concat({Str(p, USIZE_MAX / 2 + 1), Str(p, USIZE_MAX / 2 + 1)});
    });
    EXPECT_EQ(msg, "capacity overflow");
}

TEST(StringConversions, BoxedTextIsExactAndConvertsBack) {
    String t = String::with_capacity(8);
    t.push_str("abc");
    // The String has room for 8 bytes and holds 3. Converting it drops the spare room, which the
    // capacity of 3 after converting back shows.
    lumo::alloc::boxed::BoxStr b = static_cast<String&&>(t).into_boxed_str();
    EXPECT_EQ(b.as_str(), Str("abc"));
    EXPECT_TRUE(t.is_empty());
    String back = static_cast<lumo::alloc::boxed::BoxStr&&>(b).into_string();
    EXPECT_EQ(back.capacity(), 3u);
    EXPECT_EQ(s(back), "abc");

    lumo::alloc::vec::Vec<lumo::u8> bytes = static_cast<String&&>(back).into_bytes();
    EXPECT_EQ(bytes.len(), 3u);
    // from_utf8_unchecked() requires valid UTF-8 from its caller. That holds here because the
    // bytes were just taken out of a String.
    String again = String::from_utf8_unchecked(static_cast<lumo::alloc::vec::Vec<lumo::u8>&&>(bytes));
    EXPECT_EQ(again, "abc");
    EXPECT_EQ(lumo::alloc::boxed::BoxStr::from("xyz"), Str("xyz"));
    EXPECT_TRUE(String::new_().into_boxed_str().is_empty());
}

TEST(StringConversions, BoxedTextShrinksTheBlockToExactlyItsLength) {
    // The probe interposes realloc: a String of length 3 and capacity 8 becomes a 3-byte block.
    std::string path = LUMO_TEST_PROGRAMS_DIR "/alloc_probe";
    // The child process is replaced by the probe, so the counts belong to that program and not to
    // the test runner. execl() returns just on failure, and then _exit(127) ends the child without
    // running the parent's exit handlers.
    lumo_test::ChildResult r = lumo_test::run_child([&] {
        execl(path.c_str(), path.c_str(), "boxed_str", static_cast<char*>(nullptr));
        _exit(127);
    });
    // The probe can announce on its standard output that it cannot measure here; that counts as a
    // skip, not as a failure.
    if (r.out.rfind("LUMO-SKIP", 0) == 0) GTEST_SKIP() << r.out;
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    // A single realloc and no malloc or free: the block is shrunk in place of being copied into a
    // new one.
    EXPECT_EQ(r.out, "malloc=0 calloc=0 realloc=1 free=0 posix_memalign=0 align=0 size=3\n");
}

// The comparison goes byte by byte, and a text that is a prefix of another comes first, so "apple"
// sorts before "apples" and the empty String before both.
TEST(StringCompare, EqualityAndOrderFollowTheBytes) {
    String a = String::from("apple");
    EXPECT_TRUE(a == String::from("apple"));
    EXPECT_TRUE(a == Str("apple"));
    EXPECT_TRUE(a == "apple");
    EXPECT_FALSE(a == "apples");
    EXPECT_TRUE(a < String::from("apples"));
    EXPECT_TRUE(String::from("b") > a);
    EXPECT_TRUE(String() < a);
}

// Width and precision count characters, not bytes: ".1" keeps the whole two-byte first character.
// Debug output adds quotes and escapes both the inner quotes and the line feed.
TEST(StringFormat, DisplayPadsAndDebugEscapes) {
    String t = String::from("say \"hi\"\n");
    EXPECT_EQ(lumo_test::fmt<"[{}]">(String::from("ab")), "[ab]");
    EXPECT_EQ(lumo_test::fmt<"[{:>5}]">(String::from("ab")), "[   ab]");
    EXPECT_EQ(lumo_test::fmt<"[{:.1}]">(String::from("éa")), "[é]");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(t), "\"say \\\"hi\\\"\\n\"");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(lumo::alloc::boxed::BoxStr::from("x")), "\"x\"");
}

TEST(StringWriter, AppendsEverythingItIsGiven) {
    String t = String::from("n=");
    // The writer appends to t and holds no text of its own. Writing through w and directly into t
    // can therefore be mixed, and the pieces stand in t in the order of the calls.
    lumo::alloc::string::StringWriter w(t);
    EXPECT_TRUE(w.write_str("1").is_ok());
    EXPECT_TRUE(w.write_char(U'∞').is_ok());
    EXPECT_TRUE(lumo::core::fmt::write<" {}-{}">(w, 42, Str("x")).is_ok());
    EXPECT_TRUE(lumo::alloc::fmt::write<"|{:>4}|">(t, 7).is_ok());
    EXPECT_EQ(s(t), "n=1∞ 42-x|   7|");
    EXPECT_EQ(s(lumo::alloc::string::to_string(-15)), "-15");
}

// Formatting a value that is not a Unicode scalar into a String panics as String::push() does,
// rather than leave invalid UTF-8 in the text.
TEST(StringFormat, CharactersThatAreNotUnicodeScalarsNeverReachTheText) {
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and build their String anew.
        // Each one is run twice, once for the message and once for the location.
        void (*run)();
        const char* message;
    } cases[] = {
        {"format", [] { (void)lumo::alloc::fmt::format<"{}">(Char(0xD800)); },
         "character 0xd800 is not a Unicode scalar value"},
        {"format with a width", [] { (void)lumo::alloc::fmt::format<"<{:>3}>">(Char(0x110000)); },
         "character 0x110000 is not a Unicode scalar value"},
        {"write into a String", [] {
             String t;
             (void)lumo::alloc::fmt::write<"{}">(t, Char(0xDFFF));
         },
         "character 0xdfff is not a Unicode scalar value"},
        {"StringWriter::write_char", [] {
             String t;
             lumo::alloc::string::StringWriter w(t);
             (void)w.write_char(0xD800);
         },
         "character 0xd800 is not a Unicode scalar value"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumo_test::panic_message(c.run), c.message) << c.name;
        auto loc = lumo_test::panic_location(c.run);
        // Formatting passes no caller position along, so the reported place is inside the library,
        // unlike a direct push(), which names its caller.
        EXPECT_THAT(loc.value_or(""), ::testing::StartsWith("library/")) << c.name << " has no caller position";
    }
    // Valid edge values still pass through. The width of 2 counts characters, so the three-byte
    // U+E000 gets one space of padding.
    EXPECT_EQ(s(lumo::alloc::fmt::format<"{}{:>2}">(Char(0x10FFFF), Char(0xE000))), "\xF4\x8F\xBF\xBF \xEE\x80\x80");
}
