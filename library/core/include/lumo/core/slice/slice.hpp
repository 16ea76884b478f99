// Slice<T> and SliceMut<T>: a pointer and a length, borrowing contiguous elements.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/panicking.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::slice {

namespace index {
// slice_index_fail(): the panic of a range start..end that does not fit a slice of `len`.
[[noreturn]] LUMO_API void slice_index_fail(usize start, usize end, usize len, const panic::Location& loc);
}  // namespace index

namespace copy_from_slice_impl {
// len_mismatch_fail(): copying between slices of different lengths.
[[noreturn]] LUMO_API void len_mismatch_fail(usize src_len, usize dst_len, const panic::Location& loc);
}  // namespace copy_from_slice_impl

// Index: an index that remembers where it was written, so an out-of-bounds access reports the
// caller's position even through operator[].
struct Index {
    usize i;
    panic::CallSite site;
    constexpr Index(usize i, panic::CallSite site = panic::CallSite()) : i(i), site(site) {}
    constexpr panic::Location location() const { return site.location(); }
};

namespace detail {
// dangling<T>(): the address an empty slice holds: non-null and aligned, as a compiled program
// expects; null during constant evaluation, where no address may be made up.
template <class T>
constexpr T* dangling() {
    if (__builtin_is_constant_evaluated()) return nullptr;
    return reinterpret_cast<T*>(alignof(T));
}
}  // namespace detail

template <class T>
class LUMO_VIEW Slice {
public:
    constexpr Slice() : ptr_(detail::dangling<const T>()), len_(0) {}
    constexpr Slice(const T* ptr, usize len) : ptr_(ptr), len_(len) {}
    template <usize N>
    constexpr Slice(const T (&a LUMO_LIFETIMEBOUND)[N]) : ptr_(a), len_(N) {}

    constexpr usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }
    constexpr const T* data() const { return ptr_; }
    constexpr const T* begin() const { return ptr_; }
    constexpr const T* end() const { return ptr_ + len_; }

    // operator[]: panics with the bounds message when out of range.
    constexpr const T& operator[](Index ix) const {
        if (ix.i >= len_) panicking::panic_bounds_check(ix.i, len_, ix.location());
        return ptr_[ix.i];
    }
    // slice(): the elements start..end; panics when the range does not fit.
    constexpr Slice slice(usize start, usize end,
                          const panic::Location& loc = panic::Location::caller()) const {
        if (start > end || end > len_) index::slice_index_fail(start, end, len_, loc);
        return Slice(ptr_ + start, end - start);
    }
    constexpr Slice slice_from(usize start, const panic::Location& loc = panic::Location::caller()) const {
        return slice(start, len_, loc);
    }
    constexpr Slice slice_to(usize end, const panic::Location& loc = panic::Location::caller()) const {
        return slice(0, end, loc);
    }

    friend constexpr bool operator==(Slice a, Slice b) {
        if (a.len_ != b.len_) return false;
        for (usize i = 0; i < a.len_; ++i)
            if (!(a.ptr_[i] == b.ptr_[i])) return false;
        return true;
    }

private:
    const T* ptr_;
    usize len_;
};

template <class T>
class LUMO_VIEW SliceMut {
public:
    constexpr SliceMut() : ptr_(detail::dangling<T>()), len_(0) {}
    constexpr SliceMut(T* ptr, usize len) : ptr_(ptr), len_(len) {}
    template <usize N>
    constexpr SliceMut(T (&a LUMO_LIFETIMEBOUND)[N]) : ptr_(a), len_(N) {}

    constexpr usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }
    constexpr T* data() const { return ptr_; }
    constexpr T* begin() const { return ptr_; }
    constexpr T* end() const { return ptr_ + len_; }
    constexpr operator Slice<T>() const { return Slice<T>(ptr_, len_); }

    constexpr T& operator[](Index ix) const {
        if (ix.i >= len_) panicking::panic_bounds_check(ix.i, len_, ix.location());
        return ptr_[ix.i];
    }
    constexpr SliceMut slice(usize start, usize end,
                             const panic::Location& loc = panic::Location::caller()) const {
        if (start > end || end > len_) index::slice_index_fail(start, end, len_, loc);
        return SliceMut(ptr_ + start, end - start);
    }
    // copy_from_slice(): copies src into this slice; the lengths must match.
    void copy_from_slice(Slice<T> src, const panic::Location& loc = panic::Location::caller()) const {
        if (src.len() != len_) copy_from_slice_impl::len_mismatch_fail(src.len(), len_, loc);
        for (usize i = 0; i < len_; ++i) ptr_[i] = src.data()[i];
    }

private:
    T* ptr_;
    usize len_;
};

}  // namespace lumo::core::slice

