#include <std/src/sys/backtrace/mapping.hpp>

#include <lumo/alloc/vec/vec.hpp>
#include <lumo/std/fs/dir.hpp>

#include <std/src/sys/backtrace/locate.hpp>
#include <std/src/sys/backtrace/mmap.hpp>
#include <std/src/sys/backtrace/object.hpp>
#include <std/src/sys/backtrace/stash.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

using alloc::boxed::Box;
using core::option::None;
using core::option::Option;
using core::str::Str;
using dwarf::Bytes;
using path::Path;
using path::PathBuf;

namespace {

Bytes name_bytes(Str s) { return s.as_bytes(); }

struct Named {
    Str name;
    Bytes dwarf::Sections::*field;
};
const Named MAIN_SECTIONS[] = {
    {Str(".debug_abbrev"), &dwarf::Sections::debug_abbrev},
    {Str(".debug_addr"), &dwarf::Sections::debug_addr},
    {Str(".debug_aranges"), &dwarf::Sections::debug_aranges},
    {Str(".debug_info"), &dwarf::Sections::debug_info},
    {Str(".debug_line"), &dwarf::Sections::debug_line},
    {Str(".debug_line_str"), &dwarf::Sections::debug_line_str},
    {Str(".debug_macinfo"), &dwarf::Sections::debug_macinfo},
    {Str(".debug_macro"), &dwarf::Sections::debug_macro},
    {Str(".debug_names"), &dwarf::Sections::debug_names},
    {Str(".debug_str"), &dwarf::Sections::debug_str},
    {Str(".debug_str_offsets"), &dwarf::Sections::debug_str_offsets},
    {Str(".debug_types"), &dwarf::Sections::debug_types},
    {Str(".debug_loc"), &dwarf::Sections::debug_loc},
    {Str(".debug_loclists"), &dwarf::Sections::debug_loclists},
    {Str(".debug_ranges"), &dwarf::Sections::debug_ranges},
    {Str(".debug_rnglists"), &dwarf::Sections::debug_rnglists},
};

struct NamedDwo {
    Str name;
    Bytes dwarf::DwoSections::*field;
};
const NamedDwo DWO_SECTIONS[] = {
    {Str(".debug_abbrev.dwo"), &dwarf::DwoSections::debug_abbrev},
    {Str(".debug_info.dwo"), &dwarf::DwoSections::debug_info},
    {Str(".debug_line.dwo"), &dwarf::DwoSections::debug_line},
    {Str(".debug_loc.dwo"), &dwarf::DwoSections::debug_loc},
    {Str(".debug_loclists.dwo"), &dwarf::DwoSections::debug_loclists},
    {Str(".debug_macinfo.dwo"), &dwarf::DwoSections::debug_macinfo},
    {Str(".debug_macro.dwo"), &dwarf::DwoSections::debug_macro},
    {Str(".debug_rnglists.dwo"), &dwarf::DwoSections::debug_rnglists},
    {Str(".debug_str.dwo"), &dwarf::DwoSections::debug_str},
    {Str(".debug_str_offsets.dwo"), &dwarf::DwoSections::debug_str_offsets},
    {Str(".debug_types.dwo"), &dwarf::DwoSections::debug_types},
};

// An absent section reads as empty.
Bytes section_or_empty(Stash& stash, const Object& obj, Str name) {
    Option<Bytes> b = obj.section(stash, name_bytes(name));
    return b ? *b : Bytes();
}

dwarf::Sections main_sections(Stash& stash, const Object& obj) {
    dwarf::Sections s{};
    for (const Named& n : MAIN_SECTIONS) s.*n.field = section_or_empty(stash, obj, n.name);
    return s;
}

dwarf::DwoSections dwo_sections(Stash& stash, const Object& obj) {
    dwarf::DwoSections s{};
    for (const NamedDwo& n : DWO_SECTIONS) s.*n.field = section_or_empty(stash, obj, n.name);
    return s;
}

// map_into(): `path` mapped, kept in the stash, and parsed.
Option<Object> map_into(Stash& stash, Path path) {
    Option<Mmap> map = Mmap::map(path);
    if (!map) return None;
    return Object::parse(stash.cache_mmap(static_cast<Mmap&&>(*map)));
}

// up_to_zero(): the bytes before the first zero byte, and the offset just after it.
Option<usize> zero_at(Bytes b) {
    for (usize i = 0; i < b.len(); ++i)
        if (b.data()[i] == 0) return i;
    return None;
}

Path path_of(Bytes b) { return Path::from_bytes(b); }

// A split file asked for once: its sections, or nothing when it could not be loaded, so that a
// file that is missing is not looked for again on every lookup.
struct SplitEntry {
    u64 dwo_id;
    alloc::vec::Vec<u8> path;
    Option<dwarf::DwoSections> sections;
};

}  // namespace

struct Mapping::Impl {
    explicit Impl(Mmap&& m) : map(static_cast<Mmap&&>(m)) {}

    // Declaration order is destruction order reversed: the context goes first, the mapped file
    // that everything borrows from last.
    Mmap map;
    Stash stash;
    Option<Object> object;
    alloc::vec::Vec<SplitEntry> splits;
    Option<Box<dwarf::Context>> cx;

    // new_(): a mapping of the object at `path`, with its separate debug information if found.
    static Option<Box<Impl>> new_(Path path);
    // new_debug(): a mapping that reads the debug file at `debug` for the object at `object`.
    static Option<Box<Impl>> new_debug(Path object, Path debug, Option<u32> crc);
    // load_dwarf_package(): the package beside `object`, kept in `stash`.
    static Option<Object> load_dwarf_package(Path object, Stash& stash);
    // make_context(): the resolver over `object`'s sections, with the supplementary file and
    // the package when given; false when it cannot be built.
    bool make_context(const Option<Object>& sup, const Option<Object>& package);
    // load_split(): the split unit a skeleton unit names, mapped into the stash.
    Option<dwarf::DwoSections> load_split(const dwarf::SplitRequest& req);
};

Option<Object> Mapping::Impl::load_dwarf_package(Path object, Stash& stash) {
    PathBuf dwp = dwarf_package_path(object);
    return map_into(stash, dwp.as_path());
}

bool Mapping::Impl::make_context(const Option<Object>& sup, const Option<Object>& package) {
    dwarf::Sections main = main_sections(stash, *object);
    dwarf::Sections sup_sections{};
    if (sup) sup_sections = main_sections(stash, *sup);
    dwarf::PackageSections pkg{};
    if (package) {
        pkg.dwo = dwo_sections(stash, *package);
        pkg.debug_cu_index = section_or_empty(stash, *package, Str(".debug_cu_index"));
        pkg.debug_tu_index = section_or_empty(stash, *package, Str(".debug_tu_index"));
    }
    cx = dwarf::Context::create(main, sup ? &sup_sections : nullptr, package ? &pkg : nullptr);
    return cx.is_some();
}

Option<Box<Mapping::Impl>> Mapping::Impl::new_(Path path) {
    Option<Mmap> map = Mmap::map(path);
    if (!map) return None;
    Box<Impl> m = Box<Impl>::new_(static_cast<Mmap&&>(*map));
    m->object = Object::parse(m->map.bytes());
    if (!m->object) return None;

    if (Option<Bytes> id = m->object->build_id()) {
        if (Option<PathBuf> debug = locate_build_id(*id)) {
            if (Option<Box<Impl>> d = new_debug(path, debug->as_path(), None)) return d;
        }
    }

    // .gnu_debuglink: a file name, its zero, padding to a multiple of 4, a 4-byte checksum.
    if (Option<Bytes> link = m->object->section(m->stash, name_bytes(Str(".gnu_debuglink")))) {
        if (Option<usize> zero = zero_at(*link)) {
            usize crc_at = (*zero + 1 + 3) & ~usize{3};
            if (crc_at <= link->len() && link->len() - crc_at >= 4) {
                const u8* c = link->data() + crc_at;
                u32 crc = static_cast<u32>(c[0]) | (static_cast<u32>(c[1]) << 8) | (static_cast<u32>(c[2]) << 16) |
                          (static_cast<u32>(c[3]) << 24);
                if (Option<PathBuf> debug = locate_debuglink(path, Bytes(link->data(), *zero))) {
                    if (Option<Box<Impl>> d = new_debug(path, debug->as_path(), crc)) return d;
                }
            }
        }
    }

    Option<Object> package = load_dwarf_package(path, m->stash);
    if (!m->make_context(None, package)) return None;
    return m;
}

Option<Box<Mapping::Impl>> Mapping::Impl::new_debug(Path object, Path debug, Option<u32> crc) {
    // The checksum is not compared: a debug file found by name is trusted as the build-id one is.
    (void)crc;
    Option<Mmap> map = Mmap::map(debug);
    if (!map) return None;
    Box<Impl> m = Box<Impl>::new_(static_cast<Mmap&&>(*map));
    m->object = Object::parse(m->map.bytes());
    if (!m->object) return None;

    // .gnu_debugaltlink: the supplementary file's name, its zero, then its build id. It is used
    // only when its own build id is that one.
    Option<Object> sup = None;
    if (Option<Bytes> alt = m->object->section(m->stash, name_bytes(Str(".gnu_debugaltlink")))) {
        if (Option<usize> zero = zero_at(*alt)) {
            Bytes name(alt->data(), *zero);
            Bytes id(alt->data() + *zero + 1, alt->len() - *zero - 1);
            Option<PathBuf> chosen = None;
            Path named = path_of(name);
            if (!name.is_empty()) {
                if (named.is_absolute()) {
                    if (named.is_file()) chosen = named.to_path_buf();
                } else {
                    core::io::Result<PathBuf> canon = std::fs::canonicalize(debug);
                    if (canon.is_ok()) {
                        if (Option<Path> dir = canon.value_unchecked().parent()) {
                            PathBuf joined = dir->join(named);
                            if (joined.as_path().is_file()) chosen = static_cast<PathBuf&&>(joined);
                        }
                    }
                }
            }
            if (!chosen) chosen = locate_build_id(id);
            if (chosen) {
                Option<Object> s = map_into(m->stash, chosen->as_path());
                if (s) {
                    Option<Bytes> sid = s->build_id();
                    if (sid && *sid == id) sup = static_cast<Object&&>(*s);
                }
            }
        }
    }

    Option<Object> package = load_dwarf_package(object, m->stash);
    if (!m->make_context(sup, package)) return None;
    return m;
}

Option<dwarf::DwoSections> Mapping::Impl::load_split(const dwarf::SplitRequest& req) {
    if (req.dwo_name.is_empty()) return None;
    for (const SplitEntry& e : splits)
        if (e.dwo_id == req.dwo_id && e.path.as_slice() == req.dwo_name) return e.sections;
    Option<dwarf::DwoSections> found = None;
    PathBuf file = req.comp_dir ? path_of(*req.comp_dir).join(path_of(req.dwo_name)) : path_of(req.dwo_name).to_path_buf();
    if (Option<Object> dwo = map_into(stash, file.as_path())) found = dwo_sections(stash, *dwo);
    splits.push(SplitEntry{req.dwo_id, alloc::vec::Vec<u8>::from(req.dwo_name), found});
    return found;
}

Option<Box<Mapping>> Mapping::create(Bytes path) {
    Option<Box<Impl>> impl = Impl::new_(path_of(path));
    if (!impl) return None;
    return Box<Mapping>::new_(static_cast<Box<Impl>&&>(*impl).into_raw());
}

Mapping::~Mapping() { (void)Box<Impl>::from_raw(impl_); }

namespace {

struct Naming {
    const Object* object;
    u64 addr;
    dwarf::FrameSink sink;
};

void name_frame(void* cx, const dwarf::FrameInfo& info) {
    Naming* n = static_cast<Naming*>(cx);
    if (info.name.is_none() || (info.outermost && !info.linkage)) {
        if (Option<Bytes> table = n->object->search_symtab(n->addr)) {
            dwarf::FrameInfo named = info;
            named.name = table;
            named.linkage = true;
            n->sink.frame(n->sink.cx, named);
            return;
        }
    }
    n->sink.frame(n->sink.cx, info);
}

}  // namespace

bool Mapping::find_frames(u64 addr, dwarf::FrameSink sink) {
    dwarf::SplitLoader loader{
        [](void* cx, const dwarf::SplitRequest& req) { return static_cast<Impl*>(cx)->load_split(req); }, impl_};
    Naming naming{&*impl_->object, addr, sink};
    return (*impl_->cx)->find_frames(addr, loader, dwarf::FrameSink{&name_frame, &naming});
}

Option<Bytes> Mapping::search_symtab(u64 addr) const { return impl_->object->search_symtab(addr); }

}  // namespace lumo::std::sys::backtrace
