// The object-file side of symbolization: the ELF reader on hand-made files (header checks,
// extended section counts, symbol tables, notes), compressed sections, the sorted symbol table
// and its lookup, mapping files, and where separate debug files are looked for. The test binary
// itself is read and compared with readelf.
#include <std/src/sys/backtrace/elf.hpp>
#include <std/src/sys/backtrace/locate.hpp>
#include <std/src/sys/backtrace/mmap.hpp>
#include <std/src/sys/backtrace/object.hpp>
#include <std/src/sys/backtrace/stash.hpp>
#include <std/src/sys/backtrace/zlib.hpp>

#include <support/child.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace bt = lumo::std::sys::backtrace;
namespace elf = bt::elf;
using lumo::u8;
using lumo::usize;
using Bytes = bt::dwarf::Bytes;

std::string run(const std::string& cmd) { return lumo_test::command_output(cmd); }

// Copies the viewed bytes out, so a result can be compared with a vector by value, and a failed
// expectation prints the bytes.
std::vector<u8> to_vec(Bytes b) { return std::vector<u8>(b.data(), b.data() + b.len()); }
std::string to_string(Bytes b) { return std::string(reinterpret_cast<const char*>(b.data()), b.len()); }
// The result is built from the string's own pointer and length, so the string must outlive its
// use. A temporary argument lasts to the end of the full expression, which is enough for the
// lookups that pass one directly.
Bytes bytes_of(const std::string& s) { return Bytes(reinterpret_cast<const u8*>(s.data()), s.size()); }
Bytes bytes_of(const std::vector<u8>& v) { return Bytes(v.data(), v.size()); }
// Keeps "no name" apart from "an empty name": a missing value becomes nullopt, while a present
// name of length zero becomes an empty string.
std::optional<std::string> name_of(lumo::core::option::Option<Bytes> b) {
    if (!b) return std::nullopt;
    return to_string(*b);
}

// Appends the low n bytes of x, lowest byte first: put(v, 0x1234, 2) adds 0x34 and then 0x12. n
// must not exceed 8, since a larger count would shift a 64-bit value by its full width.
void put(std::vector<u8>& v, uint64_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(static_cast<u8>(x >> (8 * i)));
}
// Overwrites n bytes in place with the same byte order as put(). It does not grow the vector, so
// at + n has to lie within it.
void poke(std::vector<u8>& v, usize at, uint64_t x, int n) {
    for (int i = 0; i < n; ++i) v[at + i] = static_cast<u8>(x >> (8 * i));
}

// One 64-bit symbol table entry, written field by field in file order: 4 + 1 + 1 + 2 + 8 + 8 = 24
// bytes. The type goes in the low four bits of the info byte and the binding in the high four, so
// type must be below 16.
std::vector<u8> sym(uint32_t name, u8 type, uint16_t shndx, uint64_t value, uint64_t size) {
    std::vector<u8> v;
    put(v, name, 4);
    v.push_back(static_cast<u8>(0x10 | type));  // global binding
    v.push_back(0);
    put(v, shndx, 2);
    put(v, value, 8);
    put(v, size, 8);
    return v;
}

// Builds one ELF note. With the name "GNU\0", a five-byte descriptor and align 4, the three length
// and type words take 12 bytes, the name ends at 16, the descriptor at 21, and padding brings the
// note to 24. align must not be zero, as it is used as a divisor.
std::vector<u8> note(const std::string& name, uint32_t type, const std::vector<u8>& desc, unsigned align) {
    std::vector<u8> v;
    // The length words hold the sizes without padding. A reader has to round them up itself to
    // find the descriptor and the next note.
    put(v, name.size(), 4);
    put(v, desc.size(), 4);
    put(v, type, 4);
    v.insert(v.end(), name.begin(), name.end());
    while (v.size() % align) v.push_back(0);
    v.insert(v.end(), desc.begin(), desc.end());
    while (v.size() % align) v.push_back(0);
    return v;
}

// A 64-bit little-endian ELF file put together from sections; section 0 (the null section) and
// the section-name table (last) are added by build(). Offsets of the pieces are kept so that a
// test can break them afterwards.
struct ElfImage {
    // The tests fill this by position, as in {".text", 1, bytes, 6}, so the order of the fields is
    // part of how it is used. Fields left out keep their defaults.
    struct Sec {
        std::string name;
        uint32_t type;
        std::vector<u8> data;
        uint64_t flags = 0;
        uint32_t link = 0;
        uint64_t align = 1;
        uint64_t size = UINT64_MAX;  // sh_size when not the data's size (SHT_NOBITS)
    };
    // The entry at position i becomes section i + 1 in the file, because the null section takes
    // index 0.
    std::vector<Sec> secs;
    bool extended = false;  // e_shnum 0 and e_shstrndx SHN_XINDEX, the values in section 0

    // shoff and count are set by build(), so shdr() gives a usable offset only after it has run.
    usize shoff = 0;
    usize count = 0;
    // The finished file. Tests that break an image poke this vector and then parse it directly;
    // calling build() again would start afresh and lose the change.
    std::vector<u8> out;

    // Returns the index used in the file. Code that wants to edit the stored entry before build()
    // has to subtract one, as in secs[symtab - 1].
    usize add(Sec s) {
        secs.push_back(std::move(s));
        return secs.size();  // its index: section 0 comes first
    }
    // Section headers are 64 bytes each. The tests add a field's offset to this: 0 for the name,
    // 24 for the file offset, 32 for the size, 40 for the link and 44 for the info word.
    usize shdr(usize i) const { return shoff + i * 64; }

    // Lays the file out as ELF header, section data, section names, section header table. The
    // header is only reserved at first and filled in at the end, because the table's offset and
    // count are not known until the rest is placed. The table comes last, so it ends exactly at
    // the end of the file.
    std::vector<u8>& build() {
        out.assign(64, 0);
        // The leading zero byte makes offset 0 the empty name, which is what the null section's
        // name field refers to.
        std::string names(1, '\0');
        std::vector<uint32_t> name_offs, offs;
        for (const Sec& s : secs) {
            // The offset is taken before the name is appended. With ".text" first, it gets offset
            // 1 and the next name gets 1 + 5 + 1 = 7.
            name_offs.push_back(static_cast<uint32_t>(names.size()));
            names += s.name;
            names.push_back('\0');
            while (out.size() % 8) out.push_back(0);
            // A NOBITS section gets an offset too, although no bytes follow it, so that offs stays
            // parallel to secs.
            offs.push_back(static_cast<uint32_t>(out.size()));
            if (s.type != elf::sht::NOBITS) out.insert(out.end(), s.data.begin(), s.data.end());
        }
        uint32_t shstr_name = static_cast<uint32_t>(names.size());
        names += ".shstrtab";
        names.push_back('\0');
        usize shstr_off = out.size();
        out.insert(out.end(), names.begin(), names.end());
        while (out.size() % 8) out.push_back(0);
        shoff = out.size();
        // Two more than were added: the null section and the name table. For ".text" and ".data"
        // this gives 4 sections, with the name table at index 3.
        count = secs.size() + 2;
        usize shstrndx = count - 1;

        // Writes one section header. The fields add up to 64 bytes, the stride shdr() relies on;
        // the two literal zeros are the address and the entry size, which stay unset for every
        // section.
        auto header = [&](uint32_t name, uint32_t type, uint64_t flags, uint64_t off, uint64_t size, uint32_t link,
                          uint32_t info, uint64_t align) {
            put(out, name, 4);
            put(out, type, 4);
            put(out, flags, 8);
            put(out, 0, 8);
            put(out, off, 8);
            put(out, size, 8);
            put(out, link, 4);
            put(out, info, 4);
            put(out, align, 8);
            put(out, 0, 8);
        };
        // In the extended form the real count sits in section 0's size field and the real
        // name-table index in its link field. In the plain form both are zero.
        header(0, 0, 0, 0, extended ? count : 0, extended ? static_cast<uint32_t>(shstrndx) : 0, 0, 0);
        for (usize i = 0; i < secs.size(); ++i) {
            const Sec& s = secs[i];
            // A stated size replaces the data's length only when it was set. This lets a NOBITS
            // section claim 4096 bytes while holding none in the file.
            header(name_offs[i], s.type, s.flags, offs[i], s.size != UINT64_MAX ? s.size : s.data.size(), s.link, 0,
                   s.align);
        }
        header(shstr_name, elf::sht::STRTAB, 0, shstr_off, names.size(), 0, 0, 1);

        // After the magic come class 2 (64-bit), data encoding 1 (little-endian) and version 1.
        // The remaining bytes are zero.
        const u8 ident[16] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
        std::memcpy(out.data(), ident, 16);
        poke(out, 16, 3, 2);   // ET_DYN
        poke(out, 18, 62, 2);  // EM_X86_64
        poke(out, 20, 1, 4);
        // Offset 40 holds the section table's position, 58 the size of one entry, 60 the count and
        // 62 the name table's index. The program header fields at 32, 54 and 56 stay zero, so a
        // built image has no program headers until a test pokes them in.
        poke(out, 40, shoff, 8);
        poke(out, 52, 64, 2);
        poke(out, 58, 64, 2);
        poke(out, 60, extended ? 0 : count, 2);
        poke(out, 62, extended ? 0xffff : shstrndx, 2);
        return out;
    }
};

// A symbol table of the given symbols (after the null symbol) with its string table.
struct Symbols {
    // Starts with a zero byte so that name offset 0 is the empty string, as the null symbol needs.
    std::string strings = std::string(1, '\0');
    // Starts with 24 zero bytes, which are the null symbol. A test that needs a section of size
    // zero clears the table.
    std::vector<u8> table = std::vector<u8>(24, 0);
    // Appends the name and returns the offset where it begins. Equal names are not shared: adding
    // "twin" twice stores it twice, at different offsets.
    uint32_t name(const std::string& n) {
        uint32_t at = static_cast<uint32_t>(strings.size());
        strings += n;
        strings.push_back('\0');
        return at;
    }
    void add(const std::string& n, u8 type, uint16_t shndx, uint64_t value, uint64_t size) {
        std::vector<u8> s = sym(name(n), type, shndx, value, size);
        table.insert(table.end(), s.begin(), s.end());
    }
    // install(): adds the string table and the symbol table (of `type`) to `img`.
    usize install(ElfImage& img, uint32_t type = elf::sht::SYMTAB, const char* name = ".symtab") {
        // The string table has to be added first, because the symbol table's link field needs its
        // index. Both are copied into the image here, so symbols added after this call would not
        // be part of the file.
        usize str = img.add({type == elf::sht::SYMTAB ? ".strtab" : ".dynstr", elf::sht::STRTAB,
                             std::vector<u8>(strings.begin(), strings.end())});
        return img.add({name, type, table, 0, static_cast<uint32_t>(str), 8});
    }
};

// Hands over the vector's own storage, so callers keep the vector alive while they use the object.
// Passing img.build() works because it returns a reference to a member of img, not a temporary.
std::optional<bt::Object> parse(const std::vector<u8>& file) {
    auto o = bt::Object::parse(bytes_of(file));
    if (!o) return std::nullopt;
    return std::move(*o);
}

// Each input in a block of exactly its size, so that an overread is a sanitizer report.
std::optional<bt::Object> parse_exact(const std::vector<u8>& file, std::vector<u8>& keep) {
    // The copy lives in the caller's vector and not in a local one, so that the bytes are still
    // there after the return. Tests that go on using the result declare this vector before it, so
    // it is destroyed later.
    keep = file;
    keep.shrink_to_fit();
    return parse(keep);
}

// ---------------------------------------------------------------------------------------------

TEST(ElfHeader, AcceptsOnly64BitLittleEndianVersion1) {
    ElfImage img;
    // Flags 6 are the allocated bit (2) and the executable bit (4), the usual ones for code.
    img.add({".text", 1, std::vector<u8>(16, 0x90), 6});
    const std::vector<u8> good = img.build();
    ASSERT_TRUE(parse(good));
    struct Case {
        const char* what;
        usize offset;
        u8 value;
    };
    // Each case changes a single byte of a file that was just shown to parse, so a rejection can
    // only come from that byte.
    const Case cases[] = {
        {"bad magic", 1, 'e'}, {"32-bit class", 4, 1}, {"big-endian", 5, 2}, {"version 0", 6, 0}, {"version 2", 6, 2},
    };
    for (const Case& c : cases) {
        std::vector<u8> f = good;
        f[c.offset] = c.value;
        EXPECT_FALSE(parse(f)) << c.what;
    }
    // No bytes at all, the magic alone, and one byte less than the 64-byte header.
    for (usize n : {usize{0}, usize{4}, usize{63}}) {
        std::vector<u8> keep, f(good.begin(), good.begin() + n);
        EXPECT_FALSE(parse_exact(f, keep)) << n << " bytes";
    }
    // A header alone with no section table is a file without sections.
    std::vector<u8> bare(good.begin(), good.begin() + 64);
    // Only the table offset is cleared. The count and the name-table index still say 3 and 2, so
    // this also shows that a zero offset alone means there are no sections.
    poke(bare, 40, 0, 8);
    std::vector<u8> keep;
    auto o = parse_exact(bare, keep);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->elf().section_count(), 0u);
    EXPECT_TRUE(o->symbols().is_empty());
}

TEST(ElfSections, ExtendedCountAndNameIndexComeFromSectionZero) {
    // Both ways of storing the count and the name index must give the same answers, so all the
    // expectations below are shared.
    for (bool extended : {false, true}) {
        ElfImage img;
        img.extended = extended;
        img.add({".text", 1, std::vector<u8>(8, 0xc3), 6});
        img.add({".data", 1, {1, 2, 3}, 3});
        std::vector<u8> keep;
        auto o = parse_exact(img.build(), keep);
        ASSERT_TRUE(o) << extended;
        EXPECT_EQ(o->elf().section_count(), 4u);
        auto i = o->elf().find_section(bytes_of(std::string(".data")));
        ASSERT_TRUE(i);
        // Index 0 is the null section and 1 is ".text", so ".data" is 2.
        EXPECT_EQ(*i, 2u);
        bt::Stash stash;
        auto data = o->section(stash, bytes_of(std::string(".data")));
        ASSERT_TRUE(data);
        EXPECT_EQ(to_vec(*data), (std::vector<u8>{1, 2, 3}));
        EXPECT_FALSE(o->section(stash, bytes_of(std::string(".bss"))));
    }
}

TEST(ElfSections, InconsistentTablesFailTheParse) {
    struct Case {
        const char* what;
        void (*breakit)(ElfImage&);
    };
    // Each row damages a finished image in one place. Moving the table to 64 bytes before the end
    // leaves room for one header out of three. The offset near the top of the 64-bit range makes
    // offset plus table size wrap around. One header too many reaches 64 bytes past the end,
    // because the table closes the file. The index equal to the count is the first invalid one.
    const Case cases[] = {
        {"entry size 40", [](ElfImage& i) { poke(i.out, 58, 40, 2); }},
        {"table past the end", [](ElfImage& i) { poke(i.out, 40, i.out.size() - 64, 8); }},
        {"table offset past the end", [](ElfImage& i) { poke(i.out, 40, ~uint64_t{0} - 8, 8); }},
        {"count one too many", [](ElfImage& i) { poke(i.out, 60, i.count + 1, 2); }},
        {"extended count too large",
         [](ElfImage& i) {
             poke(i.out, 60, 0, 2);
             // A zero count in the header sends the reader to section 0's size field, where this
             // value is then one too many.
             poke(i.out, i.shdr(0) + 32, i.count + 1, 8);
         }},
        {"extended count overflowing",
         [](ElfImage& i) {
             poke(i.out, 60, 0, 2);
             // Times 64 bytes per header this is 2 to the power 65, which wraps to 0 in 64 bits. A
             // bounds check on the unchecked product would take the table for an empty one that
             // fits.
             poke(i.out, i.shdr(0) + 32, uint64_t{1} << 59, 8);
         }},
        {"name table index out of range", [](ElfImage& i) { poke(i.out, 62, i.count, 2); }},
        {"extended name index out of range",
         [](ElfImage& i) {
             poke(i.out, 62, 0xffff, 2);
             // The index 0xffff in the header redirects to section 0's link field; 1000 is far
             // beyond the three sections there are.
             poke(i.out, i.shdr(0) + 40, 1000, 4);
         }},
        {"name table outside the file", [](ElfImage& i) { poke(i.out, i.shdr(i.count - 1) + 32, 1 << 20, 8); }},
    };
    for (const Case& c : cases) {
        ElfImage img;
        img.add({".text", 1, std::vector<u8>(8, 0xc3), 6});
        img.build();
        // Must come after build(), since the break functions use the offsets it stored and change
        // the bytes it wrote.
        c.breakit(img);
        std::vector<u8> keep;
        EXPECT_FALSE(parse_exact(img.out, keep)) << c.what;
    }
}

TEST(ElfProgramHeaders, TableOutsideTheFileOrOfAnotherEntrySizeIsRefused) {
    ElfImage img;
    img.add({".text", 1, std::vector<u8>(8, 0xc3), 6});
    img.build();
    // The table is read where the header says, over whatever bytes are there; it only has to lie
    // inside the file with entries of 56 bytes.
    struct Case {
        const char* what;
        uint64_t phoff;
        unsigned entsize, count;
        std::optional<usize> want;
    };
    // Offset 64 is just behind the ELF header, and one entry ends at 120, inside this 288-byte
    // file. A thousand entries need 56000 bytes. In the last row the offset plus 56 wraps around
    // to 45, which a check without overflow handling would accept.
    const Case cases[] = {
        {"none", 0, 0, 0, usize{0}},
        {"inside", 64, 56, 1, usize{1}},
        {"entry size 32", 64, 32, 1, std::nullopt},
        {"past the end", 64, 56, 1000, std::nullopt},
        {"offset overflowing", ~uint64_t{0} - 10, 56, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<u8> f = img.out;
        // Offsets 32, 54 and 56 of the ELF header hold the program header table's position, entry
        // size and count.
        poke(f, 32, c.phoff, 8);
        poke(f, 54, c.entsize, 2);
        poke(f, 56, c.count, 2);
        std::vector<u8> keep;
        auto o = parse_exact(f, keep);
        ASSERT_TRUE(o) << c.what;  // program headers do not decide whether the file parses
        auto n = o->elf().program_header_count();
        EXPECT_EQ(n ? std::optional<usize>(*n) : std::nullopt, c.want) << c.what;
    }
    // PN_XNUM: the count is section 0's sh_info.
    std::vector<u8> f = img.out;
    poke(f, 32, 64, 8);
    poke(f, 54, 56, 2);
    poke(f, 56, 0xffff, 2);
    // The info word is at offset 44 of a section header. Its value 1 is the count expected below,
    // not the 0xffff in the file header.
    poke(f, img.shdr(0) + 44, 1, 4);
    auto o = parse(f);
    ASSERT_TRUE(o);
    auto n = o->elf().program_header_count();
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
}

TEST(ElfSections, NameOffsetOutsideTheNameTableMatchesNothing) {
    ElfImage img;
    img.add({".text", 1, std::vector<u8>(8, 0xc3), 6});
    img.build();
    // The name offset is the first field of a section header. The name table here has 17 bytes, so
    // 5000 is far outside; the file must still parse, and only the lookup by name fails.
    poke(img.out, img.shdr(1), 5000, 4);
    auto o = parse(img.out);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->elf().find_section(bytes_of(std::string(".text"))));
}

TEST(ElfSymbols, TableChoiceAndItsChecks) {
    struct Case {
        const char* what;
        bool with_symtab, empty_symtab, with_dynsym;
        int shndx_size;       // -1: no index table
        bool strtab_bad_type;  // the symbol table's link names a non-STRTAB section
        bool parses;
        const char* expect_at_0x10;  // nullptr: nothing
    };
    // The symbol's name tells which table it was read from. An 8-byte index table is right for two
    // symbols, the null one and the added one, at 4 bytes each. A symbol table that is present but
    // empty must not hide the dynamic one.
    const Case cases[] = {
        {"symtab over dynsym", true, false, true, -1, false, true, "from_symtab"},
        {"dynsym when no symtab", false, false, true, -1, false, true, "from_dynsym"},
        {"dynsym when symtab is empty", true, true, true, -1, false, true, "from_dynsym"},
        {"neither", false, false, false, -1, false, true, nullptr},
        {"link to a non-string table", true, false, false, -1, true, false, nullptr},
        {"index table of whole entries", true, false, false, 8, false, true, "from_symtab"},
        {"index table not a multiple of 4", true, false, false, 6, false, false, nullptr},
    };
    for (const Case& c : cases) {
        ElfImage img;
        usize text = img.add({".text", 1, std::vector<u8>(64, 0xc3), 6});
        usize symtab = 0;
        if (c.with_symtab) {
            Symbols s;
            if (!c.empty_symtab) s.add("from_symtab", elf::stt::FUNC, static_cast<uint16_t>(text), 0x10, 4);
            // Removes even the null symbol, so the section is there with a size of zero.
            if (c.empty_symtab) s.table.clear();
            symtab = s.install(img);
            // Points the link at ".text", which is not a string table. This changes the stored
            // entry, so it has to happen before build().
            if (c.strtab_bad_type) img.secs[symtab - 1].link = static_cast<uint32_t>(text);
        }
        if (c.with_dynsym) {
            Symbols d;
            d.add("from_dynsym", elf::stt::FUNC, static_cast<uint16_t>(text), 0x10, 4);
            d.install(img, elf::sht::DYNSYM, ".dynsym");
        }
        if (c.shndx_size >= 0)
            img.add({".symtab_shndx", elf::sht::SYMTAB_SHNDX, std::vector<u8>(c.shndx_size, 0), 0,
                     static_cast<uint32_t>(symtab), 4});
        std::vector<u8> keep;
        auto o = parse_exact(img.build(), keep);
        ASSERT_EQ(o.has_value(), c.parses) << c.what;
        if (!o) continue;
        // The symbol starts at 0x10, so the lookup can fail only because no table was chosen.
        auto name = name_of(o->search_symtab(0x10));
        if (c.expect_at_0x10 == nullptr) EXPECT_FALSE(name) << c.what;
        else EXPECT_EQ(name, std::optional<std::string>(c.expect_at_0x10)) << c.what;
    }
}

TEST(ElfSymbols, IndexTableOutsideTheFileFailsTheParse) {
    ElfImage img;
    usize text = img.add({".text", 1, std::vector<u8>(64, 0xc3), 6});
    Symbols s;
    s.add("f", elf::stt::FUNC, static_cast<uint16_t>(text), 0x10, 4);
    usize symtab = s.install(img);
    usize ext = img.add({".symtab_shndx", elf::sht::SYMTAB_SHNDX, std::vector<u8>(8, 0), 0,
                         static_cast<uint32_t>(symtab), 4});
    img.build();
    // Moves the 8-byte index table to 4 bytes before the end of the file, so that its second half
    // lies outside.
    poke(img.out, img.shdr(ext) + 24, img.out.size() - 4, 8);
    EXPECT_FALSE(parse(img.out));
}

TEST(ElfSymbols, KeepsDefinedFunctionsAndObjectsSortedByAddress) {
    ElfImage img;
    usize text = img.add({".text", 1, std::vector<u8>(64, 0xc3), 6});
    Symbols s;
    // The symbols are added out of address order, so the sorted result cannot come from the order
    // in the file.
    s.add("late", elf::stt::FUNC, static_cast<uint16_t>(text), 0x300, 8);
    s.add("object", elf::stt::OBJECT, static_cast<uint16_t>(text), 0x200, 8);
    // The undefined symbol and those of types 0, 3 and 4 (no type, section, file) lie between kept
    // ones; if one were kept, it would show up as an extra entry in the list.
    s.add("undefined", elf::stt::FUNC, elf::shn::UNDEF, 0x250, 8);
    s.add("notype", 0, static_cast<uint16_t>(text), 0x260, 8);
    s.add("section", 3, static_cast<uint16_t>(text), 0x270, 8);
    s.add("file", 4, static_cast<uint16_t>(text), 0x280, 8);
    // Its real section index would be in a separate index table, which this image does not have.
    // The symbol still counts as defined.
    s.add("extended", elf::stt::FUNC, elf::shn::XINDEX, 0x100, 8);
    s.add("early", elf::stt::FUNC, static_cast<uint16_t>(text), 0x80, 8);
    s.install(img);
    auto o = parse(img.build());
    ASSERT_TRUE(o);
    std::vector<std::pair<uint64_t, std::string>> got;
    // Looks each symbol up again by its own address, which ties the address to the name. A symbol
    // without a name would make value() throw and fail the test.
    for (const bt::ParsedSym& p : o->symbols()) got.emplace_back(p.address, name_of(o->search_symtab(p.address)).value());
    const std::vector<std::pair<uint64_t, std::string>> want = {
        {0x80, "early"}, {0x100, "extended"}, {0x200, "object"}, {0x300, "late"}};
    EXPECT_EQ(got, want);
}

TEST(ElfSymbols, SearchCoversEachSymbolWithItsUpperEndIncluded) {
    ElfImage img;
    usize text = img.add({".text", 1, std::vector<u8>(64, 0xc3), 6});
    Symbols s;
    s.add("sized", elf::stt::FUNC, static_cast<uint16_t>(text), 0x1000, 0x10);
    s.add("empty", elf::stt::FUNC, static_cast<uint16_t>(text), 0x2000, 0);
    // Two symbols of different types share address, size and name. Which of them the lookup lands
    // on is left open, as either gives the same answer.
    s.add("twin", elf::stt::FUNC, static_cast<uint16_t>(text), 0x3000, 0x10);
    s.add("twin", elf::stt::OBJECT, static_cast<uint16_t>(text), 0x3000, 0x10);
    // Starts at 0xfffffffffffffff0 with size 0x100, so start plus size wraps to 0xf0. The symbol
    // must still cover everything up to the last address; comparing with the wrapped end would
    // match nothing.
    s.add("top", elf::stt::FUNC, static_cast<uint16_t>(text), ~uint64_t{0} - 0xf, 0x100);
    s.install(img);
    auto o = parse(img.build());
    ASSERT_TRUE(o);
    struct Case {
        uint64_t addr;
        const char* name;
    };
    // "sized" covers 0x1000 to 0x1010 with both ends included, so 0x1011 is the first miss. A
    // symbol of size 0 covers just its own address.
    const Case cases[] = {
        {0, nullptr},
        {0xfff, nullptr},
        {0x1000, "sized"},
        {0x1008, "sized"},
        {0x1010, "sized"},
        {0x1011, nullptr},
        {0x1fff, nullptr},
        {0x2000, "empty"},
        {0x2001, nullptr},
        {0x3000, "twin"},
        {0x3010, "twin"},
        {~uint64_t{0} - 0xf, "top"},
        {~uint64_t{0}, "top"},
    };
    for (const Case& c : cases) {
        auto n = name_of(o->search_symtab(c.addr));
        if (c.name == nullptr) EXPECT_FALSE(n) << std::hex << c.addr;
        else EXPECT_EQ(n, std::optional<std::string>(c.name)) << std::hex << c.addr;
    }
}

TEST(ElfSymbols, NameOutsideTheStringTableGivesNothing) {
    for (uint32_t off : {uint32_t{3}, uint32_t{1000}}) {
        ElfImage img;
        usize text = img.add({".text", 1, std::vector<u8>(64, 0xc3), 6});
        Symbols s;
        // Offset 3 is the final "c", which has no zero byte after it within the table. The padding
        // that follows in the file is zero, so a reader that ran past the table's end would
        // wrongly find the name "c".
        s.strings = std::string("\0abc", 4);  // "abc" is not terminated: no name at offset 3 or 1000
        // Built with sym() directly, because Symbols::add() would append a terminated name and
        // choose the offset itself.
        std::vector<u8> e = sym(off, elf::stt::FUNC, static_cast<uint16_t>(text), 0x40, 4);
        s.table.insert(s.table.end(), e.begin(), e.end());
        s.install(img);
        std::vector<u8> keep;
        auto o = parse_exact(img.build(), keep);
        ASSERT_TRUE(o);
        // The symbol stays in the table even though its name cannot be read; only the search comes
        // back empty.
        EXPECT_EQ(o->symbols().len(), 1u);
        EXPECT_FALSE(o->search_symtab(0x40)) << off;
    }
}

TEST(ElfNotes, BuildIdIsTheFirstGnuNoteOfType3) {
    // Five bytes, so that the descriptor is not a multiple of the alignment and its padding
    // matters.
    const std::vector<u8> id = {0xde, 0xad, 0xbe, 0xef, 0x01};
    const std::string GNU("GNU\0", 4);
    struct Case {
        const char* what;
        std::vector<std::pair<std::vector<u8>, uint64_t>> sections;  // note bytes, alignment
        std::optional<std::vector<u8>> want;
    };
    std::vector<u8> truncated = note(GNU, 3, id, 4);
    // Cuts the 24-byte note to 20, which leaves only four of the five descriptor bytes.
    truncated.resize(truncated.size() - 4);
    // A note of another type comes first. It is 12 + 4 + 4 = 20 bytes long, so the build id note
    // starts at offset 20 and is reached only if the reader steps over the first one correctly.
    std::vector<u8> other_then_id = note(GNU, 1, {1, 2, 3, 4}, 4);
    std::vector<u8> tail = note(GNU, 3, id, 4);
    other_then_id.insert(other_then_id.end(), tail.begin(), tail.end());
    std::vector<u8> unpadded = note(GNU, 3, id, 4);
    // 21 bytes remain, ending exactly after the descriptor.
    unpadded.resize(unpadded.size() - 3);  // the descriptor's padding at the end may be missing
    // The zeros at the end of a note's name do not matter, whether none or several. In the last
    // row the second section holds a different id, {9, 9}, so the result shows that the truncated
    // section was given up and the search went on.
    const Case cases[] = {
        {"aligned to 4", {{note(GNU, 3, id, 4), 4}}, id},
        {"aligned to 8", {{note(GNU, 3, id, 8), 8}}, id},
        {"alignment 0 means 4", {{note(GNU, 3, id, 4), 0}}, id},
        {"alignment 16 is skipped", {{note(GNU, 3, id, 16), 16}}, std::nullopt},
        {"name without its zero", {{note(std::string("GNU"), 3, id, 4), 4}}, id},
        {"name with several zeros", {{note(std::string("GNU\0\0\0", 6), 3, id, 4), 4}}, id},
        {"another name", {{note(std::string("GNUX\0", 5), 3, id, 4), 4}}, std::nullopt},
        {"another type first", {{other_then_id, 4}}, id},
        {"descriptor padding missing", {{unpadded, 4}}, id},
        {"truncated, then a good section", {{truncated, 4}, {note(std::string("GNU\0", 4), 3, {9, 9}, 4), 4}},
         std::vector<u8>{9, 9}},
    };
    for (const Case& c : cases) {
        ElfImage img;
        for (const auto& [bytes, align] : c.sections) img.add({".note.x", elf::sht::NOTE, bytes, 2, 0, align});
        std::vector<u8> keep;
        auto o = parse_exact(img.build(), keep);
        ASSERT_TRUE(o) << c.what;
        auto got = o->build_id();
        if (!c.want) EXPECT_FALSE(got) << c.what;
        else if (!got) ADD_FAILURE() << c.what << ": no build id";
        else EXPECT_EQ(to_vec(*got), *c.want) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Compressed sections. The test compresses with the system's zlib, found as the library finds it.

std::vector<u8> zlib_compress(const std::vector<u8>& in) {
    using Compress2 = int (*)(u8*, unsigned long*, const u8*, unsigned long, int);
    // Loaded once and kept open for the rest of the process. The test that needs zlib to be
    // unloaded therefore makes its stream with stored_zlib() instead.
    static void* h = dlopen("libz.so.1", RTLD_NOW);
    // An empty result stands for any failure, whether zlib is missing or the compression failed.
    // It cannot be mistaken for success, as a zlib stream has at least a header and a checksum.
    if (h == nullptr) return {};
    auto compress2 = reinterpret_cast<Compress2>(dlsym(h, "compress2"));
    // Room for the worst case, since data that does not compress grows slightly. For the 5000-byte
    // payload this is 5000 + 50 + 64 = 5114. compress2 reads n as the capacity and writes the
    // actual length back.
    unsigned long n = in.size() + in.size() / 100 + 64;
    std::vector<u8> out(n);
    if (compress2(out.data(), &n, in.data(), in.size(), 9) != 0) return {};
    out.resize(n);
    return out;
}

// Fixed content with the same 5000 bytes on each call. The length is written out as a number in
// ANamedSectionWinsOverItsZdebugForm, so the two have to change together.
std::vector<u8> payload() {
    std::vector<u8> p;
    for (int i = 0; i < 5000; ++i) p.push_back(static_cast<u8>((i * 7) ^ (i >> 3)));
    return p;
}

// The 24-byte header in front of a compressed section's data: type, a reserved word, the
// uncompressed size and the alignment. The size is a parameter so that a case can state a wrong
// one.
std::vector<u8> chdr(uint32_t type, uint64_t size) {
    std::vector<u8> v;
    put(v, type, 4);
    put(v, 0, 4);
    put(v, size, 8);
    put(v, 1, 8);
    return v;
}

// The older form: "ZLIB", then an 8-byte big-endian size, then the stream. magic8 supplies the
// first four bytes and the upper half of the size, and the loop adds the lower half. 5000 is
// 0x1388, so it adds 00 00 13 88.
std::vector<u8> zdebug(const std::vector<u8>& magic8, uint32_t size, const std::vector<u8>& stream) {
    std::vector<u8> v = magic8;
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<u8>(size >> (8 * i)));
    v.insert(v.end(), stream.begin(), stream.end());
    return v;
}

TEST(ObjectSection, CompressedSectionsInflateExactlyOrAreAbsent) {
    const std::vector<u8> plain = payload();
    const std::vector<u8> z = zlib_compress(plain);
    ASSERT_FALSE(z.empty()) << "libz.so.1 is needed (Debian: zlib1g)";
    const std::vector<u8> zlib_magic = {'Z', 'L', 'I', 'B', 0, 0, 0, 0};
    // With the upper half set to 1, the stated size is 2 to the power 32 more than the real one. A
    // reader that looked at the lower half alone would accept it.
    const std::vector<u8> high_word = {'Z', 'L', 'I', 'B', 0, 0, 0, 1};
    auto with = [](std::vector<u8> a, const std::vector<u8>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<u8> corrupt = z;
    // Flips bits in the middle of the stream and leaves the zlib header and the length as they
    // were.
    corrupt[corrupt.size() / 2] ^= 0x55;
    struct Case {
        const char* what;
        const char* section;  // its name
        uint32_t type;
        uint64_t flags;
        std::vector<u8> data;
        std::optional<std::vector<u8>> want;  // of ".debug_info"
    };
    const uint64_t C = elf::shf::COMPRESSED;
    // A result is wanted only if the stream ends exactly at the stated size and nothing follows
    // it. Plain sections that are empty or without bits count as present with no bytes, whereas
    // compressed ones without a complete header are absent. The 20-byte header is four bytes too
    // short.
    const Case cases[] = {
        {"plain", ".debug_info", 1, 0, plain, plain},
        {"zlib header", ".debug_info", 1, C, with(chdr(1, plain.size()), z), plain},
        {"header of type 2", ".debug_info", 1, C, with(chdr(2, plain.size()), z), std::nullopt},
        {"stated size too large", ".debug_info", 1, C, with(chdr(1, plain.size() + 1), z), std::nullopt},
        {"stated size too small", ".debug_info", 1, C, with(chdr(1, plain.size() - 1), z), std::nullopt},
        {"stated size beyond any stream", ".debug_info", 1, C, with(chdr(1, uint64_t{1} << 40), z), std::nullopt},
        {"bytes after the stream", ".debug_info", 1, C, with(with(chdr(1, plain.size()), z), {0, 0}), std::nullopt},
        {"corrupt stream", ".debug_info", 1, C, with(chdr(1, plain.size()), corrupt), std::nullopt},
        {"header cut short", ".debug_info", 1, C, std::vector<u8>(20, 0), std::nullopt},
        {"compressed and empty", ".debug_info", 1, C, {}, std::nullopt},
        {"compressed without bits", ".debug_info", elf::sht::NOBITS, C, {}, std::nullopt},
        {"empty", ".debug_info", 1, 0, {}, std::vector<u8>{}},
        {"without bits", ".debug_info", elf::sht::NOBITS, 0, {}, std::vector<u8>{}},
        {".zdebug", ".zdebug_info", 1, 0, zdebug(zlib_magic, static_cast<uint32_t>(plain.size()), z), plain},
        {".zdebug, high size word", ".zdebug_info", 1, 0, zdebug(high_word, static_cast<uint32_t>(plain.size()), z),
         std::nullopt},
        {".zdebug, wrong size", ".zdebug_info", 1, 0, zdebug(zlib_magic, static_cast<uint32_t>(plain.size() + 1), z),
         std::nullopt},
        {".zdebug of 12 bytes", ".zdebug_info", 1, 0, zdebug(zlib_magic, 0, {}), std::nullopt},
        {".zdebug of 11 bytes", ".zdebug_info", 1, 0, std::vector<u8>(zlib_magic.begin(), zlib_magic.end() - 0), std::nullopt},
        {".zdebug without bits", ".zdebug_info", elf::sht::NOBITS, 0, {}, std::nullopt},
        {"only a .zdebug_ name for .debug_", ".zinfo", 1, 0, zdebug(zlib_magic, static_cast<uint32_t>(plain.size()), z),
         std::nullopt},
    };
    for (const Case& c : cases) {
        ElfImage img;
        std::vector<u8> data = c.data;
        // The row holds just the eight magic bytes. This adds three zeros, one byte less than the
        // 12-byte header of this form.
        if (std::string(c.what) == ".zdebug of 11 bytes") data.resize(11);
        // A NOBITS section claims 4096 bytes with none in the file, so a reader that trusted the
        // size would return whatever follows.
        img.add({c.section, c.type, data, c.flags, 0, 1, c.type == elf::sht::NOBITS ? 4096 : UINT64_MAX});
        std::vector<u8> keep;
        auto o = parse_exact(img.build(), keep);
        ASSERT_TRUE(o) << c.what;
        bt::Stash stash;
        auto got = o->section(stash, bytes_of(std::string(".debug_info")));
        if (!c.want) EXPECT_FALSE(got) << c.what;
        else if (!got) ADD_FAILURE() << c.what << ": absent";
        else EXPECT_EQ(to_vec(*got), *c.want) << c.what;
    }
}

TEST(ObjectSection, ANamedSectionWinsOverItsZdebugForm) {
    const std::vector<u8> plain = payload();
    ElfImage img;
    // The compressed form comes first in the file, so the plain section has to win by its name and
    // not by its position.
    img.add({".zdebug_line", 1, zdebug({'Z', 'L', 'I', 'B', 0, 0, 0, 0}, 5000, zlib_compress(plain))});
    img.add({".debug_line", 1, {7, 7, 7}});
    auto o = parse(img.build());
    ASSERT_TRUE(o);
    bt::Stash stash;
    auto got = o->section(stash, bytes_of(std::string(".debug_line")));
    ASSERT_TRUE(got);
    EXPECT_EQ(to_vec(*got), (std::vector<u8>{7, 7, 7}));
    // Only ".debug_" names fall back to ".zdebug_".
    EXPECT_FALSE(o->section(stash, bytes_of(std::string(".zdebug_line_x"))));
}

TEST(ObjectSection, SectionBytesOutsideTheFileAreAbsent) {
    ElfImage img;
    usize s = img.add({".debug_str", 1, {1, 2, 3, 4}});
    img.build();
    // The section starts at offset 64, so a size equal to the whole file reaches 64 bytes past its
    // end. The file still parses; only this section is absent.
    poke(img.out, img.shdr(s) + 32, img.out.size(), 8);
    auto o = parse(img.out);
    ASSERT_TRUE(o);
    bt::Stash stash;
    EXPECT_FALSE(o->section(stash, bytes_of(std::string(".debug_str"))));
}

TEST(Inflate, OneCallMustEndTheStreamAndFillTheOutput) {
    const std::vector<u8> plain = payload();
    const std::vector<u8> z = zlib_compress(plain);
    ASSERT_FALSE(z.empty());
    std::vector<u8> out(plain.size());
    EXPECT_TRUE(bt::decompress_zlib(bytes_of(z), lumo::core::slice::SliceMut<u8>(out.data(), out.size())));
    EXPECT_EQ(out, plain);
    // One byte more than the stream holds: it ends properly but leaves the output unfilled, which
    // counts as a failure.
    std::vector<u8> big(plain.size() + 1);
    EXPECT_FALSE(bt::decompress_zlib(bytes_of(z), lumo::core::slice::SliceMut<u8>(big.data(), big.size())));
    // Drops the last byte of the checksum. All the data can be decoded, but the end of the stream
    // is not reached.
    std::vector<u8> cut(z.begin(), z.end() - 1);
    EXPECT_FALSE(bt::decompress_zlib(bytes_of(cut), lumo::core::slice::SliceMut<u8>(out.data(), out.size())));
    // A raw deflate stream has no zlib header.
    EXPECT_FALSE(bt::decompress_zlib(bytes_of(std::vector<u8>(z.begin() + 2, z.end())),
                                     lumo::core::slice::SliceMut<u8>(out.data(), out.size())));
}

// A zlib stream of stored blocks, made without zlib so that this process need not load it.
std::vector<u8> stored_zlib(const std::vector<u8>& in) {
    // The two-byte zlib header. Read as a big-endian number it must be a multiple of 31: 0x7801 is
    // 30721, or 31 times 991.
    std::vector<u8> out = {0x78, 0x01};
    size_t at = 0;
    // The body runs at least once, so empty input still gets the one final block that a stream
    // must have.
    do {
        // A stored block has a 16-bit length, so longer input is split up.
        size_t n = std::min<size_t>(in.size() - at, 65535);
        // The lowest bit marks the last block, and the two type bits above it are zero for
        // "stored". The rest of the byte is padding, because the length starts on a byte boundary.
        out.push_back(at + n == in.size() ? 1 : 0);
        put(out, n, 2);
        // The length is repeated with its bits inverted: for 5000, 0x1388 is followed by 0xec77.
        put(out, ~n & 0xffff, 2);
        out.insert(out.end(), in.begin() + at, in.begin() + at + n);
        at += n;
    } while (at < in.size());
    // The Adler-32 checksum of the uncompressed data. For the single byte 1, both sums end at 2
    // and the result is 0x00020002. It is stored with the highest byte first, unlike the block
    // lengths.
    uint32_t a = 1, b = 0;
    for (u8 c : in) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    uint32_t adler = (b << 16) | a;
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<u8>(adler >> (8 * i)));
    return out;
}

TEST(ObjectSection, WithoutZlibCompressedSectionsAreAbsent) {
    const std::vector<u8> plain = payload();
    const std::vector<u8> z = stored_zlib(plain);
    ElfImage img;
    std::vector<u8> data = chdr(1, plain.size());
    data.insert(data.end(), z.begin(), z.end());
    img.add({".debug_info", 1, data, elf::shf::COMPRESSED});
    img.add({".debug_str", 1, {5, 6}});
    const std::vector<u8> file = img.build();
    if (geteuid() != 0) GTEST_SKIP() << "hiding libz.so.1 in a mount namespace needs root";
    // In a child with a mount namespace of its own, the file behind libz.so.1 reads as empty.
    lumo_test::ChildResult r = lumo_test::run_child([&] {
        // Exit codes from 77 up mean that zlib could not be hidden, and the parent skips the test
        // for them. Codes 1 to 3 are real failures. RTLD_NOLOAD returns a handle only if the
        // library is already in the process, in which case hiding its file would have no effect.
        if (dlopen("libz.so.1", RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(77);  // already loaded here
        Dl_info info;
        void* h = dlopen("libz.so.1", RTLD_NOW);
        if (h == nullptr || dladdr(dlsym(h, "inflate"), &info) == 0) _exit(78);
        // The loader may report a symbolic link such as libz.so.1. The links are resolved so that
        // the mount below covers the real file.
        std::string real = std::filesystem::canonical(info.dli_fname);
        // Unloads the library again, so that the next attempt has to open the file. The check that
        // follows confirms that it is really gone.
        dlclose(h);
        if (dlopen("libz.so.1", RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(77);
        // The mounts are made private before the bind mount, so that hiding the file does not
        // spread to the rest of the system.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("/dev/null", real.c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(79);
        auto o = bt::Object::parse(bytes_of(file));
        if (!o) _exit(1);
        bt::Stash stash;
        if (o->section(stash, bytes_of(std::string(".debug_info")))) _exit(2);
        // An uncompressed section must still be readable, so the lack of zlib affects only the
        // sections that need it.
        if (!o->section(stash, bytes_of(std::string(".debug_str")))) _exit(3);
    });
    // The same file with zlib at hand inflates (the hand-made stream is a valid one).
    auto o = parse(file);
    ASSERT_TRUE(o);
    bt::Stash stash;
    // The parent inflates only after the child has run. Doing it earlier could load zlib into this
    // process, and the child would start with it loaded.
    auto info = o->section(stash, bytes_of(std::string(".debug_info")));
    ASSERT_TRUE(info);
    EXPECT_EQ(to_vec(*info), plain);
    if (r.exited() && r.exit_code() >= 77) GTEST_SKIP() << "could not hide zlib (" << r.exit_code() << ")";
    EXPECT_TRUE(r.exited() && r.exit_code() == 0) << r.exit_code() << r.err;
}

// ---------------------------------------------------------------------------------------------

TEST(Stash, BuffersAreZeroedAndStayWhereTheyAre) {
    bt::Stash stash;
    std::vector<std::pair<u8*, usize>> seen;
    // The sizes are 1, 4, 13, 40, 121, 364, 1093 and 3280.
    for (usize n = 1; n < 4000; n = n * 3 + 1) {
        auto b = stash.allocate(n);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->len(), n);
        for (usize i = 0; i < n; ++i) ASSERT_EQ(b->data()[i], 0);
        // Fills each buffer with the low byte of its own size, for example 0x6c for 364. These
        // values all differ, so if a later buffer overlapped an earlier one, the check after the
        // loop would see it.
        std::memset(b->data(), static_cast<int>(n & 0xff), n);
        seen.emplace_back(b->data(), n);
    }
    for (auto [p, n] : seen)
        for (usize i = 0; i < n; ++i) ASSERT_EQ(p[i], static_cast<u8>(n & 0xff));
    auto none = stash.allocate(0);
    // A request for zero bytes succeeds with an empty buffer; it is not reported as a failure.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->len(), 0u);
    // A size no allocator gives is refused, not fatal.
    EXPECT_FALSE(stash.allocate(~usize{0} / 4));
}

// A fresh directory for one test, removed with everything in it when the object goes out of scope.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/lumo-bt-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Creates missing parent directories and replaces an existing file. rel must not start with a
    // slash, because joining an absolute path would drop the temporary directory.
    std::filesystem::path file(const std::string& rel, const std::string& content = "x") const {
        std::filesystem::path p = path / rel;
        std::filesystem::create_directories(p.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test looks at it.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

lumo::std::path::Path lpath(const std::filesystem::path& p) {
    // Uses the characters stored in p itself, so p must outlive the use of the result. A temporary
    // path lasts for the full call it is passed to.
    return lumo::std::path::Path::from_bytes(
        Bytes(reinterpret_cast<const u8*>(p.native().data()), p.native().size()));
}
std::string str(const lumo::std::path::PathBuf& p) { return to_string(p.as_bytes()); }

TEST(Mmap, MapsWholeFilesOnly) {
    TempDir t;
    // The zero byte in the middle shows that the length comes from the file and not from a
    // terminator.
    auto f = t.file("data", std::string("hello\0world", 11));
    auto m = bt::Mmap::map(lpath(f));
    ASSERT_TRUE(m);
    EXPECT_EQ(to_string(m->bytes()), std::string("hello\0world", 11));
    // The bytes must stay readable through the new owner after the move.
    bt::Mmap moved = std::move(*m);
    EXPECT_EQ(to_string(moved.bytes()), std::string("hello\0world", 11));
    // An empty file, a missing file and a directory all give nothing. mmap itself refuses a length
    // of zero.
    EXPECT_FALSE(bt::Mmap::map(lpath(t.file("empty", ""))));
    EXPECT_FALSE(bt::Mmap::map(lpath(t.path / "missing")));
    EXPECT_FALSE(bt::Mmap::map(lpath(t.path)));
}

// ---------------------------------------------------------------------------------------------

TEST(DebugPaths, BuildIdPathSplitsTheFirstByteOff) {
    struct Case {
        std::vector<u8> id;
        const char* want;
    };
    // The first byte names the directory and the rest names the file, so at least two bytes are
    // needed. Each byte becomes two lowercase digits, with leading zeros kept: 0f a0 ff 00 gives
    // "0f/a0ff00.debug".
    const Case cases[] = {
        {{}, nullptr},
        {{0xab}, nullptr},
        {{0xab, 0x01}, "/dbg/.build-id/ab/01.debug"},
        {{0x0f, 0xA0, 0xff, 0x00}, "/dbg/.build-id/0f/a0ff00.debug"},
    };
    for (const Case& c : cases) {
        auto p = bt::build_id_path(lumo::std::path::Path("/dbg"), bytes_of(c.id));
        if (c.want == nullptr) EXPECT_FALSE(p);
        else if (!p) ADD_FAILURE() << c.want;
        else EXPECT_EQ(str(*p), c.want);
    }
    EXPECT_EQ(bt::debug_path_exists(), std::filesystem::is_directory("/usr/lib/debug"));
    const std::vector<u8> id = {0x12, 0x34, 0x56};
    auto p = bt::locate_build_id(bytes_of(id));
    // Whether the system has the debug directory depends on the machine, so both outcomes are
    // accepted as long as the two functions agree.
    if (bt::debug_path_exists()) {
        ASSERT_TRUE(p);
        EXPECT_EQ(str(*p), "/usr/lib/debug/.build-id/12/3456.debug");
    } else {
        EXPECT_FALSE(p);
    }
    EXPECT_FALSE(bt::locate_build_id(bytes_of(std::vector<u8>{0x12})));
}

// The debug-directory flag in a process of its own, where nothing has read it yet: the test
// runs itself again with LUMO_DEBUG_FLAG_CHILD set, and that run hides /usr/lib (so
// /usr/lib/debug) in a mount namespace of its own before the first look, then shows it again.
TEST(DebugPaths, TheDebugDirectoryIsCheckedOncePerProcess) {
    // Without the variable this is the parent, which only starts the second run and judges its
    // output.
    if (std::getenv("LUMO_DEBUG_FLAG_CHILD") == nullptr) {
        if (geteuid() != 0) GTEST_SKIP() << "hiding /usr/lib/debug in a mount namespace needs root";
        if (!std::filesystem::is_directory("/usr/lib/debug")) GTEST_SKIP() << "no /usr/lib/debug to hide";
        std::string self = std::filesystem::read_symlink("/proc/self/exe");
        std::string out = run("LUMO_DEBUG_FLAG_CHILD=1 '" + self +
                              "' --gtest_filter=DebugPaths.TheDebugDirectoryIsCheckedOncePerProcess 2>&1");
        // Must be checked before the line below: a child that could not set up its namespace
        // returns without a failed check, so its output also says that one test passed.
        if (out.find("LUMO-NO-NAMESPACE") != std::string::npos) GTEST_SKIP() << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/usr/lib", "tmpfs", 0, "size=64k") != 0) {
        std::printf("LUMO-NO-NAMESPACE\n");
        return;
    }
    const std::vector<u8> id = {0x12, 0x34, 0x56};
    // This is the first look in the process, made while the directory is hidden, so the answer
    // that gets remembered is "no".
    EXPECT_FALSE(bt::debug_path_exists());
    // Without the directory no build-id path is given at all.
    EXPECT_FALSE(bt::locate_build_id(bytes_of(id)));
    ASSERT_EQ(umount("/usr/lib"), 0);
    // Makes sure the directory is really visible again. Otherwise the checks below would succeed
    // for want of a directory, not because the first answer was kept.
    ASSERT_TRUE(std::filesystem::is_directory("/usr/lib/debug"));
    // The answer is the one of the first look.
    EXPECT_FALSE(bt::debug_path_exists());
    EXPECT_FALSE(bt::locate_build_id(bytes_of(id)));
}

TEST(DebugPaths, DebugLinkSearchOrder) {
    TempDir t;
    // The steps below build on each other: files are added one by one, and each lookup depends on
    // what exists at that point, so their order matters.
    auto object = t.file("opt/app/bin/tool");
    std::filesystem::create_directories(t.path / "links");
    std::filesystem::create_symlink(object, t.path / "links/tool-link");
    auto dbg = t.path / "global";
    std::filesystem::create_directories(dbg);
    // Results are given below the object's resolved directory, so the expected paths start from
    // the canonical form too. This matters if the temporary directory is itself reached through a
    // link.
    const std::string bin = std::filesystem::canonical(t.path / "opt/app/bin").string();

    auto find = [&](const std::filesystem::path& obj, const std::string& name) -> std::string {
        auto r = bt::locate_debuglink_in(lpath(obj), bytes_of(name), lumo::core::option::Option<lumo::std::path::Path>(lpath(dbg)));
        return r ? str(*r) : std::string("<none>");
    };
    // The link names the object itself: skipped, and nothing else exists yet.
    EXPECT_EQ(find(object, "tool"), "<none>");
    // Through a symbolic link the object's real directory is searched.
    t.file("opt/app/bin/tool.debug");
    // The "links" directory holds no tool.debug, so the file can be found only by following the
    // link to the object.
    EXPECT_EQ(find(t.path / "links/tool-link", "tool.debug"), bin + "/tool.debug");
    // The .debug subdirectory, also when the name is the object's own.
    t.file("opt/app/bin/.debug/tool");
    EXPECT_EQ(find(object, "tool"), bin + "/.debug/tool");
    // The debug directory followed by the object's directory.
    t.file("global" + bin + "/only-global.debug");
    EXPECT_EQ(find(object, "only-global.debug"), dbg.string() + bin + "/only-global.debug");
    // The same name without a debug directory finds nothing, which shows that the hit above came
    // from there.
    auto none = bt::locate_debuglink_in(lpath(object), bytes_of(std::string("only-global.debug")), lumo::core::option::None);
    EXPECT_FALSE(none);
    // Beside the object wins over .debug; a directory is not a debug file.
    t.file("opt/app/bin/.debug/both");
    t.file("opt/app/bin/both");
    EXPECT_EQ(find(object, "both"), bin + "/both");
    std::filesystem::create_directories(t.path / "opt/app/bin/dir.debug");
    EXPECT_EQ(find(object, "dir.debug"), "<none>");
    // Names that are no file names are refused.
    EXPECT_EQ(find(object, ""), "<none>");
    // This file and the one in the next check both exist, so they are refused for the slashes in
    // the name and not because nothing is there.
    EXPECT_EQ(find(object, ".debug/tool"), "<none>");
    EXPECT_EQ(find(object, (t.path / "opt/app/bin/both").string()), "<none>");
    // An object that does not exist has no canonical path.
    EXPECT_EQ(find(t.path / "opt/app/bin/missing", "both"), "<none>");
}

TEST(DebugPaths, PackageBesideTheObject) {
    struct Case {
        const char* object;
        const char* want;
    };
    // The suffix is added to the whole file name and replaces no extension: "libc.so.6" becomes
    // "libc.so.6.dwp", not "libc.so.dwp".
    const Case cases[] = {
        {"/opt/app/bin/tool", "/opt/app/bin/tool.dwp"},
        {"/usr/bin/app", "/usr/bin/app.dwp"},
        {"libx.so", "libx.so.dwp"},
        {"/lib/libc.so.6", "/lib/libc.so.6.dwp"},
        {"/a.b/tool", "/a.b/tool.dwp"},
        {"/x/.hidden", "/x/.hidden.dwp"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(bt::dwarf_package_path(lumo::std::path::Path(c.object))), c.want) << c.object;
}

// ---------------------------------------------------------------------------------------------
// The test binary itself, against readelf.

uintptr_t self_bias() {
    uintptr_t bias = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            *static_cast<uintptr_t*>(out) = info->dlpi_addr;
            // A nonzero return stops the walk after the first object, which is the main program.
            // Its bias is the difference between run-time addresses and those in the file.
            return 1;
        },
        &bias);
    return bias;
}

}  // namespace

// C linkage keeps the name unmangled, so the symbol table holds exactly the text the test compares
// with. It stands outside the unnamed namespace to have external linkage.
extern "C" [[gnu::noinline]] int lumo_backtrace_object_probe(int x) {
    asm volatile("" ::: "memory");
    return x * 3 + 1;
}

namespace {

TEST(ElfSelf, TheTestBinaryReadsAsReadelfSeesIt) {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    auto m = bt::Mmap::map(lpath(exe));
    ASSERT_TRUE(m);
    auto o = bt::Object::parse(m->bytes());
    ASSERT_TRUE(o);

    // Section names in order, as readelf lists them.
    std::string sections = run("readelf -S -W '" + exe + "'");
    ASSERT_NE(sections.find("Section Headers"), std::string::npos) << "readelf is needed (Debian: binutils)";
    std::vector<std::string> names;
    // Starts at 1 because the null section has no name to look for.
    for (usize i = 1; i < o->elf().section_count(); ++i) {
        auto n = o->elf().section_name(o->elf().section(i));
        ASSERT_TRUE(n);
        names.push_back(to_string(*n));
        // The bracket in front and the space behind make the whole name match, so ".debug_line" is
        // not satisfied by a row for ".debug_line_str".
        std::string row = "] " + names.back() + " ";
        EXPECT_NE(sections.find(row), std::string::npos) << names.back();
    }
    // The test binary has to be built with debug information for this to hold.
    EXPECT_NE(std::find(names.begin(), names.end(), ".debug_info"), names.end());

    // The build id, as readelf -n prints it.
    auto id = o->build_id();
    // The binary also has to be linked with a build id.
    ASSERT_TRUE(id);
    std::string hex;
    for (u8 b : *id) {
        char d[3];
        std::snprintf(d, sizeof d, "%02x", b);
        hex += d;
    }
    EXPECT_NE(run("readelf -n '" + exe + "'").find("Build ID: " + hex), std::string::npos) << hex;

    // The symbol table finds a function of this file from its run-time address.
    uintptr_t addr = reinterpret_cast<uintptr_t>(&lumo_backtrace_object_probe) - self_bias();
    EXPECT_EQ(name_of(o->search_symtab(addr)), std::optional<std::string>("lumo_backtrace_object_probe"));
    // One byte further in, so that an address inside the function is found as well as its start.
    EXPECT_EQ(name_of(o->search_symtab(addr + 1)), std::optional<std::string>("lumo_backtrace_object_probe"));
    bt::Stash stash;
    auto text = o->section(stash, bytes_of(std::string(".text")));
    ASSERT_TRUE(text);
    EXPECT_GT(text->len(), 0u);

    // Program headers: as many as readelf counts, the loadable ones at the addresses it shows.
    auto phnum = o->elf().program_header_count();
    ASSERT_TRUE(phnum);
    std::string headers = run("readelf -l -W '" + exe + "'");
    EXPECT_NE(headers.find("There are " + std::to_string(*phnum) + " program headers"), std::string::npos) << headers;
    for (usize i = 0; i < *phnum; ++i) {
        elf::ProgramHeader ph = o->elf().program_header(i);
        if (ph.type != 1 /* PT_LOAD */) continue;
        char row[64];
        // Follows the columns of readelf's wide output: an offset of 0x1000 is printed as 0x001000
        // and the address with sixteen digits.
        std::snprintf(row, sizeof row, "LOAD           0x%06llx 0x%016llx", static_cast<unsigned long long>(ph.offset),
                      static_cast<unsigned long long>(ph.vaddr));
        EXPECT_NE(headers.find(row), std::string::npos) << row;
    }

    // Sorted by address.
    lumo::core::slice::Slice<bt::ParsedSym> syms = o->symbols();
    // Keeps the loop below from passing on an empty or tiny table.
    ASSERT_GT(syms.len(), 100u);
    // Equal neighbours are allowed, since several symbols can share one address.
    for (usize i = 1; i < syms.len(); ++i) ASSERT_LE(syms.data()[i - 1].address, syms.data()[i].address);
}

}  // namespace
