// Running programs: Command describes one (program, arguments, environment changes, working
// directory, streams, credentials, code to run in the child), spawn() starts it as a Child,
// and status() / output() run it to its end.
//
//   auto out = LUMO_TRY(lumo::std::process::Command("ls").arg("-l").output());
//
// spawn() takes posix_spawnp when no code must run in the child, and fork + exec otherwise (a
// uid, gid, groups, chroot or pre_exec; a changed PATH with a bare program name); the fork way
// reports the child's failure before exec as spawn()'s own error.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/io/read.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/process/exit_status.hpp>
#include <lumo/std/process/output.hpp>
#include <lumo/std/sys/fd/unix.hpp>
#include <lumo/std/sys/process/unix.hpp>

#include <utility>

namespace lumo::inline LUMO_ABI::std::process {

using ffi::os_str::OsStr;
using sys::fd::unix::FileDesc;
using sys::process::unix::common::CommandEnv;
using sys::process::unix::pidfd::PidFd;

// Stdio: what a stream of the child should be: inherit(), null(), piped(), or a descriptor.
class Stdio {
public:
    static Stdio inherit() { return Stdio(sys::process::unix::common::Stdio::inherit()); }
    static Stdio null() { return Stdio(sys::process::unix::common::Stdio::null()); }
    static Stdio piped() { return Stdio(sys::process::unix::common::Stdio::make_pipe()); }
    // from(): the child gets this descriptor (taken over, closed after the command).
    static Stdio from(os::fd::OwnedFd fd) { return Stdio(sys::process::unix::common::Stdio::fd(static_cast<os::fd::OwnedFd&&>(fd))); }
    static Stdio from(FileDesc fd) { return from(static_cast<FileDesc&&>(fd).into_inner()); }
    // from_static(): the child gets a duplicate of a descriptor that outlives the command.
    static Stdio from_static(os::fd::BorrowedFd fd) { return Stdio(sys::process::unix::common::Stdio::static_fd(fd)); }
    sys::process::unix::common::Stdio into_inner() && { return static_cast<sys::process::unix::common::Stdio&&>(inner_); }
    const sys::process::unix::common::Stdio& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }

private:
    explicit Stdio(sys::process::unix::common::Stdio s) : inner_(static_cast<sys::process::unix::common::Stdio&&>(s)) {}
    sys::process::unix::common::Stdio inner_;
};

// ChildStdin, ChildStdout, ChildStderr: the parent's ends of a child's piped streams.
class ChildStdin final : public core::io::Write {
public:
    explicit ChildStdin(FileDesc fd) : inner_(static_cast<FileDesc&&>(fd)) {}
    ChildStdin(ChildStdin&&) noexcept = default;
    ChildStdin& operator=(ChildStdin&&) noexcept = default;
    core::io::Result<usize> write(core::slice::Slice<u8> buf) override { return inner_.write(buf); }
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) override {
        return inner_.write_vectored(bufs);
    }
    bool is_write_vectored() const override { return true; }
    core::io::Result<void> flush() override { return core::result::Ok(); }
    const FileDesc& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    FileDesc into_inner() && { return static_cast<FileDesc&&>(inner_); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }

private:
    FileDesc inner_;
};

namespace detail {
// ChildReader: a child's stdout or stderr end.
class ChildReader : public ::lumo::alloc::io::Read {
public:
    explicit ChildReader(FileDesc fd) : inner_(static_cast<FileDesc&&>(fd)) {}
    ChildReader(ChildReader&&) noexcept = default;
    ChildReader& operator=(ChildReader&&) noexcept = default;
    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) override { return inner_.read(buf); }
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) override {
        return inner_.read_vectored(bufs);
    }
    core::io::Result<void> read_buf(core::io::BorrowedCursor cursor) override { return inner_.read_buf(cursor); }
    core::io::Result<usize> read_to_end(::lumo::alloc::vec::Vec<u8>& buf) override { return inner_.read_to_end(buf); }
    const FileDesc& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    FileDesc into_inner() && { return static_cast<FileDesc&&>(inner_); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }

private:
    FileDesc inner_;
};
}  // namespace detail

class ChildStdout final : public detail::ChildReader {
public:
    using ChildReader::ChildReader;
};
class ChildStderr final : public detail::ChildReader {
public:
    using ChildReader::ChildReader;
};

// Child: a running or finished child. Destroying it closes its pipe ends and process
// descriptor; it neither waits for nor kills the process.
class Child {
public:
    LUMO_API Child(sys::process::unix::unix::Process handle, sys::process::unix::common::StdioPipes pipes);
    Child(Child&&) noexcept = default;
    Child& operator=(Child&&) noexcept = default;

    core::option::Option<ChildStdin> stdin;
    core::option::Option<ChildStdout> stdout;
    core::option::Option<ChildStderr> stderr;

    u32 id() const { return static_cast<u32>(handle_.id()); }
    // kill(): SIGKILL; after the child was reaped, success without a signal.
    core::io::Result<void> kill() { return handle_.send_signal(9); }
    core::io::Result<void> send_signal(i32 signal) { return handle_.send_signal(signal); }
    core::io::Result<void> send_process_group_signal(i32 signal) { return handle_.send_process_group_signal(signal); }
    core::io::Result<void> kill_process_group() { return handle_.send_process_group_signal(9); }
    // wait(): closes the child's stdin first, so a child reading it to its end finishes.
    core::io::Result<ExitStatus> wait() {
        stdin.reset();
        return handle_.wait();
    }
    core::io::Result<core::option::Option<ExitStatus>> try_wait() { return handle_.try_wait(); }
    // wait_with_output(): closes stdin, reads stdout and stderr to their ends (both at once,
    // never blocking on one full pipe), then waits.
    LUMO_API core::io::Result<Output> wait_with_output() &&;
    // pidfd(): the process descriptor, or "no pidfd was created.".
    core::io::Result<const PidFd*> pidfd() const LUMO_LIFETIMEBOUND {
        if (handle_.pidfd().is_none()) return core::result::Err(core::io::Error(core::io::const_error::NO_PIDFD));
        return core::result::Ok(&handle_.pidfd().unwrap_unchecked());
    }
    // into_pidfd(): the descriptor (the pipe ends are closed); without one, the child back.
    core::result::Result<PidFd, Child> into_pidfd() && {
        if (handle_.pidfd().is_none()) return core::result::Err(static_cast<Child&&>(*this));
        return core::result::Ok(handle_.take_pidfd().unwrap_unchecked());
    }
    sys::process::unix::unix::Process& as_inner_mut() LUMO_LIFETIMEBOUND { return handle_; }

private:
    sys::process::unix::unix::Process handle_;
};

class Command {
public:
    explicit Command(OsStr program) : inner_(program) {}
    template <class P>
        requires requires(const P& p) { OsStr(p.as_os_str()); }
    explicit Command(const P& program) : inner_(program.as_os_str()) {}
    Command(Command&&) noexcept = default;
    Command& operator=(Command&&) noexcept = default;

    Command& arg(OsStr a) & {
        inner_.arg(a);
        return *this;
    }
    template <class P>
        requires requires(const P& p) { OsStr(p.as_os_str()); }
    Command& arg(const P& a) & {
        inner_.arg(a.as_os_str());
        return *this;
    }
    Command&& arg(OsStr a) && { return static_cast<Command&&>(arg(a)); }
    template <class I>
    Command& args(const I& list) & {
        for (const auto& a : list) arg(OsStr(a));
        return *this;
    }
    Command& arg0(OsStr a) & {
        inner_.set_arg_0(a);
        return *this;
    }
    Command& env(OsStr key, OsStr value) & {
        inner_.env_set(key, value);
        return *this;
    }
    Command&& env(OsStr key, OsStr value) && { return static_cast<Command&&>(env(key, value)); }
    Command& env_remove(OsStr key) & {
        inner_.env_remove(key);
        return *this;
    }
    Command& env_clear() & {
        inner_.env_clear();
        return *this;
    }
    Command& current_dir(OsStr dir) & {
        inner_.cwd(dir);
        return *this;
    }
    template <class P>
        requires requires(const P& p) { OsStr(p.as_os_str()); }
    Command& current_dir(const P& dir) & {
        inner_.cwd(dir.as_os_str());
        return *this;
    }
    Command& stdin(Stdio s) & {
        inner_.stdin(static_cast<Stdio&&>(s).into_inner());
        return *this;
    }
    Command& stdout(Stdio s) & {
        inner_.stdout(static_cast<Stdio&&>(s).into_inner());
        return *this;
    }
    Command& stderr(Stdio s) & {
        inner_.stderr(static_cast<Stdio&&>(s).into_inner());
        return *this;
    }
    Command&& stdout(Stdio s) && { return static_cast<Command&&>(stdout(static_cast<Stdio&&>(s))); }
    Command&& stderr(Stdio s) && { return static_cast<Command&&>(stderr(static_cast<Stdio&&>(s))); }
    Command&& stdin(Stdio s) && { return static_cast<Command&&>(stdin(static_cast<Stdio&&>(s))); }
    // Unix: credentials, process group, session, code run in the child before exec.
    Command& uid(u32 id) & {
        inner_.uid(id);
        return *this;
    }
    Command& gid(u32 id) & {
        inner_.gid(id);
        return *this;
    }
    Command& groups(core::slice::Slice<u32> g) & {
        inner_.groups(g);
        return *this;
    }
    Command& chroot(OsStr dir) & {
        inner_.chroot(dir);
        return *this;
    }
    Command& process_group(i32 pgroup) & {
        inner_.pgroup(pgroup);
        return *this;
    }
    Command& setsid(bool v) & {
        inner_.setsid(v);
        return *this;
    }
    Command& create_pidfd(bool v) & {
        inner_.create_pidfd(v);
        return *this;
    }
    // pre_exec(): `f` runs in the child after fork; it must only make calls that are safe
    // there (no locks, no allocation another thread may have been holding).
    template <class F>
    Command& pre_exec(F&& f) & {
        inner_.pre_exec(sys::process::unix::common::PreExec(static_cast<F&&>(f)));
        return *this;
    }

    OsStr get_program() const LUMO_LIFETIMEBOUND { return inner_.get_program(); }
    // get_args(): the arguments after args[0].
    ::lumo::alloc::vec::Vec<OsStr> get_args() const LUMO_LIFETIMEBOUND {
        ::lumo::alloc::vec::Vec<OsStr> v;
        for (usize i = 1; i < inner_.arg_count(); ++i) v.push(inner_.get_arg(i));
        return v;
    }
    // get_envs(): the recorded changes in name order (None: removed).
    const CommandEnv::Map& get_envs() const LUMO_LIFETIMEBOUND { return inner_.get_env().vars(); }
    // get_resolved_envs(): the environment the child would get.
    CommandEnv::Map get_resolved_envs() const { return inner_.get_env().capture(); }
    core::option::Option<OsStr> get_current_dir() const LUMO_LIFETIMEBOUND { return inner_.get_current_dir(); }

    // spawn(): unset streams are inherited.
    core::io::Result<Child> spawn() {
        auto s = LUMO_TRY(inner_.spawn(sys::process::unix::common::Stdio::Kind::Inherit, true));
        return core::result::Ok(Child(static_cast<sys::process::unix::unix::Process&&>(s.process),
                                      static_cast<sys::process::unix::common::StdioPipes&&>(s.pipes)));
    }
    // status(): spawn, close the child's stdin end, wait.
    core::io::Result<ExitStatus> status() {
        Child c = LUMO_TRY(spawn());
        return c.wait();
    }
    // output(): stdout and stderr piped and collected unless set; stdin Null unless set.
    core::io::Result<Output> output() {
        auto s = LUMO_TRY(inner_.spawn(sys::process::unix::common::Stdio::Kind::MakePipe, false));
        Child c(static_cast<sys::process::unix::unix::Process&&>(s.process),
                static_cast<sys::process::unix::common::StdioPipes&&>(s.pipes));
        return static_cast<Child&&>(c).wait_with_output();
    }
    // exec(): replaces this process with the program; returns only the error.
    core::io::Error exec() { return inner_.exec(sys::process::unix::common::Stdio::Kind::Inherit); }

    const sys::process::unix::common::Command& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }

private:
    sys::process::unix::common::Command inner_;
};

// read2(): reads both pipes to their ends without blocking on either (poll, non-blocking
// reads); both descriptors are closed when it returns.
LUMO_API core::io::Result<void> read2(FileDesc out_pipe, ::lumo::alloc::vec::Vec<u8>& out, FileDesc err_pipe,
                                      ::lumo::alloc::vec::Vec<u8>& err);

}  // namespace lumo::std::process

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Debug<::lumo::std::process::Command> {
    static Result fmt(const ::lumo::std::process::Command& c, Formatter& f) {
        return Debug<::lumo::std::sys::process::unix::common::Command>::fmt(c.as_inner(), f);
    }
};
template <>
struct Debug<::lumo::std::process::Stdio> {
    static Result fmt(const ::lumo::std::process::Stdio& s, Formatter& f) {
        return Debug<::lumo::std::sys::process::unix::common::Stdio>::fmt(s.as_inner(), f);
    }
};
template <>
struct Debug<::lumo::std::process::ChildStdin> {
    static Result fmt(const ::lumo::std::process::ChildStdin&, Formatter& f) { return f.write_str(Str("ChildStdin { .. }")); }
};
template <>
struct Debug<::lumo::std::process::ChildStdout> {
    static Result fmt(const ::lumo::std::process::ChildStdout&, Formatter& f) { return f.write_str(Str("ChildStdout { .. }")); }
};
template <>
struct Debug<::lumo::std::process::ChildStderr> {
    static Result fmt(const ::lumo::std::process::ChildStderr&, Formatter& f) { return f.write_str(Str("ChildStderr { .. }")); }
};
// Child { stdin: None, stdout: Some(ChildStdout { .. }), stderr: None, .. }
template <>
struct Debug<::lumo::std::process::Child> {
    static Result fmt(const ::lumo::std::process::Child& c, Formatter& f) {
        return f.debug_struct("Child")
            .field("stdin", c.stdin)
            .field("stdout", c.stdout)
            .field("stderr", c.stderr)
            .finish_non_exhaustive();
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
