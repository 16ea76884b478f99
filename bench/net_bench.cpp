// Address texts, next to the C library's converters a C++ programmer would call.
//
//  ParseV4 / ParseV6  1024 texts (random addresses, IPv6 with zero runs and some mapped ones)
//      parsed one after the other: Ipv4Addr::from_str / Ipv6Addr::from_str (_Lumo) against
//      inet_pton into an in_addr / in6_addr (_Inet).
//  PrintV4 / PrintV6  the same 1024 addresses written as text into a buffer: the whole
//      formatting call core::fmt::write<"{}">(sink, addr) (_Lumo) against inet_ntop (_Inet).
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/net/socket_addr.hpp>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "buffer_sink.hpp"

namespace {

using lumo::core::net::Ipv4Addr;
using lumo::core::net::Ipv6Addr;

// Number of addresses of each kind, and the factor in the item counts below. The parse and print
// loops walk whole vectors, so one iteration handles N addresses and its reported time covers 1024
// conversions.
constexpr std::size_t N = 1024;

// Parallel vectors: index i in v4 and v4_text is the same address, and likewise for v6 and
// v6_text. Parsing rows read the texts, printing rows read the values.
struct Inputs {
    std::vector<Ipv4Addr> v4;
    std::vector<Ipv6Addr> v6;
    std::vector<std::string> v4_text;
    std::vector<std::string> v6_text;
};

// Built once, on the first call, then shared read-only. The benchmarks call it before their timed
// loop, so generating the data is not measured.
const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs r;
        // The fixed seed gives the same inputs on each run. Adding, removing or reordering a draw
        // below changes the addresses that follow.
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i < N; ++i) {
            lumo::u32 b = static_cast<lumo::u32>(rng());
            Ipv4Addr a4 = Ipv4Addr::from_bits(b);
            lumo::u8 o[16];
            for (lumo::u8& x : o) x = static_cast<lumo::u8>(rng());
            // Typical addresses: a prefix, a zero run, an interface part; some mapped.
            std::size_t zeros = rng() % 10;
            // zeros is 0 to 9, so the run starts at byte 4 and ends at byte 12 at the latest;
            // bytes 0 to 3 and 13 to 15 stay random. With zeros = 6, bytes 4 to 9 are cleared.
            std::memset(o + 4, 0, zeros);
            // The comma keeps both steps under the if. For i = 0, 8, 16 and so on, 128 of the
            // 1024, this yields ::ffff:a.b.c.d. It must follow the zero run, which could otherwise
            // clear the 0xFF bytes.
            if (i % 8 == 0) std::memset(o, 0, 10), o[10] = o[11] = 0xFF;
            Ipv6Addr a6 = Ipv6Addr::from_octets(o);
            // Sized for the longer IPv6 form, so it serves both conversions.
            char t[INET6_ADDRSTRLEN];
            // The texts come from the C library, so both parsers read the same spelling that
            // inet_ntop produces.
            inet_ntop(AF_INET, a4.octets(), t, sizeof t);
            r.v4_text.emplace_back(t);
            inet_ntop(AF_INET6, o, t, sizeof t);
            r.v6_text.emplace_back(t);
            r.v4.push_back(a4);
            r.v6.push_back(a6);
        }
        return r;
    }();
    return in;
}

void BM_Net_ParseV4_Lumo(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (const std::string& t : in.v4_text) {
            auto r = Ipv4Addr::from_str(lumo::Str(t.data(), t.size()));
            benchmark::DoNotOptimize(r);
        }
    }
    // Counts addresses, not passes: 1000 iterations report 1,024,000 items, which makes the rate
    // per address.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

void BM_Net_ParseV4_Inet(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (const std::string& t : in.v4_text) {
            in_addr a;
            // inet_pton needs a terminated string, hence c_str(), while the Str above takes
            // pointer and length. It returns 1 on success and fills a only then.
            int ok = inet_pton(AF_INET, t.c_str(), &a);
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(a);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

void BM_Net_ParseV6_Lumo(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (const std::string& t : in.v6_text) {
            auto r = Ipv6Addr::from_str(lumo::Str(t.data(), t.size()));
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

void BM_Net_ParseV6_Inet(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (const std::string& t : in.v6_text) {
            in6_addr a;
            int ok = inet_pton(AF_INET6, t.c_str(), &a);
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(a);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

void BM_Net_PrintV4_Lumo(benchmark::State& state) {
    const Inputs& in = inputs();
    lumo_bench::BufferSink sink;
    for (auto _ : state) {
        for (const Ipv4Addr& a : in.v4) {
            // Clearing is inside the timed loop, so its cost is part of this row; inet_ntop simply
            // overwrites buf from the start.
            sink.clear();
            auto r = lumo::core::fmt::write<"{}">(sink, a);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(sink.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

void BM_Net_PrintV4_Inet(benchmark::State& state) {
    const Inputs& in = inputs();
    char buf[INET_ADDRSTRLEN];
    for (auto _ : state) {
        for (const Ipv4Addr& a : in.v4) {
            const char* r = inet_ntop(AF_INET, a.octets(), buf, sizeof buf);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(buf);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

void BM_Net_PrintV6_Lumo(benchmark::State& state) {
    const Inputs& in = inputs();
    lumo_bench::BufferSink sink;
    for (auto _ : state) {
        for (const Ipv6Addr& a : in.v6) {
            sink.clear();
            auto r = lumo::core::fmt::write<"{}">(sink, a);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(sink.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

void BM_Net_PrintV6_Inet(benchmark::State& state) {
    const Inputs& in = inputs();
    char buf[INET6_ADDRSTRLEN];
    for (auto _ : state) {
        for (const Ipv6Addr& a : in.v6) {
            // On success r points to buf, so each address overwrites the previous text.
            const char* r = inet_ntop(AF_INET6, a.octets(), buf, sizeof buf);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(buf);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

}  // namespace

// Each pair is registered side by side, so the two rows to compare are adjacent in the report.
BENCHMARK(BM_Net_ParseV4_Lumo);
BENCHMARK(BM_Net_ParseV4_Inet);
BENCHMARK(BM_Net_ParseV6_Lumo);
BENCHMARK(BM_Net_ParseV6_Inet);
BENCHMARK(BM_Net_PrintV4_Lumo);
BENCHMARK(BM_Net_PrintV4_Inet);
BENCHMARK(BM_Net_PrintV6_Lumo);
BENCHMARK(BM_Net_PrintV6_Inet);

// Supplies main, which parses the benchmark flags and runs the registered rows, so this source
// cannot be linked with another that defines main.
BENCHMARK_MAIN();
