// Thread: a shared handle to a thread's record (its id, name, kernel id and parker). Records
// come from the system allocator, never from a program-supplied one: the runtime needs them
// where such an allocator may be running.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/thread/id.hpp>

namespace lumo::inline LUMO_ABI::std::thread::thread {

class Thread {
public:
    // new_(): a handle to a new record with `id` and `name` (none without one), kernel id not
    // set yet, parker empty. A name with a NUL byte panics as a failed unwrap: "thread name may
    // not contain interior null bytes: NulError(position, [bytes])".
    LUMO_API static Thread new_(ThreadId id, core::option::Option<core::str::Str> name);

    Thread(const Thread& o) : data_(o.data_) { acquire(data_); }
    Thread(Thread&& o) noexcept : data_(o.data_) { o.data_ = nullptr; }
    Thread& operator=(Thread o) noexcept {
        u8* t = data_;
        data_ = o.data_;
        o.data_ = t;
        return *this;
    }
    ~Thread() {
        if (data_ != nullptr) release(data_);
    }

    // id(): the thread's id.
    LUMO_API ThreadId id() const;
    // name(): the name it was given; "main" for the main thread without one (the id that
    // start-up recorded); otherwise none. Borrowed from the record.
    LUMO_API core::option::Option<core::str::Str> name() const LUMO_LIFETIMEBOUND;
    // os_id(): the kernel thread id, once the thread has set it.
    LUMO_API core::option::Option<u64> os_id() const;

    // unpark(): gives the thread its token (at most one is kept) and wakes it if it is parked.
    // A system call only when it sleeps.
    LUMO_API void unpark() const;
    // park(), park_timeout(): wait for the token, consuming it; only the thread itself may park
    // on its handle. The timeout form returns after about `d` without one; either may also
    // return spuriously, so callers re-check what they wait for.
    LUMO_API void park() const;
    LUMO_API void park_timeout(core::time::Duration d) const;

    // into_raw() / from_raw(): the handle as the address of the record's data (one reference)
    // and back.
    const void* into_raw() && {
        u8* p = data_;
        data_ = nullptr;
        return p;
    }
    static Thread from_raw(const void* p) { return Thread(static_cast<u8*>(const_cast<void*>(p))); }
    // clone_from_raw(): a new reference to the record at `p`, which keeps its own.
    static Thread clone_from_raw(const void* p) {
        u8* d = static_cast<u8*>(const_cast<void*>(p));
        acquire(d);
        return Thread(d);
    }
    // ptr_eq(): the same record.
    friend bool ptr_eq(const Thread& a, const Thread& b) { return a.data_ == b.data_; }
    const void* as_ptr() const { return data_; }

    // The 16 bytes of counters before the record's data: strong, then weak.
    static constexpr usize HEADER = 16;

private:
    explicit Thread(u8* data) : data_(data) {}
    static core::sync::atomic::AtomicUsize& strong(u8* data) {
        return *reinterpret_cast<core::sync::atomic::AtomicUsize*>(data - HEADER);
    }
    // An increment past the signed range means leaked handles: abort before it wraps.
    static void acquire(u8* data) {
        if (strong(data).fetch_add(1, core::sync::atomic::Ordering::Relaxed) > (static_cast<usize>(-1) >> 1))
            [[unlikely]]
            __builtin_trap();
    }
    static void release(u8* data) {
        if (strong(data).fetch_sub(1, core::sync::atomic::Ordering::Release) == 1) [[unlikely]]
            drop_slow(data);
    }
    // drop_slow(): the last reference: the record and its name go back to the system allocator.
    LUMO_API static void drop_slow(u8* data);

    u8* data_;
};

}  // namespace lumo::std::thread::thread

namespace lumo::inline LUMO_ABI::std::thread {
using thread::Thread;
}  // namespace lumo::std::thread

namespace lumo::inline LUMO_ABI::core::fmt {
// Thread { id: ThreadId(2), name: Some("worker"), .. }
template <>
struct Debug<std::thread::thread::Thread> {
    LUMO_API static Result fmt(const std::thread::thread::Thread& t, Formatter& f);
};
}  // namespace lumo::core::fmt
