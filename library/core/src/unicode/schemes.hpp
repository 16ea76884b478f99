// The lookup schemes of the generated Unicode tables (unicode_data.cpp). The generator,
// tools/gen_unicode_tables.py, writes the tables in exactly these shapes.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/unicode/case_mapping.hpp>

namespace lumo::inline LUMO_ABI::core::unicode::schemes {

// Skip search. OFFSETS holds alternating run lengths from U+0000 on (even index: not in the set,
// odd: in it), cut into groups; each run word holds its group's first code point (low 21 bits)
// and the index of its first length (high 11 bits). A group's last length is never summed: a
// walk that gets there is in that run, which may be longer than a byte (its slot holds 0).
template <usize R, usize O>
inline bool skip_search(u32 cp, const u32 (&runs)[R], const u8 (&offsets)[O]) {
    static_assert(R > 0 && O < (1u << 11));
    // The last word whose code point is at most cp; runs[0] starts at U+0000.
    // Branch-free halving: the comparisons become conditional moves.
    const u32 key = cp << 11;
    usize group = 0;
    usize n = R;
    while (n > 1) {
        const usize half = n / 2;
        group = (runs[group + half] << 11) <= key ? group + half : group;
        n -= half;
    }
    usize idx = runs[group] >> 21;
    const usize end = group + 1 < R ? (runs[group + 1] >> 21) : O;
    const u32 total = cp - (runs[group] & 0x1FFFFF);
    u32 sum = 0;
    while (idx + 1 < end) {
        sum += offsets[idx];
        if (sum > total) break;
        ++idx;
    }
    return (idx & 1) != 0;
}

// Bitset. One row of 16 word indices per 1024 code points (chunks map -> row); an index below
// the canonical count names a canonical word, a larger one a mapping entry: a canonical word
// and a transformation (bit 6: invert first; bit 7: shift right, else rotate left; low six
// bits: the amount). The caller has checked that cp lies inside the chunks map.
template <usize C, usize R, usize K>
inline bool bitset_search(u32 cp, const u8 (&chunks_map)[C], const u8 (&index_chunks)[R][16],
                          const u64 (&canonical)[K], const u8 (*mapping)[2]) {
    const u8 row = chunks_map[cp >> 10];
    const u8 idx = index_chunks[row][(cp >> 6) & 15];
    u64 word;
    if (idx < K) {
        word = canonical[idx];
    } else {
        const u8* m = mapping[idx - K];
        word = canonical[m[0]];
        const u8 x = m[1];
        if (x & 0x40) word = ~word;
        const u32 n = x & 63;
        if (x & 0x80) word >>= n;
        else if (n != 0) word = (word << n) | (word >> (64 - n));
    }
    return ((word >> (cp & 63)) & 1) != 0;
}

// Conversion tables, one per plane (0 and 1); from U+20000 up nothing maps.
struct RangeEntry {
    u16 first;  // low 16 bits of the first code point
    u8 len;     // code points from `first` that the entry spans
    u8 flags;   // bit 0: alternating, only those of the same parity as `first` map
    u16 delta;  // added modulo 2^16, the plane kept
};
struct ExceptionEntry {
    u16 cp;        // low 16 bits
    u16 chars[3];  // low 16 bits in the same plane; 0 ends a shorter result
};
struct FullWidthEntry {
    u16 cp;
    u32 chars[3];  // whole characters; 0 ends a shorter result
};
static_assert(sizeof(RangeEntry) == 6 && sizeof(ExceptionEntry) == 8 && sizeof(FullWidthEntry) == 16);

struct PlaneTable {
    const RangeEntry* ranges;
    usize ranges_len;
    const ExceptionEntry* exceptions;
    usize exceptions_len;
    const FullWidthEntry* full_width;
    usize full_width_len;
};
struct ConversionTable {
    PlaneTable planes[2];
};

// The last entry of a sorted table whose key is at most `key`, or null when there is none.
// Branch-free halving: the comparisons become conditional moves, so the search costs the
// same whatever the text.
template <class E>
inline const E* last_at_most(const E* table, usize n, u16 key, u16 E::*field) {
    if (n == 0) return nullptr;
    const E* base = table;
    while (n > 1) {
        const usize half = n / 2;
        base = (base[half].*field <= key) ? base + half : base;
        n -= half;
    }
    return base->*field <= key ? base : nullptr;
}

// lookup(): the mapping of cp into `out`; false when the table has none for it.
[[gnu::always_inline]] inline bool lookup(const ConversionTable& t, u32 cp, CaseMapping& out) {
    if (cp >= 0x20000) return false;
    const PlaneTable& p = t.planes[cp >> 16];
    const u32 plane = cp & 0xFFFF0000u;
    const u16 low = static_cast<u16>(cp);
    if (const RangeEntry* r = last_at_most(p.ranges, p.ranges_len, low, &RangeEntry::first)) {
        const u32 off = static_cast<u32>(low - r->first);
        if (off < r->len && ((r->flags & 1) == 0 || (off & 1) == 0)) {
            out = CaseMapping::one(static_cast<Char>(plane | static_cast<u16>(low + r->delta)));
            return true;
        }
    }
    if (const ExceptionEntry* e = last_at_most(p.exceptions, p.exceptions_len, low, &ExceptionEntry::cp);
        e != nullptr && e->cp == low) {
        out = CaseMapping{{static_cast<Char>(plane | e->chars[0]), 0, 0}, 1};
        for (usize k = 1; k < 3 && e->chars[k] != 0; ++k) {
            out.chars[k] = static_cast<Char>(plane | e->chars[k]);
            out.len = static_cast<u8>(k + 1);
        }
        return true;
    }
    for (usize i = 0; i < p.full_width_len; ++i) {
        const FullWidthEntry& e = p.full_width[i];
        if (e.cp != low) continue;
        out = CaseMapping{{static_cast<Char>(e.chars[0]), 0, 0}, 1};
        for (usize k = 1; k < 3 && e.chars[k] != 0; ++k) {
            out.chars[k] = static_cast<Char>(e.chars[k]);
            out.len = static_cast<u8>(k + 1);
        }
        return true;
    }
    return false;
}

inline CaseMapping map_or_keep(const ConversionTable& t, Char c) {
    CaseMapping m;
    if (lookup(t, static_cast<u32>(c), m)) return m;
    return CaseMapping::one(c);
}

inline CaseMapping to_lower(Char c, const ConversionTable& lower) { return map_or_keep(lower, c); }
inline CaseMapping to_upper(Char c, const ConversionTable& upper) { return map_or_keep(upper, c); }

// Title case: the title table holds only what differs from upper case.
inline CaseMapping to_title(Char c, const ConversionTable& title, const ConversionTable& upper) {
    CaseMapping m;
    if (lookup(title, static_cast<u32>(c), m)) return m;
    return map_or_keep(upper, c);
}

// Case folding: the folding table holds only what differs from the lower case of each
// character of the upper case mapping; the generator keeps every other result within three
// characters.
inline CaseMapping to_casefold(Char c, const ConversionTable& fold, const ConversionTable& upper,
                               const ConversionTable& lower) {
    CaseMapping m;
    if (lookup(fold, static_cast<u32>(c), m)) return m;
    const CaseMapping up = map_or_keep(upper, c);
    CaseMapping out{{0, 0, 0}, 0};
    for (usize i = 0; i < up.len; ++i) {
        const CaseMapping low = map_or_keep(lower, up.chars[i]);
        for (usize k = 0; k < low.len && out.len < 3; ++k) out.chars[out.len++] = low.chars[k];
    }
    return out;
}

}  // namespace lumo::core::unicode::schemes
