// Timespec: a reading of a Linux clock, as clock_gettime gives it: signed seconds and the
// nanoseconds of the second. Instant and SystemTime each hold one; the arithmetic of both is
// this type's.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/num/niche_types.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/time/duration.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::std::sys::pal::unix::time {

using core::time::Duration;
using core::time::NANOS_PER_SEC;

// Ordered by seconds, then nanoseconds.
class Timespec {
public:
    static const Timespec MAX;   // i64 maximum seconds, 999 999 999 ns
    static const Timespec MIN;   // i64 minimum seconds, 0 ns
    static const Timespec ZERO;  // the clock's origin (for CLOCK_REALTIME, the Unix epoch)

    // try_new(): None when tv_nsec is outside 0 to 999 999 999 (what an OS value that claims to
    // be a timestamp must hold; the I/O layer reports that as "invalid timestamp").
    static constexpr core::option::Option<Timespec> try_new(i64 tv_sec, i64 tv_nsec) {
        if (tv_nsec < 0 || tv_nsec >= static_cast<i64>(NANOS_PER_SEC)) return core::option::None;
        return Timespec(tv_sec, static_cast<u32>(tv_nsec));
    }
    // new_unchecked(): the caller guarantees tv_nsec < 10^9.
    static constexpr Timespec new_unchecked(i64 tv_sec, u32 tv_nsec) { return Timespec(tv_sec, tv_nsec); }

    // now(): clock_gettime of `clock` (a clockid_t). The calls cannot fail for the clocks the
    // library reads, so a failure panics with the unwrap message and the OS error, and a
    // nanosecond field outside the range with the "invalid timestamp" error.
    LUMO_API static Timespec now(i32 clock);

    constexpr i64 tv_sec() const { return tv_sec_; }
    constexpr u32 tv_nsec() const { return tv_nsec_.get(); }

    // sub_timespec(): Ok(self - other) when self is not earlier than other, else Err(other -
    // self); every pair of readings is at most 2^64 s apart, so both fit a Duration.
    constexpr core::result::Result<Duration, Duration> sub_timespec(const Timespec& other) const {
        if (*this < other) return core::result::Err(other.difference_from(*this));
        return core::result::Ok(difference_from(other));
    }
    // checked_add_duration(): None when the seconds leave the i64 range.
    constexpr core::option::Option<Timespec> checked_add_duration(const Duration& d) const {
        // Seconds that do not fit the signed range overflow whatever this value is.
        if (d.as_secs() > static_cast<u64>(INT64_MAX_)) return core::option::None;
        i64 secs;
        if (__builtin_add_overflow(tv_sec_, static_cast<i64>(d.as_secs()), &secs)) return core::option::None;
        u32 nsec = tv_nsec_.get() + d.subsec_nanos();
        if (nsec >= NANOS_PER_SEC) {
            nsec -= NANOS_PER_SEC;
            if (__builtin_add_overflow(secs, i64{1}, &secs)) return core::option::None;
        }
        return Timespec(secs, nsec);
    }
    // checked_sub_duration(): None when the seconds leave the i64 range.
    constexpr core::option::Option<Timespec> checked_sub_duration(const Duration& d) const {
        if (d.as_secs() > static_cast<u64>(INT64_MAX_)) return core::option::None;
        i64 secs;
        if (__builtin_sub_overflow(tv_sec_, static_cast<i64>(d.as_secs()), &secs)) return core::option::None;
        i32 nsec = static_cast<i32>(tv_nsec_.get()) - static_cast<i32>(d.subsec_nanos());
        if (nsec < 0) {
            nsec += static_cast<i32>(NANOS_PER_SEC);
            if (__builtin_sub_overflow(secs, i64{1}, &secs)) return core::option::None;
        }
        return Timespec(secs, static_cast<u32>(nsec));
    }

    friend constexpr bool operator==(const Timespec&, const Timespec&) = default;
    friend constexpr auto operator<=>(const Timespec&, const Timespec&) = default;

private:
    static constexpr i64 INT64_MAX_ = static_cast<i64>(~u64{0} >> 1);

    constexpr Timespec(i64 tv_sec, u32 tv_nsec)
        : tv_sec_(tv_sec), tv_nsec_(core::num::niche_types::Nanoseconds::new_unchecked(tv_nsec)) {}

    // difference_from(): self - earlier for earlier <= self. The seconds differ by less than
    // 2^64, so their difference is exact in u64 arithmetic (wrapping), less one on a borrow.
    constexpr Duration difference_from(const Timespec& earlier) const {
        u64 secs = static_cast<u64>(tv_sec_) - static_cast<u64>(earlier.tv_sec_);
        u32 nsec;
        if (tv_nsec_.get() >= earlier.tv_nsec_.get()) {
            nsec = tv_nsec_.get() - earlier.tv_nsec_.get();
        } else {
            secs -= 1;
            nsec = tv_nsec_.get() + NANOS_PER_SEC - earlier.tv_nsec_.get();
        }
        return Duration::new_(secs, nsec, LUMO_HERE);
    }

    i64 tv_sec_;
    core::num::niche_types::Nanoseconds tv_nsec_;
};

inline constexpr Timespec Timespec::MAX = Timespec(static_cast<i64>(~u64{0} >> 1), NANOS_PER_SEC - 1);
inline constexpr Timespec Timespec::MIN = Timespec(-static_cast<i64>(~u64{0} >> 1) - 1, 0);
inline constexpr Timespec Timespec::ZERO = Timespec(0, 0);

}  // namespace lumo::std::sys::pal::unix::time

#pragma pop_macro("None")
