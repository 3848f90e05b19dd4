/*
 * Turns the number of a work-zone file kind into an expanded file name, and stores view and
 * axis-system matrices as lines of text numbers. A name begins as the table's pattern or its
 * override from the option table, takes the base name in place of the '*', and is then expanded
 * inside the caller's buffer. The matrix readers and writers get their path through these same
 * steps, so an override redirects them as well. The code here keeps no state between calls.
 */
#include "services/filekinds.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os.hpp"
#include "services/numline.hpp"
#include "services/axes.hpp"
#include "services/directory.hpp"
#include "services/environ.hpp"
#include "services/expand.hpp"

namespace svc {

// find_kind takes the first row that matches, so a number may appear only once. The name doubles
// as the parameter name of an override, so renaming a row cuts it off from the option table
// entries already set.
const zone_file_kind zone_file_kinds[] = {
    {101, "VIEW", "$KVXZONE/$KVXDATA/*.trn"},
    {102, "POINTS", "$KVXZONE/$KVXDATA/*.pnt"},
    {103, "CURVES", "$KVXZONE/$KVXDATA/*.crv"},
    {104, "LIMITS", "$KVXZONE/$KVXDATA/*.ccv"},
    {105, "AXIS_SYSTEM", "$KVXDATA/*.ref"},
    {106, "LEVELS", "$KVXZONE/$KVXDATA/*.lev"},
    {1010, "TOOLPATH", "$KVXZONE/*.res"},
    {1011, "EDITED_TOOLPATH", "$KVXZONE/*.edt"},
    {1012, "TOOL_PARAMETERS", "$KVXZONE/*.par"},
    {1013, "TOOL_LIMITS_NAME", "$KVXZONE/*.nom"},
    {1014, "TOOL_Z_MAX", "$KVXZONE/*.zma"},
    {1015, "TOOL_LIMITS", "$KVXZONE/*.lim"},
    {1016, "TOOL_VIEW", "$KVXZONE/*.mul"},
    {1017, "TOOL_DRILL_POINTS", "$KVXZONE/*.per"},
    {1018, "TOOL_LEVELS", "$KVXZONE/*.niv"},
    {1019, "TOOL_MACHINED_CURVE", "$KVXZONE/*.cur"},
    {1020, "PART", "$KVXZONE/basepart.bas"},
    {1021, "SURFACES", "$KVXZONE/baseface.bas"},
    {1022, "KARVEX_AXIS_SYSTEM", "$KVXZONE/transfo.dat"},
    {1023, "RESTMAT_CONTOUR", "$KVXZONE/restlim.res"},
    {1024, "RESTMAT_GRID", "$KVXZONE/restmat.res"},
    {1025, "STOCK", "$KVXZONE/stock.res"},
    {1026, "HOLDER", "$KVXZONE/*.hld"},
};
const int zone_file_kind_count = static_cast<int>(sizeof zone_file_kinds / sizeof zone_file_kinds[0]);

namespace {

constexpr const char* OVERRIDE_SECTION = "Karvex files names";
// Room for the expanded names of view and axis-system files.
constexpr int NAME_ROOM = 1024;

const zone_file_kind* find_kind(int kind) {
    for (const zone_file_kind& k : zone_file_kinds)
        if (k.kind == kind) return &k;
    return nullptr;
}


// The expanded file name of a matrix file: 0, or the failing status (-42
// for a name that does not fit).
int matrix_file_name(char* name, int kind, const char* base) {
    int st = zone_file_name(name, kind, base, NAME_ROOM);
    if (st == 0 || st == -43) return 0;  // an undefined variable leaves its substitute
    // zone_file_name answers -32 when even the base overflows the room; callers of the matrix
    // functions get one code for a name that does not fit.
    if (st == -32) return -42;
    return st;
}

int read_matrix_file(int kind, const char* base, float* values, bool view) {
    char name[NAME_ROOM];
    int st = matrix_file_name(name, kind, base);
    if (st != 0) return st;
    if (!file_exists(name)) return -21;
    std::FILE* f = plat::open_file(name, "rb");
    if (!f) return -25;
    char line[NUMLINE_CHARS + 1];
    int result = 0;
    if (!read_number_line(f, line)) result = -25;  // the flag line, not used
    for (int i = 0; i < 8 && result == 0; ++i) {
        // Each line is one row of a matrix stored column by column. For i = 5 the row starts at
        // values + 17 and its numbers go to 17, 21, 25 and 29, the second row of the second
        // matrix.
        float* row = values + (i < 4 ? 0 : 16) + i % 4;
        if (!read_number_line(f, line) || line_numbers(line, 4, row, 4) != 4) result = -25;
    }
    // The pairs fill values 32 to 37. An axis-system array ends at 32 values, so this loop must
    // not run for one.
    for (int i = 0; view && i < 3 && result == 0; ++i)
        if (!read_number_line(f, line) || line_numbers(line, 2, values + 32 + 2 * i, 1) != 2) result = -25;
    std::fclose(f);
    return result;
}

int write_matrix_file(int kind, const char* base, const float* values, bool view) {
    char name[NAME_ROOM];
    int st = matrix_file_name(name, kind, base);
    if (st != 0) return st;
    std::FILE* f = plat::open_file(name, "wb");
    if (!f) return -26;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The flag is 0 when the first matrix equals the identity by matrix_equal, otherwise 1. The
    // reader skips it but needs the line to be there.
    std::fprintf(f, "  %1d\n", matrix_equal(values, identity) ? 0 : 1);
    for (int i = 0; i < 8; ++i) {
        const float* m = values + (i < 4 ? 0 : 16);
        int r = i % 4;
        // Prints across the columns: r = 1 gives m[1], m[5], m[9] and m[13], the order the reader
        // expects. %f keeps six decimals, so smaller differences are lost on reading back.
        std::fprintf(f, "  %f  %f  %f  %f\n", static_cast<double>(m[r]), static_cast<double>(m[r + 4]),
                     static_cast<double>(m[r + 8]), static_cast<double>(m[r + 12]));
    }
    for (int i = 0; view && i < 3; ++i)
        std::fprintf(f, "  %f  %f\n", static_cast<double>(values[32 + 2 * i]), static_cast<double>(values[33 + 2 * i]));
    bool failed = std::ferror(f) != 0;
    // Buffered text may reach the file only on closing, so a failed close counts as a failed write
    // too.
    if (std::fclose(f) != 0) failed = true;
    return failed ? -26 : 0;
}

} // namespace

const char* zone_file_kind_name(int kind) {
    const zone_file_kind* k = find_kind(kind);
    return k ? k->name : "";
}

const char* zone_file_pattern(int kind) {
    const zone_file_kind* k = find_kind(kind);
    if (!k) return "*";
    const char* v = config_value(OVERRIDE_SECTION, k->name);
    // An empty override counts as none, and the table's pattern applies.
    if (v && *v) return v;
    return k->pattern;
}

const char* zone_file_ext(int kind) {
    const char* pattern = zone_file_pattern(kind);
    const char* dot = std::strrchr(pattern, '.');
    return dot ? dot + 1 : pattern;
}

int zone_file_name(char* out, int kind, const char* base, int size) {
    if (!out || size <= 0) return -32;
    std::string pattern = zone_file_pattern(kind);
    std::size_t room = static_cast<std::size_t>(size);
    if (pattern.size() >= room) return -42;
    std::size_t star = pattern.find('*');
    if (base && *base && star != std::string::npos) {
        std::size_t blen = std::strlen(base);
        if (blen + pattern.size() > room) {
            // The base alone is handed back, as far as it fits.
            std::size_t n = blen < room ? blen : room - 1;
            std::memcpy(out, base, n);
            out[n] = 0;
            return blen < room ? -42 : -32;
        }
        std::string name = pattern.substr(0, star) + base + pattern.substr(star + 1);
        std::memcpy(out, name.c_str(), name.size() + 1);
    } else {
        // Without a base the '*' stays in the name; a pattern without '*', such as the one for
        // STOCK, ignores the base.
        std::memcpy(out, pattern.c_str(), pattern.size() + 1);
    }
    return expand_path_c(out, size);
}

// The view calls need an array of 38 floats, the axis-system calls one of 32.
int read_view(const char* base, float* values) { return read_matrix_file(101, base, values, true); }
int write_view(const char* base, const float* values) { return write_matrix_file(101, base, values, true); }
int read_axis_system(const char* base, float* values) { return read_matrix_file(105, base, values, false); }
int write_axis_system(const char* base, const float* values) {
    return write_matrix_file(105, base, values, false);
}

} // namespace svc
