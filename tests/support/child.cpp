#include "support/child.hpp"

#include <lumo/std/io/stdio.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace lumo_test {

bool ChildResult::exited() const { return WIFEXITED(status); }
int ChildResult::exit_code() const { return WEXITSTATUS(status); }
bool ChildResult::signaled() const { return WIFSIGNALED(status); }
int ChildResult::signal() const { return WTERMSIG(status); }

namespace {
std::string drain(int fd) {
    std::string s;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}
}  // namespace

ChildResult run_child(const std::function<void()>& fn) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    fflush(nullptr);
    // Nothing buffered may be copied into the child and printed twice.
    (void)lumo::std::io::stdout().flush();
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        // Keep abort's core dump out of the way.
        signal(SIGABRT, SIG_DFL);
        // A panic reaching a noexcept frame (a destructor, say) ends in std::terminate; the C++
        // library's verbose handler does not expect a foreign exception there (it crashes on it
        // with clang's terminate landing pads), so the child simply aborts.
        std::set_terminate([] { std::abort(); });
        // A panic that reaches here ends the child as an uncaught one would (SIGABRT), without
        // unwinding into the parent's copy of the test runner.
        if (lumo::std::panic::catch_unwind([&] { fn(); }).is_err()) std::abort();
        fflush(nullptr);
        // What the runtime does at exit: standard output is flushed.
        lumo::std::io::cleanup();
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    ChildResult r;
    std::string o;
    std::thread t([&] { o = drain(out[0]); });
    r.err = drain(err[0]);
    t.join();
    r.out = std::move(o);
    close(out[0]);
    close(err[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

namespace {
// The end of the report the child's hook writes (a byte no panic message of the tests holds).
constexpr char REPORT_END = '\x1e';

// Runs fn in a child whose panic hook writes "panicked at LOC:\nMSG" and REPORT_END.
ChildResult run_reporting_child(const std::function<void()>& fn) {
    return run_child([&] {
        lumo::std::panic::set_hook([](const lumo::std::panic::PanicHookInfo& info) {
            std::string report = "panicked at ";
            const lumo::core::panic::Location& loc = info.location();
            report.append(loc.file().data(), loc.file().len());
            report += ":" + std::to_string(loc.line()) + ":" + std::to_string(loc.column()) + ":\n";
            lumo::Str msg = lumo::std::panicking::payload_as_str(info.payload());
            report.append(msg.data(), msg.len());
            report += REPORT_END;
            (void)!write(2, report.data(), report.size());
        });
        fn();
    });
}

// Splits "panicked at LOC:\nMSG" out of the child's first report.
bool parse_panic(const ChildResult& r, std::string* loc, std::string* msg) {
    if (!r.signaled() || r.signal() != SIGABRT) return false;
    const std::string head = "panicked at ";
    size_t at = r.err.find(head);
    if (at == std::string::npos) return false;
    size_t nl = r.err.find(":\n", at);
    size_t end = r.err.find(REPORT_END, at);
    if (nl == std::string::npos || end == std::string::npos || end < nl) return false;
    if (loc) *loc = r.err.substr(at + head.size(), nl - at - head.size());
    if (msg) *msg = r.err.substr(nl + 2, end - nl - 2);
    return true;
}
}  // namespace

std::optional<std::string> panic_message(const std::function<void()>& fn) {
    ChildResult r = run_reporting_child(fn);
    std::string msg;
    if (!parse_panic(r, nullptr, &msg)) return std::nullopt;
    return msg;
}

std::optional<std::string> panic_location(const std::function<void()>& fn) {
    ChildResult r = run_reporting_child(fn);
    std::string loc;
    if (!parse_panic(r, &loc, nullptr)) return std::nullopt;
    return loc;
}

std::string command_output(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

}  // namespace lumo_test
