// The error values of integer parsing and of checked conversions between integer types.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/num/traits.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::num::error {

// IntErrorKind: why a parse or a conversion failed. One byte; the values are stable.
enum class IntErrorKind : u8 {
    Empty = 0,           // "cannot parse integer from empty string"
    InvalidDigit = 1,    // "invalid digit found in string"
    PosOverflow = 2,     // "number too large to fit in target type"
    NegOverflow = 3,     // "number too small to fit in target type"
    Zero = 4,            // "number would be zero for non-zero type"
    NotAPowerOfTwo = 5,  // "number is not a power of two"
};

// int_error_text(): the message of a kind, as the errors' Display writes it.
LUMO_API Str int_error_text(IntErrorKind kind);

// ParseIntError: an integer could not be parsed from text.
class ParseIntError {
public:
    explicit constexpr ParseIntError(IntErrorKind kind) : kind_(kind) {}
    // kind(): the detailed cause.
    constexpr IntErrorKind kind() const { return kind_; }
    friend constexpr bool operator==(const ParseIntError&, const ParseIntError&) = default;

private:
    IntErrorKind kind_;
};

// TryFromIntError: a checked conversion between integer types (or to a non-zero or
// power-of-two type) failed. Never holds Empty or InvalidDigit.
class TryFromIntError {
public:
    explicit constexpr TryFromIntError(IntErrorKind kind) : kind_(kind) {}
    constexpr IntErrorKind kind() const { return kind_; }
    friend constexpr bool operator==(const TryFromIntError&, const TryFromIntError&) = default;

private:
    IntErrorKind kind_;
};

}  // namespace lumo::core::num::error

namespace lumo::inline LUMO_ABI::core::num {

using error::IntErrorKind;
using error::ParseIntError;
using error::TryFromIntError;

// try_from<To>(v): v as To when To can hold it; TryFromIntError with PosOverflow when v is
// above To's maximum, NegOverflow when below its minimum.
template <Integer To, Integer From>
[[nodiscard]] constexpr result::Result<To, TryFromIntError> try_from(From v) {
    using FT = IntTraits<::std::remove_cv_t<From>>;
    using TT = IntTraits<To>;
    using FU = typename FT::Unsigned;
    using TU = typename TT::Unsigned;
    if constexpr (FT::IS_SIGNED) {
        if (v < 0) {
            if constexpr (!TT::IS_SIGNED) {
                return result::Err(TryFromIntError{IntErrorKind::NegOverflow});
            } else {
                // Both signed: compare magnitudes as unsigned, MIN's included.
                FU mag = static_cast<FU>(FU{0} - static_cast<FU>(v));
                TU limit = static_cast<TU>(TU{0} - static_cast<TU>(TT::MIN_VALUE));
                if constexpr (sizeof(FU) > sizeof(TU)) {
                    if (mag > static_cast<FU>(limit)) return result::Err(TryFromIntError{IntErrorKind::NegOverflow});
                }
                return result::Ok(static_cast<To>(v));
            }
        }
    }
    FU u = static_cast<FU>(v);
    if constexpr (sizeof(FU) > sizeof(TU) || (sizeof(FU) == sizeof(TU) && TT::IS_SIGNED && !FT::IS_SIGNED)) {
        if (u > static_cast<FU>(TT::MAX_VALUE)) return result::Err(TryFromIntError{IntErrorKind::PosOverflow});
    }
    return result::Ok(static_cast<To>(v));
}

}  // namespace lumo::core::num

namespace lumo::inline LUMO_ABI::core::fmt {

// IntErrorKind: Debug writes the variant name.
template <>
struct Debug<core::num::error::IntErrorKind> {
    LUMO_API static Result fmt(core::num::error::IntErrorKind k, Formatter& f);
};
// ParseIntError: Display pads the kind's message; Debug is `ParseIntError { kind: .. }`.
template <>
struct Display<core::num::error::ParseIntError> {
    LUMO_API static Result fmt(const core::num::error::ParseIntError& e, Formatter& f);
};
template <>
struct Debug<core::num::error::ParseIntError> {
    LUMO_API static Result fmt(const core::num::error::ParseIntError& e, Formatter& f);
};
// TryFromIntError: Display pads the kind's message (panicking with "internal error: entered
// unreachable code" for Empty and InvalidDigit); Debug is `TryFromIntError(..)`.
template <>
struct Display<core::num::error::TryFromIntError> {
    LUMO_API static Result fmt(const core::num::error::TryFromIntError& e, Formatter& f);
};
template <>
struct Debug<core::num::error::TryFromIntError> {
    LUMO_API static Result fmt(const core::num::error::TryFromIntError& e, Formatter& f);
};

}  // namespace lumo::core::fmt

