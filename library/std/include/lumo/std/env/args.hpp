// The command-line arguments: a snapshot of what the loader handed over, as OS strings or as
// text.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/ffi/os_str.hpp>

namespace lumo::inline LUMO_ABI::std::env {

using ::lumo::std::ffi::os_str::OsStr;
using ::lumo::std::ffi::os_str::OsString;

namespace detail {
// Range-for over an owning iterator: each item is moved out to the loop variable, not copied.
template <class Self, class Item>
class OwningRange {
public:
    struct Sentinel {};
    class Cursor {
    public:
        explicit Cursor(Self* it) : it_(it), cur_(it->next()) {}
        Item&& operator*() { return static_cast<Item&&>(cur_.unwrap_unchecked()); }
        Cursor& operator++() {
            cur_ = it_->next();
            return *this;
        }
        bool operator!=(Sentinel) const { return cur_.is_some(); }
        bool operator==(Sentinel) const { return cur_.is_none(); }

    private:
        Self* it_;
        core::option::Option<Item> cur_;
    };
    Cursor begin() { return Cursor(static_cast<Self*>(this)); }
    Sentinel end() { return Sentinel{}; }
};
}  // namespace detail

// ArgsOs: the arguments, program name first, as owned OS strings; consumed from the front or the
// back, the cursors meeting in the middle.
class LUMO_OWNER ArgsOs : public detail::OwningRange<ArgsOs, OsString> {
public:
    ArgsOs() noexcept = default;
    explicit ArgsOs(::lumo::alloc::vec::Vec<OsString>&& args) noexcept
        : args_(static_cast<::lumo::alloc::vec::Vec<OsString>&&>(args)), front_(0), back_(args_.len()) {}

    core::option::Option<OsString> next() {
        if (front_ == back_) return core::option::None;
        return static_cast<OsString&&>(args_.data()[front_++]);
    }
    core::option::Option<OsString> next_back() {
        if (front_ == back_) return core::option::None;
        return static_cast<OsString&&>(args_.data()[--back_]);
    }
    // len(): the arguments not taken yet; remaining(): those arguments, in order.
    usize len() const { return back_ - front_; }
    core::slice::Slice<OsString> remaining() const LUMO_LIFETIMEBOUND {
        return core::slice::Slice<OsString>(args_.data() + front_, back_ - front_);
    }

private:
    ::lumo::alloc::vec::Vec<OsString> args_;
    usize front_ = 0;
    usize back_ = 0;
};

// Args: the same snapshot as text. Each argument is checked as it is taken: one that is not
// UTF-8 panics with "called `Result::unwrap()` on an `Err` value: " and its Debug form.
class LUMO_OWNER Args : public detail::OwningRange<Args, ::lumo::alloc::string::String> {
public:
    Args() noexcept = default;
    explicit Args(ArgsOs&& inner) noexcept : inner_(static_cast<ArgsOs&&>(inner)) {}

    LUMO_API core::option::Option<::lumo::alloc::string::String> next();
    LUMO_API core::option::Option<::lumo::alloc::string::String> next_back();
    usize len() const { return inner_.len(); }
    const ArgsOs& inner() const LUMO_LIFETIMEBOUND { return inner_; }

private:
    ArgsOs inner_;
};

// args_os(): a snapshot of the saved arguments: empty when none were captured, else up to the
// saved count, stopping early at a null entry of the vector. A count that does not fit an
// array panics with "capacity overflow".
[[nodiscard]] LUMO_API ArgsOs args_os();

// args(): the same snapshot as text (converted when each argument is taken).
[[nodiscard]] inline Args args() { return Args(args_os()); }

}  // namespace lumo::std::env

namespace lumo::inline LUMO_ABI::core::fmt {
// "ArgsOs { inner: [\"prog\", \"a\"] }" and "Args { inner: [...] }": the arguments not taken
// yet, as OS strings.
template <>
struct Debug<::lumo::std::env::ArgsOs> {
    LUMO_API static Result fmt(const ::lumo::std::env::ArgsOs& a, Formatter& f);
};
template <>
struct Debug<::lumo::std::env::Args> {
    LUMO_API static Result fmt(const ::lumo::std::env::Args& a, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
