// Private to the library. One parsed ELF file as symbolization needs it: sections by name
// (inflating compressed ones into a stash), the build id, and the symbol table sorted by address
// for the fallback lookup.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>

#include <std/src/sys/backtrace/elf.hpp>
#include <std/src/sys/backtrace/stash.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// ParsedSym: a function or object symbol of the table, as the fallback lookup needs it.
struct ParsedSym {
    u64 address;  // st_value
    u64 size;     // st_size
    u32 name;     // st_name, an offset into the table's string table
};

class Object {
public:
    // parse(): nothing when `data` is not a 64-bit little-endian ELF file of version 1 or its
    // section or symbol tables are inconsistent.
    static core::option::Option<Object> parse(dwarf::Bytes data);

    // section(): the bytes of the first section named `name` (empty for SHT_NOBITS or size 0);
    // SHF_COMPRESSED zlib sections and, for ".debug_*" names, ".zdebug_*" sections are inflated
    // into `stash`. Nothing when the section is missing, outside the file, compressed in another
    // way, or does not inflate to exactly its stated size.
    core::option::Option<dwarf::Bytes> section(Stash& stash, dwarf::Bytes name) const;
    // build_id(): the descriptor of the first GNU build-id note.
    core::option::Option<dwarf::Bytes> build_id() const;
    // search_symtab(): the name of the symbol covering `addr`: the one at `addr`, else the last
    // before it, when `addr` <= its address + size (the end is included, so a symbol of size 0
    // covers its own address).
    core::option::Option<dwarf::Bytes> search_symtab(u64 addr) const;

    const elf::File& elf() const { return elf_; }
    core::slice::Slice<ParsedSym> symbols() const LUMO_LIFETIMEBOUND { return syms_.as_slice(); }

private:
    Object(elf::File e, dwarf::Bytes strings) : elf_(e), strings_(strings) {}
    core::option::Option<dwarf::Bytes> inflate(Stash& stash, dwarf::Bytes input, u64 size) const;

    elf::File elf_;
    dwarf::Bytes strings_;  // the symbol table's string table
    alloc::vec::Vec<ParsedSym> syms_;
};

}  // namespace lumo::std::sys::backtrace
