// The Linux layer of processes: a Command and the two ways of starting it (posix_spawnp when no
// code must run in the child, fork + exec otherwise), the child's Process with its waits and
// signals, and process descriptors (pidfds).
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/collections/btree/map.hpp>
#include <lumo/alloc/ffi/c_str.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/os/fd/owned.hpp>
#include <lumo/std/process/exit_status.hpp>
#include <lumo/std/sys/fd/unix.hpp>

#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::std::sys::process::unix {

using ::lumo::alloc::ffi::c_str::CString;
using ::lumo::alloc::vec::Vec;
using ffi::os_str::OsStr;
using ffi::os_str::OsString;
using fd::unix::FileDesc;
using os::fd::BorrowedFd;
using os::fd::OwnedFd;
using os::fd::RawFd;
using std::process::ExitStatus;

namespace pidfd {
// PidFd: an owned process descriptor; signals and waits through it are immune to pid reuse.
class LUMO_OWNER PidFd {
public:
    explicit PidFd(OwnedFd fd) : fd_(static_cast<OwnedFd&&>(fd)) {}
    // pid(): PIDFD_GET_INFO with PIDFD_INFO_PID; on kernels without it, `pidfd_getpid`.
    LUMO_API core::io::Result<i32> pid() const;
    LUMO_API core::io::Result<void> kill() const;
    LUMO_API core::io::Result<void> send_signal(i32 signal, bool process_group = false) const;
    // wait(), try_wait(): `waitid` P_PIDFD (WEXITED, and WNOHANG for try_wait).
    LUMO_API core::io::Result<ExitStatus> wait() const;
    LUMO_API core::io::Result<core::option::Option<ExitStatus>> try_wait() const;
    // waitid(): the state change seen, converted to a raw wait status; None for no change.
    LUMO_API core::io::Result<core::option::Option<ExitStatus>> waitid(i32 options) const;

    const OwnedFd& as_inner() const LUMO_LIFETIMEBOUND { return fd_; }
    OwnedFd into_inner() && { return static_cast<OwnedFd&&>(fd_); }
    BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return fd_.as_fd(); }
    RawFd as_raw_fd() const { return fd_.as_raw_fd(); }

private:
    OwnedFd fd_;
};
}  // namespace pidfd

namespace unix {
// Process: a child's pid, its process descriptor if any, and its status once reaped (later
// waits answer from it and signals are no longer sent, so a recycled pid is never hit).
class Process {
public:
    Process(i32 pid, core::option::Option<pidfd::PidFd> pidfd) : pid_(pid), pidfd_(static_cast<core::option::Option<pidfd::PidFd>&&>(pidfd)) {}
    Process(Process&&) noexcept = default;
    Process& operator=(Process&&) noexcept = default;

    i32 id() const { return pid_; }
    LUMO_API core::io::Result<void> send_signal(i32 signal);
    LUMO_API core::io::Result<void> send_process_group_signal(i32 signal);
    LUMO_API core::io::Result<ExitStatus> wait();
    LUMO_API core::io::Result<core::option::Option<ExitStatus>> try_wait();
    const core::option::Option<pidfd::PidFd>& pidfd() const LUMO_LIFETIMEBOUND { return pidfd_; }
    core::option::Option<pidfd::PidFd> take_pidfd() { return pidfd_.take(); }

private:
    i32 pid_;
    core::option::Option<pidfd::PidFd> pidfd_;
    core::option::Option<i32> status_;
};
}  // namespace unix

namespace common {

// CStringArray: owned NUL-terminated strings and the pointer array over them, always ending
// with a null pointer (argv and envp as exec takes them).
class LUMO_OWNER CStringArray {
public:
    CStringArray() { ptrs_.push(nullptr); }
    CStringArray(CStringArray&&) noexcept = default;
    CStringArray& operator=(CStringArray&&) noexcept = default;
    LUMO_API void push(CString item);
    void set(usize i, CString item) {
        ptrs_.as_mut_slice()[i] = item.as_ptr();
        items_.as_mut_slice()[i] = static_cast<CString&&>(item);
    }
    usize len() const { return items_.len(); }
    const CString& get(usize i) const LUMO_LIFETIMEBOUND { return items_.as_slice()[i]; }
    char* const* as_ptr() const LUMO_LIFETIMEBOUND { return const_cast<char* const*>(ptrs_.as_slice().data()); }

private:
    Vec<CString> items_;
    Vec<const char*> ptrs_;
};

// CommandEnv: the environment changes of a command, in name order; None means "remove".
class CommandEnv {
public:
    using Map = ::lumo::alloc::collections::btree::BTreeMap<OsString, core::option::Option<OsString>>;
    LUMO_API void set(OsStr key, OsStr value);
    LUMO_API void remove(OsStr key);
    void clear() {
        clear_ = true;
        vars_.clear();
    }
    bool does_clear() const { return clear_; }
    bool have_changed_path() const { return saw_path_ || clear_; }
    bool is_unchanged() const { return !clear_ && vars_.is_empty(); }
    const Map& vars() const LUMO_LIFETIMEBOUND { return vars_; }
    // capture(): the environment the child gets: the current one (unless cleared) with the
    // changes applied in name order.
    LUMO_API Map capture() const;

private:
    bool clear_ = false;
    bool saw_path_ = false;
    Map vars_;
};

// Stdio: what a stream of the child should be.
class Stdio {
public:
    enum class Kind : u8 { Inherit, Null, MakePipe, Fd, StaticFd };
    static Stdio inherit() { return Stdio(Kind::Inherit, -1); }
    static Stdio null() { return Stdio(Kind::Null, -1); }
    static Stdio make_pipe() { return Stdio(Kind::MakePipe, -1); }
    static Stdio fd(OwnedFd fd) { return Stdio(Kind::Fd, static_cast<OwnedFd&&>(fd).into_raw_fd()); }
    static Stdio static_fd(BorrowedFd fd) { return Stdio(Kind::StaticFd, fd.as_raw_fd()); }
    Stdio(Stdio&& o) noexcept : kind_(o.kind_), fd_(::std::exchange(o.fd_, -1)) {}
    Stdio& operator=(Stdio&& o) noexcept {
        if (this != &o) {
            Stdio old(static_cast<Stdio&&>(*this));
            kind_ = o.kind_;
            fd_ = ::std::exchange(o.fd_, -1);
        }
        return *this;
    }
    LUMO_API ~Stdio();
    Kind kind() const { return kind_; }
    RawFd raw_fd() const { return fd_; }

private:
    Stdio(Kind k, RawFd fd) : kind_(k), fd_(fd) {}
    Kind kind_;
    RawFd fd_;  // owned for Fd, borrowed for StaticFd
};

// ChildStdio: what the child's side of a stream becomes: inherited, a borrowed descriptor
// (Explicit), or one owned here and closed in the parent after spawning (Owned).
class ChildStdio {
public:
    enum class Kind : u8 { Inherit, Explicit, Owned };
    ChildStdio() = default;
    static ChildStdio explicit_(RawFd fd) { return ChildStdio(Kind::Explicit, fd); }
    static ChildStdio owned(FileDesc fd) { return ChildStdio(Kind::Owned, static_cast<FileDesc&&>(fd).into_raw_fd()); }
    ChildStdio(ChildStdio&& o) noexcept : kind_(o.kind_), fd_(::std::exchange(o.fd_, -1)) {}
    ChildStdio& operator=(ChildStdio&& o) noexcept {
        if (this != &o) {
            ChildStdio old(static_cast<ChildStdio&&>(*this));
            kind_ = o.kind_;
            fd_ = ::std::exchange(o.fd_, -1);
        }
        return *this;
    }
    LUMO_API ~ChildStdio();
    Kind kind() const { return kind_; }
    // fd(): the descriptor to put on 0, 1 or 2; None for Inherit.
    core::option::Option<RawFd> fd() const {
        if (kind_ == Kind::Inherit) return core::option::None;
        return fd_;
    }

private:
    ChildStdio(Kind k, RawFd fd) : kind_(k), fd_(fd) {}
    Kind kind_ = Kind::Inherit;
    RawFd fd_ = -1;
};

struct ChildPipes {
    ChildStdio stdin;
    ChildStdio stdout;
    ChildStdio stderr;
};

// StdioPipes: the parent's ends of the redirected streams.
struct StdioPipes {
    core::option::Option<FileDesc> stdin;
    core::option::Option<FileDesc> stdout;
    core::option::Option<FileDesc> stderr;
};

// PreExec: a callable run in the child after fork, before exec; it may be run by many spawns.
class PreExec {
public:
    template <class F>
        requires(!::std::is_same_v<::std::decay_t<F>, PreExec> && ::std::is_invocable_r_v<core::io::Result<void>, ::std::decay_t<F>&>)
    explicit PreExec(F&& f)
        : data_(::lumo::alloc::boxed::Box<::std::decay_t<F>>::new_(static_cast<F&&>(f)).into_raw()),
          vtable_(&VTABLE<::std::decay_t<F>>) {}
    PreExec(PreExec&& o) noexcept : data_(::std::exchange(o.data_, nullptr)), vtable_(o.vtable_) {}
    PreExec& operator=(PreExec&& o) noexcept {
        if (this != &o) {
            PreExec old(static_cast<PreExec&&>(*this));
            data_ = ::std::exchange(o.data_, nullptr);
            vtable_ = o.vtable_;
        }
        return *this;
    }
    ~PreExec() {
        if (data_ != nullptr) vtable_->drop(data_);
    }
    core::io::Result<void> operator()() const { return vtable_->call(data_); }

private:
    struct VTable {
        core::io::Result<void> (*call)(void* data);
        void (*drop)(void* data);
    };
    template <class F>
    static constexpr VTable VTABLE = {
        [](void* d) -> core::io::Result<void> { return (*static_cast<F*>(d))(); },
        [](void* d) { ::lumo::alloc::boxed::Box<F> b = ::lumo::alloc::boxed::Box<F>::from_raw(static_cast<F*>(d)); },
    };
    void* data_;
    const VTable* vtable_;
};

enum class ProgramKind : u8 { PathLookup, Relative, Absolute };

// SpawnResult: the child and the parent's ends of its streams.
struct Spawned {
    unix::Process process;
    StdioPipes pipes;
};

class Command {
public:
    LUMO_API explicit Command(OsStr program);
    Command(Command&&) noexcept = default;
    Command& operator=(Command&&) noexcept = default;

    LUMO_API void arg(OsStr arg);
    LUMO_API void set_arg_0(OsStr arg);
    void env_set(OsStr key, OsStr value) { env_.set(key, value); }
    void env_remove(OsStr key) { env_.remove(key); }
    void env_clear() { env_.clear(); }
    LUMO_API void cwd(OsStr dir);
    void uid(u32 id) { uid_ = id; }
    void gid(u32 id) { gid_ = id; }
    LUMO_API void groups(core::slice::Slice<u32> groups);
    LUMO_API void chroot(OsStr dir);
    void pgroup(i32 pgroup) { pgroup_ = pgroup; }
    void setsid(bool setsid) { setsid_ = setsid; }
    void create_pidfd(bool v) { create_pidfd_ = v; }
    void pre_exec(PreExec f) { closures_.push(static_cast<PreExec&&>(f)); }
    void stdin(Stdio s) { stdin_ = static_cast<Stdio&&>(s); }
    void stdout(Stdio s) { stdout_ = static_cast<Stdio&&>(s); }
    void stderr(Stdio s) { stderr_ = static_cast<Stdio&&>(s); }

    OsStr get_program() const LUMO_LIFETIMEBOUND { return OsStr::from_bytes(program_.as_bytes()); }
    ProgramKind program_kind() const { return program_kind_; }
    // get_arg(): argument i, 0 being args[0].
    OsStr get_arg(usize i) const LUMO_LIFETIMEBOUND { return OsStr::from_bytes(args_.get(i).as_bytes()); }
    usize arg_count() const { return args_.len(); }
    const CommandEnv& get_env() const LUMO_LIFETIMEBOUND { return env_; }
    core::option::Option<OsStr> get_current_dir() const LUMO_LIFETIMEBOUND {
        if (cwd_.is_none()) return core::option::None;
        return OsStr::from_bytes(cwd_.unwrap_unchecked().as_bytes());
    }
    core::option::Option<u32> get_uid() const { return uid_; }
    core::option::Option<u32> get_gid() const { return gid_; }
    const core::option::Option<Vec<u32>>& get_groups() const LUMO_LIFETIMEBOUND { return groups_; }
    core::option::Option<i32> get_pgroup() const { return pgroup_; }
    bool get_setsid() const { return setsid_; }
    bool get_create_pidfd() const { return create_pidfd_; }
    const core::option::Option<Stdio>& get_stdin() const LUMO_LIFETIMEBOUND { return stdin_; }
    const core::option::Option<Stdio>& get_stdout() const LUMO_LIFETIMEBOUND { return stdout_; }
    const core::option::Option<Stdio>& get_stderr() const LUMO_LIFETIMEBOUND { return stderr_; }
    bool saw_nul() const { return saw_nul_; }

    // spawn(): default is the Stdio of unset streams; an unset stdin is Null unless
    // needs_stdin.
    LUMO_API core::io::Result<Spawned> spawn(Stdio::Kind default_, bool needs_stdin);
    // exec(): replaces this process; returns only on failure.
    LUMO_API core::io::Error exec(Stdio::Kind default_);

private:
    CString to_cstring(OsStr s);
    struct Prepared;
    core::io::Result<core::option::Option<unix::Process>> posix_spawn(const ChildPipes& pipes, const CStringArray* envp);
    core::io::Result<unix::Process> fork_exec(const ChildPipes& pipes, const CStringArray* envp);
    core::io::Error do_exec(const ChildPipes& pipes, const CStringArray* envp);

    // First, so that it is set before the program is stored (to_cstring() may set it).
    bool saw_nul_ = false;
    CString program_;
    ProgramKind program_kind_;
    CStringArray args_;
    CommandEnv env_;
    core::option::Option<CString> cwd_;
    core::option::Option<u32> uid_;
    core::option::Option<u32> gid_;
    core::option::Option<Vec<u32>> groups_;
    core::option::Option<CString> chroot_;
    core::option::Option<i32> pgroup_;
    bool setsid_ = false;
    bool create_pidfd_ = false;
    Vec<PreExec> closures_;
    core::option::Option<Stdio> stdin_;
    core::option::Option<Stdio> stdout_;
    core::option::Option<Stdio> stderr_;
};

}  // namespace common
}  // namespace lumo::std::sys::process::unix

namespace lumo::inline LUMO_ABI::core::fmt {
// Inherit, Null, MakePipe, Fd(3), StaticFd(1).
template <>
struct Debug<::lumo::std::sys::process::unix::common::Stdio> {
    LUMO_API static Result fmt(const ::lumo::std::sys::process::unix::common::Stdio& s, Formatter& f);
};
// The shell-like line; {:#?} the structure.
template <>
struct Debug<::lumo::std::sys::process::unix::common::Command> {
    LUMO_API static Result fmt(const ::lumo::std::sys::process::unix::common::Command& c, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
