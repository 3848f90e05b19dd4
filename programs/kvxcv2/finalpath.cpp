/*
 * Turns the entry points and contour passes into the final toolpath, one lead-in arc, pass and
 * lead-out arc at a time. Entries are read first, because each pass is measured against them as it
 * closes while the passes are being read. Ends that lie close together are then linked, which
 * marks closed passes and finds open ones to be joined. Last, the entries are taken in list order,
 * and each may claim the pass of its nearest point if that pass is still free. The steps share one
 * run state, reset at the start, and the arc settings must be in place before the first entry is
 * written.
 */
#include "finalpath.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common.hpp"
#include "contours.hpp"
#include "compute/geom.hpp"
#include "compute/guard.hpp"
#include "compute/markers.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "compute/zmax.hpp"
#include "leadarcs.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"
#include "services/journal.hpp"

namespace cv2 {

namespace rec = plat::rec;

namespace {

constexpr std::int32_t HEADING_LINE = 66;
constexpr float START_NEAREST = 10000.0f;
constexpr float NEAR_EXACTLY = 0.05f;  // an entry this near its pass takes the pass out
// Neighbours no farther than this in x and y are passed over when a direction is taken, since
// nearly coincident points give an erratic slope.
constexpr float DIRECTION_GAP = 0.2f;
constexpr std::size_t CENTRE_WINDOW = 100;
// Finite slope for a vertical direction, because projdr squares the slope and an infinite one
// would leave no usable foot.
constexpr float VERTICAL_SLOPE = 1000.0f;
// Slopes are kept below this so that their square stays a REAL.
constexpr float MAX_SLOPE = 1.0e15f;
// A rounded quarter turn in radians, the angle used when the direction has no usable dy / dx.
constexpr float QUARTER = 1.571f;

// An entry point with its arc radius r and the point (xnear, ynear) recorded beside it. The flag
// is used as a factor: 1 puts the arc centre on the entry's side of the pass, -1 on the opposite
// side.
struct Entry {
    float x = 0.0f, y = 0.0f, r = 0.0f;
    std::int16_t flag = 1;
    float xnear = 0.0f, ynear = 0.0f;
    // Also the search limit: a pass point farther than this starting value is never taken, and
    // has_point then stays false.
    float nearest = START_NEAREST;
    bool has_point = false;
    std::size_t point = 0;  // nearest pass point
};

// Inclusive index range into Run::points. Either flag keeps write_entry from starting from the
// pass again; done is also set on a pass that was cut as the joined part of another.
struct Pass {
    std::size_t first = 0, last = 0;
    bool used = false, done = false;
};

struct Run {
    std::vector<Entry> entries;
    std::vector<Point3> points;
    // Runs parallel to points: the index in passes of the pass that holds each point. Both must
    // grow and shrink together.
    std::vector<std::size_t> pass_of;
    std::vector<Pass> passes;
    // Keyed by ordered pair. For (a, b), 1 means a starts where b ends, 2 that both starts touch,
    // 3 that both ends touch. The pair (a, a) with 1 marks a closed pass.
    std::unordered_map<std::uint64_t, std::int16_t> links;
    std::int32_t sense = 0;
    float radius = 0.0f;
};

Run g_run;

// The first index fills the upper 32 bits, so (a, b) and (b, a) are different keys; both indices
// must fit in 32 bits.
std::uint64_t link_key(std::size_t a, std::size_t b) {
    return static_cast<std::uint64_t>(a) << 32 | static_cast<std::uint64_t>(b);
}
std::int16_t link(std::size_t a, std::size_t b) {
    const auto it = g_run.links.find(link_key(a, b));
    return it == g_run.links.end() ? std::int16_t{0} : it->second;
}
void set_link(std::size_t a, std::size_t b, std::int16_t v) { g_run.links[link_key(a, b)] = v; }

float dist2(const Point3& a, const Point3& b) { return cmp::dist2d(a.x, a.y, b.x, b.y); }

// Zero counts as positive, so the result can be used as a factor without wiping out the other
// terms.
float sign_of(float v) { return v < 0.0f ? -1.0f : 1.0f; }

bool strictly_between(float v, float a, float b) { return std::min(a, b) < v && v < std::max(a, b); }

void write_heading(std::int32_t tool) {
    std::string text = cmp::title_line(HEADING_LINE);
    rec::write_fmt(UNIT_JOURNAL, "(a)", {text});
    rec::write_fmt(UNIT_JOURNAL, "(a)", {std::string(12, ' ')});
    rec::write_fmt(UNIT_JOURNAL, "(a)", {std::string_view("       X         Y    ")});
    rec::write_fmt(UNIT_JOURNAL, "(a)", {std::string(22, ' ')});
    int recno = 0;
    svc::wjrn_put_ip(tool, recno, svc::field_of(text));
}

void read_entries() {
    std::int32_t n = 0;
    // The header holds the entry count and the turning sense, which later goes to both arc
    // routines and into the choice of cutting direction.
    rec::read_list(UNIT_POI, {n, g_run.sense});
    // No lead-in point given: no toolpath. An empty list otherwise still
    // gives the toolpath's header.
    if (n <= 0 && !entries_given()) {
        close_delete(UNIT_POI);
        cmp::stop_with_message("no entry point for toolpath");
    }
    for (std::int32_t k = 0; k < n; ++k) {
        Entry e;
        rec::read_list(UNIT_POI, {e.x, e.y, e.r, e.flag, e.xnear, e.ynear});
        g_run.entries.push_back(e);
    }
    close_delete(UNIT_POI);
}

// The pass in hand ends: a pass of one point ended by another record is no
// pass; the points of a kept pass become candidates for every entry.
void end_pass(std::size_t start, bool at_end) {
    Run& g = g_run;
    const std::size_t count = g.points.size() - start;
    if (count == 0) return;
    if (count == 1 && !at_end) {
        // Dropping the point from both vectors keeps them parallel. No pass was pushed, so the
        // next one takes over the same index.
        g.points.pop_back();
        g.pass_of.pop_back();
        return;
    }
    g.passes.push_back({start, g.points.size() - 1});
    for (std::size_t i = start; i < g.points.size(); ++i)
        for (Entry& e : g.entries) {
            const float d = cmp::dist2d(g.points[i].x, g.points[i].y, e.x, e.y);
            // At equal distance the later point wins. On a closed pass whose last point repeats
            // the first, an entry nearest to that spot therefore gets the last index, which
            // write_entry then moves two points back.
            if (d <= e.nearest) {
                e.nearest = d;
                e.point = i;
                e.has_point = true;
            }
        }
}

// Consecutive records with the cutting code form a pass, and a record with any other code ends it.
// The entries must already be loaded, because end_pass measures them.
void read_passes(std::int32_t cut) {
    Run& g = g_run;
    bool in_pass = false;
    std::size_t start = 0;
    Record r;
    while (read_record(UNIT_SUP, r, false)) {
        if (r.code == cut) {
            if (!in_pass) {
                start = g.points.size();
                in_pass = true;
            }
            // The pass is not in the list yet; the present size is the index it gets when end_pass
            // pushes it.
            g.pass_of.push_back(g.passes.size());
            g.points.push_back({r.x, r.y, r.z});
        } else if (in_pass) {
            end_pass(start, false);
            in_pass = false;
        }
    }
    if (in_pass) end_pass(start, true);
    rec::close(UNIT_SUP);
}

// Compares the ends of every ordered pair of passes, each pass with itself included, and records
// which ends touch. Only distances strictly below dlink count, so a dlink of 0 links nothing.
void link_passes(float dlink) {
    Run& g = g_run;
    const std::size_t n = g.passes.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            if (link(i, j) == 1 || link(j, i) == 1) continue;
            const Point3& si = g.points[g.passes[i].first];
            const Point3& ei = g.points[g.passes[i].last];
            const Point3& sj = g.points[g.passes[j].first];
            const Point3& ej = g.points[g.passes[j].last];
            const float e1 = dist2(si, ej), e2 = dist2(sj, ei);
            float e3 = cmp::NO_ANSWER, e4 = cmp::NO_ANSWER;
            float least = std::min(e1, e2);
            // For a pass with itself the start-to-start distance would be 0 and always win, so
            // only its start and end are compared; a short gap there makes it closed.
            if (i != j) {
                e3 = dist2(si, sj);
                e4 = dist2(ei, ej);
                least = std::min({e1, e2, e3, e4});
            }
            if (!(dlink > least)) continue;
            // Exact comparison works because least is a copy of one of these values. Ties may set
            // several links, and a later write to (j, i) replaces an earlier one: with e2 and e3
            // equal, the value left is 2.
            if (e1 == least) set_link(i, j, 1);
            if (e2 == least) set_link(j, i, 1);
            if (e3 == least) set_link(j, i, 2);
            if (e4 == least) set_link(j, i, 3);
        }
}

// The slope of the pass at P, from its direction point.
float pass_slope(const Point3& d, const Point3& p) {
    const float dx = p.x - d.x, dy = p.y - d.y;
    // Also covers a direction point equal to P, as at the end of a pass: both differences are 0
    // and the slope is taken as vertical.
    if (dx == 0.0f) return dy < 0.0f ? -VERTICAL_SLOPE : VERTICAL_SLOPE;
    // Tested before dividing, so that a tiny dx cannot make the quotient overflow.
    if (std::fabs(dy) >= std::fabs(dx) * MAX_SLOPE) return sign_of(dx) * sign_of(dy) * MAX_SLOPE;
    return std::max(std::min(dy / dx, MAX_SLOPE), -MAX_SLOPE);
}

// The first point after P of its pass farther than the gap; when there is
// none, the farthest of them, or P itself at the pass's end.
std::size_t direction_point(std::size_t at, const Pass& pass) {
    const Point3& p = g_run.points[at];
    std::size_t far = at;
    // Below any distance, so that even a point coinciding with P replaces it as the farthest so
    // far.
    float best = -1.0f;
    for (std::size_t i = at + 1; i <= pass.last; ++i) {
        const float d = dist2(g_run.points[i], p);
        if (d > DIRECTION_GAP) return i;
        if (d > best) {
            best = d;
            far = i;
        }
    }
    return far;
}

// A centre for one end of an open pass: B the end, T the first of the next
// points (toward the other end) farther than the gap.
Point2 end_centre(const std::vector<Point3>& buf, std::size_t b, bool forward, float r, std::int16_t f,
                  std::int32_t side, bool reversed_choice) {
    const Point3& pb = buf[b];
    std::size_t t = b;
    float best = -1.0f;
    bool found = false;
    for (std::size_t k = 1; k <= CENTRE_WINDOW && !found; ++k) {
        // Backwards the test must come before the subtraction, since b - k is unsigned and would
        // wrap below index 0.
        if (forward ? b + k >= buf.size() : k > b) break;
        const std::size_t i = forward ? b + k : b - k;
        const float d = dist2(buf[i], pb);
        if (d > DIRECTION_GAP) {
            t = i;
            found = true;
        } else if (d > best) {
            best = d;
            t = i;
        }
    }
    const float dx = buf[t].x - pb.x, dy = buf[t].y - pb.y;
    // Kept when dx is 0. A buffer of one point also ends here and gets a centre about r to the
    // left or right of it in x.
    float a = QUARTER, sx = 1.0f;
    if (dx != 0.0f) {
        sx = sign_of(dx);
        if (std::fabs(dy) < std::fabs(dx) * MAX_SLOPE) a = std::fabs(std::atan(dy / dx));
    }
    const float sy = dy == 0.0f ? 1.0f : sign_of(dy);
    // The normal of length r to the left of the direction from B to T. For dx = -3, dy = 4 the
    // angle is 0.927, sy is 1 and sx is -1, giving (-0.8 r, -0.6 r); c2 is the mirror point on the
    // right.
    const float ux = -std::sin(a) * r * sy, uy = std::cos(a) * sx * r;
    const Point2 c1{pb.x + ux, pb.y + uy}, c2{pb.x - ux, pb.y - uy};
    std::int32_t side1 = 0;
    cmp::cote2d(pb.x, pb.y, buf[t].x, buf[t].y, c1.x, c1.y, side1);
    const bool first = side1 == side;
    // Takes the candidate on the wanted side, or the other one when reversed_choice is set. The
    // far end looks back along the pass, where the same side of the contour lies on the opposite
    // hand.
    const Point2 k = (first != reversed_choice) ? c1 : c2;
    const float ff = static_cast<float>(f);
    // A flag of -1 mirrors the centre through the end point, just as it does for the centre of a
    // closed pass.
    return {pb.x + (k.x - pb.x) * ff, pb.y + (k.y - pb.y) * ff};
}

// Writes both ends of the range, in either direction. The downward loop tests before it
// decrements, so a target of 0 does not wrap: from 2 to 0 it writes 2, 1, 0.
void cut_range(std::size_t from, std::size_t to) {
    const std::vector<Point3>& pts = g_run.points;
    if (from <= to)
        for (std::size_t i = from; i <= to; ++i) write_cut(UNIT_RES, pts[i]);
    else
        for (std::size_t i = from + 1; i-- > to;) write_cut(UNIT_RES, pts[i]);
}

void append_pass(std::vector<Point3>& buf, const Pass& pass, bool reversed) {
    const std::vector<Point3>& pts = g_run.points;
    if (!reversed)
        for (std::size_t i = pass.first; i <= pass.last; ++i) buf.push_back(pts[i]);
    else
        for (std::size_t i = pass.last + 1; i-- > pass.first;) buf.push_back(pts[i]);
}

// The open pass p with at most one touching pass joined to it.
std::vector<Point3> joined_buffer(std::size_t p) {
    Run& g = g_run;
    std::vector<Point3> buf;
    for (std::size_t j = 0; j < g.passes.size(); ++j) {
        if (j == p) continue;
        const Pass& pj = g.passes[j];
        const Pass& pp = g.passes[p];
        // Pass p is always appended forwards and only its neighbour is reversed, so the side found
        // by write_entry on p holds for the whole buffer. The first linked pass in index order is
        // taken and the search stops there.
        if (link(j, p) == 1) {
            append_pass(buf, pp, false);
            append_pass(buf, pj, false);
        } else if (link(p, j) == 1) {
            append_pass(buf, pj, false);
            append_pass(buf, pp, false);
        } else if (link(p, j) == 2) {
            append_pass(buf, pj, true);
            append_pass(buf, pp, false);
        } else if (link(p, j) == 3) {
            append_pass(buf, pp, false);
            append_pass(buf, pj, true);
        } else {
            continue;
        }
        // Keeps a later entry from cutting the joined pass a second time.
        g.passes[j].done = true;
        return buf;
    }
    append_pass(buf, g.passes[p], false);
    return buf;
}

// Writes the pass nearest to the entry, unless an earlier entry has already claimed it. The
// lead-in must come first and the lead-out last, because arcdeg starts from the last point written
// by write_cut.
void write_entry(std::int32_t tool, Entry& e, float dlink_radius) {
    Run& g = g_run;
    if (!e.has_point) return;
    std::size_t at = e.point;
    // Applies only to the first point of the whole run; the first points of later passes are kept.
    if (at == 0 && g.points.size() > 1) at = 1;
    const std::size_t p = g.pass_of[at];
    Pass& pass = g.passes[p];
    if (pass.done || pass.used) return;
    const Point3& near = g.points[at];
    // With flag -1 the entry is dropped when its recorded point lies between it and the pass point
    // in x or in y, or when the pass is beyond the limit. With entry x 0, recorded x 5 and pass x
    // 8, nothing is written.
    if (e.flag == -1 &&
        (strictly_between(e.xnear, e.x, near.x) || strictly_between(e.ynear, e.y, near.y) || e.nearest > dlink_radius))
        return;
    const float r = e.r;
    if (e.nearest == NEAR_EXACTLY) {
        pass.used = true;
        return;
    }
    // Two points back from the pass's end, but never before its start.
    if (at == pass.last) at = at >= pass.first + 2 ? at - 2 : pass.first;
    const Point3 pp = g.points[at];
    const float m = pass_slope(g.points[direction_point(at, pass)], pp);
    float fx = 0.0f, fy = 0.0f;
    // F is the foot of the perpendicular from P onto the line through the entry parallel to the
    // pass, so F - P is normal to the pass and points to the entry's side.
    projdr(pp.x, pp.y, e.x, e.y, m, fx, fy);
    // P + (F - P) f r / (d + 0.001), from left to right: grouping the
    // factors first rounds differently and can move a written coordinate
    // by a thousandth.
    const float f = static_cast<float>(e.flag);
    // The small addition avoids a division by zero when the entry lies on a pass point. With F 4
    // above P, a nearest distance of 4 and r = 2, the centre lies 4 * 2 / 4.001 = 1.9995 above P.
    const float below = e.nearest + 0.001f;
    float ox = pp.x + (fx - pp.x) * f * r / below, oy = pp.y + (fy - pp.y) * f * r / below;
    // After the step back, at is still the last point only in a pass of one point; P then stands
    // in for its own successor.
    const Point3& next = at < pass.last ? g.points[at + 1] : pp;
    std::int32_t side = 0;
    cmp::cote2d(pp.x, pp.y, next.x, next.y, fx, fy, side);
    // Flag, side and sense must multiply to 1 for the pass to be cut in its stored order. A side
    // of 0 gives 0 and so the reverse order.
    const bool along = static_cast<std::int32_t>(e.flag) * side * g.sense == 1;

    if (link(p, p) == 1) {
        arcapp(tool, UNIT_RES, g.sense, r, ox, oy, pp.x, pp.y, pp.z);
        // A closed pass starts and ends at the chosen point, which is written twice. For points 10
        // to 20 entered at 14, the order is 14 to 20 then 10 to 14, or in reverse 14 to 10 then 20
        // to 14.
        if (along) {
            cut_range(at, pass.last);
            cut_range(pass.first, at);
        } else {
            cut_range(at, pass.first);
            cut_range(pass.last, at);
        }
        // Uses the centre as arcapp left it, so a lead-in that was shrunk also moves the starting
        // centre of the lead-out.
        arcdeg(UNIT_RES, g.sense, r, ox, oy);
    } else {
        const std::vector<Point3> buf = joined_buffer(p);
        const std::size_t last = buf.size() - 1;
        // An open pass is cut from end to end, so the arcs sit at its ends and not at the entry's
        // nearest point; ox and oy play no part here.
        Point2 cs = end_centre(buf, 0, true, r, e.flag, side, false);
        Point2 ce = end_centre(buf, last, false, r, e.flag, side, true);
        if (along) {
            arcapp(tool, UNIT_RES, g.sense, r, cs.x, cs.y, buf[0].x, buf[0].y, buf[0].z);
            for (const Point3& q : buf) write_cut(UNIT_RES, q);
            arcdeg(UNIT_RES, g.sense, r, ce.x, ce.y);
        } else {
            arcapp(tool, UNIT_RES, g.sense, r, ce.x, ce.y, buf[last].x, buf[last].y, buf[last].z);
            for (std::size_t i = buf.size(); i-- > 0;) write_cut(UNIT_RES, buf[i]);
            arcdeg(UNIT_RES, g.sense, r, cs.x, cs.y);
        }
    }
    pass.done = true;
    pass.used = true;
}

}  // namespace

void sortcv2() {
    // The state outlives the call, so passes and links of an earlier run must be cleared.
    g_run = Run{};
    const Params rdata = cmp::read_rdata();
    const std::int32_t tool = trunc_int(rdata(2));
    const std::int32_t operation = trunc_int(rdata(28));
    const bool sampled = in_range(operation, 750, 759);
    g_run.radius = clearance_radius(rdata);
    ArcSettings arcs;
    arcs.tool = tool;
    arcs.operation = operation;
    arcs.clearance = g_run.radius;
    arcs.approach = rdata(20);
    arcs.cut = trunc_int(rdata(23));
    arcs.lead = trunc_int(rdata(24));
    arcs.rapid = trunc_int(rdata(25));
    // Keeps the lead moves distinguishable from the cuts when both codes are equal: 40 and 40
    // become lead 20, cut 40.
    if (sampled && arcs.lead == arcs.cut) arcs.lead = arcs.cut - 20;
    cmp::facunit(arcs.factor);
    // Listed coordinates are multiplied by the factor, so a zero would print every one as 0.
    if (arcs.factor == 0.0f) arcs.factor = 1.0f;
    cmp::define_calculation_system(tool);
    arcs.listing = UNIT_JOURNAL;

    open_text(UNIT_JOURNAL, "$TMP/journal.tmp", -2);
    if (!sampled) write_heading(tool);
    if (!open_text(UNIT_SUP, "$TMP/kvxcon.sup", 1)) cmp::stop_with_message("no point for toolpath");
    if (!open_text(UNIT_POI, "$TMP/outil.poi", 1)) cmp::stop_with_message("no entry point for toolpath");
    float zmax = 0.0f;
    std::int32_t found = 0;
    cmp::zsecu(UNIT_ZMAX, tool, zmax, found);
    // Without a Z max the rapid moves would have no height.
    if (found == 0) cmp::trterr(11, "FILE OUTIL.ZMA NOT FIND");
    arcs.zr = rdata(18) + zmax;
    read_entries();
    cmp::crfres(UNIT_RES, "$TMP/outil.res", 0, g_run.radius);

    read_passes(arcs.cut);
    // The linking distance grows with the radius up to 3: radius 2 gives 2.4, radius 5 gives 3 and
    // not 6.
    link_passes(std::min(1.2f * g_run.radius, 3.0f));
    // Must precede the entries, since write_cut and both arc routines read these settings. Without
    // a guide file the point list is empty and no arc is shrunk.
    arcs_begin(arcs, read_guide("$TMP/essai.dat"));
    // The limit for entries with flag -1 is not capped at 3, unlike the linking distance.
    for (Entry& e : g_run.entries) write_entry(tool, e, 1.2f * g_run.radius);
    rec::close(UNIT_RES);
    rec::close(UNIT_JOURNAL);
}

}  // namespace cv2
