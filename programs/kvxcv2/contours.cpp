/*
 * Turns the guide pieces of iso1.dat into closed contours and writes the list of tool entry
 * points, outil.per. contours() drives the steps: the pieces go through piece.crv into Contour
 * records, and the entries come from outil.poi or are sampled from another toolpath. Given entries
 * mark the contours that hold them, and the passes of kvxcon.sup inside marked contours are
 * searched by balayang for more. A mark is a 1-based index into the entry list, so that list may
 * only grow at its end until the passes are done. piece.crv and cont.crv share one unit and must
 * not be open together.
 */
#include "contours.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common.hpp"
#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"

namespace cv2 {

namespace rec = plat::rec;

namespace {

constexpr float PIECE_SEPARATOR = 9000.0f;  // iso1.dat pieces end at x >= 9000 here
constexpr std::size_t MAX_SEGMENTS = 1000;  // per contour; the reading ends past it
constexpr std::size_t MAX_SAMPLED = 499;    // entry points taken from another toolpath
constexpr std::size_t MIN_PASS_POINTS = 10;
constexpr float NONE = cmp::SEPARATOR;
// Turns the arcsine in balayang into degrees; PI_BINS serves the way back, from a bin number to
// radians.
constexpr float DEGREES = 57.295647f;

// Set by read_given_entries, so entries_given() tells something only after contours() has run;
// until then it is false.
bool g_entries_given = false;
constexpr float PI_BINS = 3.14159f;

struct PiecePoint {
    float x = 0.0f, y = 0.0f;
    std::int32_t code = 0;
};

// Exactly two point lines must follow each header: read_contours takes the records in groups of
// three and does not use the header values.
void segment_header(std::int32_t unit) { rec::write_fmt(unit, "(3I4,F10.2,' *')", {2, 1, 1, 0.0f}); }

void piece_line(std::int32_t unit, const PiecePoint& p) { rec::write_list(unit, {p.x, p.y, p.code}); }

void contour_line(std::int32_t unit, Point2 p) { rec::write_list(unit, {p.x, p.y, 0.0f}); }

// The pieces of iso1.dat as 2-point segments in piece.crv; iso1.dat is
// deleted.
void write_piece_segments() {
    open_text(UNIT_ISO1, "$TMP/iso1.dat", 1);
    open_text(UNIT_PIECE, "$TMP/piece.crv", -2);
    bool open = false, have_previous = false, have_first = false;
    std::int32_t in_segment = 0;
    PiecePoint previous, first;
    Record r;
    // Points A, B, C and a separator give the segments AB, BC and CA: each new segment starts by
    // repeating the previous point, and the separator supplies the first point as the last end. A
    // piece of one point gives AA. A separator with no point before it leaves its header open for
    // the next piece.
    while (read_record(UNIT_ISO1, r, true)) {
        if (!open) {
            segment_header(UNIT_PIECE);
            open = true;
            in_segment = 0;
            if (have_previous) {
                piece_line(UNIT_PIECE, previous);
                in_segment = 1;
            }
        }
        if (r.x < PIECE_SEPARATOR) {
            const PiecePoint p{r.x, r.y, r.code};
            piece_line(UNIT_PIECE, p);
            previous = p;
            have_previous = true;
            if (!have_first) {
                first = p;
                have_first = true;
            }
            if (++in_segment == 2) open = false;
        } else if (have_first) {
            piece_line(UNIT_PIECE, first);  // the closing segment
            open = false;
            have_previous = have_first = false;
        }
    }
    close_delete(UNIT_ISO1);
    rec::close(UNIT_PIECE);
}

// The first point replaces the box instead of widening it, otherwise the zeros of a new Box would
// pull the origin in.
void grow(Box& b, Point2 p, bool first) {
    if (first) {
        b = {p.x, p.y, p.x, p.y};
        return;
    }
    b.xmin = std::min(b.xmin, p.x);
    b.ymin = std::min(b.ymin, p.y);
    b.xmax = std::max(b.xmax, p.x);
    b.ymax = std::max(b.ymax, p.y);
}

// piece.crv into contours (runs of segments of one code); piece.crv is
// deleted.
std::vector<Contour> read_contours(Box& all) {
    std::vector<Contour> list;
    open_text(UNIT_PIECE, "$TMP/piece.crv", 1);
    std::int32_t code = 0;
    float xmax_seen = 0.0f;
    for (;;) {
        std::int32_t i1 = 0, i2 = 0, i3 = 0;
        float v = 0.0f;
        if (!rec::is_open(UNIT_PIECE) ||
            rec::read_list(UNIT_PIECE, {i1, i2, i3, v}, rec::Branch::Return) != rec::Result::Ok)
            break;
        PiecePoint p[2];
        if (rec::read_list(UNIT_PIECE, {p[0].x, p[0].y, p[0].code}, rec::Branch::Return) != rec::Result::Ok ||
            rec::read_list(UNIT_PIECE, {p[1].x, p[1].y, p[1].code}, rec::Branch::Return) != rec::Result::Ok)
            break;
        // Only the code of a segment's first point decides the contour. Codes 5, 5, 7, 5 give
        // three contours, since a code that comes back later starts a new one, while neighbouring
        // pieces of the same code share one.
        if (list.empty() || p[0].code != code) {
            list.emplace_back();
            code = p[0].code;
        }
        Contour& c = list.back();
        // Leaves the outer loop, so the contour keeps its first 1000 segments and the contours
        // after it are not read.
        if (c.segments.size() >= MAX_SEGMENTS) break;
        const bool first = c.segments.empty();
        c.segments.push_back({{p[0].x, p[0].y}, {p[1].x, p[1].y}});
        for (int k = 0; k < 2; ++k) {
            const Point2 q{p[k].x, p[k].y};
            grow(c.box, q, first && k == 0);
            grow(all, q, list.size() == 1 && first && k == 0);
            // The first point of a contour resets xmax_seen, which otherwise still holds the value
            // of the contour before; on equal x the later point wins.
            if ((first && k == 0) || q.x >= xmax_seen) {
                xmax_seen = q.x;
                c.xmax_y = q.y;
            }
        }
    }
    close_delete(UNIT_PIECE);
    return list;
}

// Header and entry points of outil.poi as kvxcv0 leaves it. Without the file
// (no lead-in point was given) there are no entries, which the final phase
// reports.
std::vector<EntryPoint> read_given_entries(std::int32_t& h2, std::int32_t& h3) {
    std::vector<EntryPoint> list;
    h2 = 1;
    h3 = 0;
    g_entries_given = open_text(UNIT_POI, "$TMP/outil.poi", 1);
    if (!g_entries_given) return list;
    std::int32_t h1 = 0;
    // The count h1 is not used: the entries are read to the end of the file, and a damaged line is
    // a run-time error.
    rec::read_list(UNIT_POI, {h1, h2, h3});
    for (;;) {
        EntryPoint e;
        const rec::Result res = rec::read_list(UNIT_POI, {e.x, e.y, e.r}, rec::Branch::Return);
        if (res == rec::Result::End) break;
        if (res != rec::Result::Ok) rec::runtime_error(UNIT_POI, rec::last_error());
        list.push_back(e);
    }
    rec::close(UNIT_POI);
    return list;
}

// Entry points sampled from the cutting records of another tool's toolpath.
std::vector<EntryPoint> sample_entries(const std::string& name, std::int32_t cut, float radius) {
    if (!open_text(UNIT_ORI, name, 1)) cmp::stop_with_message("bad version of menu, stop kvxcv2");
    std::string header;
    std::int32_t count = 0;
    Record r;
    if (rec::read_line(UNIT_ORI, header, rec::Branch::Return) == rec::Result::Ok)
        while (read_record(UNIT_ORI, r, false))
            if (r.code == cut) ++count;
    // The file is read twice, first to count the cutting records, then to take every step-th one.
    // 100 records give step 20 and 5 entries, 2000 give step 40 and 50 entries, and 20000 also
    // give step 40, where MAX_SAMPLED stops at 499. The minimum of 2 keeps step from being 0 in
    // the modulo below.
    std::int32_t step = count < 1000 ? count / 5 : count <= 10000 ? count / 50 : count / 500;
    step = std::max(step, 2);
    std::vector<EntryPoint> list;
    rec::rewind(UNIT_ORI);
    std::int32_t seen = 0;
    if (rec::read_line(UNIT_ORI, header, rec::Branch::Return) == rec::Result::Ok)
        while (list.size() < MAX_SAMPLED && read_record(UNIT_ORI, r, false)) {
            if (r.code != cut) continue;
            if (++seen % step == 0 && r.code != 0) list.push_back({r.x, r.y, radius});
        }
    rec::close(UNIT_ORI);
    return list;
}

// Each contour takes the first entry point it holds.
void mark_contours(std::vector<Contour>& list, const std::vector<EntryPoint>& entries) {
    for (Contour& c : list)
        for (std::size_t k = 0; k < entries.size(); ++k)
            if (contour_holds(c, entries[k].x, entries[k].y)) {
                c.mark = static_cast<std::int32_t>(k + 1);
                break;
            }
}

// An entry point belongs to the innermost of the contours it marks.
void keep_innermost(std::vector<Contour>& list) {
    // The tests use a copy of the marks, so clearing one does not change later comparisons. With A
    // inside B inside C, all marked 1, only A stays marked whatever their order in the list.
    // Nesting is judged by the boxes, not by the curves.
    std::vector<std::int32_t> marks;
    for (const Contour& c : list) marks.push_back(c.mark);
    for (std::size_t a = 0; a < list.size(); ++a) {
        if (marks[a] == 0) continue;
        for (std::size_t b = 0; b < list.size(); ++b)
            if (b != a && marks[b] == marks[a] && box_inside(list[a].box, list[b].box)) list[b].mark = 0;
    }
}

// The marked contours, each closed, into cont.crv; false when none is marked.
bool write_marked(const std::vector<Contour>& list) {
    open_text(UNIT_PIECE, "$TMP/cont.crv", -2);
    bool any = false;
    for (const Contour& c : list) {
        if (c.mark == 0 || c.segments.empty()) continue;
        any = true;
        for (const Segment& s : c.segments) {
            segment_header(UNIT_PIECE);
            contour_line(UNIT_PIECE, s.a);
            contour_line(UNIT_PIECE, s.b);
        }
        // Joins the last point back to the first; where the contour already ends on its first
        // point this segment has zero length.
        segment_header(UNIT_PIECE);
        contour_line(UNIT_PIECE, c.segments.back().b);
        contour_line(UNIT_PIECE, c.segments.front().a);
    }
    if (any)
        rec::close(UNIT_PIECE);
    else
        close_delete(UNIT_PIECE);
    return any;
}

struct PassPoints {
    std::vector<float> x, y;
    Box box;
    // The box needs no reset: the next add finds x empty and starts the box afresh.
    void clear() {
        x.clear();
        y.clear();
    }
    void add(float px, float py) {
        grow(box, {px, py}, x.empty());
        x.push_back(px);
        y.push_back(py);
    }
};

// One pass of kvxcon.sup: an entry point inside the first marked contour
// around it that takes one.
void place_in_pass(const PassPoints& pass, std::vector<Contour>& list, std::vector<char>& refers,
                   std::vector<EntryPoint>& entries) {
    for (std::size_t ci = 0; ci < list.size(); ++ci) {
        Contour& c = list[ci];
        if (c.mark == 0 || !box_inside(pass.box, c.box)) continue;
        // The first pass tried in a contour uses the radius of the entry that marked it, later
        // ones that of the first entry. A nonzero mark means the entry list is not empty, so both
        // indexes exist.
        const std::size_t owner = refers[ci] ? static_cast<std::size_t>(c.mark) : 1;
        const float r = entries[owner - 1].r;
        refers[ci] = 0;
        float ex = NONE, ey = NONE;
        balayang(static_cast<std::int32_t>(pass.x.size()), pass.x.data(), pass.y.data(), pass.box.xmax, pass.box.xmin,
                 pass.box.ymax, pass.box.ymin, r, ex, ey);
        // Without a point found, ex and ey are still NONE, which fails this test for ordinary
        // coordinates, and the next contour is tried.
        if (!contour_holds(c, ex, ey)) continue;
        // A point in the box of another contour nested in this one is dropped, whether that
        // contour is marked or not. The pass counts as handled even then.
        bool nested = false;
        for (std::size_t d = 0; d < list.size() && !nested; ++d)
            nested = d != ci && box_inside(list[d].box, c.box) && box_holds(list[d].box, ex, ey);
        if (!nested) entries.push_back({ex, ey, r});
        return;
    }
}

// Further entry points from the contour passes; false when kvxcon.sup is
// not there.
bool entries_from_passes(std::vector<Contour>& list, std::vector<EntryPoint>& entries, std::int32_t cut) {
    if (!open_text(UNIT_SUP, "$TMP/kvxcon.sup", 1)) return false;
    std::string header;
    rec::read_line(UNIT_SUP, header, rec::Branch::Return);
    const float r1 = entries.empty() ? 0.0f : entries.front().r;
    // Passes no larger than this in x or in y are skipped: r1 = 0.5 gives 4, r1 = 3 gives 12.
    const float merge = std::max(4.0f * r1, 4.0f);
    std::vector<char> refers(list.size(), 1);
    PassPoints pass;
    Record r;
    while (read_record(UNIT_SUP, r, false)) {
        if (r.code == cut) {
            pass.add(r.x, r.y);
            continue;
        }
        if (pass.x.empty()) continue;
        if (pass.x.size() > MIN_PASS_POINTS && pass.box.xmax - pass.box.xmin > merge &&
            pass.box.ymax - pass.box.ymin > merge)
            place_in_pass(pass, list, refers, entries);
        pass.clear();
    }
    // A closed pass ends on cutting lines, so the last pass can run to the end of the file without
    // a record that ends it in the loop.
    if (pass.x.size() >= MIN_PASS_POINTS) place_in_pass(pass, list, refers, entries);
    return true;
}

void write_entry_file(const std::vector<Contour>& list, const Box& all, std::vector<EntryPoint> entries,
                      std::int32_t code, float radius, std::int32_t h2, std::int32_t h3) {
    if (in_range(code, 730, 739)) {
        const float r1 = entries.empty() ? 0.0f : entries.front().r;
        // For these codes a contour strictly inside the overall box, shrunk by radius on each
        // side, gets an entry 0.4 beyond its rightmost point. With xmax = 20 at y = 7 the entry is
        // (20.4, 7), its lead-in radius at most 2.
        const Box inner{all.xmin + radius, all.ymin + radius, all.xmax - radius, all.ymax - radius};
        for (const Contour& c : list)
            if (box_inside(c.box, inner)) entries.push_back({c.box.xmax + 0.4f, c.xmax_y, std::min(r1, 2.0f)});
    } else {
        std::reverse(entries.begin(), entries.end());
    }
    open_text(UNIT_PER, "$TMP/outil.per", -2);
    // The count must match the lines that follow, because pointent reads exactly that many
    // entries.
    rec::write_list(UNIT_PER, {static_cast<std::int32_t>(entries.size()), h2, h3});
    for (const EntryPoint& e : entries) rec::write_list(UNIT_PER, {e.x, e.y, e.r});
    rec::close(UNIT_PER);
}

}  // namespace

bool entries_given() { return g_entries_given; }

bool box_holds(const Box& b, float x, float y) { return x >= b.xmin && x <= b.xmax && y >= b.ymin && y <= b.ymax; }

bool box_inside(const Box& a, const Box& b) {
    return a.xmin > b.xmin && a.ymin > b.ymin && a.xmax < b.xmax && a.ymax < b.ymax;
}

bool contour_holds(const Contour& c, float x, float y) {
    if (!box_holds(c.box, x, y)) return false;
    std::int32_t above = 0, below = 0;
    // For a square from (0,0) to (10,10) and the point (5,5), the bottom and top segments count
    // once on each side, so both counts are odd and the point is held. Vertical segments have no x
    // strictly between their ends and are passed over; a pos of 0 counts on neither side.
    for (const Segment& s : c.segments) {
        if (!(std::min(s.a.x, s.b.x) < x && x < std::max(s.a.x, s.b.x))) continue;
        std::int32_t pos = 0;
        cmp::posseg(s.a.x, s.a.y, s.b.x, s.b.y, x, y, pos);
        if (pos > 0) ++above;
        if (pos < 0) ++below;
    }
    return above % 2 == 1 && below % 2 == 1;
}

void contours() {
    const Params rdata = cmp::read_rdata();
    const std::int32_t code = trunc_int(rdata(28));
    const std::int32_t cut = trunc_int(rdata(23));
    const std::int32_t other = trunc_int(rdata(35));
    const float radius = clearance_radius(rdata);

    write_piece_segments();
    Box all;
    std::vector<Contour> list = read_contours(all);

    const bool sampled = in_range(code, 750, 759) && other >= 1;
    const std::string ori = sampled ? cmp::tool_file_name(other, ".ori") : std::string();
    if (sampled && !file_present(ori)) cmp::stop_with_message("bad version of menu for kvxcv2");
    std::int32_t h2 = 0, h3 = 0;
    // Read in the sampled case too: h2 and h3 go into the header of outil.per and the call sets
    // g_entries_given, though the entries themselves are then replaced.
    std::vector<EntryPoint> entries = read_given_entries(h2, h3);

    bool write = true;
    if (sampled) {
        entries = sample_entries(ori, cut, rdata(36));
    } else {
        mark_contours(list, entries);
        keep_innermost(list);
        // With no contour marked, write stays true and the given entries go out alone; with
        // kvxcon.sup absent, outil.per is not written.
        if (write_marked(list)) write = entries_from_passes(list, entries, cut);
    }
    if (write) write_entry_file(list, all, std::move(entries), code, radius, h2, h3);
    rec::close(UNIT_SUP);
    remove_file("$TMP/cont.crv");
}

// Looks at the pass from an origin outside its box, sorts its points by angle into one-degree
// bins, and tries the middle between the nearest and farthest point of a bin. The first candidate
// far enough from the box sides and from every point is returned. A 40 by 20 box at (0,0) is seen
// from (0,-40) first, then from (-20,0).
void balayang(std::int32_t n, const float* px, const float* py, float xmax, float xmin, float ymax, float ymin, float r,
              float& ex, float& ey) {
    const float clearance = 1.5f * r;
    ex = NONE;
    ey = NONE;
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    const float width = xmax - xmin, height = ymax - ymin;
    std::vector<float> dist(count);
    std::vector<std::int32_t> bin_of(count);

    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool below = attempt == 0 ? width > height : !(width >= height);
        const float ox = below ? xmin : xmin - height;
        const float oy = below ? ymin - width : ymin;

        struct Bin {
            std::int32_t count = 0;
            float dmin = 0.0f, dmax = 0.0f;
            std::size_t imin = 0, imax = 0;
            std::vector<std::size_t> members;
        };
        std::vector<Bin> bins(91);
        std::int32_t lowest = 91, highest = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bin_of[i] = 0;
            float d = 0.0f;
            cmp::dist3d(px[i], py[i], 0.0f, ox, oy, 0.0f, d);
            dist[i] = d;
            if (!(d >= 1.0f)) continue;
            const float s = std::max(std::min((py[i] - oy) / d, 1.0f), -1.0f);
            std::int32_t k = trunc_int(std::asin(s) * DEGREES);
            // Bin 0 stays unused: angles below 1 degree join bin 1.
            k = std::min(std::max(k, 1), 90);
            bin_of[i] = k;
            Bin& b = bins[static_cast<std::size_t>(k)];
            if (b.count == 0 || d <= b.dmin) {
                b.dmin = d;
                b.imin = i;
            }
            if (b.count == 0 || d >= b.dmax) {
                b.dmax = d;
                b.imax = i;
            }
            ++b.count;
            b.members.push_back(i);
            lowest = std::min(lowest, k);
            highest = std::max(highest, k);
        }
        const std::int32_t span = highest - lowest;
        // About the number of points per degree: 180 points over 45 degrees give 4. With no point
        // binned span is -91, so the fixed 10 also avoids dividing by zero or a negative span.
        const std::int32_t step = span < 2 ? 10 : n / span;

        for (std::int32_t k = 1; k <= 89; k += 2) {
            const Bin& b = bins[static_cast<std::size_t>(k)];
            // The three bins at either end of the angular range are left out, as are bins whose
            // two sides lie less than 2r apart.
            if (b.count <= 1 || k < lowest + 3 || k > highest - 3 || b.dmax - b.dmin < 2.0f * r) continue;
            bool blocked = false;
            for (std::size_t i : b.members) {
                const auto apart = [step](std::size_t u, std::size_t v) {
                    const std::size_t gap = u > v ? u - v : v - u;
                    return step <= 0 || gap >= static_cast<std::size_t>(step);
                };
                // A point well between the two sides means the ray crosses the pass again. With r
                // = 2 and sides at 50 and 70, a distance of 60 blocks the bin and 53 does not.
                // Points close in index to the nearest or farthest one belong to the same stretch
                // of curve and are ignored.
                if (apart(i, b.imin) && apart(i, b.imax) && dist[i] > b.dmin + 2.0f * r &&
                    dist[i] < b.dmax - 2.0f * r) {
                    blocked = true;
                    break;
                }
            }
            if (blocked) continue;
            const float a = static_cast<float>(k) * PI_BINS / 180.0f;
            const float mid = (b.dmin + b.dmax) / 2.0f;
            const float cx = ox + mid * std::cos(a), cy = oy + mid * std::sin(a);
            if (!(cx >= xmin + r && cx <= xmax - r && cy >= ymin + r && cy <= ymax - r)) continue;
            // The bin shows only the points near the ray, so the candidate is now measured against
            // the whole pass.
            bool clear = true;
            for (std::size_t i = 0; i < count && clear; ++i) {
                float d = 0.0f;
                cmp::dist3d(px[i], py[i], 0.0f, cx, cy, 0.0f, d);
                clear = !(d < clearance);
            }
            if (!clear) continue;
            ex = cx;
            ey = cy;
            return;
        }
    }
}

}  // namespace cv2
