// Runs one allocation scenario with libc's allocation functions interposed, and prints which of
// them the library called: "malloc=N calloc=N realloc=N free=N posix_memalign=N align=A size=S"
// (align and size of the last posix_memalign, or of the last realloc for size when there was no
// posix_memalign). Under AddressSanitizer, which owns malloc itself, it prints "LUMO-SKIP".
//
//   alloc_probe alloc SIZE ALIGN | zeroed SIZE ALIGN | realloc OLD ALIGN NEW |
//               fallback OLD ALIGN NEW | boxed_str
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/std/alloc/alloc.hpp>

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/sanitizer.hpp"

#ifndef LUMO_TEST_SANITIZED_MALLOC

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
// Counting is switched on only around the scenario, on the main thread.
bool counting = false;
int n_malloc, n_calloc, n_realloc, n_free, n_memalign;
size_t last_align, last_size;
using PosixMemalign = int (*)(void**, size_t, size_t);
PosixMemalign real_posix_memalign;
}  // namespace

extern "C" {
void* malloc(size_t n) {
    if (counting) ++n_malloc;
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    if (counting) ++n_calloc;
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    if (counting) {
        ++n_realloc;
        last_size = n;
    }
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (counting && p != nullptr) ++n_free;
    __libc_free(p);
}
int posix_memalign(void** out, size_t align, size_t size) {
    if (counting) {
        ++n_memalign;
        last_align = align;
        last_size = size;
    }
    if (real_posix_memalign == nullptr)
        real_posix_memalign = reinterpret_cast<PosixMemalign>(dlsym(RTLD_NEXT, "posix_memalign"));
    return real_posix_memalign(out, align, size);
}
}

namespace {
void begin() {
    // Resolve the real posix_memalign before counting: dlsym may allocate.
    void* p = nullptr;
    if (posix_memalign(&p, 64, 64) == 0) free(p);
    n_malloc = n_calloc = n_realloc = n_free = n_memalign = 0;
    last_align = last_size = 0;
    counting = true;
}
void end() {
    counting = false;
    printf("malloc=%d calloc=%d realloc=%d free=%d posix_memalign=%d align=%zu size=%zu\n", n_malloc, n_calloc,
           n_realloc, n_free, n_memalign, last_align, last_size);
}
// A block of `size` bytes filled with 0, 1, 2, ... so that copies can be checked.
lumo::u8* patterned(size_t size, size_t align) {
    lumo::u8* p = __lumoc::__lumo_alloc(size, align);
    for (size_t i = 0; i < size; ++i) p[i] = static_cast<lumo::u8>(i);
    return p;
}
bool pattern_kept(const lumo::u8* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != static_cast<lumo::u8>(i)) return false;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* what = argv[1];
    auto arg = [&](int i) { return static_cast<size_t>(strtoull(argv[i], nullptr, 10)); };
    if (strcmp(what, "alloc") == 0 && argc == 4) {
        begin();
        lumo::u8* p = __lumoc::__lumo_alloc(arg(2), arg(3));
        end();
        if (p == nullptr || reinterpret_cast<size_t>(p) % arg(3) != 0) return 3;
        __lumoc::__lumo_dealloc(p, arg(2), arg(3));
        return 0;
    }
    if (strcmp(what, "zeroed") == 0 && argc == 4) {
        begin();
        lumo::u8* p = __lumoc::__lumo_alloc_zeroed(arg(2), arg(3));
        end();
        if (p == nullptr || reinterpret_cast<size_t>(p) % arg(3) != 0) return 3;
        for (size_t i = 0; i < arg(2); ++i)
            if (p[i] != 0) return 4;
        __lumoc::__lumo_dealloc(p, arg(2), arg(3));
        return 0;
    }
    if ((strcmp(what, "realloc") == 0 || strcmp(what, "fallback") == 0) && argc == 5) {
        size_t old_size = arg(2), align = arg(3), new_size = arg(4);
        lumo::u8* p = patterned(old_size, align);
        begin();
        lumo::u8* q = strcmp(what, "realloc") == 0
                          ? __lumoc::__lumo_realloc(p, old_size, align, new_size)
                          : lumo::std::sys::alloc::realloc_fallback(p, align, old_size, new_size);
        end();
        if (q == nullptr || reinterpret_cast<size_t>(q) % align != 0) return 3;
        if (!pattern_kept(q, old_size < new_size ? old_size : new_size)) return 4;
        __lumoc::__lumo_dealloc(q, new_size, align);
        return 0;
    }
    if (strcmp(what, "boxed_str") == 0) {
        lumo::alloc::string::String s = lumo::alloc::string::String::with_capacity(8);
        s.push_str("abc");
        begin();
        lumo::alloc::boxed::BoxStr b = static_cast<lumo::alloc::string::String&&>(s).into_boxed_str();
        end();
        return b.as_str() == lumo::Str("abc") ? 0 : 4;
    }
    return 2;
}

#else

int main() {
    printf("LUMO-SKIP: AddressSanitizer interposes malloc itself\n");
    return 0;
}

#endif
