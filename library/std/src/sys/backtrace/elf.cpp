/*
 * Decodes ELF structures byte by byte from a borrowed view of the file, so that neither the
 * alignment of the data nor the host's byte order matters. File::parse validates the header and
 * the section table, then keeps only views and counts; the accessors decode one entry at a time
 * from those and do not check the index again. Symbol tables and notes are found through section()
 * and section_data(), and what is returned still points into the caller's bytes, which must
 * outlive it.
 */
#include <std/src/sys/backtrace/elf.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace::elf {

using core::option::None;
using core::option::Option;

namespace {

u16 le16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
u32 le32(const u8* p) {
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}
u64 le64(const u8* p) { return static_cast<u64>(le32(p)) | (static_cast<u64>(le32(p + 4)) << 32); }

SectionHeader decode_shdr(const u8* p) {
    return SectionHeader{le32(p),      le32(p + 4),  le64(p + 8),  le64(p + 16), le64(p + 24),
                         le64(p + 32), le32(p + 40), le32(p + 44), le64(p + 48), le64(p + 56)};
}

// table(): `count` entries of `entsize` bytes at `offset`, without overflow.
Option<Bytes> table(Bytes data, u64 offset, u64 count, u64 entsize) {
    // Without this test a huge count could wrap to a small size: 2^58 entries of 64 bytes multiply
    // to 0, which range() would accept. Testing count first avoids a division by zero.
    if (count != 0 && entsize > ~u64{0} / count) return None;
    return range(data, offset, count * entsize);
}

// zero_terminated(): the bytes of `b` from `offset` up to the first zero byte.
Option<Bytes> zero_terminated(Bytes b, u64 offset) {
    if (offset >= b.len()) return None;
    const u8* p = b.data() + offset;
    usize n = b.len() - static_cast<usize>(offset);
    for (usize i = 0; i < n; ++i)
        if (p[i] == 0) return Bytes(p, i);
    return None;
}

}  // namespace

Option<Bytes> range(Bytes data, u64 offset, u64 size) {
    // Comparing with what is left after offset avoids the sum offset + size, which could wrap.
    // With 100 bytes and offset 96, a size of 8 fails because only 4 remain.
    if (offset > data.len() || size > data.len() - offset) return None;
    return Bytes(data.data() + offset, static_cast<usize>(size));
}

Sym SymbolTable::symbol(usize i) const {
    const u8* p = symbols.data() + i * SYM_SIZE;
    return Sym{le32(p), p[4], p[5], le16(p + 6), le64(p + 8), le64(p + 16)};
}

Option<Bytes> SymbolTable::name(u32 offset) const { return zero_terminated(strings, offset); }

Option<Note> NoteIter::next() {
    // This is also where iteration stays ended after a malformed note, since a failed read leaves
    // the reader empty.
    if (r_.is_empty()) return None;
    Option<u32> namesz = r_.u32_(), descsz = r_.u32_(), type = r_.u32_();
    // Testing the last field is enough: the three are read in order, and a failure in an earlier
    // one empties the reader, so this read fails too.
    if (!type) return None;
    // The name follows the 12-byte header; the descriptor and the next note start at offsets
    // aligned within the section. The padding at the end of the section may be missing.
    auto padded = [this](u32 n) -> Option<Bytes> {
        Option<Bytes> b = r_.bytes(n);
        if (!b) return None;
        u64 at = static_cast<u64>(r_.position() - start_);
        // The outer modulo turns a full step into no padding. With alignment 4, position 17 gives
        // (4 - 1) % 4 = 3, and position 16 gives 4 % 4 = 0.
        u64 pad = (align_ - at % align_) % align_;
        r_.skip(pad < r_.remaining() ? pad : r_.remaining());
        return b;
    };
    Option<Bytes> name = padded(*namesz);
    if (!name) return None;
    Option<Bytes> desc = padded(*descsz);
    if (!desc) return None;
    return Note{*name, *desc, *type};
}

Option<File> File::parse(Bytes data) {
    // Makes all the fixed header offsets read below lie inside the data.
    if (data.len() < EHDR_SIZE) return None;
    const u8* h = data.data();
    if (h[0] != 0x7f || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return None;
    if (h[4] != 2 /* ELFCLASS64 */ || h[5] != 1 /* ELFDATA2LSB */ || h[6] != 1 /* EV_CURRENT */) return None;
    File f;
    f.data_ = data;
    f.e_type_ = le16(h + 16);
    f.e_machine_ = le16(h + 18);
    f.phoff_ = le64(h + 32);
    u64 shoff = le64(h + 40);
    f.phentsize_ = le16(h + 54);
    u16 phnum = le16(h + 56);
    u16 shentsize = le16(h + 58);
    u64 shnum = le16(h + 60);
    u32 shstrndx = le16(h + 62);

    if (shoff != 0) {
        if (shentsize != SHDR_SIZE) return None;
        // Section 0 is checked alone first, because the real number of sections may be stored in
        // it and the whole table cannot be measured before that.
        Option<Bytes> first = range(data, shoff, SHDR_SIZE);
        if (!first) return None;
        SectionHeader s0 = decode_shdr(first->data());
        if (shnum == 0) shnum = s0.size;
        if (shstrndx == shn::XINDEX) shstrndx = s0.link;
        // A program-header count too large for its 16-bit field is kept in section 0's info field,
        // so it can only be resolved when there is a section table.
        if (phnum == pn::XNUM) f.phnum_ = s0.info;
        else f.phnum_ = phnum;
        Option<Bytes> shdrs = table(data, shoff, shnum, SHDR_SIZE);
        if (!shdrs) return None;
        f.shdrs_ = *shdrs;
        // The table view and this count must be set before the name table is looked up, as
        // section() reads from shdrs_ without a check.
        f.shnum_ = static_cast<usize>(shnum);
        if (shstrndx != shn::UNDEF) {
            if (shstrndx >= shnum) return None;
            Option<Bytes> names = f.section_data(f.section(shstrndx));
            if (!names) return None;
            f.shstrtab_ = *names;
        }
    } else {
        // No section table: no sections, and no index can be extended.
        f.phnum_ = phnum;
    }
    return f;
}

SectionHeader File::section(usize i) const { return decode_shdr(shdrs_.data() + i * SHDR_SIZE); }

Option<Bytes> File::section_name(const SectionHeader& sh) const {
    if (shstrtab_.is_empty()) return Bytes();
    return zero_terminated(shstrtab_, sh.name);
}

Option<Bytes> File::section_data(const SectionHeader& sh) const {
    // Such a section occupies no file bytes, so its offset and size are not checked; a large .bss
    // would otherwise be refused.
    if (sh.type == sht::NOBITS) return Bytes();
    return range(data_, sh.offset, sh.size);
}

Option<usize> File::find_section(Bytes name) const {
    for (usize i = 0; i < shnum_; ++i) {
        // A section with an unreadable name is passed over and does not end the search.
        Option<Bytes> n = section_name(section(i));
        if (n && *n == name) return i;
    }
    return None;
}

Option<usize> File::program_header_count() const {
    // Answered before the entry size is checked, so a file without program headers may have any
    // value there.
    if (phnum_ == 0) return usize{0};
    if (phentsize_ != PHDR_SIZE || !table(data_, phoff_, phnum_, PHDR_SIZE)) return None;
    return static_cast<usize>(phnum_);
}

ProgramHeader File::program_header(usize i) const {
    // Relies on program_header_count() having succeeded, since parse() stores phoff_ unchecked.
    const u8* p = data_.data() + phoff_ + i * PHDR_SIZE;
    return ProgramHeader{le32(p),      le32(p + 4),  le64(p + 8),  le64(p + 16),
                         le64(p + 24), le64(p + 32), le64(p + 40), le64(p + 48)};
}

Option<SymbolTable> File::table_of_type(u32 type) const {
    for (usize i = 0; i < shnum_; ++i) {
        SectionHeader sh = section(i);
        if (sh.type != type) continue;
        SymbolTable t;
        t.section = i;
        Option<Bytes> syms = section_data(sh);
        if (!syms) return None;
        // Drops a partial entry at the end: 50 bytes become 48, which is two symbols.
        t.symbols = Bytes(syms->data(), syms->len() - syms->len() % SYM_SIZE);
        if (sh.link >= shnum_) return None;
        SectionHeader strsh = section(sh.link);
        if (strsh.type != sht::STRTAB) return None;
        Option<Bytes> strings = section_data(strsh);
        if (!strings) return None;
        t.strings = *strings;
        for (usize j = 0; j < shnum_; ++j) {
            SectionHeader x = section(j);
            // An extended index table names the symbol table it belongs to in its link field, so
            // one that serves another table is skipped.
            if (x.type != sht::SYMTAB_SHNDX || x.link != i) continue;
            Option<Bytes> ext = section_data(x);
            if (!ext || ext->len() % 4 != 0) return None;
            t.shndx = *ext;
            break;
        }
        return t;
    }
    // Finding no table is not an error: the empty result lets symbol_table() go on to the dynamic
    // symbols, while None stops it.
    return SymbolTable{};
}

Option<SymbolTable> File::symbol_table() const {
    Option<SymbolTable> t = table_of_type(sht::SYMTAB);
    if (!t) return None;
    if (t->len() != 0) return t;
    return table_of_type(sht::DYNSYM);
}

Option<NoteIter> File::notes(const SectionHeader& sh) const {
    if (sh.type != sht::NOTE) return None;
    u64 align;
    if (sh.addralign <= 4) align = 4;
    else if (sh.addralign == 8) align = 8;
    else return None;
    Option<Bytes> d = section_data(sh);
    if (!d) return None;
    return NoteIter(*d, align);
}

}  // namespace lumo::std::sys::backtrace::elf
