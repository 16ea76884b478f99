// Slice<T> and SliceMut<T>: a pointer and a length, borrowing contiguous elements.
#pragma once

#include <lumo/core/panicking.hpp>
#include <lumo/core/primitive.hpp>

#pragma GCC visibility push(default)

namespace lumo::core::slice {

namespace index {
// slice_index_fail(): the panic of a range start..end that does not fit a slice of `len`.
[[noreturn]] void slice_index_fail(usize start, usize end, usize len, const panic::Location& loc);
}  // namespace index

namespace copy_from_slice_impl {
// len_mismatch_fail(): copying between slices of different lengths.
[[noreturn]] void len_mismatch_fail(usize src_len, usize dst_len, const panic::Location& loc);
}  // namespace copy_from_slice_impl

// An index that remembers where it was written, so an out-of-bounds access reports the
// caller's position even through operator[].
struct Index {
    usize i;
    const char* file;
    u32 line;
    u32 col;
    constexpr Index(usize i, const char* file = __builtin_FILE(), u32 line = __builtin_LINE(),
                    u32 col = LUMO_CALLER_COLUMN)
        : i(i), file(file), line(line), col(col) {}
    constexpr panic::Location location() const { return panic::Location::caller(file, line, col); }
};

template <class T>
class Slice {
public:
    constexpr Slice() : ptr_(reinterpret_cast<const T*>(alignof(T))), len_(0) {}
    constexpr Slice(const T* ptr, usize len) : ptr_(ptr), len_(len) {}
    template <usize N>
    constexpr Slice(const T (&a)[N]) : ptr_(a), len_(N) {}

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
class SliceMut {
public:
    constexpr SliceMut() : ptr_(reinterpret_cast<T*>(alignof(T))), len_(0) {}
    constexpr SliceMut(T* ptr, usize len) : ptr_(ptr), len_(len) {}
    template <usize N>
    constexpr SliceMut(T (&a)[N]) : ptr_(a), len_(N) {}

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

#pragma GCC visibility pop
