// The kinds of work-zone files: number, name and file-name pattern ('*'
// stands for a base name, usually outil<N>), file names formed from them,
// and the two small matrix files (view and axis-system files).
#pragma once

#include <string_view>

namespace svc {

struct zone_file_kind {
    int kind;
    const char* name;
    const char* pattern;
};

// The table, in kind order; count in zone_file_kind_count.
extern const zone_file_kind zone_file_kinds[];
extern const int zone_file_kind_count;

// The kind's name, or "" for a kind not in the table.
const char* zone_file_kind_name(int kind);
// The kind's pattern ("*" for a kind not in the table), or the non-empty
// value of parameter <name> in section "Karvex files names" of the option
// table when there is one.
const char* zone_file_pattern(int kind);
// The part of the pattern after its last '.', or the whole pattern.
const char* zone_file_ext(int kind);
// The file name of a kind for a base name (null or empty: none), expanded in
// out (size bytes). Returns the expansion status; -42 when the pattern has
// size or more characters, or when base and pattern together are longer
// than size (out then holds the base name; -32 when even the base does not
// fit, out holding as much of it as fits).
int zone_file_name(char* out, int kind, const char* base, int size);

inline constexpr int VIEW_VALUES = 38;         // M, M^-1, three pairs
inline constexpr int AXIS_SYSTEM_VALUES = 32;  // M, M^-1

// View files (kind 101) and axis-system files (kind 105) of a base name.
// Reading: 0, -21 (no such file), -25 (cannot be opened, or a line without
// the expected numbers: the values read so far stay in the array).
// Writing: 0 or -26. A name that does not fit: -42.
int read_view(const char* base, float* values);
int write_view(const char* base, const float* values);
int read_axis_system(const char* base, float* values);
int write_axis_system(const char* base, const float* values);

} // namespace svc
