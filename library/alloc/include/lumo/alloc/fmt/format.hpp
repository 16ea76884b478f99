// Formatting into a new String, and into an existing one.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fmt.hpp>

namespace lumo::inline LUMO_ABI::alloc::fmt {

// format(): the rendered message in a new String. A static text is copied as it is; a template
// is rendered into a String sized up front from Arguments::estimated_capacity() (twice the
// literal text; nothing for a short message that starts with an argument). An estimate past
// the largest allocation panics with "capacity overflow"; allocation failure ends the process.
// A formatting function that returns fmt::Error (the String never refuses) panics with "a
// formatting trait implementation returned an error when the underlying stream did not: Error".
LUMO_API string::String format(core::fmt::Arguments args);

// format<"...">(args...): format() of the message built from the template and arguments.
template <core::fmt::FixedString S, class... A>
string::String format(const A&... args) {
    return format(core::fmt::format_args<S>(args...));
}

// write<"...">(s, args...): appends the rendered message to `s`. The String never refuses, so
// the result is fmt::Error only when a formatting function returned one.
template <core::fmt::FixedString S, class... A>
core::fmt::Result write(string::String& s, const A&... args) {
    string::StringWriter w(s);
    return core::fmt::write(w, core::fmt::format_args<S>(args...));
}

}  // namespace lumo::alloc::fmt

namespace lumo::inline LUMO_ABI::alloc::string {

// to_string(): the Display form of a value in a new String.
template <class T>
    requires core::fmt::HasDisplay<T>
String to_string(const T& value) {
    return fmt::format<"{}">(value);
}

}  // namespace lumo::alloc::string

