// Program-facing panics and assertions: panic<"...">(args...), assert_eq, assert_ne. Each
// reports the caller's location.
#pragma once

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>

#pragma GCC visibility push(default)

namespace lumo::core::panicking {

// panic<"...">(args...): panics with the formatted message. One overload per argument count,
// because the caller's location has to be a defaulted last parameter.
template <fmt::FixedString S>
[[noreturn]] void panic(const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(), loc);
}
template <fmt::FixedString S, class A0>
[[noreturn]] void panic(const A0& a0, const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(a0), loc);
}
template <fmt::FixedString S, class A0, class A1>
[[noreturn]] void panic(const A0& a0, const A1& a1, const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(a0, a1), loc);
}
template <fmt::FixedString S, class A0, class A1, class A2>
[[noreturn]] void panic(const A0& a0, const A1& a1, const A2& a2, const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(a0, a1, a2), loc);
}
template <fmt::FixedString S, class A0, class A1, class A2, class A3>
[[noreturn]] void panic(const A0& a0, const A1& a1, const A2& a2, const A3& a3, const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(a0, a1, a2, a3), loc);
}
template <fmt::FixedString S, class A0, class A1, class A2, class A3, class A4>
[[noreturn]] void panic(const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(a0, a1, a2, a3, a4), loc);
}
template <fmt::FixedString S, class A0, class A1, class A2, class A3, class A4, class A5>
[[noreturn]] void panic(const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(a0, a1, a2, a3, a4, a5), loc);
}
template <fmt::FixedString S, class A0, class A1, class A2, class A3, class A4, class A5, class A6>
[[noreturn]] void panic(const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6, const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(a0, a1, a2, a3, a4, a5, a6), loc);
}
template <fmt::FixedString S, class A0, class A1, class A2, class A3, class A4, class A5, class A6, class A7>
[[noreturn]] void panic(const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6, const A7& a7, const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(a0, a1, a2, a3, a4, a5, a6, a7), loc);
}
template <fmt::FixedString S, class A0, class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8>
[[noreturn]] void panic(const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6, const A7& a7, const A8& a8, const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(a0, a1, a2, a3, a4, a5, a6, a7, a8), loc);
}
template <fmt::FixedString S, class A0, class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9>
[[noreturn]] void panic(const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6, const A7& a7, const A8& a8, const A9& a9, const Location& loc = Location::caller()) {
    panic_fmt(fmt::format_args<S>(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9), loc);
}

// assert_eq(): panics with "assertion `left == right` failed\n  left: {left:?}\n right: {right:?}"
// unless left == right.
template <class L, class R>
void assert_eq(const L& left, const R& right, const Location& loc = Location::caller()) {
    if (!(left == right))
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, nullptr, loc);
}
// assert_ne(): the same for left != right.
template <class L, class R>
void assert_ne(const L& left, const R& right, const Location& loc = Location::caller()) {
    if (left == right)
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, nullptr, loc);
}
// assert_eq_msg<"...">(left, right, args...): with a message after "failed: ".
template <fmt::FixedString S, class L, class R>
void assert_eq_msg(const L& left, const R& right, const Location& loc = Location::caller()) {
    if (!(left == right)) {
        auto fa = fmt::format_args<S>();
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R>
void assert_ne_msg(const L& left, const R& right, const Location& loc = Location::caller()) {
    if (left == right) {
        auto fa = fmt::format_args<S>();
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0>
void assert_eq_msg(const L& left, const R& right, const A0& a0, const Location& loc = Location::caller()) {
    if (!(left == right)) {
        auto fa = fmt::format_args<S>(a0);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0>
void assert_ne_msg(const L& left, const R& right, const A0& a0, const Location& loc = Location::caller()) {
    if (left == right) {
        auto fa = fmt::format_args<S>(a0);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1>
void assert_eq_msg(const L& left, const R& right, const A0& a0, const A1& a1, const Location& loc = Location::caller()) {
    if (!(left == right)) {
        auto fa = fmt::format_args<S>(a0, a1);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1>
void assert_ne_msg(const L& left, const R& right, const A0& a0, const A1& a1, const Location& loc = Location::caller()) {
    if (left == right) {
        auto fa = fmt::format_args<S>(a0, a1);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2>
void assert_eq_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const Location& loc = Location::caller()) {
    if (!(left == right)) {
        auto fa = fmt::format_args<S>(a0, a1, a2);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2>
void assert_ne_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const Location& loc = Location::caller()) {
    if (left == right) {
        auto fa = fmt::format_args<S>(a0, a1, a2);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2, class A3>
void assert_eq_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const A3& a3, const Location& loc = Location::caller()) {
    if (!(left == right)) {
        auto fa = fmt::format_args<S>(a0, a1, a2, a3);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2, class A3>
void assert_ne_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const A3& a3, const Location& loc = Location::caller()) {
    if (left == right) {
        auto fa = fmt::format_args<S>(a0, a1, a2, a3);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2, class A3, class A4>
void assert_eq_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const Location& loc = Location::caller()) {
    if (!(left == right)) {
        auto fa = fmt::format_args<S>(a0, a1, a2, a3, a4);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2, class A3, class A4>
void assert_ne_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const Location& loc = Location::caller()) {
    if (left == right) {
        auto fa = fmt::format_args<S>(a0, a1, a2, a3, a4);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2, class A3, class A4, class A5>
void assert_eq_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const Location& loc = Location::caller()) {
    if (!(left == right)) {
        auto fa = fmt::format_args<S>(a0, a1, a2, a3, a4, a5);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2, class A3, class A4, class A5>
void assert_ne_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const Location& loc = Location::caller()) {
    if (left == right) {
        auto fa = fmt::format_args<S>(a0, a1, a2, a3, a4, a5);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2, class A3, class A4, class A5, class A6>
void assert_eq_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6, const Location& loc = Location::caller()) {
    if (!(left == right)) {
        auto fa = fmt::format_args<S>(a0, a1, a2, a3, a4, a5, a6);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2, class A3, class A4, class A5, class A6>
void assert_ne_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6, const Location& loc = Location::caller()) {
    if (left == right) {
        auto fa = fmt::format_args<S>(a0, a1, a2, a3, a4, a5, a6);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2, class A3, class A4, class A5, class A6, class A7>
void assert_eq_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6, const A7& a7, const Location& loc = Location::caller()) {
    if (!(left == right)) {
        auto fa = fmt::format_args<S>(a0, a1, a2, a3, a4, a5, a6, a7);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
template <fmt::FixedString S, class L, class R, class A0, class A1, class A2, class A3, class A4, class A5, class A6, class A7>
void assert_ne_msg(const L& left, const R& right, const A0& a0, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6, const A7& a7, const Location& loc = Location::caller()) {
    if (left == right) {
        auto fa = fmt::format_args<S>(a0, a1, a2, a3, a4, a5, a6, a7);
        fmt::Arguments msg = fa;
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, &msg, loc);
    }
}
}  // namespace lumo::core::panicking

#pragma GCC visibility pop
