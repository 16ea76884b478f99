// A program's own shared object, built as most are: default visibility, no export list. It
// formats through every entry point that takes a format string; none of those strings may
// become a dynamic symbol (their instances and template bytes stay inside the object).
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/io/print.hpp>

namespace shop {

lumo::usize describe(int count, lumo::Str item, lumo::u64 id) {
    return lumo::alloc::fmt::format<"{} items of {} at {:#x}">(count, item, id).len();
}

lumo::core::fmt::Result label(lumo::core::fmt::Write& out, int n, lumo::Str unit) {
    return lumo::core::fmt::write<"{:>6} {}">(out, n, unit);
}

void note(lumo::alloc::string::String& log, int code) {
    (void)lumo::alloc::fmt::write<"code {1}/{0}">(log, code, code + 1);
}

void report(int n) {
    lumo::std::io::print<"{} done">(n);
    lumo::std::io::println<"{} left">(n);
    lumo::std::io::eprint<"{} failed">(n);
    lumo::std::io::eprintln<"{:05} retried">(n);
}

lumo::core::fmt::Result reordered(lumo::core::fmt::Write& out, int a, int b) {
    return lumo::core::fmt::write(out, lumo::core::fmt::format_args<"{1} before {0}">(a, b));
}

}  // namespace shop
