// The panic hook's storage, setting and taking it, and the default hook's report.
#include <std/src/panicking/hook.hpp>

#include <lumo/alloc/fmt/format.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/io/stdio.hpp>
#include <lumo/std/panic/backtrace_style.hpp>
#include <lumo/std/panicking/panic_count.hpp>
#include <lumo/std/sync/nonpoison/rwlock.hpp>
#include <lumo/std/thread/current.hpp>
#include <lumo/std/sys/backtrace/print.hpp>
#include <std/src/sys/backtrace/lock.hpp>
#include <std/src/sys/stdio/unix.hpp>
#include <std/src/thread/inner.hpp>

namespace lumo::inline LUMO_ABI::std::panicking {

namespace {

using ::lumo::alloc::boxed::AnyRef;

// What HOOK holds: a custom hook's parts, or a null data pointer for the default hook. Trivially
// destructible and constant-initialised, so a panic at any point of start-up or exit finds it.
struct HookSlot {
    void* data = nullptr;
    const PanicHook::VTable* vtable = nullptr;
};

constinit sync::nonpoison::RwLock<HookSlot> HOOK;

// Set until the first default report with backtraces off has printed the note.
constinit core::sync::atomic::Atomic<bool> backtrace_note_pending{true};

[[noreturn]] void hook_from_panicking_thread(const core::panic::Location& loc) {
    core::panicking::panic("cannot modify the panic hook from a panicking thread", loc);
}

PanicHook into_hook(HookSlot slot) {
    if (slot.data == nullptr) return PanicHook([](const PanicHookInfo& info) { default_hook(info); });
    return PanicHook::from_raw_parts(slot.data, slot.vtable);
}

HookSlot into_slot(PanicHook hook) {
    auto [data, vtable] = static_cast<PanicHook&&>(hook).into_raw_parts();
    return HookSlot{data, vtable};
}

// A 512-byte buffer the header is formatted into; refuses what does not fit.
class HeaderBuffer final : public core::fmt::Write {
public:
    core::fmt::Result write_str(Str s) override {
        if (s.len() > sizeof(buf_) - len_) return core::result::Err(core::fmt::Error{});
        __builtin_memcpy(buf_ + len_, s.data(), s.len());
        len_ += s.len();
        return core::result::Ok();
    }
    core::slice::Slice<u8> bytes() const { return core::slice::Slice<u8>(buf_, len_); }

private:
    u8 buf_[512];
    usize len_ = 0;
};

}  // namespace

namespace hook {
void run(const PanicHookInfo& info) {
    auto guard = HOOK.read();
    if (guard->data == nullptr) default_hook(info);
    else guard->vtable->call(guard->data, info);
}
}  // namespace hook

void set_hook(PanicHook new_hook, const core::panic::Location& loc) {
    if (panicking()) hook_from_panicking_thread(loc);
    HookSlot old;
    {
        auto guard = HOOK.write();
        old = *guard;
        *guard = into_slot(static_cast<PanicHook&&>(new_hook));
    }
    // Destroyed outside the lock: its destructor may panic or set a hook.
    if (old.data != nullptr) (void)PanicHook::from_raw_parts(old.data, old.vtable);
}

PanicHook take_hook(const core::panic::Location& loc) {
    if (panicking()) hook_from_panicking_thread(loc);
    HookSlot old;
    {
        auto guard = HOOK.write();
        old = *guard;
        *guard = HookSlot{};
    }
    return into_hook(old);
}

void detail::update_hook_with(PanicHook (*make)(void* ctx, PanicHook previous), void* ctx,
                              const core::panic::Location& loc) {
    if (panicking()) hook_from_panicking_thread(loc);
    auto guard = HOOK.write();
    HookSlot old = *guard;
    // The slot gives up the old hook first: if make() unwinds, the hook it was handed is
    // destroyed with it and the default one is left in place.
    *guard = HookSlot{};
    *guard = into_slot(make(ctx, into_hook(old)));
}

Str payload_as_str(AnyRef payload) {
    if (auto s = payload.downcast_ref<Str>(); s.is_some()) return *s;
    if (auto s = payload.downcast_ref<::lumo::alloc::string::String>(); s.is_some()) return s->as_str();
    return Str("Box<dyn Any>");
}

void default_hook(const PanicHookInfo& info) {
    // The backtrace style: none when the panic asks for none; Full for a panic while this
    // thread is already panicking; else the configured one.
    core::option::Option<panic::TraceStyle> style;
    if (!info.backtrace_suppressed()) {
        if (panic_count::get_count() >= 2) style = panic::TraceStyle::Full;
        else style = panic::get_backtrace_style();
    }
    const panic::TraceStyle trace_style = style.unwrap_or(panic::TraceStyle::Off);
    const bool backtrace_off = style.is_some() && trace_style == panic::TraceStyle::Off;
    const bool trace = style.is_some() && trace_style != panic::TraceStyle::Off;
    Str msg = payload_as_str(info.payload());

    // The name: the handle's when the thread has one (the main thread's reads "main"), else
    // what the id says; no handle is made here.
    core::option::Option<thread::Thread> handle;
    core::option::Option<Str> name;
    usize slot = thread::current_::CURRENT;
    if (slot > thread::current_::DESTROYED) {
        handle.emplace(thread::Thread::clone_from_raw(reinterpret_cast<const void*>(slot)));
        name = handle->name();
    } else {
        core::option::Option<thread::ThreadId> main = thread::main_thread::get();
        if (main.is_some() && *main == thread::current_id()) name = Str("main");
    }
    Str shown = name.is_some() ? *name : Str("<unnamed>");
    u64 tid = thread::thread::gettid();

    auto header = core::fmt::format_args<"\nthread '{}' ({}) panicked at {}:\n{}\n">(shown, tid, info.location(), msg);
    const bool note = backtrace_off && backtrace_note_pending.swap(false, core::sync::atomic::Ordering::Relaxed);
    static constexpr Str NOTE = "note: run with `LUMO_BACKTRACE=1` environment variable to display a backtrace\n";

    // A thread whose output is captured (a test harness's) gets the report in its capture.
    auto capture = io::stdio::try_set_output_capture(core::option::None);
    if (capture.is_ok() && capture.value_unchecked().is_some()) {
        io::stdio::OutputCapture sink = static_cast<io::stdio::OutputCapture&&>(*capture.value_unchecked());
        {
            sys::backtrace::BacktraceLock lock = sys::backtrace::lock();
            ::lumo::alloc::string::String text = ::lumo::alloc::fmt::format(header);
            // Walked before the capture's mutex is taken: the trace may take a while.
            ::lumo::alloc::string::String stack;
            if (trace) stack = ::lumo::alloc::fmt::format(core::fmt::format_args<"{}">(sys::backtrace::DisplayBacktrace{trace_style}));
            auto locked = sink->lock();
            auto guard = locked.is_ok() ? static_cast<decltype(locked)&&>(locked).value_unchecked()
                                        : static_cast<decltype(locked)&&>(locked).error_unchecked().into_inner();
            guard->extend_from_slice(text.as_bytes());
            guard->extend_from_slice(stack.as_bytes());
            if (note) guard->extend_from_slice(NOTE.as_bytes());
        }
        (void)io::stdio::try_set_output_capture(core::option::Some(static_cast<io::stdio::OutputCapture&&>(sink)));
        return;
    }

    sys::stdio::unix::Stderr err;
    sys::backtrace::BacktraceLock lock = sys::backtrace::lock();
    HeaderBuffer buf;
    if (core::fmt::write(buf, header).is_ok()) (void)err.write_all(buf.bytes());
    else (void)err.write_fmt(header);

    if (trace) (void)err.write_fmt(core::fmt::format_args<"{}">(sys::backtrace::DisplayBacktrace{trace_style}));
    if (note) (void)err.write_all(NOTE.as_bytes());
}

}  // namespace lumo::std::panicking

namespace lumo::inline LUMO_ABI::std::panic {
core::option::Option<Str> PanicHookInfo::payload_as_str() const {
    if (!payload_.is<Str>() && !payload_.is<::lumo::alloc::string::String>()) return core::option::None;
    return core::option::Some(panicking::payload_as_str(payload_));
}
}  // namespace lumo::std::panic

namespace lumo::inline LUMO_ABI::core::fmt {
Result Display<::lumo::std::panic::PanicHookInfo>::fmt(const ::lumo::std::panic::PanicHookInfo& info, Formatter& f) {
    if (f.write_fmt(format_args<"panicked at {}">(info.location())).is_err()) return result::Err(Error{});
    option::Option<Str> text = info.payload_as_str();
    if (text.is_some()) return f.write_fmt(format_args<":\n{}">(*text));
    return result::Ok();
}
}  // namespace lumo::core::fmt
