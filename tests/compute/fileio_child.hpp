// Runs a piece of code that ends the process in a forked child, with its
// standard output and standard error caught in files, and gives back the
// exit status and both texts.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "kvxtest.hpp"

namespace fileio_test {

struct ChildResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

inline ChildResult run_child(const kvxtest::TempDir& dir, const std::function<void()>& body) {
    std::string out_path = dir.str() + "/child.out";
    std::string err_path = dir.str() + "/child.err";
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0) ::_exit(99);
        ::dup2(o, 1);
        ::dup2(e, 2);
        body();
        std::fflush(stdout);
        ::_exit(98);  // the body was expected to end the process
    }
    ChildResult r;
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.out = kvxtest::read_file(out_path);
    r.err = kvxtest::read_file(err_path);
    return r;
}

} // namespace fileio_test
