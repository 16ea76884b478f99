// Printing to standard output and standard error.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fmt.hpp>

namespace lumo::inline LUMO_ABI::std::io {

namespace stdio {
// _print(): into this thread's output capture when it has one, otherwise to standard output
// (line-buffered, <lumo/std/io/stdio.hpp>); panics with "failed printing to stdout: {error}"
// when the descriptor refuses (a closed one counts as success).
LUMO_API void _print(core::fmt::Arguments args);
// _eprint(): the same for standard error, unbuffered ("failed printing to stderr: {error}").
LUMO_API void _eprint(core::fmt::Arguments args);
}  // namespace stdio
using stdio::_eprint;
using stdio::_print;

namespace detail {
template <core::fmt::FixedString S>
consteval auto with_newline() {
    char buf[S.size() + 2];
    for (usize i = 0; i < S.size(); ++i) buf[i] = S.chars[i];
    buf[S.size()] = '\n';
    buf[S.size() + 1] = 0;
    return core::fmt::FixedString<S.size() + 2>(buf);
}
}  // namespace detail

// print<"...">(args...), println, eprint, eprintln: format and write in one call.
template <core::fmt::FixedString S, class... A>
LUMO_HIDDEN void print(const A&... args) {
    _print(core::fmt::format_args<S>(args...));
}
template <core::fmt::FixedString S, class... A>
LUMO_HIDDEN void println(const A&... args) {
    _print(core::fmt::format_args<detail::with_newline<S>()>(args...));
}
template <core::fmt::FixedString S, class... A>
LUMO_HIDDEN void eprint(const A&... args) {
    _eprint(core::fmt::format_args<S>(args...));
}
template <core::fmt::FixedString S, class... A>
LUMO_HIDDEN void eprintln(const A&... args) {
    _eprint(core::fmt::format_args<detail::with_newline<S>()>(args...));
}

}  // namespace lumo::std::io

