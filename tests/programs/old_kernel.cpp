// Runs the file layer on a "kernel" without statx and copy_file_range: a seccomp filter turns
// both system calls into SIGSYS, whose handler counts the call and makes it fail: statx with
// EPERM, as container filters refuse it (on ENOSYS the C library would emulate statx itself),
// copy_file_range with ENOSYS.
// `old_kernel statx` reports the metadata path, `old_kernel copy SRC DST` the copy path.
// Exit status 77: seccomp is not available here.
#include <lumo/std/fs/file.hpp>
#include <lumo/std/sys/io/kernel_copy.hpp>

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <string>

namespace {

// Changed in the signal handler and read by ordinary code; volatile makes each read fetch the
// current value.
volatile sig_atomic_t statx_calls = 0;
volatile sig_atomic_t copy_calls = 0;

// The kernel skips a trapped system call and delivers SIGSYS instead. Whatever the handler stores
// in the saved RAX becomes the call's return value once it returns, and the kernel's convention is
// a negated error number: -1 for EPERM, -38 for ENOSYS. The register name ties this to x86-64.
void on_sigsys(int, siginfo_t* info, void* ctx) {
    int error = ENOSYS;
    if (info->si_syscall == SYS_statx) {
        ++statx_calls;
        error = EPERM;
    }
    if (info->si_syscall == SYS_copy_file_range) ++copy_calls;
    static_cast<ucontext_t*>(ctx)->uc_mcontext.gregs[REG_RAX] = -error;
}

// The handler goes in before the filter, since an unhandled SIGSYS would kill the process. On
// false, errno still holds the failed step's error for main to print.
bool refuse_syscalls() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_sigsys;
    sa.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &sa, nullptr) != 0) return false;
    // Jump operands count the instructions to skip, so adding or removing one means recounting
    // them. A matching architecture skips the first ALLOW; statx skips 2 and copy_file_range skips
    // 1, both landing on TRAP. The architecture comes first because system call numbers differ
    // between architectures.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_copy_file_range, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    // The length is in instructions, not bytes: 8 here.
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without this flag an unprivileged process may not install a filter. Once installed, the
    // filter stays for the life of the process.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

std::string text(const lumo::core::io::Error& e) {
    struct Sink final : lumo::core::fmt::Write {
        std::string s;
        lumo::core::fmt::Result write_str(lumo::Str t) override {
            s.append(t.data(), t.len());
            return lumo::core::result::Ok();
        }
    } sink;
    (void)lumo::core::fmt::write<"{}">(sink, e);
    return sink.s;
}

int run_statx() {
    namespace fs = lumo::std::fs;
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char dir[] = "/tmp/lumo-old-kernel-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    std::string file = std::string(dir) + "/f", link = std::string(dir) + "/l";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || write(fd, "12345", 5) != 5) return 1;
    close(fd);
    // The target "f" is one byte and the file holds five, so the two lengths show whether the link
    // was followed.
    if (symlink("f", link.c_str()) != 0) return 1;
    auto m = fs::metadata(lumo::Str(file.data(), file.size())).unwrap();
    // Read after the first metadata call, so it shows the state that call left behind.
    printf("availability %d\n", lumo::std::sys::fs::unix::STATX_AVAILABILITY.load(lumo::core::sync::atomic::Ordering::Relaxed));
    printf("len %llu\n", static_cast<unsigned long long>(m.len()));
    auto c = m.created();
    printf("created: %s\n", c.is_ok() ? "present" : text(c.error_unchecked()).c_str());
    auto l = fs::symlink_metadata(lumo::Str(link.data(), link.size())).unwrap();
    printf("symlink len %llu\n", static_cast<unsigned long long>(l.len()));
    // Covers both lookups, so it also tells whether the second one tried statx again.
    printf("statx calls %d\n", static_cast<int>(statx_calls));
    // The directory must be empty before rmdir can remove it.
    unlink(link.c_str());
    unlink(file.c_str());
    rmdir(dir);
    return 0;
}

int run_copy(const char* src, const char* dst) {
    namespace cp = lumo::std::sys::io::kernel_copy;
    // The second round shows what the library remembers from the first. The call counter is not
    // reset, so it is a running total.
    for (int round = 0; round < 2; ++round) {
        int in = open(src, O_RDONLY | O_CLOEXEC);
        int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0) return 1;
        // As a whole-file copy would: the source's size as the limit.
        lumo::u64 size = static_cast<lumo::u64>(lseek(in, 0, SEEK_END));
        // Measuring the size moved the offset to the end; without going back, the copy would start
        // at end of file.
        lseek(in, 0, SEEK_SET);
        cp::CopyOutcome r = cp::copy_regular_files(in, out, size);
        printf("round %d: %s(%llu), state %d, copy_file_range calls %d\n", round,
               r.is_use_next_method() ? "UseNextMethod" : r.is_done() ? "Done" : "Failed",
               static_cast<unsigned long long>(r.count()),
               cp::COPY_FILE_RANGE_STATE.load(lumo::core::sync::atomic::Ordering::Relaxed), static_cast<int>(copy_calls));
        // The filter lets sendfile through. There is no rewind before it, so it continues from the
        // offsets the attempt above left; a refused copy_file_range moves none.
        cp::CopyOutcome s = cp::sendfile_splice(cp::SpliceMode::Sendfile, in, out, size);
        printf("round %d: sendfile %s(%llu)\n", round, s.is_done() ? "Done" : "other", static_cast<unsigned long long>(s.count()));
        close(in);
        close(out);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before any use of the library, so even its first attempt at either system call is
    // refused.
    if (!refuse_syscalls()) {
        printf("seccomp: %s\n", strerror(errno));
        return 77;
    }
    if (argc >= 2 && strcmp(argv[1], "statx") == 0) return run_statx();
    if (argc >= 4 && strcmp(argv[1], "copy") == 0) return run_copy(argv[2], argv[3]);
    return 2;
}
