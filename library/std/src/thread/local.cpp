// The access error of thread-local values and its panic.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/thread/local.hpp>

namespace lumo::inline LUMO_ABI::std::thread::local {

// The location comes from the caller, so the panic reports the place passed in and not this
// function.
void panic_access_error(const core::panic::Location& loc) {
    core::panicking::panic_fmt(
        core::fmt::format_args<"cannot access a Thread Local Storage value during or after destruction: {:?}">(
            AccessError{}),
        loc);
}

}  // namespace lumo::std::thread::local

namespace lumo::inline LUMO_ABI::core::fmt {
Result Display<std::thread::local::AccessError>::fmt(const std::thread::local::AccessError&, Formatter& f) {
    return f.pad(Str("already destroyed"));
}
// The {:?} in panic_access_error selects this form, so that message ends in "AccessError" and not
// in the Display text.
Result Debug<std::thread::local::AccessError>::fmt(const std::thread::local::AccessError&, Formatter& f) {
    return f.write_str(Str("AccessError"));
}
}  // namespace lumo::core::fmt
