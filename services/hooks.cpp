/*
 * Formats printf-style messages and passes them to the replaceable error, fatal and trace hooks,
 * whose default routines pick their output stream from the quiet and verbose switches.
 */
#include "services/hooks.hpp"

#include "platform/process.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace svc {

namespace {
bool g_quiet = false;
bool g_verbose = false;

std::string vformat(const char* fmt, va_list ap) {
    va_list ap2;
    // The measuring pass uses up its argument list, so it runs on a copy and leaves ap for the
    // second pass. For "%d" with 12, n is 2 and the buffer takes 3 bytes, one for the zero byte.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap2);
    va_end(ap2);
    if (n < 0) return std::string();
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    return std::string(buf.data(), static_cast<std::size_t>(n));
}
} // namespace

void print_error(const char* text) {
    // Verbose wins over quiet: with both set, the error still appears, on stdout.
    if (g_verbose) {
        std::fprintf(stdout, "%s\n", text);
        std::fflush(stdout);
    } else if (!g_quiet) {
        std::fprintf(stderr, "%s\n", text);
    }
}

void print_fatal(const char* text) {
    std::FILE* f = g_verbose ? stdout : stderr;
    std::fprintf(f, "%s\n", text);
    std::fflush(f);
    plat::end_process(-1);
}

void print_trace(const char* text) {
    if (g_verbose) {
        std::fprintf(stdout, "%s\n", text);
        std::fflush(stdout);
    }
}

message_hook error_hook = print_error;
message_hook fatal_hook = print_fatal;
message_hook trace_hook = print_trace;

int set_quiet(int flag) {
    int old = g_quiet ? 1 : 0;
    g_quiet = flag != 0;
    return old;
}

int set_verbose(int flag) {
    int old = g_verbose ? 1 : 0;
    g_verbose = flag != 0;
    return old;
}

void report_error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    error_hook(s.c_str());
}

void report_fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    // Control comes back to the caller if a program has assigned a fatal hook that returns; only
    // the default ends the process.
    fatal_hook(s.c_str());
}

void report_trace(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    trace_hook(s.c_str());
}

} // namespace svc
