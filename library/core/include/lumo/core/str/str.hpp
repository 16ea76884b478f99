// Str: borrowed UTF-8 text, a pointer and a byte length, never NUL-terminated, with its
// operations: checked slicing, character iteration, searching, splitting and trimming.
//
//   Str line = "  key = value ";
//   auto eq = line.find(U'=');                       // Some(6)
//   for (Str part : line.split(U'=')) use(part.trim());
//
// The class is declared in str_type.hpp; its members that need the iterators and searchers are
// defined here.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/iter.hpp>
#include <lumo/core/str/pattern.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/core/str/utf8.hpp>

namespace lumo::inline LUMO_ABI::core::str {

// The order test comes first so that end - start cannot wrap. The boundary tests also check the
// range, since is_char_boundary() is false past len_. For a text holding one two-byte character,
// get(0, 1) is None, while get(2, 2) is an empty text at the end.
constexpr option::Option<Str> Str::get(usize start, usize end) const {
    if (start <= end && is_char_boundary(start) && is_char_boundary(end)) return Str(ptr_ + start, end - start);
    return option::Option<Str>();
}

// as_ptr() uses reinterpret_cast, which constant evaluation forbids, so these two are inline
// rather than constexpr like get().
inline iter::Chars Str::chars() const { return iter::Chars(as_ptr(), as_ptr() + len_); }
inline iter::CharIndices Str::char_indices() const { return iter::CharIndices(as_ptr(), as_ptr() + len_); }

template <class P>
bool Str::contains(const P& pat) const {
    return pattern::is_contained_in(pattern::as_pattern(pat), *this);
}
template <class P>
bool Str::starts_with(const P& pat) const {
    return pattern::is_prefix_of(pattern::as_pattern(pat), *this);
}
template <class P>
bool Str::ends_with(const P& pat) const {
    return pattern::is_suffix_of(pattern::as_pattern(pat), *this);
}

namespace detail {
// The first match of a pattern from one end of s.
template <iter::detail::End E, class P>
option::Option<pattern::Span> match_from(Str s, const P& pat) {
    // The searcher lives only for this call; what leaves is a Span of byte offsets into s.
    auto searcher = pattern::into_searcher(pattern::as_pattern(pat), s);
    return iter::detail::next_match_from<E>(searcher);
}
// The iterator It (Split, Matches, ...) over s with a pattern and It's further arguments.
template <template <class> class It, class P, class... Args>
auto pattern_iter(Str s, const P& pat, Args... args) {
    // The normalized pattern's type, not P, selects the iterator's template argument. Further
    // arguments, such as the limit n of splitn(), follow the pattern.
    auto p = pattern::as_pattern(pat);
    return It<decltype(p)>(s, p, args...);
}
// The texts before and after a match.
inline option::Option<StrPair> around(Str s, const option::Option<pattern::Span>& m) {
    if (m.is_none()) return option::Option<StrPair>();
    const pattern::Span span = m.unwrap_unchecked();
    // The match itself lands in neither half: for "a=b" and a match at 1..2 the halves are 0..1
    // and 2..3. Either half is empty when the match touches that end.
    return StrPair{s.slice_unchecked(0, span.start), s.slice_unchecked(span.end, s.len())};
}
}  // namespace detail

template <class P>
option::Option<usize> Str::find(const P& pat) const {
    auto m = detail::match_from<iter::detail::End::Front>(*this, pat);
    if (m.is_none()) return option::Option<usize>();
    return m.unwrap_unchecked().start;
}
template <class P>
option::Option<usize> Str::rfind(const P& pat) const {
    auto m = detail::match_from<iter::detail::End::Back>(*this, pat);
    if (m.is_none()) return option::Option<usize>();
    // Searching from the back still reports where the match starts, not where it ends: 3 for '='
    // in "a=b=c".
    return m.unwrap_unchecked().start;
}

template <class P>
auto Str::split(const P& pat) const {
    return detail::pattern_iter<iter::Split>(*this, pat);
}
template <class P>
auto Str::rsplit(const P& pat) const {
    return detail::pattern_iter<iter::RSplit>(*this, pat);
}
template <class P>
auto Str::splitn(usize n, const P& pat) const {
    return detail::pattern_iter<iter::SplitN>(*this, pat, n);
}
template <class P>
auto Str::rsplitn(usize n, const P& pat) const {
    return detail::pattern_iter<iter::RSplitN>(*this, pat, n);
}
template <class P>
auto Str::matches(const P& pat) const {
    return detail::pattern_iter<iter::Matches>(*this, pat);
}
template <class P>
auto Str::rmatches(const P& pat) const {
    return detail::pattern_iter<iter::RMatches>(*this, pat);
}
template <class P>
auto Str::match_indices(const P& pat) const {
    return detail::pattern_iter<iter::MatchIndices>(*this, pat);
}

template <class P>
auto Str::split_once(const P& pat) const {
    // For "a=b=c" split at '=' this gives "a" and "b=c"; rsplit_once() gives "a=b" and "c".
    return detail::around(*this, detail::match_from<iter::detail::End::Front>(*this, pat));
}
template <class P>
auto Str::rsplit_once(const P& pat) const {
    return detail::around(*this, detail::match_from<iter::detail::End::Back>(*this, pat));
}

template <class P>
option::Option<Str> Str::strip_prefix(const P& pat) const {
    auto n = pattern::prefix_len(pattern::as_pattern(pat), *this);
    if (n.is_none()) return option::Option<Str>();
    // Removes a single match, unlike trim_start_matches(): "xxa" without the prefix "x" is "xa".
    return slice_unchecked(n.unwrap_unchecked(), len_);
}
template <class P>
option::Option<Str> Str::strip_suffix(const P& pat) const {
    auto n = pattern::suffix_len(pattern::as_pattern(pat), *this);
    if (n.is_none()) return option::Option<Str>();
    return slice_unchecked(0, len_ - n.unwrap_unchecked());
}

template <class P>
Str Str::trim_matches(const P& pat) const {
    auto p = pattern::as_pattern(pat);
    auto s = pattern::into_searcher(p, *this);
    static_assert(pattern::is_double_ended<decltype(s)>,
                  "trim_matches() needs a character or a predicate; for a text use trim_start_matches() "
                  "and trim_end_matches()");
    // Both stay 0 when every character matches, which makes the result an empty text at the start.
    usize i = 0;
    usize j = 0;
    auto front = pattern::next_reject(s);
    if (front.is_some()) {
        i = front.unwrap_unchecked().start;
        // Provisional end, needed when the kept part is one character. In "xxaxx" trimmed of 'x'
        // the front search consumes the 'a' at 2..3, the back search then finds no reject, and j =
        // 3 still yields "a".
        j = front.unwrap_unchecked().end;
    }
    // Runs on the same searcher, so it sees only what the front search left. In "xxabxx" it finds
    // 'b' at 3..4 and moves j to 4.
    auto back = pattern::next_reject_back(s);
    if (back.is_some()) j = back.unwrap_unchecked().end;
    return slice_unchecked(i, j);
}
template <class P>
Str Str::trim_start_matches(const P& pat) const {
    auto p = pattern::as_pattern(pat);
    if constexpr (::std::is_same_v<decltype(p), Str>) {
        // Remove the text while the rest starts with it.
        if (p.is_empty()) return *this;
        Str rest = *this;
        while (pattern::is_prefix_of(p, rest)) rest = rest.slice_unchecked(p.len(), rest.len());
        // With "ab" removed from "ababa", rest goes to "aba" and then to "a".
        return rest;
    } else {
        auto s = pattern::into_searcher(p, *this);
        auto r = pattern::next_reject(s);
        // The first character that does not match begins the result; with none, the slice is
        // len_..len_, empty.
        return slice_unchecked(r.is_some() ? r.unwrap_unchecked().start : len_, len_);
    }
}
template <class P>
Str Str::trim_end_matches(const P& pat) const {
    auto p = pattern::as_pattern(pat);
    if constexpr (::std::is_same_v<decltype(p), Str>) {
        // An empty text is a suffix of everything and removing it shortens nothing, so the loop
        // below would never end.
        if (p.is_empty()) return *this;
        Str rest = *this;
        while (pattern::is_suffix_of(p, rest)) rest = rest.slice_unchecked(0, rest.len() - p.len());
        return rest;
    } else {
        auto s = pattern::into_searcher(p, *this);
        auto r = pattern::next_reject_back(s);
        // Keeps the last non-matching character by cutting at its end; with none, the slice is
        // 0..0, empty.
        return slice_unchecked(0, r.is_some() ? r.unwrap_unchecked().end : 0);
    }
}

}  // namespace lumo::core::str
