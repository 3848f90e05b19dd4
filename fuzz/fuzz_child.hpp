// What the fuzz targets of readers that stop the program share: a scratch
// work zone made once per process, and a run of a reader in a forked child.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os.hpp"

namespace fuzzchild {

// The zone's directory name: a plain array, since it must outlive the
// statics that the exit removal runs after.
inline char g_root[] = "/tmp/fuzz_zone_XXXXXX";

// Makes root/home (with an empty config/environ.cfg), root/zone and root/tmp
// once, points KVXHOME, KVXZONE, KVXTMPDIR and ENVPATH at them and removes
// the tree at exit. Returns root.
inline const std::string& scratch_zone() {
    static std::string r = [] {
        if (!::mkdtemp(g_root)) std::abort();
        std::string d = g_root;
        for (const char* sub : {"/home", "/home/config", "/zone", "/tmp"}) ::mkdir((d + sub).c_str(), 0755);
        if (std::FILE* f = std::fopen((d + "/home/config/environ.cfg").c_str(), "wb")) std::fclose(f);
        plat::set_env("KVXHOME", (d + "/home").c_str());
        plat::set_env("KVXZONE", (d + "/zone").c_str());
        plat::set_env("KVXTMPDIR", (d + "/tmp").c_str());
        plat::set_env("ENVPATH", (d + "/home/config").c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_root, ec);
        });
        return d;
    }();
    return r;
}

// Writes a file of the given bytes.
inline void put(const std::string& path, const unsigned char* data, std::size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// The exit status of a child that came back from its body.
inline constexpr int BODY_RETURNED = 42;

// Runs body in a forked child with its output discarded and returns the
// child's exit status: BODY_RETURNED when the body came back, 0 for any stop
// of the program (which leaves at once: the fuzzer's own exit check would
// take it for a failure of the input). A signal in the child (a crash, a
// sanitizer report turned into an abort, or the alarm that cuts a hang)
// traps here, so that the fuzzer reports the input.
template <class Body>
int run_in_child(const Body& body, unsigned seconds = 20) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        __sanitizer_set_death_callback([] { std::abort(); });
        std::atexit([] { ::_exit(0); });
        std::signal(SIGALRM, SIG_DFL);
        ::alarm(seconds);
        body();
        ::_exit(BODY_RETURNED);
    }
    int ws = 0;
    if (::waitpid(pid, &ws, 0) != pid) return 0;
    if (WIFSIGNALED(ws)) __builtin_trap();
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 0;
}

} // namespace fuzzchild
