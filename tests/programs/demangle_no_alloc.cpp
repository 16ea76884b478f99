// Demangles and prints names of both schemes (escapes, punycode, constants, back-references,
// the depth and size limits, names that are not mangled) in plain and alternate form with
// libc's allocation functions interposed, and prints what was called while it did:
// "malloc=N calloc=N realloc=N free=N posix_memalign=N aligned_alloc=N names=N bytes=N".
// Under a sanitizer that owns malloc it prints "LUMO-SKIP".
#include <lumo/demangle/demangle.hpp>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/sanitizer.hpp"

#ifndef LUMO_TEST_SANITIZED_MALLOC

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
bool counting = false;
int n_malloc, n_calloc, n_realloc, n_free, n_memalign, n_aligned;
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
    if (counting) ++n_realloc;
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (counting && p != nullptr) ++n_free;
    __libc_free(p);
}
int posix_memalign(void** out, size_t align, size_t size) {
    if (counting) ++n_memalign;
    *out = __libc_memalign(align, size);
    return *out == nullptr ? 12 : 0;
}
void* aligned_alloc(size_t align, size_t size) {
    if (counting) ++n_aligned;
    return __libc_memalign(align, size);
}
}

namespace {

// Counts what it is given and keeps nothing: the sink itself must not allocate.
class CountingSink final : public lumo::core::fmt::Write {
public:
    size_t bytes = 0;
    lumo::core::fmt::Result write_str(lumo::Str s) override {
        bytes += s.len();
        return lumo::core::result::Ok();
    }
};

const char* const NAMES[] = {
    "_ZN4core3fmt5write17h05af221e174051e9E",
    ("_ZN104_$LT$alloc..collections..btree..map..BTreeMap$LT$K$C$V$C$A$GT$$u20$as$u20$core..ops..drop.."
     "Drop$GT$4drop17h0123456789abcdefE.llvm.1A2B"),
    "_ZN6a$u7e$E",
    "_ZN3fooE.isra.0",
    "_RNvCs0_3foo3bar",
    "_RNvXNtC3foo3barNtB2_3BazNtNtC4core3fmt7Display3fmt",
    "_RNvC3foou8gdel_5qa",
    "_RINvC3foo3barFG_RL0_hEuE",
    "_RINvC3foo3barDNvC3foo5Traitp4ItemhEL_E",
    "_RINvC3foo3barKRe616263_E",
    "_RINvC3foo3barKVNvC3foo1SS1xj1_EE",
    "_RINvC3foo3barKy112233445566778899_E",
    "_RINvC3foo3barKc27_E",
    "_RINvC3foo3barWmONRm1_m9_EE",
    "_RINvC3foo3barB3_E",
    "_RNvB_3foo",
    "main",
    "_ZN3fooEbar",
};

// Built before counting starts: a long punycode identifier, a deep chain of back-references and
// a name whose display passes the size limit.
char long_punycode[256];
char deep_chain[4096];
char size_limited[512];

size_t b62(size_t n, char* out) {
    if (n == 0) {
        out[0] = '_';
        return 1;
    }
    const char* alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char tmp[16];
    size_t k = 0;
    for (size_t v = n - 1;; v /= 62) {
        tmp[k++] = alphabet[v % 62];
        if (v < 62) break;
    }
    size_t len = 0;
    while (k > 0) out[len++] = tmp[--k];
    out[len++] = '_';
    return len;
}

// Tuples that each hold the previous one `copies` times by back-reference.
void tuple_chain(char* out, int levels, int copies) {
    size_t n = 0;
    const char* head = "_RINvC1f1g";
    memcpy(out, head, strlen(head));
    n = strlen(head);
    size_t prev = n - 2;  // positions count from after "_R"
    memcpy(out + n, "TuE", 3);
    n += 3;
    for (int i = 0; i < levels; ++i) {
        const size_t here = n - 2;
        out[n++] = 'T';
        for (int c = 0; c < copies; ++c) {
            out[n++] = 'B';
            n += b62(prev, out + n);
        }
        out[n++] = 'E';
        prev = here;
    }
    out[n++] = 'E';
    out[n] = '\0';
}

void build() {
    strcpy(long_punycode, "_RNvC1fu132_");
    size_t n = strlen(long_punycode);
    for (int i = 0; i < 128; ++i) long_punycode[n++] = 'a';
    strcpy(long_punycode + n, "_5qa");
    tuple_chain(deep_chain, 300, 1);
    tuple_chain(size_limited, 24, 2);
}

}  // namespace

int main() {
    build();
    CountingSink sink;
    int names = 0;
    auto show = [&](const char* name) {
        const lumo::Str s(name, strlen(name));
        const lumo::demangle::Demangle d = lumo::demangle::demangle(s);
        for (bool alternate : {false, true}) {
            lumo::core::fmt::Formatter f(sink, lumo::core::fmt::FormattingOptions().alternate(alternate));
            if (lumo::core::fmt::Display<lumo::demangle::Demangle>::fmt(d, f).is_err()) exit(3);
        }
        (void)lumo::demangle::try_demangle(s);
        ++names;
    };

    n_malloc = n_calloc = n_realloc = n_free = n_memalign = n_aligned = 0;
    counting = true;
    for (const char* name : NAMES) show(name);
    show(long_punycode);
    show(deep_chain);
    show(size_limited);
    counting = false;

    printf("malloc=%d calloc=%d realloc=%d free=%d posix_memalign=%d aligned_alloc=%d names=%d bytes=%zu\n", n_malloc,
           n_calloc, n_realloc, n_free, n_memalign, n_aligned, names, sink.bytes);
    return 0;
}

#else

int main() {
    printf("LUMO-SKIP: the sanitizer interposes malloc itself\n");
    return 0;
}

#endif
