// Patterns and their searchers: what Str::find, split, matches, trim_matches and the rest walk
// a text with. A pattern is a character (Char), a text (Str) or a predicate on characters; its
// searcher reports the haystack as matches and rejected stretches, always on character
// boundaries, from the front and (for double-ended searchers, or through the back-only
// operations) from the back.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/char_/encode.hpp>
#include <lumo/core/ops/range.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/memchr.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/core/str/utf8.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::str::pattern {

// SearchStep: one step of a searcher: the bytes start..end match, or were rejected, or the
// search is done.
struct SearchStep {
    enum class Kind : u8 { Match, Reject, Done };
    Kind kind;
    usize start;
    usize end;

    static constexpr SearchStep match(usize a, usize b) { return {Kind::Match, a, b}; }
    static constexpr SearchStep reject(usize a, usize b) { return {Kind::Reject, a, b}; }
    static constexpr SearchStep done() { return {Kind::Done, 0, 0}; }
    friend constexpr bool operator==(const SearchStep&, const SearchStep&) = default;
};

// Span: the bytes of one match (or one rejected stretch).
using Span = ops::Range<usize>;

// The UTF-8 form of c, as bytes to compare; for a value that is not a Unicode scalar, the byte
// FF, which no text holds, so it never matches.
struct EncodedChar {
    char bytes[4];
    u8 len;
    Str as_str() const LUMO_LIFETIMEBOUND { return Str(bytes, len); }
};
inline EncodedChar encode_char(Char c) {
    EncodedChar e{};
    u32 v = static_cast<u32>(c);
    if (v < 0xD800 || (v > 0xDFFF && v <= 0x10FFFF)) {
        e.len = static_cast<u8>(char_::encode_utf8_raw(v, e.bytes));
    } else {
        e.bytes[0] = static_cast<char>(0xFF);
        e.len = 1;
    }
    return e;
}

namespace detail {
// The searchers that step character by character: the character at the front (back) of the
// window [front, back) of the haystack, as a match when is_match(c) holds, else a reject; the
// window shrinks past it.
template <class F>
SearchStep char_step(Str haystack, usize& front, usize back, F is_match) {
    if (front >= back) return SearchStep::done();
    const u8* base = haystack.as_ptr();
    const u8* p = base + front;
    const usize a = front;
    const u32 c = next_code_point(p, base + back).unwrap_unchecked();
    front = static_cast<usize>(p - base);
    return is_match(c) ? SearchStep::match(a, front) : SearchStep::reject(a, front);
}
template <class F>
SearchStep char_step_back(Str haystack, usize front, usize& back, F is_match) {
    if (front >= back) return SearchStep::done();
    const u8* base = haystack.as_ptr();
    const u8* p = base + back;
    const usize b = back;
    const u32 c = next_code_point_reverse(base + front, p).unwrap_unchecked();
    back = static_cast<usize>(p - base);
    return is_match(c) ? SearchStep::match(back, b) : SearchStep::reject(back, b);
}

// The next step of kind K from the front (from the back when Back), or None once the searcher
// is done.
template <SearchStep::Kind K, bool Back, class S>
option::Option<Span> next_step_of(S& s) {
    for (;;) {
        SearchStep step;
        if constexpr (Back) step = s.next_back();
        else step = s.next();
        if (step.kind == K) return Span{step.start, step.end};
        if (step.kind == SearchStep::Kind::Done) return option::Option<Span>();
    }
}
}  // namespace detail

// CharSearcher: the searcher of one character. Matches are found by scanning for the last byte
// of its UTF-8 form and comparing the bytes before it. A value that is not a Unicode scalar
// never matches. Double-ended: both ends share one window.
class CharSearcher {
public:
    CharSearcher(Str haystack, Char needle)
        : haystack_(haystack), finger_(0), finger_back_(haystack.len()), needle_(needle), encoded_(encode_char(needle)) {}

    Str haystack() const { return haystack_; }

    // next(): the next character from the front, as a match or a reject.
    SearchStep next() {
        return detail::char_step(haystack_, finger_, finger_back_, [this](u32 c) { return c == static_cast<u32>(needle_); });
    }
    // next_back(): the next character from the back.
    SearchStep next_back() {
        return detail::char_step_back(haystack_, finger_, finger_back_,
                                      [this](u32 c) { return c == static_cast<u32>(needle_); });
    }

    // next_match(): the next match from the front, or None (and the window is used up).
    option::Option<Span> next_match() {
        const u8* base = haystack_.as_ptr();
        const usize size = encoded_.len;
        const u8 last = static_cast<u8>(encoded_.bytes[size - 1]);
        while (finger_ < finger_back_) {
            auto hit = slice::memchr::memchr(last, slice::Slice<u8>(base + finger_, finger_back_ - finger_));
            if (hit.is_none()) break;
            finger_ += hit.unwrap_unchecked() + 1;
            if (finger_ >= size) {
                const usize found = finger_ - size;
                if (__builtin_memcmp(base + found, encoded_.bytes, size) == 0) return Span{found, finger_};
            }
        }
        finger_ = finger_back_;
        return option::Option<Span>();
    }
    // next_match_back(): the next match from the back, or None.
    option::Option<Span> next_match_back() {
        const u8* base = haystack_.as_ptr();
        const usize size = encoded_.len;
        const u8 last = static_cast<u8>(encoded_.bytes[size - 1]);
        const usize shift = size - 1u;
        while (finger_ < finger_back_) {
            auto hit = slice::memchr::memrchr(last, slice::Slice<u8>(base + finger_, finger_back_ - finger_));
            if (hit.is_none()) break;
            const usize index = finger_ + hit.unwrap_unchecked();
            if (index >= finger_ + shift) {
                const usize found = index - shift;
                if (__builtin_memcmp(base + found, encoded_.bytes, size) == 0) {
                    finger_back_ = found;
                    return Span{found, found + size};
                }
            }
            finger_back_ = index;
        }
        finger_back_ = finger_;
        return option::Option<Span>();
    }

private:
    Str haystack_;
    usize finger_;       // the front of the window still to search
    usize finger_back_;  // its back
    Char needle_;
    EncodedChar encoded_;
};

// CharPredicate: a predicate `bool(Char)` used as a pattern.
template <class F>
struct CharPredicate {
    F pred;
};

// CharPredicateSearcher: every character is a match when the predicate holds for it, else a
// reject. Double-ended.
template <class F>
class CharPredicateSearcher {
public:
    CharPredicateSearcher(Str haystack, const F& pred) : haystack_(haystack), front_(0), back_(haystack.len()), pred_(pred) {}

    Str haystack() const { return haystack_; }

    SearchStep next() {
        return detail::char_step(haystack_, front_, back_, [this](u32 c) { return pred_(static_cast<Char>(c)); });
    }
    SearchStep next_back() {
        return detail::char_step_back(haystack_, front_, back_, [this](u32 c) { return pred_(static_cast<Char>(c)); });
    }
    option::Option<Span> next_match() { return detail::next_step_of<SearchStep::Kind::Match, false>(*this); }
    option::Option<Span> next_match_back() { return detail::next_step_of<SearchStep::Kind::Match, true>(*this); }

private:
    Str haystack_;
    usize front_;
    usize back_;
    F pred_;
};

// StrSearcher: the searcher of a text, in one of three forms:
//  * an empty needle matches at every boundary (n + 1 matches in a text of n characters), the
//    steps alternating a match and a reject of one character;
//  * a one-byte needle is compared byte by byte (next()) or found with memchr (next_match());
//  * a longer needle uses the Two-Way algorithm of Crochemore and Perrin (linear time, no
//    allocation) with a 64-bit set of the needle's bytes for skipping; the forward match search
//    first filters candidate windows with vector compares of two rare bytes of the needle and
//    returns to Two-Way for the rest of the text once candidates cost more than the scan (the
//    Two-Way factorization is made only then, or by the first other search).
// Not double-ended: the front and the back keep windows of their own, each bounded by the
// other's, so matches found from one end are the leftmost (rightmost) non-overlapping ones.
class StrSearcher {
public:
    LUMO_API StrSearcher(Str haystack, Str needle);

    Str haystack() const { return haystack_; }
    Str needle() const { return needle_; }

    // next(): the next step from the front (a reject ends on a character boundary).
    LUMO_API SearchStep next();
    // next_match(): the next match from the front, or None.
    LUMO_API option::Option<Span> next_match();
    // next_back() and next_match_back(): the same from the back.
    LUMO_API SearchStep next_back();
    LUMO_API option::Option<Span> next_match_back();

private:
    enum class Form : u8 { Empty, Byte, TwoWay };

    // factor(): the Two-Way state, computed when Two-Way first runs, so that a match the vector
    // filter finds does not pay for the factorization of a long needle.
    void factor();
    // step(): next() or next_back().
    template <bool Back>
    SearchStep step();
    // two_way_step(): the next step (or, match_only, the next match) from the front or the back.
    template <bool Back>
    SearchStep two_way_step(bool match_only);
    bool long_period() const { return memory_ == static_cast<usize>(-1); }
    bool in_byteset(u8 b) const { return (byteset_ >> (b & 63)) & 1; }

    Str haystack_;
    Str needle_;
    Form form_;
    // The empty form: whether the next step from the front (back) is a match, and whether the
    // front has passed the back.
    bool is_match_fw_ = true;
    bool is_match_bw_ = true;
    bool is_finished_ = false;
    usize position_;  // front of the window still to search
    usize end_;       // its back
    // Two-Way: the critical factorization and period; memory is the prefix of the needle known
    // to match in the current window (short period only; all ones marks a long period).
    bool factored_ = false;
    usize crit_pos_ = 0;
    usize crit_pos_back_ = 0;
    usize period_ = 0;
    u64 byteset_ = 0;
    usize memory_ = 0;
    usize memory_back_ = 0;
    usize simd_budget_ = 0;  // bytes the vector filter may still spend on candidates
    bool simd_ = false;      // the forward match search still uses the vector filter
    usize probe_lo_ = 0;     // the needle positions it compares: two distinct rare bytes
    usize probe_hi_ = 0;
};

// simd_contains(): whether needle (at least 2 bytes) occurs in haystack, comparing 16 or 64
// start positions per step on the needle's first byte and a second probe byte (the last one
// that differs from the first, among the last four); None when those four all equal the first
// byte, for which the caller uses Two-Way.
LUMO_API option::Option<bool> simd_contains(Str needle, Str haystack);

// as_pattern(): what a searching member was given, as a pattern: Char, Str or CharPredicate.
template <class P>
constexpr auto as_pattern(const P& p) {
    if constexpr (::std::is_same_v<P, char> || ::std::is_same_v<P, char8_t> || ::std::is_same_v<P, signed char> ||
                  ::std::is_same_v<P, unsigned char>) {
        static_assert(!::std::is_same_v<P, P>,
                      "a plain `char` is not a pattern: use a character (U'x', Char) or a text (\"x\")");
        return Str();
    } else if constexpr (::std::is_same_v<P, Char>) {
        return p;
    } else if constexpr (::std::is_same_v<P, Str>) {
        return p;
    } else if constexpr (::std::is_same_v<P, const char*> || ::std::is_same_v<P, char*>) {
        // A null C string has no caller position here.
        return Str(p, panic::CallSite(LUMO_HERE));
    } else if constexpr (::std::is_array_v<P>) {
        return Str::from_array(p);
    } else if constexpr (::std::is_convertible_v<const P&, Str>) {
        return static_cast<Str>(p);
    } else if constexpr (::std::is_invocable_r_v<bool, const P&, Char>) {
        return CharPredicate<P>{p};
    } else {
        static_assert(!::std::is_same_v<P, P>,
                      "not a pattern: pass a character (Char), a text (Str, a literal) or a predicate bool(Char)");
        return Str();
    }
}

// The searcher of each pattern, and whether it can be walked from both ends at once.
inline CharSearcher into_searcher(Char c, Str haystack) { return CharSearcher(haystack, c); }
inline StrSearcher into_searcher(Str needle, Str haystack) { return StrSearcher(haystack, needle); }
template <class F>
CharPredicateSearcher<F> into_searcher(const CharPredicate<F>& p, Str haystack) {
    return CharPredicateSearcher<F>(haystack, p.pred);
}

template <class S>
inline constexpr bool is_double_ended = false;
template <>
inline constexpr bool is_double_ended<CharSearcher> = true;
template <class F>
inline constexpr bool is_double_ended<CharPredicateSearcher<F>> = true;

// next_reject() and next_reject_back(): the next rejected stretch from either end.
template <class S>
option::Option<Span> next_reject(S& s) {
    return detail::next_step_of<SearchStep::Kind::Reject, false>(s);
}
template <class S>
option::Option<Span> next_reject_back(S& s) {
    return detail::next_step_of<SearchStep::Kind::Reject, true>(s);
}

// is_contained_in(): the pattern occurs in haystack. For a text: the empty text always, one
// byte through memchr, a needle as long as the haystack when the bytes are equal, a longer one
// never; otherwise simd_contains() for needles up to 32 bytes, Two-Way for the rest.
LUMO_API bool is_contained_in(Str needle, Str haystack);
inline bool is_contained_in(Char c, Str haystack) { return CharSearcher(haystack, c).next_match().is_some(); }
template <class F>
bool is_contained_in(const CharPredicate<F>& p, Str haystack) {
    return into_searcher(p, haystack).next_match().is_some();
}

// is_prefix_of() and is_suffix_of(): the pattern matches at the start (end) of haystack.
inline bool is_prefix_of(Str needle, Str haystack) {
    return needle.len() <= haystack.len() && __builtin_memcmp(haystack.data(), needle.data(), needle.len()) == 0;
}
inline bool is_suffix_of(Str needle, Str haystack) {
    return needle.len() <= haystack.len() &&
           __builtin_memcmp(haystack.data() + (haystack.len() - needle.len()), needle.data(), needle.len()) == 0;
}
inline bool is_prefix_of(Char c, Str haystack) { return is_prefix_of(encode_char(c).as_str(), haystack); }
inline bool is_suffix_of(Char c, Str haystack) { return is_suffix_of(encode_char(c).as_str(), haystack); }
template <class F>
bool is_prefix_of(const CharPredicate<F>& p, Str haystack) {
    const u8* q = haystack.as_ptr();
    auto c = next_code_point(q, q + haystack.len());
    return c.is_some() && p.pred(static_cast<Char>(c.unwrap_unchecked()));
}
template <class F>
bool is_suffix_of(const CharPredicate<F>& p, Str haystack) {
    const u8* q = haystack.as_ptr() + haystack.len();
    auto c = next_code_point_reverse(haystack.as_ptr(), q);
    return c.is_some() && p.pred(static_cast<Char>(c.unwrap_unchecked()));
}

// prefix_len() and suffix_len(): how many bytes one match at the start (end) takes, or None.
inline option::Option<usize> prefix_len(Str needle, Str haystack) {
    if (is_prefix_of(needle, haystack)) return needle.len();
    return option::Option<usize>();
}
inline option::Option<usize> suffix_len(Str needle, Str haystack) {
    if (is_suffix_of(needle, haystack)) return needle.len();
    return option::Option<usize>();
}
inline option::Option<usize> prefix_len(Char c, Str haystack) { return prefix_len(encode_char(c).as_str(), haystack); }
inline option::Option<usize> suffix_len(Char c, Str haystack) { return suffix_len(encode_char(c).as_str(), haystack); }
template <class F>
option::Option<usize> prefix_len(const CharPredicate<F>& p, Str haystack) {
    const u8* q = haystack.as_ptr();
    auto c = next_code_point(q, q + haystack.len());
    if (c.is_some() && p.pred(static_cast<Char>(c.unwrap_unchecked()))) return static_cast<usize>(q - haystack.as_ptr());
    return option::Option<usize>();
}
template <class F>
option::Option<usize> suffix_len(const CharPredicate<F>& p, Str haystack) {
    const u8* end = haystack.as_ptr() + haystack.len();
    const u8* q = end;
    auto c = next_code_point_reverse(haystack.as_ptr(), q);
    if (c.is_some() && p.pred(static_cast<Char>(c.unwrap_unchecked()))) return static_cast<usize>(end - q);
    return option::Option<usize>();
}

}  // namespace lumo::core::str::pattern
