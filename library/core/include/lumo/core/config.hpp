// What every header of the library needs first: the export macro, the versioned namespace and
// the lifetime annotations. Every public header includes this one before anything else.
#pragma once

// LUMO_API: on each out-of-line declaration that the shared object defines for programs (and on
// classes whose operations table or type information programs need). Everything else, inline and
// template code included, follows the visibility of whoever compiles it, so a plugin built with
// -fvisibility=hidden exports none of the library's code.
#define LUMO_API [[gnu::visibility("default")]]

// LUMO_HIDDEN: code instantiated in every object that uses it and never shared between objects
// (template bytes, type-erased formatting functions).
#define LUMO_HIDDEN [[gnu::visibility("hidden")]]

// LUMO_ABI: the versioned inline namespace between `lumo` and the layers. Two builds whose ABI
// may differ never link against each other's symbols. The library opens its namespaces as
// `namespace lumo::inline LUMO_ABI::core::fmt { ... }` (a plain `namespace lumo::core::fmt`
// would be a different namespace for some compilers); programs name them without the version
// (`lumo::core::fmt::Formatter`).
#define LUMO_ABI v0_1

// The layers live in the inline namespace.
namespace lumo {
inline namespace LUMO_ABI {
namespace core {}
namespace alloc {}
namespace std {}
namespace interop {}  // <lumo/interop/std.hpp>, for programs
}  // namespace LUMO_ABI
}  // namespace lumo

// Lifetime annotations for owners and the views borrowed from them, so that clang warns about
// `Str s = format<"{}">(x);` (a view of a temporary: -Wdangling-gsl and -Wdangling, both on by
// default). Other compilers ignore them.
//   LUMO_OWNER on a type that owns what its views point into (String, Vec, Box, BoxSlice, BoxStr),
//   LUMO_VIEW on a type that borrows (Str, Slice, Arguments),
//   LUMO_LIFETIMEBOUND after a member function's parameter list (or on a parameter) whose result
//   borrows from the object (or from that parameter).
#if defined(__clang__)
#define LUMO_OWNER [[gsl::Owner]]
#define LUMO_VIEW [[gsl::Pointer]]
#define LUMO_LIFETIMEBOUND [[clang::lifetimebound]]
#else
#define LUMO_OWNER
#define LUMO_VIEW
#define LUMO_LIFETIMEBOUND
#endif
