// Resolution: the process-wide cache of loaded objects and of the parsed debug information of
// the four most recently used ones, and the lookup of one address through it.
#include <lumo/std/sys/backtrace/libraries.hpp>
#include <lumo/std/sys/backtrace/symbolize.hpp>

#include <lumo/core/panicking.hpp>
#include <lumo/std/fs/dir.hpp>
#include <lumo/std/sys/paths/unix.hpp>
#include <std/src/sys/backtrace/mapping.hpp>

#include <link.h>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

namespace {

struct Cache {
    ::lumo::alloc::vec::Vec<Library> libraries;
    MappingLru<::lumo::alloc::boxed::Box<Mapping>> mappings;
};

// Made by the first resolution and never freed: mappings stay valid for the whole process.
// Guarded by the backtrace lock that every caller holds.
Cache* CACHE = nullptr;

struct NoUnwind {
    bool armed = true;
    ~NoUnwind() {
        if (armed) core::panicking::panic_cannot_unwind();
    }
};

struct Collect {
    ::lumo::alloc::vec::Vec<Library>* libs;
    core::option::Option<core::slice::Slice<MapsEntry>> maps;
};

int each_object(dl_phdr_info* info, usize, void* data) {
    // The loader's lock is held here: a panic must not unwind through it.
    NoUnwind guard;
    Collect* c = static_cast<Collect*>(data);
    Library lib;
    lib.bias = static_cast<usize>(info->dlpi_addr);
    lib.name = library_name(LoaderObject{lib.bias, info->dlpi_name}, c->libs->is_empty(), c->maps,
                            &sys::paths::unix::current_exe);
    if (info->dlpi_phdr != nullptr) {
        for (usize i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            lib.segments.push(Segment{static_cast<usize>(ph.p_vaddr), static_cast<usize>(ph.p_memsz)});
        }
    }
    c->libs->push(static_cast<Library&&>(lib));
    guard.armed = false;
    return 0;
}

Cache& cache() {
    if (CACHE != nullptr) return *CACHE;
    core::option::Option<::lumo::alloc::vec::Vec<MapsEntry>> maps;
    core::io::Result<::lumo::alloc::string::String> text = ::lumo::std::fs::read_to_string(path::Path(Str("/proc/self/maps")));
    if (text.is_ok()) maps = parse_maps(text.value_unchecked().as_str());
    Cache* c = &::lumo::alloc::boxed::Box<Cache>::new_().leak();
    Collect collect{&c->libraries, core::option::None};
    if (maps.is_some()) collect.maps = maps->as_slice();
    dl_iterate_phdr(&each_object, &collect);
    CACHE = c;
    return *c;
}

struct Lookup {
    u64 addr;
    SymbolCallback cb;
    bool any = false;
};

// The frames come named: Mapping::find_frames fills in the symbol table's names.
void report_frame(void* cx, const dwarf::FrameInfo& info) {
    Lookup* l = static_cast<Lookup*>(cx);
    l->any = true;
    l->cb.call(l->cb.cx, Symbol::from_debug_info(l->addr, info.name, info.file, info.line, info.column));
}

}  // namespace

void resolve(ResolveWhat what, SymbolCallback cb) {
    usize a = what.lookup_address();
    Cache& c = cache();
    core::option::Option<usize> index = find_library(c.libraries.as_slice(), a);
    if (index.is_none()) return;
    const Library& lib = c.libraries.as_slice().data()[*index];
    u64 addr = static_cast<u64>(a - lib.bias);
    ::lumo::alloc::boxed::Box<Mapping>* m =
        c.mappings.get(*index, [&lib] { return Mapping::create(lib.name.as_os_str().as_bytes()); });
    if (m == nullptr) return;
    Lookup l{addr, cb};
    (void)(*m)->find_frames(addr, dwarf::FrameSink{&report_frame, &l});
    if (l.any) return;
    core::option::Option<dwarf::Bytes> name = (*m)->search_symtab(addr);
    if (name.is_some()) cb.call(cb.cx, Symbol::from_symtab(*name));
}

}  // namespace lumo::std::sys::backtrace
