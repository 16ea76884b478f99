// Integers restricted to a range, so that the values outside it are free to mean something else
// (an Option's None) in the types that hold them.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::core::num::niche_types {

// Nanoseconds: the nanoseconds of a second, 0 to 999 999 999.
class Nanoseconds {
public:
    static constexpr u32 MAX_VALUE = 999'999'999;
    // NICHE: the first value past the range. Holders of a Nanoseconds store it to mean "no value"
    // (Option<Duration>); it never comes out of new_().
    static constexpr u32 NICHE = MAX_VALUE + 1;

    constexpr Nanoseconds() = default;
    // new_(): Some when v is at most 999 999 999.
    static constexpr option::Option<Nanoseconds> new_(u32 v) {
        if (v > MAX_VALUE) return option::None;
        return Nanoseconds(v);
    }
    // new_unchecked(): the caller guarantees v <= MAX_VALUE (or stores NICHE on purpose).
    static constexpr Nanoseconds new_unchecked(u32 v) { return Nanoseconds(v); }

    constexpr u32 get() const { return v_; }

    friend constexpr bool operator==(const Nanoseconds&, const Nanoseconds&) = default;
    friend constexpr auto operator<=>(const Nanoseconds&, const Nanoseconds&) = default;

private:
    constexpr explicit Nanoseconds(u32 v) : v_(v) {}
    u32 v_ = 0;
};

}  // namespace lumo::core::num::niche_types

#pragma pop_macro("None")
