// Symbol names and the Debug forms of what resolution reports.
#include <lumo/std/sys/backtrace/symbolize.hpp>

#include <lumo/core/bstr/bstr.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/validation.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// Decodes in stages: bytes that are not UTF-8 leave both text_ and demangled_ unset, and text that
// does not demangle leaves only demangled_ unset. The raw bytes are kept in each case.
SymbolName::SymbolName(core::slice::Slice<u8> bytes) : bytes_(bytes) {
    auto text = core::str::from_utf8(bytes);
    if (text.is_err()) return;
    text_ = text.value_unchecked();
    auto d = demangle::try_demangle(text.value_unchecked());
    if (d.is_ok()) demangled_ = d.value_unchecked();
}

}  // namespace lumo::std::sys::backtrace

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<std::sys::backtrace::SymbolName>::fmt(const std::sys::backtrace::SymbolName& n, Formatter& f) {
    // The demangled form wins; otherwise the raw bytes are printed, so a name that is not UTF-8
    // still shows something.
    if (n.demangled().is_some()) return Display<demangle::Demangle>::fmt(*n.demangled(), f);
    return Display<bstr::ByteStr>::fmt(bstr::ByteStr(n.as_bytes()), f);
}

// Prints only the parts that are known, so a symbol without a line has no lineno field.
Result Debug<std::sys::backtrace::Symbol>::fmt(const std::sys::backtrace::Symbol& s, Formatter& f) {
    builders::DebugStruct d = f.debug_struct(Str("Symbol"));
    option::Option<std::sys::backtrace::SymbolName> name = s.name();
    if (name.is_some()) d.field(Str("name"), *name);
    option::Option<u64> addr = s.addr();
    if (addr.is_some()) {
        const void* p = reinterpret_cast<const void*>(static_cast<usize>(*addr));
        // Goes through a closure so that the address prints as a pointer, not as a decimal number.
        d.field_with(Str("addr"), [p](Formatter& g) { return Pointer<const void*>::fmt(p, g); });
    }
    option::Option<u32> line = s.lineno();
    if (line.is_some()) d.field(Str("lineno"), *line);
    return d.finish();
}

}  // namespace lumo::core::fmt
