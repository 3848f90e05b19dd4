// The working data of kvxcon64: the section table, the point store over
// $TMP/kvxcon.res, the header values of that file and the output toolpath.
// This module is their only owner; every other module goes through the
// routines below.
//
// A section is a range of point records: first = last marks an empty
// section (skipped by every step), first > last a section that runs
// backwards through the records. Sections are numbered from 0 in table
// order.
//
// Point records 1 to MEMORY_RECORDS are held in memory; records above stay
// in the file and are read and written there directly (x, y, z in the first
// 12 bytes of the 16-byte record). New points are appended after the highest
// record in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "values.hpp"

namespace con64 {

struct Section {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t band = 0;  // level band; 0 until the cutting gives one
    std::int32_t flag = 0;  // FLAG_*
};

// Flags: after the cutting, and of the pieces of the slope stage.
constexpr std::int32_t FLAG_NONE = 0;
constexpr std::int32_t FLAG_PLAIN = 1;
constexpr std::int32_t FLAG_FIRST = 2;

inline bool is_empty(const Section& s) { return s.first == s.last; }
// +1, or -1 for a section that runs backwards.
inline std::int32_t direction(const Section& s) { return s.first > s.last ? -1 : 1; }

constexpr std::int32_t MEMORY_RECORDS = 200000;
constexpr std::string_view RES_FILE = "$TMP/kvxcon.res";
constexpr std::string_view TAB_FILE = "$TMP/kvxcon.tab";
constexpr std::int32_t RES_RECORD_LENGTH = 16;

// ---- kvxcon.res and the output toolpath

// Opens kvxcon.res (direct, 16-byte records, created when missing) for the
// whole run and reads h1 and h2 from its header record. A file without a
// header record is a run-time error of the record facility.
void open_points();
// The number of whole records the file holds at the open.
std::int32_t file_records();
float header_h1();
std::int32_t header_h2();
// Creates $TMP/outil.res (header h2, h1), open until close_outputs.
void open_toolpath();
std::int32_t toolpath_unit();
// Closes kvxcon.res and the toolpath.
void close_outputs();

// ---- point store

// Point n (record number, 2 or more).
void lipoint(std::int32_t n, float& x, float& y, float& z);
Point3 point(std::int32_t n);
void ecpoint(std::int32_t n, float x, float y, float z);
// Loads record n from the file into memory (n up to MEMORY_RECORDS).
void load_point(std::int32_t n);
// Marks records up to n as in use.
void use_records(std::int32_t n);
// The record after the highest one in use.
std::int32_t next_record();
// Appends a point after the highest record in use; returns its record.
std::int32_t append_point(const Point3& p);

// ---- section table

std::size_t ntab();
const Section& section(std::size_t i);
Section& section_ref(std::size_t i);
void append_section(const Section& s);
// Empties section i (first := last).
void empty_section(std::size_t i);
// Replaces the whole table.
void replace_table(std::vector<Section> table);
// True when some section is not empty.
bool any_section();

// The points of a section from its first record to its last, in its
// direction, one call each.
template <typename F>
void for_points(const Section& s, F&& f) {
    const std::int32_t d = direction(s);
    for (std::int32_t r = s.first;; r += d) {
        f(point(r));
        if (r == s.last) break;
    }
}

// Tests only: back to the state before open_points, the table empty.
void sections_reset_for_tests();

}  // namespace con64
