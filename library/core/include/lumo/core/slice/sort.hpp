// Unstable sorting of slices and arrays, in place and without allocating: equal elements may
// end in any order. The stable forms (sort, sort_by, sort_by_key) need a scratch buffer and
// live with the heap layer, in <lumo/alloc/slice/sort.hpp>, which also takes Vecs.
//
// A comparison that is no total order leaves the elements in an unspecified order and may
// panic with "user-provided comparison function does not correctly implement a total order";
// a comparison that panics leaves them in an unspecified order. Either way the slice holds
// every element exactly once. Elements that are not trivially copyable move with their move
// constructor (which must not panic) and are never duplicated.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/slice/sort/shared/shared.hpp>
#include <lumo/core/slice/sort/unstable/unstable.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::slice {

// sort_unstable_by(): sorts by `compare(a, b)`, which returns bool (a is less than b) or an
// ordering (std::strong_ordering, std::weak_ordering, ... or an int; below 0: a is less than b).
template <class T, class C>
void sort_unstable_by(SliceMut<T> v, C compare) {
    sort::shared::IsLess<sort::shared::LessByCompare<C>, ::std::is_trivially_copyable_v<T>> is_less{{compare}};
    sort::unstable::sort(v.data(), v.len(), is_less);
}
// sort_unstable_by_key(): sorts by key(e), compared with <.
template <class T, class K>
void sort_unstable_by_key(SliceMut<T> v, K key) {
    sort::shared::IsLess<sort::shared::LessByKey<K>, ::std::is_trivially_copyable_v<T>> is_less{{key}};
    sort::unstable::sort(v.data(), v.len(), is_less);
}
// sort_unstable(): sorts by <.
template <class T>
void sort_unstable(SliceMut<T> v) {
    sort::shared::IsLess<sort::shared::LessNatural, ::std::is_trivially_copyable_v<T>> is_less{{}};
    sort::unstable::sort(v.data(), v.len(), is_less);
}

template <class T, usize N, class C>
void sort_unstable_by(T (&a)[N], C compare) {
    sort_unstable_by(SliceMut<T>(a), static_cast<C&&>(compare));
}
template <class T, usize N, class K>
void sort_unstable_by_key(T (&a)[N], K key) {
    sort_unstable_by_key(SliceMut<T>(a), static_cast<K&&>(key));
}
template <class T, usize N>
void sort_unstable(T (&a)[N]) {
    sort_unstable(SliceMut<T>(a));
}

}  // namespace lumo::core::slice
