// Registering thread-exit destructors: the C library's list when it has one, the library's own
// otherwise.
#include <lumo/core/panic/location.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/alloc/alloc.hpp>
#include <lumo/std/rt/fatal.hpp>
#include <lumo/std/sys/thread_local_/destructors.hpp>
#include <std/src/sys/thread_local_/guard.hpp>
#include <std/src/sys/thread_local_/list.hpp>

// Weak: used only when the C library has it.
extern "C" int __cxa_thread_atexit_impl(void (*dtor)(void*), void* obj, void* dso_symbol) __attribute__((weak));
// The address that tells the C library which object the destructor's code lives in.
extern "C" void* __dso_handle;

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::destructors {

namespace list {
namespace {

struct Entry {
    void* object;
    Dtor dtor;
};

// The list: a borrow flag (-1 while borrowed for writing), then the growable array.
struct List {
    isize borrow;
    Entry* ptr;
    usize cap;
    usize len;
};
constinit thread_local List DTORS = {0, nullptr, 0, 0};

constexpr core::alloc::Layout layout_for(usize cap) {
    return core::alloc::Layout::from_size_align_unchecked(cap * sizeof(Entry), alignof(Entry));
}

void grow(List& l) {
    // The growable buffer's amortised rule: double, at least 4 entries of this size.
    usize cap = l.cap * 2 > 4 ? l.cap * 2 : 4;
    if (cap > static_cast<usize>(-1) / 2 / sizeof(Entry)) rt::fatal_error_abort<"Failed to grow TLS destructor list">();
    u8* p = l.ptr == nullptr ? ::lumo::std::alloc::System::alloc(layout_for(cap))
                             : ::lumo::std::alloc::System::realloc(reinterpret_cast<u8*>(l.ptr), layout_for(l.cap), cap * sizeof(Entry));
    if (p == nullptr) rt::fatal_error_abort<"Failed to grow TLS destructor list">();
    l.ptr = reinterpret_cast<Entry*>(p);
    l.cap = cap;
}

void borrow_or_panic(List& l) {
    if (l.borrow != 0) core::cell::panic_already_borrowed(LUMO_HERE);
    l.borrow = -1;
}

}  // namespace

void register_(void* object, Dtor dtor) {
    List& l = DTORS;
    // Borrowed means this registration comes from inside the list's own growth: the system
    // allocator itself asked for a thread-local with a destructor.
    if (l.borrow != 0) rt::fatal_error_abort<"the System allocator may not use TLS with destructors">();
    l.borrow = -1;
    guard::key::enable();
    if (l.len == l.cap) grow(l);
    l.ptr[l.len++] = Entry{object, dtor};
    l.borrow = 0;
}

void run_all() {
    List& l = DTORS;
    borrow_or_panic(l);
    while (l.len != 0) {
        Entry e = l.ptr[--l.len];
        l.borrow = 0;
        e.dtor(e.object);
        borrow_or_panic(l);
    }
    if (l.ptr != nullptr) ::lumo::std::alloc::System::dealloc(reinterpret_cast<u8*>(l.ptr), layout_for(l.cap));
    l.ptr = nullptr;
    l.cap = 0;
    l.borrow = 0;
}

}  // namespace list

namespace linux_like {
void register_(void* object, Dtor dtor) {
    if (__cxa_thread_atexit_impl != nullptr) {
        __cxa_thread_atexit_impl(dtor, object, &__dso_handle);
        return;
    }
    list::register_(object, dtor);
}
}  // namespace linux_like

}  // namespace lumo::std::sys::thread_local_::destructors
