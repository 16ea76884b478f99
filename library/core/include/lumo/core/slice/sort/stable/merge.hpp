// Merging two adjacent sorted runs through a scratch that holds the shorter one.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/sort/shared/shared.hpp>

namespace lumo::inline LUMO_ABI::core::slice::sort::stable::merge {

// MergeState: the part of the shorter run still in the scratch (start..end) and the hole in v
// that it belongs in (from dst). Destroying it moves what is left into the hole, so that a
// panicking comparison, or the end of the merge, leaves every element in v once.
template <bool B, class T>
struct MergeState {
    T* start;
    T* end;
    T* dst;
    ~MergeState() { shared::move_range<B>(dst, start, static_cast<usize>(end - start)); }
};

// merge(): merges the sorted runs v[0..mid] and v[mid..len] in place. Nothing happens when
// either is empty or the shorter does not fit in the scratch. The shorter run is moved to the
// scratch; a shorter (or equal) left run is merged forwards, taking the right element only when
// it is less; a shorter right run backwards, taking the left element only when the right one is
// less than it.
template <class T, class F>
void merge(T* v, usize len, T* scratch, usize scratch_len, usize mid, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    if (mid == 0 || mid >= len) return;
    usize left_len = mid;
    usize right_len = len - mid;
    bool left_is_shorter = left_len <= right_len;
    usize save_len = left_is_shorter ? left_len : right_len;
    if (scratch_len < save_len) return;

    T* v_mid = v + mid;
    T* v_end = v + len;
    T* save_base = left_is_shorter ? v : v_mid;
    shared::move_range<B>(scratch, save_base, save_len);
    MergeState<B, T> st{scratch, scratch + save_len, save_base};

    if (left_is_shorter) {
        T* right = v_mid;
        while (st.start != st.end && right != v_end) {
            bool consume_left = !is_less(*right, *st.start);
            shared::move_to<B>(st.dst, shared::select(consume_left, st.start, right));
            st.start += consume_left;
            right += !consume_left;
            ++st.dst;
        }
    } else {
        // st.dst is the end of the left run still in v, st.end the end of the right run still in
        // the scratch; the output fills v from the back.
        T* out = v_end;
        for (;;) {
            T* left = st.dst - 1;
            T* right = st.end - 1;
            --out;
            bool consume_left = is_less(*right, *left);
            shared::move_to<B>(out, shared::select(consume_left, left, right));
            st.dst = left + !consume_left;
            st.end = right + consume_left;
            if (st.dst == v || st.end == scratch) break;
        }
    }
}

}  // namespace lumo::core::slice::sort::stable::merge
