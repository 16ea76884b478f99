// Hash for OS strings and paths. Paths hash their components, as they compare: "a//b/./c"
// and "a/b/c" are equal and hash alike.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/hash/hash.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/path/path.hpp>

namespace lumo::inline LUMO_ABI::core::hash {

// Feeds the raw bytes, so the text need not be valid UTF-8.
template <>
struct Hash<::lumo::std::ffi::OsStr> {
    template <class H>
    static void hash(::lumo::std::ffi::OsStr s, H& h) {
        Hash<slice::Slice<u8>>::hash(s.as_bytes(), h);
    }
};
template <>
struct Hash<::lumo::std::ffi::OsString> {
    // Must feed the same bytes in the same way as the OsStr form, so that owned and borrowed
    // strings with equal content hash alike.
    template <class H>
    static void hash(const ::lumo::std::ffi::OsString& s, H& h) {
        Hash<slice::Slice<u8>>::hash(s.as_bytes(), h);
    }
};
template <>
struct Hash<::lumo::std::path::Path> {
    template <class H>
    static void hash(::lumo::std::path::Path p, H& h) {
        usize n = 0;
        for (auto c : p.components()) {
            Hash<slice::Slice<u8>>::hash(c.as_os_str().as_bytes(), h);
            ++n;
        }
        // The count goes in last because it is known only after the walk: "a//b/./c" feeds a, b,
        // c, then 3. A path with no components still feeds 0.
        h.write_length_prefix(n);
    }
};
template <>
struct Hash<::lumo::std::path::PathBuf> {
    template <class H>
    static void hash(const ::lumo::std::path::PathBuf& p, H& h) {
        // Delegating keeps the owned and borrowed forms in step.
        Hash<::lumo::std::path::Path>::hash(p.as_path(), h);
    }
};

}  // namespace lumo::core::hash
