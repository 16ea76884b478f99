// The legacy mangling scheme: the Itanium envelope (`_ZN` ... `E`) around length-prefixed
// identifiers, with `$` escapes for punctuation and a trailing hash element.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::demangle::legacy {

struct Parsed;

// Demangle: a name that parsed: the text after the prefix (the elements, the closing `E` and
// whatever follows) and the number of elements. Only demangle() makes one.
class Demangle {
public:
    constexpr Str inner() const { return inner_; }
    constexpr usize elements() const { return elements_; }

private:
    friend core::option::Option<Parsed> demangle(Str s);
    constexpr Demangle(Str inner, usize elements) : inner_(inner), elements_(elements) {}

    Str inner_;
    usize elements_;
};

// Parsed: the name and the text after its closing `E`.
struct Parsed {
    Demangle name;
    Str suffix;
};

// demangle(): `s` as a legacy name: prefix `_ZN`, `ZN` or `__ZN`, ASCII only, decimal-length
// elements up to an `E`. None when it is not one.
LUMO_API core::option::Option<Parsed> demangle(Str s);

}  // namespace lumo::demangle::legacy

namespace lumo::inline LUMO_ABI::core::fmt {
// The elements joined by "::", `..` as "::" and the `$` escapes decoded; the alternate form
// leaves out a final hash element (`h` and hexadecimal digits).
template <>
struct Display<demangle::legacy::Demangle> {
    LUMO_API static Result fmt(const demangle::legacy::Demangle& d, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
