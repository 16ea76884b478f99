// Test helpers for DWARF readers: an ELF file's debug sections, and what each unit's root entry
// says about its line table (DW_AT_stmt_list, DW_AT_comp_dir, DW_AT_str_offsets_base). Just
// enough of ELF and .debug_info for fixtures and benchmarks; the library's readers are what
// is under test.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "../../library/std/src/sys/backtrace/dwarf/reader.hpp"

namespace lumo_test::dwarf_units {

namespace dw = ::lumo::std::sys::backtrace::dwarf;

using Buf = std::vector<uint8_t>;

// Borrows the buffer: the view is good only while `b` lives and is not resized.
inline dw::Bytes view(const Buf& b) {
    return dw::Bytes(b.data(), b.size());
}
inline std::string text(dw::Bytes b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.len());
}

// Holds the whole file and a separate copy of each debug section, so views into a section depend
// on this object and not on the file.
struct Elf {
    std::vector<uint8_t> bytes;
    std::map<std::string, Buf> sections;

    static std::optional<Elf> read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        Elf e;
        in.seekg(0, std::ios::end);
        e.bytes.resize(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(e.bytes.data()), static_cast<std::streamsize>(e.bytes.size()))) return std::nullopt;
        if (e.bytes.size() < sizeof(Elf64_Ehdr)) return std::nullopt;
        Elf64_Ehdr eh;
        std::memcpy(&eh, e.bytes.data(), sizeof eh);
        // Only the 64-bit class is accepted, because the headers are copied straight into Elf64
        // structs.
        if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return std::nullopt;
        std::vector<Elf64_Shdr> sh(eh.e_shnum);
        for (size_t i = 0; i < sh.size(); ++i)
            std::memcpy(&sh[i], e.bytes.data() + eh.e_shoff + i * eh.e_shentsize, sizeof(Elf64_Shdr));
        const Elf64_Shdr& names = sh.at(eh.e_shstrndx);
        for (const Elf64_Shdr& s : sh) {
            // A NOBITS section has a size but no bytes in the file, so there is nothing to copy.
            if (s.sh_type == SHT_NOBITS || s.sh_offset + s.sh_size > e.bytes.size()) continue;
            std::string name(reinterpret_cast<const char*>(e.bytes.data() + names.sh_offset + s.sh_name));
            // A prefix test: ".debug_line" and ".debug_info.dwo" both pass, ".text" does not.
            if (name.rfind(".debug_", 0) != 0) continue;
            Buf& section = e.sections[name];
            section.resize(s.sh_size);
            // An empty vector's data() may be null, which memcpy must not be given even for zero
            // bytes.
            if (s.sh_size != 0) std::memcpy(section.data(), e.bytes.data() + s.sh_offset, s.sh_size);
        }
        return e;
    }
    const Buf& section(const std::string& name) {
        // The lookup inserts an empty buffer for an unknown name, which is why this is not const.
        // Map nodes do not move on insertion, so references returned earlier stay valid.
        return sections[name];  // absent: empty
    }
};

// What a unit's root entry says about its line table: just enough of .debug_info to find
// DW_AT_stmt_list, DW_AT_comp_dir and DW_AT_str_offsets_base.
struct UnitLine {
    uint64_t stmt_list;
    // Empty when the attribute is absent, its string could not be read, or it is an index and the
    // unit gives no base.
    std::optional<std::string> comp_dir;
    std::optional<uint64_t> str_offsets_base;
};

// Walks the units in .debug_info, finds the abbreviation of each root entry, then decodes that
// entry's attributes in order. Units without a line table are left out, so positions in the result
// need not match unit positions. An unknown form gives nullopt for the whole file.
inline std::optional<std::vector<UnitLine>> units_of(Elf& elf) {
    std::vector<UnitLine> out;
    const Buf& info = elf.section(".debug_info");
    const Buf& abbrev = elf.section(".debug_abbrev");
    dw::Reader r(view(info));
    while (!r.is_empty()) {
        uint64_t len = r.u32_().unwrap_or(0);
        // This length value is the escape for 64-bit DWARF: the real length follows in 8 bytes,
        // and offsets inside the unit are then 8 bytes wide instead of 4.
        const bool d64 = len == 0xffffffff;
        if (d64) len = r.u64_().unwrap_or(0);
        // The unit gets its own reader and `r` moves past it, so leaving a unit early still
        // continues at the next one. A length beyond the section ends the walk, keeping the units
        // found so far.
        auto unit = r.split(len);
        if (unit.is_none()) break;
        dw::Reader u = *unit;
        const uint16_t version = u.u16_().unwrap_or(0);
        uint8_t addr_size = 8;
        uint64_t abbrev_off = 0;
        // Version 5 put the address size before the abbreviation offset and added a unit type;
        // older headers have the offset first.
        if (version >= 5) {
            const uint8_t type = u.u8_().unwrap_or(0);
            addr_size = u.u8_().unwrap_or(0);
            abbrev_off = u.offset(d64).unwrap_or(0);
            if (type != 1 && type != 3) continue;  // only full and partial units
        } else {
            abbrev_off = u.offset(d64).unwrap_or(0);
            addr_size = u.u8_().unwrap_or(0);
        }
        const uint64_t code = u.uleb().unwrap_or(0);
        dw::Reader a = dw::at(view(abbrev), abbrev_off);
        std::vector<std::tuple<uint64_t, uint64_t, int64_t>> attrs;
        while (a.ok() && !a.is_empty()) {
            const uint64_t c = a.uleb().unwrap_or(0);
            if (c == 0) break;
            (void)a.uleb();
            (void)a.u8_();
            // Declarations carry no length, so the attribute list of a non-matching one must still
            // be parsed to reach the next.
            std::vector<std::tuple<uint64_t, uint64_t, int64_t>> these;
            for (;;) {
                const uint64_t at = a.uleb().unwrap_or(0), form = a.uleb().unwrap_or(0);
                if (!a.ok() || (at == 0 && form == 0)) break;
                // This form keeps its value in the abbreviation table, not in the entry. It has to
                // be read here or the following pairs would be misaligned.
                const int64_t implicit = form == 0x21 ? a.sleb().unwrap_or(0) : 0;
                these.emplace_back(at, form, implicit);
            }
            if (c == code) {
                attrs = these;
                break;
            }
        }
        // All ones marks a missing stmt_list, since 0 is a valid offset: that of the first line
        // table.
        UnitLine line{~uint64_t{0}, std::nullopt, std::nullopt};
        std::optional<uint64_t> comp_dir_index;  // a strx form, read once the base is known
        for (auto [at, form, implicit] : attrs) {
            uint64_t value = 0;
            std::optional<std::string> str;
            auto strp = [&](const char* sec, uint64_t off) {
                dw::Reader s = dw::at(view(elf.section(sec)), off);
                auto t = s.cstr();
                if (t.is_some()) str = text(*t);
            };
            // Every attribute must consume exactly its own bytes, wanted or not, because the next
            // one starts where it ends. An unknown form therefore cannot be stepped over.
            switch (form) {
                case 0x01: value = u.uint(addr_size).unwrap_or(0); break;
                case 0x0b: case 0x11: case 0x0c: case 0x25: case 0x29: value = u.u8_().unwrap_or(0); break;
                case 0x05: case 0x12: case 0x26: case 0x2a: value = u.u16_().unwrap_or(0); break;
                case 0x27: case 0x2b: value = u.u24_().unwrap_or(0); break;
                case 0x06: case 0x13: case 0x28: case 0x2c: case 0x1c: value = u.u32_().unwrap_or(0); break;
                case 0x07: case 0x14: case 0x20: case 0x24: value = u.u64_().unwrap_or(0); break;
                case 0x0f: case 0x15: case 0x1a: case 0x1b: case 0x22: case 0x23: value = u.uleb().unwrap_or(0); break;
                case 0x0d: (void)u.sleb(); break;
                case 0x08: { auto t = u.cstr(); if (t.is_some()) str = text(*t); break; }
                case 0x0e: strp(".debug_str", u.offset(d64).unwrap_or(0)); break;
                case 0x1f: strp(".debug_line_str", u.offset(d64).unwrap_or(0)); break;
                case 0x17: case 0x10: case 0x1d: value = u.offset(d64).unwrap_or(0); break;
                case 0x19: break;
                case 0x21: value = static_cast<uint64_t>(implicit); break;
                case 0x1e: (void)u.skip(16); break;
                case 0x0a: (void)u.skip(u.u8_().unwrap_or(0)); break;
                case 0x03: (void)u.skip(u.u16_().unwrap_or(0)); break;
                case 0x04: (void)u.skip(u.u32_().unwrap_or(0)); break;
                case 0x09: case 0x18: (void)u.skip(u.uleb().unwrap_or(0)); break;
                default: return std::nullopt;  // a form this reader does not know
            }
            if (at == 0x10) line.stmt_list = value;
            if (at == 0x1b) line.comp_dir = str;
            // The base may come later in the same entry, so only the index is kept here; comp_dir
            // stays empty until the loop is done.
            if (at == 0x1b && (form == 0x1a || (form >= 0x25 && form <= 0x28))) comp_dir_index = value;
            if (at == 0x72) line.str_offsets_base = value;
        }
        if (comp_dir_index && line.str_offsets_base) {
            // The index counts table slots of one offset each. With base 8 and index 3, the slot
            // is at 8 + 3 * 4 = 20 in 32-bit DWARF; with base 16 in 64-bit DWARF it is at 16 + 3 *
            // 8 = 40. The slot holds an offset into .debug_str.
            dw::Reader e = dw::at(view(elf.section(".debug_str_offsets")), *line.str_offsets_base + *comp_dir_index * (d64 ? 8 : 4));
            // The fallback is all ones and not 0, so a failed read is not taken for the string at
            // the start of .debug_str.
            dw::Reader t = dw::at(view(elf.section(".debug_str")), e.offset(d64).unwrap_or(~uint64_t{0}));
            auto c = t.cstr();
            if (c.is_some()) line.comp_dir = text(*c);
        }
        if (line.stmt_list != ~uint64_t{0}) out.push_back(line);
    }
    return out;
}

}  // namespace lumo_test::dwarf_units
