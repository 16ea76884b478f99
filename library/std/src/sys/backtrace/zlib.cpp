#include <std/src/sys/backtrace/zlib.hpp>

#include <lumo/core/sync/atomic.hpp>

#include <dlfcn.h>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

namespace {

// The z_stream of zlib 1.x on LP64, as its inflateInit_ checks it by size.
struct ZStream {
    const u8* next_in;
    unsigned avail_in;
    unsigned long total_in;
    u8* next_out;
    unsigned avail_out;
    unsigned long total_out;
    const char* msg;
    void* state;
    void* zalloc;  // null: zlib's own allocator
    void* zfree;
    void* opaque;
    int data_type;
    unsigned long adler;
    unsigned long reserved;
};
static_assert(sizeof(ZStream) == 112);

constexpr int Z_OK = 0;
constexpr int Z_STREAM_END = 1;
constexpr int Z_FINISH = 4;

using InflateInit = int (*)(ZStream*, const char*, int);
using Inflate = int (*)(ZStream*, int);
using InflateEnd = int (*)(ZStream*);

struct Zlib {
    InflateInit init;
    Inflate inflate;
    InflateEnd end;
};

// 0 = not tried, 1 = loaded, 2 = unavailable. Callers hold the backtrace lock; the atomics only
// make a racing second load harmless (dlopen hands out the same handle).
constinit core::sync::atomic::Atomic<u8> ZLIB_STATE{0};
constinit Zlib ZLIB{nullptr, nullptr, nullptr};

const Zlib* zlib() {
    using core::sync::atomic::Ordering;
    u8 s = ZLIB_STATE.load(Ordering::Acquire);
    if (s == 1) return &ZLIB;
    if (s == 2) return nullptr;
    void* h = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (h != nullptr) {
        ZLIB.init = reinterpret_cast<InflateInit>(::dlsym(h, "inflateInit_"));
        ZLIB.inflate = reinterpret_cast<Inflate>(::dlsym(h, "inflate"));
        ZLIB.end = reinterpret_cast<InflateEnd>(::dlsym(h, "inflateEnd"));
        if (ZLIB.init != nullptr && ZLIB.inflate != nullptr && ZLIB.end != nullptr) {
            ZLIB_STATE.store(1, Ordering::Release);
            return &ZLIB;
        }
        // Kept loaded: a library that lacks the entry points is not worth a dlclose race.
    }
    ZLIB_STATE.store(2, Ordering::Release);
    return nullptr;
}

}  // namespace

bool decompress_zlib(dwarf::Bytes input, core::slice::SliceMut<u8> output) {
    // One call takes the whole input and output, whose counts are 32-bit in zlib.
    if (input.len() > 0xffffffffu || output.len() > 0xffffffffu) return false;
    const Zlib* z = zlib();
    if (z == nullptr) return false;
    ZStream s{};
    if (z->init(&s, "1.2.11", static_cast<int>(sizeof(ZStream))) != Z_OK) return false;
    s.next_in = input.data();
    s.avail_in = static_cast<unsigned>(input.len());
    s.next_out = output.data();
    s.avail_out = static_cast<unsigned>(output.len());
    int rc = z->inflate(&s, Z_FINISH);
    bool ok = rc == Z_STREAM_END && s.avail_in == 0 && s.avail_out == 0;
    z->end(&s);
    return ok;
}

}  // namespace lumo::std::sys::backtrace
