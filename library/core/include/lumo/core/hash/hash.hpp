// Hashing: the Hasher capability (a sink of bytes and integers that ends in a 64-bit hash),
// Hash<T> (how a value feeds a hasher, specialised per type the way Display is), and
// BuildHasher (what makes a fresh hasher for each value, as hash maps need).
//
// A program type gets Hash from a function next to it, found by argument-dependent lookup:
//
//   struct Point { int x, y; };
//   template <class H> void lumo_hash(const Point& p, H& h) { lumo::hash::hash(p.x, h); lumo::hash::hash(p.y, h); }
//
// Values that compare equal must feed the hasher the same sequence.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str_type.hpp>

#include <tuple>
#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::core::hash {

// Hasher: write(bytes) and finish(); the integer writers are write of the native bytes unless a
// hasher has a faster way (HasherDefaults gives them all).
template <class H>
concept Hasher = requires(H& h, const H& ch, slice::Slice<u8> bytes, u64 v) {
    h.write(bytes);
    h.write_u8(static_cast<u8>(v));
    h.write_u64(v);
    { ch.finish() } -> ::std::same_as<u64>;
};

// HasherDefaults<D>: the writers of every integer width, the length prefix and texts, each in
// terms of D::write. D may replace any of them.
template <class D>
class HasherDefaults {
public:
    void write_u8(u8 v) { bytes_of(v); }
    void write_u16(u16 v) { bytes_of(v); }
    void write_u32(u32 v) { bytes_of(v); }
    void write_u64(u64 v) { bytes_of(v); }
    void write_u128(u128 v) { bytes_of(v); }
    void write_usize(usize v) { self().write_u64(static_cast<u64>(v)); }
    void write_i8(i8 v) { self().write_u8(static_cast<u8>(v)); }
    void write_i16(i16 v) { self().write_u16(static_cast<u16>(v)); }
    void write_i32(i32 v) { self().write_u32(static_cast<u32>(v)); }
    void write_i64(i64 v) { self().write_u64(static_cast<u64>(v)); }
    void write_i128(i128 v) { self().write_u128(static_cast<u128>(v)); }
    void write_isize(isize v) { self().write_usize(static_cast<usize>(v)); }
    // write_length_prefix(): the element count ahead of a sequence, so that [[1], [2, 3]] and
    // [[1, 2], [3]] differ.
    void write_length_prefix(usize n) { self().write_usize(n); }
    // write_str(): a text's bytes and an end mark (0xFF never occurs in UTF-8), so that
    // ("ab", "c") and ("a", "bc") differ.
    void write_str(str::Str s) {
        self().write(s.as_bytes());
        self().write_u8(0xFF);
    }

private:
    D& self() { return static_cast<D&>(*this); }
    template <class T>
    void bytes_of(T v) {
        u8 b[sizeof(T)];
        __builtin_memcpy(b, &v, sizeof(T));
        self().write(slice::Slice<u8>(b, sizeof(T)));
    }
};

// Hash<T>: `static void hash(const T&, H&)` for every Hasher H. The primary template forwards to
// a program's lumo_hash(value, hasher).
template <class T>
struct Hash {
    template <class H>
        requires requires(const T& v, H& h) { lumo_hash(v, h); }
    static void hash(const T& v, H& h) {
        lumo_hash(v, h);
    }
};

// HasHash<T>: T feeds a hasher (checked with a hasher that takes anything).
namespace detail {
struct ProbeHasher : HasherDefaults<ProbeHasher> {
    void write(slice::Slice<u8>) {}
    u64 finish() const { return 0; }
};
}  // namespace detail
template <class T>
concept HasHash = requires(const T& v, detail::ProbeHasher& h) { Hash<::std::remove_cvref_t<T>>::hash(v, h); };

// hash(): feeds `value` to `state`.
template <class T, Hasher H>
void hash(const T& value, H& state) {
    Hash<::std::remove_cvref_t<T>>::hash(value, state);
}

namespace detail {
template <class H, class T>
void write_int(H& h, T v) {
    if constexpr (sizeof(T) == 1) h.write_u8(static_cast<u8>(v));
    else if constexpr (sizeof(T) == 2) h.write_u16(static_cast<u16>(v));
    else if constexpr (sizeof(T) == 4) h.write_u32(static_cast<u32>(v));
    else if constexpr (sizeof(T) == 8) h.write_u64(static_cast<u64>(v));
    else h.write_u128(static_cast<u128>(v));
}
}  // namespace detail

// Integers (and Char, char8_t, ...): their value at their width; bool as one byte.
template <class T>
    requires(::std::is_integral_v<T> || ::std::is_same_v<T, u128> || ::std::is_same_v<T, i128>)
struct Hash<T> {
    template <class H>
    static void hash(T v, H& h) {
        detail::write_int(h, v);
    }
};

// Enumerations: their underlying value.
template <class T>
    requires ::std::is_enum_v<T>
struct Hash<T> {
    template <class H>
    static void hash(T v, H& h) {
        detail::write_int(h, static_cast<::std::underlying_type_t<T>>(v));
    }
};

template <>
struct Hash<str::Str> {
    template <class H>
    static void hash(str::Str s, H& h) {
        h.write_str(s);
    }
};

// Slices: the length, then the elements (integers as one run of bytes).
template <class T>
struct Hash<slice::Slice<T>> {
    template <class H>
    static void hash(slice::Slice<T> s, H& h) {
        h.write_length_prefix(s.len());
        if constexpr (::std::is_integral_v<T> && !::std::is_same_v<T, bool>) {
            h.write(slice::Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.len() * sizeof(T)));
        } else {
            for (const T& x : s) core::hash::hash(x, h);
        }
    }
};
template <class T>
struct Hash<slice::SliceMut<T>> {
    template <class H>
    static void hash(slice::SliceMut<T> s, H& h) {
        Hash<slice::Slice<T>>::hash(slice::Slice<T>(s), h);
    }
};

// Option and Result: which variant, then its value.
template <class T>
struct Hash<option::Option<T>> {
    template <class H>
    static void hash(const option::Option<T>& o, H& h) {
        h.write_isize(o.is_some() ? 1 : 0);
        if (o.is_some()) core::hash::hash(o.unwrap_unchecked(), h);
    }
};
template <class T, class E>
struct Hash<result::Result<T, E>> {
    template <class H>
    static void hash(const result::Result<T, E>& r, H& h) {
        h.write_isize(r.is_ok() ? 0 : 1);
        if (r.is_ok()) {
            if constexpr (!::std::is_void_v<T>) core::hash::hash(r.value_unchecked(), h);
        } else {
            core::hash::hash(r.error_unchecked(), h);
        }
    }
};

// Tuples: the members in order.
template <class A, class B>
struct Hash<::std::pair<A, B>> {
    template <class H>
    static void hash(const ::std::pair<A, B>& p, H& h) {
        core::hash::hash(p.first, h);
        core::hash::hash(p.second, h);
    }
};
template <class... Ts>
struct Hash<::std::tuple<Ts...>> {
    template <class H>
    static void hash(const ::std::tuple<Ts...>& t, H& h) {
        ::std::apply([&h](const Ts&... xs) { (core::hash::hash(xs, h), ...); }, t);
    }
};

// BuildHasher: a state that makes fresh hashers, all of which give equal values equal hashes.
template <class S>
concept BuildHasher = requires(const S& s) {
    typename S::Hasher;
    { s.build_hasher() } -> ::std::same_as<typename S::Hasher>;
} && Hasher<typename S::Hasher>;

// hash_one(): the hash of one value under `state`.
template <BuildHasher S, class T>
u64 hash_one(const S& state, const T& value) {
    typename S::Hasher h = state.build_hasher();
    core::hash::hash(value, h);
    return h.finish();
}

// BuildHasherDefault<H>: every hasher is H(), for hashers without keys.
template <class H>
struct BuildHasherDefault {
    using Hasher = H;
    H build_hasher() const { return H(); }
    friend constexpr bool operator==(BuildHasherDefault, BuildHasherDefault) { return true; }
};

}  // namespace lumo::core::hash
