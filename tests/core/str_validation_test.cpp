// UTF-8 validation: which bytes are text, where the first invalid sequence starts and how long
// it is (the longest start of a valid sequence, at least one byte; none when the input ends
// inside a sequence), and the error's messages.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/validation.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/sink.hpp"

using lumo::u8;
using lumo::u32;
using lumo::usize;
using lumo::core::slice::Slice;
using lumo::core::str::from_utf8;
using lumo::core::str::Utf8Error;
namespace option = lumo::core::option;

namespace {

// "C3 A9 41" -> the bytes.
std::vector<u8> hex(const char* text) {
    std::vector<u8> out;
    for (const char* p = text; *p != 0;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        char pair[3] = {p[0], p[1], 0};
        out.push_back(static_cast<u8>(std::strtoul(pair, nullptr, 16)));
        p += 2;
    }
    return out;
}

Slice<u8> slice(const std::vector<u8>& v) { return Slice<u8>(v.data(), v.size()); }

// The outcome in one comparable form: "ok", or "valid_up_to/error_len" with "-" for None.
std::string outcome(const std::vector<u8>& v) {
    auto r = from_utf8(slice(v));
    if (r.is_ok()) return "ok";
    const Utf8Error& e = r.error_unchecked();
    std::string len = e.error_len().is_some() ? std::to_string(*e.error_len()) : "-";
    return std::to_string(e.valid_up_to()) + "/" + len;
}

}  // namespace

// The expectations are what Python's strict UTF-8 decoder reports for the same bytes: the
// error's start, and end - start, or "unexpected end of data" for None.
TEST(FromUtf8, EdgeCasesAgreeWithAStrictDecoder) {
    struct Case {
        const char* name;
        const char* bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"empty", "", "ok"},
        {"ASCII with NUL and DEL", "00 41 7F", "ok"},
        {"each length at its lowest", "C2 80 E0 A0 80 F0 90 80 80", "ok"},
        {"each length at its highest", "DF BF EF BF BF F4 8F BF BF", "ok"},
        {"around the surrogates", "ED 9F BF EE 80 80", "ok"},
        {"U+FFFD and U+FFFF", "EF BF BD EF BF BF", "ok"},
        // Bytes that start no sequence.
        {"lone continuation", "80", "0/1"},
        {"continuation after a character", "41 BF", "1/1"},
        {"C0: overlong 2-byte", "C0 80", "0/1"},
        {"C1: overlong 2-byte", "C1 BF", "0/1"},
        {"F5: above U+10FFFF", "F5 80 80 80", "0/1"},
        {"F8", "F8 88 80 80 80", "0/1"},
        {"FE", "FE", "0/1"},
        {"FF between letters", "61 FF 62", "1/1"},
        // Second bytes outside their narrower ranges.
        {"E0 overlong 3-byte", "E0 80 80", "0/1"},
        {"E0 overlong, highest", "E0 9F BF", "0/1"},
        {"ED surrogate low", "ED A0 80", "0/1"},
        {"ED surrogate high", "ED BF BF", "0/1"},
        {"F0 overlong 4-byte", "F0 80 80 80", "0/1"},
        {"F0 overlong, highest", "F0 8F BF BF", "0/1"},
        {"F4 above U+10FFFF", "F4 90 80 80", "0/1"},
        {"a letter where a continuation belongs", "C3 28", "0/1"},
        // Later bytes that are not continuations.
        {"bad third byte", "E2 82 28", "0/2"},
        {"bad third byte of four", "F0 9F 28 80", "0/2"},
        {"bad fourth byte", "F0 9F 98 41", "0/3"},
        {"a new first byte where the third belongs", "E2 82 E2 82 AC", "0/2"},
        {"after a valid prefix", "61 C3 A9 E2 82 28", "3/2"},
        // Input ending inside a sequence.
        {"two of four", "F0 9F", "0/-"},
        {"three of four", "F0 9F 98", "0/-"},
        {"one of two", "61 C3", "1/-"},
        {"one of three", "E2", "0/-"},
        {"two of three", "E2 82", "0/-"},
        {"narrow second byte, then the end", "ED 9F", "0/-"},
        // A wrong byte is reported even when the input ends right after it.
        {"overlong start, then the end", "E0 80", "0/1"},
        {"surrogate start, then the end", "ED A0", "0/1"},
        {"F4 too large, then the end", "F4 90", "0/1"},
        {"bad third byte, then the end", "F0 9F 41", "0/2"},
        // Only the first invalid sequence counts.
        {"two invalid sequences", "41 80 C0", "1/1"},
        {"invalid after a complete 4-byte", "F0 9F 98 80 FF", "4/1"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(hex(c.bytes)), c.expected) << c.name << ": " << c.bytes;
}

TEST(FromUtf8, ValidBytesBecomeTheSameTextUncopied) {
    std::vector<u8> v = hex("68 C3 A9 F0 9F 98 80");
    auto r = from_utf8(slice(v));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(static_cast<const void*>(r.value_unchecked().data()), static_cast<const void*>(v.data()));
    EXPECT_EQ(r.value_unchecked().len(), v.size());
    // The valid prefix an error reports validates on its own.
    std::vector<u8> bad = hex("68 C3 A9 ED A0 80 41");
    auto e = from_utf8(slice(bad));
    ASSERT_TRUE(e.is_err());
    usize prefix = e.error_unchecked().valid_up_to();
    EXPECT_TRUE(from_utf8(Slice<u8>(bad.data(), prefix)).is_ok());
}

TEST(FromUtf8, EveryScalarValueIsAcceptedAndEveryOtherEncodingRejected) {
    // Every Unicode scalar value in its UTF-8 form, after an ASCII byte so the start moves.
    for (u32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        char buf[5] = {'x'};
        usize n = lumo::core::fmt::encode_utf8(static_cast<lumo::Char>(c), buf + 1) + 1;
        auto r = from_utf8(Slice<u8>(reinterpret_cast<const u8*>(buf), n));
        ASSERT_TRUE(r.is_ok()) << std::hex << c;
    }
    // What the same bit layout would give for surrogates, for overlong forms and for values
    // past U+10FFFF: rejected at the first byte, one byte long.
    auto three = [](u32 c) { return std::vector<u8>{u8(0xE0 | (c >> 12)), u8(0x80 | ((c >> 6) & 0x3F)), u8(0x80 | (c & 0x3F))}; };
    auto four = [](u32 c) {
        return std::vector<u8>{u8(0xF0 | (c >> 18)), u8(0x80 | ((c >> 12) & 0x3F)), u8(0x80 | ((c >> 6) & 0x3F)),
                               u8(0x80 | (c & 0x3F))};
    };
    for (u32 c = 0xD800; c <= 0xDFFF; ++c) ASSERT_EQ(outcome(three(c)), "0/1") << std::hex << c;
    for (u32 c = 0; c < 0x80; ++c) ASSERT_EQ(outcome({u8(0xC0 | (c >> 6)), u8(0x80 | (c & 0x3F))}), "0/1") << c;
    for (u32 c = 0; c < 0x800; ++c) ASSERT_EQ(outcome(three(c)), "0/1") << std::hex << c;
    for (u32 c = 0; c < 0x10000; c += 7) ASSERT_EQ(outcome(four(c)), "0/1") << std::hex << c;
    for (u32 c = 0x110000; c < 0x200000; c += 0x101) ASSERT_EQ(outcome(four(c)), "0/1") << std::hex << c;
}

TEST(FromUtf8, EveryCutOfAValidSequenceIsIncompleteAndAnyLetterAfterItIsInvalid) {
    for (const char* seq : {"C3 A9", "E2 82 AC", "ED 9F BF", "F0 9F 98 80", "F4 8F BF BF"}) {
        std::vector<u8> whole = hex(seq);
        for (usize cut = 1; cut < whole.size(); ++cut) {
            std::vector<u8> v = hex("41 42");
            v.insert(v.end(), whole.begin(), whole.begin() + cut);
            EXPECT_EQ(outcome(v), "2/-") << seq << " cut at " << cut;
            v.push_back('z');
            EXPECT_EQ(outcome(v), "2/" + std::to_string(cut)) << seq << " cut at " << cut;
        }
    }
}

TEST(Utf8Error, DisplayAndDebug) {
    Utf8Error invalid(5, u8{2});
    Utf8Error incomplete(0, option::Option<u8>());
    EXPECT_EQ(lumo_test::fmt<"{}">(invalid), "invalid utf-8 sequence of 2 bytes from index 5");
    EXPECT_EQ(lumo_test::fmt<"{}">(incomplete), "incomplete utf-8 byte sequence from index 0");
    // Written as they are: no padding.
    EXPECT_EQ(lumo_test::fmt<"[{:>60}]">(incomplete), "[incomplete utf-8 byte sequence from index 0]");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(invalid), "Utf8Error { valid_up_to: 5, error_len: Some(2) }");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(incomplete), "Utf8Error { valid_up_to: 0, error_len: None }");
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(invalid), "Utf8Error {\n    valid_up_to: 5,\n    error_len: Some(\n        2,\n    ),\n}");
    // What from_utf8 returns is the same value.
    std::vector<u8> v = hex("61 62 63 64 65 E2 82 28");
    auto r = from_utf8(slice(v));
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error_unchecked() == invalid);
    EXPECT_FALSE(r.error_unchecked() == incomplete);
}

// Differential: Python's strict decoder gives the error's start and length (or "unexpected end
// of data") for adversarial inputs (every cut of every multi-byte form at its edges, overlong
// forms, surrogates, values above U+10FFFF, between ASCII runs long enough for the 16-byte
// steps) and for seeded random ones. LUMO_LONG_TESTS=1 runs 200000 random inputs instead of
// 3000.
TEST(FromUtf8, AgreesWithPythonsDecoder) {
    const bool long_run = std::getenv("LUMO_LONG_TESTS") != nullptr;
    std::string cmd = std::string("python3 '") + LUMO_SOURCE_DIR + "/tests/support/utf8_reference.py' " +
                      (long_run ? "200000" : "3000") + " 11 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    int status = pclose(pipe);
    if (status != 0 || out.empty()) GTEST_SKIP() << "python3 is not available";
    size_t lines = 0;
    for (size_t at = 0; at < out.size();) {
        size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl - at);
        at = nl + 1;
        size_t sp = line.find(' ');
        std::string hex_text = line.substr(0, sp), want = line.substr(sp + 1);
        std::vector<u8> v;
        if (hex_text != "-")
            for (size_t k = 0; k + 1 < hex_text.size(); k += 2)
                v.push_back(static_cast<u8>(std::strtoul(hex_text.substr(k, 2).c_str(), nullptr, 16)));
        std::string got = outcome(v);
        if (got != "ok") {
            got[got.find('/')] = ' ';
            if (got.back() == '-') got = got.substr(0, got.size() - 1) + "none";
        }
        ASSERT_EQ(got, want) << hex_text;
        ++lines;
    }
    EXPECT_GT(lines, 3000u);
}
