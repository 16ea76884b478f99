// Symbol resolution: an address to the symbols that describe it (one per inlined call), found
// through the loaded objects' debug information or, failing that, their symbol tables.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/demangle/demangle.hpp>
#include <lumo/std/sys/backtrace/frame.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// BytesOrWideString: a borrowed file name, bytes or 16-bit units (only bytes on this platform).
class LUMO_VIEW BytesOrWideString {
public:
    static constexpr BytesOrWideString bytes(core::slice::Slice<u8> b) { return BytesOrWideString(b); }
    static constexpr BytesOrWideString wide(core::slice::Slice<u16> w) { return BytesOrWideString(w); }

    constexpr bool is_wide() const { return wide_; }
    constexpr core::slice::Slice<u8> as_bytes() const { return bytes_; }
    constexpr core::slice::Slice<u16> as_wide() const { return wide_units_; }

private:
    constexpr explicit BytesOrWideString(core::slice::Slice<u8> b) : wide_(false), bytes_(b) {}
    constexpr explicit BytesOrWideString(core::slice::Slice<u16> w) : wide_(true), wide_units_(w) {}
    bool wide_;
    core::slice::Slice<u8> bytes_;
    core::slice::Slice<u16> wide_units_;
};

// SymbolName: a raw symbol and, when it is UTF-8 and a mangled name, its demangling.
class LUMO_VIEW SymbolName {
public:
    LUMO_API explicit SymbolName(core::slice::Slice<u8> bytes);

    core::slice::Slice<u8> as_bytes() const { return bytes_; }
    // as_str(): the demangling's input when there is one, else the bytes when they are UTF-8.
    core::option::Option<Str> as_str() const {
        if (demangled_.is_some()) return demangled_->as_str();
        return text_;
    }
    const core::option::Option<demangle::Demangle>& demangled() const LUMO_LIFETIMEBOUND { return demangled_; }

private:
    core::slice::Slice<u8> bytes_;
    core::option::Option<Str> text_;
    core::option::Option<demangle::Demangle> demangled_;
};

// Symbol: one resolved level of an address, borrowed for the duration of resolve()'s
// callback. From debug information it has the object-relative address looked up and maybe a
// name and a location; from the symbol table only a name.
class LUMO_VIEW Symbol {
public:
    static constexpr Symbol from_debug_info(u64 addr, core::option::Option<core::slice::Slice<u8>> name,
                                            core::option::Option<core::slice::Slice<u8>> file,
                                            core::option::Option<u32> line, core::option::Option<u32> column) {
        return Symbol(true, addr, name, file, line, column);
    }
    static constexpr Symbol from_symtab(core::slice::Slice<u8> name) {
        return Symbol(false, 0, name, core::option::None, core::option::None, core::option::None);
    }

    bool is_from_debug_info() const { return debug_; }
    core::option::Option<SymbolName> name() const {
        if (name_.is_none()) return core::option::None;
        return SymbolName(*name_);
    }
    core::option::Option<core::slice::Slice<u8>> name_bytes() const { return name_; }
    // addr(): the looked-up address in the object's own numbering (debug information only).
    core::option::Option<u64> addr() const {
        if (!debug_) return core::option::None;
        return addr_;
    }
    core::option::Option<BytesOrWideString> filename_raw() const {
        if (file_.is_none()) return core::option::None;
        return BytesOrWideString::bytes(*file_);
    }
    core::option::Option<u32> lineno() const { return line_; }
    core::option::Option<u32> colno() const { return column_; }

private:
    constexpr Symbol(bool debug, u64 addr, core::option::Option<core::slice::Slice<u8>> name,
                     core::option::Option<core::slice::Slice<u8>> file, core::option::Option<u32> line,
                     core::option::Option<u32> column)
        : debug_(debug), addr_(addr), name_(name), file_(file), line_(line), column_(column) {}

    bool debug_;
    u64 addr_;
    core::option::Option<core::slice::Slice<u8>> name_;
    core::option::Option<core::slice::Slice<u8>> file_;
    core::option::Option<u32> line_;
    core::option::Option<u32> column_;
};

// ResolveWhat: an address or a frame. The address looked up is one less than the address or
// the frame's ip (a return address then points into its call instruction); 0 stays 0.
class ResolveWhat {
public:
    static ResolveWhat address(usize addr) { return ResolveWhat(addr, nullptr); }
    static ResolveWhat frame(const Frame& f LUMO_LIFETIMEBOUND) { return ResolveWhat(0, &f); }

    usize lookup_address() const {
        usize a = frame_ != nullptr ? frame_->ip() : addr_;
        return a == 0 ? 0 : a - 1;
    }

private:
    ResolveWhat(usize addr, const Frame* f) : addr_(addr), frame_(f) {}
    usize addr_;
    const Frame* frame_;
};

// SymbolCallback: what resolve() calls with each symbol.
struct SymbolCallback {
    void (*call)(void* cx, const Symbol& sym);
    void* cx;
};

// resolve(): calls `cb` for each symbol at the target, innermost inlined call first, or not at
// all. The caller holds the backtrace lock: the process-wide cache of loaded objects and their
// parsed debug information has no lock of its own. Objects loaded after the first resolution
// of the process are never seen.
LUMO_API void resolve(ResolveWhat what, SymbolCallback cb);

template <class F>
    requires(!::std::is_same_v<::std::remove_cvref_t<F>, SymbolCallback>)
void resolve(ResolveWhat what, F&& f) {
    using Fn = ::std::remove_reference_t<F>;
    resolve(what, SymbolCallback{[](void* cx, const Symbol& s) { (*static_cast<Fn*>(cx))(s); },
                                 const_cast<void*>(static_cast<const void*>(&f))});
}

}  // namespace lumo::std::sys::backtrace

namespace lumo::inline LUMO_ABI::core::fmt {
// The demangling (the alternate form drops the hash), else the bytes: valid runs as they are,
// one U+FFFD for each invalid sequence. Debug is the same.
template <>
struct Display<std::sys::backtrace::SymbolName> {
    LUMO_API static Result fmt(const std::sys::backtrace::SymbolName& n, Formatter& f);
};
template <>
struct Debug<std::sys::backtrace::SymbolName> : Display<std::sys::backtrace::SymbolName> {};
// Symbol { name: .., addr: 0x.., lineno: .. }, each field only when known.
template <>
struct Debug<std::sys::backtrace::Symbol> {
    LUMO_API static Result fmt(const std::sys::backtrace::Symbol& s, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
