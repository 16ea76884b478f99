// Heapsort: the unstable quicksort's fallback after too many unbalanced partitions, so that
// its worst case stays O(n log n). In place, no allocation.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/sort/shared/shared.hpp>

namespace lumo::inline LUMO_ABI::core::slice::sort::unstable::heapsort {

// sift_down(): restores the max-heap property below `node` within v[0..len].
template <class T, class F>
void sift_down(T* v, usize len, usize node, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    for (;;) {
        usize child = 2 * node + 1;
        if (child >= len) break;
        if (child + 1 < len) child += is_less(v[child], v[child + 1]);
        if (!is_less(v[node], v[child])) break;
        shared::swap_at<B>(v + node, v + child);
        node = child;
    }
}

// heapsort(): builds the heap (the upper len/2 steps), then takes the maximum off it len times.
template <class T, class F>
void heapsort(T* v, usize len, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    for (usize i = len + len / 2; i-- > 0;) {
        if (i < len) {
            if (i != 0) shared::swap_at<B>(v, v + i);
            sift_down(v, i, 0, is_less);
        } else {
            sift_down(v, len, i - len, is_less);
        }
    }
}

}  // namespace lumo::core::slice::sort::unstable::heapsort
