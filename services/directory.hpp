// Directory services: listings with wildcard matching, existence tests and
// creation of a directory with its parents.
//
// Paths are the libraries' own texts: '\' is the separator these routines
// split on (the platform layer maps it at each host call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace svc {

// A listing made by dir_open: a temporary block (Wmalloc family) holding the
// capacity, the count of names, the read position and the name pointers
// (capacity entries, unused ones null). Each name is its own temporary block.
struct dir_listing {
    std::uint16_t capacity;
    std::uint16_t count;
    std::uint16_t position;
    char** names;
};

// Matches a name against a pattern with '*' (any run) and '?' (one
// character). Either text null: true. In the older library form the older
// matcher is used instead: case always ignored, no back-tracking, '#' a run
// of digits and "##" a literal '#'.
bool wildcard_match(const char* pattern, const char* name, bool case_sensitive);

// Lists the names of a directory matching the name pattern after the last
// '\' (without '\' the directory is "."); names are prefixed with the
// directory and '\' unless it is ".". Leading characters 1-32 are skipped; an
// empty pattern gives an empty listing. A directory that cannot be read gives
// an empty listing (of capacity 50), never an error. Null only when no memory
// at all could be had for the listing.
dir_listing* dir_open(std::string_view pattern);
// Count of names, -1 without handle.
int dir_count(const dir_listing* handle);
// The next name (owned by the listing) or null at the end / without handle.
const char* dir_next(dir_listing* handle);
// Frees the listing and its names: 0, -1 without handle.
int dir_close(dir_listing* handle);

// True when dir_open(path) lists at least one name (wildcards allowed,
// directories count, letter case ignored).
bool file_exists(std::string_view path);

// Fills buffer (size bytes, at most 127 characters kept) with the current
// directory and returns the part after its last '\' (pointing into buffer),
// or null when there is no '\'.
const char* current_dir_name(char* buffer, std::size_t size);

// True when the path names an existing directory.
bool is_directory(std::string_view path);

// The path with every run of '/' and '\' turned into one '\'.
std::string normalize_separators(std::string_view path);
// Buffer form: 0, or -1 (buffer left holding an empty text) when the result
// and its terminating zero do not fit in size bytes.
int normalize_separators(std::string_view path, char* buffer, std::size_t size);

// is_directory of the normalised path (false for a path too long for the
// system).
bool dir_exists(std::string_view path);
// create_dir of the normalised path.
int make_dir(std::string_view path);
// Creates one directory: 0 when the directory exists afterwards (created, or
// already there), -1 otherwise.
int create_dir(std::string_view path);
// Creates the directory and every missing parent: 0 or -1 (also for a path
// too long for the system).
int make_dir_all(std::string_view path);

} // namespace svc
