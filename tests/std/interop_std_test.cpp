// <lumo/interop/std.hpp>: texts to and from std::string_view, and the Display and Debug of the
// C++ library's strings (invalid UTF-8 written as U+FFFD, one per invalid sequence) and spans.
#include <lumo/interop/std.hpp>
#include <lumo/prelude.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using namespace lumo::prelude;
using lumo::interop::to_str;
using lumo::interop::to_string_view;
using lumo_test::fmt;

namespace {

// "C3 A9 41" -> the bytes.
std::string hex(const char* text) {
    // The digits must come in complete pairs, because p moves two places per byte and the loop
    // ends only when p stands on the terminating zero. Spaces are optional separators and may be
    // repeated.
    std::string out;
    for (const char* p = text; *p != 0;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // The third element ends the text for strtoul, so exactly two digits are parsed. "00"
        // becomes a real NUL byte inside the string, which push_back keeps and counts.
        char pair[3] = {p[0], p[1], 0};
        out.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
        p += 2;
    }
    return out;
}

// Takes pointer and length, so NUL bytes inside the string do not end it. Callers here pass named
// strings of valid UTF-8 that live until the formatting is over.
Str as_str(const std::string& s) { return Str(s.data(), s.size()); }

namespace geo {
struct Point {
    int x, y;
};
// Declared in Point's own namespace so that argument-dependent lookup can find it from library
// templates. The nested namespace makes the span test depend on that lookup.
lumo::fmt::Result lumo_debug(const Point& p, lumo::fmt::Formatter& f) {
    return f.debug_struct("Point").field("x", p.x).field("y", p.y).finish();
}
}  // namespace geo

// Has no lumo_debug, so a span of it must not count as debuggable.
struct NoDebug {};

}  // namespace

TEST(InteropText, StrAndStringViewShareTheirBytes) {
    Str s("h\xC3\xA9llo");
    std::string_view v = to_string_view(s);
    EXPECT_EQ(static_cast<const void*>(v.data()), static_cast<const void*>(s.data()));
    // Both lengths count bytes: the text has five characters but six bytes, since \xC3\xA9 is one
    // character.
    EXPECT_EQ(v.size(), s.len());
    EXPECT_EQ(to_string_view(Str()).size(), 0u);

    // Round trips keep the bytes where they are, NUL bytes included.
    const std::string texts[] = {"", "plain", std::string("a\0b", 3), "h\xC3\xA9llo \xF0\x9F\x98\x80", hex("F4 8F BF BF")};
    // The list covers the empty text, an inner NUL (kept by the explicit length 3), sequences of
    // two and four bytes, and F4 8F BF BF, which is U+10FFFF, the highest code point. The elements
    // are taken by reference because a copy would have other addresses than the array's.
    for (const std::string& t : texts) {
        std::string_view view(t);
        auto r = to_str(view);
        // Guards value_unchecked below: a failed ASSERT leaves the test before the value is
        // touched.
        ASSERT_TRUE(r.is_ok()) << t;
        Str back = r.value_unchecked();
        EXPECT_EQ(static_cast<const void*>(back.data()), static_cast<const void*>(t.data()));
        EXPECT_EQ(back.len(), t.size());
        EXPECT_EQ(to_string_view(back), view);
    }
}

TEST(InteropText, ToStrRejectsInvalidUtf8WithTheFirstError) {
    // E2 82 begins a three-byte sequence and 28 cannot continue it. The error therefore starts at
    // index 2, after "ab", and is 2 bytes long.
    std::string bad = "ab" + hex("E2 82 28") + "cd";
    auto r = to_str(bad);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error_unchecked().valid_up_to(), 2u);
    EXPECT_EQ(fmt<"{:?}">(r.error_unchecked().error_len()), "Some(2)");
    // Here the input ends after three bytes of a four-byte sequence, which is reported as
    // incomplete rather than invalid.
    std::string cut = "ab" + hex("F0 9F 98");
    auto c = to_str(cut);
    ASSERT_TRUE(c.is_err());
    EXPECT_EQ(fmt<"{}">(c.error_unchecked()), "incomplete utf-8 byte sequence from index 2");
}

TEST(InteropText, DisplayReplacesEachInvalidSequenceWithOneReplacementCharacter) {
    // The expectations are Python's bytes.decode("utf-8", "replace") of the same bytes.
    const char* R = "\xEF\xBF\xBD";
    struct Case {
        const char* bytes;
        std::string expected;
    };
    // A replacement stands for the longest start of a well-formed sequence, or for a single byte
    // that cannot start one. E2 82 28 gives one replacement and "(", while ED A0 80 gives three
    // because A0 may not follow ED. After E2 82 decoding resumes at the next E2, so the euro sign
    // in E2 82 E2 82 AC survives.
    const Case cases[] = {
        {"61 FF 62", std::string("a") + R + "b"},
        {"F0 9F 98", R},
        {"F0 9F 98 41", std::string(R) + "A"},
        {"E2 82 28", std::string(R) + "("},
        {"ED A0 80", std::string(R) + R + R},
        {"C0 80", std::string(R) + R},
        {"E0 80", std::string(R) + R},
        {"61 C3", std::string("a") + R},
        {"F4 90 80 80", std::string(R) + R + R + R},
        {"E2 82 E2 82 AC", std::string(R) + "\xE2\x82\xAC"},
        {"C3 A9 FF C3 A9", std::string("\xC3\xA9") + R + "\xC3\xA9"},
        {"F0 9F 98 F0 9F 98 80", std::string(R) + "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        std::string bytes = hex(c.bytes);
        std::string shown = fmt<"{}">(bytes);
        EXPECT_EQ(shown, c.expected) << c.bytes;
        EXPECT_EQ(fmt<"{}">(std::string_view(bytes)), c.expected) << c.bytes;
        // The displayed text must itself be valid UTF-8, whatever bytes went in.
        EXPECT_TRUE(to_str(shown).is_ok()) << c.bytes;
    }
}

TEST(InteropText, DisplayPadsLikeStrWithAReplacementAsOneCharacter) {
    std::string valid = "h\xC3\xA9llo";
    EXPECT_EQ(fmt<"[{:>7}]">(valid), fmt<"[{:>7}]">(as_str(valid)));
    // Precision cuts before padding: three characters remain of five, and the six missing ones of
    // width 9 are split three and three.
    EXPECT_EQ(fmt<"[{:*^9.3}]">(std::string_view(valid)), "[***h\xC3\xA9l***]");
    std::string bad = hex("61 FF");
    // The replacement is three bytes but one character, so "a" and it fill 2 of 4 places and two
    // spaces are added.
    EXPECT_EQ(fmt<"[{:>4}]">(bad), "[  a\xEF\xBF\xBD]");
    // Precision counts replacements as well, so the third invalid byte is dropped.
    EXPECT_EQ(fmt<"[{:.2}]">(hex("FF FE FD")), "[\xEF\xBF\xBD\xEF\xBF\xBD]");
}

TEST(InteropText, DebugEscapesLikeStrAfterTheSameReplacement) {
    std::string quoted = "say \"hi\"\n";
    EXPECT_EQ(fmt<"{:?}">(quoted), R"("say \"hi\"\n")");
    EXPECT_EQ(fmt<"{:?}">(std::string_view(quoted)), R"("say \"hi\"\n")");
    EXPECT_EQ(fmt<"{:?}">(std::string(hex("61 00 62"))), R"("a\0b")");
    // Invalid bytes never reach the output as they are.
    std::string bad = "a" + hex("ED A0") + "\"";
    // ED and A0 are each invalid by themselves, hence two replacements. The closing quote shows
    // that escaping still works after replaced bytes.
    std::string replaced = "a\xEF\xBF\xBD\xEF\xBF\xBD\"";
    EXPECT_EQ(fmt<"{:?}">(bad), fmt<"{:?}">(as_str(replaced)));
    EXPECT_EQ(fmt<"{:?}">(std::string_view(bad)), fmt<"{:?}">(as_str(replaced)));
    EXPECT_TRUE(to_str(fmt<"{:?}">(bad)).is_ok());
}

TEST(InteropSpan, DebugIsAListOfTheElements) {
    int numbers[] = {1, -2, 3};
    EXPECT_EQ(fmt<"{:?}">(std::span<int>(numbers)), "[1, -2, 3]");
    // A fixed-extent span of const elements must format like the dynamic one above.
    EXPECT_EQ(fmt<"{:?}">(std::span<const int, 3>(numbers)), "[1, -2, 3]");
    EXPECT_EQ(fmt<"{:?}">(std::span<const int>()), "[]");
    // The span covers two of the three numbers; the pretty form ends the last element with a comma
    // too.
    EXPECT_EQ(fmt<"{:#?}">(std::span<int>(numbers, 2)), "[\n    1,\n    -2,\n]");
    std::vector<std::string> words = {"a", "b\"c"};
    // Elements are written with their Debug form, so strings inside the list are quoted and
    // escaped.
    EXPECT_EQ(fmt<"{:?}">(std::span<const std::string>(words)), R"(["a", "b\"c"])");
    geo::Point points[] = {{1, 2}, {3, 4}};
    EXPECT_EQ(fmt<"{:?}">(std::span<geo::Point>(points)), "[Point { x: 1, y: 2 }, Point { x: 3, y: 4 }]");
    // Checked at compile time: a span has Debug exactly when its element has it here, and has no
    // Display even for int.
    static_assert(lumo::fmt::HasDebug<std::span<const geo::Point>>);
    static_assert(!lumo::fmt::HasDebug<std::span<NoDebug>>);
    static_assert(!lumo::fmt::HasDisplay<std::span<int>>);
}

TEST(InteropText, IntoStringsAndOntoStandardOutput) {
    std::string name = "w\xC3\xB6rld";
    String s = format<"hello {}!">(name);
    EXPECT_EQ(to_string_view(s.as_str()), "hello w\xC3\xB6rld!");
    // A child process is used so that its real standard output can be collected and compared as a
    // whole.
    auto child = lumo_test::run_child([] {
        std::string bad = hex("61 FF");
        println<"{} {:?} {}">(std::string("x"), std::string_view("y"), bad);
    });
    EXPECT_TRUE(child.exited() && child.exit_code() == 0);
    EXPECT_EQ(child.out, "x \"y\" a\xEF\xBF\xBD\n");
    // Panic messages go through the same formatting, so a std::string works as an argument there.
    EXPECT_EQ(lumo_test::panic_message([] { panic("missing {}", std::string("key")); }), "missing key");
}
