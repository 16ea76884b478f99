// Big64x20's arithmetic: schoolbook limb loops with 128-bit intermediate products.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/imp/bignum.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::bignum {

namespace {

// A carry that needs limb `index` of a full number.
[[noreturn, gnu::cold, gnu::noinline]] void overflow(usize index) {
    panicking::panic_bounds_check(index, Big64x20::LIMBS, LUMO_HERE);
}

// 5^0 ... 5^27, the powers that fit one limb.
constexpr u64 POW5[28] = {
    1ull, 5ull, 25ull, 125ull, 625ull, 3125ull, 15625ull, 78125ull, 390625ull, 1953125ull, 9765625ull,
    48828125ull, 244140625ull, 1220703125ull, 6103515625ull, 30517578125ull, 152587890625ull,
    762939453125ull, 3814697265625ull, 19073486328125ull, 95367431640625ull, 476837158203125ull,
    2384185791015625ull, 11920928955078125ull, 59604644775390625ull, 298023223876953125ull,
    1490116119384765625ull, 7450580596923828125ull,
};

// 5^128 in limbs (least significant first), computed here so that it cannot drift from POW5.
struct Pow5Big {
    u64 limbs[5];
    usize len;
};
// Multiplies 1 by 5 in place 128 times, appending a limb whenever a carry leaves the top one.
// 5^128 has 298 bits, so it ends with five limbs and fills the array exactly.
constexpr Pow5Big make_pow5_128() {
    Pow5Big p{{1, 0, 0, 0, 0}, 1};
    for (int i = 0; i < 128; ++i) {
        u64 carry = 0;
        for (usize j = 0; j < p.len; ++j) {
            u128 v = static_cast<u128>(p.limbs[j]) * 5 + carry;
            p.limbs[j] = static_cast<u64>(v);
            carry = static_cast<u64>(v >> 64);
        }
        if (carry) p.limbs[p.len++] = carry;
    }
    return p;
}
constexpr Pow5Big POW5_128 = make_pow5_128();
static_assert(POW5_128.len == 5 && POW5_128.limbs[4] == 0x24EE91F2603ull && POW5_128.limbs[0] == 0x03DF99092E953E01ull);

}  // namespace

// Hands out mutable references to the limbs and the count. A writer must keep what the methods
// below rely on: limbs from `size_` upward are zero, and the top counted limb is not.
struct BigAccess {
    static u64* base(Big64x20& b) { return b.base_; }
    static usize& size(Big64x20& b) { return b.size_; }
};

// Zero has length 0 and returns early. Otherwise the top limb must be non-zero, since
// `__builtin_clzll(0)` is undefined. Limbs {0, 1} give 64 + (64 - 63) = 65.
usize Big64x20::bit_length() const {
    if (size_ == 0) return 0;
    return (size_ - 1) * 64 + (64 - static_cast<usize>(__builtin_clzll(base_[size_ - 1])));
}

// Reads both numbers up to the longer size, which works because unused limbs are zero.
Big64x20& Big64x20::add(const Big64x20& other) {
    usize n = size_ > other.size_ ? size_ : other.size_;
    bool carry = false;
    for (usize i = 0; i < n; ++i) {
        u64 a = base_[i], b = other.base_[i];
        u64 s = a + b;
        bool c1 = s < a;
        u64 t = s + (carry ? 1 : 0);
        bool c2 = t < s;
        base_[i] = t;
        // At most one of the two is set: a wrapped a + b is at most 2^64 - 2, so adding 1 cannot
        // wrap again. The carry therefore stays 0 or 1.
        carry = c1 || c2;
    }
    if (carry) {
        if (n == LIMBS) overflow(n);
        base_[n++] = 1;
    }
    size_ = n;
    return *this;
}

Big64x20& Big64x20::add_small(u64 v) {
    usize i = 0;
    u64 carry = v;
    while (carry != 0) {
        if (i == LIMBS) overflow(i);
        u64 s = base_[i] + carry;
        // The sum wrapped exactly when it is smaller than what was added. From here on the carry
        // is 1 and ripples until a limb absorbs it.
        carry = s < carry ? 1 : 0;
        base_[i] = s;
        ++i;
    }
    if (i > size_) size_ = i;
    return *this;
}

// Needs `other` to be no larger than this number; a borrow left after the top limb panics, with
// the limbs already overwritten.
Big64x20& Big64x20::sub(const Big64x20& other) {
    usize n = size_ > other.size_ ? size_ : other.size_;
    bool borrow = false;
    for (usize i = 0; i < n; ++i) {
        u64 a = base_[i], b = other.base_[i];
        u64 d = a - b;
        bool b1 = a < b;
        u64 t = d - (borrow ? 1 : 0);
        bool b2 = d < (borrow ? 1u : 0u);
        base_[i] = t;
        borrow = b1 || b2;
    }
    if (borrow) panicking::panic("assertion failed: noborrow", LUMO_HERE);
    while (n > 0 && base_[n - 1] == 0) --n;
    size_ = n;
    return *this;
}

Big64x20& Big64x20::mul_small(u64 v) {
    u64 carry = 0;
    for (usize i = 0; i < size_; ++i) {
        // Cannot overflow: (2^64 - 1)^2 + (2^64 - 1) is below 2^128.
        u128 p = static_cast<u128>(base_[i]) * v + carry;
        base_[i] = static_cast<u64>(p);
        carry = static_cast<u64>(p >> 64);
    }
    if (carry != 0) {
        if (size_ == LIMBS) overflow(size_);
        base_[size_++] = carry;
    }
    if (v == 0) size_ = 0;
    return *this;
}

// Shifts by whole limbs and remaining bits together. For 2^60 and bits = 70, limbs is 1, shift is
// 6 and 4 is carried out, giving {0, 0, 4}, which is 2^130.
Big64x20& Big64x20::mul_pow2(usize bits) {
    if (size_ == 0) return *this;
    usize limbs = bits / 64;
    unsigned shift = static_cast<unsigned>(bits % 64);
    // The new top limb (or the one above it, when the shift carries bits out).
    usize top = size_ - 1 + limbs;
    if (top >= LIMBS) overflow(top);
    // A shift of 0 is handled apart because shifting a 64-bit value by 64 is undefined.
    u64 out = shift ? base_[size_ - 1] >> (64 - shift) : 0;
    if (out != 0 && top + 1 >= LIMBS) overflow(top + 1);
    if (out != 0) base_[top + 1] = out;
    // Runs from the top down, so a source limb is read before a moved limb can overwrite it.
    for (usize i = size_; i-- > 0;) {
        u64 hi = base_[i] << shift;
        u64 lo = (shift && i > 0) ? base_[i - 1] >> (64 - shift) : 0;
        base_[i + limbs] = hi | lo;
    }
    for (usize i = 0; i < limbs; ++i) base_[i] = 0;
    size_ = top + 1 + (out != 0 ? 1 : 0);
    return *this;
}

// Splits the exponent greedily: e = 200 takes 5^128 once, 5^27 twice, then 5^18.
Big64x20& Big64x20::mul_pow5(usize e) {
    while (e >= 128) {
        mul_digits(slice::Slice<u64>(POW5_128.limbs, POW5_128.len));
        e -= 128;
    }
    while (e >= 27) {
        mul_small(POW5[27]);
        e -= 27;
    }
    if (e > 0) mul_small(POW5[e]);
    return *this;
}

Big64x20& Big64x20::mul_digits(slice::Slice<u64> other) {
    if (size_ == 0) return *this;
    usize m = other.len();
    while (m > 0 && other.data()[m - 1] == 0) --m;
    if (m == 0) {
        for (usize i = 0; i < size_; ++i) base_[i] = 0;
        size_ = 0;
        return *this;
    }
    // The product has size_ + m - 1 or size_ + m limbs.
    if (size_ + m - 1 > LIMBS) overflow(LIMBS);
    // The product is built aside because `base_` is read throughout; it is copied back only at the
    // end.
    u64 ret[LIMBS + 1] = {};
    const u64* b = other.data();
    for (usize i = 0; i < size_; ++i) {
        u64 carry = 0;
        u64 a = base_[i];
        if (a == 0) continue;
        for (usize j = 0; j < m; ++j) {
            if (i + j >= LIMBS) {
                // Only a zero partial product may land past the last limb.
                u128 p = static_cast<u128>(a) * b[j] + carry;
                if (p != 0) overflow(LIMBS);
                continue;
            }
            u128 p = static_cast<u128>(a) * b[j] + ret[i + j] + carry;
            ret[i + j] = static_cast<u64>(p);
            carry = static_cast<u64>(p >> 64);
        }
        if (carry != 0) {
            if (i + m >= LIMBS) overflow(LIMBS);
            // Plain assignment is enough: earlier rows reach at most limb i + m - 1, so this one
            // is still zero.
            ret[i + m] = carry;
        }
    }
    usize n = size_ + m;
    if (n > LIMBS) n = LIMBS;
    while (n > 0 && ret[n - 1] == 0) --n;
    for (usize i = 0; i < LIMBS; ++i) base_[i] = ret[i];
    size_ = n;
    return *this;
}

// Long division from the top limb down; `d` must not be zero. As rem < d, each quotient fits one
// limb. Dividing 2^64 by 10 leaves 1844674407370955161 in one limb and returns 6.
u64 Big64x20::div_rem_small(u64 d) {
    u64 rem = 0;
    for (usize i = size_; i-- > 0;) {
        u128 cur = (static_cast<u128>(rem) << 64) | base_[i];
        base_[i] = static_cast<u64>(cur / d);
        rem = static_cast<u64>(cur % d);
    }
    while (size_ > 0 && base_[size_ - 1] == 0) --size_;
    return rem;
}

}  // namespace lumo::core::num::imp::bignum

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<core::num::imp::bignum::Big64x20>::fmt(const core::num::imp::bignum::Big64x20& b, Formatter& f) {
    slice::Slice<u64> d = b.digits();
    // Zero has no digits, so it is printed as a single limb of value 0.
    usize n = d.len() == 0 ? 1 : d.len();
    u64 top = d.len() == 0 ? 0 : d.data()[n - 1];
    LUMO_TRY(fmt::write<"{:#x}">(f.sink(), top));
    // Lower limbs are padded to 16 digits to keep their place value: 2^64 prints as
    // 0x1_0000000000000000.
    for (usize i = n - 1; i-- > 0;) LUMO_TRY(fmt::write<"_{:016x}">(f.sink(), d.data()[i]));
    return result::Ok();
}

}  // namespace lumo::core::fmt
