// Fatal runtime errors: for states from which the runtime cannot continue safely. One line,
// "fatal runtime error: {message}, aborting\n", goes to descriptor 2 and the process aborts at
// once (SIGABRT): no panic hook, no unwinding, no destructors, nothing flushed.
//
//   lumo::std::rt::fatal_error_abort<"out of TLS keys">();
//   lumo::std::rt::fatal_error_abort<"failed to initiate panic, error {}">(code);
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/rt.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::rt {

namespace detail {
// The whole line around a message: "fatal runtime error: " S ", aborting\n".
template <core::fmt::FixedString S>
consteval auto fatal_line() {
    constexpr char head[] = "fatal runtime error: ";
    constexpr char tail[] = ", aborting\n";
    constexpr usize h = sizeof head - 1;
    constexpr usize t = sizeof tail - 1;
    char buf[h + S.size() + t + 1];
    for (usize i = 0; i < h; ++i) buf[i] = head[i];
    for (usize i = 0; i < S.size(); ++i) buf[h + i] = S.chars[i];
    for (usize i = 0; i < t; ++i) buf[h + S.size() + i] = tail[i];
    buf[h + S.size() + t] = 0;
    return core::fmt::FixedString<h + S.size() + t + 1>(buf);
}
}  // namespace detail

// fatal_error_line(): writes the rendered line to descriptor 2 with the raw standard-error
// writer (a message without arguments is one literal, written whole; one with arguments is
// rendered straight into the writer, without the heap), ignores any error (a closed
// descriptor 2 included) and aborts. Takes no lock.
[[noreturn]] LUMO_API void fatal_error_line(core::fmt::Arguments line);

// fatal_error_abort<"message">(args...): the fatal report of the message and the abort.
template <core::fmt::FixedString S, class... A>
[[noreturn]] void fatal_error_abort(const A&... args) {
    fatal_error_line(core::fmt::format_args<detail::fatal_line<S>()>(args...));
}

}  // namespace lumo::std::rt
