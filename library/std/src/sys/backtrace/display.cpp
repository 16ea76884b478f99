// Printing the current thread's stack: the walk and resolution behind DisplayBacktrace.
#include <lumo/std/sys/backtrace/print.hpp>

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/sys/paths/unix.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

namespace {
void walk_current(void*, FrameCallback each) { trace(each); }
void resolve_current(void*, const Frame& frame, SymbolCallback each) { resolve(ResolveWhat::frame(frame), each); }

}  // namespace

// The context pointer is null because both callbacks ignore it: the walk and the resolver need no
// state here.
StackSource current_stack() { return StackSource{&walk_current, &resolve_current, nullptr}; }

}  // namespace lumo::std::sys::backtrace

namespace lumo::inline LUMO_ABI::core::fmt {
Result Display<std::sys::backtrace::DisplayBacktrace>::fmt(const std::sys::backtrace::DisplayBacktrace& d,
                                                           Formatter& f) {
    namespace bt = std::sys::backtrace;
    // A failed getcwd is not a formatting error: dir stays None and the stack is still printed.
    core::io::Result<std::path::PathBuf> cwd = std::sys::paths::unix::getcwd();
    option::Option<std::path::Path> dir;
    if (cwd.is_ok()) dir = cwd.value_unchecked().as_path();
    // cwd is still in scope during this call, so the path taken from it stays usable.
    return bt::print_stack(f, d.style, bt::current_stack(), dir);
}
}  // namespace lumo::core::fmt
