// Counts the allocations of C-string conversions with libc's allocation functions interposed,
// and prints "malloc=N realloc=N free=N size=S" (S: the last malloc's size) plus, for the stack
// conversion, whether the operation ran and where its C string lived. Under a sanitizer that
// owns malloc it prints "LUMO-SKIP".
//
//   c_str_probe cstring_new N          CString::new_ of N bytes 'x'
//   c_str_probe with_cstr N [nul]      run_with_cstr of N bytes 'p' (with a zero byte in the middle)
#include <lumo/alloc/ffi/c_str.hpp>
#include <lumo/std/sys/helpers/small_c_string.hpp>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "support/sanitizer.hpp"

#ifndef LUMO_TEST_SANITIZED_MALLOC

extern "C" {
void* __libc_malloc(size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
bool counting = false;
int n_malloc, n_realloc, n_free;
size_t last_size;
}  // namespace

extern "C" {
void* malloc(size_t n) {
    if (counting) {
        ++n_malloc;
        last_size = n;
    }
    return __libc_malloc(n);
}
void* realloc(void* p, size_t n) {
    if (counting) ++n_realloc;
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (counting && p != nullptr) ++n_free;
    __libc_free(p);
}
}

namespace {
void begin() {
    n_malloc = n_realloc = n_free = 0;
    last_size = 0;
    counting = true;
}
void end() { counting = false; }
void report() { printf("malloc=%d realloc=%d free=%d size=%zu", n_malloc, n_realloc, n_free, last_size); }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const size_t n = strtoull(argv[2], nullptr, 10);
    std::string input(n, strcmp(argv[1], "cstring_new") == 0 ? 'x' : 'p');
    if (strcmp(argv[1], "cstring_new") == 0) {
        lumo::core::slice::Slice<lumo::u8> bytes(reinterpret_cast<const lumo::u8*>(input.data()), n);
        begin();
        auto r = lumo::alloc::ffi::CString::new_(bytes);
        end();
        report();
        printf("\n");
        return r.is_ok() && r.value_unchecked().count_bytes() == n ? 0 : 3;
    }
    if (strcmp(argv[1], "with_cstr") == 0) {
        if (argc > 3 && n > 0) input[n / 2] = '\0';
        lumo::core::slice::Slice<lumo::u8> bytes(reinterpret_cast<const lumo::u8*>(input.data()), n);
        int marker = 0;  // on this frame: the stack buffer lies below it, within a few pages
        bool ran = false;
        bool on_stack = false;
        begin();
        auto r = lumo::std::sys::helpers::small_c_string::run_with_cstr(bytes, [&](lumo::core::ffi::CStr c) {
            ran = true;
            const char* p = c.as_ptr();
            const char* here = reinterpret_cast<const char*>(&marker);
            on_stack = p < here && here - p < 64 * 1024;
            return c.count_bytes();
        });
        end();
        report();
        printf(" ran=%d stack=%d nul=%d\n", ran ? 1 : 0, on_stack ? 1 : 0, r.is_err() ? 1 : 0);
        return r.is_ok() && r.value_unchecked() != n ? 3 : 0;
    }
    return 2;
}

#else

int main() {
    printf("LUMO-SKIP: the sanitizer interposes malloc itself\n");
    return 0;
}

#endif
