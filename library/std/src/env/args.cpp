// Snapshots of the saved arguments.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/std/env/args.hpp>
#include <lumo/std/sys/args/unix.hpp>

#include <string.h>

namespace lumo::inline LUMO_ABI::std::env {

namespace {
using ::lumo::alloc::string::String;

// Turns the process's argc and argv into a list of owned OsStrings and hands them out from either
// end, raw through ArgsOs or as text through Args. Args wraps the raw iterator and converts an
// argument when it is taken, so one that is not valid Unicode panics at that moment and not when
// the list is built.
core::option::Option<String> to_text(core::option::Option<OsString>&& arg) {
    if (arg.is_none()) return core::option::None;
    return static_cast<OsString&&>(arg.unwrap_unchecked()).into_string().unwrap(LUMO_HERE);
}
}  // namespace

core::option::Option<String> Args::next() { return to_text(inner_.next()); }
core::option::Option<String> Args::next_back() { return to_text(inner_.next_back()); }

ArgsOs args_os() {
    const char* const* argv = sys::args::unix::imp::argv();
    const i64 argc = sys::args::unix::imp::argc();
    ::lumo::alloc::vec::Vec<OsString> out;
    // A missing vector or a count of zero or less gives an empty list. Past this point argc is
    // positive, so the cast to usize below keeps its value.
    if (argv == nullptr || argc <= 0) return ArgsOs(static_cast<::lumo::alloc::vec::Vec<OsString>&&>(out));
    out.reserve(static_cast<usize>(argc), LUMO_HERE);
    // Stops at argc or at the first null pointer, whichever comes first, so a count larger than
    // the real vector does not lead to reading past its end marker.
    for (i64 i = 0; i < argc && argv[i] != nullptr; ++i) {
        const char* a = argv[i];
        out.push(OsString::from(OsStr::from_bytes(core::slice::Slice<u8>(reinterpret_cast<const u8*>(a), ::strlen(a))),
                                LUMO_HERE),
                 LUMO_HERE);
    }
    return ArgsOs(static_cast<::lumo::alloc::vec::Vec<OsString>&&>(out));
}

}  // namespace lumo::std::env

namespace lumo::inline LUMO_ABI::core::fmt {
namespace {
// Shared by both iterators, giving for example Args { inner: ["prog", "-v"] }.
Result args_debug(Str name, core::slice::Slice<::lumo::std::env::OsString> rest, Formatter& f) {
    return f.debug_struct(name)
        .field_with(Str("inner"), [&](Formatter& g) { return g.debug_list().entries(rest).finish(); })
        .finish();
}
}  // namespace

Result Debug<::lumo::std::env::ArgsOs>::fmt(const ::lumo::std::env::ArgsOs& a, Formatter& f) {
    return args_debug(Str("ArgsOs"), a.remaining(), f);
}
Result Debug<::lumo::std::env::Args>::fmt(const ::lumo::std::env::Args& a, Formatter& f) {
    return args_debug(Str("Args"), a.inner().remaining(), f);
}
}  // namespace lumo::core::fmt
