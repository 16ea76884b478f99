// Demangling long symbol names, as a backtrace prints them: Lumo's two schemes against the C++
// demanglers a program would otherwise call, on comparable C++ names (template-heavy symbols of
// the kind a C++ backtrace shows): libstdc++'s abi::__cxa_demangle and, when llvm-14-dev is
// installed, llvm::itaniumDemangle. The names differ between the sides, so the figure to
// compare is the counter per_byte_ns, CPU time per byte of demangled output; the plain times
// are per list.
//
// Lumo writes into a fixed buffer through the formatter (validation, then printing, with the
// size limit); the peers get a reused buffer large enough for every name.
#include <lumo/demangle/demangle.hpp>

#include <benchmark/benchmark.h>
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if LUMO_HAVE_LLVM_DEMANGLE
// From llvm-14-dev's libLLVMDemangle (llvm/Demangle/Demangle.h).
namespace llvm {
char* itaniumDemangle(const char* mangled_name, char* buf, size_t* n, int* status);
}
#endif

namespace {

// Names of the legacy scheme: paths with generic impls, closures and the hash element.
const char* const LEGACY[] = {
    "_ZN4core3ptr85drop_in_place$LT$std..rt..lang_start$LT$$LP$$RP$$GT$..$u7b$$u7b$closure$u7d$$u7d$$GT$17h5b4f0e1c3a2d6f70E",
    "_ZN99_$LT$alloc..collections..btree..map..BTreeMap$LT$K$C$V$C$A$GT$$u20$as$u20$core..ops..drop..Drop$GT$4drop17h0123456789abcdefE",
    "_ZN3std2rt19lang_start_internal28_$u7b$$u7b$closure$u7d$$u7d$17h9e8d7c6b5a493827E",
    "_ZN102_$LT$core..iter..adapters..map..Map$LT$I$C$F$GT$$u20$as$u20$core..iter..traits..iterator..Iterator$GT$4fold17h1a2b3c4d5e6f7a8bE",
    "_ZN5alloc7raw_vec19RawVec$LT$T$C$A$GT$7reserve21do_reserve_and_handle17hfedcba9876543210E",
    "_ZN56_$LT$app..config..Config$u20$as$u20$core..fmt..Debug$GT$3fmt17h00ff00ff00ff00ffE",
    "_ZN3std9panicking3try7do_call17h4242424242424242E",
    "_ZN81_$LT$alloc..vec..Vec$LT$T$C$A$GT$$u20$as$u20$core..ops..index..Index$LT$I$GT$$GT$5index17h0f1e2d3c4b5a6978E",
    "_ZN50_$LT$$RF$mut$u20$W$u20$as$u20$core..fmt..Write$GT$9write_str17hdeadbeefdeadbeefE",
    "_ZN3app6server15Server$LT$S$GT$17handle_connection28_$u7b$$u7b$closure$u7d$$u7d$17h1122334455667788E",
};

// Names of the v0 scheme: generic arguments, impls, closures, dyn types, back-references.
const char* const V0[] = {
    "_RINvNtCsaiI_4core3ptr13drop_in_placeINtNtCs5sl_5alloc3vec3VecNtCs1d9_3app6RecordEEBZ_",
    "_RNvXs0_NtNtNtCs5sl_5alloc11collections5btree3mapINtB5_8BTreeMapReINtNtBb_3vec3VecNtCs1d9_3app6RecordEENtNtNtCsaiI_4core3ops4drop4Drop4drop",
    "_RNCNCNvNtCs1d9_3app6server5serve0s_0B7_",
    "_RNvMs3_NtCs7Yu_3std6threadINtB5_10JoinHandleINtNtCsaiI_4core6result6ResultuNtNtNtB7_2io5error5ErrorEE4join",
    "_RINvNtCs7Yu_3std9panicking3tryuINtNtNtCsaiI_4core5panic11unwind_safe16AssertUnwindSafeNCNvCs1d9_3app4main0EEB4_",
    "_RINvXs2_NtNtNtCsaiI_4core4iter8adapters3mapINtB6_3MapINtNtNtBc_5slice4iter4IterhENCNvCs1d9_3app5count0ENtNtNtNtBc_4iter6traits8iterator8Iterator4foldjNCNvB1l_5counts_0EB1l_",
    "_RNvXs1_NtCs1d9_3app6configNtB5_6ConfigNtNtCsaiI_4core3fmt5Debug3fmt",
    "_RINvNvMs_NtCs5sl_5alloc7raw_vecINtB7_11RawVecInnerpE7reserve21do_reserve_and_handleNtNtB9_5alloc6GlobalE",
    "_RNvMNtCs1d9_3app5cacheINtB2_5CacheAhj20_INtNtCs5sl_5alloc4sync3ArcDNtNtCsaiI_4core3any3AnyNtNtCsaiI_4core6marker4SendEL_EE3get",
    "_RINvNtCs1d9_3app5parse5parseQDG_INtNtNtCsaiI_4core3ops8function5FnMutTRL0_eEEp6OutputbEL_EB4_",
};

// C++ names from a program's std::map, std::unordered_map, std::shared_ptr, std::function and
// std::sort over its own types (as `nm` lists them).
const char* const CXX[] = {
    "_ZN9__gnu_cxx5__ops14_Val_comp_iterISt8functionIFbRKN3app6RecordES6_EEEC2EONS0_15_Iter_comp_iterIS8_EE",
    "_ZSt10destroy_atISt4pairIKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt10shared_ptrIN3app6RecordEEEEvPT_",
    "_ZNSt14__shared_countILN9__gnu_cxx12_Lock_policyE2EEC2IN3app6RecordESaIvEJRKS5_EEERPT_St20_Sp_alloc_shared_tagIT0_EDpOT1_",
    "_ZNSt3mapINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt6vectorIN3app6RecordESaIS8_EESt4lessIS5_ESaISt4pairIKS5_SA_EEE3endEv",
    "_ZNSt15__new_allocatorISt13_Rb_tree_nodeISt4pairIKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt6vectorIN3app6RecordESaISB_EEEEEC5Ev",
    "_ZNSt8_Rb_treeINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt4pairIKS5_St6vectorIN3app6RecordESaISA_EEESt10_Select1stISD_ESt4lessIS5_ESaISD_EEC1Ev",
    "_ZNSt23_Rb_tree_const_iteratorISt4pairIKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt6vectorIN3app6RecordESaISA_EEEEC5ERKSt17_Rb_tree_iteratorISD_E",
    "_ZNSt4pairIPSt18_Rb_tree_node_baseS1_EC1IRPSt13_Rb_tree_nodeIS_IKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt6vectorIN3app6RecordESaISE_EEEERS1_EEOT_OT0_",
    "_ZNSt12__shared_ptrIN3app6RecordELN9__gnu_cxx12_Lock_policyE2EE31_M_enable_shared_from_this_withIS1_S1_EENSt9enable_ifIXntsrNS4_15__has_esft_baseIT0_vEE5valueEvE4typeEPT_",
    "_ZNSt4pairIKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt6vectorIN3app6RecordESaIS9_EEEC2IJRS6_EJLm0EEJEJEEERSt5tupleIJDpT_EERSF_IJDpT1_EESt12_Index_tupleIJXspT0_EEESO_IJXspT2_EEE",
};

template <size_t N>
std::vector<lumo::Str> texts(const char* const (&names)[N]) {
    std::vector<lumo::Str> out;
    for (const char* n : names) out.emplace_back(n, std::strlen(n));
    return out;
}

class BufferSink final : public lumo::core::fmt::Write {
public:
    char buf[16384];
    size_t len = 0;
    lumo::core::fmt::Result write_str(lumo::Str s) override {
        if (s.len() > sizeof buf - len) return lumo::core::result::Err(lumo::core::fmt::Error{});
        std::memcpy(buf + len, s.data(), s.len());
        len += s.len();
        return lumo::core::result::Ok();
    }
};

// Output bytes per list, as ns per byte (a rate over CPU time, inverted).
void per_byte(benchmark::State& state, size_t bytes_per_iteration) {
    state.counters["per_byte_ns"] = benchmark::Counter(static_cast<double>(bytes_per_iteration) / 1e9,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void lumo_demangle(benchmark::State& state, const std::vector<lumo::Str>& names) {
    BufferSink sink;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (lumo::Str s : names) {
            sink.len = 0;
            const lumo::demangle::Demangle d = lumo::demangle::demangle(s);
            lumo::core::fmt::Formatter f(sink);
            if (lumo::core::fmt::Display<lumo::demangle::Demangle>::fmt(d, f).is_err()) state.SkipWithError("sink full");
            bytes += sink.len;
            benchmark::DoNotOptimize(sink.buf);
        }
    }
    per_byte(state, bytes);
}

// A reused buffer large enough for every name, so that neither peer has to grow it.
struct PeerBuffer {
    size_t size = 16384;
    char* buf = static_cast<char*>(std::malloc(16384));
    ~PeerBuffer() { std::free(buf); }
};

void cxa_demangle(benchmark::State& state, const char* const* names, size_t count) {
    PeerBuffer out;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (size_t i = 0; i < count; ++i) {
            int status = 0;
            size_t n = out.size;
            char* r = abi::__cxa_demangle(names[i], out.buf, &n, &status);
            if (status != 0 || r == nullptr) {
                state.SkipWithError("__cxa_demangle failed");
                return;
            }
            out.buf = r;  // in case it grew the buffer
            bytes += std::strlen(r);
            benchmark::DoNotOptimize(r);
        }
    }
    per_byte(state, bytes);
}

#if LUMO_HAVE_LLVM_DEMANGLE
void llvm_demangle(benchmark::State& state, const char* const* names, size_t count) {
    PeerBuffer out;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (size_t i = 0; i < count; ++i) {
            int status = 0;
            size_t n = out.size;
            char* r = llvm::itaniumDemangle(names[i], out.buf, &n, &status);
            if (status != 0 || r == nullptr) {
                state.SkipWithError("itaniumDemangle failed");
                return;
            }
            out.buf = r;
            bytes += std::strlen(r);
            benchmark::DoNotOptimize(r);
        }
    }
    per_byte(state, bytes);
}
#endif

// Every Lumo name must be one that demangles cleanly, or the figures would measure the
// fallback of printing it unchanged.
bool check_names() {
    auto check = [](lumo::Str s) {
        const lumo::demangle::Demangle d = lumo::demangle::demangle(s);
        if (d.style().is_none()) return false;
        if (auto v = d.style()->as_v0(); v.is_some()) {
            BufferSink sink;
            lumo::core::fmt::Formatter f(sink);
            auto r = lumo::demangle::v0::print(*v, f);
            return r.is_ok() && r.value_unchecked().is_none();
        }
        return true;
    };
    for (lumo::Str s : texts(LEGACY))
        if (!check(s)) return std::fprintf(stderr, "not a clean legacy name: %.*s\n", int(s.len()), s.data()), false;
    for (lumo::Str s : texts(V0))
        if (!check(s)) return std::fprintf(stderr, "not a clean v0 name: %.*s\n", int(s.len()), s.data()), false;
    return true;
}

void BM_Demangle_Legacy_Lumo(benchmark::State& state) {
    static const std::vector<lumo::Str> names = texts(LEGACY);
    lumo_demangle(state, names);
}
void BM_Demangle_V0_Lumo(benchmark::State& state) {
    static const std::vector<lumo::Str> names = texts(V0);
    lumo_demangle(state, names);
}
void BM_Demangle_Legacy_Cxa(benchmark::State& state) { cxa_demangle(state, CXX, std::size(CXX)); }
void BM_Demangle_V0_Cxa(benchmark::State& state) { cxa_demangle(state, CXX, std::size(CXX)); }
BENCHMARK(BM_Demangle_Legacy_Lumo);
BENCHMARK(BM_Demangle_Legacy_Cxa);
BENCHMARK(BM_Demangle_V0_Lumo);
BENCHMARK(BM_Demangle_V0_Cxa);
#if LUMO_HAVE_LLVM_DEMANGLE
void BM_Demangle_Legacy_LlvmItanium(benchmark::State& state) { llvm_demangle(state, CXX, std::size(CXX)); }
void BM_Demangle_V0_LlvmItanium(benchmark::State& state) { llvm_demangle(state, CXX, std::size(CXX)); }
BENCHMARK(BM_Demangle_Legacy_LlvmItanium);
BENCHMARK(BM_Demangle_V0_LlvmItanium);
#endif

}  // namespace

int main(int argc, char** argv) {
    if (!check_names()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
