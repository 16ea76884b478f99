// The error capability: what a value must offer to be carried as an error object (inside an
// io::Error, say): Display, Debug, and optionally the lower-level error that caused it.
//
//   namespace app {
//   struct ConfigError { ... };
//   lumo::fmt::Result lumo_display(const ConfigError&, lumo::fmt::Formatter&);
//   lumo::fmt::Result lumo_debug(const ConfigError&, lumo::fmt::Formatter&);
//   // optional: the error this one wraps
//   lumo::Option<lumo::core::error::ErrorRef> lumo_error_source(const ConfigError&);
//   }
//
// An error object travels as a data pointer and its interface table (ErrorVTable), so code in the
// shared object can print and destroy objects of program types.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str_type.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::error {

class ErrorRef;

// ErrorVTable: the interface table of an error object. `drop_in_place` ends the object's
// lifetime without freeing its storage; size and align are its layout. `source` is the error
// this one wraps, `cause` the older name for it, `description` the older, fixed text.
struct ErrorVTable {
    void (*drop_in_place)(void* value);
    usize size;
    usize align;
    fmt::FmtFn debug;
    fmt::FmtFn display;
    option::Option<ErrorRef> (*source)(const void* value);
    option::Option<ErrorRef> (*cause)(const void* value);
    str::Str (*description)(const void* value);
};

// HasError<T>: T can be an error object: it has Display and Debug.
template <class T>
concept HasError = fmt::HasDisplay<T> && fmt::HasDebug<T> && ::std::is_object_v<T> && !::std::is_const_v<T>;

namespace detail {
template <class T>
concept HasSourceFn = requires(const T& e) {
    { lumo_error_source(e) } -> ::std::same_as<option::Option<ErrorRef>>;
};
template <class T>
concept HasDescriptionFn = requires(const T& e) {
    { lumo_error_description(e) } -> ::std::same_as<str::Str>;
};
template <class T>
void drop_in_place(void* value) {
    static_cast<T*>(value)->~T();
}
template <class T>
option::Option<ErrorRef> source_of(const void* value);
template <class T>
str::Str description_of(const void* value) {
    if constexpr (HasDescriptionFn<T>) return lumo_error_description(*static_cast<const T*>(value));
    else return str::Str("description() is deprecated; use Display");
}
}  // namespace detail

// ERROR_VTABLE<T>: the table of T. Each object that uses it has its own copy (the formatting
// functions are hidden instances), so tables are compared by content, never by address.
template <HasError T>
inline constexpr ErrorVTable ERROR_VTABLE{&detail::drop_in_place<T>,
                                          sizeof(T),
                                          alignof(T),
                                          &fmt::erased<fmt::Kind::Debug, T>,
                                          &fmt::erased<fmt::Kind::Display, T>,
                                          &detail::source_of<T>,
                                          &detail::source_of<T>,
                                          &detail::description_of<T>};

// ErrorRef: a borrowed error object (data pointer and table). Display and Debug are the object's
// own; valid while the object lives.
class LUMO_VIEW ErrorRef {
public:
    constexpr ErrorRef(const void* data, const ErrorVTable* vtable) : data_(data), vtable_(vtable) {}
    // The test of T itself comes first: asking whether ErrorRef has Display here would fix
    // the capability before its specialization below.
    template <class T>
        requires(!::std::is_same_v<T, ErrorRef> && HasError<T>)
    constexpr ErrorRef(const T& e LUMO_LIFETIMEBOUND) : data_(&e), vtable_(&ERROR_VTABLE<T>) {}

    const void* data() const { return data_; }
    const ErrorVTable& vtable() const { return *vtable_; }
    // source(): the lower-level error this one wraps, if it says so.
    option::Option<ErrorRef> source() const { return vtable_->source(data_); }
    option::Option<ErrorRef> cause() const { return vtable_->cause(data_); }
    str::Str description() const { return vtable_->description(data_); }

private:
    const void* data_;
    const ErrorVTable* vtable_;
};

namespace detail {
template <class T>
option::Option<ErrorRef> source_of(const void* value) {
    if constexpr (HasSourceFn<T>) return lumo_error_source(*static_cast<const T*>(value));
    else return option::None;
}
}  // namespace detail

}  // namespace lumo::core::error

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<error::ErrorRef> {
    static Result fmt(const error::ErrorRef& e, Formatter& f) { return e.vtable().display(e.data(), f); }
};
template <>
struct Debug<error::ErrorRef> {
    static Result fmt(const error::ErrorRef& e, Formatter& f) { return e.vtable().debug(e.data(), f); }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
