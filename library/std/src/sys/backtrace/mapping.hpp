// Private to the library. One loaded object's symbolization state: the mapped file, its ELF
// symbol table and the DWARF context, with every buffer they borrow from.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>

#include <std/src/sys/backtrace/dwarf/context.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

class Mapping {
public:
    // create(): maps the object at `path` (OS bytes) and finds its debug information (build
    // id, debug link, package); nothing when the file cannot be mapped or parsed.
    static core::option::Option<alloc::boxed::Box<Mapping>> create(dwarf::Bytes path);
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // find_frames(): the debug-information frames at the object address `addr`, named as a
    // backtrace prints them: a frame without a name, and the outermost one when it has only a
    // plain name, take the symbol table's name at `addr` where there is one. False when there
    // is no debug information for it (search_symtab() is then all there is).
    bool find_frames(u64 addr, dwarf::FrameSink sink);
    // search_symtab(): the name of the table symbol covering `addr` (its upper end included).
    core::option::Option<dwarf::Bytes> search_symtab(u64 addr) const;

    struct Impl;
    // Made by create(); takes over `impl`.
    explicit Mapping(Impl* impl) : impl_(impl) {}

private:
    Impl* impl_;
};

}  // namespace lumo::std::sys::backtrace
