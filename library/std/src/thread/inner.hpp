// Private to the library. The thread record behind a Thread handle.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/thread/thread.hpp>
#include <std/src/sys/sync/futex.hpp>

namespace lumo::inline LUMO_ABI::std::thread::thread {

// OsIdCell: the kernel thread id, set once. Kernel ids are never 0, so 0 is "not set" and one
// compare-and-swap sets it. A stand-in until the locks work's OnceLock<u64> takes its place.
class OsIdCell {
public:
    core::option::Option<u64> get() const {
        u64 v = v_.load(core::sync::atomic::Ordering::Acquire);
        if (v == 0) return core::option::None;
        return v;
    }
    // set(): false when it was set already.
    bool set(u64 v) {
        u64 expected = 0;
        return v_.compare_exchange(expected, v, core::sync::atomic::Ordering::Release, core::sync::atomic::Ordering::Acquire);
    }

private:
    core::sync::atomic::AtomicU64 v_{0};
};

// The parker's word: 0 empty, -1 parked, 1 notified (as a 32-bit futex word).
inline constexpr u32 PARK_EMPTY = 0;
inline constexpr u32 PARK_PARKED = static_cast<u32>(-1);
inline constexpr u32 PARK_NOTIFIED = 1;

// Inner: the record's data, 16 bytes after its counters.
struct Inner {
    ThreadId id;
    // The name with its NUL terminator, from the system allocator; null for none. The length
    // counts the terminator.
    u8* name;
    usize name_len;
    OsIdCell os_id;
    sys::sync::futex::Futex parker;
};

struct Block {
    core::sync::atomic::AtomicUsize strong;
    core::sync::atomic::AtomicUsize weak;
    Inner inner;
};
static_assert(__builtin_offsetof(Block, inner) == Thread::HEADER);

inline Inner& inner_of(const Thread& t) { return *static_cast<Inner*>(const_cast<void*>(t.as_ptr())); }

// new_current(): an unnamed handle whose kernel id is the calling thread's.
Thread new_current(ThreadId id);
// gettid(): the calling thread's kernel id (the C library's, or the system call without it).
u64 gettid();

}  // namespace lumo::std::thread::thread
