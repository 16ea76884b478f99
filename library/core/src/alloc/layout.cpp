// The messages of the allocation error values and the debug form of a layout.
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/fmt/fmt.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

namespace {
// The alignment as a layout's debug form shows it: "8 (1 << 3)".
struct AlignmentDebug {
    usize align;
};
}  // namespace

template <>
struct Debug<AlignmentDebug> {
    static Result fmt(const AlignmentDebug& a, Formatter& f) {
        u32 shift = static_cast<u32>(__builtin_ctzll(a.align));
        return fmt::write<"{:?} (1 << {:?})">(f.sink(), a.align, shift);
    }
};

Result Display<alloc::LayoutError>::fmt(const alloc::LayoutError&, Formatter& f) {
    return f.write_str("invalid parameters to Layout::from_size_align");
}
Result Debug<alloc::LayoutError>::fmt(const alloc::LayoutError&, Formatter& f) { return f.write_str("LayoutError"); }

Result Display<alloc::AllocError>::fmt(const alloc::AllocError&, Formatter& f) {
    return f.write_str("memory allocation failed");
}
Result Debug<alloc::AllocError>::fmt(const alloc::AllocError&, Formatter& f) { return f.write_str("AllocError"); }

Result Debug<alloc::Layout>::fmt(const alloc::Layout& l, Formatter& f) {
    usize size = l.size();
    AlignmentDebug align{l.align()};
    return f.debug_struct_field2_finish("Layout", "size", DebugRef(size), "align", DebugRef(align));
}

}  // namespace lumo::core::fmt
