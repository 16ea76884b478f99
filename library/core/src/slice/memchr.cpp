// Word-at-a-time byte search.
#include <lumo/core/slice/memchr.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::core::slice::memchr {

namespace {

constexpr u64 LO = 0x0101010101010101ull;
constexpr u64 HI = 0x8080808080808080ull;

// The word has a zero byte: subtracting one from each byte borrows through the top bit only
// where the byte was zero (the classic test; exact for "any zero byte").
constexpr bool contains_zero_byte(u64 w) { return ((w - LO) & ~w & HI) != 0; }

u64 load(const u8* p) {
    u64 w;
    ::std::memcpy(&w, p, 8);
    return w;
}

}  // namespace

option::Option<usize> memchr_aligned(u8 x, Slice<u8> text) {
    const u8* p = text.data();
    const usize n = text.len();
    usize i = 0;
    // Up to the first aligned address.
    const usize head = (8 - (reinterpret_cast<usize>(p) & 7)) & 7;
    const usize head_end = head < n ? head : n;
    for (; i < head_end; ++i)
        if (p[i] == x) return i;
    const u64 repeated = LO * x;
    if (n - i >= 16) {
        for (; i + 16 <= n; i += 16) {
            const u64 a = load(p + i) ^ repeated;
            const u64 b = load(p + i + 8) ^ repeated;
            if (contains_zero_byte(a) || contains_zero_byte(b)) break;
        }
    }
    for (; i < n; ++i)
        if (p[i] == x) return i;
    return option::Option<usize>();
}

option::Option<usize> memrchr_aligned(u8 x, Slice<u8> text) {
    const u8* p = text.data();
    const usize n = text.len();
    // The tail after the last aligned address.
    const usize end_addr = reinterpret_cast<usize>(p) + n;
    usize tail = end_addr & 7;
    if (tail > n) tail = n;
    usize i = n;
    for (; i > n - tail; --i)
        if (p[i - 1] == x) return i - 1;
    const u64 repeated = LO * x;
    for (; i >= 16; i -= 16) {
        const u64 a = load(p + i - 16) ^ repeated;
        const u64 b = load(p + i - 8) ^ repeated;
        if (contains_zero_byte(a) || contains_zero_byte(b)) break;
    }
    for (; i > 0; --i)
        if (p[i - 1] == x) return i - 1;
    return option::Option<usize>();
}

}  // namespace lumo::core::slice::memchr
