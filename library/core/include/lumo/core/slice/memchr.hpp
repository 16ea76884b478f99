// Finding a byte in a byte sequence, a word (8 bytes) at a time.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::core::slice::memchr {

// memchr_aligned(): the first position of x in text. Bytes one at a time up to an 8-byte
// aligned address, then two words per step (a word holds x where word ^ x repeated has a zero
// byte), then the rest one at a time.
LUMO_API option::Option<usize> memchr_aligned(u8 x, Slice<u8> text);
// memrchr_aligned(): the last position of x in text; the mirror image (the unaligned tail first,
// then pairs of words going down, then the head).
LUMO_API option::Option<usize> memrchr_aligned(u8 x, Slice<u8> text);

// memchr(): the first position of x; short texts byte by byte, others memchr_aligned().
inline option::Option<usize> memchr(u8 x, Slice<u8> text) {
    if (text.len() < 16) {
        for (usize i = 0; i < text.len(); ++i)
            if (text.data()[i] == x) return i;
        return option::Option<usize>();
    }
    return memchr_aligned(x, text);
}
// memrchr(): the last position of x.
inline option::Option<usize> memrchr(u8 x, Slice<u8> text) {
    if (text.len() < 16) {
        for (usize i = text.len(); i-- > 0;)
            if (text.data()[i] == x) return i;
        return option::Option<usize>();
    }
    return memrchr_aligned(x, text);
}

}  // namespace lumo::core::slice::memchr
