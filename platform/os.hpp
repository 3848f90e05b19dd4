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
// Closes a stream, dropping whatever it holds that is not written yet.
void close_unwritten(std::FILE* f);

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
// Gives an existing file a second name that must not exist yet: 0, 1 when
// the new name exists, -1 on any other failure.
int link_file(std::string_view from, std::string_view to);

// Which file a name stands for and when it last changed: the same device,
// inode and time stamp mean the very same file, unchanged since.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_ns = -1;
    std::int64_t size = -1;
    bool regular = false;
    bool same_file(const FileId& o) const { return device == o.device && inode == o.inode; }
    bool unchanged(const FileId& o) const { return same_file(o) && mtime_ns == o.mtime_ns; }
};
// False when the name does not exist.
bool file_id(std::string_view path, FileId& id);

// A hold: an open file with the system's exclusive advisory lock on it, so
// that processes that hold a file before changing or removing it do so one
// at a time. The system releases a hold when its process ends.
// Returns a handle (0 or more) and the identity of the file held; -1 when
// the file cannot be opened (missing, or no access), -2 when another process
// holds it and wait is false.
int hold_file(std::string_view path, bool wait, FileId& id);
// Identity of a held file, as it stands now.
bool held_id(int handle, FileId& id);
// Reads at most max bytes from the start of a held file: the count, or -1.
int read_held(int handle, char* buffer, int max);
// Sets the modification time of a held file to now.
bool touch_held(int handle);
void release_hold(int handle);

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
