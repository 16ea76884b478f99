/*
 * Writes Debug forms for Once and its state: Once shows no fields and is marked non-exhaustive,
 * while OnceState prints whether it is poisoned.
 */
#include <lumo/std/sync/once.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<std::sync::once::Once>::fmt(const std::sync::once::Once&, Formatter& f) {
    return f.debug_struct(Str("Once")).finish_non_exhaustive();
}

Result Debug<std::sys::sync::once::futex::OnceState>::fmt(const std::sys::sync::once::futex::OnceState& s,
                                                          Formatter& f) {
    return f.debug_struct(Str("OnceState")).field(Str("poisoned"), s.is_poisoned()).finish();
}

}  // namespace lumo::core::fmt
