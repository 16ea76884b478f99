// FastHasher: a quick hasher without keys, for programs whose keys no attacker chooses (it is
// not safe against keys picked to collide). Each word is mixed by a folded 64x64->128-bit
// multiplication, whose low and high halves both depend on every input bit, as the tables'
// bucket index (low bits) and tag (high bits) need.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/hash/hash.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::core::hash::fast {

class FastHasher : public HasherDefaults<FastHasher> {
public:
    void write_u64(u64 v) { state_ = fold(state_ ^ v, MUL); }
    void write_u32(u32 v) { write_u64(v); }
    void write_u16(u16 v) { write_u64(v); }
    void write_u8(u8 v) { write_u64(v); }
    void write_usize(usize v) { write_u64(static_cast<u64>(v)); }
    void write_u128(u128 v) {
        write_u64(static_cast<u64>(v));
        write_u64(static_cast<u64>(v >> 64));
    }
    // Bytes with their length mixed in, so that no end mark is needed after a text.
    void write(slice::Slice<u8> bytes) {
        const u8* p = bytes.data();
        usize n = bytes.len();
        u64 s = state_ ^ static_cast<u64>(n);
        for (; n > 16; p += 16, n -= 16) s = fold(load(p) ^ s, load(p + 8) ^ MUL);
        // Up to 16 bytes left: two (possibly overlapping) words, or the bytes packed.
        u64 a, b;
        if (n >= 8) {
            a = load(p);
            b = load(p + n - 8);
        } else if (n >= 4) {
            a = load4(p);
            b = load4(p + n - 4);
        } else if (n > 0) {
            a = (static_cast<u64>(p[0]) << 16) | (static_cast<u64>(p[n / 2]) << 8) | p[n - 1];
            b = 0;
        } else {
            a = 0;
            b = 0;
        }
        state_ = fold(a ^ s, b ^ MUL2);
    }
    void write_str(str::Str s) { write(s.as_bytes()); }
    void write_length_prefix(usize n) { write_u64(n); }
    u64 finish() const { return state_; }

private:
    static constexpr u64 SEED = 0x243f6a8885a308d3ull;
    static constexpr u64 MUL = 0x9e3779b97f4a7c15ull;
    static constexpr u64 MUL2 = 0x13198a2e03707344ull;
    static u64 fold(u64 a, u64 b) {
        u128 m = static_cast<u128>(a) * b;
        return static_cast<u64>(m) ^ static_cast<u64>(m >> 64);
    }
    static u64 load(const u8* p) {
        u64 v;
        __builtin_memcpy(&v, p, 8);
        return v;
    }
    static u64 load4(const u8* p) {
        u32 v;
        __builtin_memcpy(&v, p, 4);
        return v;
    }
    u64 state_ = SEED;
};

// FastState: the BuildHasher that programs give a map to opt out of the randomised default.
using FastState = BuildHasherDefault<FastHasher>;

}  // namespace lumo::core::hash::fast

namespace lumo::inline LUMO_ABI::core::hash {
using fast::FastHasher;
using fast::FastState;
}  // namespace lumo::core::hash
