// The current-thread slots, the making of the handle on first use and its release at exit, and
// the main thread's id.
#include <lumo/core/panicking.hpp>
#include <lumo/std/rt/fatal.hpp>
#include <lumo/std/thread/current.hpp>
#include <std/src/sys/thread_local_/guard.hpp>
#include <std/src/sys/thread_local_/list.hpp>
#include <std/src/thread/inner.hpp>

namespace lumo::inline LUMO_ABI::std::thread::current_ {
// Each thread has one slot that holds either a marker (NONE, BUSY, DESTROYED) or the raw address
// of a handle whose reference the slot owns. current_or_unnamed clones a stored handle, or has
// init_current make one on first use. At thread exit release_current_thread drops the slot's
// reference and leaves DESTROYED behind. The thread's numeric id sits in a separate variable.
constinit thread_local usize CURRENT = NONE;
}  // namespace lumo::std::thread::current_

namespace lumo::inline LUMO_ABI::std::thread::current_::id {
constinit thread_local u64 ID = 0;

ThreadId get_or_init() {
    if (ID != 0) return ThreadId::from_u64_unchecked(ID);
    ThreadId id = ThreadId::new_();
    ID = id.as_u64();
    return id;
}
}  // namespace lumo::std::thread::current_::id

namespace lumo::inline LUMO_ABI::std::thread::current_ {

Thread init_current(usize slot, const core::panic::Location& loc) {
    if (slot == NONE) {
        // Marked before the handle is made, so that a nested call during its creation reaches the
        // abort below instead of making a second handle.
        CURRENT = BUSY;
        Thread t = thread::new_current(current_id());
        // The guard key's destructor drops the slot's reference at exit.
        sys::thread_local_::guard::key::enable();
        // Two references are needed: the slot keeps this one and the caller receives the other.
        Thread kept = t;
        CURRENT = reinterpret_cast<usize>(static_cast<Thread&&>(kept).into_raw());
        return t;
    }
    if (slot == BUSY)
        rt::fatal_error_abort<"init_current() was re-entrant, which indicates a bug in the Lumo threading implementation">();
    core::panicking::panic(
        Str("use of std::thread::current() is not possible after the thread's local data has been destroyed"), loc);
}

}  // namespace lumo::std::thread::current_

namespace lumo::inline LUMO_ABI::std::thread {

Thread current_or_unnamed() {
    usize slot = current_::CURRENT;
    // A single comparison picks out real handles, which relies on no marker being greater than
    // DESTROYED.
    if (slot > current_::DESTROYED) return Thread::clone_from_raw(reinterpret_cast<const void*>(slot));
    // This handle is unnamed and is not stored, so the slot stays DESTROYED and later calls each
    // build another.
    if (slot == current_::DESTROYED) return Thread::new_(current_id(), core::option::None);
    return current_::init_current(slot, LUMO_HERE);
}

}  // namespace lumo::std::thread

namespace lumo::inline LUMO_ABI::std::thread::main_thread {

namespace {
// 0 until start-up records it.
constinit core::sync::atomic::AtomicU64 MAIN{0};
}  // namespace

core::option::Option<ThreadId> get() {
    u64 v = MAIN.load(core::sync::atomic::Ordering::Relaxed);
    if (v == 0) return core::option::None;
    return ThreadId::from_u64_unchecked(v);
}

void set_current_as_main() { MAIN.store(current_id().as_u64(), core::sync::atomic::Ordering::Relaxed); }

}  // namespace lumo::std::thread::main_thread

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::guard::key {
void release_current_thread() {
    using namespace thread::current_;
    usize slot = CURRENT;
    if (slot > DESTROYED) {
        // The marker goes in before the reference is dropped, so code run by that drop cannot find
        // the old address in the slot.
        CURRENT = DESTROYED;
        thread::Thread gone = thread::Thread::from_raw(reinterpret_cast<const void*>(slot));
    }
}
}  // namespace lumo::std::sys::thread_local_::guard::key
