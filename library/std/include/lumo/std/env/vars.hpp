// Environment variables: one looked up, set or removed, or all of them as a snapshot. Every
// access goes through the environment lock (std::sys::env::unix).
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/std/env/args.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/sys/env/unix.hpp>

#include <utility>

namespace lumo::inline LUMO_ABI::std::env {

// VarError: why var() gave no text: the variable is not set, or its value is not UTF-8 (the
// value is kept).
class VarError {
public:
    enum class Kind : u8 { NotPresent, NotUnicode };

    static VarError not_present() { return VarError(); }
    static VarError not_unicode(OsString value) { return VarError(static_cast<OsString&&>(value)); }

    Kind kind() const { return value_.is_some() ? Kind::NotUnicode : Kind::NotPresent; }
    // not_unicode_value(): the raw value of a NotUnicode error.
    const core::option::Option<OsString>& not_unicode_value() const LUMO_LIFETIMEBOUND { return value_; }

private:
    VarError() = default;
    explicit VarError(OsString&& v) : value_(static_cast<OsString&&>(v)) {}
    core::option::Option<OsString> value_;
};

// var(): the value of `key` as text: NotPresent when it is absent (or the name holds a NUL
// byte), NotUnicode with the bytes when they are not UTF-8. The valid value is the looked-up
// copy itself, not a second one.
[[nodiscard]] LUMO_API core::result::Result<::lumo::alloc::string::String, VarError> var(OsStr key);

// var_os(): the value of `key` as it is; None when absent or when the name holds a NUL byte.
[[nodiscard]] inline core::option::Option<OsString> var_os(OsStr key) { return sys::env::unix::getenv(key); }

// set_var(): sets `key` to `value`; panics with "failed to set environment variable `{key:?}`
// to `{value:?}`: {error}" at the caller when the C library or the NUL check refuses.
LUMO_API void set_var(OsStr key, OsStr value, const core::panic::Location& loc = core::panic::Location::caller());

// remove_var(): removes `key`; panics with "failed to remove environment variable `{key:?}`:
// {error}" at the caller on a refusal.
LUMO_API void remove_var(OsStr key, const core::panic::Location& loc = core::panic::Location::caller());

// VarsOs: a snapshot of every variable as (name, value) OS strings, in the C library's order,
// from the front or the back.
class LUMO_OWNER VarsOs : public detail::OwningRange<VarsOs, sys::env::unix::EnvPair> {
public:
    VarsOs() noexcept = default;
    explicit VarsOs(sys::env::unix::Env&& inner) noexcept : inner_(static_cast<sys::env::unix::Env&&>(inner)) {}
    core::option::Option<sys::env::unix::EnvPair> next() { return inner_.next(); }
    core::option::Option<sys::env::unix::EnvPair> next_back() { return inner_.next_back(); }
    usize len() const { return inner_.len(); }
    const sys::env::unix::Env& inner() const LUMO_LIFETIMEBOUND { return inner_; }

private:
    sys::env::unix::Env inner_;
};

// TextPair: a variable as text, name first.
using TextPair = ::std::pair<::lumo::alloc::string::String, ::lumo::alloc::string::String>;

// Vars: the same snapshot as text. The name, then the value, is checked as each pair is taken:
// bytes that are not UTF-8 panic with "called `Result::unwrap()` on an `Err` value: " and their
// Debug form.
class LUMO_OWNER Vars : public detail::OwningRange<Vars, TextPair> {
public:
    Vars() noexcept = default;
    explicit Vars(VarsOs&& inner) noexcept : inner_(static_cast<VarsOs&&>(inner)) {}
    LUMO_API core::option::Option<TextPair> next();
    LUMO_API core::option::Option<TextPair> next_back();
    usize len() const { return inner_.len(); }
    const VarsOs& inner() const LUMO_LIFETIMEBOUND { return inner_; }

private:
    VarsOs inner_;
};

// vars_os(), vars(): the snapshot of the whole environment (sys::env::unix::env(): which
// entries count and how they are cut).
[[nodiscard]] inline VarsOs vars_os() { return VarsOs(sys::env::unix::env()); }
[[nodiscard]] inline Vars vars() { return Vars(vars_os()); }

}  // namespace lumo::std::env

namespace lumo::inline LUMO_ABI::core::fmt {
// "environment variable not found"; "environment variable was not valid unicode: {value:?}".
template <>
struct Display<::lumo::std::env::VarError> {
    LUMO_API static Result fmt(const ::lumo::std::env::VarError& e, Formatter& f);
};
// NotPresent, NotUnicode("...").
template <>
struct Debug<::lumo::std::env::VarError> {
    LUMO_API static Result fmt(const ::lumo::std::env::VarError& e, Formatter& f);
};
// "VarsOs { inner: [(\"K\", \"V\"), ...] }", "Vars { inner: [...] }": the pairs not taken yet.
template <>
struct Debug<::lumo::std::env::VarsOs> {
    LUMO_API static Result fmt(const ::lumo::std::env::VarsOs& v, Formatter& f);
};
template <>
struct Debug<::lumo::std::env::Vars> {
    LUMO_API static Result fmt(const ::lumo::std::env::Vars& v, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
