// NonZero<T>: an integer known not to be zero; it formats exactly as the integer it holds.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/num.hpp>
#include <lumo/core/num/error.hpp>
#include <lumo/core/num/traits.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/result/result.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::core::num {

template <Integer T>
class NonZero {
public:
    using Int = T;

    // new_(): Some(v) when v is not zero, else None.
    static constexpr option::Option<NonZero> new_(T v) {
        if (v == 0) return option::None;
        return NonZero(v);
    }
    // new_unchecked(): the caller guarantees that v is not zero.
    static constexpr NonZero new_unchecked(T v) { return NonZero(v); }
    // try_from(): v as a NonZero; TryFromIntError with kind Zero when it is zero.
    static constexpr result::Result<NonZero, TryFromIntError> try_from(T v) {
        if (v == 0) return result::Err(TryFromIntError{IntErrorKind::Zero});
        return result::Ok(NonZero(v));
    }

    // get(): the value, never zero.
    constexpr T get() const { return v_; }

    friend constexpr bool operator==(const NonZero&, const NonZero&) = default;
    friend constexpr auto operator<=>(const NonZero&, const NonZero&) = default;

private:
    constexpr explicit NonZero(T v) : v_(v) {}
    T v_;
};

}  // namespace lumo::core::num

namespace lumo::inline LUMO_ABI::core::fmt {

#define LUMO_FMT_NONZERO_FORWARD(Cap)                                                            \
    template <class T>                                                                           \
    struct Cap<core::num::NonZero<T>> {                                                          \
        static Result fmt(const core::num::NonZero<T>& v, Formatter& f) { return Cap<T>::fmt(v.get(), f); } \
    };
LUMO_FMT_NONZERO_FORWARD(Display)
LUMO_FMT_NONZERO_FORWARD(Debug)
LUMO_FMT_NONZERO_FORWARD(LowerHex)
LUMO_FMT_NONZERO_FORWARD(UpperHex)
LUMO_FMT_NONZERO_FORWARD(Octal)
LUMO_FMT_NONZERO_FORWARD(Binary)
LUMO_FMT_NONZERO_FORWARD(LowerExp)
LUMO_FMT_NONZERO_FORWARD(UpperExp)
#undef LUMO_FMT_NONZERO_FORWARD

}  // namespace lumo::core::fmt


#pragma pop_macro("None")
