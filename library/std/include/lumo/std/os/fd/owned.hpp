// OwnedFd and BorrowedFd: a file descriptor with exactly one owner, and the same number lent
// out. Neither is ever -1, so an Option<OwnedFd> is one 32-bit word with -1 for None.
//
// Every descriptor-holding type offers the same raw conversions: as_fd() (lend a BorrowedFd),
// as_raw_fd() (the number), into_raw_fd() (give up ownership of the number) and from_raw_fd()
// (take ownership of a number; -1 panics with "fd != -1").
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/detail/either.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/fmt/num.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>

#include <utility>

namespace lumo::inline LUMO_ABI::std::os::fd {

using RawFd = i32;

namespace detail {
// "fd != -1"
[[noreturn]] LUMO_API void fd_is_minus_one(const core::panic::Location& loc);
// close(): closes the descriptor, ignoring the result.
LUMO_API void close(RawFd fd);
}  // namespace detail

class OwnedFd;

// BorrowedFd: a descriptor number without ownership, valid while its owner lives.
class LUMO_VIEW BorrowedFd {
public:
    // borrow_raw(): lends a number whose owner outlives the value; -1 panics with "fd != -1".
    static constexpr BorrowedFd borrow_raw(RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        if (fd == -1) detail::fd_is_minus_one(loc);
        return BorrowedFd(fd);
    }

    constexpr BorrowedFd as_fd() const { return *this; }
    constexpr RawFd as_raw_fd() const { return fd_; }
    // try_clone_to_owned(): a new descriptor for the same open file (fcntl F_DUPFD_CLOEXEC with
    // minimum 3): close-on-exec, never 0, 1 or 2.
    LUMO_API core::io::Result<OwnedFd> try_clone_to_owned() const;

    friend constexpr bool operator==(BorrowedFd a, BorrowedFd b) { return a.fd_ == b.fd_; }

private:
    constexpr explicit BorrowedFd(RawFd fd) : fd_(fd) {}
    RawFd fd_;
};

// OwnedFd: owns a descriptor; destroying it closes the descriptor once (the result is
// ignored). Moving it moves the ownership.
class LUMO_OWNER OwnedFd {
public:
    // from_raw_fd(): takes ownership of an open descriptor; -1 panics with "fd != -1".
    static OwnedFd from_raw_fd(RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        if (fd == -1) detail::fd_is_minus_one(loc);
        return OwnedFd(fd);
    }

    OwnedFd(OwnedFd&& o) noexcept : fd_(::std::exchange(o.fd_, -1)) {}
    // Takes the source before closing the old descriptor.
    OwnedFd& operator=(OwnedFd&& o) noexcept {
        RawFd taken = ::std::exchange(o.fd_, -1);
        RawFd old = ::std::exchange(fd_, taken);
        if (old != -1 && old != taken) detail::close(old);
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd_ != -1) detail::close(fd_);
    }

    BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return BorrowedFd::borrow_raw(fd_, LUMO_HERE); }
    RawFd as_raw_fd() const { return fd_; }
    // into_raw_fd(): gives up ownership: nothing closes the number afterwards.
    RawFd into_raw_fd() && { return ::std::exchange(fd_, -1); }
    // try_clone(): as BorrowedFd::try_clone_to_owned().
    core::io::Result<OwnedFd> try_clone() const { return as_fd().try_clone_to_owned(); }

private:
    friend struct core::detail::Niche<OwnedFd>;
    explicit OwnedFd(RawFd fd) : fd_(fd) {}
    RawFd fd_;
};

}  // namespace lumo::std::os::fd

namespace lumo::inline LUMO_ABI::core::detail {
template <>
struct Niche<::lumo::std::os::fd::OwnedFd> {
    static constexpr bool value = true;
    static ::lumo::std::os::fd::OwnedFd none() { return ::lumo::std::os::fd::OwnedFd(-1); }
    static constexpr bool is_none(const ::lumo::std::os::fd::OwnedFd& fd) { return fd.fd_ == -1; }
};
}  // namespace lumo::core::detail

namespace lumo::inline LUMO_ABI::core::fmt {
// OwnedFd { fd: 3 } and BorrowedFd { fd: 3 }.
template <>
struct Debug<::lumo::std::os::fd::OwnedFd> {
    static Result fmt(const ::lumo::std::os::fd::OwnedFd& fd, Formatter& f) {
        i32 n = fd.as_raw_fd();
        return f.debug_struct_field1_finish("OwnedFd", "fd", n);
    }
};
template <>
struct Debug<::lumo::std::os::fd::BorrowedFd> {
    static Result fmt(const ::lumo::std::os::fd::BorrowedFd& fd, Formatter& f) {
        i32 n = fd.as_raw_fd();
        return f.debug_struct_field1_finish("BorrowedFd", "fd", n);
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
