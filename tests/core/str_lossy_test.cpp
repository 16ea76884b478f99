// Bytes taken apart into valid text and invalid sequences (Utf8Chunks), and what is built on
// that: the Debug of byte sequences, ByteStr, the byte escapes, UTF-16 decoding and the small
// error values.
#include <lumo/core/ascii/escape.hpp>
#include <lumo/core/bstr/bstr.hpp>
#include <lumo/core/char_/convert.hpp>
#include <lumo/core/char_/decode.hpp>
#include <lumo/core/char_/encode.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/error.hpp>
#include <lumo/core/str/lossy.hpp>
#include <lumo/core/str/validation.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::Char;
using lumo::Str;
using lumo::u16;
using lumo::u8;
using lumo::usize;
using lumo::core::slice::Slice;
namespace lossy = lumo::core::str::lossy;

namespace {

// Checks how byte strings are divided into valid UTF-8 and invalid sequences, and the output that
// rests on that division. bytes() presents a std::string's own storage as a byte slice, so the
// string has to outlive the slice, and chunks() turns the division into short strings that compare
// as a list. Other tests hold the chunks against the validator's error report, or format byte
// sequences, escapes and error values and compare the exact text. The rest cover UTF-16 decoding,
// character conversions and the panics of the encoders. The tests share no state.
Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }

// The chunks as "valid|invalid-hex" pieces.
std::vector<std::string> chunks(const std::string& s) {
    // The bar is written even when one side is empty, so "b|" means text with no error after it
    // and "|FF" means an error with no text before it.
    std::vector<std::string> out;
    for (lossy::Utf8Chunk c : lossy::Utf8Chunks(bytes(s))) {
        std::string piece(c.valid().data(), c.valid().len());
        piece += "|";
        for (u8 b : c.invalid()) {
            // Two hex digits and the terminating zero that snprintf writes.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", b);
            piece += hex;
        }
        out.push_back(piece);
    }
    return out;
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(Utf8Chunks, ValidRunsAndTheSequencesThatStopThem) {
    EXPECT_EQ(chunks(""), Strings{});
    EXPECT_EQ(chunks("abc"), Strings{"abc|"});
    // The literal is in two parts because b is a hex digit: written together, the escape would
    // read on and take it in.
    EXPECT_EQ(chunks("a\xFF" "b"), (Strings{"a|FF", "b|"}));
    EXPECT_EQ(chunks("\xF0\x9F\x98"), (Strings{"|F09F98"}));  // cut off: invalid as far as it goes
    EXPECT_EQ(chunks("\xC3\x28"), (Strings{"|C3", "(|"}));
    // E2 82 is a proper start of a three-byte character, so both bytes form one invalid part. The
    // 28 that breaks it off is valid by itself and opens the next chunk.
    EXPECT_EQ(chunks("\xE2\x82\x28"), (Strings{"|E282", "(|"}));
    EXPECT_EQ(chunks("\xF0\x9F\x98\x41"), (Strings{"|F09F98", "A|"}));
    EXPECT_EQ(chunks("\xED\xA0\x80"), (Strings{"|ED", "|A0", "|80"}));  // surrogate: three single bytes
    EXPECT_EQ(chunks("\xC0\x80"), (Strings{"|C0", "|80"}));
    // After F4 only 80 to 8F may follow, since a larger second byte would go past U+10FFFF. F4 is
    // therefore invalid alone, and the three continuation bytes left over are reported singly.
    EXPECT_EQ(chunks("\xF4\x90\x80\x80"), (Strings{"|F4", "|90", "|80", "|80"}));
    EXPECT_EQ(chunks("x\xC3\xA9\xFF\xFFy"), (Strings{"x\xC3\xA9|FF", "|FF", "y|"}));
    // Long ASCII runs around the chunk boundaries.
    std::string longer(100, 'a');
    // Index 50 leaves 50 letters before the bad byte and 100 - 51 = 49 after it.
    longer[50] = '\x80';
    EXPECT_EQ(chunks(longer), (Strings{std::string(50, 'a') + "|80", std::string(49, 'a') + "|"}));
}

TEST(Utf8Chunks, InvalidPartsAreTheValidatorsErrorLengths) {
    // For every input of the validator's edge cases, the first chunk ends where validation
    // fails, and its invalid part has error_len() bytes (or the rest, when None).
    const char* inputs[] = {"61 FF 62", "F0 9F 98", "C3 28", "ED A0 80", "E2 82 28", "F4 90 80 80", "C0 80",
                            "E0 80", "ED A0", "F0 9F 41", "61 C3", "E2 82", "41 80 C0"};
    for (const char* in : inputs) {
        std::string b;
        // Reads pairs of hex digits separated by spaces. The digits must come in pairs, because p
        // moves on by two and an odd one would carry it past the terminating zero.
        for (const char* p = in; *p;) {
            if (*p == ' ') {
                ++p;
                continue;
            }
            // The two-character copy keeps strtoul from reading further than one byte's digits.
            b += static_cast<char>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
            p += 2;
        }
        auto e = lumo::core::str::from_utf8(bytes(b));
        ASSERT_TRUE(e.is_err()) << in;
        lossy::Utf8Chunks it(bytes(b));
        auto c = it.next();
        ASSERT_TRUE(c.is_some());
        EXPECT_EQ(c->valid().len(), e.error_unchecked().valid_up_to()) << in;
        // For "61 C3" the valid part is 1 byte and the sequence is cut off, so there is no error
        // length and want is 2 - 1 = 1.
        usize want = e.error_unchecked().error_len().is_some() ? *e.error_unchecked().error_len()
                                                                 : b.size() - e.error_unchecked().valid_up_to();
        EXPECT_EQ(c->invalid().len(), want) << in;
    }
}

TEST(BytesDebug, QuotedWithInvalidBytesInUpperCaseHex) {
    auto dbg = [](const std::string& s) { return lumo_test::fmt<"{:?}">(lossy::Utf8Chunks(bytes(s)).debug()); };
    // The double quote, the newline and the backslash are escaped, while the single quote stays as
    // it is.
    EXPECT_EQ(dbg("a\"b'\n\\"), "\"a\\\"b'\\n\\\\\"");
    EXPECT_EQ(dbg("a\xFF\xC3"), "\"a\\xFF\\xC3\"");
    // The length is given because a string built from the bare literal would end at its leading
    // zero byte.
    EXPECT_EQ(dbg(std::string("\0\x01", 2)), "\"\\0\\u{1}\"");
    // Valid text shows exactly as the Debug of the text.
    for (const char* t : {"plain", "tab\there", "\xE2\x80\x8B", "\xC2\xA0x", "quote\"s", "\x7F"})
        EXPECT_EQ(dbg(t), lumo_test::fmt<"{:?}">(Str(t))) << t;
    // Runs that need no escape are written whole.
    lumo_test::StringSink sink;
    lumo::core::fmt::Formatter f(sink);
    ASSERT_TRUE(lumo::core::fmt::Debug<lossy::Debug>::fmt(lossy::Debug(bytes("abc\ndef")), f).is_ok());
    EXPECT_EQ(sink.text, "\"abc\\ndef\"");
    // Five writes are enough for the opening quote, abc, the newline's escape, def and the closing
    // quote. Writing the six letters one at a time would already exceed that.
    EXPECT_LE(sink.str_calls + sink.char_calls, 5);
}

TEST(ByteStr, DebugAndDisplay) {
    using lumo::core::bstr::ByteStr;
    auto b = [](const std::string& s) { return ByteStr(bytes(s)); };
    // ASCII through the byte escapes (the single quote too), U+0000 as \0, invalid bytes lower-case.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(b(std::string("a'\"\0\x7F\xFF\xC3", 7))), "\"a\\'\\\"\\0\\x7f\\xff\\xc3\"");
    // U+200B is valid text outside ASCII, so it must look the same as in the Debug of a Str.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(b("\xE2\x80\x8B")), lumo_test::fmt<"{:?}">(Str("\xE2\x80\x8B")));
    // The three bytes of the cut-off sequence become a single U+FFFD (EF BF BD), one for the whole
    // invalid part and not one for each byte.
    EXPECT_EQ(lumo_test::fmt<"{}">(b("a\xFF" "b\xF0\x9F\x98")), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // Width and precision count the characters of that output.
    EXPECT_EQ(lumo_test::fmt<"[{:6}]">(b("a\xFF" "b")), "[a\xEF\xBF\xBD" "b   ]");
    EXPECT_EQ(lumo_test::fmt<"[{:>6}]">(b("a\xFF" "b")), "[   a\xEF\xBF\xBD" "b]");
    // The output is two characters, which leaves 7 - 2 = 5 spaces. Centring puts the odd one on
    // the right, so 2 go before and 3 after.
    EXPECT_EQ(lumo_test::fmt<"[{:^7}]">(b("\xC3\xA9\xFF")), "[  \xC3\xA9\xEF\xBF\xBD   ]");
    EXPECT_EQ(lumo_test::fmt<"[{:.2}]">(b("ab\xFF" "cd")), "[ab]");
    EXPECT_EQ(lumo_test::fmt<"[{:.3}]">(b("ab\xFF" "cd")), "[ab\xEF\xBF\xBD]");
    EXPECT_EQ(lumo_test::fmt<"[{:.4}]">(b("\xC3\xA9\xC3\xA9\xFF\xC3\xA9\xC3\xA9")), "[\xC3\xA9\xC3\xA9\xEF\xBF\xBD\xC3\xA9]");
    // Precision applies before width: abc is cut to ab, then three stars fill it up to five.
    EXPECT_EQ(lumo_test::fmt<"[{:*<5.2}]">(b("abc")), "[ab***]");
    EXPECT_EQ(lumo_test::fmt<"[{:2}]">(b("abcd")), "[abcd]");
}

TEST(AsciiEscape, EveryByte) {
    // The counter is an int because a u8 would wrap from 255 to 0 and the loop would not end.
    for (int v = 0; v < 256; ++v) {
        u8 b = static_cast<u8>(v);
        std::string want;
        if (b == '\t') want = "\\t";
        else if (b == '\n') want = "\\n";
        else if (b == '\r') want = "\\r";
        else if (b == '"' || b == '\'' || b == '\\') want = std::string("\\") + static_cast<char>(b);
        else if (b < 0x20 || b >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            want = hex;
        } else want = std::string(1, static_cast<char>(b));
        auto e = lumo::core::ascii::escape_default(b);
        std::string got;
        for (u8 x : e) got += static_cast<char>(x);
        ASSERT_EQ(got, want) << v;
        // A new escape is made for the Display check, so the result does not depend on what the
        // loop above left in e.
        ASSERT_EQ(lumo_test::fmt<"{}">(lumo::core::ascii::escape_default(b)), want);
    }
    EXPECT_EQ(lumo_test::fmt<"{}">(lumo::core::ascii::escape_default(0x7F)), "\\x7f");
}

TEST(EscapeAscii, FromBothEndsAndDisplayed) {
    std::string in = "a\x01\"\xFF" "z";
    auto e = lumo::core::slice::ascii::escape_ascii(bytes(in));
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "a\\x01\\\"\\xffz");
    std::string fwd;
    for (u8 x : lumo::core::slice::ascii::escape_ascii(bytes(in))) fwd += static_cast<char>(x);
    EXPECT_EQ(fwd, "a\\x01\\\"\\xffz");
    auto both = lumo::core::slice::ascii::escape_ascii(bytes(in));
    std::string front, back;
    front += static_cast<char>(*both.next());  // a
    front += static_cast<char>(*both.next());  // backslash of \x01
    back += static_cast<char>(*both.next_back());  // z
    back += static_cast<char>(*both.next_back());  // f of \xff
    // Displays what neither end has taken yet. This must not move the iterator, as the loop below
    // still has to collect the same characters.
    EXPECT_EQ(lumo_test::fmt<"{}">(both), "x01\\\"\\xf");
    std::string rest;
    while (auto x = both.next()) rest += static_cast<char>(*x);
    // back holds "zf" in the order taken, so it is reversed to "fz" before being joined on.
    EXPECT_EQ(front + rest + std::string(back.rbegin(), back.rend()), "a\\x01\\\"\\xffz");
}

TEST(DecodeUtf16, CharactersAndUnpairedSurrogates) {
    // D83D DE00 is a pair: 0x10000 + (0x3D << 10) + 0x200 = 128512. D800 has no low half after it,
    // and the 0042 that was looked at must still be decoded. DC00 comes with no high half, and
    // DBFF stands at the end of the input.
    const u16 units[] = {0x0041, 0xD83D, 0xDE00, 0xD800, 0x0042, 0xDC00, 0xDBFF};
    std::vector<std::string> got;
    for (auto r : lumo::core::char_::decode::decode_utf16(Slice<u16>(units))) {
        if (r.is_ok()) got.push_back("ok " + std::to_string(static_cast<unsigned>(r.value_unchecked())));
        else got.push_back("err " + std::to_string(r.error_unchecked().unpaired_surrogate()));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"ok 65", "ok 128512", "err 55296", "ok 66", "err 56320", "err 56319"}));
    lumo::core::char_::decode::DecodeUtf16Error e(0xD800);
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "unpaired surrogate found: d800");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e), "DecodeUtf16Error { code: 55296 }");
}

TEST(SmallErrors, TextsArePadded) {
    namespace ch = lumo::core::char_;
    auto empty = ch::convert::from_str(Str(""));
    auto many = ch::convert::from_str(Str("ab"));
    ASSERT_TRUE(empty.is_err() && many.is_err());
    // Two bytes but one character, so the length test has to count characters.
    EXPECT_EQ(ch::convert::from_str(Str("\xC3\xA9")).unwrap(), U'\u00E9');
    EXPECT_EQ(lumo_test::fmt<"{}">(empty.error_unchecked()), "cannot parse char from empty string");
    EXPECT_EQ(lumo_test::fmt<"{}">(many.error_unchecked()), "too many characters in string");
    // The text has 29 characters, so a width of 32 puts three spaces in front.
    EXPECT_EQ(lumo_test::fmt<"[{:>32}]">(many.error_unchecked()), "[   too many characters in string]");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(empty.error_unchecked()), "ParseCharError { kind: EmptyString }");
    auto bad = ch::convert::try_from_u32(0xD800);
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(bad.error_unchecked()), "converted integer out of range for `char`");
    // One past the last code point, which the next check accepts.
    EXPECT_TRUE(ch::convert::from_u32(0x110000).is_none());
    EXPECT_EQ(*ch::convert::from_u32(0x10FFFF), static_cast<Char>(0x10FFFF));
    // U+0100 is the first value that does not fit in a byte; U+00FF below is the last that does.
    auto wide = ch::to_u8(U'\u0100');
    ASSERT_TRUE(wide.is_err());
    EXPECT_EQ(lumo_test::fmt<"{:<33}|">(wide.error_unchecked()), "unicode code point out of range  |");
    EXPECT_EQ(ch::to_u8(U'\u00FF').unwrap(), 0xFF);
    auto b = lumo::core::str::parse_bool(Str("True"));
    ASSERT_TRUE(b.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(b.error_unchecked()), "provided string was not `true` or `false`");
    EXPECT_EQ(lumo::core::str::parse_bool(Str("false")).unwrap(), false);
    EXPECT_EQ(lumo::core::str::parse_bool(Str("true")).unwrap(), true);
}

TEST(CharEncode, IntoBuffersAndTheirPanics) {
    namespace ch = lumo::core::char_;
    u8 buf[4];
    // The returned text covers the three bytes written and not the whole four-byte buffer.
    EXPECT_TRUE(ch::encode_utf8(U'\u20AC', lumo::core::slice::SliceMut<u8>(buf)) == Str("\xE2\x82\xAC"));
    u16 units[2];
    auto w = ch::encode_utf16(U'\U0001F600', lumo::core::slice::SliceMut<u16>(units));
    EXPECT_EQ(w.len(), 2u);
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);
    EXPECT_EQ(lumo_test::panic_message([] {
                  u8 small[2];
                  (void)ch::encode_utf8(U'\u20AC', lumo::core::slice::SliceMut<u8>(small));
              }),
              "encode_utf8: need 3 bytes to encode U+20AC, but the buffer has 2");
    EXPECT_EQ(lumo_test::panic_message([] {
                  u16 one[1];
                  (void)ch::encode_utf16(U'\U0001F600', lumo::core::slice::SliceMut<u16>(one));
              }),
              "encode_utf16: need 2 units to encode U+1F600, but the buffer has 1");
    EXPECT_EQ(lumo_test::panic_message([] {
                  u8 big[4];
                  (void)ch::encode_utf8(static_cast<Char>(0xD800), lumo::core::slice::SliceMut<u8>(big));
              }),
              "character 0xd800 is not a Unicode scalar value");
}
