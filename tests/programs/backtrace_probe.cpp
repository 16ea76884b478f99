// Backtraces end to end, one case per first argument: panics printed by the default hook in the
// style the environment asks for, captures, the allocation-failure report, and resolution
// through objects that come and go. Output on stdout is what the tests compare.
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/std/backtrace.hpp>
#include <lumo/std/panic/backtrace_style.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/sys/backtrace.hpp>
#include <lumo/std/sys/backtrace/symbolize.hpp>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace bt = lumo::std::sys::backtrace;

extern "C" {

[[gnu::noinline]] void probe_inner() { lumo::core::panicking::panic("probe panic"); }

[[gnu::noinline]] void probe_outer() {
    probe_inner();
    asm volatile("" ::: "memory");
}

[[gnu::noinline]] void probe_recurse(int n) {
    if (n <= 1) lumo::core::panicking::panic("deep panic");
    probe_recurse(n - 1);
    asm volatile("" ::: "memory");
}

[[gnu::noinline]] void probe_capture() {
    lumo::std::backtrace::Backtrace b = lumo::std::backtrace::Backtrace::force_capture();
    lumo::alloc::string::String text = lumo::alloc::fmt::format<"{}\n---\n{:?}\n">(b, b);
    fwrite(text.as_str().data(), 1, text.len(), stdout);
    asm volatile("" ::: "memory");
}

// A run of program frames hidden between a begin marker and an end marker: `hidden` of them.
[[gnu::noinline]] void probe_hidden_two() {
    bt::__lumo_begin_short_backtrace([] { probe_outer(); });
    asm volatile("" ::: "memory");
}

}  // extern "C"

namespace {

int run_caught(void (*f)()) {
    auto r = lumo::std::panic::catch_unwind([f] { bt::__lumo_begin_short_backtrace([f] { f(); }); });
    return r.is_ok() ? 0 : 101;
}

// How many symbols resolve() reports at `addr`, and the first one's name and origin.
bool first_from_debug_info = false;
int symbols_at(lumo::usize addr, char* name, size_t cap) {
    int n = 0;
    name[0] = 0;
    bt::resolve(bt::ResolveWhat::address(addr), [&](const bt::Symbol& s) {
        if (n == 0) first_from_debug_info = s.is_from_debug_info();
        if (n++ == 0 && s.name_bytes().is_some()) {
            auto b = *s.name_bytes();
            size_t k = b.len() < cap - 1 ? b.len() : cap - 1;
            memcpy(name, b.data(), k);
            name[k] = 0;
        }
    });
    return n;
}

void* open_or_die(const char* path) {
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
        _exit(3);
    }
    return h;
}

lumo::usize fn_in(void* h) { return reinterpret_cast<lumo::usize>(dlsym(h, "nodebug_second")); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* mode = argv[1];
    char name[256];
    if (strcmp(mode, "panic") == 0) return run_caught(&probe_outer);
    if (strcmp(mode, "set-full") == 0) {
        lumo::std::panic::set_backtrace_style(lumo::std::panic::TraceStyle::Full);
        return run_caught(&probe_outer);
    }
    if (strcmp(mode, "deep") == 0) return run_caught([] { probe_recurse(150); });
    if (strcmp(mode, "omitted") == 0) {
        // end marker -> probe_hidden_two -> begin marker -> probe_outer -> probe_inner
        return run_caught([] { bt::__lumo_end_short_backtrace([] { probe_hidden_two(); }); });
    }
    if (strcmp(mode, "capture") == 0) return run_caught(&probe_capture);
    if (strcmp(mode, "oom") == 0) {
        bt::__lumo_begin_short_backtrace(
            [] { lumo::alloc::alloc::handle_alloc_error(lumo::core::alloc::Layout::from_size_align_unchecked(1 << 20, 8)); });
        return 0;
    }
    if (strcmp(mode, "zero") == 0) {
        // Address 0 and address 1 (looked up as 0) are in no object.
        printf("%d %d\n", symbols_at(0, name, sizeof name), symbols_at(1, name, sizeof name));
        return 0;
    }
    if (strcmp(mode, "symtab") == 0 && argc == 3) {
        void* h = open_or_die(argv[2]);
        lumo::usize f = fn_in(h);
        // The function's first byte (address + 1 is looked up as the address itself) and a
        // byte inside it; both only from the symbol table.
        int a = symbols_at(f + 1, name, sizeof name);
        printf("%d %s %s\n", a, name, first_from_debug_info ? "debug" : "table");
        int b = symbols_at(f + 4, name, sizeof name);
        printf("%d %s %s\n", b, name, first_from_debug_info ? "debug" : "table");
        return 0;
    }
    if (strcmp(mode, "late") == 0 && argc == 3) {
        printf("%d\n", symbols_at(reinterpret_cast<lumo::usize>(&probe_inner) + 1, name, sizeof name));
        void* h = open_or_die(argv[2]);
        printf("%d\n", symbols_at(fn_in(h) + 1, name, sizeof name));
        return 0;
    }
    if (strcmp(mode, "lru") == 0 && argc >= 4) {
        // argv[2..]: copies of one library. All are loaded before the first resolution; the
        // first is resolved, then each other one, then the first's file is removed and it is
        // resolved again: found only while its mapping is still among the four kept.
        void* handles[8];
        int n = argc - 2;
        if (n > 8) return 2;
        for (int i = 0; i < n; ++i) handles[i] = open_or_die(argv[2 + i]);
        printf("%d", symbols_at(fn_in(handles[0]) + 1, name, sizeof name));
        for (int i = 1; i < n; ++i) printf(" %d", symbols_at(fn_in(handles[i]) + 1, name, sizeof name));
        unlink(argv[2]);
        printf(" %d\n", symbols_at(fn_in(handles[0]) + 1, name, sizeof name));
        return 0;
    }
    return 2;
}
