/*
 * Runs a program under test as a child process inside a throwaway directory tree and gathers its
 * output and exit status. A temporary directory holds the tree and removes it at the end, and a
 * work zone lays out home, zone and tmp in it with the environment variables that point there. The
 * run forks, feeds standard input, then reads both output pipes under one deadline before it reaps
 * the child. Small helpers read and write whole files byte for byte and build paths.
 */
#include "kvxtest.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace kvxtest {

// Tries up to 100 random names. create_directory returns false for a name that already exists, so
// two tests never share a directory. An empty TMPDIR counts as unset.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    fs::path b = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        fs::path p = b / ("kvxt-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

// The error codes keep a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so that removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The iterator descends into a directory only on the next increment, so a locked directory
        // is opened up here before its entries are read.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Missing parent directories are made first; a bare file name has none and skips that step.
void write_file(const fs::path& p, std::string_view contents) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// Expects bare line feeds: "a\nb" becomes "a\r\nb", but a text already holding "\r\n" would get a
// second carriage return.
std::string crlf(std::string_view text) {
    std::string r;
    r.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') r += '\r';
        r += c;
    }
    return r;
}

std::string lib_path(const fs::path& p) {
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

WorkZone::WorkZone() {
    home = root.path() / "home";
    zone = root.path() / "zone";
    tmp = root.path() / "tmp";
    fs::create_directories(home / "config");
    fs::create_directories(zone);
    fs::create_directories(tmp);
    write_file(home / "config" / "environ.cfg", "");
    env["KVXHOME"] = home.string();
    env["KVXZONE"] = zone.string();
    env["KVXTMPDIR"] = tmp.string();
    env["ENVPATH"] = (home / "config").string();
}

// Sorted because directory iteration has no fixed order; subdirectories are listed by name but not
// entered.
std::vector<std::string> WorkZone::list(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Reads until end of file or an error, retrying only when a signal interrupts the read.
void drain(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

} // namespace

RunResult run_program(const std::string& program, const std::map<std::string, std::string>& env,
                      const fs::path& cwd, std::string_view stdin_text, int timeout_s) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (::pipe(out_pipe) || ::pipe(err_pipe) || ::pipe(in_pipe)) throw std::runtime_error("pipe");
    std::vector<std::string> envs;
    bool has_path = false;
    for (auto& [k, v] : env) {
        envs.push_back(k + "=" + v);
        if (k == "PATH") has_path = true;
    }
    // The child gets no other variable of the test process than those copied below, so PATH needs
    // a default.
    if (!has_path) envs.push_back("PATH=/usr/bin:/bin");
    // Keep the sanitizers' settings, so that a sanitizer build reports the same way.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep); v && !env.count(keep)) envs.push_back(std::string(keep) + "=" + v);
    // These pointers lead into the strings of envs, which must not grow or change from here until
    // execve.
    std::vector<char*> envp;
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = program;
    char* argv[] = {prog.data(), nullptr};

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // The child must drop its own copy of the write end of in_pipe, or it would never see end
        // of file on standard input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
        // _exit skips the exit handlers and buffered output inherited from the test process.
        // Status 126 means the directory change failed, 127 that execve did.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(prog.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Standard input is small in every test: write it whole, then close.
    {
        std::size_t off = 0;
        ::signal(SIGPIPE, SIG_IGN);
        // With SIGPIPE ignored, a child that closes its input early makes write fail, which ends
        // the loop instead of the test process.
        while (off < stdin_text.size()) {
            ssize_t n = ::write(in_pipe[1], stdin_text.data() + off, stdin_text.size() - off);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        ::close(in_pipe[1]);
    }
    RunResult r;
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    int open_fds = 2;
    while (open_fds > 0) {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        // One deadline for the whole reading phase, not for each poll: with 10 s allowed and 2500
        // ms gone, poll may wait 7500 ms.
        long left = static_cast<long>(timeout_s) * 1000 - elapsed;
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        int pr = ::poll(fds, 2, static_cast<int>(left));
        if (pr < 0 && errno == EINTR) continue;
        // After a poll timeout the next pass finds no time left and kills the child.
        if (pr <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too, since a closed pipe with nothing left may report only that; the
            // read then returns 0 and retires the descriptor. poll ignores the -1 entries.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    // Descriptors are still open here only after a timeout; this keeps what the child wrote before
    // it was killed.
    for (auto& f : fds)
        if (f.fd >= 0) {
            drain(f.fd, &f == &fds[0] ? r.out : r.err);
            ::close(f.fd);
        }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is folded into the status as shells do: a timeout's SIGKILL, 9, gives 137.
    if (WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.status = 128 + WTERMSIG(st);
    return r;
}

std::string program_path(std::string_view name) { return std::string(KVX_BIN_DIR) + "/" + std::string(name); }

fs::path data_path(std::string_view name) { return fs::path(KVX_TEST_DATA) / std::string(name); }

} // namespace kvxtest
