// Operating-system services for the libraries.
//
// Paths given to these routines are the libraries' own texts, in which '\' is
// the separator. They are mapped to the host form here and nowhere else: each
// '\' becomes '/', and a component that does not exist under its exact name is
// looked up again ignoring letter case in the same directory, as the original
// file system matched names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The host path of a library path: separators mapped and every existing
// component resolved by the case rule. Components that exist under no case
// are kept as written (so that files can be created under that name).
std::string host_path(std::string_view path);

// fopen of a library path ("rb", "r+b", "w+b", "a+b", "wx" ...).
std::FILE* open_file(std::string_view path, const char* mode);

bool exists(std::string_view path);          // file or directory
bool is_directory(std::string_view path);
bool is_regular_file(std::string_view path);
// Size in bytes, or -1 when the file does not exist.
std::int64_t file_size(std::string_view path);
// Last modification time in nanoseconds since the epoch, or -1.
std::int64_t file_mtime_ns(std::string_view path);
// Sets the modification time of a file to now; false when it does not exist.
bool touch_file(std::string_view path);

// Deletes a file: 0, or -1 when it could not be deleted.
int remove_file(std::string_view path);
int rename_file(std::string_view from, std::string_view to);

// Result of a directory creation.
enum class MkdirResult { Created, AccessDenied, AlreadyExists, Failed };
MkdirResult make_directory(std::string_view path);
// Removes an empty directory: 0 or -1.
int remove_directory(std::string_view path);

// Every entry name of a directory, "." and ".." included, in the host's
// order. False when the directory cannot be enumerated.
bool list_directory(std::string_view dir, std::vector<std::string>& names);

// Creates a file that must not exist yet and writes the text into it.
// 0 on success, 1 when the file already exists, -1 on any other failure.
int create_exclusive(std::string_view path, std::string_view contents);

// The current directory in the libraries' form ('\' separators).
std::string current_directory();

int process_id();
void sleep_ms(int milliseconds);

struct LocalTime {
    int year, month, day;          // month 1-12
    int hour, minute, second, millisecond;
    int weekday;                   // 0 = Sunday
};
LocalTime local_time();
// Seconds since the epoch (for time stamps kept in files).
std::int64_t epoch_seconds();

int processor_count();

// Environment: null when the variable is not set.
const char* get_env(const char* name);
int set_env(const char* name, const char* value);
int unset_env(const char* name);

} // namespace plat
