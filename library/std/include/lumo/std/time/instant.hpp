// Instant: a reading of the monotonic clock (CLOCK_MONOTONIC), for measuring how long something
// took. Readings never go backwards within a process; they mean nothing across processes or
// boots.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/sys/pal/unix/time.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::std::time {

using core::time::Duration;
using core::time::TryFromFloatSecsError;
using core::time::TryFromFloatSecsErrorKind;

class Instant {
    using Timespec = sys::pal::unix::time::Timespec;

public:
    // now(): one clock_gettime(CLOCK_MONOTONIC); it cannot fail, so a failure panics.
    LUMO_API static Instant now();

    // checked_duration_since(): how much later this reading is than `earlier`; None when
    // `earlier` is in fact later.
    constexpr core::option::Option<Duration> checked_duration_since(const Instant& earlier) const {
        return t_.sub_timespec(earlier.t_).ok();
    }
    // saturating_duration_since(), duration_since(): the same, zero when `earlier` is later.
    constexpr Duration saturating_duration_since(const Instant& earlier) const {
        return checked_duration_since(earlier).unwrap_or(Duration::ZERO);
    }
    constexpr Duration duration_since(const Instant& earlier) const { return saturating_duration_since(earlier); }
    // elapsed(): the time since this reading (now() minus it, zero if it lies ahead).
    Duration elapsed() const { return now().saturating_duration_since(*this); }

    // checked_add(), checked_sub(): None when the result leaves the clock's range.
    constexpr core::option::Option<Instant> checked_add(const Duration& d) const {
        core::option::Option<Timespec> t = t_.checked_add_duration(d);
        if (t.is_none()) return core::option::None;
        return Instant(t.unwrap_unchecked());
    }
    constexpr core::option::Option<Instant> checked_sub(const Duration& d) const {
        core::option::Option<Timespec> t = t_.checked_sub_duration(d);
        if (t.is_none()) return core::option::None;
        return Instant(t.unwrap_unchecked());
    }

    // The platform reading, for code that hands it to the OS (futex and condition time-outs).
    static constexpr Instant from_timespec(const Timespec& t) { return Instant(t); }
    constexpr const Timespec& as_timespec() const LUMO_LIFETIMEBOUND { return t_; }

    friend constexpr bool operator==(const Instant&, const Instant&) = default;
    friend constexpr auto operator<=>(const Instant&, const Instant&) = default;

private:
    constexpr explicit Instant(const Timespec& t) : t_(t) {}
    Timespec t_;
};

// Operators. They have no caller position to report, so their panics name this header's line;
// checked_add / checked_sub never panic.

// "overflow when adding duration to instant"
constexpr Instant operator+(const Instant& t, const Duration& d) {
    core::option::Option<Instant> r = t.checked_add(d);
    if (r.is_none()) [[unlikely]]
        core::panicking::panic(Str("overflow when adding duration to instant"), LUMO_HERE);
    return r.unwrap_unchecked();
}
// "overflow when subtracting duration from instant"
constexpr Instant operator-(const Instant& t, const Duration& d) {
    core::option::Option<Instant> r = t.checked_sub(d);
    if (r.is_none()) [[unlikely]]
        core::panicking::panic(Str("overflow when subtracting duration from instant"), LUMO_HERE);
    return r.unwrap_unchecked();
}
constexpr Instant& operator+=(Instant& t, const Duration& d) { return t = t + d; }
constexpr Instant& operator-=(Instant& t, const Duration& d) { return t = t - d; }
// Instant - Instant: saturating_duration_since(); zero, never a panic, when b is later.
constexpr Duration operator-(const Instant& a, const Instant& b) { return a.saturating_duration_since(b); }

}  // namespace lumo::std::time

namespace lumo::inline LUMO_ABI::core::fmt {
// Instant: Debug is `Instant { tv_sec: 1234, tv_nsec: 5678 }`.
template <>
struct Debug<std::time::Instant> {
    LUMO_API static Result fmt(const std::time::Instant& t, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
