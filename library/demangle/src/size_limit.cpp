// fmt_size_limited(): the bounded printing of a demangled name.
#include <lumo/core/panicking.hpp>
#include <lumo/demangle/size_limit.hpp>

namespace lumo::inline LUMO_ABI::demangle {

core::fmt::Result fmt_size_limited(core::fmt::Formatter& f, usize limit, core::fmt::FmtFn fmt, const void* value) {
    SizeLimitedFmtAdapter adapter(f, limit);
    core::fmt::FormattingOptions options;
    options.alternate(f.alternate());
    core::fmt::Formatter limited(adapter, options);
    const core::fmt::Result r = fmt(value, limited);
    if (adapter.remaining().is_err()) {
        // What was passed on stays; the mark says the rest was cut.
        if (r.is_err()) return f.write_str(Str("{size limit reached}"));
        core::panicking::panic(Str("`fmt::Error` from `SizeLimitedFmtAdapter` was discarded"), LUMO_HERE);
    }
    return r;
}

}  // namespace lumo::demangle
