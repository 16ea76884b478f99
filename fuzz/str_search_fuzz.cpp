// Every searcher against a naive search. The input is a recipe: its first byte picks the needle's
// length (0 and 1 byte included) and the alphabet, the rest becomes the haystack, built from a
// few characters of 1 to 4 bytes so that matches, near-matches and repeated prefixes are common;
// the needle is cut from the haystack or built the same way. Checked: StrSearcher's matches and
// steps from the front and the back (steps cover the haystack on character boundaries), the
// steps and the backward matches that follow a first match, the matches that follow a first
// step, is_contained_in, find and rfind, and the character and predicate searchers.
#include <lumo/core/str/str.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace pattern = lumo::core::str::pattern;
using Kind = pattern::SearchStep::Kind;

const char* const ALPHABETS[][4] = {
    {"a", "b", "a", "a"},
    {"a", "b", "c", "\xC3\xA9"},
    {"x", "\xE2\x82\xAC", "\xC3\xA9", "\xF0\x9F\x98\x80"},
    {"\xC2\xA9", "\xC3\xA9", "\xE2\xA9\xA9", "a"},  // characters sharing last bytes
};

[[noreturn]] void fail(const std::string& hay, const std::string& needle, const char* what) {
    std::fprintf(stderr, "str_search_fuzz: %s\n  haystack:", what);
    for (unsigned char c : hay) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n  needle:");
    for (unsigned char c : needle) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

bool boundary(const std::string& s, size_t i) {
    return i == 0 || i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

size_t next_boundary(const std::string& s, size_t i) {
    ++i;
    while (i < s.size() && !boundary(s, i)) ++i;
    return i;
}

std::vector<size_t> naive(const std::string& hay, const std::string& needle, bool back) {
    std::vector<size_t> out;
    if (!back) {
        for (size_t i = 0; i + needle.size() <= hay.size();) {
            if (boundary(hay, i) && hay.compare(i, needle.size(), needle) == 0) {
                out.push_back(i);
                i = needle.empty() ? next_boundary(hay, i) : i + needle.size();
            } else {
                ++i;
            }
        }
        return out;
    }
    if (needle.size() > hay.size()) return out;
    for (size_t i = hay.size() - needle.size() + 1; i-- > 0;) {
        if (boundary(hay, i) && hay.compare(i, needle.size(), needle) == 0) {
            out.push_back(i);
            if (!needle.empty()) {
                if (i < needle.size()) break;
                i -= needle.size() - 1;
            }
        }
    }
    return out;
}

template <class S>
std::vector<size_t> matches(S s, bool back) {
    std::vector<size_t> out;
    while (auto m = back ? s.next_match_back() : s.next_match()) out.push_back(m->start);
    return out;
}

template <class S>
std::vector<size_t> steps(S s, const std::string& hay, const std::string& needle, bool back) {
    std::vector<size_t> out;
    size_t pos = back ? hay.size() : 0;
    for (;;) {
        pattern::SearchStep st = back ? s.next_back() : s.next();
        if (st.kind == Kind::Done) break;
        if (!boundary(hay, st.start) || !boundary(hay, st.end) || st.start > st.end) fail(hay, needle, "step off a boundary");
        if ((back ? st.end : st.start) != pos) fail(hay, needle, "steps leave a gap");
        pos = back ? st.start : st.end;
        if (st.kind == Kind::Match) out.push_back(st.start);
        else if (st.start == st.end) fail(hay, needle, "empty reject");
    }
    if (pos != (back ? 0 : hay.size())) fail(hay, needle, "steps stop short");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t sel = data[0];
    const auto& alpha = ALPHABETS[(sel >> 6) & 3];
    std::string hay;
    for (size_t i = 1; i < size; ++i) hay += alpha[data[i] & 3];
    std::string needle;
    size_t want = sel & 15;  // bytes wanted: 0 to 15, or more for a long needle
    if (sel & 16) want += 20;
    if ((sel & 32) && !hay.empty()) {
        // Cut from the haystack at a boundary.
        size_t a = (data[size - 1] * 7u) % hay.size();
        while (!boundary(hay, a)) ++a;
        size_t b = a;
        while (b < hay.size() && b - a < want) b = next_boundary(hay, b);
        needle = hay.substr(a, b - a);
    } else {
        for (size_t k = 0; needle.size() < want; ++k) needle += alpha[(data[k % size] >> 2) & 3];
    }
    lumo::Str h(hay.data(), hay.size()), n(needle.data(), needle.size());

    const auto fw = naive(hay, needle, false), bw = naive(hay, needle, true);
    if (matches(pattern::StrSearcher(h, n), false) != fw) fail(hay, needle, "forward matches differ");
    if (matches(pattern::StrSearcher(h, n), true) != bw) fail(hay, needle, "backward matches differ");
    if (steps(pattern::StrSearcher(h, n), hay, needle, false) != fw) fail(hay, needle, "forward steps differ");
    if (steps(pattern::StrSearcher(h, n), hay, needle, true) != bw) fail(hay, needle, "backward steps differ");
    if (!fw.empty()) {
        // One match from the front, found before Two-Way has run, then the rest by steps from the
        // front, and the matches from the back down to it: Two-Way starts where the filter left.
        pattern::StrSearcher s(h, n);
        (void)s.next_match();
        pattern::StrSearcher t = s;
        std::vector<size_t> rest;
        for (;;) {
            pattern::SearchStep st = s.next();
            if (st.kind == Kind::Done) break;
            if (st.kind == Kind::Match) rest.push_back(st.start);
        }
        if (rest != std::vector<size_t>(fw.begin() + 1, fw.end())) fail(hay, needle, "steps after a match differ");
        const size_t after = fw[0] + needle.size();
        std::vector<size_t> back_rest;
        for (size_t at : naive(hay.substr(after), needle, true)) back_rest.push_back(after + at);
        if (matches(t, true) != back_rest) fail(hay, needle, "backward matches after a match differ");
    }
    {
        // And the other way round: one step from the front (Two-Way), then the match search.
        pattern::StrSearcher s(h, n);
        std::vector<size_t> all;
        pattern::SearchStep st = s.next();
        if (st.kind == Kind::Match) all.push_back(st.start);
        if (st.kind != Kind::Done)
            while (auto m = s.next_match()) all.push_back(m->start);
        if (all != fw) fail(hay, needle, "matches after a step differ");
    }
    if (pattern::is_contained_in(n, h) != !fw.empty()) fail(hay, needle, "is_contained_in differs");
    if (needle.size() >= 2) {
        auto v = pattern::simd_contains(n, h);
        if (v.is_some() && *v != !fw.empty()) fail(hay, needle, "simd_contains differs");
    }
    auto f = h.find(n);
    if (f.is_some() != !fw.empty() || (f.is_some() && *f != fw[0])) fail(hay, needle, "find differs");
    auto r = h.rfind(n);
    if (r.is_some() != !bw.empty() || (r.is_some() && *r != bw[0])) fail(hay, needle, "rfind differs");

    // The first character of the needle (or of the alphabet) as a character and as a predicate.
    std::string one = needle.empty() ? std::string(alpha[1]) : needle.substr(0, next_boundary(needle, 0));
    lumo::Str o(one.data(), one.size());
    const lumo::Char c = *o.chars().next();
    const auto cf = naive(hay, one, false), cb = naive(hay, one, true);
    if (matches(pattern::CharSearcher(h, c), false) != cf) fail(hay, one, "character matches differ");
    if (matches(pattern::CharSearcher(h, c), true) != cb) fail(hay, one, "character matches from the back differ");
    if (steps(pattern::CharSearcher(h, c), hay, one, false) != cf) fail(hay, one, "character steps differ");
    if (steps(pattern::CharSearcher(h, c), hay, one, true) != cb) fail(hay, one, "character steps from the back differ");
    auto is_c = [c](lumo::Char x) { return x == c; };
    if (matches(pattern::CharPredicateSearcher<decltype(is_c)>(h, is_c), false) != cf) fail(hay, one, "predicate differs");
    if (matches(pattern::CharPredicateSearcher<decltype(is_c)>(h, is_c), true) != cb) fail(hay, one, "predicate from the back differs");
    if (h.contains(c) != !cf.empty()) fail(hay, one, "contains(char) differs");
    return 0;
}
