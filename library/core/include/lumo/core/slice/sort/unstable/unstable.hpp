// The unstable sort (ipnsort): a slice that is one run already is finished after one pass
// (reversed when it strictly descends); anything else goes to the quicksort. Allocates nothing.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/sort/shared/shared.hpp>
#include <lumo/core/slice/sort/unstable/quicksort.hpp>

namespace lumo::inline LUMO_ABI::core::slice::sort::unstable {

// ipnsort(): sorts v[0..len] (len >= 2).
template <class T, class F>
void ipnsort(T* v, usize len, F& is_less) {
    shared::ExistingRun run = shared::find_existing_run(v, len, is_less);
    if (run.len == len) {
        if (run.descending) shared::reverse<F::BITWISE_MOVES>(v, len);
        return;
    }
    quicksort::quicksort(v, len, static_cast<const T*>(nullptr), 2 * shared::ilog2_or_one(len), is_less);
}

// sort(): sorts v[0..len] by is_less; equal elements may be reordered.
template <class T, class F>
void sort(T* v, usize len, F& is_less) {
    if (len < 2) return;
    ipnsort(v, len, is_less);
}

}  // namespace lumo::core::slice::sort::unstable
