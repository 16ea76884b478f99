// The exception that carries a panic: the unwinder's header, then the canary and the payload.
#include <lumo/panic_unwind/panic_unwind.hpp>

#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/rt/fatal.hpp>

#include <cstddef>

#include <unwind.h>

namespace lumo::inline LUMO_ABI::panic_unwind::imp {

namespace {

// Its address tells this copy of the library's exceptions from those of another copy loaded
// into the same process, which share the class.
const u8 CANARY = 0;

struct alignas(16) Exception {
    _Unwind_Exception header;
    const u8* canary;
    RawPayload payload;
};
static_assert(sizeof(_Unwind_Exception) == 32);
static_assert(offsetof(Exception, canary) == 32 && offsetof(Exception, payload) == 40);
static_assert(sizeof(Exception) == 64 && alignof(Exception) == 16);

constexpr core::alloc::Layout EXCEPTION_LAYOUT = core::alloc::Layout::from_size_align_unchecked(64, 16);

// Not through ~BoxAny, which may not unwind: an unwinding destructor must reach the guard.
void drop_payload(u8* data) {
    const RawPayload& p = *reinterpret_cast<RawPayload*>(data);
    p.vtable->drop_in_place(p.data);
    alloc::alloc::dealloc(p.data, core::alloc::Layout::from_size_align_unchecked(p.vtable->size, p.vtable->align));
}

[[noreturn]] void payload_drop_unwound(u8*, u8*) { core::panicking::panic_cannot_unwind(); }

// Called by a foreign runtime that caught the exception and is done with it: the payload and
// the block go, and the process with them, since a panic must reach a catcher of its own.
void exception_cleanup(_Unwind_Reason_Code, _Unwind_Exception* header) {
    auto* ex = reinterpret_cast<Exception*>(header);
    // The payload's destructor is program code: unwinding out of it here cannot go on.
    (void)__lumoc::__lumo_try(&drop_payload, reinterpret_cast<u8*>(&ex->payload), &payload_drop_unwound);
    alloc::alloc::dealloc(reinterpret_cast<u8*>(ex), EXCEPTION_LAYOUT);
    __lumoc::__lumo_drop_panic();
}

}  // namespace

}  // namespace lumo::panic_unwind::imp

namespace imp = lumo::panic_unwind::imp;

extern "C" lumo::u32 __lumoc::__lumo_start_panic(lumo::alloc::panicking::PanicPayload* payload) {
    auto [data, vtable] = payload->take_box().into_raw_parts();
    lumo::u8* block = lumo::alloc::alloc::alloc(imp::EXCEPTION_LAYOUT);
    if (block == nullptr) [[unlikely]] {
        lumo::alloc::boxed::BoxAny lost = lumo::alloc::boxed::BoxAny::from_raw_parts(data, vtable);
        (void)lost;
        lumo::alloc::alloc::handle_alloc_error(imp::EXCEPTION_LAYOUT);
    }
    auto* ex = reinterpret_cast<imp::Exception*>(block);
    ex->header.exception_class = lumo::panic_unwind::EXCEPTION_CLASS;
    ex->header.exception_cleanup = &imp::exception_cleanup;
    ex->header.private_1 = 0;
    ex->header.private_2 = 0;
    ex->canary = &imp::CANARY;
    ex->payload = lumo::panic_unwind::RawPayload{data, vtable};
    return static_cast<lumo::u32>(_Unwind_RaiseException(&ex->header));
}

extern "C" lumo::panic_unwind::RawPayload __lumoc::__lumo_panic_cleanup(lumo::u8* exception) {
    auto* ex = reinterpret_cast<imp::Exception*>(exception);
    if (ex->header.exception_class != lumo::panic_unwind::EXCEPTION_CLASS) {
        // Its own runtime frees a foreign object.
        _Unwind_DeleteException(&ex->header);
        __lumo_foreign_exception();
    }
    // Same family, other copy: its block and payload belong to that copy's allocator.
    if (ex->canary != &imp::CANARY) __lumo_foreign_exception();
    lumo::panic_unwind::RawPayload payload = ex->payload;
    lumo::alloc::alloc::dealloc(exception, imp::EXCEPTION_LAYOUT);
    return payload;
}

extern "C" void __lumoc::__lumo_drop_panic() {
    lumo::std::rt::fatal_error_abort<"Lumo panics must be rethrown">();
}

extern "C" void __lumoc::__lumo_foreign_exception() {
    lumo::std::rt::fatal_error_abort<"Lumo cannot catch foreign exceptions">();
}
