// The iterators over a text: its characters (Chars, CharIndices) and the pieces and matches of
// a pattern (Split, RSplit, SplitN, RSplitN, Matches, RMatches, MatchIndices). Each has next()
// returning an Option, and begin()/end() so that range-for walks what is left of it.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/pattern.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/core/str/utf8.hpp>

namespace lumo::inline LUMO_ABI::core::str {

// StrPair: two texts, what split_once() and rsplit_once() give.
struct StrPair {
    Str first;
    Str second;
    friend constexpr bool operator==(const StrPair&, const StrPair&) = default;
};

}  // namespace lumo::core::str

namespace lumo::inline LUMO_ABI::core::str::iter {

namespace detail {
// Range-for over anything with `Option<Item> next()`: begin() takes the first item, each ++
// the next one, so the loop consumes the iterator.
template <class Self, class Item>
class NextRange {
public:
    struct Sentinel {};
    class Cursor {
    public:
        explicit Cursor(Self* it) : it_(it), cur_(it->next()) {}
        Item operator*() const { return cur_.unwrap_unchecked(); }
        Cursor& operator++() {
            cur_ = it_->next();
            return *this;
        }
        bool operator!=(Sentinel) const { return cur_.is_some(); }
        bool operator==(Sentinel) const { return cur_.is_none(); }

    private:
        Self* it_;
        option::Option<Item> cur_;
    };
    Cursor begin() { return Cursor(static_cast<Self*>(this)); }
    Sentinel end() { return Sentinel{}; }
};
}  // namespace detail

// Chars: the characters of a text, from the front (next) or the back (next_back).
class Chars : public detail::NextRange<Chars, Char> {
public:
    Chars(const u8* p, const u8* end) : p_(p), end_(end) {}

    option::Option<Char> next() {
        auto c = next_code_point(p_, end_);
        if (c.is_none()) return option::Option<Char>();
        return static_cast<Char>(c.unwrap_unchecked());
    }
    option::Option<Char> next_back() {
        auto c = next_code_point_reverse(p_, end_);
        if (c.is_none()) return option::Option<Char>();
        return static_cast<Char>(c.unwrap_unchecked());
    }
    // count(): how many characters are left (counted word by word; the iterator is not moved).
    usize count() const { return count::do_count_chars(as_str()); }
    // as_str(): the text not yet walked.
    Str as_str() const { return Str(reinterpret_cast<const char*>(p_), static_cast<usize>(end_ - p_)); }

private:
    const u8* p_;
    const u8* end_;
};

// CharIndex: a character and the byte offset where it starts.
struct CharIndex {
    usize index;
    Char ch;
    friend constexpr bool operator==(const CharIndex&, const CharIndex&) = default;
};

// CharIndices: the characters with their offsets in the text.
class CharIndices : public detail::NextRange<CharIndices, CharIndex> {
public:
    CharIndices(const u8* start, const u8* end) : start_(start), chars_(start, end) {}

    option::Option<CharIndex> next() {
        usize at = offset();
        auto c = chars_.next();
        if (c.is_none()) return option::Option<CharIndex>();
        return CharIndex{at, c.unwrap_unchecked()};
    }
    option::Option<CharIndex> next_back() {
        auto c = chars_.next_back();
        if (c.is_none()) return option::Option<CharIndex>();
        return CharIndex{offset() + chars_.as_str().len(), c.unwrap_unchecked()};
    }
    // offset(): the byte offset of the next character from the front.
    usize offset() const { return static_cast<usize>(chars_.as_str().as_ptr() - start_); }
    Str as_str() const { return chars_.as_str(); }

private:
    const u8* start_;
    Chars chars_;
};

namespace detail {
// The searcher of a pattern type.
template <class Pat>
using SearcherOf = decltype(pattern::into_searcher(::std::declval<const Pat&>(), Str()));

// Which end of the text a pattern iterator takes its items from.
enum class End : bool { Front, Back };

template <End E, class S>
option::Option<pattern::Span> next_match_from(S& s) {
    if constexpr (E == End::Front) return s.next_match();
    else return s.next_match_back();
}
}  // namespace detail

// SplitInternal: the state the splitting iterators share: the rest of the text between start
// and end, the pattern's searcher, and whether the last piece was given.
template <class Pat>
class SplitInternal {
public:
    using Searcher = detail::SearcherOf<Pat>;

    SplitInternal(Str haystack, const Pat& pat)
        : start_(0), end_(haystack.len()), matcher_(pattern::into_searcher(pat, haystack)), finished_(false) {}

    Str haystack() const { return matcher_.haystack(); }

    // get_end(): the rest, once.
    option::Option<Str> get_end() {
        if (finished_) return option::Option<Str>();
        finished_ = true;
        return haystack().slice_unchecked(start_, end_);
    }
    // next_from<E>(): the next piece from that end: up to the next match, or the rest.
    template <detail::End E>
    option::Option<Str> next_from() {
        if (finished_) return option::Option<Str>();
        auto m = detail::next_match_from<E>(matcher_);
        if (m.is_none()) return get_end();
        const pattern::Span span = m.unwrap_unchecked();
        if constexpr (E == detail::End::Front) {
            Str piece = haystack().slice_unchecked(start_, span.start);
            start_ = span.end;
            return piece;
        } else {
            Str piece = haystack().slice_unchecked(span.end, end_);
            end_ = span.start;
            return piece;
        }
    }
    option::Option<Str> next() { return next_from<detail::End::Front>(); }
    option::Option<Str> next_back() { return next_from<detail::End::Back>(); }
    // remainder(): the text not yet split, or None once the last piece was given.
    option::Option<Str> remainder() const {
        if (finished_) return option::Option<Str>();
        return haystack().slice_unchecked(start_, end_);
    }

private:
    usize start_;
    usize end_;
    Searcher matcher_;
    bool finished_;
};

// SplitFrom: the pieces from one end (Split: front to back, RSplit: back to front); also from the
// other end (next_back) when the pattern's searcher is double-ended (a character or a predicate,
// not a text).
template <class Pat, detail::End E>
class SplitFrom : public detail::NextRange<SplitFrom<Pat, E>, Str> {
public:
    SplitFrom(Str haystack, const Pat& pat) : inner_(haystack, pat) {}
    option::Option<Str> next() { return inner_.template next_from<E>(); }
    option::Option<Str> next_back()
        requires pattern::is_double_ended<detail::SearcherOf<Pat>>
    {
        return inner_.template next_from<E == detail::End::Front ? detail::End::Back : detail::End::Front>();
    }
    option::Option<Str> remainder() const { return inner_.remainder(); }

private:
    SplitInternal<Pat> inner_;
};
template <class Pat>
using Split = SplitFrom<Pat, detail::End::Front>;
template <class Pat>
using RSplit = SplitFrom<Pat, detail::End::Back>;

// SplitNFrom: at most n pieces from one end (SplitN: front to back, RSplitN: back to front), the
// last one the rest of the text.
template <class Pat, detail::End E>
class SplitNFrom : public detail::NextRange<SplitNFrom<Pat, E>, Str> {
public:
    SplitNFrom(Str haystack, const Pat& pat, usize n) : inner_(haystack, pat), count_(n) {}
    option::Option<Str> next() {
        if (count_ == 0) return option::Option<Str>();
        if (--count_ == 0) return inner_.get_end();
        return inner_.template next_from<E>();
    }

private:
    SplitInternal<Pat> inner_;
    usize count_;
};
template <class Pat>
using SplitN = SplitNFrom<Pat, detail::End::Front>;
template <class Pat>
using RSplitN = SplitNFrom<Pat, detail::End::Back>;

// MatchesFrom: the matched texts from one end (Matches: front to back, RMatches: back to front).
template <class Pat, detail::End E>
class MatchesFrom : public detail::NextRange<MatchesFrom<Pat, E>, Str> {
public:
    MatchesFrom(Str haystack, const Pat& pat) : matcher_(pattern::into_searcher(pat, haystack)) {}
    option::Option<Str> next() {
        auto m = detail::next_match_from<E>(matcher_);
        if (m.is_none()) return option::Option<Str>();
        return matcher_.haystack().slice_unchecked(m.unwrap_unchecked().start, m.unwrap_unchecked().end);
    }

private:
    detail::SearcherOf<Pat> matcher_;
};
template <class Pat>
using Matches = MatchesFrom<Pat, detail::End::Front>;
template <class Pat>
using RMatches = MatchesFrom<Pat, detail::End::Back>;

// MatchIndex: a matched text and the byte offset where it starts.
struct MatchIndex {
    usize index;
    Str text;
    friend constexpr bool operator==(const MatchIndex&, const MatchIndex&) = default;
};

// MatchIndices: the matches with their offsets, front to back.
template <class Pat>
class MatchIndices : public detail::NextRange<MatchIndices<Pat>, MatchIndex> {
public:
    MatchIndices(Str haystack, const Pat& pat) : matcher_(pattern::into_searcher(pat, haystack)) {}
    option::Option<MatchIndex> next() {
        auto m = matcher_.next_match();
        if (m.is_none()) return option::Option<MatchIndex>();
        usize a = m.unwrap_unchecked().start;
        return MatchIndex{a, matcher_.haystack().slice_unchecked(a, m.unwrap_unchecked().end)};
    }

private:
    detail::SearcherOf<Pat> matcher_;
};

}  // namespace lumo::core::str::iter

namespace lumo::inline LUMO_ABI::core::fmt {
// Chars("abc") debugs as Chars(['a', 'b', 'c']): the characters not yet walked, as a list of
// their Debug forms; the iterator is not moved.
template <>
struct Debug<str::iter::Chars> {
    LUMO_API static Result fmt(const str::iter::Chars& c, Formatter& f);
};
}  // namespace lumo::core::fmt
