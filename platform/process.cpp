/*
 * Keeps the exit handlers by stage and runs them for three ways out: the normal exit through
 * atexit, end_process, and a floating-point trap in on_fpe. The flags in one shared Handlers
 * object keep these ways from entering each other. The library form is a separate process-wide
 * setting held here.
 */
#include "platform/process.hpp"

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

LibraryForm g_form = LibraryForm::Current;

struct Handlers {
    std::vector<void (*)()> stage[4];
    bool registered = false;
    bool running = false;
    bool exiting = false;
};

Handlers& handlers() {
    static Handlers h;
    return h;
}

void exit_routine() {
    handlers().exiting = true;
    run_exit_handlers();
}

void write_all(const char* s) {
    std::size_t n = std::strlen(s);
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void on_fpe(int, siginfo_t* info, void*) {
    const char* what = "floating-point exception";
    switch (info ? info->si_code : 0) {
    case FPE_FLTDIV:
    case FPE_INTDIV: what = "division by zero"; break;
    case FPE_FLTOVF: what = "floating-point overflow"; break;
    case FPE_FLTINV: what = "invalid floating-point operation"; break;
    default: break;
    }
    // Buffered output goes first, because write_all bypasses stdio and its line would otherwise
    // appear ahead of it.
    std::fflush(stdout);
    write_all("Run-time error: ");
    write_all(what);
    write_all("\n");
    // Release what is open (segmented files get their end byte) before leaving.
    std::fesetenv(FE_DFL_ENV);
    run_exit_handlers();
    std::fflush(nullptr);
    ::_exit(1);
}

} // namespace

void set_library_form(LibraryForm form) { g_form = form; }
LibraryForm library_form() { return g_form; }

void at_exit(ExitStage stage, void (*handler)()) {
    Handlers& h = handlers();
    if (!h.registered) {
        h.registered = true;
        // Registered after h is constructed, so exit_routine runs before h is destroyed.
        std::atexit(exit_routine);
    }
    auto& v = h.stage[static_cast<int>(stage)];
    for (auto f : v)
        if (f == handler) return;
    v.push_back(handler);
}

void run_exit_handlers() {
    Handlers& h = handlers();
    if (h.running) return;
    h.running = true;
    for (auto& v : h.stage) {
        // A handler may register another; take them one at a time.
        for (std::size_t i = 0; i < v.size(); ++i) v[i]();
        // Cleared only after the stage has run: until then at_exit still finds its handlers and
        // ignores a repeat, and afterwards a second run does not call them again.
        v.clear();
    }
    h.running = false;
}

bool exit_in_progress() {
    Handlers& h = handlers();
    return h.running || h.exiting;
}

void end_process(int status) {
    if (exit_in_progress()) {
        std::fflush(nullptr);
        ::_exit(status & 0xff);
    }
    // Set here as well as in exit_routine, which is not hooked when no handler was registered.
    handlers().exiting = true;
    std::exit(status);
}

void arm_fp_traps() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fpe;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGFPE, &sa, nullptr);
    // A flag raised earlier could trap once its exception is unmasked, so old flags are cleared
    // first.
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

void disarm_fp_traps() { fedisableexcept(FE_ALL_EXCEPT); }

} // namespace plat
