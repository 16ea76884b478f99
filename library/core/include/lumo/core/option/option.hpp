// Option<T>: a value or nothing.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/detail/either.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/core/primitive.hpp>

#include <lumo/core/detail/construct.hpp>

#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::core::option {

struct NoneType {
    explicit constexpr NoneType(int) {}
};
// None: the empty Option of any type.
inline constexpr NoneType None{0};

template <class T>
class [[nodiscard]] Option {
public:
    using value_type = T;

    constexpr Option() noexcept : e_(detail::InB{}) {}
    constexpr Option(NoneType) noexcept : e_(detail::InB{}) {}
    constexpr Option(const T& v) : e_(detail::InA{}, v) {}
    constexpr Option(T&& v) : e_(detail::InA{}, static_cast<T&&>(v)) {}
    template <class U>
        requires(!::std::is_same_v<::std::remove_cvref_t<U>, Option> && ::std::is_constructible_v<T, U &&> &&
                 !::std::is_same_v<::std::remove_cvref_t<U>, T> &&
                 !::std::is_same_v<::std::remove_cvref_t<U>, NoneType>)
    constexpr Option(U&& v) : e_(detail::InA{}, static_cast<U&&>(v)) {}

    constexpr bool is_some() const { return e_.holds_a(); }
    constexpr bool is_none() const { return !e_.holds_a(); }
    constexpr explicit operator bool() const { return e_.holds_a(); }

    // unwrap(): the value; panics with "called `Option::unwrap()` on a `None` value".
    constexpr T& unwrap(const panic::Location& loc = panic::Location::caller()) & {
        if (!e_.holds_a()) unwrap_failed(loc);
        return e_.storage.a;
    }
    constexpr const T& unwrap(const panic::Location& loc = panic::Location::caller()) const& {
        if (!e_.holds_a()) unwrap_failed(loc);
        return e_.storage.a;
    }
    constexpr T unwrap(const panic::Location& loc = panic::Location::caller()) && {
        if (!e_.holds_a()) unwrap_failed(loc);
        return static_cast<T&&>(e_.storage.a);
    }
    // expect(): the value; panics with `msg`.
    constexpr T expect(str::Str msg, const panic::Location& loc = panic::Location::caller()) && {
        if (!e_.holds_a()) expect_failed(msg, loc);
        return static_cast<T&&>(e_.storage.a);
    }
    constexpr const T& expect(str::Str msg, const panic::Location& loc = panic::Location::caller()) const& {
        if (!e_.holds_a()) expect_failed(msg, loc);
        return e_.storage.a;
    }

    constexpr T unwrap_or(T other) const& { return e_.holds_a() ? e_.storage.a : other; }
    constexpr T unwrap_or(T other) && { return e_.holds_a() ? static_cast<T&&>(e_.storage.a) : static_cast<T&&>(other); }

    // operator* and operator->: the value, checked as unwrap() checks; an operator has no caller
    // position to report, so a None reports this header's line.
    constexpr T& operator*() & {
        if (!e_.holds_a()) unwrap_failed(LUMO_HERE);
        return e_.storage.a;
    }
    constexpr const T& operator*() const& {
        if (!e_.holds_a()) unwrap_failed(LUMO_HERE);
        return e_.storage.a;
    }
    constexpr T&& operator*() && {
        if (!e_.holds_a()) unwrap_failed(LUMO_HERE);
        return static_cast<T&&>(e_.storage.a);
    }
    constexpr T* operator->() { return &**this; }
    constexpr const T* operator->() const { return &**this; }
    // unwrap_unchecked(): the value; the caller has tested is_some().
    constexpr T& unwrap_unchecked() & { return e_.storage.a; }
    constexpr const T& unwrap_unchecked() const& { return e_.storage.a; }
    constexpr T&& unwrap_unchecked() && { return static_cast<T&&>(e_.storage.a); }

    // take(): moves the value out, leaving None.
    constexpr Option take() {
        Option out(static_cast<Option&&>(*this));
        reset();
        return out;
    }
    // replace(): stores v, returning the previous value.
    constexpr Option replace(T v) {
        Option out = take();
        emplace(static_cast<T&&>(v));
        return out;
    }
    // emplace(): destroys the value held, if any, and holds T(a...). The arguments must not
    // belong to the value held (they are read after it is gone); assignment has no such limit.
    template <class... A>
    constexpr T& emplace(A&&... a) {
        reset();
        ::std::construct_at(&e_, detail::InA{}, static_cast<A&&>(a)...);
        return e_.storage.a;
    }
    // reset(): destroys the value held, if any, leaving None.
    constexpr void reset() {
        ::std::destroy_at(&e_);
        ::std::construct_at(&e_, detail::InB{});
    }

    template <class F>
    constexpr auto map(F&& f) const& -> Option<::std::invoke_result_t<F, const T&>> {
        if (e_.holds_a()) return f(e_.storage.a);
        return None;
    }

    friend constexpr bool operator==(const Option& a, const Option& b) {
        if (a.e_.holds_a() != b.e_.holds_a()) return false;
        return !a.e_.holds_a() || a.e_.storage.a == b.e_.storage.a;
    }
    friend constexpr bool operator==(const Option& a, NoneType) { return !a.e_.holds_a(); }

private:
    detail::EitherOf<T, detail::Nothing> e_;
};

// Option<T&>: a borrowed value or nothing, stored as a pointer.
template <class T>
class [[nodiscard]] Option<T&> {
public:
    constexpr Option() noexcept : ptr_(nullptr) {}
    constexpr Option(NoneType) noexcept : ptr_(nullptr) {}
    constexpr Option(T& v) noexcept : ptr_(&v) {}
    constexpr bool is_some() const { return ptr_ != nullptr; }
    constexpr bool is_none() const { return ptr_ == nullptr; }
    constexpr explicit operator bool() const { return ptr_ != nullptr; }
    constexpr T& unwrap(const panic::Location& loc = panic::Location::caller()) const {
        if (!ptr_) unwrap_failed(loc);
        return *ptr_;
    }
    constexpr T& operator*() const {
        if (!ptr_) unwrap_failed(LUMO_HERE);
        return *ptr_;
    }
    constexpr T* operator->() const { return &**this; }
    constexpr T& unwrap_unchecked() const { return *ptr_; }
    friend constexpr bool operator==(const Option& a, NoneType) { return a.ptr_ == nullptr; }

private:
    T* ptr_;
};

// Some(v): an Option holding v.
template <class T>
constexpr Option<::std::decay_t<T>> Some(T&& v) {
    return Option<::std::decay_t<T>>(static_cast<T&&>(v));
}

}  // namespace lumo::core::option


#pragma pop_macro("None")
