// SipHash (Aumasson and Bernstein), a keyed hash whose outputs an attacker who does not know the
// key cannot predict, so that keys chosen to collide in one process do not collide in another.
// SipHasher13 (one compression round, three finalisation rounds) is the hash-map default;
// SipHasher24 is the original. Input is a byte stream: how it is split into writes does not
// change the hash.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/hash/hash.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::core::hash::sip {

template <int C, int D>
class SipHasher : public HasherDefaults<SipHasher<C, D>> {
public:
    constexpr SipHasher() : SipHasher(0, 0) {}
    constexpr SipHasher(u64 k0, u64 k1)
        : v0_(k0 ^ 0x736f6d6570736575ull),
          v1_(k1 ^ 0x646f72616e646f6dull),
          v2_(k0 ^ 0x6c7967656e657261ull),
          v3_(k1 ^ 0x7465646279746573ull) {}

    void write(slice::Slice<u8> bytes) {
        const u8* p = bytes.data();
        usize n = bytes.len();
        length_ += n;
        if (ntail_ != 0) {
            // Complete the pending word first.
            usize take = 8 - ntail_ < n ? 8 - ntail_ : n;
            tail_ |= load_partial(p, take) << (8 * ntail_);
            ntail_ += take;
            p += take;
            n -= take;
            if (ntail_ < 8) return;
            compress(tail_);
            ntail_ = 0;
            tail_ = 0;
        }
        for (; n >= 8; p += 8, n -= 8) {
            u64 m;
            __builtin_memcpy(&m, p, 8);
            compress(m);
        }
        tail_ = load_partial(p, n);
        ntail_ = n;
    }
    // Whole integers on a word boundary skip the byte loop.
    void write_u64(u64 v) {
        if (ntail_ == 0) {
            length_ += 8;
            compress(v);
        } else {
            u8 b[8];
            __builtin_memcpy(b, &v, 8);
            write(slice::Slice<u8>(b, 8));
        }
    }
    void write_usize(usize v) { write_u64(static_cast<u64>(v)); }

    u64 finish() const {
        u64 v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
        u64 b = (static_cast<u64>(length_ & 0xff) << 56) | tail_;
        v3 ^= b;
        for (int i = 0; i < C; ++i) round(v0, v1, v2, v3);
        v0 ^= b;
        v2 ^= 0xff;
        for (int i = 0; i < D; ++i) round(v0, v1, v2, v3);
        return v0 ^ v1 ^ v2 ^ v3;
    }

private:
    static u64 rotl(u64 x, int b) { return (x << b) | (x >> (64 - b)); }
    static void round(u64& v0, u64& v1, u64& v2, u64& v3) {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(u64 m) {
        v3_ ^= m;
        for (int i = 0; i < C; ++i) round(v0_, v1_, v2_, v3_);
        v0_ ^= m;
    }
    // The first n (< 8) bytes at p as the low bytes of a little-endian word.
    static u64 load_partial(const u8* p, usize n) {
        u64 out = 0;
        for (usize i = 0; i < n; ++i) out |= static_cast<u64>(p[i]) << (8 * i);
        return out;
    }

    u64 v0_, v1_, v2_, v3_;
    u64 tail_ = 0;
    usize ntail_ = 0;
    usize length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

}  // namespace lumo::core::hash::sip

namespace lumo::inline LUMO_ABI::core::hash {
using sip::SipHasher13;
using sip::SipHasher24;
}  // namespace lumo::core::hash
