// Display of the text escapes: the escape under way, then the rest of the text, with runs of
// characters that need no escape written whole.
#include <lumo/core/str/escape.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

namespace {

template <class It, class Esc>
Result write_escapes(const It& it, Formatter& f, Esc escape) {
    LUMO_TRY(Display<::std::remove_cvref_t<decltype(it.current())>>::fmt(it.current(), f));
    const Str s = it.remainder();
    usize run = 0;
    usize i = 0;
    while (i < s.len()) {
        usize len = 0;
        const Char c = str::escape_detail::first_char(s.slice_unchecked(i, s.len()), len);
        const auto e = escape(c);
        if (!e.first) {
            if (i > run) LUMO_TRY(f.write_str(s.slice_unchecked(run, i)));
            LUMO_TRY(f.write_str(e.second));
            run = i + len;
        }
        i += len;
    }
    if (s.len() > run) LUMO_TRY(f.write_str(s.slice_unchecked(run, s.len())));
    return result::Ok();
}

// (whether the character stands for itself, else its escape)
struct Verdict {
    bool first;
    Str second;
};

}  // namespace

Result Display<str::EscapeDebug>::fmt(const str::EscapeDebug& e, Formatter& f) {
    char_::EscapeDebug held;
    return write_escapes(e, f, [&held](Char c) {
        held = char_::escape_debug(c);
        return Verdict{!held.is_escaped(), held.escape()};
    });
}

Result Display<str::EscapeDefault>::fmt(const str::EscapeDefault& e, Formatter& f) {
    char_::EscapeDefault held;
    return write_escapes(e, f, [&held](Char c) {
        held = char_::escape_default(c);
        // Printable ASCII is the only thing that stands for itself.
        return Verdict{held.len() == 1, held.as_str()};
    });
}

Result Display<str::EscapeUnicode>::fmt(const str::EscapeUnicode& e, Formatter& f) {
    char_::EscapeUnicode held;
    return write_escapes(e, f, [&held](Char c) {
        held = char_::escape_unicode(c);
        return Verdict{false, held.as_str()};
    });
}

}  // namespace lumo::core::fmt
