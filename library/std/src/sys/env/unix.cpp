// The environment lock and the C library calls made under it.
#include <lumo/std/sys/env/unix.hpp>

#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/helpers/small_c_string.hpp>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

extern "C" char** environ;

namespace lumo::inline LUMO_ABI::std::sys::env::unix {

namespace {

using core::slice::Slice;
using helpers::small_c_string::run_with_cstr;

// Guards the C library's environment: a setenv may move or free the string that a getenv in
// another thread has just returned.
constinit const ::lumo::std::sync::poison::RwLock<EnvLock> ENV_LOCK;

// Borrows the C string without copying, so the slice is good only while the environment lock is
// held.
Slice<u8> c_bytes(const char* s) { return Slice<u8>(reinterpret_cast<const u8*>(s), ::strlen(s)); }

OsString os_string_of(Slice<u8> bytes) { return OsString::from(OsStr::from_bytes(bytes), LUMO_HERE); }

}  // namespace

EnvReadGuard env_read_lock() {
    auto r = ENV_LOCK.read();
    // A poisoned lock is used all the same: the guard is taken out of the error, so an earlier
    // panic under the lock does not block later access.
    if (r.is_ok()) return static_cast<EnvReadGuard&&>(r.value_unchecked());
    return static_cast<::lumo::std::sync::poison::PoisonError<EnvReadGuard>&&>(r.error_unchecked()).into_inner();
}

EnvWriteGuard env_write_lock() {
    auto r = ENV_LOCK.write();
    if (r.is_ok()) return static_cast<EnvWriteGuard&&>(r.value_unchecked());
    return static_cast<::lumo::std::sync::poison::PoisonError<EnvWriteGuard>&&>(r.error_unchecked()).into_inner();
}

// Runs visit while the read lock is held, so the value must not be kept after it returns, and
// visit must not change the environment, which would wait for the write lock. A key that cannot be
// made a C string counts as not set.
bool getenv_visit(OsStr key, void (*visit)(void* ctx, Slice<u8> value), void* ctx) {
    auto found = run_with_cstr(key.as_bytes(), [&](core::ffi::CStr k) -> bool {
        EnvReadGuard g = env_read_lock();
        const char* v = ::getenv(k.as_ptr());
        if (v == nullptr) return false;
        visit(ctx, c_bytes(v));
        return true;
    });
    return found.is_ok() && found.value_unchecked();
}

core::option::Option<OsString> getenv(OsStr key) {
    // The copy is made inside the visit, before the lock is released.
    return getenv_with(key, [](Slice<u8> v) { return os_string_of(v); });
}

core::io::Result<void> setenv(OsStr key, OsStr value) {
    return run_with_cstr(key.as_bytes(), [&](core::ffi::CStr k) -> core::io::Result<void> {
        // Both C strings are ready before the write lock is taken, which keeps the locked part
        // down to the one call.
        return run_with_cstr(value.as_bytes(), [&](core::ffi::CStr v) -> core::io::Result<void> {
            EnvWriteGuard g = env_write_lock();
            // The last argument 1 replaces a value that is already set.
            if (::setenv(k.as_ptr(), v.as_ptr(), 1) == -1) return core::result::Err(std::io::from_errno());
            return core::result::Ok();
        });
    });
}

core::io::Result<void> unsetenv(OsStr key) {
    return run_with_cstr(key.as_bytes(), [&](core::ffi::CStr k) -> core::io::Result<void> {
        EnvWriteGuard g = env_write_lock();
        if (::unsetenv(k.as_ptr()) == -1) return core::result::Err(std::io::from_errno());
        return core::result::Ok();
    });
}

Env env() {
    ::lumo::alloc::vec::Vec<EnvPair> pairs;
    {
        // Held over the whole walk, since a change could reallocate the array; the pairs are
        // copies and outlive it.
        EnvReadGuard g = env_read_lock();
        char** e = environ;
        if (e != nullptr) {
            for (; *e != nullptr; ++e) {
                const Slice<u8> entry = c_bytes(*e);
                if (entry.len() < 2) continue;
                // The search starts at the second byte, so a leading '=' belongs to the name:
                // "=A=b" gives "=A" and "b". Entries without a later '=' are skipped.
                const void* eq = ::memchr(entry.data() + 1, '=', entry.len() - 1);
                if (eq == nullptr) continue;
                const usize at = static_cast<usize>(static_cast<const u8*>(eq) - entry.data());
                pairs.push(EnvPair(os_string_of(Slice<u8>(entry.data(), at)),
                                   os_string_of(Slice<u8>(entry.data() + at + 1, entry.len() - at - 1))),
                           LUMO_HERE);
            }
        }
    }
    return Env(static_cast<::lumo::alloc::vec::Vec<EnvPair>&&>(pairs));
}

}  // namespace lumo::std::sys::env::unix
