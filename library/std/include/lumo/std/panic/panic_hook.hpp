// The panic hook: what runs on the panicking thread before the panic unwinds (by default, the
// report on standard error), and re-raising a caught payload without it.
//
//   lumo::std::panic::set_hook([](const lumo::std::panic::PanicHookInfo& info) { log(info); });
//   lumo::std::panic::update_hook([](const lumo::std::panic::PanicHook& prev, const lumo::std::panic::PanicHookInfo& info) {
//       count += 1;
//       prev(info);
//   });
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/std/panicking/panic_count.hpp>
#include <lumo/std/panicking/panicking.hpp>

#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::std::panic {

// PanicHookInfo: what a hook is told of a panic: the payload (borrowed), where it happened and
// what follows the hook.
class PanicHookInfo {
public:
    PanicHookInfo(::lumo::alloc::boxed::AnyRef payload, const core::panic::Location& location LUMO_LIFETIMEBOUND,
                  bool unwind_allowed, bool backtrace_suppressed)
        : payload_(payload), location_(&location), unwind_allowed_(unwind_allowed), backtrace_suppressed_(backtrace_suppressed) {}

    ::lumo::alloc::boxed::AnyRef payload() const { return payload_; }
    // payload_as_str(): the payload's text when it is a static text or a String.
    LUMO_API core::option::Option<Str> payload_as_str() const;
    const core::panic::Location& location() const { return *location_; }
    // unwind_allowed(): false for a panic that aborts once the hook returns.
    bool unwind_allowed() const { return unwind_allowed_; }
    // backtrace_suppressed(): the panic asked that no backtrace be printed for it.
    bool backtrace_suppressed() const { return backtrace_suppressed_; }

private:
    ::lumo::alloc::boxed::AnyRef payload_;
    const core::panic::Location* location_;
    bool unwind_allowed_;
    bool backtrace_suppressed_;
};

// PanicHook: an owned callable taking a PanicHookInfo, its data on the heap.
class PanicHook {
public:
    struct VTable {
        void (*call)(const void* data, const PanicHookInfo& info);
        void (*drop)(void* data);
    };
    template <class F>
        requires(!::std::is_same_v<::std::decay_t<F>, PanicHook> &&
                 ::std::is_invocable_v<const ::std::decay_t<F>&, const PanicHookInfo&>)
    PanicHook(F&& f)
        : data_(::lumo::alloc::boxed::Box<::std::decay_t<F>>::new_(static_cast<F&&>(f)).into_raw()),
          vtable_(&VTABLE<::std::decay_t<F>>) {}
    PanicHook(PanicHook&& o) noexcept : data_(::std::exchange(o.data_, nullptr)), vtable_(o.vtable_) {}
    PanicHook& operator=(PanicHook&& o) noexcept {
        if (this != &o) {
            PanicHook old(static_cast<PanicHook&&>(*this));
            data_ = ::std::exchange(o.data_, nullptr);
            vtable_ = o.vtable_;
        }
        return *this;
    }
    PanicHook(const PanicHook&) = delete;
    PanicHook& operator=(const PanicHook&) = delete;
    ~PanicHook() {
        if (data_ != nullptr) vtable_->drop(data_);
    }

    void operator()(const PanicHookInfo& info) const { vtable_->call(data_, info); }

    // into_raw_parts() / from_raw_parts(): ownership handed through the hook's storage.
    ::std::pair<void*, const VTable*> into_raw_parts() && { return {::std::exchange(data_, nullptr), vtable_}; }
    static PanicHook from_raw_parts(void* data, const VTable* vtable) { return PanicHook(data, vtable); }

private:
    PanicHook(void* data, const VTable* vtable) : data_(data), vtable_(vtable) {}
    template <class F>
    static constexpr VTable VTABLE = {
        [](const void* d, const PanicHookInfo& info) { (*static_cast<const F*>(d))(info); },
        [](void* d) { ::lumo::alloc::boxed::Box<F> b = ::lumo::alloc::boxed::Box<F>::from_raw(static_cast<F*>(d)); },
    };
    void* data_;
    const VTable* vtable_;
};

}  // namespace lumo::std::panic

namespace lumo::inline LUMO_ABI::std::panicking {

using panic::PanicHook;
using panic::PanicHookInfo;

// payload_as_str(): the payload's text when it is a static text or a String, else
// "Box<dyn Any>".
LUMO_API Str payload_as_str(::lumo::alloc::boxed::AnyRef payload);

// default_hook(): the report "\nthread '{name}' ({tid}) panicked at {location}:\n{msg}\n" on
// standard error, one write for a report of up to 512 bytes, under the backtrace lock so that
// reports of concurrent panics do not interleave; then the backtrace note, once per process.
LUMO_API void default_hook(const PanicHookInfo& info);

// set_hook(): makes `hook` the panic hook; the previous custom hook is destroyed outside the
// lock. On a panicking thread it panics with "cannot modify the panic hook from a panicking
// thread".
LUMO_API void set_hook(PanicHook hook, const core::panic::Location& loc = core::panic::Location::caller());
// take_hook(): puts the default hook back and returns the previous hook (a callable running
// default_hook when it was the default). Panics on a panicking thread as set_hook() does.
[[nodiscard]] LUMO_API PanicHook take_hook(const core::panic::Location& loc = core::panic::Location::caller());

namespace detail {
// update_hook_with(): replaces the hook by make(ctx, previous) under the write lock.
LUMO_API void update_hook_with(PanicHook (*make)(void* ctx, PanicHook previous), void* ctx,
                               const core::panic::Location& loc);
}  // namespace detail

// update_hook(): replaces the hook, atomically, by one calling f(previous hook, info). Panics
// on a panicking thread as set_hook() does.
template <class F>
    requires ::std::is_invocable_v<const ::std::decay_t<F>&, const PanicHook&, const PanicHookInfo&>
void update_hook(F&& f, const core::panic::Location& loc = core::panic::Location::caller()) {
    using D = ::std::decay_t<F>;
    D held(static_cast<F&&>(f));
    detail::update_hook_with(
        [](void* ctx, PanicHook previous) -> PanicHook {
            return PanicHook([prev = static_cast<PanicHook&&>(previous), g = static_cast<D&&>(*static_cast<D*>(ctx))](
                                 const PanicHookInfo& info) { g(prev, info); });
        },
        &held, loc);
}

namespace detail {
// resume_unwind_refused(): the abort of a re-raise that increase() refused, with its text.
[[noreturn, gnu::cold]] LUMO_API void resume_unwind_refused(panic_count::MustAbort why);
}  // namespace detail

// resume_unwind(): raises a caught payload again: counted as a panic, but no hook runs and
// nothing is printed. Aborts with "aborting due to panic" once every panic must abort, and with
// "thread panicked while processing panic. aborting." from inside the panic hook. Inline, so
// that the unwinder has no frame of its own to step through.
[[noreturn, gnu::always_inline]] inline void resume_unwind(::lumo::alloc::boxed::BoxAny payload) {
    core::option::Option<panic_count::MustAbort> must_abort = panic_count::increase(false);
    if (must_abort.is_some()) [[unlikely]]
        detail::resume_unwind_refused(*must_abort);
    RewrapBox rewrap(static_cast<::lumo::alloc::boxed::BoxAny&&>(payload));
    __lumoc::lumo_panic(&rewrap);
}

// begin_panic(): a panic whose payload is the static text itself (not a formatted message).
[[noreturn]] LUMO_API void begin_panic(Str msg, const core::panic::Location& loc = core::panic::Location::caller());

// EMPTY_PANIC: begin_panic() of its argument at library/std/src/panicking:707:1.
using EmptyPanicFn = void (*)(Str msg);
LUMO_API extern const EmptyPanicFn EMPTY_PANIC;

}  // namespace lumo::std::panicking

namespace lumo::inline LUMO_ABI::std::panic {
using panicking::set_hook;
using panicking::take_hook;
using panicking::update_hook;
// resume_unwind(): panicking::resume_unwind().
[[noreturn, gnu::always_inline]] inline void resume_unwind(::lumo::alloc::boxed::BoxAny payload) {
    panicking::resume_unwind(static_cast<::lumo::alloc::boxed::BoxAny&&>(payload));
}
}  // namespace lumo::std::panic

namespace lumo::inline LUMO_ABI::core::fmt {
// "panicked at {location}", then ":\n{text}" when the payload has a text.
template <>
struct Display<::lumo::std::panic::PanicHookInfo> {
    LUMO_API static Result fmt(const ::lumo::std::panic::PanicHookInfo& info, Formatter& f);
};
}  // namespace lumo::core::fmt
