// Paths: component iteration and joining, next to std::filesystem::path (libstdc++), the type a
// C++ programmer would use. Each iteration walks the same 256 paths (absolute and relative, 1 to
// 10 components of 1 to 16 bytes, with some "." and ".." components, doubled separators and
// trailing separators), generated from a fixed seed.
//
//  Components, ComponentsBack  the components of paths held as text, front to back (back to
//      front), summing their lengths: Path::components() on the bytes in place (_Lumo) against
//      constructing a std::filesystem::path from the text and walking it (_Std), which is the
//      only way the peer reaches the components of a text.
//  ComponentsParsed  the same walk when the peer's path objects already exist (their components
//      were split when they were made): the peer's iteration alone. The Lumo side is the same
//      work as Components: a Path is the text, there is nothing to split beforehand.
//  Join  a base path joined with a relative one into a new owned path, destroyed at once:
//      PathBuf::join (_Lumo) against operator/ of two existing std::filesystem::path objects
//      (_Std).
//  ParentFileName  the parent and the file name of each path: Path::parent() and file_name()
//      (views) against parent_path() and filename() of an existing std::filesystem::path (new
//      path objects).
#include <lumo/std/path/path.hpp>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = ::std::filesystem;
using lumo::u8;
using lumo::std::path::Component;
using lumo::std::path::Path;
using lumo::std::path::PathBuf;

constexpr size_t COUNT = 256;

std::string random_path(std::mt19937& rng, bool relative_only) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
    std::string out;
    if (!relative_only && rng() % 3 != 0) out += '/';
    const size_t parts = 1 + rng() % 10;
    for (size_t i = 0; i < parts; ++i) {
        if (i != 0) out += rng() % 10 == 0 ? "//" : "/";
        const unsigned kind = rng() % 20;
        if (kind == 0) {
            out += '.';
        } else if (kind == 1) {
            out += "..";
        } else {
            const size_t len = 1 + rng() % 16;
            for (size_t k = 0; k < len; ++k) out += LETTERS[rng() % (sizeof LETTERS - 1)];
            if (rng() % 4 == 0) out += ".txt";
        }
    }
    if (rng() % 8 == 0) out += '/';
    return out;
}

struct Corpus {
    std::vector<std::string> texts;      // what both sides start from
    std::vector<std::string> relatives;  // what Join appends
    std::vector<fs::path> std_paths;     // the peer's objects, made beforehand
    std::vector<fs::path> std_relatives;
    std::vector<PathBuf> lumo_paths;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        std::mt19937 rng(20261221);
        for (size_t i = 0; i < COUNT; ++i) {
            out.texts.push_back(random_path(rng, false));
            out.relatives.push_back(random_path(rng, true));
        }
        for (size_t i = 0; i < COUNT; ++i) {
            out.std_paths.emplace_back(out.texts[i]);
            out.std_relatives.emplace_back(out.relatives[i]);
            out.lumo_paths.push_back(PathBuf::from(Path(lumo::Str(out.texts[i].data(), out.texts[i].size()))));
        }
        return out;
    }();
    return c;
}

Path lumo_path(const std::string& s) { return Path(lumo::Str(s.data(), s.size())); }

void BM_Path_Components_Lumo(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& s : c.texts)
            for (Component part : lumo_path(s).components()) total += part.as_os_str().len();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_Path_Components_Lumo);

void BM_Path_Components_Std(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& s : c.texts) {
            fs::path p(s);
            for (const fs::path& part : p) total += part.native().size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_Path_Components_Std);

void BM_Path_ComponentsBack_Lumo(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& s : c.texts) {
            auto it = lumo_path(s).components();
            while (auto part = it.next_back()) total += part->as_os_str().len();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_Path_ComponentsBack_Lumo);

void BM_Path_ComponentsBack_Std(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& s : c.texts) {
            fs::path p(s);
            for (auto it = p.end(); it != p.begin();) total += (--it)->native().size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_Path_ComponentsBack_Std);

void BM_Path_ComponentsParsed_Lumo(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        size_t total = 0;
        for (const PathBuf& p : c.lumo_paths)
            for (Component part : p.components()) total += part.as_os_str().len();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_Path_ComponentsParsed_Lumo);

void BM_Path_ComponentsParsed_Std(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        size_t total = 0;
        for (const fs::path& p : c.std_paths)
            for (const fs::path& part : p) total += part.native().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_Path_ComponentsParsed_Std);

void BM_Path_Join_Lumo(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        size_t total = 0;
        for (size_t i = 0; i < COUNT; ++i) {
            PathBuf joined = c.lumo_paths[i].join(lumo_path(c.relatives[i]));
            total += joined.as_bytes().len();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_Path_Join_Lumo);

void BM_Path_Join_Std(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        size_t total = 0;
        for (size_t i = 0; i < COUNT; ++i) {
            fs::path joined = c.std_paths[i] / c.std_relatives[i];
            total += joined.native().size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_Path_Join_Std);

void BM_Path_ParentFileName_Lumo(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        size_t total = 0;
        for (const PathBuf& p : c.lumo_paths) {
            auto parent = p.parent();
            auto name = p.file_name();
            total += (parent.is_some() ? parent->as_bytes().len() : 0) + (name.is_some() ? name->len() : 0);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_Path_ParentFileName_Lumo);

void BM_Path_ParentFileName_Std(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        size_t total = 0;
        for (const fs::path& p : c.std_paths) total += p.parent_path().native().size() + p.filename().native().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_Path_ParentFileName_Std);

}  // namespace
BENCHMARK_MAIN();
