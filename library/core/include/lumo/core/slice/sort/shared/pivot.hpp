// Pivot choice of both quicksorts: a median of three candidates, recursively a pseudo-median of
// 3^k samples for long slices, so that sorted, reversed and sawtooth inputs split evenly.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::slice::sort::shared::pivot {

// From this length on the candidates are themselves pseudo-medians.
inline constexpr usize PSEUDO_MEDIAN_REC_THRESHOLD = 64;

// median3(): the median of a, b, c, making two comparisons when a is it and three otherwise.
template <class T, class F>
const T* median3(const T* a, const T* b, const T* c, F& is_less) {
    bool x = is_less(*a, *b);
    bool y = is_less(*a, *c);
    if (x != y) return a;  // b <= a < c or c <= a < b
    // Both false: a is the largest, the median is max(b, c); both true: min(b, c).
    bool z = is_less(*b, *c);
    return z != x ? c : b;
}

// median3_rec(): the pseudo-median of the three regions of n elements at a, b and c.
template <class T, class F>
const T* median3_rec(const T* a, const T* b, const T* c, usize n, F& is_less) {
    if (n * 8 >= PSEUDO_MEDIAN_REC_THRESHOLD) {
        usize n8 = n / 8;
        a = median3_rec(a, a + n8 * 4, a + n8 * 7, n8, is_less);
        b = median3_rec(b, b + n8 * 4, b + n8 * 7, n8, is_less);
        c = median3_rec(c, c + n8 * 4, c + n8 * 7, n8, is_less);
    }
    return median3(a, b, c, is_less);
}

// choose_pivot(): the index of the pivot for v (len >= 8): candidates at 0, 4/8 and 7/8 of
// the slice.
template <class T, class F>
usize choose_pivot(const T* v, usize len, F& is_less) {
    usize eighth = len / 8;
    const T* a = v;
    const T* b = v + eighth * 4;
    const T* c = v + eighth * 7;
    const T* m = len < PSEUDO_MEDIAN_REC_THRESHOLD ? median3(a, b, c, is_less) : median3_rec(a, b, c, eighth, is_less);
    return static_cast<usize>(m - v);
}

}  // namespace lumo::core::slice::sort::shared::pivot
