#include <std/src/sys/backtrace/object.hpp>

#include <lumo/core/slice/sort.hpp>

#include <std/src/sys/backtrace/zlib.hpp>
#include <std/src/sys/backtrace/search.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

using core::option::None;
using core::option::Option;
using dwarf::Bytes;

namespace {

bool starts_with(Bytes b, Bytes prefix) {
    return b.len() >= prefix.len() && Bytes(b.data(), prefix.len()) == prefix;
}

Bytes lit(core::str::Str s) { return s.as_bytes(); }

constexpr u8 ZLIB_MAGIC[8] = {'Z', 'L', 'I', 'B', 0, 0, 0, 0};

u32 be32(const u8* p) {
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

}  // namespace

Option<Object> Object::parse(Bytes data) {
    Option<elf::File> f = elf::File::parse(data);
    if (!f) return None;
    Option<elf::SymbolTable> table = f->symbol_table();
    if (!table) return None;
    Object obj(*f, table->strings);
    usize n = table->len();
    for (usize i = 0; i < n; ++i) {
        elf::Sym s = table->symbol(i);
        if (s.type() != elf::stt::FUNC && s.type() != elf::stt::OBJECT) continue;
        // The raw index: SHN_XINDEX (an extended index) is defined as well.
        if (s.shndx == elf::shn::UNDEF) continue;
        obj.syms_.push(ParsedSym{s.value, s.size, s.name});
    }
    core::slice::sort_unstable_by_key(obj.syms_.as_mut_slice(), [](const ParsedSym& s) { return s.address; });
    return obj;
}

Option<Bytes> Object::inflate(Stash& stash, Bytes input, u64 size) const {
    // Deflate cannot expand beyond 1032 to 1; a larger stated size cannot be filled exactly, and
    // refusing it early keeps a forged header from reserving memory it will never use.
    if (size / 1032 > input.len() + 1) return None;
    Option<core::slice::SliceMut<u8>> out = stash.allocate(static_cast<usize>(size));
    if (!out) return None;
    if (!decompress_zlib(input, *out)) return None;
    return Bytes(out->data(), out->len());
}

Option<Bytes> Object::section(Stash& stash, Bytes name) const {
    if (Option<usize> i = elf_.find_section(name)) {
        elf::SectionHeader sh = elf_.section(*i);
        bool compressed = (sh.flags & elf::shf::COMPRESSED) != 0;
        if (sh.type == elf::sht::NOBITS || sh.size == 0) {
            if (compressed) return None;
            return Bytes();
        }
        Option<Bytes> data = elf_.section_data(sh);
        if (!data) return None;
        if (!compressed) return data;
        // Elf64_Chdr: type, reserved, uncompressed size, alignment.
        dwarf::Reader r(*data);
        Option<u32> type = r.u32_();
        r.skip(4);
        Option<u64> size = r.u64_();
        r.skip(8);
        if (!r.ok() || *type != 1 /* ELFCOMPRESS_ZLIB */) return None;
        return inflate(stash, Bytes(r.position(), r.remaining()), *size);
    }
    Bytes debug = lit(".debug_");
    if (!starts_with(name, debug)) return None;
    // The older GNU form: ".zdebug_<rest>", "ZLIB", the size as 8 big-endian bytes (of which the
    // high 4 must be zero), then the stream.
    u8 zname[256];
    if (name.len() + 1 > sizeof zname) return None;
    zname[0] = '.';
    zname[1] = 'z';
    for (usize k = 1; k < name.len(); ++k) zname[k + 1] = name.data()[k];
    Option<usize> i = elf_.find_section(Bytes(zname, name.len() + 1));
    if (!i) return None;
    elf::SectionHeader sh = elf_.section(*i);
    if (sh.type == elf::sht::NOBITS || sh.size == 0) return None;
    Option<Bytes> data = elf_.section_data(sh);
    if (!data || data->len() < 12) return None;
    const u8* p = data->data();
    if (!(Bytes(p, sizeof ZLIB_MAGIC) == Bytes(ZLIB_MAGIC))) return None;
    return inflate(stash, Bytes(p + 12, data->len() - 12), be32(p + 8));
}

Option<Bytes> Object::build_id() const {
    usize n = elf_.section_count();
    for (usize i = 0; i < n; ++i) {
        Option<elf::NoteIter> notes = elf_.notes(elf_.section(i));
        if (!notes) continue;
        while (Option<elf::Note> note = notes->next()) {
            Bytes nm = note->name;
            usize len = nm.len();
            while (len != 0 && nm.data()[len - 1] == 0) --len;
            if (Bytes(nm.data(), len) == lit("GNU") && note->type == elf::nt::GNU_BUILD_ID) return note->desc;
        }
    }
    return None;
}

Option<Bytes> Object::search_symtab(u64 addr) const {
    core::slice::Slice<ParsedSym> syms = syms_.as_slice();
    if (syms.is_empty()) return None;
    // The first entry whose address is greater than addr; an equal entry is just before it.
    usize lo = partition_point(syms.data(), syms.len(), [addr](const ParsedSym& s) { return s.address <= addr; });
    if (lo == 0) return None;
    const ParsedSym& s = syms.data()[lo - 1];
    // address <= addr holds; the end is included and may wrap.
    if (addr - s.address > s.size) return None;
    if (strings_.is_empty()) return None;
    elf::SymbolTable t;
    t.strings = strings_;
    return t.name(s.name);
}

}  // namespace lumo::std::sys::backtrace
