// Thread scopes: threads that may borrow the caller's locals, all of them finished before
// scope() returns. The bookkeeping (ScopeData) lives in the library; the scope function, the
// scoped spawn and its join handle are compiled into the program.
//
//   int total = 0;
//   lumo::std::thread::scope([&](const lumo::std::thread::Scope& s) {
//       s.spawn([&] { total += 1; });
//   });
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/sync/arc.hpp>
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/sys/sync/mutex/futex.hpp>
#include <lumo/std/sys/thread/unix.hpp>
#include <lumo/std/thread/builder.hpp>
#include <lumo/std/thread/current.hpp>
#include <lumo/std/thread/thread.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::std::thread::scoped {

// ScopeData: what a scope's owner shares with every thread spawned in it.
class ScopeData {
public:
    explicit ScopeData(Thread main_thread) : main_thread(static_cast<Thread&&>(main_thread)) {}
    ScopeData(const ScopeData&) = delete;
    ScopeData& operator=(const ScopeData&) = delete;

    // increment_num_running_threads(): before each spawn. Past half the word range it undoes
    // itself and panics with "too many running threads in thread scope" at `loc`.
    LUMO_API void increment_num_running_threads(const core::panic::Location& loc = core::panic::Location::caller());
    // decrement_num_running_threads(): once per scoped thread, when it ends; `panicked` records
    // a panic nobody handled. The last one unparks the owner.
    LUMO_API void decrement_num_running_threads(bool panicked);
    // overflow(): the failure path of the increment.
    [[noreturn, gnu::cold]] LUMO_API void overflow(const core::panic::Location& loc);

    Thread main_thread;
    core::sync::atomic::AtomicUsize num_running_threads{0};
    core::sync::atomic::AtomicBool a_thread_panicked{false};
};

namespace detail {

// Shared: the scope's data and the payload of the first panic of a scoped thread that nobody
// took by joining, re-raised at the scope's end.
struct Shared {
    explicit Shared(Thread main) : data(static_cast<Thread&&>(main)) {}
    // Mutable: reached through Arc, which shares; the atomics and the lock make that sound.
    mutable ScopeData data;
    mutable sys::sync::mutex::futex::Mutex lock;
    mutable core::option::Option<::lumo::alloc::boxed::BoxAny> first_panic;  // guarded by lock

    // unhandled(): keeps the first payload, drops later ones, and marks the scope.
    void unhandled(::lumo::alloc::boxed::BoxAny payload) const {
        lock.lock();
        bool first = first_panic.is_none();
        if (first) first_panic.emplace(static_cast<::lumo::alloc::boxed::BoxAny&&>(payload));
        lock.unlock();
        data.a_thread_panicked.store(true, core::sync::atomic::Ordering::Relaxed);
        // A later payload drops here, outside the lock (its destructor may run program code).
    }
};

// Packet<T>: the scoped thread's result. Whoever drops the last reference (the thread at its
// end, or the handle) finds out whether a panic is left untaken and reports it to the scope.
template <class T>
struct Packet {
    explicit Packet(::lumo::alloc::sync::Arc<Shared> s) : scope(static_cast<::lumo::alloc::sync::Arc<Shared>&&>(s)) {}
    ~Packet() {
        if (result.is_some() && result->is_err()) {
            core::option::Option<Result<T>> r = result.take();
            scope->unhandled(static_cast<Result<T>&&>(*r).error_unchecked());
        }
    }
    ::lumo::alloc::sync::Arc<Shared> scope;
    mutable core::option::Option<Result<T>> result;
};

}  // namespace detail

// ScopedJoinHandle<T>: a thread of a scope. join() waits and takes its result (its panic then
// counts as handled); dropped unjoined, the scope still waits for the thread and re-raises its
// panic.
template <class T>
class ScopedJoinHandle {
public:
    ScopedJoinHandle(sys::thread::unix::Thread native, Thread thread, ::lumo::alloc::sync::Arc<detail::Packet<T>> packet)
        : native_(static_cast<sys::thread::unix::Thread&&>(native)),
          thread_(static_cast<Thread&&>(thread)),
          packet_(static_cast<::lumo::alloc::sync::Arc<detail::Packet<T>>&&>(packet)) {}
    ScopedJoinHandle(ScopedJoinHandle&&) noexcept = default;

    // join(): the thread's value, or the payload of its panic (Err).
    Result<T> join() && {
        static_cast<sys::thread::unix::Thread&&>(native_).join();
        return packet_->result.take().unwrap(LUMO_HERE);
    }
    const Thread& thread() const LUMO_LIFETIMEBOUND { return thread_; }
    // is_finished(): whether the thread's function has returned.
    bool is_finished() const { return ::lumo::alloc::sync::Arc<detail::Packet<T>>::strong_count(packet_) == 1; }

private:
    sys::thread::unix::Thread native_;
    Thread thread_;
    ::lumo::alloc::sync::Arc<detail::Packet<T>> packet_;
};

class Scope;
template <class F>
auto scope(F&& f, const core::panic::Location& loc = core::panic::Location::caller());

// Scope: handed to scope()'s function by reference; spawn() on it from any thread of the scope.
class Scope {
public:
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // spawn(): a scoped thread running f(); panics with "failed to spawn thread: {error:?}"
    // when the OS refuses.
    template <class F>
    ScopedJoinHandle<::std::invoke_result_t<::std::decay_t<F>&&>> spawn(
        F&& f, const core::panic::Location& loc = core::panic::Location::caller()) const {
        return Builder().spawn_scoped(*this, static_cast<F&&>(f), loc).expect(Str("failed to spawn thread"), loc);
    }

    const ScopeData& data() const LUMO_LIFETIMEBOUND { return shared_->data; }

private:
    explicit Scope(::lumo::alloc::sync::Arc<detail::Shared> s) : shared_(static_cast<decltype(s)&&>(s)) {}
    template <class F>
    friend auto scope(F&& f, const core::panic::Location& loc);
    friend class builder::Builder;

    ::lumo::alloc::sync::Arc<detail::Shared> shared_;
};

// scope(): runs f(scope) and waits, parked, until every thread spawned in the scope has
// finished, then gives f's result. A panic of f is re-raised after that wait; otherwise the
// first panic of a scoped thread that was not joined is re-raised.
template <class F>
auto scope(F&& f, const core::panic::Location& loc) {
    using R = ::std::invoke_result_t<F&&, const Scope&>;
    Scope s(::lumo::alloc::sync::Arc<detail::Shared>::new_(current(core::panic::CallSite(loc))));
    auto result = std::panic::catch_unwind([&]() -> R { return static_cast<F&&>(f)(static_cast<const Scope&>(s)); });
    ScopeData& data = s.shared_->data;
    // The last decrement's unpark is kept as a token when it comes first, so none is missed.
    while (data.num_running_threads.load(core::sync::atomic::Ordering::Acquire) != 0) data.main_thread.park();
    if (result.is_err()) std::panic::resume_unwind(static_cast<decltype(result)&&>(result).error_unchecked());
    if (data.a_thread_panicked.load(core::sync::atomic::Ordering::Relaxed)) [[unlikely]] {
        s.shared_->lock.lock();
        core::option::Option<::lumo::alloc::boxed::BoxAny> payload = s.shared_->first_panic.take();
        s.shared_->lock.unlock();
        if (payload.is_some()) std::panic::resume_unwind(static_cast<::lumo::alloc::boxed::BoxAny&&>(*payload));
        core::panicking::panic(Str("a scoped thread panicked"), loc);
    }
    if constexpr (::std::is_void_v<R>)
        return;
    else
        return static_cast<decltype(result)&&>(result).value_unchecked();
}

}  // namespace lumo::std::thread::scoped

namespace lumo::inline LUMO_ABI::std::thread {

using scoped::Scope;
using scoped::scope;
using scoped::ScopedJoinHandle;

template <class F>
auto builder::Builder::spawn_scoped(const scoped::Scope& scope, F&& f, const core::panic::Location& loc) && {
    using R = ::std::invoke_result_t<::std::decay_t<F>&&>;
    using Packet = scoped::detail::Packet<R>;
    using Out = core::io::Result<scoped::ScopedJoinHandle<R>>;
    const scoped::detail::Shared& shared = *scope.shared_;
    Thread my_thread = new_thread_();
    ::lumo::alloc::sync::Arc<Packet> my_packet = ::lumo::alloc::sync::Arc<Packet>::new_(scope.shared_);
    shared.data.increment_num_running_threads(loc);
    // The thread drops its packet reference before it counts itself out: a panic nobody can
    // take any more is recorded before the owner can see the count reach 0.
    auto body = [f = ::std::decay_t<F>(static_cast<F&&>(f)), packet = my_packet, s = scope.shared_]() mutable {
        packet->result.emplace(std::panic::catch_unwind([&]() -> R { return static_cast<::std::decay_t<F>&&>(f)(); }));
        { ::lumo::alloc::sync::Arc<Packet> done = static_cast<decltype(packet)&&>(packet); }
        s->data.decrement_num_running_threads(false);
    };
    core::io::Result<sys::thread::unix::Thread> native =
        static_cast<Builder&&>(*this).spawn_native_(my_thread, static_cast<decltype(body)&&>(body));
    if (native.is_err()) {
        // The body never ran: undo its count here.
        shared.data.decrement_num_running_threads(false);
        return Out(core::result::Err(static_cast<decltype(native)&&>(native).error_unchecked()));
    }
    return Out(core::result::Ok(scoped::ScopedJoinHandle<R>(static_cast<decltype(native)&&>(native).value_unchecked(),
                                                            static_cast<Thread&&>(my_thread),
                                                            static_cast<decltype(my_packet)&&>(my_packet))));
}

}  // namespace lumo::std::thread

namespace lumo::inline LUMO_ABI::core::fmt {
// Scope { num_running_threads: 0, a_thread_panicked: false, main_thread: Thread { .. }, .. }
template <>
struct Debug<std::thread::scoped::Scope> {
    static Result fmt(const std::thread::scoped::Scope& s, Formatter& f) {
        const std::thread::scoped::ScopeData& d = s.data();
        usize running = d.num_running_threads.load(core::sync::atomic::Ordering::Relaxed);
        bool panicked = d.a_thread_panicked.load(core::sync::atomic::Ordering::Relaxed);
        return f.debug_struct(Str("Scope"))
            .field(Str("num_running_threads"), running)
            .field(Str("a_thread_panicked"), panicked)
            .field(Str("main_thread"), d.main_thread)
            .finish_non_exhaustive();
    }
};
}  // namespace lumo::core::fmt
