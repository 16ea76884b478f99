// BorrowedBuf: a caller-owned byte area that a reader fills, without the bytes having to be
// initialised first; BorrowedCursor: the view of its unfilled part that `read_buf` receives.
//
//   u8 storage[4096];
//   BorrowedBuf buf = BorrowedBuf::uninit(storage, sizeof storage);
//   LUMO_TRY(reader.read_buf(buf.unfilled()));
//   use(buf.filled());
//
// The area is [filled | unfilled]; `init` says that the whole area is known initialised (so a
// reader that needs initialised bytes does not zero them again).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::core::io::borrowed_buf {

namespace detail {
// "advancing a BorrowedCursor by {n} bytes past its capacity of {capacity}"
[[noreturn]] LUMO_API void advance_past_capacity(usize n, usize capacity, const panic::Location& loc);
// zero(): writes n zero bytes at p (the library's memset, out of line so the header needs no libc).
LUMO_API void zero(u8* p, usize n);
}  // namespace detail

class BorrowedCursor;

class BorrowedBuf {
public:
    // An area of initialised bytes.
    constexpr BorrowedBuf(slice::SliceMut<u8> initialised)
        : buf_(initialised.data()), capacity_(initialised.len()), filled_(0), init_(true) {}
    // uninit(): an area of `capacity` bytes at p whose contents are not known.
    static constexpr BorrowedBuf uninit(u8* p, usize capacity) { return BorrowedBuf(p, capacity, false); }

    BorrowedBuf(const BorrowedBuf&) = delete;
    BorrowedBuf& operator=(const BorrowedBuf&) = delete;

    constexpr usize capacity() const { return capacity_; }
    // len(): the filled count.
    constexpr usize len() const { return filled_; }
    // is_init(): the whole area is known initialised.
    constexpr bool is_init() const { return init_; }
    constexpr slice::Slice<u8> filled() const LUMO_LIFETIMEBOUND { return slice::Slice<u8>(buf_, filled_); }
    constexpr slice::SliceMut<u8> filled_mut() LUMO_LIFETIMEBOUND { return slice::SliceMut<u8>(buf_, filled_); }
    // clear(): nothing filled again (the bytes stay as they are, and so does `init`).
    constexpr void clear() { filled_ = 0; }
    // set_init(): the caller has initialised the whole area.
    constexpr void set_init() { init_ = true; }
    // unfilled(): the cursor over the unfilled part.
    constexpr BorrowedCursor unfilled() LUMO_LIFETIMEBOUND;

private:
    friend class BorrowedCursor;
    constexpr BorrowedBuf(u8* p, usize capacity, bool init) : buf_(p), capacity_(capacity), filled_(0), init_(init) {}

    u8* buf_;
    usize capacity_;
    usize filled_;
    bool init_;
};

// BorrowedCursor: the unfilled part of a BorrowedBuf. A reader writes at as_mut_ptr() and
// advances; the buffer's filled count grows by what it advanced.
class LUMO_VIEW BorrowedCursor {
public:
    // capacity(): the unfilled bytes left.
    constexpr usize capacity() const { return buf_->capacity_ - buf_->filled_; }
    // written(): bytes filled through this cursor (or those it was reborrowed from) so far.
    constexpr usize written() const { return buf_->filled_ - start_; }
    constexpr bool is_init() const { return buf_->init_; }
    // as_mut_ptr(): where the unfilled part starts; capacity() bytes, contents unknown unless
    // is_init().
    constexpr u8* as_mut_ptr() const { return buf_->buf_ + buf_->filled_; }
    // ensure_init(): zeroes the unfilled part unless the area is known initialised, and marks
    // it so.
    constexpr BorrowedCursor& ensure_init() {
        if (!buf_->init_) {
            if (__builtin_is_constant_evaluated()) {
                for (usize i = 0; i < capacity(); ++i) as_mut_ptr()[i] = 0;
            } else {
                detail::zero(as_mut_ptr(), capacity());
            }
            buf_->init_ = true;
        }
        return *this;
    }
    // init_mut(): the unfilled part as bytes to write into; the area must be initialised
    // (ensure_init() first).
    constexpr slice::SliceMut<u8> init_mut() const { return slice::SliceMut<u8>(as_mut_ptr(), capacity()); }
    // advance(): n more bytes are filled; panics when n is more than capacity().
    constexpr BorrowedCursor& advance(usize n, const panic::Location& loc = panic::Location::caller()) {
        if (n > capacity()) detail::advance_past_capacity(n, capacity(), loc);
        buf_->filled_ += n;
        return *this;
    }
    // advance_unchecked(): the same; the caller knows n <= capacity().
    constexpr BorrowedCursor& advance_unchecked(usize n) {
        buf_->filled_ += n;
        return *this;
    }
    // append(): copies the bytes into the unfilled part and advances; panics when they do not fit.
    constexpr void append(slice::Slice<u8> bytes, const panic::Location& loc = panic::Location::caller()) {
        if (bytes.len() > capacity()) detail::advance_past_capacity(bytes.len(), capacity(), loc);
        u8* p = as_mut_ptr();
        if (__builtin_is_constant_evaluated()) {
            for (usize i = 0; i < bytes.len(); ++i) p[i] = bytes.data()[i];
        } else if (bytes.len() != 0) {
            __builtin_memcpy(p, bytes.data(), bytes.len());
        }
        buf_->filled_ += bytes.len();
    }
    // reborrow(): a cursor over the same unfilled part that counts written() from now.
    constexpr BorrowedCursor reborrow() const { return BorrowedCursor(*buf_); }

private:
    friend class BorrowedBuf;
    constexpr explicit BorrowedCursor(BorrowedBuf& buf) : buf_(&buf), start_(buf.filled_) {}
    BorrowedBuf* buf_;
    usize start_;
};

constexpr BorrowedCursor BorrowedBuf::unfilled() { return BorrowedCursor(*this); }

}  // namespace lumo::core::io::borrowed_buf

namespace lumo::inline LUMO_ABI::core::io {
using borrowed_buf::BorrowedBuf;
using borrowed_buf::BorrowedCursor;
}  // namespace lumo::core::io

namespace lumo::inline LUMO_ABI::core::fmt {
// BorrowedBuf { init: .., filled: .., capacity: .. }
template <>
struct Debug<io::BorrowedBuf> {
    LUMO_API static Result fmt(const io::BorrowedBuf& b, Formatter& f);
};
}  // namespace lumo::core::fmt
