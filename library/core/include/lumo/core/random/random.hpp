// Random values from a source of random bytes: whole integers and bools, and integers drawn
// uniformly from a range.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/ops/range.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::random {

// A source fills whatever bytes it is given with random ones.
template <class S>
concept RandomSource = requires(S& s, slice::SliceMut<u8> bytes) { s.fill_bytes(bytes); };

// empty_distribution_fail(): "cannot sample from an empty distribution" at `loc`.
[[noreturn]] LUMO_API void empty_distribution_fail(const panic::Location& loc);

// random(): a value with every bit random (bool: either value, equally likely).
template <class T, RandomSource S>
    requires(::std::is_integral_v<T> || ::std::is_same_v<T, u128> || ::std::is_same_v<T, i128>)
T random(S& source) {
    if constexpr (::std::is_same_v<T, bool>) {
        u8 b = 0;
        source.fill_bytes(slice::SliceMut<u8>(&b, 1));
        return (b & 1) != 0;
    } else {
        u8 b[sizeof(T)];
        source.fill_bytes(slice::SliceMut<u8>(b, sizeof(T)));
        T v;
        __builtin_memcpy(&v, b, sizeof(T));
        return v;
    }
}

// random_range(): an integer drawn uniformly from [start, end), by a widening multiplication
// with rejection of the few products that would favour some values (Lemire's method); an
// empty range panics at the caller.
template <class T, RandomSource S>
    requires(::std::is_integral_v<T> && !::std::is_same_v<T, bool> && sizeof(T) <= 8)
T random_range(S& source, ops::Range<T> range, const panic::Location& loc = panic::Location::caller()) {
    if (!(range.start < range.end)) empty_distribution_fail(loc);
    using U = ::std::make_unsigned_t<T>;
    u64 span = static_cast<u64>(static_cast<U>(static_cast<U>(range.end) - static_cast<U>(range.start)));
    u128 m = static_cast<u128>(random<u64>(source)) * span;
    if (static_cast<u64>(m) < span) {
        u64 threshold = (0 - span) % span;
        while (static_cast<u64>(m) < threshold) m = static_cast<u128>(random<u64>(source)) * span;
    }
    return static_cast<T>(static_cast<U>(static_cast<U>(range.start) + static_cast<U>(m >> 64)));
}

}  // namespace lumo::core::random
