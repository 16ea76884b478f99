// Case conversion of texts: the final sigma, expanding mappings, title case of a word, the
// ASCII block path and its hand-over to characters, and the allocation made.
#include <lumo/alloc/str/case.hpp>
#include <lumo/core/char_/case.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace astr = lumo::alloc::str;
namespace char_ = lumo::core::char_;
using lumo::Char;
using lumo::Str;
using lumo::alloc::string::String;

namespace {

// Copies exactly len() bytes from the text's pointer, so no terminating NUL is needed and a wrong
// length shows up as a failed comparison.
std::string s(const String& x) { return std::string(x.as_str().data(), x.len()); }
// The Str refers to x's own bytes, so x has to outlive it. The tests pass named strings, not
// temporaries.
Str str(const std::string& x) { return Str(x.data(), x.size()); }

// Four bytes is the longest UTF-8 encoding of a character. encode_utf8() returns how many bytes of
// buf it filled, and just those are appended.
void append_utf8(std::string& out, Char c) {
    char buf[4];
    out.append(buf, lumo::core::fmt::encode_utf8(c, buf));
}

// One row of a conversion table. The texts are NUL-terminated literals, so a row cannot hold an
// embedded NUL; name labels the row when its comparison fails.
struct Case {
    const char* name;
    const char* in;
    const char* out;
};

TEST(StrCase, ToLowercase) {
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII", "Hello, WORLD 123", "hello, world 123"},
        {"ASCII letters next to the ranges' edges", "@AZ[`az{", "@az[`az{"},
        {"Latin-1", "\u00C0\u00C9\u00CE\u00D7\u00DE\u00DF", "\u00E0\u00E9\u00EE\u00D7\u00FE\u00DF"},
        {"starts beyond ASCII", "\u00C9COLE", "\u00E9cole"},
        {"capital I with dot above grows", "\u0130I", "i\u0307i"},
        {"Cyrillic and Greek", "\u041C\u041E\u0421\u041A\u0412\u0410 \u0391\u0398\u0397\u039D\u0391",
         "\u043C\u043E\u0441\u043A\u0432\u0430 \u03B1\u03B8\u03B7\u03BD\u03B1"},
        {"plane 1", "\U00010400\U0001E900", "\U00010428\U0001E922"},
        {"unchanged beyond the tables", "\u6F22\U0001F600", "\u6F22\U0001F600"},
        // The final sigma.
        {"sigma alone", "\u03A3", "\u03C3"},
        {"sigma first and last", "\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"},
        {"ignorable full stop after", "A\u03A3.", "a\u03C2."},
        {"cased letter after", "A\u03A3b", "a\u03C3b"},
        {"ignorable then cased after", "A\u03A3'b", "a\u03C3'b"},
        {"digit after: not cased", "A\u03A31", "a\u03C21"},
        {"space after ends the word", "A\u03A3 B", "a\u03C2 b"},
        {"ignorable before", "A.\u03A3", "a.\u03C2"},
        {"combining mark before and after", "A\u0301\u03A3\u0301", "a\u0301\u03C2\u0301"},
        {"nothing cased before", "1\u03A3", "1\u03C3"},
        {"only ignorables before", "'.\u03A3", "'.\u03C3"},
        {"title case letter before is cased", "\u01C5\u03A3", "\u01C6\u03C2"},
        {"two sigmas", "\u039F\u0394\u03A5\u03A3\u03A3\u0395\u038E\u03A3",
         "\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03CD\u03C2"},
        {"words", "\u0391\u03A3 \u0391\u03A3\u0391", "\u03B1\u03C2 \u03B1\u03C3\u03B1"},
    };
    for (const Case& c : cases) EXPECT_EQ(s(astr::to_lowercase(Str(c.in))), c.out) << c.name;
}

// One character may become several: U+0390 takes 2 bytes and its upper case is three characters of
// 2 bytes each, so output positions cannot be derived from input positions. Both small sigmas map
// to the same capital, with no context involved.
TEST(StrCase, ToUppercase) {
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII", "hello, world 123", "HELLO, WORLD 123"},
        {"sharp s", "stra\u00DFe", "STRASSE"},
        {"y with diaeresis", "\u00FF", "\u0178"},
        {"micro sign", "\u00B5", "\u039C"},
        {"division and multiplication signs", "\u00F7\u00D7", "\u00F7\u00D7"},
        {"ligatures", "\uFB03\uFB06", "FFIST"},
        {"three characters", "\u0390", "\u0399\u0308\u0301"},
        {"n preceded by apostrophe", "\u0149", "\u02BCN"},
        {"small sigmas", "\u03C3\u03C2", "\u03A3\u03A3"},
        {"Georgian", "\u10D0", "\u1C90"},
    };
    for (const Case& c : cases) EXPECT_EQ(s(astr::to_uppercase(Str(c.in))), c.out) << c.name;
}

// Folding differs from lower case in the rows where context or direction matters: all three sigmas
// give U+03C3 wherever they stand, and the small Cherokee letter U+AB70 folds to the capital
// U+13A0.
TEST(StrCase, ToCasefoldUnnormalized) {
    const Case cases[] = {
        {"ASCII", "Hello", "hello"},
        {"sharp s and capital sharp s", "Stra\u00DFe \u1E9E", "strasse ss"},
        {"sigmas all fold to one", "\u03A3\u03C3\u03C2", "\u03C3\u03C3\u03C3"},
        {"capital I with dot above", "\u0130", "i\u0307"},
        {"dotless i stays", "\u0131", "\u0131"},
        {"ligature", "\uFB01", "fi"},
        {"Cherokee folds to upper case", "\u13A0\uAB70", "\u13A0\u13A0"},
        {"micro sign", "\u00B5", "\u03BC"},
    };
    for (const Case& c : cases) EXPECT_EQ(s(astr::to_casefold_unnormalized(Str(c.in))), c.out) << c.name;
}

// Characters before the first cased one are copied unchanged, that one gets its title case
// mapping, and the rest is put in lower case. Title case is not upper case: U+01C6 gives U+01C5,
// and sharp s gives "Ss", not "SS".
TEST(StrCase, WordToTitlecase) {
    const Case cases[] = {
        {"empty", "", ""},
        {"leading digits", "123abc", "123Abc"},
        {"nothing cased", "123 !?", "123 !?"},
        {"rest in lower case", "hELLO", "Hello"},
        {"digraph", "\u01C6emal", "\u01C5emal"},
        {"capital digraph", "\u01C4EMAL", "\u01C5emal"},
        {"sharp s", "\u00DFa", "Ssa"},
        {"ligature", "\uFB03x", "Ffix"},
        {"leading punctuation kept", "'\u00E9LAN", "'\u00C9lan"},
        {"Greek with iota subscript", "\u1FB3\u0391", "\u1FBC\u03B1"},
        {"Georgian title case is itself", "\u10D0\u10D1", "\u10D0\u10D1"},
        // The sigma rule sees the whole word, the titled letter included.
        {"sigma right after the titled letter", "a\u03A3", "A\u03C2"},
        {"sigma in the middle and at the end", "\u03A3\u0391\u03A3", "\u03A3\u03B1\u03C2"},
        {"long ASCII rest", "wORD-WITH-A-LONG-ASCII-TAIL-FOR-THE-BLOCKS", "Word-with-a-long-ascii-tail-for-the-blocks"},
    };
    for (const Case& c : cases) EXPECT_EQ(s(astr::word_to_titlecase(Str(c.in))), c.out) << c.name;
}

TEST(StrCase, MapUppercaseSigmaDecidesByContext) {
    struct Sigma {
        const char* text;
        lumo::usize at;
        Char expected;
    };
    const Sigma cases[] = {
        {"\u03A3", 0, 0x3C3},
        {"A\u03A3", 1, 0x3C2},
        {"A\u03A3A", 1, 0x3C3},
        {"1\u03A3", 1, 0x3C3},
        {"A:\u03A3:", 2, 0x3C2},
        {"\u03A3\u03A3", 2, 0x3C2},  // the first sigma is cased
    };
    for (const Sigma& c : cases) EXPECT_EQ(astr::map_uppercase_sigma(Str(c.text), c.at), c.expected) << c.text;
    // The text is one byte for A and two for the sigma. Index 0 holds another character, index 2
    // is the sigma's second byte, and index 5 in the last check lies past the end; each must panic
    // before a context is looked up.
    EXPECT_EQ(lumo_test::panic_message([] { (void)astr::map_uppercase_sigma(Str("A\u03A3"), 0); }),
              "byte index 0 of a text of length 3 does not start a capital sigma");
    EXPECT_EQ(lumo_test::panic_message([] { (void)astr::map_uppercase_sigma(Str("A\u03A3"), 2); }),
              "byte index 2 of a text of length 3 does not start a capital sigma");
    EXPECT_EQ(lumo_test::panic_message([] { (void)astr::map_uppercase_sigma(Str("A"), 5); }),
              "byte index 5 of a text of length 1 does not start a capital sigma");
}

TEST(StrCase, OneAllocationOfTheInputLength) {
    const std::string ascii = "The Quick Brown Fox Jumps Over The Lazy D";  // 41 bytes: blocks and a tail
    // With ASCII input the output has as many bytes as the input, so a capacity of exactly 41
    // shows that the first allocation was made to measure and did not grow.
    String lower = astr::to_lowercase(str(ascii));
    EXPECT_EQ(s(lower), "the quick brown fox jumps over the lazy d");
    EXPECT_EQ(lower.capacity(), ascii.size());
    String upper = astr::to_uppercase(Str("\u00E9t\u00E9"));
    EXPECT_EQ(s(upper), "\u00C9T\u00C9");
    // Two bytes for each accented letter and one for the t: the upper case has the same byte
    // length, so the capacity stays at 5.
    EXPECT_EQ(upper.capacity(), 5u);
    EXPECT_EQ(astr::to_lowercase(Str("")).capacity(), 0u);
    // Longer than the input: grows past the first allocation.
    String grown = astr::to_uppercase(Str("\u00DF\u00DF\u00DF"));
    EXPECT_EQ(s(grown), "SSSSSS");
    EXPECT_GE(grown.capacity(), 6u);
    String dotted = astr::to_lowercase(Str("\u0130\u0130\u0130\u0130"));
    // Each U+0130 takes 2 bytes and becomes an i plus U+0307, which is 3 bytes. Eight bytes of
    // input therefore give 4 * 3 = 12 bytes of output.
    EXPECT_EQ(dotted.len(), 12u);
}

TEST(StrCase, CapacityOverflowPanics) {
    // The length is one more than the largest size an allocation may have, while the pointer has a
    // single character behind it. The panic therefore has to come from the reservation, before the
    // text is read.
    EXPECT_EQ(lumo_test::panic_message([] {
                  (void)astr::to_lowercase(Str("x", static_cast<lumo::usize>(PTRDIFF_MAX) + 1));
              }),
              "capacity overflow");
}

// Random texts of ASCII runs and other characters against the characters' own mappings (and
// map_uppercase_sigma() for each capital sigma): the block path, the byte path and the
// character path must agree wherever one hands over, in short texts and in long ones.
TEST(StrCase, AgreesWithTheCharacterMappingsOnRandomTexts) {
    // Mixes ASCII letters and punctuation with characters of two, three and four bytes, among them
    // ones whose mapping has several characters, both kinds of sigma that depend on or ignore
    // context, and a combining mark.
    const std::vector<Char> alphabet = {U'a', U'Z', U'm', U'Q', U' ', U'.', U'0', 0xC9, 0xDF, 0xFF, 0xB5, 0x130,
                                        0x149, 0x391, 0x3A3, 0x3C2, 0x416, 0x1E9E, 0x1F80, 0xFB03, 0x6F22,
                                        0x1F600, 0x10400, 0x1C89, 0x301};
    // The fixed seed gives the same sequence of texts on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 400; ++round) {
        // One round in four may have up to 39 pieces; the others have at most 5. No pieces at all
        // is possible, which also covers the empty text.
        const bool long_text = round % 4 == 0;
        std::vector<Char> text;
        const int pieces = static_cast<int>(rng() % (long_text ? 40 : 6));
        for (int p = 0; p < pieces; ++p) {
            if (rng() % 2) {
                // A run may be empty. Otherwise it has up to 39 ASCII characters, so runs end at
                // many different distances from a block's edge.
                const int run = static_cast<int>(rng() % 40);
                // 58 values from 'A' reach up to 'z', so the six punctuation characters between
                // 'Z' and 'a' occur too and must stay unchanged.
                for (int k = 0; k < run; ++k) text.push_back(static_cast<Char>(U'A' + rng() % 58));
            } else {
                const int run = static_cast<int>(1 + rng() % (long_text ? 30 : 3));
                for (int k = 0; k < run; ++k) text.push_back(alphabet[rng() % alphabet.size()]);
            }
        }
        std::string in;
        // at[k] is the byte offset at which text[k] starts in the encoded text, recorded before
        // the character is appended. map_uppercase_sigma() needs that offset.
        std::vector<lumo::usize> at;
        for (Char c : text) {
            at.push_back(in.size());
            append_utf8(in, c);
        }
        std::string lower, upper, fold;
        for (std::size_t k = 0; k < text.size(); ++k) {
            const Char c = text[k];
            // A single character's mapping sees no neighbours, so the capital sigma is decided
            // from its place in the finished text. This is why in is built completely before the
            // expected texts.
            if (c == 0x3A3) append_utf8(lower, astr::map_uppercase_sigma(str(in), at[k]));
            else for (Char m : char_::to_lowercase(c)) append_utf8(lower, m);
            for (Char m : char_::to_uppercase(c)) append_utf8(upper, m);
            for (Char m : char_::to_casefold(c)) append_utf8(fold, m);
        }
        // The assertion stops at the first text that differs and prints it, instead of going on
        // through the remaining rounds.
        ASSERT_EQ(s(astr::to_lowercase(str(in))), lower) << in;
        ASSERT_EQ(s(astr::to_uppercase(str(in))), upper) << in;
        ASSERT_EQ(s(astr::to_casefold_unnormalized(str(in))), fold) << in;
    }
}

// Every character that has a mapping at all (planes 0 and 1), in one text, each between
// letters so that every window and step meets it: the whole-text conversions must write what
// the character mappings give, however long the mapping and whatever its length against the
// character's.
TEST(StrCase, AgreesWithTheCharacterMappingsForEveryCharacter) {
    std::string in, lower, upper, fold;
    for (Char c = 0x80; c < 0x20000; ++c) {
        // Surrogates are not Unicode scalar values and have no UTF-8 encoding, so they cannot be
        // part of a text.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        in += 'x';
        // An x goes before each character, and the next character's x follows it. Every expected
        // text gets the x in its own case, so the four strings stay in step.
        append_utf8(in, c);
        lower += 'x';
        upper += 'X';
        fold += 'x';
        // The capital sigma after a letter and before one is the non-final small sigma.
        if (c == 0x3A3) append_utf8(lower, 0x3C3);
        else for (Char m : char_::to_lowercase(c)) append_utf8(lower, m);
        for (Char m : char_::to_uppercase(c)) append_utf8(upper, m);
        for (Char m : char_::to_casefold(c)) append_utf8(fold, m);
    }
    in += 'x';
    // The last character also needs a letter after it; this closes the pattern.
    lower += 'x';
    upper += 'X';
    fold += 'x';
    // Comparing inside EXPECT_TRUE reports that the texts differ without printing them, which
    // matters for texts with well over a hundred thousand characters.
    EXPECT_TRUE(s(astr::to_lowercase(str(in))) == lower);
    EXPECT_TRUE(s(astr::to_uppercase(str(in))) == upper);
    EXPECT_TRUE(s(astr::to_casefold_unnormalized(str(in))) == fold);
}

// More distinct characters than the conversion keeps at hand, several times over and in two
// orders, so that entries are replaced while others are still used.
TEST(StrCase, AgreesWithTheCharacterMappingsOverManyDistinctCharacters) {
    std::vector<Char> text;
    for (int pass = 0; pass < 3; ++pass) {
        for (Char c = 0x100; c < 0x800; ++c) {
            // The middle pass runs downwards from 0x8FF to 0x200, the other two upwards from 0x100
            // to 0x7FF. The ranges overlap, so most characters come back after a different
            // distance.
            const Char x = pass == 1 ? static_cast<Char>(0x8FF - (c - 0x100)) : c;
            if (x != 0x3A3) text.push_back(x);  // the capital sigma depends on its neighbours
        }
        // Adds 171 characters with three-byte encodings to each pass, spread over the block by the
        // step of 3.
        for (Char c = 0x1E00; c < 0x2000; c += 3) text.push_back(c);
    }
    std::string in, lower, upper, fold;
    for (Char c : text) {
        // With the capital sigma left out, no mapping here depends on context, so joining the
        // mappings of the single characters gives the whole expected text.
        append_utf8(in, c);
        for (Char m : char_::to_lowercase(c)) append_utf8(lower, m);
        for (Char m : char_::to_uppercase(c)) append_utf8(upper, m);
        for (Char m : char_::to_casefold(c)) append_utf8(fold, m);
    }
    EXPECT_TRUE(s(astr::to_lowercase(str(in))) == lower);
    EXPECT_TRUE(s(astr::to_uppercase(str(in))) == upper);
    EXPECT_TRUE(s(astr::to_casefold_unnormalized(str(in))) == fold);
}

}  // namespace
