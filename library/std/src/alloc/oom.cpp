// Allocation failure: the hook, its default report, and the handlers that end the process.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/alloc/alloc.hpp>
#include <lumo/std/panic/backtrace_style.hpp>
#include <lumo/std/process/abort.hpp>
#include <lumo/std/sys/backtrace.hpp>
#include <lumo/std/sys/backtrace/print.hpp>
#include <std/src/sys/backtrace/lock.hpp>
#include <std/src/sys/stdio/unix.hpp>

#include <lumo/core/sync/atomic.hpp>

namespace lumo::inline LUMO_ABI::std::alloc {

namespace {

// The allocation-error hook; null means default_alloc_error_hook.
core::sync::atomic::AtomicPtr<void(Layout)> HOOK{nullptr};
// Set by the first run of the default hook, so that a failure while reporting a failure does
// not try to print a backtrace again.
core::sync::atomic::AtomicBool alloc_failure_seen{false};

// A fixed buffer sink: the report is formatted without the heap and written with one call.
// What does not fit is dropped; the report fits many times over.
class LineBuffer final : public core::fmt::Write {
public:
    core::fmt::Result write_str(Str s) override {
        usize room = sizeof(buf_) - len_;
        usize n = s.len() < room ? s.len() : room;
        __builtin_memcpy(buf_ + len_, s.data(), n);
        len_ += n;
        return core::result::Ok();
    }
    void flush() { (void)sys::stdio::unix::Stderr().write_all(core::slice::Slice<u8>(buf_, len_)); }

private:
    u8 buf_[160];
    usize len_ = 0;
};

}  // namespace

void set_alloc_error_hook(AllocErrorHook hook) { HOOK.store(hook, core::sync::atomic::Ordering::Release); }

AllocErrorHook take_alloc_error_hook() {
    AllocErrorHook hook = HOOK.swap(nullptr, core::sync::atomic::Ordering::AcqRel);
    return hook != nullptr ? hook : &default_alloc_error_hook;
}

void default_alloc_error_hook(Layout layout) {
    LineBuffer line;
    if (alloc_failure_seen.swap(true, core::sync::atomic::Ordering::Relaxed)) {
        // A second failure, or two at once: there may be too little memory for a backtrace.
        (void)core::fmt::write<
            "memory allocation of {} bytes failed\nskipping backtrace printing to avoid potential recursion\n">(
            line, layout.size());
        line.flush();
        return;
    }
    (void)core::fmt::write<"memory allocation of {} bytes failed\n">(line, layout.size());
    line.flush();

    // Taken only after the check above, so a failure inside the backtrace printer cannot wait
    // on the lock its own thread holds.
    sys::backtrace::BacktraceLock lock = sys::backtrace::lock();
    core::option::Option<panic::TraceStyle> style = panic::get_backtrace_style();
    if (style.is_none()) return;
    switch (*style) {
        case panic::TraceStyle::Short:
        case panic::TraceStyle::Full: {
            sys::stdio::unix::StderrSink err;
            (void)core::fmt::write<"{}">(err, sys::backtrace::DisplayBacktrace{*style});
            break;
        }
        case panic::TraceStyle::Off: {
            sys::stdio::unix::StderrSink err;
            (void)err.write_str("note: run with `LUMO_BACKTRACE=1` environment variable to display a backtrace\n");
            break;
        }
    }
}

void lumo_oom(Layout layout) {
    sys::backtrace::__lumo_end_short_backtrace([layout] {
        // The program's hook may panic; that panic must not unwind out of here.
        struct AbortOnUnwind {
            bool armed = true;
            ~AbortOnUnwind() {
                if (armed) core::panicking::panic_cannot_unwind();
            }
        } guard;
        AllocErrorHook hook = HOOK.load(core::sync::atomic::Ordering::Acquire);
        (hook != nullptr ? hook : &default_alloc_error_hook)(layout);
        guard.armed = false;
        process::abort();
    });
    __builtin_unreachable();
}

}  // namespace lumo::std::alloc

void __lumoc::__lumo_alloc_error_handler(lumo::usize size, lumo::usize align) {
    lumo::std::alloc::lumo_oom(lumo::core::alloc::Layout::from_size_align_unchecked(size, align));
}

void __lumoc::__rdl_alloc_error_handler(lumo::usize size, lumo::usize) {
    lumo::core::panicking::panic_nounwind_fmt(
        lumo::core::fmt::format_args<"memory allocation of {} bytes failed">(size), false, LUMO_HERE);
}
