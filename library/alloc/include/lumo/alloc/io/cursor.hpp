// Cursor<T>: an in-memory byte area with a position. Over a fixed byte slice it is a writer that
// copies at the position and stops at the end of the slice.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/io/error.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::alloc::io {

// CursorBase<T>: the area and the position, which may lie past its end.
template <class T>
class CursorBase {
public:
    explicit constexpr CursorBase(T inner) : inner_(static_cast<T&&>(inner)), pos_(0) {}

    constexpr const T& get_ref() const { return inner_; }
    constexpr T& get_mut() { return inner_; }
    constexpr T into_inner() && { return static_cast<T&&>(inner_); }
    constexpr u64 position() const { return pos_; }
    constexpr void set_position(u64 pos) { pos_ = pos; }

protected:
    T inner_;
    u64 pos_;
};

template <class T>
class Cursor : public CursorBase<T> {
public:
    using CursorBase<T>::CursorBase;
};

// Cursor over a fixed slice of N bytes at position p: write() copies min(len, N - min(p, N))
// bytes at min(p, N) and advances p by that many, so a full cursor writes 0 (and write_all()
// fails with "failed to write whole buffer" after the part that fitted).
template <>
class LUMO_API Cursor<core::slice::SliceMut<u8>> final : public CursorBase<core::slice::SliceMut<u8>>,
                                                           public core::io::Write {
public:
    using CursorBase<core::slice::SliceMut<u8>>::CursorBase;

    core::io::Result<usize> write(core::slice::Slice<u8> buf) override;
    core::io::Result<void> flush() override;
};

}  // namespace lumo::alloc::io
