// The loaded objects as symbolization sees them: their names, load biases and segments, and
// the short list of objects whose debug information is kept parsed. Exported so that the
// tests run the naming and lookup rules that resolution runs.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/backtrace/maps.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// Segment: one program header as the file states it (every type is kept).
struct Segment {
    usize stated_vma;
    usize len;
};

// Library: one loaded object. Run-time addresses are stated addresses plus the bias.
struct Library {
    ffi::os_str::OsString name;
    ::lumo::alloc::vec::Vec<Segment> segments;
    usize bias = 0;

    // contains(): some segment covers `addr`; a segment whose end wraps around matches nothing.
    bool contains(usize addr) const {
        for (const Segment& s : segments) {
            usize start = bias + s.stated_vma;
            usize end = start + s.len;
            if (end < start) continue;
            if (start <= addr && addr < end) return true;
        }
        return false;
    }
};

// LoaderObject: what the dynamic loader reports for one object.
struct LoaderObject {
    usize bias;
    const char* name;  // may be null
};

// library_name(): the name under which an object is opened. An object loaded at its stated
// addresses (bias 0) is the current executable, whatever the loader calls it. The main object
// (the first reported) without a loader name is named from the memory map: the first mapping
// with a pathname whose range holds the bias; else the current executable. Otherwise the
// loader's name. `current_exe` is asked only when a rule needs it; its failure gives "".
[[nodiscard]] LUMO_API ffi::os_str::OsString library_name(
    LoaderObject obj, bool is_main, core::option::Option<core::slice::Slice<MapsEntry>> maps,
    core::io::Result<path::PathBuf> (*current_exe)());

// find_library(): the index of the first library with a segment that covers `addr`.
[[nodiscard]] LUMO_API core::option::Option<usize> find_library(core::slice::Slice<Library> libs, usize addr);

// MappingLru: the parsed state of the N most recently used objects, by library index, most
// recent first. A hit moves its entry to the front; a miss makes the state and, when the list
// is full, destroys the least recently used one first.
template <class M, usize N = 4>
class MappingLru {
public:
    MappingLru() = default;
    MappingLru(const MappingLru&) = delete;
    MappingLru& operator=(const MappingLru&) = delete;

    usize len() const { return len_; }
    // library_at(): the library index of entry i (0 = most recent).
    usize library_at(usize i) const { return libs_[i]; }

    // get(): the state of library `lib`, made by `make()` (an Option<M>) on a miss; null when
    // making fails (nothing is stored, so the next call tries again).
    template <class Make>
    M* get(usize lib, Make&& make) {
        for (usize k = 0; k < len_; ++k) {
            if (libs_[k] != lib) continue;
            to_front(k);
            return &*maps_[0];
        }
        core::option::Option<M> made = make();
        if (made.is_none()) return nullptr;
        if (len_ == N) {
            maps_[N - 1] = core::option::None;
            --len_;
        }
        for (usize k = len_; k > 0; --k) {
            maps_[k] = maps_[k - 1].take();
            libs_[k] = libs_[k - 1];
        }
        maps_[0] = static_cast<core::option::Option<M>&&>(made);
        libs_[0] = lib;
        ++len_;
        return &*maps_[0];
    }

private:
    void to_front(usize k) {
        if (k == 0) return;
        core::option::Option<M> hit = maps_[k].take();
        usize lib = libs_[k];
        for (usize j = k; j > 0; --j) {
            maps_[j] = maps_[j - 1].take();
            libs_[j] = libs_[j - 1];
        }
        maps_[0] = static_cast<core::option::Option<M>&&>(hit);
        libs_[0] = lib;
    }

    core::option::Option<M> maps_[N];
    usize libs_[N] = {};
    usize len_ = 0;
};

}  // namespace lumo::std::sys::backtrace

#pragma pop_macro("None")
