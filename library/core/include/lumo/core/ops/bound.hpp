// Bound<T>: one end of a range of keys: included, excluded, or open.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::ops {

enum class BoundKind : u8 { Included, Excluded, Unbounded };

// UnboundedType: the open end of any Bound<T> (`Unbounded`).
struct UnboundedType {
    explicit constexpr UnboundedType(int) {}
};
inline constexpr UnboundedType Unbounded{0};

// Bound<T>: `Included(v)` (the range contains v), `Excluded(v)` (it stops short of v) or
// `Unbounded` (no limit on that side).
template <class T>
class Bound {
    static_assert(!::std::is_reference_v<T>, "a Bound holds its value");

public:
    constexpr Bound(UnboundedType) noexcept : kind_(BoundKind::Unbounded), value_(option::None) {}
    static constexpr Bound included(T v) { return Bound(BoundKind::Included, static_cast<T&&>(v)); }
    static constexpr Bound excluded(T v) { return Bound(BoundKind::Excluded, static_cast<T&&>(v)); }

    constexpr BoundKind kind() const { return kind_; }
    constexpr bool is_included() const { return kind_ == BoundKind::Included; }
    constexpr bool is_excluded() const { return kind_ == BoundKind::Excluded; }
    constexpr bool is_unbounded() const { return kind_ == BoundKind::Unbounded; }
    // value_unchecked(): the limit; the caller has checked that the bound is not Unbounded.
    constexpr const T& value_unchecked() const { return value_.unwrap_unchecked(); }

private:
    constexpr Bound(BoundKind k, T&& v) : kind_(k), value_(static_cast<T&&>(v)) {}

    BoundKind kind_;
    option::Option<T> value_;
};

// Included(v), Excluded(v): the bounds holding v.
template <class T>
constexpr Bound<::std::decay_t<T>> Included(T&& v) {
    return Bound<::std::decay_t<T>>::included(static_cast<T&&>(v));
}
template <class T>
constexpr Bound<::std::decay_t<T>> Excluded(T&& v) {
    return Bound<::std::decay_t<T>>::excluded(static_cast<T&&>(v));
}

}  // namespace lumo::core::ops

#pragma pop_macro("None")
