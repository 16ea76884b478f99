// IoSlice and IoSliceMut: a byte run for vector reads and writes, laid out as the system's
// `iovec` (pointer, length), so that an array of them goes to readv/writev as it is.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::core::io::io_slice {

namespace detail {
// "advancing IoSlice beyond its length"
[[noreturn]] LUMO_API void advance_past_slice(const panic::Location& loc);
// "advancing io slices beyond their length"
[[noreturn]] LUMO_API void advance_past_slices(const panic::Location& loc);

// The loop both kinds share: drops the whole slices that n covers, then advances the first one
// left by the rest.
template <class S, class View>
constexpr void advance_slices(View& bufs, usize n, const panic::Location& loc) {
    usize remove = 0;
    usize left = n;
    for (const S& b : bufs) {
        if (left < b.len()) break;
        left -= b.len();
        ++remove;
    }
    bufs = View(bufs.data() + remove, bufs.len() - remove);
    if (bufs.is_empty()) {
        if (left != 0) advance_past_slices(loc);
    } else {
        bufs.data()[0].advance(left, loc);
    }
}
}  // namespace detail

// IoSlice: borrowed bytes to write.
class LUMO_VIEW IoSlice {
public:
    constexpr IoSlice() : base_(nullptr), len_(0) {}
    constexpr IoSlice(slice::Slice<u8> s) : base_(s.data()), len_(s.len()) {}

    constexpr usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }
    constexpr slice::Slice<u8> as_slice() const { return slice::Slice<u8>(base_, len_); }

    // advance(): drops the first n bytes; panics with "advancing IoSlice beyond its length" when
    // n is more than there are.
    constexpr void advance(usize n, const panic::Location& loc = panic::Location::caller()) {
        if (n > len_) detail::advance_past_slice(loc);
        base_ += n;
        len_ -= n;
    }
    // advance_slices(): drops the first n bytes of a run of slices: whole slices first, then the
    // front of the next; panics with "advancing io slices beyond their length" when n is more
    // than all of them hold.
    static constexpr void advance_slices(slice::SliceMut<IoSlice>& bufs, usize n,
                                         const panic::Location& loc = panic::Location::caller()) {
        detail::advance_slices<IoSlice>(bufs, n, loc);
    }

private:
    const u8* base_;
    usize len_;
};

// IoSliceMut: borrowed bytes to read into.
class LUMO_VIEW IoSliceMut {
public:
    constexpr IoSliceMut() : base_(nullptr), len_(0) {}
    constexpr IoSliceMut(slice::SliceMut<u8> s) : base_(s.data()), len_(s.len()) {}

    constexpr usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }
    constexpr slice::Slice<u8> as_slice() const { return slice::Slice<u8>(base_, len_); }
    constexpr slice::SliceMut<u8> as_mut_slice() const { return slice::SliceMut<u8>(base_, len_); }

    // advance() and advance_slices(): as IoSlice's.
    constexpr void advance(usize n, const panic::Location& loc = panic::Location::caller()) {
        if (n > len_) detail::advance_past_slice(loc);
        base_ += n;
        len_ -= n;
    }
    static constexpr void advance_slices(slice::SliceMut<IoSliceMut>& bufs, usize n,
                                         const panic::Location& loc = panic::Location::caller()) {
        detail::advance_slices<IoSliceMut>(bufs, n, loc);
    }

private:
    u8* base_;
    usize len_;
};

static_assert(sizeof(IoSlice) == 2 * sizeof(void*) && sizeof(IoSliceMut) == 2 * sizeof(void*));

}  // namespace lumo::core::io::io_slice

namespace lumo::inline LUMO_ABI::core::io {
using io_slice::IoSlice;
using io_slice::IoSliceMut;
}  // namespace lumo::core::io
