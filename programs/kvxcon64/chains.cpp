/*
 * Loads the chains listed in kvxcon.tab, joins their halves and turns each section so that the
 * higher side of the part lies where the mode asks. lichaines must run first: it opens the files,
 * fills the section table and the points, joins, and only then drops short chains, as two short
 * halves can make one long enough. orichaines then samples segments of each section through
 * cotebase and lets their votes decide the direction. Sections only name record ranges, so a chain
 * is reversed by swapping its ends.
 */
#include "chains.hpp"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "basequery.hpp"
#include "compute/fileio.hpp"
#include "compute/guard.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"
#include "profile.hpp"
#include "sections.hpp"

namespace con64 {

namespace {

namespace rec = plat::rec;

constexpr std::int32_t FIRST_POINT_RECORD = 2;
constexpr std::int32_t MIN_SEGMENTS = 4;
constexpr std::int32_t TABLE_ERROR = 100;
constexpr float SIDE_DISTANCE = 2.0f;
constexpr float SIDE_PITCH = 100.0f;
constexpr float SIDE_DIFFERENCE = 0.2f;
constexpr float SHORT_SEGMENT = 0.01f;
constexpr std::int32_t SPARSE_SAMPLES = 10;  // n / 30 from which every 30th segment votes
constexpr std::int32_t SPARSE_STEP = 30;

bool same_point(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A line of kvxcon.tab naming records the file does not hold would read
// the header as a point, or points that are not there.
void check_line(std::int32_t line, std::int32_t first, std::int32_t last) {
    const std::int32_t top = file_records();
    if (first >= FIRST_POINT_RECORD && first <= top && last >= FIRST_POINT_RECORD && last <= top) return;
    cmp::stop_with_message(" kvxcon64 : line " + std::to_string(line) + " of " + cmp::expanded_name(TAB_FILE) +
                           " names records " + std::to_string(first) + " to " + std::to_string(last) + ", not in " +
                           cmp::expanded_name(RES_FILE));
}

// The lines of kvxcon.tab; returns the last record number read.
std::int32_t read_table() {
    std::int32_t unit = -1;
    std::int32_t last_read = 0;
    if (!cmp::open_if_present(TAB_FILE, cmp::FileForm::Text, unit)) return last_read;
    std::int32_t first = 0, last = 0, line = 0;
    while (rec::read_list(unit, {first, last}, rec::Branch::Return) == rec::Result::Ok) {
        ++line;
        check_line(line, first, last);
        last_read = last;
        use_records(std::max(first, last));
        // Such a line holds no segment and makes no section, but it has been checked and still
        // counts as the last one read.
        if (last - first <= 0) continue;
        // Limits only the sections read from the table; join_halves appends its chains without
        // this test.
        if (ntab() >= static_cast<std::size_t>(DIMTAB)) cmp::trterr(TABLE_ERROR, "ntab > dimtab");
        append_section({first, last, 0, 0});
        for (std::int32_t r = first; r <= std::min(last, DIMPT); ++r) load_point(r);
    }
    rec::close(unit);
    return last_read;
}

// Each forward half followed by its backward half (both start at the seed)
// becomes one chain from the far end of the one to the far end of the other.
void join_halves() {
    // Taken before the loop, so that the joined chains appended below are not paired in their
    // turn.
    const std::size_t n = ntab();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Section a = section(i), b = section(i + 1);
        // Exact equality is meant: both halves start at the same seed point.
        if (!same_point(point(a.first), point(b.first))) continue;
        const std::int32_t segments = (a.last - a.first) + (b.last - b.first);
        if (segments >= MIN_SEGMENTS) {
            Section joined;
            joined.first = next_record();
            // The first half is copied backwards and the second without its seed, which would
            // otherwise appear twice. Halves 2..5 and 6..8 give the points of records 5, 4, 3, 2,
            // 7, 8, which make 5 segments.
            for (std::int32_t r = a.last; r >= a.first; --r) joined.last = append_point(point(r));
            for (std::int32_t r = b.first + 1; r <= b.last; ++r) joined.last = append_point(point(r));
            append_section(joined);
        }
        // Emptied even when the pair was too short to join, so that no half remains as a chain of
        // its own.
        empty_section(i);
        empty_section(i + 1);
    }
}

void drop_short() {
    // Records 10..13 make 3 segments and are emptied; 10..14 make 4 and stay.
    for (std::size_t i = 0; i < ntab(); ++i)
        if (std::abs(section(i).last - section(i).first) < MIN_SEGMENTS) empty_section(i);
}

}  // namespace

void lichaines(std::int32_t sense) {
    open_points();
    open_toolpath();
    rec::write_list(rec::CONSOLE, {"PASS3..1/3.. ", sense});
    const std::int32_t last_read = read_table();
    rec::write_list(rec::CONSOLE, {"PASS3..2/3.. ", static_cast<std::int32_t>(ntab()), DIMTAB, last_read, DIMPT});
    join_halves();
    drop_short();
}

void cotebase(float xa, float ya, float xb, float yb, std::int32_t& right, std::int32_t& left, float zsafe) {
    right = left = 0;
    const float dx = xb - xa, dy = yb - ya;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len < SHORT_SEGMENT) return;
    // The unit normal to the right of the heading: going along +y it is (1, 0).
    const float nx = dy / len, ny = -(dx / len);
    std::vector<Point3> pts;
    // Runs across A from right to left, so the first height is the right side and the last the
    // left. Only z is used, so exchanged x and y do not matter here.
    base_profile(xa + SIDE_DISTANCE * nx, ya + SIDE_DISTANCE * ny, xa - SIDE_DISTANCE * nx, ya - SIDE_DISTANCE * ny,
                 0.0f, SIDE_PITCH, pts);
    // An overflowed profile has no heights to compare.
    if (pts.size() < 2) return;
    float z1 = pts.front().z, z2 = pts.back().z;
    // A height at or above zsafe, or not a number, counts as nothing there. When this holds on
    // both sides, neither gets a vote.
    if (!(z1 < zsafe)) z1 = NOTHING;
    if (!(z2 < zsafe)) z2 = NOTHING;
    if (std::fabs(z1 - z2) > SIDE_DIFFERENCE) {
        if (z1 > z2)
            right = 1;
        else
            left = 1;
    }
}

void orichaines(std::int32_t sense, float zsafe) {
    if (sense == SENSE_KEEP) return;
    for (std::size_t i = 0; i < ntab(); ++i) {
        Section& s = section_ref(i);
        if (is_empty(s)) continue;
        const std::int32_t d = direction(s);
        const std::int32_t n = std::abs(s.last - s.first);
        // Gives about ten samples or more on longer sections: n = 25 steps by 2, n = 299 by 29 and
        // n = 300 by 30, while n = 5 tests every segment.
        const std::int32_t step = n / SPARSE_STEP >= SPARSE_SAMPLES ? SPARSE_STEP : std::max(1, n / SPARSE_SAMPLES);
        std::int32_t votes_right = 0, votes_left = 0;
        // Follows the section's own direction, so right and left are those of travel even when
        // first is greater than last.
        for (std::int32_t k = s.first + d; d > 0 ? k <= s.last : k >= s.last; k += step * d) {
            const Point3 a = point(k - d), b = point(k);
            std::int32_t right = 0, left = 0;
            cotebase(a.x, a.y, b.x, b.y, right, left, zsafe);
            votes_right += right;
            votes_left += left;
        }
        // A tie reverses the section in both voting modes, also when no segment voted. A mode
        // other than these two reverses without regard to the votes.
        bool reverse = true;
        if (sense == SENSE_HIGH_RIGHT) reverse = votes_left >= votes_right;
        if (sense == SENSE_HIGH_LEFT) reverse = votes_right >= votes_left;
        // The stored points stay in place; afterwards first may exceed last, so a walk along the
        // section must step by its direction.
        if (reverse) std::swap(s.first, s.last);
    }
}

}  // namespace con64
