// Private to the library. A bounds-checked little-endian cursor over a section's bytes: every
// read that would run past the end fails and leaves the reader empty, so malformed debug
// information ends a parse instead of reading out of bounds.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace::dwarf {

using Bytes = core::slice::Slice<u8>;

class Reader {
public:
    constexpr Reader() = default;
    constexpr explicit Reader(Bytes b) : p_(b.data()), end_(b.data() + b.len()) {}
    constexpr Reader(const u8* p, usize n) : p_(p), end_(p + n) {}

    usize remaining() const { return static_cast<usize>(end_ - p_); }
    bool is_empty() const { return p_ == end_; }
    const u8* position() const { return p_; }
    // ok(): false once a read has failed.
    bool ok() const { return !failed_; }

    bool skip(u64 n) {
        if (n > remaining()) return fail();
        p_ += n;
        return true;
    }
    // split(): the next n bytes as their own reader; this one moves past them.
    core::option::Option<Reader> split(u64 n) {
        if (n > remaining()) {
            fail();
            return core::option::None;
        }
        Reader r(p_, static_cast<usize>(n));
        p_ += n;
        return r;
    }
    core::option::Option<Bytes> bytes(u64 n) {
        if (n > remaining()) {
            fail();
            return core::option::None;
        }
        Bytes b(p_, static_cast<usize>(n));
        p_ += n;
        return b;
    }

    core::option::Option<u8> u8_() { return fixed<u8, 1>(); }
    core::option::Option<u16> u16_() { return fixed<u16, 2>(); }
    core::option::Option<u32> u24_() { return fixed<u32, 3>(); }
    core::option::Option<u32> u32_() { return fixed<u32, 4>(); }
    core::option::Option<u64> u64_() { return fixed<u64, 8>(); }
    // uint(): an unsigned value of 1, 2, 4 or 8 bytes (address and offset sizes).
    core::option::Option<u64> uint(u8 size) {
        switch (size) {
            case 1: return fixed<u64, 1>();
            case 2: return fixed<u64, 2>();
            case 4: return fixed<u64, 4>();
            case 8: return fixed<u64, 8>();
            default: fail(); return core::option::None;
        }
    }
    // offset(): a section offset, 8 bytes in 64-bit DWARF and 4 in 32-bit DWARF.
    core::option::Option<u64> offset(bool dwarf64) { return dwarf64 ? fixed<u64, 8>() : fixed<u64, 4>(); }

    // uleb(): fails on a value that does not fit 64 bits, as well as on a truncated one.
    core::option::Option<u64> uleb() {
        u64 v = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (p_ == end_) break;
            u8 b = *p_++;
            if (shift >= 64 || (shift == 63 && (b & 0x7e) != 0)) break;
            v |= static_cast<u64>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return v;
        }
        fail();
        return core::option::None;
    }
    core::option::Option<i64> sleb() {
        u64 v = 0;
        unsigned shift = 0;
        for (;;) {
            if (p_ == end_ || shift >= 64) {
                fail();
                return core::option::None;
            }
            u8 b = *p_++;
            v |= static_cast<u64>(b & 0x7f) << shift;
            shift += 7;
            if ((b & 0x80) == 0) {
                if (shift < 64 && (b & 0x40) != 0) v |= ~u64{0} << shift;
                return static_cast<i64>(v);
            }
        }
    }
    // cstr(): the bytes up to a zero byte (not included); the reader moves past the zero.
    core::option::Option<Bytes> cstr() {
        for (const u8* q = p_; q != end_; ++q) {
            if (*q == 0) {
                Bytes b(p_, static_cast<usize>(q - p_));
                p_ = q + 1;
                return b;
            }
        }
        fail();
        return core::option::None;
    }

private:
    bool fail() {
        p_ = end_;
        failed_ = true;
        return false;
    }
    template <class T, unsigned N>
    core::option::Option<T> fixed() {
        if (remaining() < N) {
            fail();
            return core::option::None;
        }
        u64 v = 0;
        for (unsigned i = 0; i < N; ++i) v |= static_cast<u64>(p_[i]) << (8 * i);
        p_ += N;
        return static_cast<T>(v);
    }

    const u8* p_ = nullptr;
    const u8* end_ = nullptr;
    bool failed_ = false;
};

// at(): a reader over `section` from `offset` to its end; empty and failed when out of range.
inline Reader at(Bytes section, u64 offset) {
    Reader r(section);
    r.skip(offset);
    return r;
}

}  // namespace lumo::std::sys::backtrace::dwarf
