/*
 * Unless the slope angle is 0, cuts the non-empty sections where their steepness changes and
 * rebuilds the section table from the pieces. filpente fills g_set and opens a scratch file; for
 * each section the points are classed into runs, the runs grouped into pieces by the routine of
 * the chosen mode, and the pieces written out as record ranges. The file is then read back in the
 * same order into the new table. Runs and pieces count points from 1 in the section's direction,
 * and ecpiece alone converts them to record numbers.
 */
#include "slope.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "compute/fileio.hpp"
#include "compute/guard.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"
#include "sections.hpp"
#include "services/fileblock.hpp"

namespace con64 {

namespace {

namespace rec = plat::rec;

constexpr std::string_view PIECES_FILE = "$TMP/intermed.tmp";
constexpr std::string_view DEBUG_MARKER = "$TMP/dbug.dat";
constexpr int TEXT_LENGTH = 80;
// The angle goes to radians as angle * pi / 180 in that order: the limit
// tangent, and so the class of a segment at the limit, depends on it.
constexpr float PI = 3.1416f;
constexpr float HALF_TURN_DEGREES = 180.0f;
// Compared with the squared horizontal length, so it stands for a horizontal distance of 0.001.
constexpr float VERTICAL = 1.0e-6f;
constexpr float VERTICAL_SLOPE = 100.0f;
constexpr std::int32_t TABLE_ERROR = 100;
constexpr float DUMP_HEADER = 2.0f;

struct Settings {
    float t = 0.0f;
    SlopeMode mode = SlopeMode::Downhill;
    float dist_inf = 0.0f;
    float dist_sup = 0.0f;
    bool debug = false;
    std::int32_t unit = -1;
};

Settings g_set;

// The sign follows the direction of travel: positive climbs. A near-vertical segment gets 100 * dz
// instead of a division by almost zero, so a rise of 0.5 gives 50, while two equal points give 0
// and count as flat.
float slope_of(const Point3& a, const Point3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float h = dx * dx + dy * dy;
    return h < VERTICAL ? VERTICAL_SLOPE * dz : dz / std::sqrt(h);
}

float length_of(const Point3& a, const Point3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void dump(const std::vector<Point3>& pts, std::int32_t k) {
    const std::string name = "$TMP/c" + std::to_string(k);
    const std::int32_t unit = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::openuf(unit, name, 2, ierr);
    rec::write_unf(unit, {DUMP_HEADER, std::int32_t{0}});
    for (const Point3& p : pts) rec::write_unf(unit, {p.x, p.y, p.z});
    rec::close(unit);
}

// One piece line: point indexes turned into record numbers.
void ecpiece(std::int32_t first, std::int32_t d, std::int32_t pstart, std::int32_t pend, std::int32_t flag,
             std::int32_t band) {
    // With first = 40 and d = -1, points 3 to 7 become records 38 to 34. The field order, band
    // before flag, must match the read in filpente.
    rec::write_list(g_set.unit, {first + (pstart - 1) * d, first + (pend - 1) * d, band, flag});
}

void calcul_pente2(std::int32_t first, std::int32_t last, std::int32_t band, std::int32_t k) {
    const std::int32_t d = first > last ? -1 : 1;
    // The test includes the limit itself: 49999 points pass, 50000 raise the error.
    if (std::abs(last - first) + 1 >= MAX_SLOPE_POINTS) cmp::trterr(TABLE_ERROR, "procedure calcul_pente2 tab sec");
    std::vector<Point3> pts;
    for_points({first, last, band, FLAG_NONE}, [&pts](const Point3& p) { pts.push_back(p); });
    if (g_set.debug) dump(pts, k);
    std::vector<SlopeRun> runs;
    trpente(pts, g_set.t, g_set.dist_inf, runs);
    std::vector<Piece> pieces;
    if (g_set.mode == SlopeMode::Uphill)
        piecmod1(runs, pieces);
    else
        piecmod2(runs, g_set.dist_sup, pieces);
    for (const Piece& p : pieces) ecpiece(first, d, p.start, p.end, p.flag, band);
}

Piece forwards(const std::vector<SlopeRun>& runs, std::size_t from, std::size_t to, std::int32_t flag) {
    return {runs[from].first, runs[to].last, flag};
}
// The piece starts at the last point of run to and ends at the first point of run from; from is
// still the lower index.
Piece backwards(const std::vector<SlopeRun>& runs, std::size_t from, std::size_t to, std::int32_t flag) {
    return {runs[to].last, runs[from].first, flag};
}

}  // namespace

// Both tests are strict, so a slope exactly at the limit is flat.
std::int32_t clpente(float slope, float t) {
    if (slope > t) return STEEP_UP;
    if (slope < -t) return STEEP_DOWN;
    return FLAT;
}

// Neighbouring runs share their boundary point, which leaves no gap in the path. Four points whose
// segments are flat, flat, up give the runs 1 to 3 and 3 to 4. Fewer than two points give no runs.
void trpente(const std::vector<Point3>& points, float t, float dist_inf, std::vector<SlopeRun>& runs) {
    runs.clear();
    const std::int32_t n = static_cast<std::int32_t>(points.size());
    if (n < 2) return;
    SlopeRun run;
    run.first = 1;
    for (std::int32_t i = 1; i < n; ++i) {
        const Point3& a = points[static_cast<std::size_t>(i - 1)];
        const Point3& b = points[static_cast<std::size_t>(i)];
        const std::int32_t c = clpente(slope_of(a, b), t);
        if (i == 1) {
            run.cls = c;
        } else if (c != run.cls) {
            // Counted from 1, i is the number of point a, where the old class ends and the new one
            // begins.
            run.last = i;
            runs.push_back(run);
            run = SlopeRun{i, 0, 0.0f, c};
        }
        run.length += length_of(a, b);
    }
    // The loop closes a run only at a change of class, so the last one is still open here.
    run.last = n;
    runs.push_back(run);
    // Must precede the merge, so that a short steep run can melt into the flats beside it: with
    // dist_inf = 1, flat 5, up 0.2, flat 4 end as one flat run of length 9.2.
    for (SlopeRun& r : runs)
        if (r.length < dist_inf) r.cls = FLAT;
    std::vector<SlopeRun> merged;
    for (const SlopeRun& r : runs) {
        // Only flats need merging. Runs are cut at changes of class, so two steep neighbours of
        // the same class cannot occur.
        if (!merged.empty() && merged.back().cls == FLAT && r.cls == FLAT) {
            merged.back().last = r.last;
            merged.back().length += r.length;
        } else {
            merged.push_back(r);
        }
    }
    runs = std::move(merged);
}

// Two or more adjacent runs that do not descend form a forward piece. Whatever remains is taken
// from the end of the section, adjacent runs together, as backward pieces, so descents are
// climbed. A single flat or rising run between descents goes backwards with them: up, flat, down,
// flat, down gives runs 0 to 1 forwards, then 4 to 2 backwards.
void piecmod1(const std::vector<SlopeRun>& runs, std::vector<Piece>& pieces) {
    pieces.clear();
    const std::size_t nr = runs.size();
    if (nr == 0) return;
    if (nr == 1) {
        pieces.push_back(runs[0].cls == STEEP_DOWN ? backwards(runs, 0, 0, FLAG_PLAIN)
                                                   : forwards(runs, 0, 0, FLAG_PLAIN));
        return;
    }
    std::vector<bool> used(nr, false);
    auto not_down = [&](std::size_t k) { return !used[k] && runs[k].cls != STEEP_DOWN; };
    // Each round marks at least two runs as used, which guarantees the loop ends.
    for (;;) {
        std::size_t k = 0;
        while (k + 1 < nr && !(not_down(k) && not_down(k + 1))) ++k;
        if (k + 1 >= nr) break;
        std::size_t end = k + 1;
        used[k] = used[k + 1] = true;
        for (std::size_t j = k + 2; j < nr && not_down(j); ++j) {
            used[j] = true;
            end = j;
        }
        pieces.push_back(forwards(runs, k, end, FLAG_PLAIN));
    }
    // The index is unsigned, so it is tested before it is decremented; this visits run 0 without
    // wrapping round.
    for (std::size_t k = nr; k-- > 0;) {
        if (used[k]) continue;
        std::size_t start = k;
        used[k] = true;
        while (start > 0 && !used[start - 1]) used[--start] = true;
        pieces.push_back(backwards(runs, start, k, FLAG_PLAIN));
    }
}

// Steep pieces come first with FLAG_FIRST, and flats shorter than dist_sup may be absorbed into
// them. With dist_sup = 5, the runs down, flat 3, down, flat 8, up give runs 0 to 2 forwards, run
// 4 backwards, and run 3 alone with FLAG_PLAIN.
void piecmod2(const std::vector<SlopeRun>& runs, float dist_sup, std::vector<Piece>& pieces) {
    pieces.clear();
    const std::size_t nr = runs.size();
    if (nr == 0) return;
    if (nr == 1) {
        const std::int32_t c = runs[0].cls;
        if (c == STEEP_UP)
            pieces.push_back(backwards(runs, 0, 0, FLAG_FIRST));
        else
            pieces.push_back(forwards(runs, 0, 0, c == STEEP_DOWN ? FLAG_FIRST : FLAG_PLAIN));
        return;
    }
    std::vector<bool> used(nr, false);
    auto short_flat = [&](std::size_t j) { return runs[j].cls == FLAT && runs[j].length < dist_sup; };
    // Descending pieces, forwards.
    for (std::size_t k = 0; k < nr; ++k) {
        if (used[k] || runs[k].cls != STEEP_DOWN) continue;
        used[k] = true;
        std::size_t end = k, j = k + 1;
        while (j < nr && !used[j] && runs[j].cls != STEEP_UP) {
            if (runs[j].cls == FLAT) {
                if (!short_flat(j)) break;
                // A short flat is absorbed when another descent follows it or when it ends the
                // section. Between a descent and an ascent it joins neither and is left for the
                // last loop.
                if (j + 1 < nr && !used[j + 1] && runs[j + 1].cls == STEEP_DOWN) {
                    used[j] = used[j + 1] = true;
                    end = j + 1;
                    j += 2;
                    continue;
                }
                if (j + 1 == nr) {
                    used[j] = true;
                    end = j;
                }
                break;
            }
            used[j] = true;
            end = j++;
        }
        pieces.push_back(forwards(runs, k, end, FLAG_FIRST));
    }
    // Ascending pieces, backwards.
    for (std::size_t k = nr; k-- > 0;) {
        if (used[k] || runs[k].cls != STEEP_UP) continue;
        used[k] = true;
        std::size_t start = k;
        // The mirror of the descending search, walking towards the section's start; here a short
        // flat is absorbed between two ascents or as the very first run.
        while (start > 0) {
            const std::size_t j = start - 1;
            if (used[j] || runs[j].cls == STEEP_DOWN) break;
            if (runs[j].cls == FLAT) {
                if (!short_flat(j)) break;
                if (j > 0 && !used[j - 1] && runs[j - 1].cls == STEEP_UP) {
                    used[j] = used[j - 1] = true;
                    start = j - 1;
                    continue;
                }
                if (j == 0) {
                    used[j] = true;
                    start = j;
                }
                break;
            }
            used[j] = true;
            start = j;
        }
        pieces.push_back(backwards(runs, start, k, FLAG_FIRST));
    }
    for (std::size_t k = 0; k < nr; ++k)
        if (!used[k]) pieces.push_back(forwards(runs, k, k, FLAG_PLAIN));
}

void filpente() {
    std::array<float, cmp::NPARAM> rdata{};
    std::vector<char> rtext(static_cast<std::size_t>(cmp::NPARAM) * TEXT_LENGTH, ' ');
    cmp::lioutil(rdata.data(), rtext.data(), TEXT_LENGTH);
    // The array counts from 0, so element 69 is rdata(70). An angle of 0 returns before anything
    // is written and leaves the table as it was.
    float angle = rdata[69];
    if (angle == 0.0f) return;
    // The cap keeps the tangent well away from its pole at 90 degrees; at 80 the limit is about
    // 5.67.
    if (angle > MAX_SLOPE_ANGLE) angle = MAX_SLOPE_ANGLE;
    g_set.mode = rdata[72] == 1.0f ? SlopeMode::Uphill : SlopeMode::Downhill;
    g_set.dist_sup = rdata[70];
    g_set.dist_inf = rdata[71];
    g_set.t = std::fabs(std::tan(angle * PI / HALF_TURN_DEGREES));
    const float pente_max = g_set.mode == SlopeMode::Downhill ? -g_set.t : g_set.t;
    rec::write_list(rec::CONSOLE, {"dist_sup:  ", g_set.dist_sup});
    rec::write_list(rec::CONSOLE, {"dist_inf:  ", g_set.dist_inf});
    rec::write_list(rec::CONSOLE, {"pente_max: ", pente_max});

    int st = 0;
    svc::wfbdel(PIECES_FILE, st);
    g_set.unit = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::opensq(g_set.unit, PIECES_FILE, 2, ierr);
    if (ierr != 0) cmp::stop_with_message(" kvxcon64 : unable to create " + cmp::expanded_name(PIECES_FILE));
    std::int32_t yes = 0;
    cmp::fexist(DEBUG_MARKER, yes);
    g_set.debug = yes != 0;

    std::int32_t k = 0;
    for (std::size_t i = 0; i < ntab(); ++i) {
        const Section s = section(i);
        if (is_empty(s)) continue;
        // k counts only the sections processed, so the debug dumps are numbered without gaps.
        calcul_pente2(s.first, s.last, s.band, k++);
    }
    rec::close(g_set.unit);

    // Closed and opened again on the same unit to read the pieces from the beginning.
    cmp::opensq(g_set.unit, PIECES_FILE, 1, ierr);
    std::vector<Section> table;
    if (ierr == 0) {
        Section s;
        while (rec::read_list(g_set.unit, {s.first, s.last, s.band, s.flag}, rec::Branch::Return) == rec::Result::Ok)
            table.push_back(s);
        rec::close(g_set.unit, rec::CloseStatus::Delete);
    }
    // Empty sections wrote no line, so they disappear from the table here and section numbers
    // change.
    replace_table(std::move(table));
}

}  // namespace con64
