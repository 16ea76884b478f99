// Searching texts: the searchers' steps (matches and rejects on character boundaries, covering
// the haystack), find / rfind / split / matches / trimming on Str with character, text and
// predicate patterns, and the byte scanners, each against a plain search.
#include <lumo/core/slice/memchr.hpp>
#include <lumo/core/char_/encode.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using lumo::Char;
using lumo::Str;
using lumo::u8;
using lumo::usize;
namespace pattern = lumo::core::str::pattern;
using pattern::SearchStep;
using Kind = pattern::SearchStep::Kind;

namespace {

// Checks substring and character search by running each searcher beside a slow search that is easy
// to follow. naive_forward() and naive_backward() give the expected match offsets, while
// match_starts(), steps(), first_then_steps() and first_then_back() drive a searcher through its
// different entry points, so that one list of offsets can be held against all of them. Fixed
// tables cover the edge cases and a seeded generator covers many shapes of text. Later tests use
// the methods of Str built on patterns, comparing copied pieces through text() and all(), and the
// last one tries the byte scanners at many alignments and lengths.
std::string text(Str s) { return std::string(s.data(), s.len()); }
Str str(const std::string& s) { return Str(s.data(), s.size()); }

// Takes a forwarding reference so that a temporary iterator can be passed in directly. The pieces
// are copied into strings, which compare by content.
template <class It>
std::vector<std::string> all(It&& it) {
    std::vector<std::string> out;
    for (Str part : it) out.push_back(text(part));
    return out;
}

using Strings = std::vector<std::string>;

// Every non-overlapping match from the front, found by trying each boundary in turn.
std::vector<usize> naive_forward(const std::string& hay, const std::string& needle) {
    std::vector<usize> out;
    usize i = 0;
    // Written as a sum because hay.size() - needle.size() would wrap around for a needle longer
    // than the haystack. With an empty needle the loop also runs at i == hay.size(), which gives
    // the match at the end.
    while (i + needle.size() <= hay.size()) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for
        // them and something else for the first byte of a character. The end of the text counts as
        // a boundary too.
        bool boundary = i == hay.size() || (static_cast<u8>(hay[i]) & 0xC0) != 0x80;
        if (boundary && hay.compare(i, needle.size(), needle) == 0) {
            out.push_back(i);
            // Stepping over the whole match keeps matches from overlapping: "aa" in "aaa" is found
            // at 0 only. An empty match has to move by one byte to get on, and the loop below then
            // carries it to the next boundary, so a two-byte character followed by x gives 0, 2
            // and 3.
            i += needle.empty() ? 1 : needle.size();
            if (needle.empty())
                while (i < hay.size() && (static_cast<u8>(hay[i]) & 0xC0) == 0x80) ++i;
        } else {
            ++i;
        }
    }
    return out;
}
// The same from the back.
std::vector<usize> naive_backward(const std::string& hay, const std::string& needle) {
    std::vector<usize> out;
    // Without this return the unsigned subtraction below would wrap around.
    if (needle.size() > hay.size()) return out;
    // One past the last possible start, because the loop condition lowers i before the body uses
    // it. For 4 bytes and a needle of 2, i is 3 here and the first start tried is 2.
    usize i = hay.size() - needle.size() + 1;
    while (i-- > 0) {
        bool boundary = i == hay.size() || (static_cast<u8>(hay[i]) & 0xC0) != 0x80;
        if (boundary && hay.compare(i, needle.size(), needle) == 0) {
            out.push_back(i);
            if (needle.empty()) continue;
            // The next match has to end at or before i. With fewer than needle.size() bytes left
            // there is no room for one, and the subtraction would wrap.
            if (i < needle.size()) break;
            // One less than the needle's length, because the loop condition takes off the last
            // one. For "aa" in "aaaa" the match at 2 sets i to 1, and the next start tried is 0.
            i -= needle.size() - 1;
        }
    }
    return out;
}

// Walks a searcher with next() (or next_back()) and checks that the steps cover the haystack
// without gaps, on boundaries; returns the match starts.
template <class S>
std::vector<usize> steps(S s, Str hay, bool back) {
    std::vector<usize> matches;
    // The edge of the part covered so far. It moves from 0 up to the length, or from the length
    // down to 0 when walking from the back.
    usize pos = back ? hay.len() : 0;
    // The limit lets the test fail instead of hanging when a searcher does not reach Done.
    for (int guard = 0; guard < 100000; ++guard) {
        SearchStep st = back ? s.next_back() : s.next();
        if (st.kind == Kind::Done) break;
        EXPECT_TRUE(hay.is_char_boundary(st.start) && hay.is_char_boundary(st.end))
            << (st.kind == Kind::Match ? "match " : "reject ") << st.start << ".." << st.end
            << (back ? " from the back in " : " in ") << text(hay);
        EXPECT_LE(st.start, st.end);
        if (back) {
            // Seen from the back, a step must end where the one before it began, so the roles of
            // start and end are swapped.
            EXPECT_EQ(st.end, pos);
            pos = st.start;
        } else {
            EXPECT_EQ(st.start, pos);
            pos = st.end;
        }
        // A match may be empty, as an empty needle produces them, but an empty reject would be a
        // step that covers nothing.
        if (st.kind == Kind::Match) matches.push_back(st.start);
        else EXPECT_LT(st.start, st.end) << "empty reject";
    }
    // Done before the far edge would hide unsearched text, so the position is checked once more
    // after the loop.
    EXPECT_EQ(pos, back ? 0u : hay.len()) << "steps stopped short";
    return matches;
}

template <class S>
std::vector<usize> match_starts(S s, bool back) {
    // The searcher is taken by value, so the caller gets one complete walk from the state it
    // passed in, up to the first none.
    std::vector<usize> out;
    for (;;) {
        auto m = back ? s.next_match_back() : s.next_match();
        if (m.is_none()) break;
        out.push_back(m->start);
    }
    return out;
}

// The first match from next_match() (the vector filter's, before Two-Way has run), then the
// matches of next() steps from there: Two-Way starts from wherever the filter left the window.
std::vector<usize> first_then_steps(Str hay, Str needle) {
    // One searcher serves both ways of stepping. Together they must give the same list as a walk
    // that uses next() alone, with no match lost or repeated where the two meet.
    pattern::StrSearcher s(hay, needle);
    std::vector<usize> out;
    auto m = s.next_match();
    if (m.is_none()) return out;
    out.push_back(m->start);
    for (;;) {
        SearchStep st = s.next();
        if (st.kind == Kind::Done) break;
        if (st.kind == Kind::Match) out.push_back(st.start);
    }
    return out;
}
// The match starts from the back after one match from the front.
std::vector<usize> first_then_back(Str hay, Str needle) {
    pattern::StrSearcher s(hay, needle);
    // With no match from the front there is nothing to continue from, so the result is empty.
    if (s.next_match().is_none()) return {};
    return match_starts(s, true);
}

// Whether an iterator can also be walked from the back.
template <class It>
constexpr bool has_next_back = requires(It& it) { it.next_back(); };

}  // namespace

TEST(StrSearcher, EdgeCases) {
    struct Case {
        const char* hay;
        const char* needle;
        std::vector<usize> forward;
        std::vector<usize> backward;
    };
    // The two directions may disagree, because each takes matches greedily from its own end. In
    // "banana" the two places for "ana", 1 and 3, overlap: going forward 1 wins and rules out 3,
    // and going backward it is the other way round.
    const Case cases[] = {
        {"ab", "", {0, 1, 2}, {2, 1, 0}},
        {"", "", {0}, {0}},
        {"\xC3\xA9x", "", {0, 2, 3}, {3, 2, 0}},
        {"aaaa", "aa", {0, 2}, {2, 0}},
        {"aaa", "aa", {0}, {1}},
        {"e\xC3\xA9", "\xC3\xA9", {1}, {1}},
        {"xaaaaab", "aaaaab", {1}, {1}},
        {"abc", "abc", {0}, {0}},
        {"abc", "abcd", {}, {}},
        {"a,b,,c,", ",", {1, 3, 4, 6}, {6, 4, 3, 1}},
        {"abababab", "abab", {0, 4}, {4, 0}},
        {"aabaabaab", "aabaab", {0}, {3}},
        {"banana", "ana", {1}, {3}},
        {"mississippi", "issi", {1}, {4}},
        {"abcabcabd", "abcabd", {3}, {3}},
    };
    for (const Case& c : cases) {
        Str hay(c.hay), needle(c.needle);
        EXPECT_EQ(match_starts(pattern::StrSearcher(hay, needle), false), c.forward) << c.hay << " / " << c.needle;
        EXPECT_EQ(match_starts(pattern::StrSearcher(hay, needle), true), c.backward) << c.hay << " / " << c.needle;
        // The same lists are expected from single steps as from the match calls above, and steps()
        // also checks what lies between the matches.
        EXPECT_EQ(steps(pattern::StrSearcher(hay, needle), hay, false), c.forward) << c.hay << " / " << c.needle;
        EXPECT_EQ(steps(pattern::StrSearcher(hay, needle), hay, true), c.backward) << c.hay << " / " << c.needle;
    }
}

TEST(StrSearcher, EmptyNeedleAlternatesMatchAndReject) {
    pattern::StrSearcher s(Str("a\xC3\xA9"), Str(""));
    EXPECT_EQ(s.next(), SearchStep::match(0, 0));
    EXPECT_EQ(s.next(), SearchStep::reject(0, 1));
    EXPECT_EQ(s.next(), SearchStep::match(1, 1));
    // The two-byte character is rejected as a whole, from 1 to 3, so no empty match appears inside
    // it at 2.
    EXPECT_EQ(s.next(), SearchStep::reject(1, 3));
    EXPECT_EQ(s.next(), SearchStep::match(3, 3));
    EXPECT_EQ(s.next(), SearchStep::done());
    // Asking again after the end must give Done again.
    EXPECT_EQ(s.next(), SearchStep::done());
}

TEST(StrSearcher, RejectsEndOnCharacterBoundaries) {
    // Two-Way skips by the needle's length and lands inside characters; the rejects still end
    // on boundaries, and the one-byte form rejects whole characters.
    std::string hay;
    // Seven of the fifty pieces are "xy" (i = 3, 10, 17 and so on up to 45). The others are a
    // three-byte and a two-byte character, so most offsets between matches lie inside a character.
    for (int i = 0; i < 50; ++i) hay += i % 7 == 3 ? "xy" : "\xE2\x82\xAC\xC3\xA9";
    for (const char* needle : {"xy", "x", "\xC3\xA9\xE2", "\xAC\xC3"}) {
        Str h = str(hay);
        std::string nd = needle;
        if (lumo::core::str::from_utf8(Str(needle).as_bytes()).is_err()) continue;
        EXPECT_EQ(steps(pattern::StrSearcher(h, Str(needle)), h, false), naive_forward(hay, nd)) << needle;
        EXPECT_EQ(steps(pattern::StrSearcher(h, Str(needle)), h, true), naive_backward(hay, nd)) << needle;
    }
}

// Needles of every length up to 40 and of every shape (periodic, first bytes repeated, rare
// and common bytes) over haystacks from a small alphabet, where matches and near-matches are
// frequent; long enough that the vector filter runs its blocks.
TEST(StrSearcher, AgreesWithAPlainSearchOnRandomTexts) {
    // The seed is fixed and the numbers are taken with a plain remainder, not a library
    // distribution, so a failing round comes back the same on the next run.
    std::mt19937 rng(7);
    const std::string alphabets[] = {"ab", "abc", "a\xC3\xA9", "aab\xE2\x82\xAC"};
    for (int round = 0; round < 400; ++round) {
        const std::string& alpha = alphabets[round % 4];
        auto piece = [&] {
            // Whole characters of the alphabet.
            static const std::vector<std::string> chars_of[] = {{"a", "b"}, {"a", "b", "c"}, {"a", "\xC3\xA9"},
                                                                 {"a", "a", "b", "\xE2\x82\xAC"}};
            // The fourth list holds "a" twice, which makes it half of the characters drawn.
            const auto& cs = chars_of[round % 4];
            return cs[rng() % cs.size()];
        };
        (void)alpha;
        std::string hay, needle;
        // The first 200 rounds stay below 40 bytes and the later ones below 400. Since whole
        // characters are added, the text can end up to two bytes over the chosen length.
        usize hay_len = rng() % (round < 200 ? 40 : 400);
        while (hay.size() < hay_len) hay += piece();
        usize needle_len = 1 + rng() % (round % 3 == 0 ? 40 : 8);
        // Every fifth round cuts the needle out of the haystack, so that longer needles are sure
        // to have a match. Random ones would rarely occur.
        if (round % 5 == 0 && hay.size() > 4) {
            Str h = str(hay);
            usize a = h.ceil_char_boundary(rng() % hay.size());
            usize b = h.floor_char_boundary(a + needle_len);
            // Rounding the end down can bring it back to the start: one byte wanted at the start
            // of a two-byte character gives b == a, and the needle is then empty.
            needle = hay.substr(a, b > a ? b - a : 0);
        } else {
            while (needle.size() < needle_len) needle += piece();
        }
        Str h = str(hay), n = str(needle);
        auto fw = naive_forward(hay, needle), bw = naive_backward(hay, needle);
        ASSERT_EQ(match_starts(pattern::StrSearcher(h, n), false), fw) << hay << " / " << needle;
        ASSERT_EQ(match_starts(pattern::StrSearcher(h, n), true), bw) << hay << " / " << needle;
        ASSERT_EQ(steps(pattern::StrSearcher(h, n), h, false), fw) << hay << " / " << needle;
        ASSERT_EQ(steps(pattern::StrSearcher(h, n), h, true), bw) << hay << " / " << needle;
        ASSERT_EQ(first_then_steps(h, n), fw) << hay << " / " << needle;
        if (!fw.empty()) {
            // From the back after a match from the front: the rightmost matches after it.
            const usize after = fw[0] + needle.size();
            std::vector<usize> rest;
            for (usize at : naive_backward(hay.substr(after), needle)) rest.push_back(after + at);
            ASSERT_EQ(first_then_back(h, n), rest) << hay << " / " << needle;
        }
        // The needle is the first argument here and the haystack the second.
        ASSERT_EQ(pattern::is_contained_in(n, h), !fw.empty()) << hay << " / " << needle;
        // The largest usize stands for no match on both sides, as it cannot be a real offset, and
        // this lets one comparison cover both outcomes.
        ASSERT_EQ(h.find(n).is_some() ? *h.find(n) : usize(-1), fw.empty() ? usize(-1) : fw[0]);
    }
}

TEST(StrSearcher, TheVectorFilterGivesWayToTwoWayOnCostlyCandidates) {
    // The needle has two distinct bytes, so whichever it probes, every second window passes the
    // filter and its candidates fail late (at the doubled b), until the budget runs out and
    // Two-Way takes over; the answer is the same.
    std::string hay;
    // Makes 20000 bytes of repeated "ab".
    for (usize i = 0; i < 10000; ++i) hay += "ab";
    std::string needle;
    for (usize i = 0; i < 20; ++i) needle += "ab";
    // The needle is now 43 bytes and contains "bb" once, at 39. The repeated part of the haystack
    // has no "bb", so the only match is the copy added at the end, at 20000.
    needle += "bab";
    hay += needle;
    auto fw = naive_forward(hay, needle);
    EXPECT_EQ(match_starts(pattern::StrSearcher(str(hay), str(needle)), false), fw);
    EXPECT_EQ(fw.size(), 1u);
    EXPECT_EQ(first_then_steps(str(hay), str(needle)), fw);
    EXPECT_TRUE(pattern::is_contained_in(str(needle), str(hay)));
    // Dropping the last byte breaks that one match, so the whole text is searched and the answer
    // turns to false.
    hay.pop_back();
    EXPECT_FALSE(pattern::is_contained_in(str(needle), str(hay)));
}

TEST(StrContains, ContainmentEdgeCases) {
    struct Case {
        const char* hay;
        const char* needle;
        bool contained;
    };
    const Case cases[] = {
        {"abc", "abc", true},         {"abc", "abcd", false},     {"", "", true},
        {"abc", "", true},            {"", "a", false},           {"xaaaaab", "aaaaab", true},
        {"xaaaaa", "aaaaab", false},  {"aaaaaaaaaaaaaaaaaaaaaaaaab", "aaaab", true},
        {"e\xC3\xA9", "\xC3\xA9", true}, {"abcdefghijklmnopqrstuvwxyz0123456789", "z01", true},
        {"abcdefghijklmnopqrstuvwxyz0123456789", "z02", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pattern::is_contained_in(Str(c.needle), Str(c.hay)), c.contained) << c.hay << " / " << c.needle;
        EXPECT_EQ(Str(c.hay).contains(c.needle), c.contained);
    }
    // The vector test declines when the needle's last four bytes all equal its first.
    EXPECT_TRUE(pattern::simd_contains(Str("aaaaa"), Str("xxxxxxxxxxxxxxxxxxxxxxxxaaaaa")).is_none());
    // Here the last of those four bytes is a b, which differs from the first byte, so the test
    // does give an answer.
    EXPECT_EQ(pattern::simd_contains(Str("aaaab"), Str("xxxxxxxxxxxxxxxxxxxxxxxxaaaab")), lumo::core::option::Option<bool>(true));
    // Every start position near both ends of a block, in haystacks around 16 + n and 64 + n.
    for (usize len = 2; len < 120; ++len) {
        for (usize at = 0; at + 3 <= len; ++at) {
            std::string hay(len, 'q');
            hay.replace(at, 3, "xyz");
            EXPECT_TRUE(Str(hay.data(), hay.size()).contains("xyz")) << len << " " << at;
            // Leaves "xyw", which agrees with the needle in its first two bytes and must still be
            // turned down.
            hay[at + 2] = 'w';
            EXPECT_FALSE(Str(hay.data(), hay.size()).contains("xyz")) << len << " " << at;
        }
    }
}

TEST(StrFind, CharactersTextsAndPredicates) {
    // The offsets count bytes: the two-byte character is at 4, the second comma at 6 and the
    // three-byte character at 7, for a length of 10.
    Str s = "a,b;\xC3\xA9,\xE2\x82\xAC";
    EXPECT_EQ(*s.find(U','), 1u);
    EXPECT_EQ(*s.rfind(U','), 6u);
    EXPECT_EQ(*s.find(U'\u00E9'), 4u);
    EXPECT_EQ(*s.find(U'\u20AC'), 7u);
    EXPECT_TRUE(s.find(U'z').is_none());
    EXPECT_EQ(*s.find(";"), 3u);
    EXPECT_EQ(*s.find(Str("\xC3\xA9,")), 4u);
    EXPECT_EQ(*s.find([](Char c) { return c > 0x7F; }), 4u);
    EXPECT_EQ(*s.rfind([](Char c) { return c > 0x7F; }), 7u);
    EXPECT_EQ(*s.find(""), 0u);
    EXPECT_EQ(*s.rfind(""), s.len());
    // A character's last byte alone is no match.
    Str e = "e\xC3\xA9";
    EXPECT_EQ(*e.find(U'\u00E9'), 1u);
    EXPECT_TRUE(Str("\xC2\xA9").find(U'\u00E9').is_none());  // same last byte A9
    EXPECT_TRUE(Str("\xC2\xA9").rfind(U'\u00E9').is_none());
    // A value that is not a Unicode scalar matches nothing.
    EXPECT_TRUE(Str("\xED\x9F\xBF").find(static_cast<Char>(0xD800)).is_none());
    // Put through the four-byte form without a range check, 0x4050000 has the lead 0xF0 | 0x101 =
    // 0x1F1, which is F1 when cut to a byte, followed by 90 80 80. Those are the bytes of this
    // haystack, so comparing bytes alone would report a match.
    EXPECT_TRUE(Str("\xF1\x90\x80\x80").find(static_cast<Char>(0x4050000)).is_none());
}

TEST(StrFind, PrefixesAndSuffixes) {
    Str s = "\xC3\xA9t\xC3\xA9";
    EXPECT_TRUE(s.starts_with(U'\u00E9'));
    EXPECT_TRUE(s.ends_with(U'\u00E9'));
    EXPECT_TRUE(s.starts_with("\xC3\xA9t"));
    EXPECT_FALSE(s.starts_with("t"));
    EXPECT_TRUE(s.starts_with(""));
    EXPECT_TRUE(s.ends_with([](Char c) { return c == U'\u00E9'; }));
    // A predicate needs a character to look at, so even one that accepts everything fails on an
    // empty text.
    EXPECT_FALSE(Str("").starts_with([](Char) { return true; }));
    EXPECT_EQ(text(*s.strip_prefix(U'\u00E9')), "t\xC3\xA9");
    EXPECT_EQ(text(*s.strip_suffix("t\xC3\xA9")), "\xC3\xA9");
    EXPECT_TRUE(s.strip_prefix("x").is_none());
    EXPECT_EQ(text(*Str("key=value=x").split_once(U'=')->first.strip_prefix("k")), "ey");
    auto once = Str("key=value=x").split_once(U'=');
    EXPECT_EQ(text(once->first), "key");
    EXPECT_EQ(text(once->second), "value=x");
    // rsplit_once() cuts at the last separator and split_once() above at the first, but both
    // return the pieces in text order.
    auto ronce = Str("key=value=x").rsplit_once("=");
    EXPECT_EQ(text(ronce->first), "key=value");
    EXPECT_EQ(text(ronce->second), "x");
    EXPECT_TRUE(Str("abc").split_once(U'=').is_none());
}

TEST(StrSplit, PiecesFromBothEnds) {
    // Four separators make five pieces, and the comma at the end gives an empty last one.
    EXPECT_EQ(all(Str("a,b,,c,").split(U',')), (Strings{"a", "b", "", "c", ""}));
    EXPECT_EQ(all(Str("a,b,,c,").rsplit(U',')), (Strings{"", "c", "", "b", "a"}));
    EXPECT_EQ(all(Str("").split(U',')), (Strings{""}));
    // The four dashes are two separators with an empty piece between them.
    EXPECT_EQ(all(Str("a--b----c").split("--")), (Strings{"a", "b", "", "c"}));
    EXPECT_EQ(all(Str("a--b----c").rsplit("--")), (Strings{"c", "", "b", "a"}));
    // The empty pattern matches at 0, 1 and 2, so there is an empty piece before the first letter
    // and another after the last.
    EXPECT_EQ(all(Str("ab").split("")), (Strings{"", "a", "b", ""}));
    EXPECT_EQ(all(Str("a1b22c").split([](Char c) { return c >= U'0' && c <= U'9'; })), (Strings{"a", "b", "", "c"}));
    // The limit counts pieces and not cuts: the second piece is the whole rest, with its
    // separators still in it.
    EXPECT_EQ(all(Str("a,b,c,d").splitn(2, U',')), (Strings{"a", "b,c,d"}));
    EXPECT_EQ(all(Str("a,b,c,d").splitn(0, U',')), (Strings{}));
    EXPECT_EQ(all(Str("a,b,c,d").splitn(1, U',')), (Strings{"a,b,c,d"}));
    EXPECT_EQ(all(Str("a,b,c,d").rsplitn(2, ",")), (Strings{"d", "a,b,c"}));
    EXPECT_EQ(all(Str("a,b").splitn(5, U',')), (Strings{"a", "b"}));
    // A character pattern splits from both ends of one iterator.
    auto it = Str("1 2 3 4").split(U' ');
    EXPECT_EQ(text(*it.next()), "1");
    EXPECT_EQ(text(*it.next_back()), "4");
    EXPECT_EQ(text(*it.next()), "2");
    // remainder() shows the part not yet split without taking it, so the call after it still
    // returns "3".
    EXPECT_EQ(text(*it.remainder()), "3");
    EXPECT_EQ(text(*it.next_back()), "3");
    EXPECT_TRUE(it.next().is_none());
    EXPECT_TRUE(it.next_back().is_none());
    // So does rsplit(), its next_back() taking from the front.
    auto rit = Str("1 2 3").rsplit(U' ');
    EXPECT_EQ(text(*rit.next()), "3");
    EXPECT_EQ(text(*rit.next_back()), "1");
    EXPECT_EQ(text(*rit.next()), "2");
    EXPECT_TRUE(rit.next_back().is_none());
    // A text pattern's searcher is not double-ended: its splits go from one end only.
    static_assert(has_next_back<decltype(Str().split(U' '))> && has_next_back<decltype(Str().rsplit(U' '))>);
    static_assert(!has_next_back<decltype(Str().split("--"))> && !has_next_back<decltype(Str().rsplit("--"))>);
}

TEST(StrSplit, MatchesAndIndices) {
    EXPECT_EQ(all(Str("abXXcXXXd").matches("XX")), (Strings{"XX", "XX"}));
    EXPECT_EQ(all(Str("abXXcXXXd").rmatches("XX")), (Strings{"XX", "XX"}));
    EXPECT_EQ(all(Str("a1b22").matches([](Char c) { return c >= U'0' && c <= U'9'; })), (Strings{"1", "2", "2"}));
    std::vector<usize> at;
    // The three X at 5 to 7 hold one match, at 5, and the X left at 7 is too short for another.
    for (auto m : Str("abXXcXXXd").match_indices("XX")) at.push_back(m.index);
    EXPECT_EQ(at, (std::vector<usize>{2, 5}));
    at.clear();
    for (Str m : Str("xXXXx").rmatches("XX")) at.push_back(static_cast<usize>(m.data() - Str("xXXXx").data()));
    EXPECT_EQ(all(Str("\xC3\xA9\xC3\xA9").matches(U'\u00E9')), (Strings{"\xC3\xA9", "\xC3\xA9"}));
}

TEST(StrTrim, WhiteSpaceFromBothEnds) {
    EXPECT_EQ(text(Str(" \t\n\v\f\r x y \r\n").trim()), "x y");
    EXPECT_EQ(text(Str("\xE3\x80\x80\xC2\xA0" "x\xC2\xA0\xE3\x80\x80").trim()), "x");
    EXPECT_EQ(text(Str("\xE2\x80\x8Bx\xE2\x80\x8B").trim()), "\xE2\x80\x8Bx\xE2\x80\x8B");  // U+200B is not White_Space
    // U+0085 and the space after it go, while the space and U+1680 at the other end stay. The next
    // check is the reverse.
    EXPECT_EQ(text(Str("\xC2\x85 x \xE1\x9A\x80").trim_start()), "x \xE1\x9A\x80");
    EXPECT_EQ(text(Str("\xC2\x85 x \xE1\x9A\x80").trim_end()), "\xC2\x85 x");
    EXPECT_EQ(text(Str("  ").trim()), "");
    EXPECT_EQ(text(Str("").trim()), "");
    // Every White_Space character, and its neighbours that are not.
    const Char white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                          0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    const Char not_white[] = {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x167F, 0x1681, 0x180E,
                              0x1FFF, 0x200B, 0x2027, 0x202A, 0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF};
    for (Char c : white) {
        char buf[4];
        usize n = lumo::core::char_::encode_utf8_raw(static_cast<lumo::u32>(c), buf);
        // The encoder reports how many bytes it wrote, and the strings are built from that count
        // because buf is not treated as zero-terminated.
        std::string t = std::string(buf, n) + "x" + std::string(buf, n);
        EXPECT_EQ(text(str(t).trim()), "x") << std::hex << static_cast<lumo::u32>(c);
    }
    for (Char c : not_white) {
        char buf[4];
        usize n = lumo::core::char_::encode_utf8_raw(static_cast<lumo::u32>(c), buf);
        // A neighbour is put on one side only, which is enough, since trimming must return the
        // text unchanged.
        std::string t = std::string(buf, n) + "x";
        EXPECT_EQ(text(str(t).trim()), t) << std::hex << static_cast<lumo::u32>(c);
    }
}

TEST(StrTrim, MatchesOfCharactersTextsAndPredicates) {
    EXPECT_EQ(text(Str("xxabcxx").trim_matches(U'x')), "abc");
    EXPECT_EQ(text(Str("xxxx").trim_matches(U'x')), "");
    EXPECT_EQ(text(Str("12ab34").trim_matches([](Char c) { return c >= U'0' && c <= U'9'; })), "ab");
    // Matches are removed repeatedly, so both leading "ab" go. The dash stops it, and the last
    // "ab" is left alone.
    EXPECT_EQ(text(Str("abab-ab").trim_start_matches("ab")), "-ab");
    EXPECT_EQ(text(Str("ab-abab").trim_end_matches("ab")), "ab-");
    // Whole matches are removed: after one "aa" the single a that remains does not match.
    EXPECT_EQ(text(Str("aaa").trim_start_matches("aa")), "a");
    // An empty pattern matches without using up any text, so trimming has to stop by itself and
    // return the text unchanged.
    EXPECT_EQ(text(Str("abc").trim_start_matches("")), "abc");
    EXPECT_EQ(text(Str("\xC3\xA9\xC3\xA9x\xC3\xA9").trim_start_matches(U'\u00E9')), "x\xC3\xA9");
    EXPECT_EQ(text(Str("\xC3\xA9\xC3\xA9x\xC3\xA9").trim_end_matches(U'\u00E9')), "\xC3\xA9\xC3\xA9x");
    EXPECT_EQ(text(Str("123").trim_start_matches([](Char c) { return c < U'9'; })), "");
}

TEST(Memchr, FirstAndLastAtEveryAlignmentAndLength) {
    namespace memchr = lumo::core::slice::memchr;
    // With the buffer aligned to 16, off is the exact distance of the slice's start from an
    // aligned address.
    alignas(16) u8 buf[200];
    for (usize off = 0; off < 9; ++off) {
        // Lengths go up one at a time below 40 and by 7 after that, which keeps the number of
        // cases down. The slice ends at 150 at most, well within the buffer.
        for (usize len = 0; off + len <= 150; len += (len < 40 ? 1 : 7)) {
            // The last value, at == len, stands for the case without the wanted byte.
            for (usize at = 0; at <= len; ++at) {
                // The buffer is filled again for every case, so no 0xFF is left over from the one
                // before. The filler letters a, b and c cannot be mistaken for it.
                for (usize k = 0; k < sizeof buf; ++k) buf[k] = static_cast<u8>('a' + k % 3);
                lumo::core::slice::Slice<u8> s(buf + off, len);
                if (at < len) {
                    buf[off + at] = 0xFF;
                    // A second 0xFF in the last place makes the two scanners give different
                    // answers. With len 10 and at 3 they must find 3 and 9. With at 8 there is
                    // only one such byte, and both must find 8.
                    if (at + 2 < len) buf[off + len - 1] = 0xFF;
                }
                auto first = memchr::memchr_aligned(0xFF, s);
                auto last = memchr::memrchr_aligned(0xFF, s);
                if (at == len) {
                    ASSERT_TRUE(first.is_none() && last.is_none()) << off << " " << len;
                    continue;
                }
                ASSERT_EQ(*first, at) << off << " " << len;
                ASSERT_EQ(*last, at + 2 < len ? len - 1 : at) << off << " " << len;
                ASSERT_EQ(*memchr::memchr(0xFF, s), at);
            }
        }
    }
}
