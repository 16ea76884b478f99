// SystemTime: a reading of the wall clock (CLOCK_REALTIME). It may jump either way when the
// clock is set, so differences come back as results; Instant is the clock for measuring.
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
#include <lumo/core/result/result.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/sys/pal/unix/time.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::std::time {

using core::time::Duration;
using core::time::TryFromFloatSecsError;
using core::time::TryFromFloatSecsErrorKind;

// SystemTimeError: SystemTime::duration_since() was given a later time; duration() is by how
// much. Display: "second time provided was later than self".
class SystemTimeError {
public:
    explicit constexpr SystemTimeError(const Duration& d) : d_(d) {}
    constexpr Duration duration() const { return d_; }
    friend constexpr bool operator==(const SystemTimeError&, const SystemTimeError&) = default;

private:
    Duration d_;
};

class SystemTime {
    using Timespec = sys::pal::unix::time::Timespec;

public:
    static const SystemTime UNIX_EPOCH;  // 1970-01-01 00:00:00 UTC
    static const SystemTime MAX;         // i64 maximum seconds after the epoch, 999 999 999 ns
    static const SystemTime MIN;         // i64 minimum seconds (before the epoch), 0 ns

    // now(): one clock_gettime(CLOCK_REALTIME); it cannot fail, so a failure panics.
    LUMO_API static SystemTime now();

    // duration_since(): how much later this time is than `earlier`, or a SystemTimeError with
    // the amount by which `earlier` is later.
    constexpr core::result::Result<Duration, SystemTimeError> duration_since(const SystemTime& earlier) const {
        core::result::Result<Duration, Duration> r = t_.sub_timespec(earlier.t_);
        if (r.is_err()) return core::result::Err(SystemTimeError(r.error_unchecked()));
        return core::result::Ok(r.value_unchecked());
    }
    // saturating_duration_since(): the same, zero when `earlier` is later.
    constexpr Duration saturating_duration_since(const SystemTime& earlier) const {
        core::result::Result<Duration, Duration> r = t_.sub_timespec(earlier.t_);
        return r.is_ok() ? r.value_unchecked() : Duration::ZERO;
    }
    // elapsed(): now().duration_since(*this); an error when the clock now reads earlier.
    core::result::Result<Duration, SystemTimeError> elapsed() const { return now().duration_since(*this); }

    // checked_add(), checked_sub(): None outside MIN to MAX.
    constexpr core::option::Option<SystemTime> checked_add(const Duration& d) const {
        core::option::Option<Timespec> t = t_.checked_add_duration(d);
        if (t.is_none()) return core::option::None;
        return SystemTime(t.unwrap_unchecked());
    }
    constexpr core::option::Option<SystemTime> checked_sub(const Duration& d) const {
        core::option::Option<Timespec> t = t_.checked_sub_duration(d);
        if (t.is_none()) return core::option::None;
        return SystemTime(t.unwrap_unchecked());
    }
    // saturating_add(), saturating_sub(): clamped to MAX and MIN.
    constexpr SystemTime saturating_add(const Duration& d) const;
    constexpr SystemTime saturating_sub(const Duration& d) const;

    // The platform reading (file times are given as such).
    static constexpr SystemTime from_timespec(const Timespec& t) { return SystemTime(t); }
    constexpr const Timespec& as_timespec() const LUMO_LIFETIMEBOUND { return t_; }

    friend constexpr bool operator==(const SystemTime&, const SystemTime&) = default;
    friend constexpr auto operator<=>(const SystemTime&, const SystemTime&) = default;

private:
    constexpr explicit SystemTime(const Timespec& t) : t_(t) {}
    Timespec t_;
};

inline constexpr SystemTime SystemTime::UNIX_EPOCH = SystemTime(sys::pal::unix::time::Timespec::ZERO);
inline constexpr SystemTime SystemTime::MAX = SystemTime(sys::pal::unix::time::Timespec::MAX);
inline constexpr SystemTime SystemTime::MIN = SystemTime(sys::pal::unix::time::Timespec::MIN);
// UNIX_EPOCH: SystemTime::UNIX_EPOCH.
inline constexpr SystemTime UNIX_EPOCH = SystemTime::UNIX_EPOCH;

constexpr SystemTime SystemTime::saturating_add(const Duration& d) const { return checked_add(d).unwrap_or(MAX); }
constexpr SystemTime SystemTime::saturating_sub(const Duration& d) const { return checked_sub(d).unwrap_or(MIN); }

// Operators. They have no caller position to report, so their panics name this header's line;
// checked_* and saturating_* never panic.

// "overflow when adding duration to `SystemTime`"
constexpr SystemTime operator+(const SystemTime& t, const Duration& d) {
    core::option::Option<SystemTime> r = t.checked_add(d);
    if (r.is_none()) [[unlikely]]
        core::panicking::panic(Str("overflow when adding duration to `SystemTime`"), LUMO_HERE);
    return r.unwrap_unchecked();
}
// "overflow when subtracting duration from `SystemTime`"
constexpr SystemTime operator-(const SystemTime& t, const Duration& d) {
    core::option::Option<SystemTime> r = t.checked_sub(d);
    if (r.is_none()) [[unlikely]]
        core::panicking::panic(Str("overflow when subtracting duration from `SystemTime`"), LUMO_HERE);
    return r.unwrap_unchecked();
}
constexpr SystemTime& operator+=(SystemTime& t, const Duration& d) { return t = t + d; }
constexpr SystemTime& operator-=(SystemTime& t, const Duration& d) { return t = t - d; }

}  // namespace lumo::std::time

namespace lumo::inline LUMO_ABI::core::fmt {
// SystemTime: Debug is `SystemTime { tv_sec: 1700000000, tv_nsec: 5 }` (seconds since the epoch).
template <>
struct Debug<std::time::SystemTime> {
    LUMO_API static Result fmt(const std::time::SystemTime& t, Formatter& f);
};
// SystemTimeError: Display writes "second time provided was later than self" (no padding);
// Debug is `SystemTimeError(1.5s)`.
template <>
struct Display<std::time::SystemTimeError> {
    LUMO_API static Result fmt(const std::time::SystemTimeError& e, Formatter& f);
};
template <>
struct Debug<std::time::SystemTimeError> {
    LUMO_API static Result fmt(const std::time::SystemTimeError& e, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
