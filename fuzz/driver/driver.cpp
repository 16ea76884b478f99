// Standalone driver for libFuzzer-style targets, linked in builds without libFuzzer (gcc).
// It runs LLVMFuzzerTestOneInput over the corpus files named on the command line, then over a
// fixed sequence of pseudo-random inputs, so every target gets a short run that is the same
// on every machine and can be replayed input by input.
//
//   <target> [--iterations=N] [--max-seconds=S] [--seed=S] [--max-len=N] [--only=I]
//            [--artifact-dir=DIR] [FILE|DIR]...
//
// Each input sits in a heap block of exactly its size, so an overread is a sanitizer report.
// When the target crashes, the driver names the input, says how to replay it and writes it to
// DIR/crash-<target>-<input>.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
// Present when a sanitizer runtime is linked: it reports the fault itself, then calls back.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

struct Options {
    uint64_t iterations = 10000;
    double max_seconds = 10.0;
    uint64_t seed = 0x4c756d6f46757a7aULL;
    size_t max_len = 4096;
    int64_t only = -1;
    std::string artifact_dir = ".";
    std::vector<std::string> paths;
};

// splitmix64: small, fast, and every input is a pure function of (seed, index).
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // below(): a value in [0, n), n > 0; modulo bias does not matter here.
    uint64_t below(uint64_t n) { return next() % n; }
    uint8_t byte() { return static_cast<uint8_t>(next()); }
};

struct Token {
    const char* bytes;
    size_t size;
};
// tok(): a token from a literal, without its terminating NUL (but keeping any inside).
template <size_t N>
constexpr Token tok(const char (&s)[N]) {
    return {s, N - 1};
}

// Pieces that parsers of text, format strings and binary headers react to.
constexpr Token TOKENS[] = {
    tok("{"), tok("}"), tok("{}"), tok("{{"), tok("}}"), tok("{:"), tok(":"), tok("#"), tok("x"), tok("X"),
    tok("?"), tok("<"), tok(">"), tok("^"), tok("+"), tok("-"), tok("0"), tok("1"), tok("9"), tok("."),
    tok("e"), tok("E"), tok("inf"), tok("nan"), tok("0x"), tok("\\"), tok("\""), tok("'"), tok("\n"),
    tok("\r\n"), tok("\t"), tok(" "), tok(","), tok("="), tok("/"), tok("\0"), tok("\x7f"),
    tok("\xc3\xa9"), tok("\xe2\x82\xac"), tok("\xf0\x9f\x98\x80"), tok("\xed\xa0\x80"), tok("\xef\xbb\xbf"),
    tok("\xf4\x90\x80\x80"), tok("\xc0\x80"), tok("\x80"), tok("\xbf"), tok("\xfe"), tok("\xff"),
    tok("\x7f" "ELF"), tok("18446744073709551615"), tok("-9223372036854775808"),
    tok("340282366920938463463374607431768211455"),
};
constexpr size_t TOKEN_COUNT = sizeof(TOKENS) / sizeof(TOKENS[0]);

// Lengths: mostly short (where parsers branch most), some long enough to cross buffer sizes.
size_t pick_length(Rng& rng, size_t max_len) {
    uint64_t bucket = rng.below(16);
    size_t cap;
    if (bucket < 3) cap = 8;
    else if (bucket < 9) cap = 64;
    else if (bucket < 14) cap = 512;
    else cap = max_len;
    cap = std::min(cap, max_len);
    return static_cast<size_t>(rng.below(cap + 1));
}

void push_utf8(std::vector<uint8_t>& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<uint8_t>(0xc0 | (c >> 6)));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<uint8_t>(0xe0 | (c >> 12)));
        out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<uint8_t>(0xf0 | (c >> 18)));
        out.push_back(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3f)));
    }
}

void mutate(Rng& rng, std::vector<uint8_t>& data, const std::vector<std::vector<uint8_t>>& corpus,
            size_t max_len) {
    uint64_t rounds = 1 + rng.below(8);
    for (uint64_t r = 0; r < rounds; ++r) {
        switch (rng.below(7)) {
        case 0:  // flip one bit
            if (!data.empty()) data[rng.below(data.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
            break;
        case 1:  // overwrite a byte
            if (!data.empty()) data[rng.below(data.size())] = rng.byte();
            break;
        case 2: {  // insert a token
            const Token& t = TOKENS[rng.below(TOKEN_COUNT)];
            size_t at = data.empty() ? 0 : rng.below(data.size() + 1);
            data.insert(data.begin() + static_cast<ptrdiff_t>(at), t.bytes, t.bytes + t.size);
            break;
        }
        case 3:  // erase a range
            if (!data.empty()) {
                size_t at = rng.below(data.size());
                size_t n = 1 + rng.below(std::min<size_t>(data.size() - at, 16));
                data.erase(data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + n));
            }
            break;
        case 4:  // truncate
            data.resize(data.empty() ? 0 : rng.below(data.size() + 1));
            break;
        case 5: {  // splice in part of another corpus entry
            const auto& other = corpus[rng.below(corpus.size())];
            if (!other.empty()) {
                size_t from = rng.below(other.size());
                size_t n = 1 + rng.below(other.size() - from);
                size_t at = data.empty() ? 0 : rng.below(data.size() + 1);
                data.insert(data.begin() + static_cast<ptrdiff_t>(at), other.begin() + static_cast<ptrdiff_t>(from),
                            other.begin() + static_cast<ptrdiff_t>(from + n));
            }
            break;
        }
        default:  // duplicate a range, which stresses length fields and nesting
            if (!data.empty()) {
                size_t at = rng.below(data.size());
                size_t n = 1 + rng.below(std::min<size_t>(data.size() - at, 64));
                std::vector<uint8_t> piece(data.begin() + static_cast<ptrdiff_t>(at),
                                           data.begin() + static_cast<ptrdiff_t>(at + n));
                data.insert(data.begin() + static_cast<ptrdiff_t>(at), piece.begin(), piece.end());
            }
            break;
        }
    }
    if (data.size() > max_len) data.resize(max_len);
}

// generate(): input number `index` of the pseudo-random sequence.
std::vector<uint8_t> generate(uint64_t seed, uint64_t index, size_t max_len,
                              const std::vector<std::vector<uint8_t>>& corpus) {
    Rng rng{seed ^ (index * 0xd1342543de82ef95ULL)};
    rng.next();
    std::vector<uint8_t> data;
    uint64_t kind = rng.below(corpus.empty() ? 5 : 7);
    if (kind >= 5) {
        data = corpus[rng.below(corpus.size())];
        mutate(rng, data, corpus, max_len);
        return data;
    }
    size_t len = pick_length(rng, max_len);
    data.reserve(len);
    switch (kind) {
    case 0:  // any bytes
        while (data.size() < len) data.push_back(rng.byte());
        break;
    case 1:  // printable ASCII, as text formats see it
        while (data.size() < len) data.push_back(static_cast<uint8_t>(0x20 + rng.below(0x5f)));
        break;
    case 2:  // tokens glued together
        while (data.size() < len) {
            const Token& t = TOKENS[rng.below(TOKEN_COUNT)];
            data.insert(data.end(), t.bytes, t.bytes + t.size);
        }
        break;
    case 3: {  // one byte repeated, with the odd exception
        uint8_t fill = rng.below(3) == 0 ? 0x00 : (rng.below(2) ? 0xff : rng.byte());
        data.assign(len, fill);
        if (len != 0 && rng.below(2)) data[rng.below(len)] = rng.byte();
        break;
    }
    default:  // well-formed UTF-8 with scalar values from every encoded length
        while (data.size() < len) {
            static constexpr uint32_t LIMITS[] = {0x80, 0x800, 0x10000, 0x110000};
            uint32_t c = static_cast<uint32_t>(rng.below(LIMITS[rng.below(4)]));
            if (c >= 0xd800 && c < 0xe000) c = 0xfffd;
            push_utf8(data, c);
        }
        break;
    }
    if (data.size() > max_len) data.resize(max_len);
    return data;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Corpus arguments: files as given, directories by their regular files in name order.
bool collect_inputs(const std::vector<std::string>& paths, std::vector<std::string>& files) {
    for (const std::string& path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            std::fprintf(stderr, "fuzz driver: %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            files.push_back(path);
            continue;
        }
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            std::fprintf(stderr, "fuzz driver: %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        std::vector<std::string> names;
        while (struct dirent* e = ::readdir(dir)) {
            std::string full = path + "/" + e->d_name;
            struct stat est;
            if (e->d_name[0] != '.' && ::stat(full.c_str(), &est) == 0 && S_ISREG(est.st_mode)) names.push_back(full);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        files.insert(files.end(), names.begin(), names.end());
    }
    return true;
}

bool parse_u64(const char* text, uint64_t& out) {
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0') return false;
    out = v;
    return true;
}

// The input being run, for the crash report. Written before each call, read only by the
// crash paths, which use nothing but async-signal-safe calls.
struct Current {
    const uint8_t* data = nullptr;
    size_t size = 0;
    char label[512] = {};
    char replay[1024] = {};
    char artifact[1024] = {};
};
Current g_current;
volatile sig_atomic_t g_reporting = 0;

void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}
void write_str(int fd, const char* s) { write_all(fd, s, std::strlen(s)); }

void report_crash() {
    if (g_reporting) return;
    g_reporting = 1;
    if (g_current.data == nullptr && g_current.size == 0 && g_current.label[0] == '\0') return;
    write_str(2, "\nfuzz driver: the target failed on ");
    write_str(2, g_current.label);
    write_str(2, "\nfuzz driver: replay with: ");
    write_str(2, g_current.replay);
    int fd = ::open(g_current.artifact, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        write_all(fd, reinterpret_cast<const char*>(g_current.data), g_current.size);
        ::close(fd);
        write_str(2, "\nfuzz driver: input written to ");
        write_str(2, g_current.artifact);
    }
    // The first bytes in hex, so a CI log alone shows the input.
    static const char HEX[] = "0123456789abcdef";
    char line[3 * 64 + 1];
    size_t n = g_current.size < 64 ? g_current.size : 64;
    for (size_t i = 0; i < n; ++i) {
        line[3 * i] = ' ';
        line[3 * i + 1] = HEX[g_current.data[i] >> 4];
        line[3 * i + 2] = HEX[g_current.data[i] & 15];
    }
    write_str(2, "\nfuzz driver: first bytes:");
    write_all(2, line, 3 * n);
    write_str(2, g_current.size > 64 ? " ...\n" : "\n");
}

void on_fatal_signal(int sig) {
    report_crash();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void install_crash_reporting() {
    if (__sanitizer_set_death_callback != nullptr) {
        // The sanitizer owns SIGSEGV and friends and prints the better report.
        __sanitizer_set_death_callback(report_crash);
    } else {
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) ::signal(sig, on_fatal_signal);
    }
    // A panic that escapes the target ends in abort(), which sanitizers leave alone.
    ::signal(SIGABRT, on_fatal_signal);
}

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

double now_seconds() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// run_one(): calls the target on a copy of exactly `data.size()` heap bytes.
void run_one(const std::vector<uint8_t>& data) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size()]);
    if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
    g_current.data = copy.get();
    g_current.size = data.size();
    LLVMFuzzerTestOneInput(copy.get(), data.size());
    g_current.data = nullptr;
    g_current.size = 0;
}

int usage(const char* argv0) {
    std::fprintf(stderr,
                 "usage: %s [--iterations=N] [--max-seconds=S] [--seed=S] [--max-len=N] [--only=I]\n"
                 "          [--artifact-dir=DIR] [FILE|DIR]...\n",
                 argv0);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);

    Options opt;
    if (const char* env = std::getenv("LUMO_FUZZ_ITERATIONS")) {
        if (!parse_u64(env, opt.iterations)) return usage(argv[0]);
    }
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        uint64_t v = 0;
        if (std::strncmp(a, "--iterations=", 13) == 0 && parse_u64(a + 13, v)) {
            opt.iterations = v;
        } else if (std::strncmp(a, "--max-seconds=", 14) == 0 && parse_u64(a + 14, v)) {
            opt.max_seconds = static_cast<double>(v);
        } else if (std::strncmp(a, "--seed=", 7) == 0 && parse_u64(a + 7, v)) {
            opt.seed = v;
        } else if (std::strncmp(a, "--max-len=", 10) == 0 && parse_u64(a + 10, v)) {
            opt.max_len = static_cast<size_t>(v);
        } else if (std::strncmp(a, "--only=", 7) == 0 && parse_u64(a + 7, v)) {
            opt.only = static_cast<int64_t>(v);
        } else if (std::strncmp(a, "--artifact-dir=", 15) == 0 && a[15] != '\0') {
            opt.artifact_dir = a + 15;
        } else if (a[0] == '-') {
            std::fprintf(stderr, "fuzz driver: unknown option %s\n", a);
            return usage(argv[0]);
        } else {
            opt.paths.emplace_back(a);
        }
    }

    std::vector<std::string> files;
    if (!collect_inputs(opt.paths, files)) return 2;
    std::vector<std::vector<uint8_t>> corpus;
    for (const std::string& f : files) {
        std::vector<uint8_t> data;
        if (!read_file(f, data)) {
            std::fprintf(stderr, "fuzz driver: cannot read %s\n", f.c_str());
            return 2;
        }
        corpus.push_back(std::move(data));
    }

    install_crash_reporting();
    const char* self = base_name(argv[0]);
    const double start = now_seconds();

    if (opt.only < 0) {
        for (size_t i = 0; i < corpus.size(); ++i) {
            std::snprintf(g_current.label, sizeof g_current.label, "corpus file %s (%zu bytes)", files[i].c_str(),
                          corpus[i].size());
            std::snprintf(g_current.replay, sizeof g_current.replay, "%s %s", argv[0], files[i].c_str());
            std::snprintf(g_current.artifact, sizeof g_current.artifact, "%s/crash-%s-corpus-%zu",
                          opt.artifact_dir.c_str(), self, i);
            run_one(corpus[i]);
        }
    }

    uint64_t first = opt.only >= 0 ? static_cast<uint64_t>(opt.only) : 0;
    uint64_t last = opt.only >= 0 ? first + 1 : opt.iterations;
    uint64_t ran = 0;
    bool timed_out = false;
    for (uint64_t i = first; i < last; ++i) {
        if (opt.only < 0 && (i & 63) == 0 && now_seconds() - start > opt.max_seconds) {
            timed_out = true;
            break;
        }
        std::vector<uint8_t> data = generate(opt.seed, i, opt.max_len, corpus);
        std::snprintf(g_current.label, sizeof g_current.label, "generated input %" PRIu64 " (%zu bytes, seed %#" PRIx64 ")",
                      i, data.size(), opt.seed);
        // The corpus shapes the generated inputs, so a replay passes the same files again.
        std::string replay = std::string(argv[0]) + " --seed=" + std::to_string(opt.seed) +
                             " --max-len=" + std::to_string(opt.max_len) + " --only=" + std::to_string(i);
        for (const std::string& p : opt.paths) replay += " " + p;
        std::snprintf(g_current.replay, sizeof g_current.replay, "%s", replay.c_str());
        std::snprintf(g_current.artifact, sizeof g_current.artifact, "%s/crash-%s-%" PRIu64, opt.artifact_dir.c_str(),
                      self, i);
        run_one(data);
        ++ran;
    }
    g_current.label[0] = '\0';

    std::printf("fuzz driver: %s ran %zu corpus files and %" PRIu64 " generated inputs in %.2f s%s\n", self,
                opt.only < 0 ? corpus.size() : size_t{0}, ran, now_seconds() - start,
                timed_out ? " (stopped at the time limit)" : "");
    return 0;
}
