// Searching for a text: the empty and one-byte forms, Two-Way (Crochemore and Perrin, "Two-way
// string-matching", 1991) with a byte set for skipping, and the vector candidate filter used by
// the containment test and the forward match search.
#include <lumo/core/slice/memchr.hpp>
#include <lumo/core/str/pattern.hpp>

#include <emmintrin.h>

namespace lumo::inline LUMO_ABI::core::str::pattern {

namespace {

constexpr usize NONE = static_cast<usize>(-1);

// The maximal suffix of arr[0..n) under the byte order `<` (or `>` when `greater`), by the
// standard scan: `left` is the best start so far, `right` the candidate, `offset` how far they
// agree. Returns its start (the critical position candidate) and, in `period`, the period of
// that suffix. Reversed, the scan reads the needle from its end and stops once the period reaches
// `known_period`; the start returned then counts from the end.
template <bool Reversed>
usize maximal_suffix(const u8* arr, usize n, bool greater, usize known_period, usize& period) {
    auto at = [&](usize k) { return Reversed ? arr[n - 1 - k] : arr[k]; };
    usize left = 0;
    usize right = 1;
    usize offset = 0;
    period = 1;
    while (right + offset < n) {
        const u8 a = at(right + offset);
        const u8 b = at(left + offset);
        if (greater ? a > b : a < b) {
            // The candidate's suffix is smaller: everything up to here is one period.
            right += offset + 1;
            offset = 0;
            period = right - left;
        } else if (a == b) {
            if (offset + 1 == period) {
                right += offset + 1;
                offset = 0;
            } else {
                ++offset;
            }
        } else {
            // The candidate is a better suffix.
            left = right;
            ++right;
            offset = 0;
            period = 1;
        }
        if (Reversed && period == known_period) break;
    }
    return left;
}

// The end of the character that starts at or after `q`: the first boundary from q up to `end`.
inline usize boundary_after(const u8* hay, usize q, usize end) {
    while (q < end && utf8_is_cont_byte(hay[q])) ++q;
    return q;
}
// The start of the character around `q`: the last boundary from q down to `start`.
inline usize boundary_before(const u8* hay, usize q, usize start) {
    while (q > start && utf8_is_cont_byte(hay[q])) --q;
    return q;
}

// Bit (b mod 64) for every byte b of the needle, four bytes per step.
u64 byteset_of(const u8* p, usize n) {
    u64 a = 0, b = 0, c = 0, d = 0;
    usize i = 0;
    for (; i + 4 <= n; i += 4) {
        a |= u64{1} << (p[i] & 63);
        b |= u64{1} << (p[i + 1] & 63);
        c |= u64{1} << (p[i + 2] & 63);
        d |= u64{1} << (p[i + 3] & 63);
    }
    for (; i < n; ++i) a |= u64{1} << (p[i] & 63);
    return a | b | c | d;
}

// The two needle positions the vector filter compares at each start, lo < hi.
struct Probes {
    usize lo;
    usize hi;
};

// The probes of the containment test: the first byte, and the last byte of the needle if it
// differs from the first, else the second-to-last, third-to-last or fourth-to-last, the first of
// them that differs; None when all of them equal the first byte.
option::Option<Probes> containment_probes(const u8* needle, usize n) {
    for (usize k = 1; k <= 4 && k < n; ++k)
        if (needle[n - k] != needle[0]) return Probes{0, n - k};
    return option::Option<Probes>();
}

// How rare byte b is in text, higher for rarer: space, then the lower-case letters in the order
// of their frequency in English, punctuation, the bytes of other scripts, digits, upper-case
// letters, and controls and bytes that no UTF-8 text holds last.
constexpr auto make_rarity() {
    struct Table {
        u8 rank[256];
    } t{};
    constexpr char LOWER_BY_FREQUENCY[] = "etaoinshrdlcumwfgypbvkjxqz";
    for (usize b = 0; b < 256; ++b) {
        u8 r = 100;  // controls, C0, C1, F5..FF
        if (b == '\t' || b == '\n' || b == '\r') r = 20;
        else if (b >= 0x21 && b < 0x7F) r = 35;   // punctuation
        else if (b >= 0x80 && b < 0xC0) r = 25;   // continuation bytes
        else if (b >= 0xC2 && b < 0xF5) r = 30;   // lead bytes
        if (b >= '0' && b <= '9') r = 30;
        t.rank[b] = r;
    }
    t.rank[static_cast<u8>(' ')] = 0;
    for (usize k = 0; k < 26; ++k) {
        t.rank[static_cast<u8>(LOWER_BY_FREQUENCY[k])] = static_cast<u8>(1 + k);
        t.rank[static_cast<u8>(LOWER_BY_FREQUENCY[k] - 'a' + 'A')] = static_cast<u8>(40 + k);
    }
    return t;
}
constexpr auto RARITY = make_rarity();

// How far into the needle the forward match search looks for its probes: the choice is made for
// every search, so its cost must stay small against the scan of a short haystack.
constexpr usize PROBE_WINDOW = 64;

// The probes of the forward match search: the positions of the two rarest distinct bytes among
// the needle's first PROBE_WINDOW bytes and its last byte, so that few starts pass the filter;
// None when all of those are one byte.
option::Option<Probes> rare_probes(const u8* needle, usize n) {
    usize best = 0;
    u8 best_byte = needle[0];
    u8 best_rank = RARITY.rank[best_byte];
    usize second = NONE;
    u8 second_rank = 0;
    auto consider = [&](usize k) {
        const u8 b = needle[k];
        const u8 r = RARITY.rank[b];
        if (b == best_byte) return;
        if (r > best_rank) {
            second = best;
            second_rank = best_rank;
            best = k;
            best_byte = b;
            best_rank = r;
        } else if (second == NONE || r > second_rank) {
            second = k;
            second_rank = r;
        }
    };
    const usize window = n < PROBE_WINDOW ? n : PROBE_WINDOW;
    for (usize k = 1; k < window; ++k) consider(k);
    if (window < n) consider(n - 1);
    if (second == NONE) return option::Option<Probes>();
    return best < second ? Probes{best, second} : Probes{second, best};
}

struct ScanResult {
    enum Kind : u8 { Found, NotFound, GaveUp } kind;
    usize pos;  // Found: the start; GaveUp: every start below it was checked
};

inline bool verify(const u8* hay, const u8* needle, usize n) { return __builtin_memcmp(hay, needle, n) == 0; }

// The first start in hay[0..len) where needle (n >= 2 bytes) occurs, filtering candidates with
// vector compares of the needle's bytes at the two probes. `budget` is what false candidates
// may still cost (n each, replenished by the bytes scanned); when it runs out the scan stops
// (GaveUp) so that the caller can go on in linear time.
ScanResult vector_find(const u8* hay, usize len, const u8* needle, usize n, Probes probes, isize* budget) {
    if (len < n) return {ScanResult::NotFound, 0};
    const usize last_start = len - n;
    const usize lo = probes.lo;
    const usize hi = probes.hi;
    const u8 first = needle[lo];
    const u8 second = needle[hi];
    if (last_start < 15) {
        // Fewer than n + 15 bytes: every start, byte by byte.
        for (usize i = 0; i <= last_start; ++i)
            if (hay[i + lo] == first && hay[i + hi] == second && verify(hay + i, needle, n)) return {ScanResult::Found, i};
        return {ScanResult::NotFound, 0};
    }
    const __m128i vf = _mm_set1_epi8(static_cast<char>(first));
    const __m128i vs = _mm_set1_epi8(static_cast<char>(second));
    // The starts i..i + 16 whose two probe bytes match, as bytes of all ones.
    auto candidates = [&](usize i) -> __m128i {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + lo));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + hi));
        return _mm_and_si128(_mm_cmpeq_epi8(a, vf), _mm_cmpeq_epi8(b, vs));
    };
    auto mask_of = [](__m128i c) { return static_cast<unsigned>(_mm_movemask_epi8(c)); };
    auto block = [&](usize i) { return mask_of(candidates(i)); };
    // Candidates of one block of 16 starts from i, lowest first; true when one matched.
    auto check = [&](usize i, unsigned mask, ScanResult& out) -> bool {
        while (mask != 0) {
            const usize at = i + static_cast<usize>(__builtin_ctz(mask));
            if (verify(hay + at, needle, n)) {
                out = {ScanResult::Found, at};
                return true;
            }
            if (budget != nullptr) {
                *budget -= static_cast<isize>(n);
                if (*budget < 0) {
                    out = {ScanResult::GaveUp, at + 1};
                    return true;
                }
            }
            mask &= mask - 1;
        }
        return false;
    };
    ScanResult out{ScanResult::NotFound, 0};
    usize i = 0;
    // 64 starts per step while they all fit.
    while (i + 63 <= last_start) {
        const __m128i c0 = candidates(i), c1 = candidates(i + 16), c2 = candidates(i + 32), c3 = candidates(i + 48);
        // One mask for the usual case of no candidate at all.
        if (mask_of(_mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3))) != 0) {
            if (check(i, mask_of(c0), out) || check(i + 16, mask_of(c1), out) || check(i + 32, mask_of(c2), out) ||
                check(i + 48, mask_of(c3), out))
                return out;
        }
        if (budget != nullptr) *budget += 64;
        i += 64;
    }
    while (i + 15 <= last_start) {
        if (check(i, block(i), out)) return out;
        if (budget != nullptr) *budget += 16;
        i += 16;
    }
    if (i <= last_start) {
        // The last starts: one block aligned to the end, without the starts already checked.
        const usize j = last_start - 15;
        const unsigned mask = block(j) & (~0u << (i - j));
        if (check(j, mask, out)) return out;
    }
    return {ScanResult::NotFound, 0};
}

// Candidates may cost this many bytes before the scan has earned any.
constexpr isize VECTOR_BUDGET = 4096;

}  // namespace

StrSearcher::StrSearcher(Str haystack, Str needle)
    : haystack_(haystack), needle_(needle), position_(0), end_(haystack.len()) {
    const usize n = needle.len();
    if (n == 0) {
        form_ = Form::Empty;
        return;
    }
    if (n == 1) {
        form_ = Form::Byte;
        return;
    }
    form_ = Form::TwoWay;
    const u8* nd = needle.as_ptr();
    const option::Option<Probes> probes = rare_probes(nd, n);
    if (probes.is_some()) {
        simd_ = true;
        simd_budget_ = static_cast<usize>(VECTOR_BUDGET);
        probe_lo_ = probes.unwrap_unchecked().lo;
        probe_hi_ = probes.unwrap_unchecked().hi;
    }
}

void StrSearcher::factor() {
    const u8* nd = needle_.as_ptr();
    const usize n = needle_.len();
    usize period_less = 0, period_greater = 0;
    const usize crit_less = maximal_suffix<false>(nd, n, false, 0, period_less);
    const usize crit_greater = maximal_suffix<false>(nd, n, true, 0, period_greater);
    const bool take_less = crit_less > crit_greater;
    crit_pos_ = take_less ? crit_less : crit_greater;
    const usize period = take_less ? period_less : period_greater;
    byteset_ = byteset_of(nd, n);
    if (crit_pos_ + period <= n && __builtin_memcmp(nd, nd + period, crit_pos_) == 0) {
        // Short period: the left part repeats, so a window that moves by the period keeps
        // length - period bytes matched (the memory).
        period_ = period;
        usize unused = 0;
        const usize back_less = maximal_suffix<true>(nd, n, false, period, unused);
        const usize back_greater = maximal_suffix<true>(nd, n, true, period, unused);
        crit_pos_back_ = n - (back_less > back_greater ? back_less : back_greater);
        memory_ = 0;
        memory_back_ = n;
    } else {
        // Long period: a shift by max(crit, n - crit) + 1 is safe; no memory.
        period_ = (crit_pos_ > n - crit_pos_ ? crit_pos_ : n - crit_pos_) + 1;
        crit_pos_back_ = crit_pos_;
        memory_ = NONE;
        memory_back_ = NONE;
    }
    factored_ = true;
}

// One Two-Way step from the front or, mirrored, from the back. Offsets k count from the end the
// search comes from: from the front they are window and needle positions; from the back, byte k
// is the k-th from the window's end, the critical position is n - crit_pos_back_ and what is
// known to match is n - memory_back_, so that both directions run the forward steps.
template <bool Back>
SearchStep StrSearcher::two_way_step(bool match_only) {
    if (!factored_) factor();
    const u8* hay = haystack_.as_ptr();
    const u8* nd = needle_.as_ptr();
    const usize n = needle_.len();
    const bool lp = long_period();
    const usize crit = Back ? n - crit_pos_back_ : crit_pos_;
    usize memory = lp ? 0 : Back ? n - memory_back_ : memory_;
    auto set_memory = [&](usize m) {
        memory = m;
        if (lp) return;
        if constexpr (Back) memory_back_ = n - m;
        else memory_ = m;
    };
    auto hay_at = [&](usize k) { return Back ? hay[end_ - 1 - k] : hay[position_ + k]; };
    auto needle_at = [&](usize k) { return Back ? nd[n - 1 - k] : nd[k]; };
    auto shift = [&](usize by) {
        if constexpr (Back) end_ -= by;
        else position_ += by;
    };
    // The stretch between where the search stood and where it stands now.
    auto passed = [&](usize was, usize now) { return Back ? SearchStep::reject(now, was) : SearchStep::reject(was, now); };
    usize& near = Back ? end_ : position_;
    const usize old = near;
    for (;;) {
        if (end_ - position_ < n) {
            near = Back ? position_ : end_;
            return match_only ? SearchStep::done() : passed(old, near);
        }
        if (!match_only && old != near) return passed(old, near);
        // A window whose last byte is in no position of the needle cannot match.
        if (!in_byteset(hay_at(n - 1))) {
            shift(n);
            set_memory(0);
            continue;
        }
        // The right part, from the critical position (or what is known to match) on.
        usize i = lp || crit > memory ? crit : memory;
        while (i < n && needle_at(i) == hay_at(i)) ++i;
        if (i < n) {
            shift(i - crit + 1);
            set_memory(0);
            continue;
        }
        // The left part, back to what is known to match.
        const usize low = lp ? 0 : memory;
        usize j = crit;
        while (j > low && needle_at(j - 1) == hay_at(j - 1)) --j;
        if (j > low) {
            shift(period_);
            set_memory(n - period_);
            continue;
        }
        const usize start = Back ? end_ - n : position_;
        shift(n);
        set_memory(0);
        return SearchStep::match(start, start + n);
    }
}

// One step from the front or, mirrored, from the back: `near` is the end the step moves, and a
// reject runs from where it stood to where it stands. Inlined into next() and next_back(): a
// walk by steps calls them for every stretch, and one call more made it a tenth slower.
template <bool Back>
[[gnu::always_inline]] inline SearchStep StrSearcher::step() {
    const u8* hay = haystack_.as_ptr();
    usize& near = Back ? end_ : position_;
    // The boundary at q or next to it, away from the end the step comes from.
    auto boundary_from = [&](usize q) { return Back ? boundary_before(hay, q, position_) : boundary_after(hay, q, end_); };
    if (form_ == Form::TwoWay) {
        if (position_ >= end_) return SearchStep::done();
        const SearchStep s = two_way_step<Back>(false);
        if (s.kind != SearchStep::Kind::Reject) return s;
        // A rejected stretch that ends inside a character ends at the next boundary instead.
        const usize b = boundary_from(Back ? s.start : s.end);
        if (Back ? b < near : b > near) {
            near = b;
            if (!long_period()) {
                if constexpr (Back) memory_back_ = needle_.len();
                else memory_ = 0;
            }
        }
        return Back ? SearchStep::reject(b, s.end) : SearchStep::reject(s.start, b);
    }
    const usize at = near;
    auto passed = [&] { return Back ? SearchStep::reject(near, at) : SearchStep::reject(at, near); };
    if (form_ == Form::Empty) {
        if (is_finished_) return SearchStep::done();
        bool& is_match = Back ? is_match_bw_ : is_match_fw_;
        is_match = !is_match;
        if (!is_match) return SearchStep::match(at, at);
        if (position_ >= end_) {
            is_finished_ = true;
            return SearchStep::done();
        }
        near = boundary_from(Back ? at - 1 : at + 1);
        return passed();
    }
    // One byte.
    if (position_ >= end_) return SearchStep::done();
    const usize byte = Back ? at - 1 : at;
    if (hay[byte] == needle_.byte_unchecked(0)) {
        near = Back ? byte : byte + 1;
        return SearchStep::match(byte, byte + 1);
    }
    near = boundary_from(Back ? at - 1 : at + 1);
    return passed();
}

SearchStep StrSearcher::next() { return step<false>(); }
SearchStep StrSearcher::next_back() { return step<true>(); }

option::Option<Span> StrSearcher::next_match() {
    switch (form_) {
        case Form::Byte: {
            if (position_ >= end_) return option::Option<Span>();
            auto hit = slice::memchr::memchr_aligned(
                needle_.byte_unchecked(0), slice::Slice<u8>(haystack_.as_ptr() + position_, end_ - position_));
            if (hit.is_none()) {
                position_ = end_;
                return option::Option<Span>();
            }
            const usize at = position_ + hit.unwrap_unchecked();
            position_ = at + 1;
            return Span{at, at + 1};
        }
        case Form::Empty: return detail::next_step_of<SearchStep::Kind::Match, false>(*this);
        case Form::TwoWay: break;
    }
    if (simd_) {
        const usize n = needle_.len();
        const u8* nd = needle_.as_ptr();
        isize budget = static_cast<isize>(simd_budget_);
        ScanResult r = vector_find(haystack_.as_ptr() + position_, end_ - position_, nd, n,
                                   Probes{probe_lo_, probe_hi_}, &budget);
        simd_budget_ = budget < 0 ? 0 : static_cast<usize>(budget);
        // The window moves without Two-Way knowing what matched in it.
        if (factored_ && !long_period()) memory_ = 0;
        if (r.kind == ScanResult::Found) {
            const usize at = position_ + r.pos;
            position_ = at + n;
            return Span{at, at + n};
        }
        if (r.kind == ScanResult::NotFound) {
            position_ = end_;
            return option::Option<Span>();
        }
        // Candidates cost more than the scan: Two-Way for the rest, from the first start not
        // yet checked, knowing nothing about that window.
        simd_ = false;
        position_ += r.pos;
    }
    SearchStep s = two_way_step<false>(true);
    if (s.kind == SearchStep::Kind::Match) return Span{s.start, s.end};
    return option::Option<Span>();
}

option::Option<Span> StrSearcher::next_match_back() {
    switch (form_) {
        case Form::Byte: {
            if (end_ <= position_) return option::Option<Span>();
            auto hit = slice::memchr::memrchr_aligned(
                needle_.byte_unchecked(0), slice::Slice<u8>(haystack_.as_ptr() + position_, end_ - position_));
            if (hit.is_none()) {
                end_ = position_;
                return option::Option<Span>();
            }
            const usize at = position_ + hit.unwrap_unchecked();
            end_ = at;
            return Span{at, at + 1};
        }
        case Form::Empty: return detail::next_step_of<SearchStep::Kind::Match, true>(*this);
        case Form::TwoWay: break;
    }
    SearchStep s = two_way_step<true>(true);
    if (s.kind == SearchStep::Kind::Match) return Span{s.start, s.end};
    return option::Option<Span>();
}

option::Option<bool> simd_contains(Str needle, Str haystack) {
    const usize n = needle.len();
    if (n < 2) return option::Option<bool>();
    const option::Option<Probes> probes = containment_probes(needle.as_ptr(), n);
    if (probes.is_none()) return option::Option<bool>();
    ScanResult r = vector_find(haystack.as_ptr(), haystack.len(), needle.as_ptr(), n, probes.unwrap_unchecked(), nullptr);
    return r.kind == ScanResult::Found;
}

bool is_contained_in(Str needle, Str haystack) {
    const usize n = needle.len();
    if (n == 0) return true;
    if (n == 1) return slice::memchr::memchr(needle.byte_unchecked(0), haystack.as_bytes()).is_some();
    if (n >= haystack.len()) return n == haystack.len() && needle == haystack;
    if (n <= 32) {
        auto r = simd_contains(needle, haystack);
        if (r.is_some()) return r.unwrap_unchecked();
    }
    return StrSearcher(haystack, needle).next_match().is_some();
}

}  // namespace lumo::core::str::pattern
