// Raising a payload and taking it back: the std side of the unwinding exception.
#include <lumo/std/panicking/panicking.hpp>

#include <lumo/core/fmt/num.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/panic_unwind/panic_unwind.hpp>
#include <lumo/std/panicking/panic_count.hpp>
#include <lumo/std/rt/fatal.hpp>

namespace lumo::inline LUMO_ABI::std::panicking::catch_unwind {

namespace {

struct Taking {
    u8* exception;
    panic_unwind::RawPayload payload;
};

void take(u8* data) {
    auto* t = reinterpret_cast<Taking*>(data);
    t->payload = __lumoc::__lumo_panic_cleanup(t->exception);
}

[[noreturn]] void take_unwound(u8*, u8*) { core::panicking::panic_cannot_unwind(); }

}  // namespace

::lumo::alloc::boxed::BoxAny cleanup(u8* exception) {
    Taking t{exception, {}};
    // A foreign object's own cleanup (a C++ destructor, say) may itself unwind.
    (void)__lumoc::__lumo_try(&take, reinterpret_cast<u8*>(&t), &take_unwound);
    panic_count::decrease();
    return ::lumo::alloc::boxed::BoxAny::from_raw_parts(t.payload.data, t.payload.vtable);
}

}  // namespace lumo::std::panicking::catch_unwind

extern "C" void __lumoc::lumo_panic(lumo::alloc::panicking::PanicPayload* payload) {
    lumo::u32 code = __lumo_start_panic(payload);
    lumo::std::rt::fatal_error_abort<"failed to initiate panic, error {}">(code);
}
