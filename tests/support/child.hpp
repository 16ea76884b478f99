// Running a piece of a test in a child process: for aborts, panics that end the process, and
// anything else that ends it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumo_test {

struct ChildResult {
    int status = 0;  // as waitpid reports it
    std::string out;
    std::string err;

    bool exited() const;
    int exit_code() const;
    bool signaled() const;
    int signal() const;
};

// run_child(): runs fn in a forked child with stdout and stderr captured; the child exits 0
// when fn returns and aborts (SIGABRT) when a panic unwinds out of fn.
ChildResult run_child(const std::function<void()>& fn);

// panic_message(): runs fn in a child whose panic hook reports the panic in a form of its own;
// when fn panicked, the message (the payload's text).
std::optional<std::string> panic_message(const std::function<void()>& fn);

// command_output(): what a shell command wrote to its standard output (empty when it could
// not be started).
std::string command_output(const std::string& cmd);

// panic_location(): the "FILE:LINE:COL" a panic reported, when fn panicked.
std::optional<std::string> panic_location(const std::function<void()>& fn);

}  // namespace lumo_test
