// Runs a piece of code in a child process with its standard output and
// standard error captured together and optional standard input, for the record facility's paths that end the
// process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace recchild {

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
};

template <class F>
Outcome run(F&& body, std::string_view input = {}) {
    std::fflush(nullptr);
    int out_pipe[2], in_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(in_pipe) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(out_pipe[1], 2);
        ::dup2(in_pipe[0], 0);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        body();
        std::exit(0);
    }
    ::close(out_pipe[1]);
    ::close(in_pipe[0]);
    if (!input.empty()) {
        ssize_t w = ::write(in_pipe[1], input.data(), input.size());
        (void)w;
    }
    ::close(in_pipe[1]);
    Outcome o;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_pipe[0], buf, sizeof buf)) > 0) o.out.append(buf, static_cast<std::size_t>(n));
    ::close(out_pipe[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return o;
}

} // namespace recchild
