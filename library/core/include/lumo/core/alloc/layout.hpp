// Layout: the size and alignment of a block of memory, and the two allocation error values.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>

namespace lumo::inline LUMO_ABI::core::alloc::layout {

// LayoutError: a size and alignment that no block can have (alignment not a power of two, or a
// size that rounded up to the alignment passes isize maximum). Display: "invalid parameters to
// Layout::from_size_align"; Debug: "LayoutError".
struct LayoutError {
    constexpr bool operator==(const LayoutError&) const { return true; }
};

// Layout: size in bytes and alignment (a power of two, at least 1). Every Layout built through
// the checked constructors satisfies size <= isize maximum - (align - 1), so rounding the size up
// to the alignment never overflows.
class Layout {
public:
    // The largest size of any block: isize maximum.
    static constexpr usize MAX_SIZE = static_cast<usize>(-1) >> 1;

    // from_size_align(): the layout, or LayoutError when align is not a power of two or size
    // exceeds isize maximum - (align - 1).
    static constexpr result::Result<Layout, LayoutError> from_size_align(usize size, usize align) {
        if (!is_valid_align(align) || size > max_size_for_align(align)) return result::Err(LayoutError{});
        return result::Ok(Layout(size, align));
    }
    // from_size_align_unchecked(): the caller guarantees what from_size_align() checks.
    static constexpr Layout from_size_align_unchecked(usize size, usize align) { return Layout(size, align); }

    // new_<T>(): the layout of one T.
    template <class T>
    static constexpr Layout new_() {
        return Layout(sizeof(T), alignof(T));
    }
    // array<T>(n): the layout of n consecutive Ts; LayoutError when the size overflows or passes
    // the limit.
    template <class T>
    static constexpr result::Result<Layout, LayoutError> array(usize n) {
        return array_of(n, sizeof(T), alignof(T));
    }
    // array_of(): n elements of elem_size bytes with the given alignment (a power of two).
    static constexpr result::Result<Layout, LayoutError> array_of(usize n, usize elem_size, usize align) {
        usize bytes = 0;
        if (__builtin_mul_overflow(n, elem_size, &bytes) || bytes > max_size_for_align(align))
            return result::Err(LayoutError{});
        return result::Ok(Layout(bytes, align));
    }

    constexpr usize size() const { return size_; }
    constexpr usize align() const { return align_; }

    // dangling(): a non-null address with this alignment, for blocks that own no memory.
    u8* dangling() const { return reinterpret_cast<u8*>(align_); }

    // padding_needed_for(): the bytes that round size() up to a multiple of `align`.
    constexpr usize padding_needed_for(usize align) const { return ((size_ + align - 1) & ~(align - 1)) - size_; }
    // pad_to_align(): this layout with its size rounded up to its alignment.
    constexpr Layout pad_to_align() const { return Layout(size_ + padding_needed_for(align_), align_); }
    // align_to(): the alignment raised to at least `align`; LayoutError when that breaks the
    // size limit or `align` is not a power of two.
    constexpr result::Result<Layout, LayoutError> align_to(usize align) const {
        return from_size_align(size_, align > align_ ? align : align_);
    }
    // extend(): this layout followed by `next` at the next offset aligned for it: the combined
    // layout (alignment the larger of the two, size not padded at the end) and that offset.
    constexpr result::Result<struct LayoutExtend, LayoutError> extend(Layout next) const;

    friend constexpr bool operator==(const Layout&, const Layout&) = default;

private:
    constexpr Layout(usize size, usize align) : size_(size), align_(align) {}
    static constexpr bool is_valid_align(usize align) { return align != 0 && (align & (align - 1)) == 0; }
    static constexpr usize max_size_for_align(usize align) { return MAX_SIZE - (align - 1); }

    usize size_;
    usize align_;
};

// LayoutExtend: what Layout::extend() gives: the combined layout and the offset of the field
// that was added.
struct LayoutExtend {
    Layout layout;
    usize offset;
};

constexpr result::Result<LayoutExtend, LayoutError> Layout::extend(Layout next) const {
    usize align = next.align_ > align_ ? next.align_ : align_;
    usize offset = size_ + padding_needed_for(next.align_);
    usize total = 0;
    if (__builtin_add_overflow(offset, next.size_, &total) || total > max_size_for_align(align))
        return result::Err(LayoutError{});
    return result::Ok(LayoutExtend{Layout(total, align), offset});
}

}  // namespace lumo::core::alloc::layout

namespace lumo::inline LUMO_ABI::core::alloc {

using layout::Layout;
using layout::LayoutError;
using layout::LayoutExtend;

// AllocError: the allocator could not satisfy a request. Display: "memory allocation failed";
// Debug: "AllocError".
struct AllocError {
    constexpr bool operator==(const AllocError&) const { return true; }
};

}  // namespace lumo::core::alloc

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<alloc::LayoutError> {
    LUMO_API static Result fmt(const alloc::LayoutError&, Formatter& f);
};
template <>
struct Debug<alloc::LayoutError> {
    LUMO_API static Result fmt(const alloc::LayoutError&, Formatter& f);
};
template <>
struct Display<alloc::AllocError> {
    LUMO_API static Result fmt(const alloc::AllocError&, Formatter& f);
};
template <>
struct Debug<alloc::AllocError> {
    LUMO_API static Result fmt(const alloc::AllocError&, Formatter& f);
};
// Layout { size: 16, align: 8 (1 << 3) }
template <>
struct Debug<alloc::Layout> {
    LUMO_API static Result fmt(const alloc::Layout& l, Formatter& f);
};
}  // namespace lumo::core::fmt

