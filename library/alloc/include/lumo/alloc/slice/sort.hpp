// Sorting of slices, arrays and Vecs: the stable forms (sort, sort_by, sort_by_key), whose
// scratch may come from the heap, and the unstable forms (sort_unstable...) as in
// <lumo/core/slice/sort.hpp>. Here elements that are trivially relocatable (the library's
// owning types: String, Vec, Box, Arc ...) move by copying their bytes.
//
// The stable sort keeps equal elements in their input order. It uses a scratch of
// max(len - len/2, min(len, 8,000,000 bytes / element size)) elements (at least 48): on the
// stack when that fits in 4096 bytes, else allocated for the sort (a failed allocation ends the
// process through the allocation-error hook). A comparison that is no total order leaves an
// unspecified order and may panic with "user-provided comparison function does not correctly
// implement a total order"; a comparison that panics leaves an unspecified order; either way
// every element is still there exactly once.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/slice/sort/shared/shared.hpp>
#include <lumo/core/slice/sort/stable/stable.hpp>
#include <lumo/core/slice/sort/unstable/unstable.hpp>

namespace lumo::inline LUMO_ABI::alloc::slice {

using core::slice::SliceMut;

namespace sort_buf {
// SortBuf: the heap scratch of the stable sort.
template <class T>
struct SortBuf {
    raw_vec::RawVec<T> buf;
    static SortBuf with_capacity(usize n) { return SortBuf{raw_vec::RawVec<T>::with_capacity(n, LUMO_HERE)}; }
    T* as_uninit_ptr() { return buf.ptr(); }
};

template <class T, class Less>
using IsLess = core::slice::sort::shared::IsLess<Less, raw_vec::TRIVIALLY_RELOCATABLE<T>>;

template <class T, class Less>
void stable(SliceMut<T> v, Less less) {
    IsLess<T, Less> is_less{less};
    core::slice::sort::stable::sort<T, IsLess<T, Less>, SortBuf<T>>(v.data(), v.len(), is_less);
}
template <class T, class Less>
void unstable(SliceMut<T> v, Less less) {
    IsLess<T, Less> is_less{less};
    core::slice::sort::unstable::sort(v.data(), v.len(), is_less);
}
}  // namespace sort_buf

// sort_by(): sorts stably by `compare(a, b)`, which returns bool (a is less than b) or an
// ordering (std::strong_ordering, std::weak_ordering, ... or an int; below 0: a is less).
template <class T, class C>
void sort_by(SliceMut<T> v, C compare) {
    sort_buf::stable(v, core::slice::sort::shared::LessByCompare<C>{compare});
}
// sort_by_key(): sorts stably by key(e), compared with <.
template <class T, class K>
void sort_by_key(SliceMut<T> v, K key) {
    sort_buf::stable(v, core::slice::sort::shared::LessByKey<K>{key});
}
// sort(): sorts stably by <.
template <class T>
void sort(SliceMut<T> v) {
    sort_buf::stable(v, core::slice::sort::shared::LessNatural{});
}
// The unstable forms: no allocation, equal elements in any order.
template <class T, class C>
void sort_unstable_by(SliceMut<T> v, C compare) {
    sort_buf::unstable(v, core::slice::sort::shared::LessByCompare<C>{compare});
}
template <class T, class K>
void sort_unstable_by_key(SliceMut<T> v, K key) {
    sort_buf::unstable(v, core::slice::sort::shared::LessByKey<K>{key});
}
template <class T>
void sort_unstable(SliceMut<T> v) {
    sort_buf::unstable(v, core::slice::sort::shared::LessNatural{});
}

// Arrays.
template <class T, usize N, class C>
void sort_by(T (&a)[N], C compare) {
    sort_by(SliceMut<T>(a), static_cast<C&&>(compare));
}
template <class T, usize N, class K>
void sort_by_key(T (&a)[N], K key) {
    sort_by_key(SliceMut<T>(a), static_cast<K&&>(key));
}
template <class T, usize N>
void sort(T (&a)[N]) {
    sort(SliceMut<T>(a));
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

// Vecs: their elements.
template <class T, class C>
void sort_by(vec::Vec<T>& v, C compare) {
    sort_by(v.as_mut_slice(), static_cast<C&&>(compare));
}
template <class T, class K>
void sort_by_key(vec::Vec<T>& v, K key) {
    sort_by_key(v.as_mut_slice(), static_cast<K&&>(key));
}
template <class T>
void sort(vec::Vec<T>& v) {
    sort(v.as_mut_slice());
}
template <class T, class C>
void sort_unstable_by(vec::Vec<T>& v, C compare) {
    sort_unstable_by(v.as_mut_slice(), static_cast<C&&>(compare));
}
template <class T, class K>
void sort_unstable_by_key(vec::Vec<T>& v, K key) {
    sort_unstable_by_key(v.as_mut_slice(), static_cast<K&&>(key));
}
template <class T>
void sort_unstable(vec::Vec<T>& v) {
    sort_unstable(v.as_mut_slice());
}

}  // namespace lumo::alloc::slice
