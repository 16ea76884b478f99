/*
 * Keeps the poisoned and would-block messages in two plain functions that take just a Formatter,
 * so an error type's Display can forward to one without repeating its text; WouldBlock does so,
 * while its Debug writes the bare type name.
 */
#include <lumo/std/sync/nonpoison/mutex.hpp>
#include <lumo/std/sync/poison/flag.hpp>

namespace lumo::inline LUMO_ABI::std::sync::poison::detail {

core::fmt::Result fmt_poison_display(core::fmt::Formatter& f) {
    return f.pad(core::str::Str("poisoned lock: another task failed inside"));
}

core::fmt::Result fmt_would_block_display(core::fmt::Formatter& f) {
    return f.pad(core::str::Str("try_lock failed because the operation would block"));
}

}  // namespace lumo::std::sync::poison::detail

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<std::sync::nonpoison::WouldBlock>::fmt(const std::sync::nonpoison::WouldBlock&, Formatter& f) {
    return std::sync::poison::detail::fmt_would_block_display(f);
}

Result Debug<std::sync::nonpoison::WouldBlock>::fmt(const std::sync::nonpoison::WouldBlock&, Formatter& f) {
    return f.write_str(Str("WouldBlock"));
}

}  // namespace lumo::core::fmt
