// Making io::Errors that own an error object on the heap (the Custom variant): from a text or
// from any value with the error capability.
//
//   return Err(lumo::alloc::io::error::new_(ErrorKind::InvalidData, "header too short"));
//   return Err(lumo::alloc::io::error::other(parse_error));
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/error/error.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/str/str_type.hpp>

#include <concepts>
#include <type_traits>

namespace lumo::inline LUMO_ABI::alloc::io::error {

using core::io::CustomOwner;
using core::io::Error;
using core::io::ErrorKind;

// StringError: the error object of a text payload. Display writes the text as a text does
// (fill and width apply); Debug writes it quoted and escaped.
class StringError {
public:
    explicit StringError(string::String text) : text_(static_cast<string::String&&>(text)) {}
    Str as_str() const LUMO_LIFETIMEBOUND { return text_.as_str(); }

private:
    string::String text_;
};

// custom_owner_from_box(): a Custom block for the error object at `data` (a block of the
// table's layout from the global allocator, whose ownership passes to the block) with `kind`.
// When the block cannot be allocated, the object is released first and the allocation-error
// handler ends the process.
LUMO_API CustomOwner custom_owner_from_box(ErrorKind kind, void* data, const core::error::ErrorVTable* vtable);

// new_(): an io::Error of `kind` owning the payload: a text is copied into a StringError; any
// other value with the error capability (Display and Debug) is moved into a block of its own.
LUMO_API Error new_(ErrorKind kind, Str text);
template <class E>
    requires(core::error::HasError<::std::remove_cvref_t<E>> && !::std::is_convertible_v<E &&, Str>)
Error new_(ErrorKind kind, E&& payload) {
    using T = ::std::remove_cvref_t<E>;
    T* object = boxed::Box<T>::new_(static_cast<E&&>(payload)).into_raw();
    return Error(custom_owner_from_box(kind, object, &core::error::ERROR_VTABLE<T>));
}
// other(): new_() with the kind Other.
inline Error other(Str text) { return new_(ErrorKind::Other, text); }
template <class E>
    requires(core::error::HasError<::std::remove_cvref_t<E>> && !::std::is_convertible_v<E &&, Str>)
Error other(E&& payload) {
    return new_(ErrorKind::Other, static_cast<E&&>(payload));
}

}  // namespace lumo::alloc::io::error

namespace lumo::inline LUMO_ABI::alloc::ffi::c_str {
class NulError;
// A C string that could not be made, as an io::Error (so LUMO_TRY passes it on from a function
// returning io::Result): the static "data provided contains a nul byte" (InvalidInput). The
// error is consumed, and the bytes it gave back are freed. A template, so this header needs only
// the name; it is found next to NulError by argument-dependent lookup.
template <class E>
    requires ::std::same_as<E, NulError>
core::io::Error lumo_into_io_error(E&& e) {
    E released(static_cast<E&&>(e));
    (void)released;
    return core::io::Error(core::io::const_error::DATA_NUL);
}
}  // namespace lumo::alloc::ffi::c_str

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<::lumo::alloc::io::error::StringError> {
    static Result fmt(const ::lumo::alloc::io::error::StringError& e, Formatter& f) { return f.pad(e.as_str()); }
};
template <>
struct Debug<::lumo::alloc::io::error::StringError> {
    static Result fmt(const ::lumo::alloc::io::error::StringError& e, Formatter& f) { return Debug<Str>::fmt(e.as_str(), f); }
};
}  // namespace lumo::core::fmt
