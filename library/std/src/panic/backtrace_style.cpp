// The backtrace style cache: one atomic byte, 0 while undecided, else the style plus one.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/panic/backtrace_style.hpp>

#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/sys/env/unix.hpp>

#include <string.h>

namespace lumo::inline LUMO_ABI::std::panic {

namespace {

core::sync::atomic::AtomicU8 STYLE{0};

// The style LUMO_BACKTRACE asks for, read under the environment lock (so a concurrent set_var
// cannot pull the value away) and without allocating: the allocation-failure hook asks for the
// style while the heap may be exhausted.
TraceStyle style_from_env() {
    auto style = sys::env::unix::getenv_with(ffi::os_str::OsStr(Str("LUMO_BACKTRACE")), [](core::slice::Slice<u8> v) {
        if (v.len() == 1 && v.data()[0] == '0') return TraceStyle::Off;
        if (v.len() == 4 && memcmp(v.data(), "full", 4) == 0) return TraceStyle::Full;
        return TraceStyle::Short;
    });
    return style.is_some() ? style.unwrap_unchecked() : TraceStyle::Off;
}

}  // namespace

core::option::Option<TraceStyle> get_backtrace_style() {
    u8 cached = STYLE.load(core::sync::atomic::Ordering::Acquire);
    if (cached >= 1 && cached <= 3) return static_cast<TraceStyle>(cached - 1);
    TraceStyle style = style_from_env();
    u8 expected = 0;
    if (STYLE.compare_exchange(expected, static_cast<u8>(static_cast<u8>(style) + 1),
                                      core::sync::atomic::Ordering::Relaxed, core::sync::atomic::Ordering::Relaxed))
        return style;
    // Another thread decided (or set) first: its answer stands.
    return static_cast<TraceStyle>(expected - 1);
}

void set_backtrace_style(TraceStyle style) {
    STYLE.store(static_cast<u8>(static_cast<u8>(style) + 1), core::sync::atomic::Ordering::Release);
}

}  // namespace lumo::std::panic

namespace lumo::inline LUMO_ABI::core::fmt {
Result Debug<::lumo::std::panic::TraceStyle>::fmt(const ::lumo::std::panic::TraceStyle& s, Formatter& f) {
    switch (s) {
        case ::lumo::std::panic::TraceStyle::Short: return f.write_str("Short");
        case ::lumo::std::panic::TraceStyle::Full: return f.write_str("Full");
        case ::lumo::std::panic::TraceStyle::Off: break;
    }
    return f.write_str("Off");
}
}  // namespace lumo::core::fmt
