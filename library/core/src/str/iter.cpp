// The Debug form of the character iterator.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<str::iter::Chars>::fmt(const str::iter::Chars& c, Formatter& f) {
    LUMO_TRY(f.write_str(Str("Chars(")));
    builders::DebugList list = f.debug_list();
    str::iter::Chars rest = c;
    for (Char ch : rest) list.entry(DebugRef(ch));
    LUMO_TRY(list.finish());
    return f.write_str(Str(")"));
}

}  // namespace lumo::core::fmt
