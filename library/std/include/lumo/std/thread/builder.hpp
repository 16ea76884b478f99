// Spawning threads: the builder (name, stack size), spawn() over any callable, and the join
// handle that gives back the thread's result. This half is compiled into the program; the
// library gives it handles, hooks and native threads.
//
//   auto worker = lumo::std::thread::Builder().name("worker").spawn([] { return 42; }).unwrap();
//   int v = lumo::std::move(worker).join().unwrap();
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/sync/arc.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/sys/thread/unix.hpp>
#include <lumo/std/thread/current.hpp>
#include <lumo/std/thread/id.hpp>
#include <lumo/std/thread/spawnhook.hpp>
#include <lumo/std/thread/thread.hpp>

#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::std::thread {

// Result<T>: what joining gives: the thread's value, or the payload of its panic.
template <class T>
using Result = core::result::Result<T, ::lumo::alloc::boxed::BoxAny>;

namespace lifecycle {

// Packet<T>: where the thread leaves its result for the joiner. The thread writes it before it
// ends and the joiner reads it after pthread_join, which orders the two.
template <class T>
struct Packet {
    mutable core::option::Option<Result<T>> result;
};

// min_stack(): the stack size of threads spawned without one: 2 MiB, computed once and kept in
// MIN.
inline usize min_stack() {
    usize kept = __atomic_load_n(&spawn_unchecked::MIN, __ATOMIC_RELAXED);
    if (kept != 0) [[likely]]
        return kept - 1;
    constexpr usize amount = usize{2} << 20;
    __atomic_store_n(&spawn_unchecked::MIN, amount + 1, __ATOMIC_RELAXED);
    return amount;
}

}  // namespace lifecycle

// JoinHandle<T>: owns a spawned thread; join() waits for it and takes its result. Dropping the
// handle without joining detaches the thread.
template <class T>
class JoinHandle {
public:
    JoinHandle(sys::thread::unix::Thread native, Thread thread, ::lumo::alloc::sync::Arc<lifecycle::Packet<T>> packet)
        : native_(static_cast<sys::thread::unix::Thread&&>(native)),
          thread_(static_cast<Thread&&>(thread)),
          packet_(static_cast<::lumo::alloc::sync::Arc<lifecycle::Packet<T>>&&>(packet)) {}
    JoinHandle(JoinHandle&&) noexcept = default;

    // join(): waits for the thread; its value, or the payload of its panic (Err). A failing
    // pthread_join panics with "failed to join thread: {error}".
    Result<T> join() && {
        static_cast<sys::thread::unix::Thread&&>(native_).join();
        return packet_->result.take().unwrap(LUMO_HERE);
    }
    // thread(): the spawned thread's handle.
    const Thread& thread() const LUMO_LIFETIMEBOUND { return thread_; }
    // is_finished(): whether the thread's function has returned (join() would not wait long).
    bool is_finished() const { return ::lumo::alloc::sync::Arc<lifecycle::Packet<T>>::strong_count(packet_) == 1; }

private:
    sys::thread::unix::Thread native_;
    Thread thread_;
    ::lumo::alloc::sync::Arc<lifecycle::Packet<T>> packet_;
};

namespace scoped {
class Scope;
}  // namespace scoped

namespace builder {

class Builder {
public:
    Builder() = default;

    // name(): the thread's name (a previous one is dropped). It shows through Thread::name in
    // full and, cut to 15 bytes, as the operating system's thread name. A NUL byte makes
    // spawn() panic.
    Builder&& name(core::str::Str name) && {
        name_.emplace(::lumo::alloc::string::String::from(name));
        return static_cast<Builder&&>(*this);
    }
    // stack_size(): the stack size in bytes; below the C library's minimum it is raised to it.
    Builder&& stack_size(usize size) && {
        stack_size_.emplace(size);
        return static_cast<Builder&&>(*this);
    }
    // no_hooks(): the thread runs no spawn hooks and inherits none.
    Builder&& no_hooks() && {
        no_hooks_ = true;
        return static_cast<Builder&&>(*this);
    }

    // spawn(): runs f() on a new thread. An OS refusal comes back as the error; on success the
    // handle to join.
    template <class F>
    core::io::Result<JoinHandle<::std::invoke_result_t<::std::decay_t<F>&&>>> spawn(F&& f) && {
        using R = ::std::invoke_result_t<::std::decay_t<F>&&>;
        Thread my_thread = new_thread_();
        ::lumo::alloc::sync::Arc<lifecycle::Packet<R>> my_packet = ::lumo::alloc::sync::Arc<lifecycle::Packet<R>>::new_();
        // A panic in f is caught here and its payload left for the joiner.
        auto body = [f = ::std::decay_t<F>(static_cast<F&&>(f)), packet = my_packet]() mutable {
            packet->result.emplace(std::panic::catch_unwind([&]() -> R { return static_cast<::std::decay_t<F>&&>(f)(); }));
            // The packet's reference goes here, before the thread ends: is_finished() reads it.
            ::lumo::alloc::sync::Arc<lifecycle::Packet<R>> done = static_cast<decltype(packet)&&>(packet);
        };
        core::io::Result<sys::thread::unix::Thread> native =
            static_cast<Builder&&>(*this).spawn_native_(my_thread, static_cast<decltype(body)&&>(body));
        if (native.is_err()) return core::result::Err(static_cast<decltype(native)&&>(native).error_unchecked());
        return core::result::Ok(JoinHandle<R>(static_cast<decltype(native)&&>(native).value_unchecked(),
                                              static_cast<Thread&&>(my_thread),
                                              static_cast<decltype(my_packet)&&>(my_packet)));
    }

    // spawn_scoped(): spawn() for a thread of `scope`, which may borrow what outlives the scope;
    // defined in <lumo/std/thread/scoped.hpp>.
    template <class F>
    auto spawn_scoped(const scoped::Scope& scope, F&& f,
                      const core::panic::Location& loc = core::panic::Location::caller()) &&;

    // new_thread_(), spawn_native_(): the halves of spawning shared by spawn() and
    // spawn_scoped(): the new thread's handle (id and name), then a native thread that runs the
    // spawn hooks and body() under that handle.
    Thread new_thread_() const {
        core::option::Option<core::str::Str> name;
        if (name_.is_some()) name = name_->as_str();
        return Thread::new_(ThreadId::new_(), name);
    }
    template <class Body>
    core::io::Result<sys::thread::unix::Thread> spawn_native_(const Thread& my_thread, Body&& body) && {
        usize stack = stack_size_.is_some() ? *stack_size_ : lifecycle::min_stack();
        spawnhook::ChildSpawnHooks hooks =
            no_hooks_ ? spawnhook::ChildSpawnHooks(spawnhook::SpawnHooks(), ::lumo::alloc::vec::Vec<spawnhook::BoxFnOnce>())
                      : spawnhook::run_spawn_hooks(my_thread);
        auto main = [body = ::std::decay_t<Body>(static_cast<Body&&>(body)),
                     hooks = static_cast<spawnhook::ChildSpawnHooks&&>(hooks)]() mutable {
            static_cast<spawnhook::ChildSpawnHooks&&>(hooks).inherit_and_run();
            static_cast<::std::decay_t<Body>&&>(body)();
        };
        auto init = ::lumo::alloc::boxed::Box<lifecycle::ThreadInit>::new_(
            lifecycle::ThreadInit{my_thread, spawnhook::BoxFnOnce(static_cast<decltype(main)&&>(main))});
        return sys::thread::unix::Thread::new_(stack, static_cast<decltype(init)&&>(init));
    }

private:
    core::option::Option<::lumo::alloc::string::String> name_;
    core::option::Option<usize> stack_size_;
    bool no_hooks_ = false;
};

}  // namespace builder

using builder::Builder;

// spawn(): Builder().spawn(f), panicking with "failed to spawn thread: {error:?}" when the OS
// refuses.
template <class F>
JoinHandle<::std::invoke_result_t<::std::decay_t<F>&&>> spawn(F&& f,
                                                              const core::panic::Location& loc = core::panic::Location::caller()) {
    return Builder().spawn(static_cast<F&&>(f)).expect(Str("failed to spawn thread"), loc);
}

}  // namespace lumo::std::thread

#pragma pop_macro("None")
