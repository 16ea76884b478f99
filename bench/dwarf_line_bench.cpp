// DWARF line tables of a large object (the library itself, built -O2 -g): reading every unit's
// line program into sorted rows, and looking 10 000 addresses up in the built tables, against
// elfutils' libdw (dwarf_getsrclines, dwarf_getsrc_die).
//
// The two sides do the same work but for the entry points: libdw opens the ELF file and reads
// each unit's root entry for its DW_AT_stmt_list and DW_AT_comp_dir in every iteration (a
// small part of the time: 157 units against 0.9 MB of line programs), while the Lumo side gets
// the sections and those attributes ready, as the resolver keeps them.
//
// The line reader is private to the library: it comes from lumo_backtrace_internals.
#include <std/src/sys/backtrace/dwarf/line.hpp>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../tests/support/dwarf_units.hpp"

#if LUMO_HAVE_LIBDW
#include <dwarf.h>
#include <elfutils/libdw.h>
#endif

namespace {

namespace dw = lumo::std::sys::backtrace::dwarf;
using lumo_test::dwarf_units::Elf;
using lumo_test::dwarf_units::view;

struct Object {
    Elf elf;
    dw::LineSections sections{};
    std::vector<std::string> comp_dirs;
    std::vector<dw::LineUnit> units;
    std::vector<std::pair<size_t, uint64_t>> addrs;  // (unit, address) inside a sequence

    static Object& get() {
        static Object o = load();
        return o;
    }

private:
    static Object load() {
        Object o;
        auto elf = Elf::read(LUMO_BENCH_DWARF_OBJECT);
        if (!elf) {
            std::fprintf(stderr, "dwarf_line_bench: cannot read %s\n", LUMO_BENCH_DWARF_OBJECT);
            std::exit(1);
        }
        o.elf = std::move(*elf);
        o.sections = dw::LineSections{view(o.elf.section(".debug_line")), view(o.elf.section(".debug_line_str")),
                                      view(o.elf.section(".debug_str")), view(o.elf.section(".debug_str_offsets")), {}};
        auto units = lumo_test::dwarf_units::units_of(o.elf);
        if (!units || units->empty()) {
            std::fprintf(stderr, "dwarf_line_bench: no units in %s\n", LUMO_BENCH_DWARF_OBJECT);
            std::exit(1);
        }
        o.comp_dirs.reserve(units->size());
        for (const auto& u : *units) {
            dw::LineUnit lu;
            lu.offset = u.stmt_list;
            o.comp_dirs.push_back(u.comp_dir.value_or(""));
            if (u.comp_dir)
                lu.comp_dir = dw::Bytes(reinterpret_cast<const lumo::u8*>(o.comp_dirs.back().data()), o.comp_dirs.back().size());
            if (u.str_offsets_base) lu.str_offsets_base = *u.str_offsets_base;
            o.units.push_back(lu);
        }
        // 10 000 addresses: a random unit, a random sequence of it, a random byte of that.
        std::mt19937_64 rng(7);
        std::vector<lumo::core::option::Option<dw::LineTable>> tables;
        for (const dw::LineUnit& u : o.units) tables.push_back(dw::LineTable::parse(o.sections, u));
        while (o.addrs.size() < 10000) {
            const size_t k = rng() % tables.size();
            if (tables[k].is_none()) continue;
            auto seqs = tables[k]->sequences();
            if (seqs.len() == 0) continue;
            const dw::LineTable::Sequence& s = seqs[rng() % seqs.len()];
            if (s.start == 0) continue;  // discarded code
            o.addrs.emplace_back(k, s.start + rng() % (s.end - s.start));
        }
        return o;
    }
};

void BM_DwarfLine_BuildAll_Lumo(benchmark::State& state) {
    Object& o = Object::get();
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<lumo::core::option::Option<dw::LineTable>> tables;
        tables.reserve(o.units.size());
        rows = 0;
        for (const dw::LineUnit& u : o.units) {
            tables.push_back(dw::LineTable::parse(o.sections, u));
            if (tables.back().is_some())
                for (const auto& s : tables.back()->sequences()) rows += s.count;
        }
        benchmark::DoNotOptimize(tables.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_DwarfLine_BuildAll_Lumo)->Unit(benchmark::kMillisecond);

void BM_DwarfLine_Lookup10k_Lumo(benchmark::State& state) {
    Object& o = Object::get();
    std::vector<lumo::core::option::Option<dw::LineTable>> tables;
    for (const dw::LineUnit& u : o.units) tables.push_back(dw::LineTable::parse(o.sections, u));
    for (auto& t : tables)
        if (t.is_some()) (void)t->sequences();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (auto [k, addr] : o.addrs) {
            auto row = tables[k]->find(addr);
            if (row.is_some()) sum += row->line;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DwarfLine_Lookup10k_Lumo)->Unit(benchmark::kMicrosecond);

#if LUMO_HAVE_LIBDW
// The unit entries of an opened file, in the order of .debug_info.
std::vector<Dwarf_Die> unit_dies(Dwarf* d) {
    std::vector<Dwarf_Die> dies;
    Dwarf_CU* cu = nullptr;
    Dwarf_Half version;
    uint8_t type;
    Dwarf_Die die;
    while (dwarf_get_units(d, cu, &cu, &version, &type, &die, nullptr) == 0)
        if (type == DW_UT_compile || type == DW_UT_partial) dies.push_back(die);
    return dies;
}

void BM_DwarfLine_BuildAll_Libdw(benchmark::State& state) {
    size_t rows = 0;
    for (auto _ : state) {
        const int fd = open(LUMO_BENCH_DWARF_OBJECT, O_RDONLY | O_CLOEXEC);
        Dwarf* d = dwarf_begin(fd, DWARF_C_READ);
        rows = 0;
        for (Dwarf_Die& die : unit_dies(d)) {
            Dwarf_Lines* lines;
            size_t n = 0;
            if (dwarf_getsrclines(&die, &lines, &n) == 0) rows += n;
        }
        dwarf_end(d);
        close(fd);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_DwarfLine_BuildAll_Libdw)->Unit(benchmark::kMillisecond);

void BM_DwarfLine_Lookup10k_Libdw(benchmark::State& state) {
    Object& o = Object::get();
    const int fd = open(LUMO_BENCH_DWARF_OBJECT, O_RDONLY | O_CLOEXEC);
    Dwarf* d = dwarf_begin(fd, DWARF_C_READ);
    std::vector<Dwarf_Die> dies = unit_dies(d);
    if (dies.size() != o.units.size()) {
        state.SkipWithError("libdw sees another list of units");
        return;
    }
    for (Dwarf_Die& die : dies) {
        Dwarf_Lines* lines;
        size_t n;
        (void)dwarf_getsrclines(&die, &lines, &n);
    }
    for (auto _ : state) {
        uint64_t sum = 0;
        for (auto [k, addr] : o.addrs) {
            Dwarf_Line* l = dwarf_getsrc_die(&dies[k], addr);
            int line = 0;
            if (l != nullptr && dwarf_lineno(l, &line) == 0) sum += static_cast<uint64_t>(line);
        }
        benchmark::DoNotOptimize(sum);
    }
    dwarf_end(d);
    close(fd);
}
BENCHMARK(BM_DwarfLine_Lookup10k_Libdw)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
