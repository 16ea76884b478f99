// The panic handler and the common panic path: the payload kinds, counting, the hook, the
// abort paths, and re-raising a caught payload.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/panicking/panic_count.hpp>
#include <lumo/std/panicking/panicking.hpp>
#include <lumo/std/process/abort.hpp>
#include <lumo/std/sys/backtrace.hpp>
#include <std/src/panicking/hook.hpp>
#include <std/src/sys/stdio/unix.hpp>

namespace lumo::inline LUMO_ABI::std::panicking {

namespace {

using ::lumo::alloc::boxed::AnyRef;
using ::lumo::alloc::boxed::BoxAny;
using ::lumo::alloc::panicking::PanicPayload;
using ::lumo::alloc::string::String;

// A panic with a plain static message: the text itself is the payload.
class StaticStrPayload final : public PanicPayload {
public:
    explicit StaticStrPayload(Str msg) : msg_(msg) {}
    core::fmt::Result fmt(core::fmt::Formatter& f) const override { return f.write_str(msg_); }
    // Boxes a copy and keeps msg_, so this payload can still be read afterwards, unlike
    // BeginPanicPayload.
    BoxAny take_box() override { return BoxAny::new_<Str>(msg_); }
    AnyRef get() override { return AnyRef::of(msg_); }
    // Lets the panic-inside-a-hook path print the message without running the payload's
    // formatting.
    core::option::Option<Str> as_str() const override { return core::option::Some(msg_); }

private:
    Str msg_;
};

// A panic with a formatted message: formatted into a String only when a hook or a catcher asks
// for the payload, and then once.
class FormatStringPayload final : public PanicPayload {
public:
    // Holds a pointer, not a copy: the Arguments must outlive this payload.
    explicit FormatStringPayload(const core::fmt::Arguments& args) : args_(&args) {}
    core::fmt::Result fmt(core::fmt::Formatter& f) const override {
        // fmt() is const and cannot fill string_, so it uses the text if it is there and otherwise
        // formats straight into f, making no String.
        if (string_.is_some()) return f.write_str(string_->as_str());
        return f.write_fmt(*args_);
    }
    BoxAny take_box() override {
        // panic_with_hook() calls get() before it raises, so on that path the String already
        // exists and is moved out, not formatted a second time.
        String s = static_cast<String&&>(fill());
        return BoxAny::new_<String>(static_cast<String&&>(s));
    }
    AnyRef get() override { return AnyRef::of(fill()); }
    core::option::Option<Str> as_str() const override { return core::option::None; }

private:
    String& fill() {
        if (string_.is_none()) string_.emplace(::lumo::alloc::fmt::format(*args_));
        return *string_;
    }
    const core::fmt::Arguments* args_;
    core::option::Option<String> string_;
};

// begin_panic()'s payload: the value itself, taken once by the unwinder.
class BeginPanicPayload final : public PanicPayload {
public:
    explicit BeginPanicPayload(Str msg) : inner_(core::option::Some(msg)) {}
    core::fmt::Result fmt(core::fmt::Formatter& f) const override {
        if (inner_.is_none()) process::abort();
        return f.write_str(*inner_);
    }
    BoxAny take_box() override {
        if (inner_.is_none()) process::abort();
        Str v = *inner_;
        // Emptied before boxing, so a second take_box(), or a get() or fmt() after it, finds none
        // and aborts.
        inner_ = core::option::None;
        return BoxAny::new_<Str>(v);
    }
    AnyRef get() override {
        if (inner_.is_none()) process::abort();
        return AnyRef::of(*inner_);
    }
    // Answers none although the text is at hand, so a begin_panic() raised inside a hook is
    // reported with an empty message.
    core::option::Option<Str> as_str() const override { return core::option::None; }

private:
    core::option::Option<Str> inner_;
};

// The payload through its own fmt(), as a format argument.
struct PayloadText {
    const PanicPayload* payload;
    friend core::fmt::Result lumo_display(const PayloadText& t, core::fmt::Formatter& f) { return t.payload->fmt(f); }
};

// The abort paths write with the raw writer: no lock, no buffer, errors ignored.
template <core::fmt::FixedString S, class... A>
void report_raw(const A&... args) {
    sys::stdio::unix::StderrSink err;
    (void)core::fmt::write<S>(err, args...);
}

}  // namespace

// Counts the panic, runs the hook, then raises or aborts; it does not return. The payload is not
// copied: it stays in the caller's frame and is handed on by address.
void panic_with_hook(PanicPayload& payload, const core::panic::Location& location, bool unwind_allowed,
                     bool backtrace_suppressed) {
    // Comes before the message is formatted or the hook runs. Say an argument's own formatting
    // panics inside get(): the nested call finds hook_running set, gets PanicInHook and aborts
    // instead of recursing.
    core::option::Option<panic_count::MustAbort> must_abort = panic_count::increase(true);
    if (must_abort.is_some()) {
        if (*must_abort == panic_count::MustAbort::AlwaysAbort) {
            report_raw<"aborting due to panic at {}:\n{}\n">(location, PayloadText{&payload});
        } else {
            // The payload is not formatted again: that may be what panicked.
            core::option::Option<Str> msg = payload.as_str();
            // For a formatted payload as_str() is none, so the line after the location is left
            // blank.
            report_raw<"panicked at {}:\n{}\nthread panicked while processing panic. aborting.\n">(
                location, msg.is_some() ? *msg : Str(""));
        }
        process::abort();
    }
    {
        PanicHookInfo info(payload.get(), location, unwind_allowed, backtrace_suppressed);
        hook::run(info);
    }
    // Must come before the raise: with hook_running still set, a panic in a destructor during
    // unwinding would be taken for one inside the hook. thread_panics stays raised until
    // decrease().
    panic_count::finished_panic_hook();
    // The hook has already reported the panic, so only the reason for aborting is added.
    if (!unwind_allowed) {
        report_raw<"thread caused non-unwinding panic. aborting.\n">();
        process::abort();
    }
    __lumoc::lumo_panic(&payload);
}

// Is given only the reason, no payload, so the report carries neither message nor location.
void detail::resume_unwind_refused(panic_count::MustAbort why) {
    if (why == panic_count::MustAbort::AlwaysAbort) report_raw<"aborting due to panic\n">();
    else report_raw<"thread panicked while processing panic. aborting.\n">();
    process::abort();
}

void begin_panic(Str msg, const core::panic::Location& loc) {
    sys::backtrace::__lumo_end_short_backtrace([&] {
        BeginPanicPayload payload(msg);
        panic_with_hook(payload, loc, true, false);
    });
    // Not reached: panic_with_hook() ends in an abort or a raise, so the lambda does not return.
    __builtin_unreachable();
}

namespace {
[[noreturn]] void empty_panic(Str msg) {
    // Panics from here report this fixed place in the library, not the caller's line.
    static constexpr core::panic::Location LOC = core::panic::Location::fixed("library/std/src/panicking", 707, 1);
    begin_panic(msg, LOC);
}
}  // namespace

// Initialised with an address constant, so the pointer is set before any dynamic initialiser runs.
const EmptyPanicFn EMPTY_PANIC = &empty_panic;

}  // namespace lumo::std::panicking

extern "C" void __lumoc::lumo_begin_unwind(const lumo::core::panic::PanicInfo* info) {
    namespace panicking = lumo::std::panicking;
    lumo::std::sys::backtrace::__lumo_end_short_backtrace([info] {
        lumo::core::option::Option<lumo::Str> text = info->message->as_str();
        if (text.is_some()) {
            panicking::StaticStrPayload payload(*text);
            // Does not return, so the formatted case below is reached only when text is none.
            panicking::panic_with_hook(payload, *info->location, info->unwind_allowed, info->backtrace_suppressed);
        }
        panicking::FormatStringPayload payload(*info->message);
        panicking::panic_with_hook(payload, *info->location, info->unwind_allowed, info->backtrace_suppressed);
    });
    __builtin_unreachable();
}
