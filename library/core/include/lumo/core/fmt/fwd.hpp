// Names of the formatting layer that lower headers need before the engine itself is visible.
#pragma once

#include <lumo/core/primitive.hpp>

#pragma GCC visibility push(default)

namespace lumo::core::result {
template <class T, class E>
class Result;
}

namespace lumo::core::fmt {

// fmt::Error: formatting failed because the sink (or a formatting function) refused.
struct Error {
    constexpr bool operator==(const Error&) const { return true; }
};

// Success or fmt::Error.
using Result = result::Result<void, Error>;

class Formatter;
class Arguments;
class Write;

// Formatting capabilities: specialize `template <> struct Display<Foo> { static fmt::Result
// fmt(const Foo&, Formatter&); };`. The placeholder's letter picks the capability.
template <class T, class = void>
struct Display;
template <class T, class = void>
struct Debug;
template <class T, class = void>
struct LowerHex;
template <class T, class = void>
struct UpperHex;
template <class T, class = void>
struct Octal;
template <class T, class = void>
struct Binary;
template <class T, class = void>
struct LowerExp;
template <class T, class = void>
struct UpperExp;
template <class T, class = void>
struct Pointer;

// The type-erased form of a formatting function, as an argument slot stores it.
using FmtFn = Result (*)(const void* value, Formatter& f);

// The type-erased Debug of T (defined with the formatting engine).
template <class T>
[[gnu::visibility("hidden")]] Result debug_erased(const void* value, Formatter& f);

// DebugRef: a borrowed value with its Debug function, as the builders' shortcuts take them.
struct DebugRef {
    const void* value;
    FmtFn fmt;
    constexpr DebugRef(const void* v, FmtFn f) : value(v), fmt(f) {}
    template <class T>
    constexpr DebugRef(const T& v) : value(&v), fmt(&debug_erased<T>) {}
};

}  // namespace lumo::core::fmt

#pragma GCC visibility pop
