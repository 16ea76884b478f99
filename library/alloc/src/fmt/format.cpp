// Formatting into a new String: one allocation up front from the estimate, then one render.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/fmt/fmt.hpp>

namespace lumo::alloc::fmt {

namespace {

// The body of format() for templates.
[[gnu::noinline]] string::String format_inner(core::fmt::Arguments args) {
    core::option::Option<usize> capacity = args.estimated_capacity();
    if (capacity.is_none()) {
        static constexpr core::panic::Location LOC =
            core::panic::Location::fixed("library/alloc/src/fmt/format.cpp", __LINE__, 9);
        raw_vec::capacity_overflow(LOC);
    }
    string::String out = string::String::with_capacity(*capacity);
    string::StringWriter sink(out);
    if (core::fmt::write(sink, args).is_err()) {
        static constexpr core::panic::Location LOC =
            core::panic::Location::fixed("library/alloc/src/fmt/format.cpp", __LINE__, 9);
        core::fmt::Error error;
        core::result::unwrap_failed(
            "a formatting trait implementation returned an error when the underlying stream did not", &error,
            &core::fmt::debug_erased<core::fmt::Error>, LOC);
    }
    return out;
}

}  // namespace

string::String format(core::fmt::Arguments args) {
    core::option::Option<Str> text = args.as_str();
    if (text.is_some()) return string::String::from(*text);
    return format_inner(args);
}

}  // namespace lumo::alloc::fmt
