// Result<T, E>: a value or an error. Build one with Ok(v), Ok() or Err(e).
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/detail/either.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str_type.hpp>

#include <new>
#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::core::result {

// Carries a success value or an error from the place it is produced to the caller that tests or
// unpacks it. Ok and Err wrap their argument in a small holder that names only its own side, and
// Result's converting constructors move the payload out of that holder into one either-storage,
// where side a means success and side b means error. The checked accessors test the side and panic
// at the caller's location on a mismatch; the unchecked ones rely on an earlier test, which is the
// order LUMO_TRY follows. A specialisation for void keeps the same interface with no success
// payload.
template <class T>
struct OkValue {
    T value;
};
// Has no member because a void one cannot be declared; Result<void, E> is built from this holder.
template <>
struct OkValue<void> {};
template <class E>
struct ErrValue {
    E error;
};

// Ok(v) / Ok(): the success side, converting to any Result whose value type accepts it.
template <class T>
constexpr OkValue<::std::decay_t<T>> Ok(T&& v) {
    // The holder owns a decayed copy: an lvalue is copied, an rvalue moved, and a string literal
    // is kept as a pointer to its characters.
    return {static_cast<T&&>(v)};
}
constexpr OkValue<void> Ok() { return {}; }
// Err(e): the failure side.
template <class E>
constexpr ErrValue<::std::decay_t<E>> Err(E&& e) {
    return {static_cast<E&&>(e)};
}

inline constexpr const char UNWRAP_MSG[] = "called `Result::unwrap()` on an `Err` value";
// Must read as a complete sentence, since Result<void, E> panics with it alone, with no value
// printed after it.
inline constexpr const char UNWRAP_ERR_MSG[] = "called `Result::unwrap_err()` on an `Ok` value";

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // Implicit, so a function can `return Ok(v);` without naming E. The constraint tests
    // constructibility, so Ok(1) also fits a Result whose T is a wider integer.
    template <class U>
        requires ::std::is_constructible_v<T, U&&>
    constexpr Result(OkValue<U>&& ok) : e_(detail::InA{}, static_cast<U&&>(ok.value)) {}
    template <class F>
        requires ::std::is_constructible_v<E, F&&>
    constexpr Result(ErrValue<F>&& err) : e_(detail::InB{}, static_cast<F&&>(err.error)) {}

    constexpr bool is_ok() const { return e_.holds_a(); }
    constexpr bool is_err() const { return !e_.holds_a(); }

    // unwrap(): the value; panics with "called `Result::unwrap()` on an `Err` value: {error:?}".
    constexpr T unwrap(const panic::Location& loc = panic::Location::caller()) && {
        // The error goes out as an untyped address plus a formatter for E. The next line reads
        // side a unconditionally, so control must not come back from here.
        if (!e_.holds_a()) unwrap_failed(UNWRAP_MSG, &e_.storage.b, &fmt::debug_erased<E>, loc);
        return static_cast<T&&>(e_.storage.a);
    }
    // Lends the value in place; the reference lasts no longer than this Result.
    constexpr const T& unwrap(const panic::Location& loc = panic::Location::caller()) const& {
        if (!e_.holds_a()) unwrap_failed(UNWRAP_MSG, &e_.storage.b, &fmt::debug_erased<E>, loc);
        return e_.storage.a;
    }
    // expect(): the value; panics with "{msg}: {error:?}".
    constexpr T expect(str::Str msg, const panic::Location& loc = panic::Location::caller()) && {
        if (!e_.holds_a()) unwrap_failed(msg, &e_.storage.b, &fmt::debug_erased<E>, loc);
        return static_cast<T&&>(e_.storage.a);
    }
    // unwrap_err(): the error; panics with the value's Debug when it is a success.
    constexpr E unwrap_err(const panic::Location& loc = panic::Location::caller()) && {
        if (e_.holds_a()) unwrap_failed(UNWRAP_ERR_MSG, &e_.storage.a, &fmt::debug_erased<T>, loc);
        return static_cast<E&&>(e_.storage.b);
    }
    constexpr const E& unwrap_err(const panic::Location& loc = panic::Location::caller()) const& {
        if (e_.holds_a()) unwrap_failed(UNWRAP_ERR_MSG, &e_.storage.a, &fmt::debug_erased<T>, loc);
        return e_.storage.b;
    }
    // `other` is built by the caller even on success; only the chosen one of the two is moved into
    // the return value.
    constexpr T unwrap_or(T other) && { return e_.holds_a() ? static_cast<T&&>(e_.storage.a) : static_cast<T&&>(other); }

    constexpr option::Option<T> ok() && {
        // Moves the payload out but leaves the side unchanged, so is_ok() still answers true
        // afterwards over a moved-from value.
        if (e_.holds_a()) return static_cast<T&&>(e_.storage.a);
        return option::None;
    }
    constexpr option::Option<E> err() && {
        if (!e_.holds_a()) return static_cast<E&&>(e_.storage.b);
        return option::None;
    }

    // value_unchecked(), error_unchecked(): the caller has tested is_ok() / is_err().
    constexpr T& value_unchecked() & { return e_.storage.a; }
    constexpr const T& value_unchecked() const& { return e_.storage.a; }
    // Yields a reference into this Result, not a new object, so it must be used before the Result
    // is destroyed.
    constexpr T&& value_unchecked() && { return static_cast<T&&>(e_.storage.a); }
    constexpr E& error_unchecked() & { return e_.storage.b; }
    constexpr const E& error_unchecked() const& { return e_.storage.b; }
    constexpr E&& error_unchecked() && { return static_cast<E&&>(e_.storage.b); }

    friend constexpr bool operator==(const Result& a, const Result& b) {
        // Settles mixed sides first, so the next line reads only payloads that both exist: Ok(1)
        // and Err(1) differ even when T and E are the same type.
        if (a.e_.holds_a() != b.e_.holds_a()) return false;
        return a.e_.holds_a() ? a.e_.storage.a == b.e_.storage.a : a.e_.storage.b == b.e_.storage.b;
    }

private:
    // Side a is the value and side b the error; holds_a() must be consulted before either storage
    // member is read.
    detail::EitherOf<T, E> e_;
};

// Result<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr Result(OkValue<void>) : e_(detail::InA{}) {}
    template <class F>
        requires ::std::is_constructible_v<E, F&&>
    constexpr Result(ErrValue<F>&& err) : e_(detail::InB{}, static_cast<F&&>(err.error)) {}

    constexpr bool is_ok() const { return e_.holds_a(); }
    constexpr bool is_err() const { return !e_.holds_a(); }

    constexpr void unwrap(const panic::Location& loc = panic::Location::caller()) const {
        if (!e_.holds_a()) unwrap_failed(UNWRAP_MSG, &e_.storage.b, &fmt::debug_erased<E>, loc);
    }
    constexpr void expect(str::Str msg, const panic::Location& loc = panic::Location::caller()) const {
        if (!e_.holds_a()) unwrap_failed(msg, &e_.storage.b, &fmt::debug_erased<E>, loc);
    }
    constexpr const E& unwrap_err(const panic::Location& loc = panic::Location::caller()) const {
        // There is no success value to format, so the plain panic is used in place of
        // unwrap_failed.
        if (e_.holds_a()) core::panicking::panic(UNWRAP_ERR_MSG, loc);
        return e_.storage.b;
    }
    constexpr option::Option<E> err() && {
        if (!e_.holds_a()) return static_cast<E&&>(e_.storage.b);
        return option::None;
    }
    // Lets LUMO_TRY end in the same call for void results, making the whole expression void.
    constexpr void value_unchecked() const {}
    constexpr E& error_unchecked() & { return e_.storage.b; }
    constexpr const E& error_unchecked() const& { return e_.storage.b; }
    constexpr E&& error_unchecked() && { return static_cast<E&&>(e_.storage.b); }

    friend constexpr bool operator==(const Result& a, const Result& b) {
        if (a.e_.holds_a() != b.e_.holds_a()) return false;
        // Two successes are equal with nothing to compare; the errors are read only when both
        // sides hold one.
        return a.e_.holds_a() || a.e_.storage.b == b.e_.storage.b;
    }

private:
    // Nothing stands in for void on side a, so the side test works as in the general template.
    detail::EitherOf<detail::Nothing, E> e_;
};

}  // namespace lumo::core::result

// LUMO_TRY(expr): the value of a successful result; returns the error from the enclosing
// function otherwise (the language's `?`).
#define LUMO_TRY(...)                                                                          \
    ({                                                                                         \
        auto&& lumo_try_r_ = (__VA_ARGS__);                                                    \
        if (lumo_try_r_.is_err())                                                              \
            return ::lumo::core::result::Err(static_cast<decltype(lumo_try_r_)&&>(lumo_try_r_).error_unchecked()); \
        static_cast<decltype(lumo_try_r_)&&>(lumo_try_r_).value_unchecked();                   \
    })


#pragma pop_macro("None")
