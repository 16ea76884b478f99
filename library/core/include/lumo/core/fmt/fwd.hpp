// Names of the formatting layer that lower headers need before the engine itself is visible.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::result {
template <class T, class E>
class Result;
}

namespace lumo::inline LUMO_ABI::core::fmt {

// fmt::Error: formatting failed because the sink (or a formatting function) refused.
struct Error {
    constexpr bool operator==(const Error&) const { return true; }
};

// Success or fmt::Error.
using Result = result::Result<void, Error>;

class Formatter;
class Arguments;
class Write;

// Formatting capabilities, one class template each; the placeholder's letter picks the
// capability. A type gets one by a function next to it, found by argument-dependent lookup
// (`fmt::Result lumo_display(const Foo&, fmt::Formatter&)`, see capability.hpp), or by a
// specialization `template <> struct Display<Foo> { static fmt::Result fmt(const Foo&, Formatter&); };`.
template <class T>
struct Display;
template <class T>
struct Debug;
template <class T>
struct LowerHex;
template <class T>
struct UpperHex;
template <class T>
struct Octal;
template <class T>
struct Binary;
template <class T>
struct LowerExp;
template <class T>
struct UpperExp;
template <class T>
struct Pointer;

// The type-erased form of a formatting function, as an argument slot stores it.
using FmtFn = Result (*)(const void* value, Formatter& f);

// The type-erased Debug of T (defined with the formatting engine).
template <class T>
LUMO_HIDDEN Result debug_erased(const void* value, Formatter& f);

// DebugRef: a borrowed value with its Debug function, as the builders' shortcuts take them.
struct DebugRef {
    const void* value;
    FmtFn fmt;
    constexpr DebugRef(const void* v, FmtFn f) : value(v), fmt(f) {}
    template <class T>
    constexpr DebugRef(const T& v) : value(&v), fmt(&debug_erased<T>) {}
};

}  // namespace lumo::core::fmt

namespace lumo {
// lumo::fmt: the formatting engine's short name for programs (lumo::fmt::Formatter,
// lumo::fmt::Result).
namespace fmt = core::fmt;
}  // namespace lumo
