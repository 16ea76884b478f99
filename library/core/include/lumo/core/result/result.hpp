// Result<T, E>: a value or an error. Build one with Ok(v), Ok() or Err(e).
#pragma once

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str.hpp>

#include <new>
#include <type_traits>
#include <utility>

#pragma GCC visibility push(default)

namespace lumo::core::result {

template <class T>
struct OkValue {
    T value;
};
template <>
struct OkValue<void> {};
template <class E>
struct ErrValue {
    E error;
};

// Ok(v) / Ok(): the success side, converting to any Result whose value type accepts it.
template <class T>
constexpr OkValue<::std::decay_t<T>> Ok(T&& v) {
    return {static_cast<T&&>(v)};
}
constexpr OkValue<void> Ok() { return {}; }
// Err(e): the failure side.
template <class E>
constexpr ErrValue<::std::decay_t<E>> Err(E&& e) {
    return {static_cast<E&&>(e)};
}

inline constexpr const char UNWRAP_MSG[] = "called `Result::unwrap()` on an `Err` value";
inline constexpr const char UNWRAP_ERR_MSG[] = "called `Result::unwrap_err()` on an `Ok` value";

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    template <class U>
        requires ::std::is_constructible_v<T, U&&>
    constexpr Result(OkValue<U>&& ok) : ok_(true), value_(static_cast<U&&>(ok.value)) {}
    template <class F>
        requires ::std::is_constructible_v<E, F&&>
    constexpr Result(ErrValue<F>&& err) : ok_(false), error_(static_cast<F&&>(err.error)) {}

    constexpr Result(const Result&) requires(::std::is_trivially_copy_constructible_v<T> &&
                                             ::std::is_trivially_copy_constructible_v<E>) = default;
    constexpr Result(const Result& o) requires(!(::std::is_trivially_copy_constructible_v<T> &&
                                                 ::std::is_trivially_copy_constructible_v<E>))
        : ok_(o.ok_) {
        if (ok_) ::new (&value_) T(o.value_);
        else ::new (&error_) E(o.error_);
    }
    constexpr Result(Result&&) requires(::std::is_trivially_move_constructible_v<T> &&
                                        ::std::is_trivially_move_constructible_v<E>) = default;
    constexpr Result(Result&& o) noexcept requires(!(::std::is_trivially_move_constructible_v<T> &&
                                                     ::std::is_trivially_move_constructible_v<E>))
        : ok_(o.ok_) {
        if (ok_) ::new (&value_) T(static_cast<T&&>(o.value_));
        else ::new (&error_) E(static_cast<E&&>(o.error_));
    }
    constexpr Result& operator=(Result o) noexcept {
        destroy();
        ok_ = o.ok_;
        if (ok_) ::new (&value_) T(static_cast<T&&>(o.value_));
        else ::new (&error_) E(static_cast<E&&>(o.error_));
        return *this;
    }
    constexpr ~Result() requires(::std::is_trivially_destructible_v<T> && ::std::is_trivially_destructible_v<E>) =
        default;
    constexpr ~Result() requires(!(::std::is_trivially_destructible_v<T> && ::std::is_trivially_destructible_v<E>)) {
        destroy();
    }

    constexpr bool is_ok() const { return ok_; }
    constexpr bool is_err() const { return !ok_; }

    // unwrap(): the value; panics with "called `Result::unwrap()` on an `Err` value: {error:?}".
    constexpr T unwrap(const panic::Location& loc = panic::Location::caller()) && {
        if (!ok_) unwrap_failed(UNWRAP_MSG, &error_, &fmt::debug_erased<E>, loc);
        return static_cast<T&&>(value_);
    }
    constexpr const T& unwrap(const panic::Location& loc = panic::Location::caller()) const& {
        if (!ok_) unwrap_failed(UNWRAP_MSG, &error_, &fmt::debug_erased<E>, loc);
        return value_;
    }
    // expect(): the value; panics with "{msg}: {error:?}".
    constexpr T expect(str::Str msg, const panic::Location& loc = panic::Location::caller()) && {
        if (!ok_) unwrap_failed(msg, &error_, &fmt::debug_erased<E>, loc);
        return static_cast<T&&>(value_);
    }
    // unwrap_err(): the error; panics with the value's Debug when it is a success.
    constexpr E unwrap_err(const panic::Location& loc = panic::Location::caller()) && {
        if (ok_) unwrap_failed(UNWRAP_ERR_MSG, &value_, &fmt::debug_erased<T>, loc);
        return static_cast<E&&>(error_);
    }
    constexpr const E& unwrap_err(const panic::Location& loc = panic::Location::caller()) const& {
        if (ok_) unwrap_failed(UNWRAP_ERR_MSG, &value_, &fmt::debug_erased<T>, loc);
        return error_;
    }
    constexpr T unwrap_or(T other) && { return ok_ ? static_cast<T&&>(value_) : static_cast<T&&>(other); }

    constexpr option::Option<T> ok() && {
        if (ok_) return static_cast<T&&>(value_);
        return option::None;
    }
    constexpr option::Option<E> err() && {
        if (!ok_) return static_cast<E&&>(error_);
        return option::None;
    }

    // Unchecked access: the caller has tested is_ok() / is_err().
    constexpr T& value() & { return value_; }
    constexpr const T& value() const& { return value_; }
    constexpr T&& value() && { return static_cast<T&&>(value_); }
    constexpr E& error() & { return error_; }
    constexpr const E& error() const& { return error_; }
    constexpr E&& error() && { return static_cast<E&&>(error_); }

    friend constexpr bool operator==(const Result& a, const Result& b) {
        if (a.ok_ != b.ok_) return false;
        return a.ok_ ? a.value_ == b.value_ : a.error_ == b.error_;
    }

private:
    constexpr void destroy() {
        if (ok_) value_.~T();
        else error_.~E();
    }
    bool ok_;
    union {
        T value_;
        E error_;
    };
};

// Result<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr Result(OkValue<void>) : ok_(true), none_() {}
    template <class F>
        requires ::std::is_constructible_v<E, F&&>
    constexpr Result(ErrValue<F>&& err) : ok_(false), error_(static_cast<F&&>(err.error)) {}

    constexpr Result(const Result&) requires ::std::is_trivially_copy_constructible_v<E> = default;
    constexpr Result(const Result& o) requires(!::std::is_trivially_copy_constructible_v<E>) : ok_(o.ok_), none_() {
        if (!ok_) ::new (&error_) E(o.error_);
    }
    constexpr Result(Result&&) requires ::std::is_trivially_move_constructible_v<E> = default;
    constexpr Result(Result&& o) noexcept requires(!::std::is_trivially_move_constructible_v<E>)
        : ok_(o.ok_), none_() {
        if (!ok_) ::new (&error_) E(static_cast<E&&>(o.error_));
    }
    constexpr Result& operator=(const Result&) requires ::std::is_trivially_copy_assignable_v<E> = default;
    constexpr Result& operator=(Result&&) requires ::std::is_trivially_move_assignable_v<E> = default;
    constexpr ~Result() requires ::std::is_trivially_destructible_v<E> = default;
    constexpr ~Result() requires(!::std::is_trivially_destructible_v<E>) {
        if (!ok_) error_.~E();
    }

    constexpr bool is_ok() const { return ok_; }
    constexpr bool is_err() const { return !ok_; }

    constexpr void unwrap(const panic::Location& loc = panic::Location::caller()) const {
        if (!ok_) unwrap_failed(UNWRAP_MSG, &error_, &fmt::debug_erased<E>, loc);
    }
    constexpr void expect(str::Str msg, const panic::Location& loc = panic::Location::caller()) const {
        if (!ok_) unwrap_failed(msg, &error_, &fmt::debug_erased<E>, loc);
    }
    constexpr const E& unwrap_err(const panic::Location& loc = panic::Location::caller()) const {
        if (ok_) core::panicking::panic(UNWRAP_ERR_MSG, loc);
        return error_;
    }
    constexpr void value() const {}
    constexpr E& error() & { return error_; }
    constexpr const E& error() const& { return error_; }
    constexpr E&& error() && { return static_cast<E&&>(error_); }

    friend constexpr bool operator==(const Result& a, const Result& b) {
        if (a.ok_ != b.ok_) return false;
        return a.ok_ || a.error_ == b.error_;
    }

private:
    struct Empty {};
    bool ok_;
    union {
        Empty none_;
        E error_;
    };
};

}  // namespace lumo::core::result

// LUMO_TRY(expr): the value of a successful result; returns the error from the enclosing
// function otherwise (the language's `?`).
#define LUMO_TRY(...)                                                                          \
    ({                                                                                         \
        auto&& lumo_try_r_ = (__VA_ARGS__);                                                    \
        if (lumo_try_r_.is_err())                                                              \
            return ::lumo::core::result::Err(static_cast<decltype(lumo_try_r_)&&>(lumo_try_r_).error()); \
        static_cast<decltype(lumo_try_r_)&&>(lumo_try_r_).value();                             \
    })

#pragma GCC visibility pop

