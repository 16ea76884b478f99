// Private to the library. A reader of 64-bit little-endian ELF files as mapped into memory:
// the file header, the section table (with extended counts), program headers, symbol tables
// and notes. Every table is checked against the file's bytes once, at parse time or when it is
// first asked for, so that accessors never read outside the file.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>

#include <std/src/sys/backtrace/dwarf/reader.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace::elf {

using Bytes = dwarf::Bytes;

// Constants of the format, in namespaces of their own: <elf.h> defines the usual names
// (SHT_NOBITS, ...) as macros, and a file that includes <link.h> gets them.
namespace sht {
inline constexpr u32 NULL_ = 0;
inline constexpr u32 SYMTAB = 2;
inline constexpr u32 STRTAB = 3;
inline constexpr u32 NOTE = 7;
inline constexpr u32 NOBITS = 8;
inline constexpr u32 DYNSYM = 11;
inline constexpr u32 SYMTAB_SHNDX = 18;
}  // namespace sht
namespace shf {
inline constexpr u64 COMPRESSED = 0x800;
}
namespace shn {
inline constexpr u16 UNDEF = 0;
inline constexpr u16 XINDEX = 0xffff;
}  // namespace shn
namespace pn {
inline constexpr u16 XNUM = 0xffff;
}
namespace stt {
inline constexpr u8 OBJECT = 1;
inline constexpr u8 FUNC = 2;
}  // namespace stt
namespace nt {
inline constexpr u32 GNU_BUILD_ID = 3;
}
inline constexpr usize EHDR_SIZE = 64;
inline constexpr usize SHDR_SIZE = 64;
inline constexpr usize PHDR_SIZE = 56;
inline constexpr usize SYM_SIZE = 24;

struct SectionHeader {
    u32 name;
    u32 type;
    u64 flags;
    u64 addr;
    u64 offset;
    u64 size;
    u32 link;
    u32 info;
    u64 addralign;
    u64 entsize;
};

struct ProgramHeader {
    u32 type;
    u32 flags;
    u64 offset;
    u64 vaddr;
    u64 paddr;
    u64 filesz;
    u64 memsz;
    u64 align;
};

struct Sym {
    u32 name;
    u8 info;
    u8 other;
    u16 shndx;
    u64 value;
    u64 size;
    u8 type() const { return info & 0xf; }
};

// range(): the `size` bytes of `data` from `offset`; nothing when they are not all inside.
core::option::Option<Bytes> range(Bytes data, u64 offset, u64 size);

// SymbolTable: a symbol table section with its string table and, when the file has one, its
// extended section-index table.
struct SymbolTable {
    usize section = 0;  // index of the table's own section; 0 for none
    Bytes symbols;      // a whole number of entries
    Bytes strings;
    Bytes shndx;        // extended section indexes, one u32 per symbol; empty when absent

    usize len() const { return symbols.len() / SYM_SIZE; }
    Sym symbol(usize i) const;  // i < len()
    // name(): the bytes at `offset` in the string table up to the first zero byte; nothing when
    // the offset is outside it or no zero byte ends the name.
    core::option::Option<Bytes> name(u32 offset) const;
};

// Note: one entry of a note section.
struct Note {
    Bytes name;  // as stored, trailing zero bytes included
    Bytes desc;
    u32 type;
};

// NoteIter: the notes of one section; stops at the first malformed entry.
class NoteIter {
public:
    NoteIter(Bytes data, u64 align) : r_(data), start_(data.data()), align_(align) {}
    core::option::Option<Note> next();

private:
    dwarf::Reader r_;
    const u8* start_;
    u64 align_;
};

class File {
public:
    // parse(): accepts 64-bit little-endian ELF of version 1 with a consistent section table
    // (entries of 64 bytes inside the file, e_shnum 0 meaning section 0's sh_size, e_shstrndx
    // SHN_XINDEX meaning section 0's sh_link) and a section-name table inside the file.
    static core::option::Option<File> parse(Bytes data);

    Bytes data() const { return data_; }
    u16 type() const { return e_type_; }
    u16 machine() const { return e_machine_; }

    usize section_count() const { return shnum_; }
    SectionHeader section(usize i) const;  // i < section_count()
    // section_name(): the header's name from the section-name table; empty when there is no
    // such table, nothing when the offset lies outside it.
    core::option::Option<Bytes> section_name(const SectionHeader& sh) const;
    // section_data(): the section's bytes in the file; empty for SHT_NOBITS; nothing when they
    // are not inside the file.
    core::option::Option<Bytes> section_data(const SectionHeader& sh) const;
    // find_section(): the index of the first section named `name`.
    core::option::Option<usize> find_section(Bytes name) const;

    // program_header_count(): nothing when the program-header table is not inside the file
    // (a file without program headers has 0).
    core::option::Option<usize> program_header_count() const;
    ProgramHeader program_header(usize i) const;  // i < program_header_count()

    // symbol_table(): the SHT_SYMTAB table, or SHT_DYNSYM when there is none or it is empty.
    // An empty table when the file has neither; nothing when the chosen table, its string
    // table (which must be SHT_STRTAB) or its SHT_SYMTAB_SHNDX table (a multiple of 4 bytes) is
    // malformed or outside the file.
    core::option::Option<SymbolTable> symbol_table() const;

    // notes(): the notes of a SHT_NOTE section whose alignment is 0 to 4 (entries aligned to 4)
    // or 8; nothing for another type or alignment, or data outside the file.
    core::option::Option<NoteIter> notes(const SectionHeader& sh) const;

private:
    File() = default;
    core::option::Option<SymbolTable> table_of_type(u32 type) const;

    Bytes data_;
    Bytes shdrs_;  // shnum_ entries
    usize shnum_ = 0;
    Bytes shstrtab_;
    u16 e_type_ = 0, e_machine_ = 0;
    u64 phoff_ = 0;
    u16 phentsize_ = 0;
    u32 phnum_ = 0;
};

}  // namespace lumo::std::sys::backtrace::elf
