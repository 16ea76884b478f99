// demangle(): recognising a scheme, the `.llvm.` tail and the suffix; the bounded Display.
#include <demangle/src/output.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/demangle/demangle.hpp>

namespace lumo::inline LUMO_ABI::demangle {

namespace {

// The name without a `.llvm.` tail that the compiler's link-time optimisation added: the
// first ".llvm." when everything after it is 0-9, A-F or '@' (lower-case digits do not count).
Str strip_llvm_tail(Str s) {
    static constexpr char marker[] = ".llvm.";
    constexpr usize m = sizeof marker - 1;
    for (usize at = detail::find_byte(s, 0, '.'); at + m <= s.len(); at = detail::find_byte(s, at + 1, '.')) {
        usize k = 1;
        while (k < m && s.byte_unchecked(at + k) == static_cast<u8>(marker[k])) ++k;
        if (k != m) continue;
        for (usize i = at + m; i < s.len(); ++i) {
            const u8 b = s.byte_unchecked(i);
            if (!((b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || b == '@')) return s;
        }
        return s.slice_unchecked(0, at);
    }
    return s;
}

// A suffix that prints after the path: a '.' and then printable ASCII other than space.
bool is_printable_suffix(Str s) {
    if (s.byte_unchecked(0) != '.') return false;
    for (usize i = 0; i < s.len(); ++i) {
        const u8 b = s.byte_unchecked(i);
        if (b < 0x21 || b > 0x7E) return false;
    }
    return true;
}

// The scheme's printer into an Output; false when a write failed.
bool print_style(const DemangleStyle& s, detail::Output& out) {
    u8 error = 0;
    if (s.kind() == DemangleStyle::Kind::Legacy) return legacy::detail::print(s.as_legacy().unwrap_unchecked(), out);
    return v0::detail::print(s.as_v0().unwrap_unchecked(), out, error);
}

}  // namespace

Demangle demangle(Str s) {
    const Str name = strip_llvm_tail(s);
    core::option::Option<DemangleStyle> style;
    Str suffix;
    if (core::option::Option<legacy::Parsed> l = legacy::demangle(name); l.is_some()) {
        style = DemangleStyle(l->name);
        suffix = l->suffix;
    } else if (core::result::Result<v0::Parsed, v0::ParseError> v = v0::demangle(name); v.is_ok()) {
        style = DemangleStyle(v.value_unchecked().name);
        suffix = v.value_unchecked().suffix;
    }
    if (!suffix.is_empty() && !is_printable_suffix(suffix)) {
        style = core::option::None;
        suffix = Str();
    }
    return Demangle(style, name, suffix);
}

core::result::Result<Demangle, TryDemangleError> try_demangle(Str s) {
    const Demangle d = demangle(s);
    if (d.style().is_none()) return core::result::Err(TryDemangleError{});
    return core::result::Ok(d);
}

}  // namespace lumo::demangle

namespace lumo::inline LUMO_ABI::core::fmt {

// The style is written under the size limit: the printers' buffered output applies the budget
// to each of their pieces as SizeLimitedFmtAdapter does, and passes the text on in chunks.
Result Display<demangle::Demangle>::fmt(const demangle::Demangle& d, Formatter& f) {
    if (d.style().is_none()) return f.write_str(d.as_str());
    demangle::detail::Output out(f, demangle::MAX_SIZE);
    const bool ok = demangle::print_style(d.style().unwrap_unchecked(), out);
    if (out.exhausted()) {
        if (ok) panicking::panic(Str("`fmt::Error` from `SizeLimitedFmtAdapter` was discarded"), LUMO_HERE);
        // What was passed on stays; the mark says the rest was cut.
        if (!out.flush()) return result::Err(Error{});
        LUMO_TRY(f.write_str(Str("{size limit reached}")));
    } else if (!ok || !out.flush()) {
        return result::Err(Error{});
    }
    return f.write_str(d.suffix());
}

Result Display<demangle::DemangleStyle>::fmt(const demangle::DemangleStyle& s, Formatter& f) {
    demangle::detail::Output out(f, demangle::detail::Output::UNLIMITED);
    if (!demangle::print_style(s, out) || !out.flush()) return result::Err(Error{});
    return result::Ok();
}

}  // namespace lumo::core::fmt
