/*
 * Holds the state the whole run shares in two file-level objects: the point store, with its units,
 * header values and record counts, and the section table. open_points has to come first, since it
 * sets the unit that direct reads and writes use and resets the array. A point is then reached by
 * record number, which decides between the array and the file; load_point is the step that copies
 * a record from file to array. Writing with ecpoint does not move the highest record in use, so
 * its callers must mark new records with use_records, or go through append_point.
 */
#include "sections.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "compute/fileio.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "platform/os.hpp"
#include "platform/record.hpp"
#include "values.hpp"

namespace con64 {

namespace {

namespace rec = plat::rec;

constexpr std::int32_t OUTPUT_TOOL = 0;  // $TMP/outil.res

// A unit of -1 means not open. close_outputs tests for this and sets it again, so it can be called
// twice or before anything was opened.
struct Store {
    std::int32_t res_unit = -1;
    std::int32_t out_unit = -1;
    std::string res_name;
    std::int32_t file_records = 0;
    float h1 = 0.0f;
    std::int32_t h2 = 0;
    // Records 0 .. MEMORY_RECORDS (0 and 1 unused as points).
    std::vector<Point3> memory;
    // Starting at 1 keeps the header record out of reach of appended points: the first one gets
    // record 2.
    std::int32_t highest = 1;  // highest record in use
};

Store g_store;
std::vector<Section> g_table;

// Coordinates a point of the chains may have; beyond, the squared
// distances and the sample counts of the later steps would overflow.
void check_point(std::int32_t n, const Point3& p) {
    if (!usable_coord(p.x) || !usable_coord(p.y) || !usable_coord(p.z))
        cmp::stop_with_message(" kvxcon64 : invalid value in record " + std::to_string(n) + " of " + g_store.res_name);
}

// One element more than MEMORY_RECORDS lets the record number serve directly as the index.
std::vector<Point3>& memory() {
    if (g_store.memory.empty()) g_store.memory.assign(static_cast<std::size_t>(MEMORY_RECORDS) + 1, Point3{});
    return g_store.memory;
}

Point3 read_record(std::int32_t n) {
    Point3 p;
    rec::read_direct(g_store.res_unit, n, {p.x, p.y, p.z});
    check_point(n, p);
    return p;
}

}  // namespace

void open_points() {
    g_store.res_name = cmp::expanded_name(RES_FILE);
    g_store.res_unit = cmp::freunit();
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Unknown;
    spec.form = rec::Form::Unformatted;
    spec.access = rec::Access::Direct;
    spec.recl = RES_RECORD_LENGTH;
    rec::open(g_store.res_unit, g_store.res_name, spec);
    // Division drops an incomplete last record: 40 bytes give 2 records. The count is fixed here
    // and does not follow later writes.
    const std::int64_t size = plat::file_size(g_store.res_name);
    g_store.file_records =
        size > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(size / RES_RECORD_LENGTH, INT32_MAX)) : 0;
    rec::read_direct(g_store.res_unit, 1, {g_store.h1, g_store.h2});
    if (!usable_coord(g_store.h1))
        cmp::stop_with_message(" kvxcon64 : invalid value in record 1 of " + g_store.res_name);
    g_store.memory.assign(static_cast<std::size_t>(MEMORY_RECORDS) + 1, Point3{});
    g_store.highest = 1;
}

std::int32_t file_records() { return g_store.file_records; }
float header_h1() { return g_store.h1; }
std::int32_t header_h2() { return g_store.h2; }

void open_toolpath() {
    g_store.out_unit = cmp::freunit();
    cmp::crres(g_store.out_unit, OUTPUT_TOOL, g_store.h2, g_store.h1);
}

std::int32_t toolpath_unit() { return g_store.out_unit; }

void close_outputs() {
    if (g_store.res_unit >= 0) rec::close(g_store.res_unit);
    if (g_store.out_unit >= 0) rec::close(g_store.out_unit);
    g_store.res_unit = g_store.out_unit = -1;
}

void lipoint(std::int32_t n, float& x, float& y, float& z) {
    const Point3 p = point(n);
    x = p.x;
    y = p.y;
    z = p.z;
}

// An array record that was neither loaded nor written comes back as 0, 0, 0; there is no fallback
// to the file.
Point3 point(std::int32_t n) {
    if (n >= 0 && n <= MEMORY_RECORDS) return memory()[static_cast<std::size_t>(n)];
    return read_record(n);
}

// For array records the file keeps its old contents, so a later load_point would overwrite the new
// value.
void ecpoint(std::int32_t n, float x, float y, float z) {
    if (n >= 0 && n <= MEMORY_RECORDS) {
        memory()[static_cast<std::size_t>(n)] = Point3{x, y, z};
        return;
    }
    rec::write_direct(g_store.res_unit, n, {x, y, z});
}

void load_point(std::int32_t n) {
    if (n >= 0 && n <= MEMORY_RECORDS) memory()[static_cast<std::size_t>(n)] = read_record(n);
}

void use_records(std::int32_t n) { g_store.highest = std::max(g_store.highest, n); }

std::int32_t next_record() {
    // Tested before the addition, because highest + 1 would overflow a signed integer.
    if (g_store.highest == INT32_MAX)
        cmp::stop_with_message(" kvxcon64 : too many point records in " + g_store.res_name);
    return g_store.highest + 1;
}

std::int32_t append_point(const Point3& p) {
    const std::int32_t n = next_record();
    ecpoint(n, p.x, p.y, p.z);
    g_store.highest = n;
    return n;
}

std::size_t ntab() { return g_table.size(); }
const Section& section(std::size_t i) { return g_table[i]; }
// The reference is good only until the table grows or is replaced, as the vector may then move its
// elements.
Section& section_ref(std::size_t i) { return g_table[i]; }
void append_section(const Section& s) { g_table.push_back(s); }
// The entry stays in place, so the other section numbers hold: 10 to 25 becomes 25 to 25.
void empty_section(std::size_t i) { g_table[i].first = g_table[i].last; }
void replace_table(std::vector<Section> table) { g_table = std::move(table); }

bool any_section() {
    return std::any_of(g_table.begin(), g_table.end(), [](const Section& s) { return !is_empty(s); });
}

void sections_reset_for_tests() {
    close_outputs();
    g_store = Store{};
    g_table.clear();
}

}  // namespace con64
