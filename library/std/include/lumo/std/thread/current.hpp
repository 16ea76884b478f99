// The calling thread: its id and its handle, kept in the library's TLS block, and the id of the
// main thread that start-up records.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/std/thread/id.hpp>
#include <lumo/std/thread/thread.hpp>

namespace lumo::inline LUMO_ABI::std::thread::current_ {

// CURRENT: 0 none yet, 1 being made, 2 destroyed (the thread is exiting), otherwise the
// address of the thread record's data; the slot owns one reference.
LUMO_API extern thread_local constinit usize CURRENT;
inline constexpr usize NONE = 0;
inline constexpr usize BUSY = 1;
inline constexpr usize DESTROYED = 2;

// init_current(): the slow path of current() for a slot holding 0, 1 or 2: makes and stores
// the handle (0); "init_current() was re-entrant, ..." fatal error (1); panics at `loc` with
// "use of std::thread::current() is not possible after the thread's local data has been
// destroyed" (2).
LUMO_API thread::Thread init_current(usize slot, const core::panic::Location& loc);

}  // namespace lumo::std::thread::current_

namespace lumo::inline LUMO_ABI::std::thread::current_::id {
// ID: the thread's id, 0 until first needed.
LUMO_API extern thread_local constinit u64 ID;
// get_or_init(): the slot's id, a new one stored first when it holds 0.
LUMO_API ThreadId get_or_init();
}  // namespace lumo::std::thread::current_::id

namespace lumo::inline LUMO_ABI::std::thread::main_thread {
// get(): the main thread's id as start-up recorded it; None before.
LUMO_API core::option::Option<ThreadId> get();
// set(): what start-up does first: the calling thread's id (allocated if it has none yet)
// becomes the main thread's.
LUMO_API void set_current_as_main();
}  // namespace lumo::std::thread::main_thread

namespace lumo::inline LUMO_ABI::std::thread {

// current_id(): the calling thread's id, allocated on first use. No handle is made.
inline ThreadId current_id() {
    u64 v = current_::id::ID;
    if (v != 0) [[likely]]
        return ThreadId::from_u64_unchecked(v);
    return current_::id::get_or_init();
}

// current(): a new reference to the calling thread's handle, made on first use (one TLS load
// and one atomic increment once it exists). Panics at the caller on an exiting thread whose
// handle was already released; destructors of thread-locals run before that and may call it.
inline Thread current(core::panic::CallSite where = core::panic::CallSite()) {
    usize slot = current_::CURRENT;
    if (slot > current_::DESTROYED) [[likely]]
        return Thread::clone_from_raw(reinterpret_cast<const void*>(slot));
    return current_::init_current(slot, where.location());
}

// current_or_unnamed(): current(), except that an exiting thread whose handle is gone gets a
// fresh unnamed handle with its id, stored nowhere.
LUMO_API Thread current_or_unnamed();

}  // namespace lumo::std::thread
