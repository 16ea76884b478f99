/*
 * Orders source locations and writes them as text. Comparison goes by file, then line, then
 * column, and both formatters read those same three parts, one joining them with colons, the other
 * naming each as a field.
 */
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panic/location.hpp>

namespace lumo::inline LUMO_ABI::core::panic {

str::Str Location::file() const { return str::Str(file_, file_len_); }

int Location::compare(const Location& o) const {
    auto c = file() <=> o.file();
    if (c < 0) return -1;
    if (c > 0) return 1;
    if (line_ != o.line_) return line_ < o.line_ ? -1 : 1;
    if (col_ != o.col_) return col_ < o.col_ ? -1 : 1;
    return 0;
}

}  // namespace lumo::core::panic

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<panic::Location>::fmt(const panic::Location& l, Formatter& f) {
    return fmt::write<"{}:{}:{}">(f.sink(), l.file(), l.line(), l.column());
}

Result Debug<panic::Location>::fmt(const panic::Location& l, Formatter& f) {
    Str file = l.file();
    u32 line = l.line();
    u32 col = l.column();
    return f.debug_struct_field3_finish("Location", "file", DebugRef(file), "line", DebugRef(line), "column",
                                        DebugRef(col));
}

}  // namespace lumo::core::fmt
