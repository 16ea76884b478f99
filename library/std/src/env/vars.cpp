// Looking up, setting and listing environment variables.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/std/env/vars.hpp>

namespace lumo::inline LUMO_ABI::std::env {

namespace {
using ::lumo::alloc::string::String;
using sys::env::unix::EnvPair;

// Reads, changes and lists environment variables on top of the system layer's getenv, setenv and
// unsetenv. A lookup reports a missing or non-Unicode value as a VarError, while a failed change
// panics. The listing iterator converts each pair to text as it is taken, from either end, and
// panics if the name or the value is not valid Unicode. The formatting at the end covers both the
// errors and the pairs still to come.
core::option::Option<TextPair> to_text(core::option::Option<EnvPair>&& pair) {
    if (pair.is_none()) return core::option::None;
    EnvPair& p = pair.unwrap_unchecked();
    String name = static_cast<OsString&&>(p.first).into_string().unwrap(LUMO_HERE);
    String value = static_cast<OsString&&>(p.second).into_string().unwrap(LUMO_HERE);
    return TextPair(static_cast<String&&>(name), static_cast<String&&>(value));
}
}  // namespace

// Absent and unreadable are separate errors, so a caller can tell a variable that is unset from
// one whose bytes are not Unicode.
core::result::Result<String, VarError> var(OsStr key) {
    auto v = sys::env::unix::getenv(key);
    if (v.is_none()) return core::result::Err(VarError::not_present());
    auto text = static_cast<OsString&&>(v.unwrap_unchecked()).into_string();
    if (text.is_ok()) return core::result::Ok(static_cast<String&&>(text.value_unchecked()));
    // A failed conversion hands the OsString back, and it moves into the error, so the caller can
    // still get at the raw value.
    return core::result::Err(VarError::not_unicode(static_cast<OsString&&>(text.error_unchecked())));
}

// The location comes from the caller, so the panic message points at the code that asked for the
// change. Key and value are printed in debug form, which keeps odd bytes and blanks visible.
void set_var(OsStr key, OsStr value, const core::panic::Location& loc) {
    auto r = sys::env::unix::setenv(key, value);
    if (r.is_err())
        core::panicking::panic_fmt(
            core::fmt::format_args<"failed to set environment variable `{:?}` to `{:?}`: {}">(key, value, r.error_unchecked()),
            loc);
}

void remove_var(OsStr key, const core::panic::Location& loc) {
    auto r = sys::env::unix::unsetenv(key);
    if (r.is_err())
        core::panicking::panic_fmt(
            core::fmt::format_args<"failed to remove environment variable `{:?}`: {}">(key, r.error_unchecked()), loc);
}

core::option::Option<TextPair> Vars::next() { return to_text(inner_.next()); }
core::option::Option<TextPair> Vars::next_back() { return to_text(inner_.next_back()); }

}  // namespace lumo::std::env

namespace lumo::inline LUMO_ABI::core::fmt {
namespace {
// Prints pairs as tuples without a name, for example Vars { inner: [("LANG", "C")] }.
Result vars_debug(Str name, core::slice::Slice<::lumo::std::sys::env::unix::EnvPair> rest, Formatter& f) {
    return f.debug_struct(name)
        .field_with(Str("inner"),
                    [&](Formatter& g) {
                        // The list builder needs a name because the loop adds entries to it one by
                        // one before finish() closes it.
                        builders::DebugList l = g.debug_list();
                        // clang 14 captures no structured bindings: the pair is named whole.
                        for (const ::lumo::std::sys::env::unix::EnvPair& p : rest)
                            l.entry_with([&](Formatter& h) { return h.debug_tuple(Str("")).field(p.first).field(p.second).finish(); });
                        return l.finish();
                    })
        .finish();
}
}  // namespace

Result Display<::lumo::std::env::VarError>::fmt(const ::lumo::std::env::VarError& e, Formatter& f) {
    if (e.kind() == ::lumo::std::env::VarError::Kind::NotPresent) return f.write_str(Str("environment variable not found"));
    // The value may be unwrapped unchecked because the kind is not NotPresent here; the Debug form
    // below relies on the same test.
    return write<"environment variable was not valid unicode: {:?}">(f.sink(), e.not_unicode_value().unwrap_unchecked());
}
Result Debug<::lumo::std::env::VarError>::fmt(const ::lumo::std::env::VarError& e, Formatter& f) {
    if (e.kind() == ::lumo::std::env::VarError::Kind::NotPresent) return f.write_str(Str("NotPresent"));
    return f.debug_tuple(Str("NotUnicode")).field(e.not_unicode_value().unwrap_unchecked()).finish();
}
Result Debug<::lumo::std::env::VarsOs>::fmt(const ::lumo::std::env::VarsOs& v, Formatter& f) {
    return vars_debug(Str("VarsOs"), v.inner().remaining(), f);
}
Result Debug<::lumo::std::env::Vars>::fmt(const ::lumo::std::env::Vars& v, Formatter& f) {
    // Two steps inward: Vars wraps the raw iterator, which in turn wraps the system one that holds
    // the pairs.
    return vars_debug(Str("Vars"), v.inner().inner().remaining(), f);
}
}  // namespace lumo::core::fmt
