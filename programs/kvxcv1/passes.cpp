/*
 * Turns the chains of kvxcon.tab into cutting passes in kvxcon.sup. link2 loads the chains with
 * their points, and Ordering writes them one after another, taking next a chain with an end near
 * the current position L and adding link moves where the gap is too wide. fermcont then rereads
 * that file, deletes it and writes it anew with passes closed or joined; link2 repeats this with a
 * growing distance. A run of c23 records is what marks a pass in the file, and the file must be
 * closed before each fermcont call.
 */
#include "passes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "compute/fileio.hpp"
#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "operation.hpp"
#include "platform/record.hpp"
#include "progress.hpp"

namespace cv1 {

namespace rec = plat::rec;

namespace {

constexpr std::int32_t TITLE_LINE = 178;
constexpr std::int32_t NO_LINK_LINE = 84;
constexpr std::int32_t LEAST_POINTS = 5;
constexpr float NO_DISTANCE = 9999999.0f;
constexpr float CORNER = -cmp::SEPARATOR;  // where the first chain is sought from
constexpr float CORNER_Z = cmp::SEPARATOR;
constexpr float TWIN_STEP = 0.02f;       // a smaller change counts as growing
constexpr std::size_t TWIN_RECORDS = 6;  // twin halves hold at most this many
constexpr float SAME_POINT = 0.01f;      // a pass back on its start
constexpr float LENGTH_PAD = 0.000001f;
constexpr float STRAIGHT_COS = 0.7f;
constexpr std::size_t LONG_PASS = 5;  // records after which a pass is long
constexpr std::size_t CLOSING_AFTER = 4;
constexpr std::size_t BEFORE_L = 3;  // records back to the point before L
constexpr std::int32_t LADDER_END = 100;
constexpr std::int32_t LADDER_MIN = 10;
constexpr std::size_t CLOSED_MIN = 10;  // index span of a closable pass
constexpr std::size_t NONE = static_cast<std::size_t>(-1);

struct Point {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // Exact on purpose of use: settle_twins takes two chains as halves of one seed when their end
    // points are identical, not merely close.
    bool operator==(const Point& o) const { return x == o.x && y == o.y && z == o.z; }
};

float dist2d(const Point& a, const Point& b) { return cmp::dist2d(a.x, a.y, b.x, b.y); }

void write_header(std::int32_t unit, float r) {
    rec::write_list(unit, {r, std::int32_t{0}, std::int32_t{0}, std::int32_t{0}});
}

// ---------------------------------------------------------------- link2

struct Codes {
    std::int32_t cut = 0, approach = 0, rapid = 0;  // c23, c24, c25
};

struct Chain {
    std::size_t first = 0, count = 0;  // its points in the point table
    std::int32_t zone = 0;
    // Set when the chain has been dealt with by write_chain, and also when settle_twins drops it
    // unwritten.
    bool done = false;
};

struct Chains {
    std::vector<Chain> chains;
    std::vector<Point> points;
    // Point i (0-based) of chain c taken in a direction.
    const Point& at(const Chain& c, bool backward, std::size_t i) const {
        // With first = 10 and count = 4, backward reads points 13, 12, 11, 10 for i = 0 to 3.
        return points[c.first + (backward ? c.count - 1 - i : i)];
    }
};

std::int32_t read_point_total() {
    std::int32_t unit = -1;
    std::int32_t n = 0;
    bool ok = false;
    if (cmp::open_if_present("$TMP/total.poi", cmp::FileForm::Text, unit)) {
        ok = rec::read_list(unit, {n}, rec::Branch::Return) == rec::Result::Ok;
        rec::close(unit);
    }
    // A missing file, an unreadable total and a total under 5 all end in the same message.
    if (!ok || n < LEAST_POINTS) cmp::stop_with_message(cmp::title_line(NO_LINK_LINE));
    return n;
}

std::int32_t open_records() {
    // Tested ahead of the open, so that a missing file gives this message and not the run-time
    // error of open_point_records.
    if (!rec::file_exists(cmp::expanded_name("$TMP/kvxcon.res")))
        cmp::stop_with_message("kvxcon.res not found in kvxcv1");
    return open_point_records(false);
}

std::int32_t open_chain_table() {
    std::int32_t tab = -1;
    if (!cmp::open_if_present("$TMP/kvxcon.tab", cmp::FileForm::Text, tab))
        cmp::stop_with_message("kvxcon.tab not found in kvxcv1");
    return tab;
}

// The chains of kvxcon.tab with their points, each record read once.
Chains read_chains(std::int32_t tab, std::int32_t res) {
    Chains ch;
    std::int32_t first = 0, last = 0, zone = 0;
    while (cmp::read_record(tab, cmp::FileForm::Text, {first, last, zone})) {
        // Every chain kept has at least two points, which settle_twins relies on when it reads
        // point 1 of a chain.
        if (last <= first) continue;
        Chain c;
        c.first = ch.points.size();
        c.zone = zone;
        for (std::int32_t k = first; k <= last; ++k) {
            Point p;
            rec::read_direct(res, k, {p.x, p.y, p.z});
            ch.points.push_back(p);
        }
        c.count = ch.points.size() - c.first;
        ch.chains.push_back(c);
    }
    // The table is closed here, while res stays open for the caller to close.
    rec::close(tab);
    return ch;
}

using Signs = std::array<std::int32_t, 3>;

// Per axis: +1 when the coordinate grows or changes by less than 0.02.
Signs step_signs(const Point& from, const Point& to) {
    // A step of (0.5, -0.01, -0.3) gives (1, 1, -1): the small drop in y is within the tolerance.
    auto sign = [](float d) { return (d > 0.0f || std::fabs(d) < TWIN_STEP) ? 1 : -1; };
    return {sign(to.x - from.x), sign(to.y - from.y), sign(to.z - from.z)};
}

std::int32_t agreeing(const Signs& a, const Signs& b) {
    std::int32_t n = 0;
    for (std::size_t i = 0; i < 3; ++i)
        if (a[i] == b[i]) ++n;
    return n;
}

// Whether the zone of a chain neighbours the previous zone on the grid.
bool neighbour_zone(std::int32_t zone, std::int32_t previous) {
    // With zones coded column * 10 + row, 1 is the next row, 10 the next column, and 9 and 11 the
    // diagonals: 23 neighbours 32 and 34. The previous zone starts at 0, which lets zone 11
    // through by the same test.
    const std::int32_t d = std::abs(zone - previous);
    return d == 0 || d == 1 || d == 9 || d == 10 || d == 11;
}

// The greedy order of the chains into passes.
class Ordering {
public:
    // The chains and parameters are held by reference and must outlive the object; the done flags
    // of the chains are changed in place.
    Ordering(Chains& ch, const Parameters& rdata, std::int32_t out, float r2, std::int32_t total)
        : ch_(ch), rdata_(rdata), out_(out), r2_(r2), total_(total) {
        // The step a_ grows with the radius up to 0.5: r2 = 1 gives about 0.2, r2 = 10 gives 0.5.
        // The floor of 0.1 in tool_radius keeps the value under the root positive.
        a_ = std::min(1.414f * std::sqrt(0.02f * r2 - 0.0001f), 0.5f);
        b_ = 1.5f * a_;
        codes_.cut = static_cast<std::int32_t>(rdata(23));
        codes_.approach = static_cast<std::int32_t>(rdata(24));
        codes_.rapid = static_cast<std::int32_t>(rdata(25));
    }

    void run() {
        for (;;) {
            // Each round marks at least the written chain done, so the loop ends once no chain is
            // left to select.
            select();
            if (best_ == NONE) break;
            write_chain();
        }
        if (have_l_) cmp::ecores(out_, l_.x, l_.y, rdata_(18), codes_.rapid);
    }

    float join_step() const { return a_; }
    const Codes& codes() const { return codes_; }

private:
    // The chain nearest to L by either end, over the chains of the zones
    // next to the previous one first, else over all.
    void select() {
        best_ = NONE;
        least_ = NO_DISTANCE;
        bool considered = false;
        // One open chain in a neighbouring zone is enough to skip the second scan, even if a chain
        // elsewhere ends nearer to L.
        for (int scan = 0; scan < 2 && !considered; ++scan) {
            for (std::size_t c = 0; c < ch_.chains.size(); ++c) {
                Chain& chain = ch_.chains[c];
                if (chain.done) continue;
                if (scan == 0 && !neighbour_zone(chain.zone, previous_zone_)) continue;
                considered = true;
                consider(c);
            }
        }
    }

    void consider(std::size_t c) {
        Chain& chain = ch_.chains[c];
        const Point& s = ch_.at(chain, false, 0);
        const Point& e = ch_.at(chain, true, 0);
        const float ds = dist2d(s, l_), de = dist2d(e, l_);
        // Must come before least_ is lowered, because the twin test compares ds and de with the
        // distance of the best chain so far.
        if (best_ != NONE && settle_twins(chain, ds, de)) return;
        least_ = std::min(least_, std::min(ds, de));
        // Comparing for equality after the minimum lets a later chain win a tie, and lets the end
        // win over the start when ds equals de.
        if (least_ == ds) {
            best_ = c;
            backward_ = false;
        }
        if (least_ == de) {
            best_ = c;
            backward_ = true;
        }
    }

    // Two halves from one seed at the least distance: the one whose first
    // step goes on the way the last written step went stays. True when the
    // chain considered is the one dropped.
    bool settle_twins(Chain& chain, float ds, float de) {
        const bool by_start = ds == least_ && ds <= de;
        const bool by_end = !by_start && de == least_ && de <= ds;
        if (!by_start && !by_end) return false;
        const float d = by_start ? ds : de;
        Chain& best = ch_.chains[best_];
        const Point& end = ch_.at(chain, by_end, 0);
        // Both chains must start from the identical point, closer to L than b_; a chain of more
        // than six points is not dropped as a twin.
        if (!(d < b_) || !(end == ch_.at(best, backward_, 0))) return false;
        if (chain.count > TWIN_RECORDS || best.count > TWIN_RECORDS) return false;
        const std::int32_t mine = agreeing(step_signs(end, ch_.at(chain, by_end, 1)), last_step_);
        const std::int32_t theirs =
            agreeing(step_signs(ch_.at(best, backward_, 0), ch_.at(best, backward_, 1)), last_step_);
        // The scores count the axes, 0 to 3, that agree with last_step_. With last_step_ (1, 1,
        // 1), a first step of (1, -1, 1) scores 2 and beats (-1, 1, -1), which scores 1.
        if (mine < theirs) {
            chain.done = true;
            return true;
        }
        best.done = true;
        // On equal scores the chain considered stays; consider then brings least_ back down to its
        // distance.
        if (mine == theirs) least_ = least_ + 1.0f;
        return false;
    }

    // Whether the way from the point before L through L to f goes straight on.
    bool straight_on(const Point& f) const {
        if (!before_l_) return false;
        const Point& p = *before_l_;
        // The pad keeps the division below defined when points coincide.
        const float a = dist2d(p, l_) + LENGTH_PAD, b = dist2d(l_, f) + LENGTH_PAD, c = dist2d(p, f) + LENGTH_PAD;
        // Law of cosines for the angle at L: points at x = 0, 1, 2 on a line give -1, a
        // right-angle turn gives 0. The limit of 0.7 accepts turns of up to about 45 degrees.
        const float cosine = (a * a + b * b - c * c) / (2.0f * a * b);
        return cosine < 0.0f && std::fabs(cosine) >= STRAIGHT_COS;
    }

    void write_chain() {
        Chain& chain = ch_.chains[best_];
        const Point& f = ch_.at(chain, backward_, 0);
        // The first chain gets no link moves and so leaves start_ empty, which switches off the
        // closing tests until a link is written.
        if (least_ > b_ && have_l_) {
            // A small tool may bridge a wider gap without leaving the pass if the way runs
            // straight on: up to 0.5 for r2 = 0.1, up to 0.8 for r2 = 0.4.
            const bool keep_on = r2_ <= 0.5f && least_ <= std::max(2.0f * r2_, 0.5f) && straight_on(f);
            if (!keep_on) {
                // The order matters: first to height rdata(18) over L, across to f at that height,
                // then to rdata(20) above f, and last to f with the approach code.
                cmp::ecores(out_, l_.x, l_.y, rdata_(18), codes_.rapid);
                cmp::ecores(out_, f.x, f.y, rdata_(18), codes_.rapid);
                cmp::ecores(out_, f.x, f.y, f.z + rdata_(20), codes_.rapid);
                cmp::ecores(out_, f.x, f.y, f.z, codes_.approach);
                start_ = f;
                long_ = false;
            }
        }
        // Once a long pass has closed, a chain reached without a link is not written, yet it is
        // still counted, marked done and moves L to its end. A new link clears long_ and so allows
        // writing again.
        if (!(closed_ && long_)) {
            const std::optional<Point> before = before_l_;
            for (std::size_t i = 0; i < chain.count; ++i) {
                const Point& p = ch_.at(chain, backward_, i);
                cmp::ecores(out_, p.x, p.y, p.z, codes_.cut);
                written_.push_back(p);
                const std::size_t n = i + 1;
                if (n > LONG_PASS) long_ = true;
                // Measured from the fixed point before, not from the preceding record, so the
                // final value spans from near the end of the previous chain to the last point
                // written. Without such a point it is (1, 1, 1).
                last_step_ = step_signs(before ? *before : p, p);
                // From the fifth point on, so that the first points of a chain lying close to its
                // own start do not close it. The rest of the chain is left out.
                if (n > CLOSING_AFTER && start_ && std::fabs(p.x - start_->x) <= SAME_POINT &&
                    std::fabs(p.y - start_->y) <= SAME_POINT && std::fabs(p.z - start_->z) <= SAME_POINT) {
                    cmp::ecores(out_, p.x, p.y, p.z, codes_.rapid);
                    break;
                }
            }
            // With 10 points written, this takes index 6, three back from index 9.
            if (written_.size() > BEFORE_L) before_l_ = written_[written_.size() - 1 - BEFORE_L];
        }
        done_ += static_cast<std::int32_t>(chain.count);
        gcompt(total_, done_);
        l_ = ch_.at(chain, backward_, chain.count - 1);
        have_l_ = true;
        // Judged in 2D from the end of the whole chain, even if writing stopped earlier.
        closed_ = long_ && start_ && dist2d(l_, *start_) < a_;
        chain.done = true;
        previous_zone_ = chain.zone;
    }

    Chains& ch_;
    const Parameters& rdata_;
    std::int32_t out_;
    float r2_;
    std::int32_t total_;
    std::int32_t done_ = 0;
    float a_ = 0.0f, b_ = 0.0f;
    Codes codes_;

    std::size_t best_ = NONE;
    bool backward_ = false;
    float least_ = NO_DISTANCE;

    Point l_{CORNER, CORNER, CORNER_Z};
    bool have_l_ = false;  // a chain has been written: L is a point to move from
    std::int32_t previous_zone_ = 0;
    std::optional<Point> start_;     // of the pass; none before the first link
    std::optional<Point> before_l_;  // three records before the end of the previous chain
    std::vector<Point> written_;
    Signs last_step_{1, 1, 1};
    bool long_ = false;
    bool closed_ = false;
};

// ---------------------------------------------------------------- fermcont

struct Pass {
    std::size_t first = 0, last = 0;  // point indices, inclusive
};

struct PassSet {
    std::vector<Point> points;
    std::vector<Pass> passes;
};

// The runs of c23 records of kvxcon.sup; false when the file is missing.
bool read_passes(std::int32_t cut, PassSet& ps) {
    std::int32_t unit = -1;
    if (!cmp::open_if_present("$TMP/kvxcon.sup", cmp::FileForm::Text, unit)) return false;
    std::string line;
    // Steps over the header line, which is not a point record.
    if (rec::read_line(unit, line, rec::Branch::Return) == rec::Result::Ok) {
        bool in_pass = false;
        Point p;
        std::int32_t code = 0;
        while (cmp::read_record(unit, cmp::FileForm::Text, {p.x, p.y, p.z, code})) {
            if (code != cut) {
                in_pass = false;
                continue;
            }
            // The pass opens on the index its first point is about to get, so a pass holds at
            // least one point: codes c23, c23, c25, c23 give points 0 to 1 and 2 to 2.
            if (!in_pass) ps.passes.push_back({ps.points.size(), ps.points.size()});
            in_pass = true;
            ps.passes.back().last = ps.points.size();
            ps.points.push_back(p);
        }
    }
    // From here until fermcont has written the new file, the points exist only in ps.
    rec::close(unit, rec::CloseStatus::Delete);
    return true;
}

// One pass on the file: the first point with c25 before the run, every
// point with c23, the last point again with c25.
class RunWriter {
public:
    RunWriter(std::int32_t unit, std::int32_t cut, std::int32_t rapid) : unit_(unit), cut_(cut), rapid_(rapid) {}
    void put(const Point& p) {
        if (!started_) cmp::ecores(unit_, p.x, p.y, p.z, rapid_);
        started_ = true;
        cmp::ecores(unit_, p.x, p.y, p.z, cut_);
        last_ = p;
    }
    // Needs at least one put before it, as last_ is otherwise the origin.
    Point finish() {
        cmp::ecores(unit_, last_.x, last_.y, last_.z, rapid_);
        return last_;
    }

private:
    std::int32_t unit_, cut_, rapid_;
    bool started_ = false;
    Point last_;
};

}  // namespace

// r is the greatest gap to close or join, and R2 goes into the header. joined is a flag, not a
// count; the result is false when there are no passes, which leaves a file with the header alone.
bool fermcont(std::int32_t& joined, std::int32_t c23, std::int32_t c25, float r, float R2) {
    joined = 0;
    PassSet ps;
    read_passes(c23, ps);
    // Must follow read_passes, which deletes the file of the same name.
    const std::int32_t out = cmp::create_file("$TMP/kvxcon.sup", cmp::FileForm::Text);
    write_header(out, R2);
    const std::size_t np = ps.passes.size();
    if (np == 0) {
        rec::close(out);
        return false;
    }
    auto first = [&](std::size_t p) -> const Point& { return ps.points[ps.passes[p].first]; };
    auto last = [&](std::size_t p) -> const Point& { return ps.points[ps.passes[p].last]; };
    std::vector<std::uint8_t> used(np, 0), joined_mark(np, 0);
    std::vector<std::size_t> pred(np, NONE);

    for (std::size_t p = 0; p < np; ++p) {
        const Pass& pass = ps.passes[p];
        // An index span above 10 means at least 12 points. Shorter passes with near ends stay open
        // and can still be joined below.
        if (dist2d(first(p), last(p)) <= r && pass.last - pass.first > CLOSED_MIN) {
            cmp::ecores(out, first(p).x, first(p).y, first(p).z, c25);
            for (std::size_t i = pass.first; i <= pass.last; ++i)
                cmp::ecores(out, ps.points[i].x, ps.points[i].y, ps.points[i].z, c23);
            cmp::ecores(out, first(p).x, first(p).y, first(p).z, c23);
            used[p] = 1;
        }
    }

    for (std::size_t p = 0; p < np; ++p) {
        if (used[p] != 0) continue;
        std::size_t best = NONE;
        float best_d = 0.0f;
        for (std::size_t q = 0; q < np; ++q) {
            if (q == p || used[q] != 0 || joined_mark[q] != 0) continue;
            const float d = dist2d(first(p), last(q));
            // A join keeps the direction of both passes, so q must end nearer to the first point
            // of p than to its last. At equal distances the later q wins.
            if (d < r && dist2d(last(p), last(q)) > d && (best == NONE || d <= best_d)) {
                best = q;
                best_d = d;
            }
        }
        if (best == NONE) continue;
        pred[p] = best;
        // A pass taken as predecessor is written with p and cannot get one itself, and joined_mark
        // stops p from being taken. One call thus joins pairs at most; longer joins come from
        // later calls.
        used[best] = 1;
        joined_mark[p] = 1;
        joined = 1;
    }

    std::optional<Point> last_written;
    for (std::size_t p = 0; p < np; ++p) {
        if (used[p] != 0) continue;
        used[p] = 1;
        const Pass& pass = ps.passes[p];
        RunWriter w(out, c23, c25);
        if (pred[p] != NONE) {
            const Pass& q = ps.passes[pred[p]];
            for (std::size_t i = q.first; i <= q.last; ++i) w.put(ps.points[i]);
            for (std::size_t i = pass.first; i <= pass.last; ++i) w.put(ps.points[i]);
        } else {
            bool reverse = false;
            if (last_written) {
                const float dl = dist2d(last(p), *last_written);
                // With r = 0.3, a last point 0.2 away and a first point 0.5 away, the pass is
                // reversed. Closed passes written above do not count as last_written.
                reverse = dl < dist2d(first(p), *last_written) && dl <= r;
            }
            // The index is compared before it is decreased, so a pass that begins at point 0 ends
            // without wrapping round.
            if (reverse)
                for (std::size_t i = pass.last + 1; i-- > pass.first;) w.put(ps.points[i]);
            else
                for (std::size_t i = pass.first; i <= pass.last; ++i) w.put(ps.points[i]);
        }
        last_written = w.finish();
    }
    rec::close(out);
    return true;
}

void link2() {
    const Parameters rdata = cmp::read_rdata();
    // The total and both input files are checked before kvxcon.sup is created.
    const std::int32_t total = read_point_total();
    print_title_block(cmp::title_line(TITLE_LINE) + " 2");
    gcompt(total, 0);

    const std::int32_t tab = open_chain_table();
    const std::int32_t res = open_records();
    const std::int32_t out = cmp::create_file("$TMP/kvxcon.sup", cmp::FileForm::Text);
    float r1 = 0.0f;
    // Record 1 holds a radius for the header instead of a point; the first fermcont call replaces
    // that header with one holding r2.
    rec::read_direct(res, 1, {r1});
    write_header(out, r1);
    Chains ch = read_chains(tab, res);
    rec::close(res);
    const float r2 = tool_radius(rdata, 0.0f);

    Ordering order(ch, rdata, out, r2, total);
    order.run();
    rec::close(out);

    const float a = order.join_step();
    for (std::int32_t k = 2; k <= LADDER_END; k += 2) {
        // For r2 = 1, a is about 0.2 and r runs 0.4, 0.8, 1.2, then stays at 1.5, so the nearest
        // ends are joined first.
        const float r = std::min(std::min(static_cast<float>(k) * a, 1.5f * r2), 4.0f);
        std::int32_t joined = 0;
        if (!fermcont(joined, order.codes().cut, order.codes().rapid, r, r2)) break;
        // The first five distances are tried even if nothing joins, since a wider one may still
        // succeed.
        if (joined == 0 && k >= LADDER_MIN) break;
    }
    // Chains dropped as twins are not counted by write_chain, so the progress is brought to the
    // total here.
    gcompt(total, total);
    cmp::blank_line();
}

}  // namespace cv1
