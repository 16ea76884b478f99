// Hash for the heap layer's owners: each hashes as the value it owns or views, so that a
// String key is found by a Str and a Vec key by a slice.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/sync/arc.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/hash/hash.hpp>

namespace lumo::inline LUMO_ABI::core::hash {

template <>
struct Hash<::lumo::alloc::string::String> {
    template <class H>
    static void hash(const ::lumo::alloc::string::String& s, H& h) {
        h.write_str(s.as_str());
    }
};
template <>
struct Hash<::lumo::alloc::boxed::BoxStr> {
    template <class H>
    static void hash(const ::lumo::alloc::boxed::BoxStr& s, H& h) {
        h.write_str(s.as_str());
    }
};
template <class T>
struct Hash<::lumo::alloc::vec::Vec<T>> {
    template <class H>
    static void hash(const ::lumo::alloc::vec::Vec<T>& v, H& h) {
        Hash<slice::Slice<T>>::hash(v.as_slice(), h);
    }
};
template <class T>
struct Hash<::lumo::alloc::boxed::BoxSlice<T>> {
    template <class H>
    static void hash(const ::lumo::alloc::boxed::BoxSlice<T>& v, H& h) {
        Hash<slice::Slice<T>>::hash(v.as_slice(), h);
    }
};
template <class T>
struct Hash<::lumo::alloc::boxed::Box<T>> {
    template <class H>
    static void hash(const ::lumo::alloc::boxed::Box<T>& b, H& h) {
        core::hash::hash(*b, h);
    }
};
template <class T>
struct Hash<::lumo::alloc::sync::Arc<T>> {
    template <class H>
    static void hash(const ::lumo::alloc::sync::Arc<T>& a, H& h) {
        core::hash::hash(*a, h);
    }
};

}  // namespace lumo::core::hash
