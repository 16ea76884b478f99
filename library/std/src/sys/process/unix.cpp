// Starting programs: building the command, the posix_spawnp way and the fork way, the child's
// steps before exec, and waiting for and signalling children.
#include <lumo/alloc/io/error.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/sys/env/unix.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/panicking/panic_count.hpp>
#include <lumo/std/sys/process/unix.hpp>
#include <std/src/sys/pal/unix/init.hpp>

#include <errno.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds a command, starts it and looks after the child. Command and CommandEnv collect the
// settings; spawn and exec then turn them into C arrays and child-side streams. spawn tries
// posix_spawn first, and an answer of None there means "use fork_exec", where the child runs
// do_exec and reports a failed exec over a socket. Both ways end in a Process, which waits and
// signals through a process descriptor if it has one, by pid otherwise, and remembers the exit
// status once reaped. The Debug code at the end prints a command as a shell-like line or as a
// struct.
extern "C" char** environ;

// Entry points that only newer C libraries have; null when absent.
extern "C" int posix_spawn_file_actions_addchdir_np(posix_spawn_file_actions_t*, const char*) __attribute__((weak));
extern "C" int pidfd_spawnp(int*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                            char* const[], char* const[]) __attribute__((weak));
extern "C" int pidfd_getpid(int) __attribute__((weak));

namespace lumo::inline LUMO_ABI::std::sys::process::unix {

using core::option::None;
using core::option::Option;
using core::result::Err;
using core::result::Ok;
using std::io::from_errno;
using std::io::from_os_code;

namespace {

// The parent's environment, read from `environ` while the environment's read lock is held, so
// that no thread changes it while it is copied or while a child is created.
using EnvReadGuard = ::lumo::std::sys::env::unix::EnvReadGuard;
// Only a pointer into the live environment: callers hold an EnvReadGuard for as long as they use
// it.
char** parent_environ() { return environ; }

constexpr unsigned long PIDFD_GET_INFO = 0xc040ff0bul;
constexpr u64 PIDFD_INFO_PID = 1;
constexpr u64 PIDFD_INFO_EXIT = 8;
constexpr unsigned PIDFD_SIGNAL_PROCESS_GROUP = 4;
#ifndef P_PIDFD
constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);
#endif

// The kernel's struct pidfd_info (first version, 64 bytes).
struct PidfdInfo {
    // Works in both directions: the caller sets the bits of the fields it wants, and the kernel
    // answers with the bits of those it filled in. A bit that is missing afterwards means that its
    // field holds nothing.
    u64 mask;
    u64 cgroupid;
    u32 pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    i32 exit_code;
};
// The ioctl request number carries the size of the struct (0x40 = 64 in 0xc040ff0b), so a struct
// of another size would no longer match the request.
static_assert(sizeof(PidfdInfo) == 64);

// Made as a raw system call, so no wrapper in the C library is needed. Failure is -1 with the
// reason in errno.
int sys_pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int sys_pidfd_send_signal(int fd, int sig, unsigned flags) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, flags));
}

}  // namespace

// ---- process descriptors ----------------------------------------------------------------

namespace pidfd {

// Asks the kernel by ioctl first. EINVAL or ENOTTY is taken to mean that the request is not known,
// and then the C library's pidfd_getpid is tried if it is there. Any other error is returned as it
// is.
core::io::Result<i32> PidFd::pid() const {
    PidfdInfo info{};
    info.mask = PIDFD_INFO_PID;
    if (::ioctl(as_raw_fd(), PIDFD_GET_INFO, &info) == 0) return Ok(static_cast<i32>(info.pid));
    // Kept in a local because the calls below can overwrite errno, while the last return still
    // needs the first error.
    int e = errno;
    if ((e == EINVAL || e == ENOTTY) && pidfd_getpid != nullptr) {
        int pid = pidfd_getpid(as_raw_fd());
        if (pid == -1) return Err(from_errno());
        return Ok(static_cast<i32>(pid));
    }
    return Err(from_os_code(e));
}

core::io::Result<void> PidFd::kill() const { return send_signal(SIGKILL); }

core::io::Result<void> PidFd::send_signal(i32 signal, bool process_group) const {
    if (sys_pidfd_send_signal(as_raw_fd(), signal, process_group ? PIDFD_SIGNAL_PROCESS_GROUP : 0) == -1)
        return Err(from_errno());
    return Ok();
}

// Waits through the descriptor and turns the siginfo answer into the status format that waitpid
// gives, so that ExitStatus has one raw form whichever way the child was waited for. None comes
// back only when WNOHANG was asked for and the child is still running.
core::io::Result<Option<ExitStatus>> PidFd::waitid(i32 options) const {
    // Zeroed before the call: with WNOHANG and nothing to report waitid also returns 0, and a
    // si_pid of 0 is then the only sign that no child was found.
    siginfo_t info;
    ::memset(&info, 0, sizeof info);
    for (;;) {
        if (::waitid(P_PIDFD, static_cast<id_t>(as_raw_fd()), &info, options) == 0) break;
        int e = errno;
        if (e == EINTR) continue;
        if (e == ECHILD) {
            // Reaped elsewhere: the kernel may still know how it ended.
            PidfdInfo pi{};
            // PIDFD_INFO_EXIT must be looked at again after the ioctl, since the call can succeed
            // without having an exit status to give. exit_code is already in the raw wait format
            // and needs no conversion.
            pi.mask = PIDFD_INFO_EXIT;
            if (::ioctl(as_raw_fd(), PIDFD_GET_INFO, &pi) == 0 && (pi.mask & PIDFD_INFO_EXIT) != 0)
                return Ok(Option<ExitStatus>(ExitStatus::from_raw(pi.exit_code)));
        }
        // Returns the error of waitid, not that of the ioctl: e was saved before the second call.
        return Err(from_os_code(e));
    }
    if (info.si_pid == 0) return Ok(Option<ExitStatus>(None));
    const i32 st = info.si_status;
    i32 raw;
    // Rebuilds the wait status by hand. Exit code 3 gives 0x0300, death by signal 9 gives 0x0009,
    // signal 11 with a core dump gives 11 | 0x80 = 0x8b, and a stop by signal 19 gives 0x1300 +
    // 0x7f = 0x137f. A continued child is 0xffff.
    switch (info.si_code) {
        case CLD_EXITED: raw = (st << 8) & 0xffff; break;
        case CLD_KILLED: raw = st; break;
        case CLD_DUMPED: raw = st | 0x80; break;
        case CLD_TRAPPED:
        case CLD_STOPPED: raw = ((st << 8) & 0xffff) + 0x7f; break;
        case CLD_CONTINUED: raw = 0xffff; break;
        default:
            core::panicking::panic(
                "internal error: entered unreachable code: waitid() should only return the above codes", LUMO_HERE);
    }
    return Ok(Option<ExitStatus>(ExitStatus::from_raw(raw)));
}

// Without WNOHANG the call blocks until the child has ended, so None would break the contract of
// waitid and is treated as a bug.
core::io::Result<ExitStatus> PidFd::wait() const {
    Option<ExitStatus> s = LUMO_TRY(waitid(WEXITED));
    if (s.is_none())
        core::panicking::panic("internal error: entered unreachable code: waitid with WEXITED should not return None",
                               LUMO_HERE);
    return Ok(s.unwrap_unchecked());
}

core::io::Result<Option<ExitStatus>> PidFd::try_wait() const { return waitid(WEXITED | WNOHANG); }

}  // namespace pidfd

// ---- the child -------------------------------------------------------------------------

namespace unix {

// Once the status is known the child has been reaped and its pid may belong to another process, so
// nothing is sent and the call counts as a success. The descriptor is preferred to the pid because
// it keeps naming the same process.
core::io::Result<void> Process::send_signal(i32 signal) {
    if (status_.is_some()) return Ok();
    if (pidfd_.is_some()) return pidfd_.unwrap_unchecked().send_signal(signal);
    if (::kill(pid_, signal) == -1) return Err(from_errno());
    return Ok();
}

core::io::Result<void> Process::send_process_group_signal(i32 signal) {
    if (status_.is_some()) return Ok();
    if (pidfd_.is_some()) return pidfd_.unwrap_unchecked().send_signal(signal, true);
    // The child's pid is used as the group id, so this reaches a group only if the child leads
    // one, for example after being started with a pgroup of 0.
    if (::killpg(pid_, signal) == -1) return Err(from_errno());
    return Ok();
}

// A child can be reaped only once, so the first status is stored and later calls answer from it.
// Storing it also turns the two signal methods into no-ops.
core::io::Result<ExitStatus> Process::wait() {
    if (status_.is_some()) return Ok(ExitStatus::from_raw(status_.unwrap_unchecked()));
    if (pidfd_.is_some()) {
        ExitStatus s = LUMO_TRY(pidfd_.unwrap_unchecked().wait());
        status_ = s.into_raw();
        return Ok(s);
    }
    int st = 0;
    // A signal handler that runs during the wait interrupts it with EINTR. The child is then still
    // unreaped, so the wait starts again.
    while (::waitpid(pid_, &st, 0) == -1) {
        if (errno != EINTR) return Err(from_errno());
    }
    status_ = st;
    return Ok(ExitStatus::from_raw(st));
}

// Like wait but with WNOHANG: None means still running, and status_ stays empty so that a later
// call asks again.
core::io::Result<Option<ExitStatus>> Process::try_wait() {
    if (status_.is_some()) return Ok(Option<ExitStatus>(ExitStatus::from_raw(status_.unwrap_unchecked())));
    if (pidfd_.is_some()) {
        Option<ExitStatus> s = LUMO_TRY(pidfd_.unwrap_unchecked().try_wait());
        if (s.is_some()) status_ = s.unwrap_unchecked().into_raw();
        return Ok(s);
    }
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0) return Ok(Option<ExitStatus>(None));
    if (r == -1) return Err(from_errno());
    status_ = st;
    return Ok(Option<ExitStatus>(ExitStatus::from_raw(st)));
}

}  // namespace unix

// ---- building a command ------------------------------------------------------------------

namespace common {

// Keeps two parallel lists: items_ owns the strings and ptrs_ is the null-terminated array handed
// to exec. ptrs_ must already hold its final null, or len() - 1 would wrap round. Pushing b onto
// {a, null} gives {a, b}, then {a, b, null}. The pointer is taken before the item is moved and
// relies on the move leaving the characters where they are.
void CStringArray::push(CString item) {
    // The terminating null moves one place on: it is overwritten and pushed again.
    ptrs_.as_mut_slice()[ptrs_.len() - 1] = item.as_ptr();
    ptrs_.push(nullptr);
    items_.push(static_cast<CString&&>(item));
}

namespace {
bool is_path(OsStr key) { return key == Str("PATH"); }
OsString owned(OsStr s) { return OsString::from(s); }
}  // namespace

// Records a change and does not touch the parent's environment. Naming PATH sets saw_path_, which
// neither set nor remove takes back, even if the value ends up the same.
void CommandEnv::set(OsStr key, OsStr value) {
    if (is_path(key)) saw_path_ = true;
    (void)vars_.insert(owned(key), Option<OsString>(owned(value)));
}

void CommandEnv::remove(OsStr key) {
    if (is_path(key)) saw_path_ = true;
    // When the child starts from an empty environment there is nothing inherited to hide, so
    // dropping our own entry is enough. Otherwise a None is stored as a marker, which capture uses
    // to delete the inherited variable.
    if (clear_) {
        (void)vars_.remove(key);
    } else {
        (void)vars_.insert(owned(key), Option<OsString>(None));
    }
}

// Starts from the parent's variables, unless clear_ is set, and then applies the recorded changes,
// so those win over inherited values. The None markers are used up here: each value in the result
// is a Some, which capture_env relies on.
CommandEnv::Map CommandEnv::capture() const {
    Map result;
    if (!clear_) {
        EnvReadGuard guard = ::lumo::std::sys::env::unix::env_read_lock();
        for (char** p = parent_environ(); p != nullptr && *p != nullptr; ++p) {
            const u8* entry = reinterpret_cast<const u8*>(*p);
            const usize len = ::strlen(*p);
            // An empty entry has no name, and the search below starts at the second byte with len
            // - 1, which would wrap for a length of 0.
            if (len == 0) continue;
            // A leading '=' belongs to the name.
            const void* eq = ::memchr(entry + 1, '=', len - 1);
            if (eq == nullptr) continue;
            // The length of the name. For "=C:=x" the search skips the first byte and finds the
            // '=' at 3, so the name is "=C:" and the value is the remaining 5 - 3 - 1 = 1 byte,
            // "x".
            const usize k = static_cast<usize>(static_cast<const u8*>(eq) - entry);
            (void)result.insert(owned(OsStr::from_bytes(core::slice::Slice<u8>(entry, k))),
                          Option<OsString>(owned(OsStr::from_bytes(core::slice::Slice<u8>(entry + k + 1, len - k - 1)))));
        }
    }
    for (auto [key, value] : vars_.iter()) {
        if (value.is_some()) {
            (void)result.insert(owned(key.as_os_str()), Option<OsString>(owned(value.unwrap_unchecked().as_os_str())));
        } else {
            (void)result.remove(key);
        }
    }
    return result;
}

// Only the Fd kind owns its descriptor. A StaticFd is borrowed and stays open.
Stdio::~Stdio() {
    if (kind_ == Kind::Fd && fd_ != -1) ::close(fd_);
}

// Closes pipe ends, /dev/null and duplicates that setup_one made. A descriptor passed on with
// explicit_ still belongs to the Stdio it came from and is left open here.
ChildStdio::~ChildStdio() {
    if (kind_ == Kind::Owned && fd_ != -1) ::close(fd_);
}

// A C string cannot hold a zero byte. Instead of failing at once, the builder methods store a
// placeholder and set saw_nul_; spawn and exec check that flag first and return COMMAND_NUL, so
// the placeholder is never executed, though Debug output can show it.
CString Command::to_cstring(OsStr s) {
    auto r = CString::new_(s.as_bytes());
    if (r.is_ok()) return static_cast<CString&&>(r.value_unchecked());
    saw_nul_ = true;
    return CString::new_(Str("<string-with-nul>")).unwrap();
}

// Any slash in the name turns off the PATH search: "ls" is looked up, "/bin/ls" is absolute and
// "./ls" or "bin/ls" is relative. An empty name counts as PathLookup and skips memchr. The program
// is also pushed as args[0], so the list always has an entry for set_arg_0 to replace.
Command::Command(OsStr program) : program_(to_cstring(program)) {
    core::slice::Slice<u8> b = program.as_bytes();
    const void* slash = b.len() == 0 ? nullptr : ::memchr(b.data(), '/', b.len());
    if (slash == nullptr) program_kind_ = ProgramKind::PathLookup;
    else if (b.data()[0] == '/') program_kind_ = ProgramKind::Absolute;
    else program_kind_ = ProgramKind::Relative;
    args_.push(program_);
}

void Command::arg(OsStr arg) { args_.push(to_cstring(arg)); }
// Changes only what the child sees as its own name. program_, which decides what gets executed, is
// left alone.
void Command::set_arg_0(OsStr arg) { args_.set(0, to_cstring(arg)); }
void Command::cwd(OsStr dir) { cwd_ = to_cstring(dir); }
void Command::chroot(OsStr dir) { chroot_ = to_cstring(dir); }
void Command::groups(core::slice::Slice<u32> groups) {
    Vec<u32> v;
    for (u32 g : groups) v.push(g);
    groups_ = static_cast<Vec<u32>&&>(v);
}

// ---- spawning ------------------------------------------------------------------------------

namespace {

// PIDFD_SUPPORT: 0 not probed; 1 pidfd_spawnp usable; 2 a descriptor needs the fork way;
// 3 process descriptors are unavailable.
u8 PIDFD_SUPPORT = 0;

// Opened only for the direction in which the child uses it, and close-on-exec: the child keeps
// just the copy that dup2 places at 0, 1 or 2.
core::io::Result<void> open_null(bool readable, ChildStdio& child) {
    int fd;
    do {
        fd = ::open("/dev/null", (readable ? O_RDONLY : O_WRONLY) | O_CLOEXEC, 0666);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) return Err(from_errno());
    child = ChildStdio::owned(FileDesc::from_raw_fd(fd, LUMO_HERE));
    return Ok();
}

// Prepares one stream. child receives what will be put at 0, 1 or 2, and parent receives our end
// if a pipe is made; both stay untouched for Inherit. readable is seen from the child, so it is
// true for stdin. default_ must not be Fd or StaticFd, because those cases read the descriptor out
// of set.
core::io::Result<void> setup_one(const Option<Stdio>& set, Stdio::Kind default_, bool readable, ChildStdio& child,
                                 Option<FileDesc>& parent) {
    const Stdio::Kind kind = set.is_some() ? set.unwrap_unchecked().kind() : default_;
    switch (kind) {
        case Stdio::Kind::Inherit: return Ok();
        case Stdio::Kind::Null: return open_null(readable, child);
        case Stdio::Kind::MakePipe: {
            int fds[2];
            // Both ends are close-on-exec so that no started program keeps a stray copy. A
            // leftover write end in the child would keep it from ever seeing the end of its own
            // stdin.
            if (::pipe2(fds, O_CLOEXEC) == -1) return Err(from_errno());
            // Both ends are wrapped before anything else is done, so each has an owner that closes
            // it.
            FileDesc reader = FileDesc::from_raw_fd(fds[0], LUMO_HERE);
            FileDesc writer = FileDesc::from_raw_fd(fds[1], LUMO_HERE);
            if (readable) {
                child = ChildStdio::owned(static_cast<FileDesc&&>(reader));
                parent = static_cast<FileDesc&&>(writer);
            } else {
                child = ChildStdio::owned(static_cast<FileDesc&&>(writer));
                parent = static_cast<FileDesc&&>(reader);
            }
            return Ok();
        }
        case Stdio::Kind::Fd:
        case Stdio::Kind::StaticFd: {
            const RawFd fd = set.unwrap_unchecked().raw_fd();
            // Above 2 the descriptor can be used in place, since no dup2 of another stream lands
            // on it. A StaticFd is always duplicated, whatever its number, and the duplicate is
            // what gets closed later.
            if (kind == Stdio::Kind::Fd && fd > 2) {
                child = ChildStdio::explicit_(fd);
                return Ok();
            }
            // Descriptors 0 to 2 would be overwritten by another stream's dup2: move it above.
            int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (dup == -1) return Err(from_errno());
            child = ChildStdio::owned(FileDesc::from_raw_fd(dup, LUMO_HERE));
            return Ok();
        }
    }
    return Ok();
}

// parse_libc_version(): the C library's "major.minor" is at least 2.24.
bool libc_at_least_2_24() {
    // Reads the digits before and after the first dot and ignores the rest. The parts are compared
    // as numbers, so "2.9" is older than 2.24 while "2.31" and "3.0" pass. Text of another form
    // counts as too old.
    const char* v = ::gnu_get_libc_version();
    if (v == nullptr) return false;
    unsigned major = 0, minor = 0;
    const char* p = v;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') major = major * 10 + static_cast<unsigned>(*p++ - '0');
    if (*p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') minor = minor * 10 + static_cast<unsigned>(*p++ - '0');
    return major > 2 || (major == 2 && minor >= 24);
}

// write_fatal(): a fatal message from the child, where nothing else may be trusted.
[[noreturn]] void child_fatal(const char* msg, usize len) {
    (void)!::write(2, msg, len);
    ::abort();
}

// send_pidfd(): the child's process descriptor to the parent (none if pidfd_open fails).
void send_pidfd(int sock) {
    // Runs in the forked child, which opens a descriptor for itself. If that fails a message is
    // still sent, just without control data, because the parent waits for exactly this message
    // before it reads the exec result.
    int fd = sys_pidfd_open(::getpid());
    char cmsg_buf[CMSG_SPACE(sizeof(int))];
    ::memset(cmsg_buf, 0, sizeof cmsg_buf);
    struct iovec iov = {nullptr, 0};
    struct msghdr msg;
    ::memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fd >= 0) {
        msg.msg_control = cmsg_buf;
        msg.msg_controllen = sizeof cmsg_buf;
        struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        ::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t r;
    do {
        r = ::sendmsg(sock, &msg, MSG_EOR);
    } while (r == -1 && errno == EINTR);
    // The message carries no ordinary data, so success is a return of exactly 0; anything else is
    // fatal.
    if (r != 0) {
        static const char M[] = "fatal runtime error: failed to communicate with parent process. ";
        (void)!::write(2, M, sizeof M - 1);
        // The result in Debug form, written by hand: nothing may allocate here.
        char tail[64];
        // 64 bytes are enough: the longer texts take 15 and 14 characters, and a long needs at
        // most 20 with its sign.
        usize n = 0;
        auto put = [&](const char* t) {
            while (*t != 0) tail[n++] = *t++;
        };
        long v = r == -1 ? errno : static_cast<long>(r);
        put(r == -1 ? "Err(Os { code: " : "Ok(");
        char digits[24];
        int d = 0;
        if (v < 0) {
            tail[n++] = '-';
            v = -v;
        }
        // Digits come out lowest first: 32 is stored as '2', '3' and copied backwards as "32". The
        // do loop makes sure that 0 still gives one digit.
        do {
            digits[d++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (d > 0) tail[n++] = digits[--d];
        put(r == -1 ? " }), aborting\n" : "), aborting\n");
        child_fatal(tail, n);
    }
}

// recv_pidfd(): the descriptor the child sent, if any.
Option<pidfd::PidFd> recv_pidfd(int sock) {
    // Aligned as a cmsghdr because CMSG_FIRSTHDR reads the buffer through that type.
    alignas(struct cmsghdr) char cmsg_buf[CMSG_SPACE(sizeof(int))];
    struct iovec iov = {nullptr, 0};
    struct msghdr msg;
    ::memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cmsg_buf;
    msg.msg_controllen = sizeof cmsg_buf;
    ssize_t r;
    do {
        // MSG_CMSG_CLOEXEC marks the received descriptor close-on-exec as it arrives, so another
        // thread that starts a program at that moment does not pass it on.
        r = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
    } while (r == -1 && errno == EINTR);
    // An error, or a message without control data, means that there is no descriptor. That is not
    // a failure of the spawn: Process then works by pid.
    if (r == -1 || msg.msg_controllen < sizeof(struct cmsghdr)) return None;
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
    if (c == nullptr || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len != CMSG_LEN(sizeof(int)))
        return None;
    int fd;
    ::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    return pidfd::PidFd(OwnedFd::from_raw_fd(fd, LUMO_HERE));
}

// wait_or_panic(): reaps the child in the report-protocol failure paths.
void wait_or_panic(unix::Process& p) {
    if (p.wait().is_err()) core::panicking::panic("wait() should either return Ok or panic", LUMO_HERE);
}

// capture_env(): the environment the child gets, only when it differs from ours; each entry
// "name=value". An entry holding a zero byte is left out, and the answer is true.
bool capture_env(const CommandEnv& env, Option<CStringArray>& out) {
    // Leaving out empty tells the callers to use the parent's environ as it stands, without
    // copying it.
    if (env.is_unchanged()) return false;
    bool saw_nul = false;
    CStringArray arr;
    CommandEnv::Map vars = env.capture();
    for (auto [key, value] : vars.iter()) {
        Vec<u8> entry;
        entry.extend_from_slice(key.as_bytes());
        entry.push(u8('='));
        entry.extend_from_slice(value.unwrap_unchecked().as_bytes());
        auto c = CString::new_(static_cast<Vec<u8>&&>(entry));
        if (c.is_err()) {
            saw_nul = true;
            // The loop goes on with the other entries, but a true answer makes spawn and exec
            // refuse the command, so the shortened list is never used.
            continue;
        }
        arr.push(static_cast<CString&&>(c.value_unchecked()));
    }
    out = static_cast<CStringArray&&>(arr);
    return saw_nul;
}

}  // namespace

// Checks for zero bytes before any descriptor is opened, sets up the three streams and then picks
// the way to start. envp and pipes are locals that both ways only borrow, so they must outlive the
// calls below. An error at any step closes the pipe ends made so far.
core::io::Result<Spawned> Command::spawn(Stdio::Kind default_, bool needs_stdin) {
    Option<CStringArray> envp;
    const bool env_nul = capture_env(env_, envp);
    if (saw_nul_ || env_nul) return Err(core::io::Error(core::io::const_error::COMMAND_NUL));

    // 2. The streams; ChildPipes closes the Owned child sides when this returns.
    ChildPipes pipes;
    StdioPipes ours;
    // When the caller has no need of stdin, an unset stdin becomes /dev/null, so the child does
    // not read from the parent's input.
    const Stdio::Kind stdin_default = needs_stdin ? default_ : Stdio::Kind::Null;
    LUMO_TRY(setup_one(stdin_, stdin_default, true, pipes.stdin, ours.stdin));
    LUMO_TRY(setup_one(stdout_, default_, false, pipes.stdout, ours.stdout));
    LUMO_TRY(setup_one(stderr_, default_, false, pipes.stderr, ours.stderr));

    const CStringArray* env = envp.is_some() ? &envp.unwrap_unchecked() : nullptr;
    Option<unix::Process> spawned = LUMO_TRY(posix_spawn(pipes, env));
    // Only None leads on to fork_exec. A real error has already been returned, so a program that
    // could not be started is not tried a second time.
    if (spawned.is_some()) return Ok(Spawned{static_cast<unix::Process&&>(spawned.unwrap_unchecked()), static_cast<StdioPipes&&>(ours)});
    unix::Process p = LUMO_TRY(fork_exec(pipes, env));
    return Ok(Spawned{static_cast<unix::Process&&>(p), static_cast<StdioPipes&&>(ours)});
}

// Returns None when the command needs something this way does not offer, and an error when
// starting was tried and failed. The checks come before any spawn attributes are created, so going
// back to fork_exec costs little.
core::io::Result<Option<unix::Process>> Command::posix_spawn(const ChildPipes& pipes, const CStringArray* envp) {
    using R = Option<unix::Process>;
    if (uid_.is_some() || gid_.is_some()) return Ok(R(None));
    // posix_spawnp searches the PATH of the calling process. If the command changes PATH, a bare
    // name has to be looked up in the new one, which do_exec does by replacing environ before
    // execvp.
    if (env_.have_changed_path() && program_kind_ == ProgramKind::PathLookup) return Ok(R(None));
    // Closures are our own code that must run inside the child, and spawn actions cannot call
    // them.
    if (!closures_.is_empty() || groups_.is_some() || chroot_.is_some()) return Ok(R(None));
    if (!libc_at_least_2_24()) return Ok(R(None));
    if (cwd_.is_some() && posix_spawn_file_actions_addchdir_np == nullptr) return Ok(R(None));

    bool want_pidfd = false;
    if (create_pidfd_) {
        if (PIDFD_SUPPORT == 2) return Ok(R(None));
        // Probed once with a descriptor for our own process, and the answer is kept in
        // PIDFD_SUPPORT for later spawns.
        if (PIDFD_SUPPORT == 0) {
            int fd = sys_pidfd_open(::getpid());
            if (fd == -1) {
                int e = errno;
                // Lack of memory or of free descriptors may pass, so it is reported and not
                // remembered as missing support.
                if (e == ENOMEM || e == ENFILE || e == EMFILE) return Err(from_os_code(e));
                PIDFD_SUPPORT = 3;
            } else {
                pidfd::PidFd probe(OwnedFd::from_raw_fd(fd, LUMO_HERE));
                if (pidfd_spawnp == nullptr) {
                    PIDFD_SUPPORT = 2;
                    return Ok(R(None));
                }
                // pidfd_spawnp returns only a descriptor, so it is of use only if a pid can be
                // read back from one. If not, the fork way is taken, where fork itself gives the
                // pid.
                auto pid = probe.pid();
                if (pid.is_err()) {
                    PIDFD_SUPPORT = 2;
                    return Ok(R(None));
                }
                const i32 self = ::getpid();
                const i32 got = pid.value_unchecked();
                if (got != self) {
                    const core::fmt::Arguments msg = core::fmt::format_args<"sanity check">();
                    core::panicking::assert_failed_inner(core::panicking::AssertKind::Eq, &got, &core::fmt::debug_erased<i32>,
                                                         &self, &core::fmt::debug_erased<i32>, &msg, LUMO_HERE);
                }
                PIDFD_SUPPORT = 1;
            }
        }
        // In state 3 the child is still started, just without a descriptor.
        want_pidfd = PIDFD_SUPPORT == 1;
    }

    posix_spawnattr_t attrs;
    posix_spawn_file_actions_t actions;
    int rc = ::posix_spawnattr_init(&attrs);
    if (rc != 0) return Err(from_os_code(rc));
    rc = ::posix_spawn_file_actions_init(&actions);
    if (rc != 0) {
        ::posix_spawnattr_destroy(&attrs);
        return Err(from_os_code(rc));
    }
    // Declared only after both init calls have succeeded, so each return below destroys two
    // initialised objects. The earlier failure path has to destroy attrs by itself.
    struct Cleanup {
        posix_spawnattr_t* a;
        posix_spawn_file_actions_t* f;
        ~Cleanup() {
            ::posix_spawn_file_actions_destroy(f);
            ::posix_spawnattr_destroy(a);
        }
    } cleanup{&attrs, &actions};

    const ChildStdio* streams[3] = {&pipes.stdin, &pipes.stdout, &pipes.stderr};
    for (int i = 0; i < 3; ++i) {
        Option<RawFd> fd = streams[i]->fd();
        if (fd.is_none()) continue;
        // With a pipe end at 7 for stdout this becomes dup2(7, 1) in the child. The copy is not
        // close-on-exec and survives, while 7 itself closes at exec. Inherited streams have no
        // descriptor here and are skipped.
        rc = ::posix_spawn_file_actions_adddup2(&actions, fd.unwrap_unchecked(), i);
        if (rc != 0) return Err(from_os_code(rc));
    }
    if (cwd_.is_some()) {
        rc = posix_spawn_file_actions_addchdir_np(&actions, cwd_.unwrap_unchecked().as_ptr());
        if (rc != 0) return Err(from_os_code(rc));
    }
    short flags = 0;
    if (pgroup_.is_some()) {
        rc = ::posix_spawnattr_setpgroup(&attrs, pgroup_.unwrap_unchecked());
        if (rc != 0) return Err(from_os_code(rc));
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // Unless the program chose its SIGPIPE disposition, the runtime's ignoring it is not
    // passed on: the child starts at the default.
    if (!::lumo::std::sys::pal::unix::sigpipe_explicitly_set()) {
        sigset_t set;
        ::sigemptyset(&set);
        ::sigaddset(&set, SIGPIPE);
        rc = ::posix_spawnattr_setsigdefault(&attrs, &set);
        if (rc != 0) return Err(from_os_code(rc));
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    if (setsid_) flags |= POSIX_SPAWN_SETSID;
    // The flags are collected first and set in one call, since a group or signal set stored in
    // attrs has no effect without its flag.
    rc = ::posix_spawnattr_setflags(&attrs, flags);
    if (rc != 0) return Err(from_os_code(rc));

    // Held until the function returns, because without an envp the parent's own array is read
    // while the child is being created.
    EnvReadGuard guard = ::lumo::std::sys::env::unix::env_read_lock();
    char* const* env = envp != nullptr ? envp->as_ptr() : parent_environ();
    if (want_pidfd) {
        int fd = -1;
        rc = pidfd_spawnp(&fd, program_.as_ptr(), &actions, &attrs, args_.as_ptr(), env);
        // The C library has the function but the kernel lacks what it needs. No child was started,
        // so falling back is possible, and state 2 sends later requests straight to the fork way.
        if (rc == ENOSYS) {
            PIDFD_SUPPORT = 2;
            return Ok(R(None));
        }
        if (rc != 0) return Err(from_os_code(rc));
        pidfd::PidFd pfd(OwnedFd::from_raw_fd(fd, LUMO_HERE));
        auto pid = pfd.pid();
        if (pid.is_err()) {
            return Err(::lumo::alloc::io::error::new_(pid.error_unchecked().kind(),
                                                       Str("pidfd_spawnp succeeded but the child's PID could not be obtained")));
        }
        return Ok(R(unix::Process(pid.value_unchecked(), Option<pidfd::PidFd>(static_cast<pidfd::PidFd&&>(pfd)))));
    }
    pid_t pid = 0;
    rc = ::posix_spawnp(&pid, program_.as_ptr(), &actions, &attrs, args_.as_ptr(), env);
    // posix_spawnp returns the error code itself, so rc is used and not errno.
    if (rc != 0) return Err(from_os_code(rc));
    return Ok(R(unix::Process(pid, None)));
}

// Applies the settings to the current process and replaces it, so it returns only on failure. It
// serves both the forked child and exec, where it runs in the caller's own process: apart from
// environ, steps done before a failure are not undone.
core::io::Error Command::do_exec(const ChildPipes& pipes, const CStringArray* envp) {
    const ChildStdio* streams[3] = {&pipes.stdin, &pipes.stdout, &pipes.stderr};
    for (int i = 0; i < 3; ++i) {
        Option<RawFd> fd = streams[i]->fd();
        if (fd.is_none()) continue;
        while (::dup2(fd.unwrap_unchecked(), i) == -1) {
            if (errno != EINTR) return from_errno();
        }
    }
    // Groups come first, then the gid, then the uid: once setuid has given up the old user's
    // privileges, the process may no longer be allowed to change its groups.
    if (groups_.is_some()) {
        const Vec<u32>& g = groups_.unwrap_unchecked();
        if (::setgroups(g.len(), reinterpret_cast<const gid_t*>(g.as_slice().data())) == -1) return from_errno();
    }
    if (gid_.is_some() && ::setgid(gid_.unwrap_unchecked()) == -1) return from_errno();
    if (uid_.is_some()) {
        // Drop the supplementary groups of the old user; not being allowed to is no failure.
        if (groups_.is_none() && ::setgroups(0, nullptr) == -1 && errno != EPERM) return from_errno();
        if (::setuid(uid_.unwrap_unchecked()) == -1) return from_errno();
    }
    if (chroot_.is_some() && ::chroot(chroot_.unwrap_unchecked().as_ptr()) == -1) return from_errno();
    // After chroot, so an absolute directory is looked up inside the new root.
    if (cwd_.is_some() && ::chdir(cwd_.unwrap_unchecked().as_ptr()) == -1) return from_errno();
    if (pgroup_.is_some() && ::setpgid(0, pgroup_.unwrap_unchecked()) == -1) return from_errno();
    if (setsid_ && ::setsid() == -1) return from_errno();
    if (!::lumo::std::sys::pal::unix::sigpipe_explicitly_set() && ::signal(SIGPIPE, SIG_DFL) == SIG_ERR) return from_errno();
    // Run in order after the ids, directory and streams are in place, so the closures see the
    // child's final state. The first one that fails stops the start, and its error is reported as
    // if exec had failed.
    for (const PreExec& f : closures_) {
        auto r = f();
        if (r.is_err()) return static_cast<core::io::Error&&>(r.error_unchecked());
    }
    // execvp takes both the environment and the PATH to search from environ, so the new array is
    // put there for the call. It is put back on failure because envp belongs to the caller and,
    // after exec, the process carries on.
    char** old = environ;
    if (envp != nullptr) environ = const_cast<char**>(envp->as_ptr());
    ::execvp(program_.as_ptr(), args_.as_ptr());
    int e = errno;
    environ = old;
    return from_os_code(e);
}

// Forks, then learns over a socket whether exec worked. Both ends are close-on-exec: a successful
// exec closes the child's end and the parent reads end of file, while a failure sends 8 bytes
// first. A packet socket keeps the optional descriptor message and the error report apart.
core::io::Result<unix::Process> Command::fork_exec(const ChildPipes& pipes, const CStringArray* envp) {
    int socks[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socks) == -1) return Err(from_errno());
    OwnedFd parent_end = OwnedFd::from_raw_fd(socks[0], LUMO_HERE);
    OwnedFd child_end = OwnedFd::from_raw_fd(socks[1], LUMO_HERE);
    pid_t pid;
    {
        // Held across fork so that the child's copy of the environment is not caught halfway
        // through a change by another thread.
        EnvReadGuard guard = ::lumo::std::sys::env::unix::env_read_lock();
        pid = ::fork();
        if (pid == 0) {
            // Any panic from here on must abort, never unwind into the parent's code.
            panicking::panic_count::GLOBAL_PANIC_COUNT.fetch_or(panicking::panic_count::ABORT_ALL_BIT,
                                                                core::sync::atomic::Ordering::Relaxed);
            ::close(static_cast<OwnedFd&&>(parent_end).into_raw_fd());
            if (create_pidfd_) send_pidfd(child_end.as_raw_fd());
            core::io::Error err = do_exec(pipes, envp);
            Option<i32> code = err.os_code();
            // An error without a system code, such as one a closure may return, is sent as 22, so
            // the parent then sees code 22 and not the original error.
            const u32 c = code.is_some() ? static_cast<u32>(code.unwrap_unchecked()) : 22u;
            // Code 2 travels as 0, 0, 0, 2, 'N', 'O', 'E', 'X': the highest byte first, then a
            // mark that lets the parent check the message.
            const u8 bytes[8] = {u8(c >> 24), u8(c >> 16), u8(c >> 8), u8(c), 'N', 'O', 'E', 'X'};
            if (::write(child_end.as_raw_fd(), bytes, 8) != 8) {
                static const char M[] = "fatal runtime error: assertion failed: output.write(&bytes).is_ok(), aborting\n";
                child_fatal(M, sizeof M - 1);
            }
            ::_exit(1);
        }
    }
    if (pid == -1) return Err(from_errno());
    { OwnedFd closing = static_cast<OwnedFd&&>(child_end); }
    Option<pidfd::PidFd> pfd = None;
    // Must match the child's send_pidfd, which depends on the same flag: this takes the first
    // packet, so that the recv below gets the exec report.
    if (create_pidfd_) pfd = recv_pidfd(parent_end.as_raw_fd());
    unix::Process p(pid, static_cast<Option<pidfd::PidFd>&&>(pfd));

    u8 buf[8];
    ssize_t n;
    for (;;) {
        n = ::recv(parent_end.as_raw_fd(), buf, sizeof buf, 0);
        if (n != -1 || errno != EINTR) break;
    }
    if (n == -1) {
        core::io::Error e = from_errno();
        wait_or_panic(p);
        core::panicking::panic_fmt(core::fmt::format_args<"the CLOEXEC pipe failed: {:?}">(e), LUMO_HERE);
    }
    // End of file without a report: exec closed the child's end.
    if (n == 0) return Ok(static_cast<unix::Process&&>(p));
    if (n == 8) {
        // The child exits after its report. It is reaped here because the caller gets only an
        // error and no Process to wait on.
        wait_or_panic(p);
        if (::memcmp(buf + 4, "NOEX", 4) != 0) {
            core::slice::Slice<u8> bytes(buf, 8);
            core::panicking::panic_fmt(core::fmt::format_args<"Validation on the CLOEXEC pipe failed: {:?}">(bytes),
                                       LUMO_HERE);
        }
        const i32 code = static_cast<i32>((u32(buf[0]) << 24) | (u32(buf[1]) << 16) | (u32(buf[2]) << 8) | u32(buf[3]));
        return Err(from_os_code(code));
    }
    wait_or_panic(p);
    core::panicking::panic("short read on the CLOEXEC pipe", LUMO_HERE);
}

// Replaces the calling process, so a return always carries an error. Unlike spawn, an unset stdin
// takes default_ like the other two streams.
core::io::Error Command::exec(Stdio::Kind default_) {
    Option<CStringArray> envp;
    const bool env_nul = capture_env(env_, envp);
    if (saw_nul_ || env_nul) return core::io::Error(core::io::const_error::COMMAND_NUL);
    ChildPipes pipes;
    StdioPipes ours;
    auto r = setup_one(stdin_, default_, true, pipes.stdin, ours.stdin);
    if (r.is_ok()) r = setup_one(stdout_, default_, false, pipes.stdout, ours.stdout);
    if (r.is_ok()) r = setup_one(stderr_, default_, false, pipes.stderr, ours.stderr);
    if (r.is_err()) return static_cast<core::io::Error&&>(r.error_unchecked());
    // Covers the time in which do_exec has environ pointing at the new array, as well as the read
    // of the inherited one.
    EnvReadGuard guard = ::lumo::std::sys::env::unix::env_read_lock();
    return do_exec(pipes, envp.is_some() ? &envp.unwrap_unchecked() : nullptr);
}

}  // namespace common
}  // namespace lumo::std::sys::process::unix

namespace lumo::inline LUMO_ABI::core::fmt {

using ::lumo::std::sys::process::unix::common::Command;
using ::lumo::std::sys::process::unix::common::Stdio;

Result Debug<Stdio>::fmt(const Stdio& s, Formatter& f) {
    switch (s.kind()) {
        case Stdio::Kind::Inherit: return f.write_str(Str("Inherit"));
        case Stdio::Kind::Null: return f.write_str(Str("Null"));
        case Stdio::Kind::MakePipe: return f.write_str(Str("MakePipe"));
        case Stdio::Kind::Fd: {
            const i32 fd = s.raw_fd();
            return f.debug_tuple_field1_finish("Fd", fd);
        }
        case Stdio::Kind::StaticFd: {
            const i32 fd = s.raw_fd();
            return f.debug_tuple_field1_finish("StaticFd", fd);
        }
    }
    return result::Ok();
}

namespace {
// The arguments after args[0] as a list of quoted strings.
struct ArgList {
    const Command* c;
};
Result arg_list_fmt(const void* p, Formatter& f) {
    const Command& c = *static_cast<const ArgList*>(p)->c;
    auto list = f.debug_list();
    // Starts at index 0, so args[0] is part of the list as well.
    for (usize i = 0; i < c.arg_count(); ++i) list.entry(c.get_arg(i));
    return list.finish();
}
// Wraps the pointer so that env_fmt can be passed through DebugRef as an untyped pointer with its
// function, as ArgList is. DebugRef is given the address of a local, which lives until the struct
// is finished.
struct EnvView {
    const ::lumo::std::sys::process::unix::common::CommandEnv* env;
};
Result env_fmt(const void* p, Formatter& f) {
    const auto& env = *static_cast<const EnvView*>(p)->env;
    const bool clear = env.does_clear();
    return f.debug_struct("CommandEnv").field("clear", clear).field("vars", env.vars()).finish();
}
}  // namespace

// The alternate form lists the fields, leaving out options that were not set. The plain form reads
// like a shell line: directory /tmp, A set to 1 and the program ls with -l give cd "/tmp" && A="1"
// "ls" "-l".
Result Debug<Command>::fmt(const Command& c, Formatter& f) {
    if (f.alternate()) {
        auto s = f.debug_struct("Command");
        s.field("program", c.get_program());
        ArgList args{&c};
        s.field("args", DebugRef(&args, arg_list_fmt));
        EnvView env{&c.get_env()};
        if (!c.get_env().is_unchanged()) s.field("env", DebugRef(&env, env_fmt));
        if (c.get_current_dir().is_some()) s.field("cwd", c.get_current_dir().unwrap_unchecked());
        if (c.get_uid().is_some()) s.field("uid", c.get_uid().unwrap_unchecked());
        if (c.get_gid().is_some()) s.field("gid", c.get_gid().unwrap_unchecked());
        if (c.get_groups().is_some()) s.field("groups", c.get_groups().unwrap_unchecked());
        if (c.get_stdin().is_some()) s.field("stdin", c.get_stdin().unwrap_unchecked());
        if (c.get_stdout().is_some()) s.field("stdout", c.get_stdout().unwrap_unchecked());
        if (c.get_stderr().is_some()) s.field("stderr", c.get_stderr().unwrap_unchecked());
        if (c.get_pgroup().is_some()) s.field("pgroup", c.get_pgroup().unwrap_unchecked());
        const bool pidfd = c.get_create_pidfd();
        s.field("create_pidfd", pidfd);
        return s.finish();
    }
    if (c.get_current_dir().is_some()) LUMO_TRY(write<"cd {:?} && ">(f.sink(), c.get_current_dir().unwrap_unchecked()));
    const auto& env = c.get_env();
    if (env.does_clear()) {
        LUMO_TRY(f.write_str(Str("env -i ")));
    } else {
        bool any_removed = false;
        for (auto [key, value] : env.vars().iter()) {
            if (value.is_some()) continue;
            // The word env is written once, before the first removed variable: removing A and B
            // gives "env -u A -u B ".
            if (!any_removed) LUMO_TRY(f.write_str(Str("env ")));
            any_removed = true;
            LUMO_TRY(write<"-u {} ">(f.sink(), key.as_os_str()));
        }
    }
    for (auto [key, value] : env.vars().iter()) {
        if (value.is_none()) continue;
        LUMO_TRY(write<"{}={:?} ">(f.sink(), key.as_os_str(), value.unwrap_unchecked().as_os_str()));
    }
    // The real program is shown in brackets only when set_arg_0 made args[0] differ from it, since
    // the line would otherwise hide what is run.
    if (!(c.get_program() == c.get_arg(0))) LUMO_TRY(write<"[{:?}] ">(f.sink(), c.get_program()));
    LUMO_TRY(write<"{:?}">(f.sink(), c.get_arg(0)));
    for (usize i = 1; i < c.arg_count(); ++i) LUMO_TRY(write<" {:?}">(f.sink(), c.get_arg(i)));
    return result::Ok();
}

}  // namespace lumo::core::fmt
