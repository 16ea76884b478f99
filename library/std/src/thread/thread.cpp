// Thread records: made with the system allocator, named, parked and unparked.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/alloc/alloc.hpp>
#include <lumo/std/thread/current.hpp>
#include <std/src/thread/inner.hpp>

#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

// Weak: glibc has had gettid only since 2.30.
extern "C" pid_t gettid(void) __attribute__((weak));

namespace lumo::inline LUMO_ABI::std::thread::thread {

using core::alloc::Layout;
using core::sync::atomic::Ordering;
namespace futex = sys::sync::futex;

namespace {

// The conversion error of a name with a NUL byte: where the byte is and the name's bytes.
struct NulError {
    usize position;
    core::slice::Slice<u8> bytes;
};
core::fmt::Result debug_nul_error(const void* e, core::fmt::Formatter& f) {
    const NulError& n = *static_cast<const NulError*>(e);
    return f.debug_tuple(Str("NulError")).field(n.position).field(n.bytes).finish();
}

Thread make(ThreadId id, u8* name, usize name_len) {
    u8* p = alloc::System::alloc(Layout::new_<Block>());
    if (p == nullptr) ::lumo::alloc::alloc::handle_alloc_error(Layout::new_<Block>());
    Block* b = ::new (static_cast<void*>(p)) Block{core::sync::atomic::AtomicUsize(1), core::sync::atomic::AtomicUsize(1),
                                                          Inner{id, name, name_len, {}, futex::Futex(PARK_EMPTY)}};
    return Thread::from_raw(&b->inner);
}

}  // namespace

Thread Thread::new_(ThreadId id, core::option::Option<core::str::Str> name) {
    if (name.is_none()) return make(id, nullptr, 0);
    core::str::Str s = *name;
    if (const void* nul = memchr(s.as_ptr(), 0, s.len())) {
        NulError e{static_cast<usize>(static_cast<const u8*>(nul) - reinterpret_cast<const u8*>(s.as_ptr())),
                   core::slice::Slice<u8>(reinterpret_cast<const u8*>(s.as_ptr()), s.len())};
        core::result::unwrap_failed(Str("thread name may not contain interior null bytes"), &e, &debug_nul_error, LUMO_HERE);
    }
    Layout l = Layout::from_size_align_unchecked(s.len() + 1, 1);
    u8* copy = alloc::System::alloc(l);
    if (copy == nullptr) ::lumo::alloc::alloc::handle_alloc_error(l);
    memcpy(copy, s.as_ptr(), s.len());
    copy[s.len()] = 0;
    return make(id, copy, s.len() + 1);
}

Thread new_current(ThreadId id) {
    Thread t = Thread::new_(id, core::option::None);
    (void)inner_of(t).os_id.set(gettid());
    return t;
}

u64 gettid() {
    if (::gettid != nullptr) return static_cast<u64>(::gettid());
    return static_cast<u64>(::syscall(SYS_gettid));
}

void Thread::drop_slow(u8* data) {
    Block* b = reinterpret_cast<Block*>(data - HEADER);
    // Every other owner's last use happens before this (their decrements were releases). A load
    // rather than a fence: the thread sanitizer understands only the load.
    (void)b->strong.load(Ordering::Acquire);
    if (b->inner.name != nullptr) alloc::System::dealloc(b->inner.name, Layout::from_size_align_unchecked(b->inner.name_len, 1));
    b->~Block();
    alloc::System::dealloc(reinterpret_cast<u8*>(b), Layout::new_<Block>());
}

ThreadId Thread::id() const { return inner_of(*this).id; }

core::option::Option<core::str::Str> Thread::name() const {
    const Inner& in = inner_of(*this);
    if (in.name != nullptr) return core::str::Str(reinterpret_cast<const char*>(in.name), in.name_len - 1);
    core::option::Option<ThreadId> main = main_thread::get();
    if (main.is_some() && *main == in.id) return Str("main");
    return core::option::None;
}

core::option::Option<u64> Thread::os_id() const { return inner_of(*this).os_id.get(); }

void Thread::park() const {
    futex::Futex& p = inner_of(*this).parker;
    // Notified (1) becomes empty (0): the token is taken. Empty becomes parked (-1).
    if (p.fetch_sub(1, Ordering::Acquire) == PARK_NOTIFIED) return;
    for (;;) {
        futex::futex_wait(p, PARK_PARKED, core::option::None);
        u32 expected = PARK_NOTIFIED;
        if (p.compare_exchange(expected, PARK_EMPTY, Ordering::Acquire, Ordering::Relaxed)) return;
        // Woken without the token: spurious, wait again.
    }
}

void Thread::park_timeout(core::time::Duration d) const {
    futex::Futex& p = inner_of(*this).parker;
    if (p.fetch_sub(1, Ordering::Acquire) == PARK_NOTIFIED) return;
    futex::futex_wait(p, PARK_PARKED, d);
    // Woken, notified or timed out: the token, if any, is taken.
    p.swap(PARK_EMPTY, Ordering::Acquire);
}

void Thread::unpark() const {
    futex::Futex& p = inner_of(*this).parker;
    if (p.swap(PARK_NOTIFIED, Ordering::Release) == PARK_PARKED) futex::futex_wake(p);
}

}  // namespace lumo::std::thread::thread

namespace lumo::inline LUMO_ABI::core::fmt {
Result Debug<std::thread::thread::Thread>::fmt(const std::thread::thread::Thread& t, Formatter& f) {
    std::thread::ThreadId id = t.id();
    core::option::Option<core::str::Str> name = t.name();
    return f.debug_struct(Str("Thread")).field(Str("id"), id).field(Str("name"), name).finish_non_exhaustive();
}
}  // namespace lumo::core::fmt
