// Raising a panic as an unwinding exception and taking it apart again, and the one catching
// routine. A panic travels as a 64-byte exception of class "QEB\0LUMO" that owns the payload;
// the personality routine `lumo_eh_personality` decides per frame where it lands.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/panicking/panic_payload.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::panic_unwind {

// The exception class, the bytes "QEB\0LUMO" in memory order, read as the little-endian
// 64-bit number the unwinder compares.
inline constexpr u64 EXCEPTION_CLASS = 0x4F4D554C00424551ull;

// A payload in transit: the data pointer and the operations table of a BoxAny, which a
// catcher turns back into one with BoxAny::from_raw_parts().
struct RawPayload {
    u8* data;
    const alloc::boxed::AnyVTable* vtable;
};

}  // namespace lumo::panic_unwind

// Every catch_unwind calls __lumo_try on its normal path: through the GOT, without the PLT's
// extra jump (GCC; clang has no such attribute).
#if defined(__clang__)
#define LUMO_TRY_NOPLT
#else
#define LUMO_TRY_NOPLT [[gnu::noplt]]
#endif

namespace __lumoc {
extern "C" {

// __lumo_start_panic(): takes the payload's box into a new exception and raises it. Returns
// only when the unwinder could not start (no frame catches, say), with its reason code; the
// exception is then left allocated.
LUMO_API ::lumo::u32 __lumo_start_panic(::lumo::alloc::panicking::PanicPayload* payload);
// __lumo_panic_cleanup(): the payload of an exception that a catching landing pad received,
// and the exception freed. An exception of another runtime, or of another copy of this
// library, ends the process with "Lumo cannot catch foreign exceptions".
LUMO_API ::lumo::panic_unwind::RawPayload __lumo_panic_cleanup(::lumo::u8* exception);
// __lumo_drop_panic(): "Lumo panics must be rethrown" and abort; a foreign runtime that caught
// a panic and discarded it ends here.
[[noreturn]] LUMO_API void __lumo_drop_panic();
// __lumo_foreign_exception(): "Lumo cannot catch foreign exceptions" and abort.
[[noreturn]] LUMO_API void __lumo_foreign_exception();

// __lumo_try(): calls fn(data). If that unwinds, the unwinding stops here: catch_fn(data,
// exception) runs with the exception and __lumo_try returns 1; otherwise it returns 0. Any
// exception is caught, foreign ones included; catch_fn tells them apart. An exception that
// leaves catch_fn is not caught again (it finds no handler, so it aborts).
LUMO_API LUMO_TRY_NOPLT int __lumo_try(void (*fn)(::lumo::u8* data), ::lumo::u8* data,
                        void (*catch_fn)(::lumo::u8* data, ::lumo::u8* exception));

}  // extern "C"
}  // namespace __lumoc
