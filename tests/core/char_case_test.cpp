// Case mappings of one character: the Latin-1 paths, expanding mappings, title-case digraphs,
// case folding's fallbacks, and the iterators over the result.
#include <lumo/core/char_/case.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/sink.hpp"

namespace char_ = lumo::core::char_;
using lumo::Char;
using lumo::core::unicode::CaseMapping;

namespace {

std::vector<Char> all(const char_::CaseMappingIter& it) { return std::vector<Char>(it.begin(), it.end()); }

std::string hex(Char c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

struct Case {
    Char c;
    std::vector<Char> lower, upper, title, fold;
};

TEST(CharCase, MappingsOfNotableCharacters) {
    const Case cases[] = {
        // ASCII and the Latin-1 paths that use no table.
        {U'A', {U'a'}, {U'A'}, {U'A'}, {U'a'}},
        {U'z', {U'z'}, {U'Z'}, {U'Z'}, {U'z'}},
        {U'@', {U'@'}, {U'@'}, {U'@'}, {U'@'}},
        {U'[', {U'['}, {U'['}, {U'['}, {U'['}},
        {U'`', {U'`'}, {U'`'}, {U'`'}, {U'`'}},
        {U'{', {U'{'}, {U'{'}, {U'{'}, {U'{'}},
        {0xAA, {0xAA}, {0xAA}, {0xAA}, {0xAA}},      // feminine ordinal: lower case, no mapping
        {0xB4, {0xB4}, {0xB4}, {0xB4}, {0xB4}},      // acute accent
        {0xB5, {0xB5}, {0x39C}, {0x39C}, {0x3BC}},   // micro sign: upper is Greek capital mu
        {0xC0, {0xE0}, {0xC0}, {0xC0}, {0xE0}},
        {0xD7, {0xD7}, {0xD7}, {0xD7}, {0xD7}},      // multiplication sign
        {0xDE, {0xFE}, {0xDE}, {0xDE}, {0xFE}},
        {0xDF, {0xDF}, {U'S', U'S'}, {U'S', U's'}, {U's', U's'}},
        {0xE0, {0xE0}, {0xC0}, {0xC0}, {0xE0}},
        {0xF7, {0xF7}, {0xF7}, {0xF7}, {0xF7}},      // division sign
        {0xFE, {0xFE}, {0xDE}, {0xDE}, {0xFE}},
        {0xFF, {0xFF}, {0x178}, {0x178}, {0xFF}},    // y with diaeresis: upper is outside Latin-1
        // Expanding mappings.
        {0x130, {U'i', 0x307}, {0x130}, {0x130}, {U'i', 0x307}},  // capital I with dot above
        {0x149, {0x149}, {0x2BC, U'N'}, {0x2BC, U'N'}, {0x2BC, U'n'}},
        {0x390, {0x390}, {0x399, 0x308, 0x301}, {0x399, 0x308, 0x301}, {0x3B9, 0x308, 0x301}},
        {0xFB03, {0xFB03}, {U'F', U'F', U'I'}, {U'F', U'f', U'i'}, {U'f', U'f', U'i'}},  // ffi ligature
        {0x1F80, {0x1F80}, {0x1F08, 0x399}, {0x1F88}, {0x1F00, 0x3B9}},
        {0x1F88, {0x1F80}, {0x1F08, 0x399}, {0x1F88}, {0x1F00, 0x3B9}},
        // Title-case digraphs: three forms each.
        {0x1C4, {0x1C6}, {0x1C4}, {0x1C5}, {0x1C6}},
        {0x1C5, {0x1C6}, {0x1C4}, {0x1C5}, {0x1C6}},
        {0x1C6, {0x1C6}, {0x1C4}, {0x1C5}, {0x1C6}},
        {0x1F1, {0x1F3}, {0x1F1}, {0x1F2}, {0x1F3}},
        // Georgian Mkhedruli: upper case exists, title case is the letter itself.
        {0x10D0, {0x10D0}, {0x1C90}, {0x10D0}, {0x10D0}},
        // Case folding that is not the lower case of the upper case.
        {0x131, {0x131}, {U'I'}, {U'I'}, {0x131}},     // dotless i folds to itself
        {0x1E9E, {0xDF}, {0x1E9E}, {0x1E9E}, {U's', U's'}},
        {0x13A0, {0xAB70}, {0x13A0}, {0x13A0}, {0x13A0}},  // Cherokee folds to upper case
        {0xAB70, {0xAB70}, {0x13A0}, {0x13A0}, {0x13A0}},
        {0x3C2, {0x3C2}, {0x3A3}, {0x3A3}, {0x3C3}},    // final sigma
        {0x3A3, {0x3C3}, {0x3A3}, {0x3A3}, {0x3C3}},    // the final form is the text's business
        // Outside plane 0, and nothing from U+20000 on.
        {0x10400, {0x10428}, {0x10400}, {0x10400}, {0x10428}},
        {0x1E921, {0x1E943}, {0x1E921}, {0x1E921}, {0x1E943}},
        {0x1C89, {0x1C8A}, {0x1C89}, {0x1C89}, {0x1C8A}},  // new in Unicode 16
        {0x20000, {0x20000}, {0x20000}, {0x20000}, {0x20000}},
        {0x10FFFF, {0x10FFFF}, {0x10FFFF}, {0x10FFFF}, {0x10FFFF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(all(char_::to_lowercase(c.c)), c.lower) << hex(c.c);
        EXPECT_EQ(all(char_::to_uppercase(c.c)), c.upper) << hex(c.c);
        EXPECT_EQ(all(char_::to_titlecase(c.c)), c.title) << hex(c.c);
        EXPECT_EQ(all(char_::to_casefold(c.c)), c.fold) << hex(c.c);
    }
}

TEST(CharCase, IteratorTakesFromBothEndsAndKnowsItsLength) {
    char_::ToUppercase it = char_::to_uppercase(0x390);
    EXPECT_EQ(it.len(), 3u);
    EXPECT_EQ(it.next(), lumo::core::option::Option<Char>(Char(0x399)));
    EXPECT_EQ(it.next_back(), lumo::core::option::Option<Char>(Char(0x301)));
    EXPECT_EQ(it.len(), 1u);
    EXPECT_EQ(all(it), std::vector<Char>{0x308});
    EXPECT_EQ(it.next_back(), lumo::core::option::Option<Char>(Char(0x308)));
    EXPECT_TRUE(it.is_empty());
    EXPECT_TRUE(it.next().is_none());
    EXPECT_TRUE(it.next_back().is_none());
}

TEST(CharCase, AdvanceAndNthSkipAndReportWhatWasMissing) {
    struct Step {
        const char* name;
        bool back;
        std::size_t n;
        std::size_t missing;  // 0: advanced by all n
        std::size_t left;
    };
    const Step steps[] = {
        {"nothing", false, 0, 0, 3},
        {"one from the front", false, 1, 0, 2},
        {"all from the back", true, 3, 0, 0},
        {"one too many from the front", false, 4, 1, 0},
        {"five too many from the back", true, 8, 5, 0},
    };
    for (const Step& s : steps) {
        char_::ToUppercase it = char_::to_uppercase(0xFB03);  // F F I
        auto r = s.back ? it.advance_back_by(s.n) : it.advance_by(s.n);
        if (s.missing == 0) {
            EXPECT_TRUE(r.is_ok()) << s.name;
        } else {
            ASSERT_TRUE(r.is_err()) << s.name;
            EXPECT_EQ(r.error_unchecked().get(), s.missing) << s.name;
        }
        EXPECT_EQ(it.len(), s.left) << s.name;
    }
    char_::ToTitlecase t = char_::to_titlecase(0xFB03);  // F f i
    EXPECT_EQ(t.nth(1), lumo::core::option::Option<Char>(U'f'));
    EXPECT_EQ(t.len(), 1u);
    char_::ToTitlecase u = char_::to_titlecase(0xFB03);
    EXPECT_EQ(u.nth_back(2), lumo::core::option::Option<Char>(U'F'));
    EXPECT_TRUE(u.nth_back(0).is_none());
    char_::ToTitlecase v = char_::to_titlecase(0xFB03);
    EXPECT_TRUE(v.nth(3).is_none());
}

TEST(CharCase, DisplaysTheCharactersLeft) {
    EXPECT_EQ(lumo_test::fmt<"{}">(char_::to_uppercase(0xDF)), "SS");
    EXPECT_EQ(lumo_test::fmt<"[{:>5}]">(char_::to_titlecase(0xFB03)), "[Ffi]");  // no padding
    char_::ToLowercase it = char_::to_lowercase(0x130);
    (void)it.next();
    EXPECT_EQ(lumo_test::fmt<"{}">(it), "\u0307");
    EXPECT_EQ(lumo_test::fmt<"{}">(char_::to_casefold(0x1E9E)), "ss");
}

TEST(CharCase, IteratorsCompareByWhatIsLeft) {
    char_::ToUppercase a = char_::to_uppercase(0xDF);
    char_::ToUppercase b = char_::to_uppercase(U's');
    EXPECT_FALSE(a == b);
    (void)a.next();
    EXPECT_TRUE(a == char_::to_uppercase(U's'));
    EXPECT_TRUE(b == a);
}

// The iterator works in constant evaluation.
constexpr bool iterator_in_constant_evaluation() {
    char_::CaseMappingIter it(CaseMapping::two(U'S', U's'));
    if (it.len() != 2) return false;
    if (it.next_back().unwrap_or(0) != U's') return false;
    if (it.advance_by(2).is_ok()) return false;
    return it.is_empty();
}
static_assert(iterator_in_constant_evaluation());
static_assert(char_::CaseMappingIter(CaseMapping::one(U'x')).as_slice().len() == 1);

}  // namespace
