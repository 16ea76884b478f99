// Option<T>: a value or nothing.
#pragma once

#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/primitive.hpp>

#include <new>
#include <type_traits>
#include <utility>

#pragma GCC visibility push(default)

namespace lumo::core::option {

struct NoneType {
    explicit constexpr NoneType(int) {}
};
// None: the empty Option of any type.
inline constexpr NoneType None{0};

template <class T>
class [[nodiscard]] Option {
public:
    using value_type = T;

    constexpr Option() noexcept : some_(false), none_() {}
    constexpr Option(NoneType) noexcept : some_(false), none_() {}
    constexpr Option(const T& v) : some_(true), value_(v) {}
    constexpr Option(T&& v) : some_(true), value_(static_cast<T&&>(v)) {}
    template <class U>
        requires(!::std::is_same_v<::std::remove_cvref_t<U>, Option> && ::std::is_constructible_v<T, U &&> &&
                 !::std::is_same_v<::std::remove_cvref_t<U>, T> &&
                 !::std::is_same_v<::std::remove_cvref_t<U>, NoneType>)
    constexpr Option(U&& v) : some_(true), value_(static_cast<U&&>(v)) {}

    constexpr Option(const Option&) requires ::std::is_trivially_copy_constructible_v<T> = default;
    constexpr Option(const Option& o) requires(!::std::is_trivially_copy_constructible_v<T>) : some_(o.some_) {
        if (some_) ::new (&value_) T(o.value_);
    }
    constexpr Option(Option&&) requires ::std::is_trivially_move_constructible_v<T> = default;
    constexpr Option(Option&& o) noexcept requires(!::std::is_trivially_move_constructible_v<T>) : some_(o.some_) {
        if (some_) ::new (&value_) T(static_cast<T&&>(o.value_));
    }
    constexpr Option& operator=(const Option&) requires ::std::is_trivially_copy_assignable_v<T> &&
        ::std::is_trivially_destructible_v<T> = default;
    constexpr Option& operator=(const Option& o) requires(!(::std::is_trivially_copy_assignable_v<T> &&
                                                           ::std::is_trivially_destructible_v<T>)) {
        if (this != &o) {
            reset();
            if (o.some_) {
                ::new (&value_) T(o.value_);
                some_ = true;
            }
        }
        return *this;
    }
    constexpr Option& operator=(Option&&) requires ::std::is_trivially_move_assignable_v<T> &&
        ::std::is_trivially_destructible_v<T> = default;
    constexpr Option& operator=(Option&& o) noexcept requires(!(::std::is_trivially_move_assignable_v<T> &&
                                                               ::std::is_trivially_destructible_v<T>)) {
        if (this != &o) {
            reset();
            if (o.some_) {
                ::new (&value_) T(static_cast<T&&>(o.value_));
                some_ = true;
            }
        }
        return *this;
    }
    constexpr ~Option() requires ::std::is_trivially_destructible_v<T> = default;
    constexpr ~Option() requires(!::std::is_trivially_destructible_v<T>) { reset(); }

    constexpr bool is_some() const { return some_; }
    constexpr bool is_none() const { return !some_; }
    constexpr explicit operator bool() const { return some_; }

    // unwrap(): the value; panics with "called `Option::unwrap()` on a `None` value".
    constexpr T& unwrap(const panic::Location& loc = panic::Location::caller()) & {
        if (!some_) unwrap_failed(loc);
        return value_;
    }
    constexpr const T& unwrap(const panic::Location& loc = panic::Location::caller()) const& {
        if (!some_) unwrap_failed(loc);
        return value_;
    }
    constexpr T unwrap(const panic::Location& loc = panic::Location::caller()) && {
        if (!some_) unwrap_failed(loc);
        return static_cast<T&&>(value_);
    }
    // expect(): the value; panics with `msg`.
    constexpr T expect(str::Str msg, const panic::Location& loc = panic::Location::caller()) &&;
    constexpr const T& expect(str::Str msg, const panic::Location& loc = panic::Location::caller()) const&;

    constexpr T unwrap_or(T other) const& { return some_ ? value_ : other; }
    constexpr T unwrap_or(T other) && { return some_ ? static_cast<T&&>(value_) : static_cast<T&&>(other); }

    // Unchecked access: the caller has tested is_some().
    constexpr T& operator*() & { return value_; }
    constexpr const T& operator*() const& { return value_; }
    constexpr T&& operator*() && { return static_cast<T&&>(value_); }
    constexpr T* operator->() { return &value_; }
    constexpr const T* operator->() const { return &value_; }

    // take(): moves the value out, leaving None.
    constexpr Option take() {
        Option out(static_cast<Option&&>(*this));
        reset();
        return out;
    }
    // replace(): stores v, returning the previous value.
    constexpr Option replace(T v) {
        Option out = take();
        ::new (&value_) T(static_cast<T&&>(v));
        some_ = true;
        return out;
    }
    template <class... A>
    constexpr T& emplace(A&&... a) {
        reset();
        ::new (&value_) T(static_cast<A&&>(a)...);
        some_ = true;
        return value_;
    }

    template <class F>
    constexpr auto map(F&& f) const& -> Option<::std::invoke_result_t<F, const T&>> {
        if (some_) return f(value_);
        return None;
    }

    friend constexpr bool operator==(const Option& a, const Option& b) {
        if (a.some_ != b.some_) return false;
        return !a.some_ || a.value_ == b.value_;
    }
    friend constexpr bool operator==(const Option& a, NoneType) { return !a.some_; }

    constexpr void reset() {
        if constexpr (!::std::is_trivially_destructible_v<T>) {
            if (some_) value_.~T();
        }
        some_ = false;
    }

private:
    struct Empty {};
    bool some_;
    union {
        Empty none_;
        T value_;
    };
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
    constexpr T& operator*() const { return *ptr_; }
    constexpr T* operator->() const { return ptr_; }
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

namespace lumo::core::option {
template <class T>
constexpr T Option<T>::expect(str::Str msg, const panic::Location& loc) && {
    if (!some_) expect_failed(msg, loc);
    return static_cast<T&&>(value_);
}
template <class T>
constexpr const T& Option<T>::expect(str::Str msg, const panic::Location& loc) const& {
    if (!some_) expect_failed(msg, loc);
    return value_;
}
}  // namespace lumo::core::option

#pragma GCC visibility pop
