// Duration: a span of time in whole seconds and nanoseconds, with checked, saturating and
// panicking arithmetic, conversions to and from floating-point seconds, and a Debug form for
// people ("1.5s", "250ms", "3µs").
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/num/niche_types.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>

#include <bit>
#include <compare>
#include <type_traits>

namespace lumo::inline LUMO_ABI::core::time {
class Duration;
}

namespace lumo::inline LUMO_ABI::core::option {
// Option<Duration> keeps None in the nanosecond field (defined below, after Duration), so an
// optional time-out is as small as a duration.
template <>
class Option<time::Duration>;
}  // namespace lumo::core::option

namespace lumo::inline LUMO_ABI::core::time {

inline constexpr u32 NANOS_PER_SEC = 1'000'000'000;
inline constexpr u32 NANOS_PER_MILLI = 1'000'000;
inline constexpr u32 NANOS_PER_MICRO = 1'000;
inline constexpr u64 MILLIS_PER_SEC = 1'000;
inline constexpr u64 MICROS_PER_SEC = 1'000'000;

// Why floating-point seconds did not make a duration.
enum class TryFromFloatSecsErrorKind : u8 {
    Negative,       // below zero (-0.0 is zero)
    OverflowOrNan,  // 2^64 seconds or more, an infinity or a NaN
};

// TryFromFloatSecsError: the failure of Duration::try_from_secs_f64 / _f32.
class TryFromFloatSecsError {
public:
    explicit constexpr TryFromFloatSecsError(TryFromFloatSecsErrorKind kind) : kind_(kind) {}
    constexpr TryFromFloatSecsErrorKind kind() const { return kind_; }
    // description(): the text Display writes (and the panics of from_secs_f64 and friends).
    constexpr Str description() const {
        return kind_ == TryFromFloatSecsErrorKind::Negative
                   ? Str("cannot convert float seconds to Duration: value is negative")
                   : Str("cannot convert float seconds to Duration: value is either too big or NaN");
    }
    friend constexpr bool operator==(const TryFromFloatSecsError&, const TryFromFloatSecsError&) = default;

private:
    TryFromFloatSecsErrorKind kind_;
};

// Duration: whole seconds (u64) and the nanoseconds of the last second (0 to 999 999 999).
// Ordered by seconds, then nanoseconds. Default-constructed it is zero.
class Duration {
public:
    static const Duration ZERO;
    static const Duration MAX;  // u64 maximum seconds and 999 999 999 ns
    static const Duration SECOND;
    static const Duration MILLISECOND;
    static const Duration MICROSECOND;
    static const Duration NANOSECOND;

    constexpr Duration() = default;

    // new_(): secs seconds plus nanos nanoseconds, the whole seconds of nanos carried into the
    // seconds; panics with "overflow in Duration::new" at the caller when they overflow.
    static constexpr Duration new_(u64 secs, u32 nanos, panic::CallSite where = panic::CallSite()) {
        if (nanos < NANOS_PER_SEC) [[likely]]
            return Duration(secs, nanos);
        u64 carried;
        if (__builtin_add_overflow(secs, static_cast<u64>(nanos / NANOS_PER_SEC), &carried)) [[unlikely]]
            panicking::panic(Str("overflow in Duration::new"), where.location());
        return Duration(carried, nanos % NANOS_PER_SEC);
    }
    static constexpr Duration from_secs(u64 secs) { return Duration(secs, 0); }
    static constexpr Duration from_millis(u64 millis) {
        return Duration(millis / MILLIS_PER_SEC, static_cast<u32>(millis % MILLIS_PER_SEC) * NANOS_PER_MILLI);
    }
    static constexpr Duration from_micros(u64 micros) {
        return Duration(micros / MICROS_PER_SEC, static_cast<u32>(micros % MICROS_PER_SEC) * NANOS_PER_MICRO);
    }
    static constexpr Duration from_nanos(u64 nanos) {
        return Duration(nanos / NANOS_PER_SEC, static_cast<u32>(nanos % NANOS_PER_SEC));
    }

    constexpr bool is_zero() const { return secs_ == 0 && nanos_.get() == 0; }
    // as_secs(): the whole seconds; the fraction is subsec_*().
    constexpr u64 as_secs() const { return secs_; }
    constexpr u32 subsec_millis() const { return nanos_.get() / NANOS_PER_MILLI; }
    constexpr u32 subsec_micros() const { return nanos_.get() / NANOS_PER_MICRO; }
    constexpr u32 subsec_nanos() const { return nanos_.get(); }
    // The whole span in one unit, truncated.
    constexpr u128 as_millis() const {
        return static_cast<u128>(secs_) * MILLIS_PER_SEC + nanos_.get() / NANOS_PER_MILLI;
    }
    constexpr u128 as_micros() const {
        return static_cast<u128>(secs_) * MICROS_PER_SEC + nanos_.get() / NANOS_PER_MICRO;
    }
    constexpr u128 as_nanos() const { return static_cast<u128>(secs_) * NANOS_PER_SEC + nanos_.get(); }

    // Checked arithmetic: None on overflow, on a negative result, or when dividing by zero.
    constexpr option::Option<Duration> checked_add(Duration rhs) const;
    constexpr option::Option<Duration> checked_sub(Duration rhs) const;
    constexpr option::Option<Duration> checked_mul(u32 rhs) const;
    constexpr option::Option<Duration> checked_div(u32 rhs) const;
    // Saturating arithmetic: MAX on overflow, ZERO below zero.
    constexpr Duration saturating_add(Duration rhs) const;
    constexpr Duration saturating_sub(Duration rhs) const;
    constexpr Duration saturating_mul(u32 rhs) const;
    // abs_diff(): the distance between the two, never negative.
    constexpr Duration abs_diff(Duration other) const {
        return *this > other ? sub_unchecked(*this, other) : sub_unchecked(other, *this);
    }

    // Floating-point seconds (and milliseconds); f64 holds every duration below 2^53 ns exactly.
    constexpr f64 as_secs_f64() const {
        return static_cast<f64>(secs_) + static_cast<f64>(nanos_.get()) / static_cast<f64>(NANOS_PER_SEC);
    }
    constexpr f32 as_secs_f32() const {
        return static_cast<f32>(secs_) + static_cast<f32>(nanos_.get()) / static_cast<f32>(NANOS_PER_SEC);
    }
    constexpr f64 as_millis_f64() const {
        return static_cast<f64>(secs_) * 1000.0 + static_cast<f64>(nanos_.get()) / static_cast<f64>(NANOS_PER_MILLI);
    }
    constexpr f32 as_millis_f32() const {
        return static_cast<f32>(secs_) * 1000.0f + static_cast<f32>(nanos_.get()) / static_cast<f32>(NANOS_PER_MILLI);
    }

    // try_from_secs_f64(): the duration nearest to `secs` seconds (to the nanosecond, ties to an
    // even count), exactly as the value stands in binary: 2.7 gives 2.700000000s because 2.7's
    // binary value is 2.70000000000000017763... Negative is below zero (-0.0 gives zero);
    // OverflowOrNan is 2^64 s or more, an infinity or a NaN. try_from_secs_f32() rounds the
    // f32's own value the same way (0.1f is 0.100000001490116... s: 100.000001ms).
    static constexpr result::Result<Duration, TryFromFloatSecsError> try_from_secs_f64(f64 secs);
    static constexpr result::Result<Duration, TryFromFloatSecsError> try_from_secs_f32(f32 secs) {
        // Widening is exact, so the nearest duration of the widened value is the f32's own.
        return try_from_secs_f64(static_cast<f64>(secs));
    }
    // from_secs_f64(), from_secs_f32(): the same, panicking at the caller with the error's
    // description.
    static constexpr Duration from_secs_f64(f64 secs, panic::CallSite where = panic::CallSite());
    static constexpr Duration from_secs_f32(f32 secs, panic::CallSite where = panic::CallSite());
    // mul_f64(), div_f64() (and the f32 forms): from_secs_f64 of the product or quotient in
    // floating-point seconds, panicking the same way (a negative factor, an overflow, a NaN).
    constexpr Duration mul_f64(f64 rhs, panic::CallSite where = panic::CallSite()) const {
        return from_secs_f64(rhs * as_secs_f64(), where);
    }
    constexpr Duration mul_f32(f32 rhs, panic::CallSite where = panic::CallSite()) const {
        return from_secs_f32(rhs * as_secs_f32(), where);
    }
    constexpr Duration div_f64(f64 rhs, panic::CallSite where = panic::CallSite()) const {
        return from_secs_f64(as_secs_f64() / rhs, where);
    }
    constexpr Duration div_f32(f32 rhs, panic::CallSite where = panic::CallSite()) const {
        return from_secs_f32(as_secs_f32() / rhs, where);
    }
    // div_duration_f64(): this span over rhs, as a floating-point ratio (infinite or NaN for a
    // zero rhs).
    constexpr f64 div_duration_f64(Duration rhs) const { return total_nanos_f64() / rhs.total_nanos_f64(); }
    constexpr f32 div_duration_f32(Duration rhs) const {
        return static_cast<f32>(total_nanos_f64() / rhs.total_nanos_f64());
    }

    friend constexpr bool operator==(const Duration&, const Duration&) = default;
    friend constexpr auto operator<=>(const Duration&, const Duration&) = default;

private:
    friend class option::Option<Duration>;

    // The caller guarantees nanos < NANOS_PER_SEC (or stores the niche: Option<Duration>).
    constexpr Duration(u64 secs, u32 nanos) : secs_(secs), nanos_(num::niche_types::Nanoseconds::new_unchecked(nanos)) {}

    // a - b for a >= b.
    static constexpr Duration sub_unchecked(Duration a, Duration b) {
        u64 secs = a.secs_ - b.secs_;
        u32 an = a.nanos_.get(), bn = b.nanos_.get();
        if (an >= bn) return Duration(secs, an - bn);
        return Duration(secs - 1, an + NANOS_PER_SEC - bn);
    }
    constexpr f64 total_nanos_f64() const {
        return static_cast<f64>(secs_) * static_cast<f64>(NANOS_PER_SEC) + static_cast<f64>(nanos_.get());
    }
    // round_nanos(): frac (a fraction of a second with `bits` fractional bits, bits <= 96) in
    // nanoseconds, rounded to nearest, ties to even; 10^9 when it rounds up to a whole second.
    static constexpr u32 round_nanos(u128 frac, u32 bits) {
        const u128 product = frac * NANOS_PER_SEC;
        u32 nanos = static_cast<u32>(product >> bits);
        const u128 rem = product & ((u128{1} << bits) - 1);
        const u128 half = u128{1} << (bits - 1);
        if (rem > half || (rem == half && (nanos & 1) != 0)) ++nanos;
        return nanos;
    }

    u64 secs_ = 0;
    num::niche_types::Nanoseconds nanos_;
};

inline constexpr Duration Duration::ZERO = Duration(0, 0);
inline constexpr Duration Duration::MAX = Duration(~u64{0}, NANOS_PER_SEC - 1);
inline constexpr Duration Duration::SECOND = Duration(1, 0);
inline constexpr Duration Duration::MILLISECOND = Duration(0, NANOS_PER_MILLI);
inline constexpr Duration Duration::MICROSECOND = Duration(0, NANOS_PER_MICRO);
inline constexpr Duration Duration::NANOSECOND = Duration(0, 1);

static_assert(sizeof(Duration) == 16 && ::std::is_trivially_copyable_v<Duration>);

}  // namespace lumo::core::time

namespace lumo::inline LUMO_ABI::core::option {

// Option<Duration>: the interface of Option<T>; None is a duration whose nanosecond field holds
// the value one past its range.
template <>
class [[nodiscard]] Option<time::Duration> {
    using T = time::Duration;

public:
    using value_type = T;

    constexpr Option() noexcept : v_(none_value()) {}
    constexpr Option(NoneType) noexcept : v_(none_value()) {}
    constexpr Option(const T& v) noexcept : v_(v) {}

    constexpr bool is_some() const { return v_.nanos_.get() != num::niche_types::Nanoseconds::NICHE; }
    constexpr bool is_none() const { return !is_some(); }
    constexpr explicit operator bool() const { return is_some(); }

    // unwrap(): the value; panics with "called `Option::unwrap()` on a `None` value".
    constexpr T& unwrap(const panic::Location& loc = panic::Location::caller()) & {
        if (is_none()) unwrap_failed(loc);
        return v_;
    }
    constexpr const T& unwrap(const panic::Location& loc = panic::Location::caller()) const& {
        if (is_none()) unwrap_failed(loc);
        return v_;
    }
    constexpr T unwrap(const panic::Location& loc = panic::Location::caller()) && {
        if (is_none()) unwrap_failed(loc);
        return v_;
    }
    // expect(): the value; panics with `msg`.
    constexpr T expect(str::Str msg, const panic::Location& loc = panic::Location::caller()) const {
        if (is_none()) expect_failed(msg, loc);
        return v_;
    }
    constexpr T unwrap_or(T other) const { return is_some() ? v_ : other; }

    // operator* and operator->: checked as unwrap() checks, reporting this header's line.
    constexpr T& operator*() & {
        if (is_none()) unwrap_failed(LUMO_HERE);
        return v_;
    }
    constexpr const T& operator*() const& {
        if (is_none()) unwrap_failed(LUMO_HERE);
        return v_;
    }
    constexpr T operator*() && {
        if (is_none()) unwrap_failed(LUMO_HERE);
        return v_;
    }
    constexpr T* operator->() { return &**this; }
    constexpr const T* operator->() const { return &**this; }
    // unwrap_unchecked(): the value; the caller has tested is_some().
    constexpr T& unwrap_unchecked() & { return v_; }
    constexpr const T& unwrap_unchecked() const& { return v_; }
    constexpr T unwrap_unchecked() && { return v_; }

    constexpr Option take() {
        Option out = *this;
        v_ = none_value();
        return out;
    }
    constexpr Option replace(T v) {
        Option out = *this;
        v_ = v;
        return out;
    }
    constexpr T& emplace(T v) {
        v_ = v;
        return v_;
    }
    constexpr void reset() { v_ = none_value(); }

    template <class F>
    constexpr auto map(F&& f) const -> Option<::std::invoke_result_t<F, const T&>> {
        if (is_some()) return f(v_);
        return None;
    }

    // One representation per state, so the fields compare as the options do.
    friend constexpr bool operator==(const Option& a, const Option& b) { return a.v_ == b.v_; }
    friend constexpr bool operator==(const Option& a, NoneType) { return a.is_none(); }

private:
    static constexpr T none_value() { return T(0, num::niche_types::Nanoseconds::NICHE); }
    T v_;
};

static_assert(sizeof(Option<time::Duration>) == sizeof(time::Duration));

}  // namespace lumo::core::option

namespace lumo::inline LUMO_ABI::core::time {

constexpr option::Option<Duration> Duration::checked_add(Duration rhs) const {
    u64 secs;
    if (__builtin_add_overflow(secs_, rhs.secs_, &secs)) return option::None;
    u32 nanos = nanos_.get() + rhs.nanos_.get();
    if (nanos >= NANOS_PER_SEC) {
        nanos -= NANOS_PER_SEC;
        if (__builtin_add_overflow(secs, u64{1}, &secs)) return option::None;
    }
    return Duration(secs, nanos);
}

constexpr option::Option<Duration> Duration::checked_sub(Duration rhs) const {
    if (*this < rhs) return option::None;
    return sub_unchecked(*this, rhs);
}

constexpr option::Option<Duration> Duration::checked_mul(u32 rhs) const {
    // The nanoseconds first: their whole seconds join the product of the seconds.
    const u64 total_nanos = static_cast<u64>(nanos_.get()) * rhs;
    u64 secs;
    if (__builtin_mul_overflow(secs_, static_cast<u64>(rhs), &secs)) return option::None;
    if (__builtin_add_overflow(secs, total_nanos / NANOS_PER_SEC, &secs)) return option::None;
    return Duration(secs, static_cast<u32>(total_nanos % NANOS_PER_SEC));
}

constexpr option::Option<Duration> Duration::checked_div(u32 rhs) const {
    if (rhs == 0) return option::None;
    // The seconds' remainder is below rhs < 2^32, so it joins the nanoseconds in 64 bits, and
    // their quotient by rhs stays below 10^9.
    const u64 extra_secs = secs_ % rhs;
    return Duration(secs_ / rhs, static_cast<u32>((extra_secs * NANOS_PER_SEC + nanos_.get()) / rhs));
}

constexpr Duration Duration::saturating_add(Duration rhs) const { return checked_add(rhs).unwrap_or(MAX); }
constexpr Duration Duration::saturating_sub(Duration rhs) const { return checked_sub(rhs).unwrap_or(ZERO); }
constexpr Duration Duration::saturating_mul(u32 rhs) const { return checked_mul(rhs).unwrap_or(MAX); }

constexpr result::Result<Duration, TryFromFloatSecsError> Duration::try_from_secs_f64(f64 secs) {
    if (secs < 0.0) return result::Err(TryFromFloatSecsError(TryFromFloatSecsErrorKind::Negative));
    // secs = mant * 2^(exp - 52) with the implicit bit in mant (a subnormal lands below 2^-31).
    constexpr u32 MANT_BITS = 52;
    constexpr u64 MANT_MASK = (u64{1} << MANT_BITS) - 1;
    const u64 bits = ::std::bit_cast<u64>(secs);
    const u64 mant = (bits & MANT_MASK) | (u64{1} << MANT_BITS);
    const i32 exp = static_cast<i32>((bits >> MANT_BITS) & 0x7FF) - 1023;
    u64 whole = 0;
    u32 nanos = 0;
    if (exp < -31) {
        // Below 2^-31 s, less than half a nanosecond.
    } else if (exp < 0) {
        // A fraction only, as 96 fractional bits (the shift is 13 to 43).
        nanos = round_nanos(static_cast<u128>(mant) << (44 + exp), 96);
    } else if (exp < static_cast<i32>(MANT_BITS)) {
        whole = mant >> (MANT_BITS - static_cast<u32>(exp));
        // The low 52 bits of mant << exp are the fraction (the wrap drops only whole seconds).
        nanos = round_nanos(static_cast<u128>((mant << exp) & MANT_MASK), MANT_BITS);
    } else if (exp < 64) {
        whole = mant << (static_cast<u32>(exp) - MANT_BITS);
    } else {
        return result::Err(TryFromFloatSecsError(TryFromFloatSecsErrorKind::OverflowOrNan));
    }
    // Rounding up to a whole second: whole is below 2^52 here, so the carry cannot overflow.
    if (nanos == NANOS_PER_SEC) {
        nanos = 0;
        ++whole;
    }
    return result::Ok(Duration(whole, nanos));
}

constexpr Duration Duration::from_secs_f64(f64 secs, panic::CallSite where) {
    auto r = try_from_secs_f64(secs);
    if (r.is_err()) [[unlikely]]
        panicking::panic(r.error_unchecked().description(), where.location());
    return r.value_unchecked();
}
constexpr Duration Duration::from_secs_f32(f32 secs, panic::CallSite where) {
    return from_secs_f64(static_cast<f64>(secs), where);
}

// Operators. They have no caller position to report, so their panics name this header's line;
// code that wants the caller's position (or no panic) uses checked_*.

// "overflow when adding durations"
constexpr Duration operator+(Duration a, Duration b) {
    option::Option<Duration> r = a.checked_add(b);
    if (r.is_none()) [[unlikely]]
        panicking::panic(Str("overflow when adding durations"), LUMO_HERE);
    return r.unwrap_unchecked();
}
// "overflow when subtracting durations" when b is longer than a.
constexpr Duration operator-(Duration a, Duration b) {
    option::Option<Duration> r = a.checked_sub(b);
    if (r.is_none()) [[unlikely]]
        panicking::panic(Str("overflow when subtracting durations"), LUMO_HERE);
    return r.unwrap_unchecked();
}
// "overflow when multiplying duration by scalar"
constexpr Duration operator*(Duration a, u32 k) {
    option::Option<Duration> r = a.checked_mul(k);
    if (r.is_none()) [[unlikely]]
        panicking::panic(Str("overflow when multiplying duration by scalar"), LUMO_HERE);
    return r.unwrap_unchecked();
}
constexpr Duration operator*(u32 k, Duration a) {
    option::Option<Duration> r = a.checked_mul(k);
    if (r.is_none()) [[unlikely]]
        panicking::panic(Str("overflow when multiplying duration by scalar"), LUMO_HERE);
    return r.unwrap_unchecked();
}
// "divide by zero error when dividing duration by scalar"
constexpr Duration operator/(Duration a, u32 k) {
    option::Option<Duration> r = a.checked_div(k);
    if (r.is_none()) [[unlikely]]
        panicking::panic(Str("divide by zero error when dividing duration by scalar"), LUMO_HERE);
    return r.unwrap_unchecked();
}
constexpr Duration& operator+=(Duration& a, Duration b) { return a = a + b; }
constexpr Duration& operator-=(Duration& a, Duration b) { return a = a - b; }
constexpr Duration& operator*=(Duration& a, u32 k) { return a = a * k; }
constexpr Duration& operator/=(Duration& a, u32 k) { return a = a / k; }

}  // namespace lumo::core::time

namespace lumo::inline LUMO_ABI::core::fmt {

// Duration: Debug picks the largest unit that is at least 1 (s, ms, µs, ns) and writes the
// value in it with up to 9 fraction digits, no trailing zeros ("1.5s", "1.000001ms", "7ns");
// a precision fixes the fraction digits, rounding half to even ({:.0?} of 2.5s is "2s", of
// 3.5s "4s"; digits past the ninth are zeros). "+" gives a sign; width, fill and alignment
// (default left) apply to the whole.
template <>
struct Debug<core::time::Duration> {
    LUMO_API static Result fmt(const core::time::Duration& d, Formatter& f);
};
template <>
struct Debug<core::time::TryFromFloatSecsErrorKind> {
    LUMO_API static Result fmt(core::time::TryFromFloatSecsErrorKind k, Formatter& f);
};
// TryFromFloatSecsError: Display pads the description; Debug is
// `TryFromFloatSecsError { kind: Negative }`.
template <>
struct Display<core::time::TryFromFloatSecsError> {
    LUMO_API static Result fmt(const core::time::TryFromFloatSecsError& e, Formatter& f);
};
template <>
struct Debug<core::time::TryFromFloatSecsError> {
    LUMO_API static Result fmt(const core::time::TryFromFloatSecsError& e, Formatter& f);
};

}  // namespace lumo::core::fmt

#pragma pop_macro("None")
