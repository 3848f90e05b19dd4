// Children of a test that start at the same moment: for the tests of the
// record stores and locks under concurrent processes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace svctest {

// Forks n children that wait on one gate and start together once all are
// forked; child k runs body(k) and ends with its result, without running the
// exit handlers of the parent's state it inherited. Returns the exit
// statuses in order (-1 for a child that did not exit normally).
template <class Body>
std::vector<int> run_together(int n, Body body) {
    int gate[2];
    if (pipe(gate) != 0) return {};
    std::vector<pid_t> pids;
    for (int k = 0; k < n; ++k) {
        pid_t pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) > 0) {
            }
            _exit(body(k));
        }
        pids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    std::vector<int> results;
    for (pid_t pid : pids) {
        int ws = 0;
        if (pid < 0 || waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws)) results.push_back(-1);
        else results.push_back(WEXITSTATUS(ws));
    }
    return results;
}

} // namespace svctest
