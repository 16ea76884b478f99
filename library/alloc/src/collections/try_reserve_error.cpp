// The messages and debug form of TryReserveError.
#include <lumo/alloc/collections/try_reserve_error.hpp>
#include <lumo/core/fmt/fmt.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

using ::lumo::alloc::collections::TryReserveError;
using ::lumo::alloc::collections::TryReserveErrorKind;

namespace {
// The kind as its debug form shows it: CapacityOverflow, or AllocError { layout, non_exhaustive }.
struct KindDebug {
    // Borrowed, not owned: the error must outlive this wrapper, which holds because the wrapper is
    // a local of the fmt call that receives the error.
    const TryReserveError* e;
};
}  // namespace

template <>
struct Debug<KindDebug> {
    static Result fmt(const KindDebug& k, Formatter& f) {
        if (k.e->is_capacity_overflow()) return f.write_str("CapacityOverflow");
        // The dereference relies on the return above: once capacity overflow is ruled out, the
        // error holds a layout.
        alloc::Layout layout = *k.e->layout();
        ::lumo::Unit unit;
        return f.debug_struct_field2_finish("AllocError", "layout", DebugRef(layout), "non_exhaustive",
                                            DebugRef(unit));
    }
};

Result Display<TryReserveError>::fmt(const TryReserveError& e, Formatter& f) {
    // A failed write returns at once, before the reason. Both reasons begin with a space, so the
    // pieces join into one sentence.
    LUMO_TRY(f.write_str("memory allocation failed"));
    if (e.kind() == TryReserveErrorKind::CapacityOverflow)
        return f.write_str(" because the computed capacity exceeded the collection's maximum");
    return f.write_str(" because the memory allocator returned an error");
}

Result Debug<TryReserveError>::fmt(const TryReserveError& e, Formatter& f) {
    // A named local, because DebugRef refers to it until the call below finishes.
    KindDebug kind{&e};
    return f.debug_struct_field1_finish("TryReserveError", "kind", DebugRef(kind));
}

}  // namespace lumo::core::fmt
