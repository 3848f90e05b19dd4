// The three replaceable message hooks of the services and the quiet and
// verbose switches.
#pragma once

#include <string>

namespace svc {

using message_hook = void (*)(const char* text);

// Process-wide; a program may assign other routines.
extern message_hook error_hook;
extern message_hook fatal_hook;
extern message_hook trace_hook;

// Defaults.
void print_error(const char* text);  // "%s\n": stdout when verbose, else stderr unless quiet
void print_fatal(const char* text);  // "%s\n": stdout when verbose, else stderr; then exit(-1)
void print_trace(const char* text);  // "%s\n" to stdout only when verbose

// Set the switch to (flag != 0); return the previous setting.
int set_quiet(int flag);
int set_verbose(int flag);

// Formatting conveniences: printf-style text handed to a hook.
void report_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace svc
