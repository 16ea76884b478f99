// Spawn hooks: code that runs for every thread spawned from a thread that has them. A hook runs
// in the parent with the new thread's handle and returns what to run in the child, before the
// child's own function; children inherit the parent's hooks.
//
//   lumo::std::thread::add_spawn_hook([](const lumo::std::thread::Thread& t) {
//       return [name = t.name()] { /* runs first in the child */ };
//   });
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/sys/thread_local_/eager.hpp>
#include <lumo/std/thread/thread.hpp>

#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::std::thread::spawnhook {

// BoxFnOnce: an owned callable that runs once: its data on the heap (the global allocator) and
// an operations table. call_once() runs it and releases it; dropping it uncalled releases it.
class BoxFnOnce {
public:
    struct VTable {
        void (*call_once)(void* data);  // runs and releases
        void (*drop)(void* data);       // releases without running
    };
    template <class F>
        requires(!::std::is_same_v<::std::decay_t<F>, BoxFnOnce> && ::std::is_invocable_v<::std::decay_t<F>&&>)
    explicit BoxFnOnce(F&& f)
        : data_(static_cast<::lumo::alloc::boxed::Box<::std::decay_t<F>>&&>(
                    ::lumo::alloc::boxed::Box<::std::decay_t<F>>::new_(static_cast<F&&>(f)))
                    .into_raw()),
          vtable_(&VTABLE<::std::decay_t<F>>) {}
    BoxFnOnce(BoxFnOnce&& o) noexcept : data_(o.data_), vtable_(o.vtable_) { o.data_ = nullptr; }
    BoxFnOnce& operator=(BoxFnOnce&& o) noexcept {
        if (this != &o) {
            BoxFnOnce old(static_cast<BoxFnOnce&&>(*this));
            data_ = ::std::exchange(o.data_, nullptr);
            vtable_ = o.vtable_;
        }
        return *this;
    }
    BoxFnOnce(const BoxFnOnce&) = delete;
    BoxFnOnce& operator=(const BoxFnOnce&) = delete;
    ~BoxFnOnce() {
        if (data_ != nullptr) vtable_->drop(data_);
    }
    void call_once() && { vtable_->call_once(::std::exchange(data_, nullptr)); }

private:
    template <class F>
    static constexpr VTable VTABLE = {
        [](void* d) {
            ::lumo::alloc::boxed::Box<F> b = ::lumo::alloc::boxed::Box<F>::from_raw(static_cast<F*>(d));
            static_cast<F&&>(*b)();
        },
        [](void* d) { ::lumo::alloc::boxed::Box<F> b = ::lumo::alloc::boxed::Box<F>::from_raw(static_cast<F*>(d)); },
    };
    void* data_;
    const VTable* vtable_;
};

// SpawnHook: one node of a hook list, shared between the lists of parents and children and
// never changed once made: the hook and the rest of the list.
struct SpawnHook {
    struct VTable {
        BoxFnOnce (*call)(const void* data, const Thread& thread);
        void (*drop)(void* data);
    };
    core::sync::atomic::AtomicUsize refs;
    SpawnHook* next;
    void* data;
    const VTable* vtable;
};

// SpawnHooks: a thread's hook list (its first node, shared). Dropping it releases the chain
// without recursion: nodes whose count falls to 0 go, up to the first one still shared.
class SpawnHooks {
public:
    constexpr SpawnHooks() = default;
    explicit SpawnHooks(SpawnHook* first) : first_(first) {}
    SpawnHooks(const SpawnHooks& o) : first_(o.first_) {
        if (first_ != nullptr) first_->refs.fetch_add(1, core::sync::atomic::Ordering::Relaxed);
    }
    SpawnHooks(SpawnHooks&& o) noexcept : first_(::std::exchange(o.first_, nullptr)) {}
    SpawnHooks& operator=(SpawnHooks o) noexcept {
        SpawnHook* t = first_;
        first_ = o.first_;
        o.first_ = t;
        return *this;
    }
    ~SpawnHooks() {
        if (first_ != nullptr) release_chain(first_);
    }
    SpawnHook* first() const { return first_; }
    SpawnHook* take() { return ::std::exchange(first_, nullptr); }

private:
    LUMO_API static void release_chain(SpawnHook* first);
    SpawnHook* first_ = nullptr;
};

// ChildSpawnHooks: what a new thread gets from its parent's hooks: the list to inherit and what
// the hooks returned, to run in order before the thread's function.
class ChildSpawnHooks {
public:
    ChildSpawnHooks(SpawnHooks hooks, ::lumo::alloc::vec::Vec<BoxFnOnce> to_run)
        : hooks_(static_cast<SpawnHooks&&>(hooks)), to_run_(static_cast<::lumo::alloc::vec::Vec<BoxFnOnce>&&>(to_run)) {}
    ChildSpawnHooks(ChildSpawnHooks&&) noexcept = default;
    ChildSpawnHooks& operator=(ChildSpawnHooks&&) noexcept = default;

    // inherit_and_run(): in the child: the list becomes the child's own (threads it spawns
    // later run the same hooks), then the returned callables run in order.
    LUMO_API void inherit_and_run() &&;

private:
    SpawnHooks hooks_;
    ::lumo::alloc::vec::Vec<BoxFnOnce> to_run_;
};

// SPAWN_HOOKS: the calling thread's list (with a destructor: released at thread exit).
namespace SPAWN_HOOKS {
LUMO_API extern thread_local constinit sys::thread_local_::native::eager::Storage<SpawnHooks> __LUMO_STD_INTERNAL_VAL;
}  // namespace SPAWN_HOOKS

// add_spawn_hook_erased(): puts the hook first in the calling thread's list. On an exiting
// thread whose list is gone the hook is released and panic_access_error() reports `loc`.
LUMO_API void add_spawn_hook_erased(void* data, const SpawnHook::VTable* vtable, const core::panic::Location& loc);

// run_spawn_hooks(): in the parent: runs each hook of the calling thread's list, first to last,
// with the new thread's handle (an exiting thread whose list is gone runs none).
LUMO_API ChildSpawnHooks run_spawn_hooks(const Thread& thread);

// add_spawn_hook(): `hook(const Thread&)` runs in the parent for every thread the calling
// thread (or a thread spawned from it later) spawns; the hook added last runs first. What it
// returns runs in the child before the child's function. From a thread-local destructor that
// runs after the list's own, panics with the access error at the caller.
template <class F>
void add_spawn_hook(F&& hook, core::panic::CallSite where = core::panic::CallSite()) {
    using H = ::std::decay_t<F>;
    static constexpr SpawnHook::VTable VTABLE = {
        [](const void* d, const Thread& t) -> BoxFnOnce { return BoxFnOnce((*static_cast<const H*>(d))(t)); },
        [](void* d) { ::lumo::alloc::boxed::Box<H> b = ::lumo::alloc::boxed::Box<H>::from_raw(static_cast<H*>(d)); },
    };
    add_spawn_hook_erased(::lumo::alloc::boxed::Box<H>::new_(static_cast<F&&>(hook)).into_raw(), &VTABLE, where.location());
}

}  // namespace lumo::std::thread::spawnhook

namespace lumo::inline LUMO_ABI::std::thread {
using spawnhook::add_spawn_hook;
}  // namespace lumo::std::thread
