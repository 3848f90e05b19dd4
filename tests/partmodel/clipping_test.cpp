// Clipping of polylines by closed contours: the cases around a 10x10
// square, the indexed search against the direct one, and the lengths kept
// inside and outside on random cases.
#include "partmodel/clipping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "compute/markers.hpp"

namespace {

constexpr float S = cmp::SEPARATOR;

using Points = std::vector<float>;  // x, y pairs

Points pts(std::initializer_list<float> v) { return Points(v); }

Points join(std::initializer_list<Points> parts) {
    Points r;
    for (const Points& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

const Points kSquare = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
const Points kSep = {S, S};
const Points kHole = {3, 3, 7, 3, 7, 7, 3, 7, 3, 3};

std::int32_t count(const Points& p) { return static_cast<std::int32_t>(p.size() / 2); }

std::string show(const Points& p) {
    std::ostringstream o;
    for (std::size_t i = 0; i + 1 < p.size(); i += 2) o << " (" << p[i] << ", " << p[i + 1] << ")";
    return o.str();
}

struct Clipped {
    Points out;
    std::int32_t nout = -1;
};

Clipped run(const Points& cont, const Points& pol, std::int32_t mode) {
    Clipped c;
    c.out.assign(6, 12345.0f);  // replaced, not appended to
    pm::clip(cont.data(), count(cont), pol.data(), count(pol), c.out, c.nout, mode);
    return c;
}

struct Case {
    const char* what;
    Points cont, pol;
    Points inside, outside;  // expected output lists
};

TEST(Clip, CasesAroundASquare) {
    const Points square = join({kSquare, kSep});
    const Case cases[] = {
        {"line across", square, pts({-5, 5, 15, 5}), pts({S, S, 0, 5, 10, 5, S, S}),
         pts({S, S, 10, 5, 15, 5, S, S, -5, 5, 0, 5, S, S})},
        {"polyline inside", square, pts({2, 2, 8, 3, 5, 8}), pts({S, S, 2, 2, 8, 3, 5, 8, S, S}), pts({})},
        {"polyline outside", square, pts({-5, -5, 15, -5, 15, -1}), pts({}),
         pts({S, S, -5, -5, 15, -5, 15, -1, S, S})},
        {"through a contour vertex, cut there once", square, pts({-5, -5, 5, 5, 5, 15}),
         pts({S, S, 0, 0, 5, 5, 5, 10, S, S}), pts({S, S, 5, 10, 5, 15, S, S, -5, -5, 0, 0, S, S})},
        {"closed polyline from inside: one piece through its start", square,
         pts({5, 5, 15, 5, 15, 8, 5, 8, 5, 5}), pts({S, S, 10, 8, 5, 8, 5, 5, 10, 5, S, S}),
         pts({S, S, 10, 5, 15, 5, 15, 8, 10, 8, S, S})},
        {"two polylines, a separator first and last", square,
         pts({S, S, -5, 5, 15, 5, 100000, 100000, 5, -5, 5, 15, S, S}),
         pts({S, S, 0, 5, 10, 5, S, S, S, S, 5, 0, 5, 10, S, S}),
         pts({S, S, 10, 5, 15, 5, S, S, -5, 5, 0, 5, S, S, S, S, 5, 10, 5, 15, S, S, 5, -5, 5, 0, S, S})},
        {"two separators in a row enclose no polyline", square,
         pts({-5, 5, 15, 5, S, S, 100000, 100000, 5, -5, 5, 15}),
         pts({S, S, 0, 5, 10, 5, S, S, S, S, 5, 0, 5, 10, S, S}),
         pts({S, S, 10, 5, 15, 5, S, S, -5, 5, 0, 5, S, S, S, S, 5, 10, 5, 15, S, S, 5, -5, 5, 0, S, S})},
        {"square with a hole", join({kSquare, kSep, kHole, kSep}), pts({-5, 5, 15, 5}),
         pts({S, S, 7, 5, 10, 5, S, S, 0, 5, 3, 5, S, S}),
         pts({S, S, 3, 5, 7, 5, S, S, 10, 5, 15, 5, S, S, -5, 5, 0, 5, S, S})},
        // Across the corner (10, 10): 1/32 sqrt(2) inside, under 0.05.
        {"piece under 0.05 dropped", square, pts({8.96875f, 11, 11, 8.96875f}), pts({}),
         pts({S, S, 10, 9.96875f, 11, 8.96875f, S, S, 8.96875f, 11, 9.96875f, 10, S, S})},
        {"contour without its separator", kSquare, pts({-5, 5, 15, 5}), pts({}), pts({S, S, -5, 5, 15, 5, S, S})},
        {"separator first, contour without its own", join({kSep, kSquare}), pts({-5, 5, 15, 5}), pts({}),
         pts({S, S, -5, 5, 15, 5, S, S})},
        {"L-shaped polyline", square, pts({-5, 5, 5, 5, 5, 15}), pts({S, S, 0, 5, 5, 5, 5, 10, S, S}),
         pts({S, S, 5, 10, 5, 15, S, S, -5, 5, 0, 5, S, S})},
        {"scan lines through the vertices of a diamond", pts({5, 0, 10, 5, 5, 10, 0, 5, 5, 0, S, S}),
         pts({2, 5, 8, 5}), pts({S, S, 2, 5, 8, 5, S, S}), pts({})},
        {"polyline of one point", square, pts({5, 5}), pts({}), pts({})},
        {"polyline shorter than 0.05", square, pts({5, 5, 5.01f, 5.01f}), pts({}), pts({})},
    };
    for (const Case& c : cases) {
        for (std::int32_t mode : {pm::CLIP_INSIDE, pm::CLIP_OUTSIDE}) {
            const Points& want = mode == pm::CLIP_INSIDE ? c.inside : c.outside;
            Clipped got = run(c.cont, c.pol, mode);
            EXPECT_EQ(got.nout, count(want)) << c.what << " mode " << mode;
            EXPECT_EQ(got.out, want) << c.what << " mode " << mode << "\n got" << show(got.out) << "\nwant"
                                     << show(want);
        }
    }
}

TEST(Clip, AnyModeButZeroKeepsTheOutside) {
    const Points square = join({kSquare, kSep});
    const Points pol = pts({-5, 5, 15, 5});
    const Clipped one = run(square, pol, pm::CLIP_OUTSIDE);
    for (std::int32_t mode : {-1, 2, 7}) {
        const Clipped other = run(square, pol, mode);
        EXPECT_EQ(other.out, one.out) << mode;
    }
}

// An open contour (the square without its closing edge) gives an odd scan
// across the gap: a horizontal piece passes the retest along vertical lines,
// a vertical one fails it along horizontal lines, and a piece of steps under
// 0.1 has no segment to retest across and is dropped.
TEST(Clip, OddScansGoToTheRetest) {
    const Points open = pts({0, 0, 10, 0, 10, 10, 0, 10, S, S});
    struct Odd {
        const char* what;
        Points pol, inside;
    } cases[] = {
        {"horizontal piece kept", pts({2, 5, 8, 5}), pts({S, S, 2, 5, 8, 5, S, S})},
        {"vertical piece dropped", pts({5, 2, 5, 8}), pts({})},
        {"steps under 0.1 dropped", pts({5, 5, 5.0625f, 5, 5.125f, 5}), pts({})},
    };
    for (const Odd& c : cases) {
        const Clipped got = run(open, c.pol, pm::CLIP_INSIDE);
        EXPECT_EQ(got.out, c.inside) << c.what << "\n got" << show(got.out);
        EXPECT_EQ(got.nout, count(c.inside)) << c.what;
        // The retest drops an odd piece in the outside mode as well.
        if (c.inside.empty()) {
            EXPECT_EQ(run(open, c.pol, pm::CLIP_OUTSIDE).nout, 0) << c.what;
        }
    }
}

TEST(Clip, EmptyAndNegativeCounts) {
    const Points square = join({kSquare, kSep});
    const Points pol = pts({-5, 5, 15, 5});
    std::vector<float> out(4, 1.0f);
    std::int32_t nout = -1;
    pm::clip(square.data(), count(square), pol.data(), -3, out, nout, pm::CLIP_OUTSIDE);
    EXPECT_EQ(nout, 0);
    EXPECT_TRUE(out.empty());
    pm::clip(square.data(), -1, pol.data(), count(pol), out, nout, pm::CLIP_OUTSIDE);
    EXPECT_EQ(out, pts({S, S, -5, 5, 15, 5, S, S}));
}

// ---------------------------------------------------------------- large inputs

void append(Points& p, std::initializer_list<float> v) { p.insert(p.end(), v.begin(), v.end()); }

// Unit squares [2k, 2k + 1] x [rise k, rise k + 1], each with its separator.
Points squares(int n, float rise) {
    Points c;
    for (int k = 0; k < n; ++k) {
        const float x = 2.0f * static_cast<float>(k), y = rise * static_cast<float>(k);
        append(c, {x, y, x + 1, y, x + 1, y + 1, x, y + 1, x, y, S, S});
    }
    return c;
}

// The inside output of a polyline crossing each square once along
// y = rise k + 0.5: the pieces are apart, so the second one is written first
// and the first one last.
Points inside_pieces(int n, float rise) {
    Points out;
    auto piece = [&](int k) {
        const float x = 2.0f * static_cast<float>(k), y = rise * static_cast<float>(k) + 0.5f;
        append(out, {S, S, x, y, x + 1, y});
    };
    for (int k = 1; k < n; ++k) piece(k);
    piece(0);
    append(out, {S, S});
    return out;
}

struct Large {
    const char* what;
    Points cont, pol, inside;
};

// One straight line across a row of squares.
Large line_across_a_row() {
    const int n = 250;
    return {"one segment crossing 500 edges of 250 contours", squares(n, 0),
            pts({-1, 0.5f, 2.0f * n + 1, 0.5f}), inside_pieces(n, 0)};
}

// A zigzag through a long row: each of its segments crosses one square, and
// each scan line along the row meets every square.
Large zigzag_along_a_row() {
    const int n = 600;
    Points pol;
    for (int k = 0; k <= n; ++k) append(pol, {2.0f * static_cast<float>(k) - 0.5f, 0.5f});
    return {"scan lines meeting 1200 edges", squares(n, 0), pol, inside_pieces(n, 0)};
}

// A staircase through squares set on a diagonal: over ten thousand contours
// and kept pieces, each scan line meeting one square.
Large staircase() {
    const int n = 10050;
    Points pol;
    for (int k = 0; k < n; ++k) {
        const float x = 2.0f * static_cast<float>(k), y = 2.0f * static_cast<float>(k) + 0.5f;
        append(pol, {x - 0.5f, y, x + 1.5f, y});
    }
    return {"10050 contours, 50250 contour points, 10050 kept pieces", squares(n, 2), pol, inside_pieces(n, 2)};
}

// A polyline of 120000 points in small steps, wholly inside one square.
Large long_polyline_inside() {
    Points pol;
    for (int i = 0; i < 120000; ++i)
        append(pol, {1.0f + 0.007f * static_cast<float>(i % 1000), 1.0f + 0.00005f * static_cast<float>(i)});
    return {"a kept piece of 120000 points", join({kSquare, kSep}), pol, join({kSep, pol, kSep})};
}

// The work tables have no fixed sizes: contours, crossings, scan-line
// values, piece points and kept pieces beyond any small table all count.
TEST(Clip, InputsBeyondSmallTables) {
    for (const Large& c : {line_across_a_row(), zigzag_along_a_row(), staircase(), long_polyline_inside()}) {
        const Clipped got = run(c.cont, c.pol, pm::CLIP_INSIDE);
        EXPECT_EQ(got.nout, count(c.inside)) << c.what;
        EXPECT_TRUE(got.out == c.inside) << c.what;
    }
}

// ---------------------------------------------------------------- random

// A small deterministic generator (the same numbers on every platform).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed * 2862933555777941757ULL + 3037000493ULL) {}
    double uniform() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return static_cast<double>(s_ >> 11) / 9007199254740992.0;
    }
    float between(double a, double b) { return static_cast<float>(a + (b - a) * uniform()); }
    int below(int n) { return static_cast<int>(uniform() * n); }

private:
    std::uint64_t s_;
};

// A star-shaped closed contour around (cx, cy).
Points star(Rng& r, float cx, float cy, double rmin, double rmax, int n) {
    Points p;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * (i + 0.2 + 0.6 * r.uniform()) / n;
        const double rad = rmin + (rmax - rmin) * r.uniform();
        p.push_back(static_cast<float>(cx + rad * std::cos(a)));
        p.push_back(static_cast<float>(cy + rad * std::sin(a)));
    }
    p.push_back(p[0]);
    p.push_back(p[1]);
    return p;
}

Points walk(Rng& r, int n, float lo, float hi, float snap) {
    Points p;
    for (int i = 0; i < n; ++i) {
        float x = r.between(lo, hi), y = r.between(lo, hi);
        if (snap > 0) {
            x = std::round(x / snap) * snap;
            y = std::round(y / snap) * snap;
        }
        p.push_back(x);
        p.push_back(y);
    }
    return p;
}

TEST(Clip, IndexedSearchMatchesTheDirectOneBitForBit) {
    for (int round = 0; round < 300; ++round) {
        Rng r(static_cast<std::uint64_t>(round) + 1);
        Points cont;
        const int ncontours = 1 + r.below(4);
        for (int k = 0; k < ncontours; ++k) {
            Points c = star(r, r.between(-20, 20), r.between(-20, 20), 2 + 8 * r.uniform(), 5 + 20 * r.uniform(),
                            3 + r.below(60));
            if (round % 5 == 1) {
                // Integer vertices, so that polylines on the same grid run
                // through them and along edges.
                for (float& v : c) v = std::round(v);
            }
            if (r.below(6) == 0) c.resize(c.size() - 2);  // left open
            cont.insert(cont.end(), c.begin(), c.end());
            cont.insert(cont.end(), {cmp::CHAIN_END, 0});
        }
        if (round % 10 == 3) {
            // A fine contour that makes a dense grid, and a long thin
            // triangle whose edges span too many cells to be filed in it.
            Points fine = star(r, 0, 0, 29.9, 30.1, 1500);
            cont.insert(cont.end(), fine.begin(), fine.end());
            cont.insert(cont.end(), {S, S, -40, -39, 40, 39, 39, 40, -40, -39, S, S});
        }
        if (r.below(4) == 0) cont.insert(cont.end(), {1, 1, 2, 2});  // trailing points, no separator
        Points pol;
        const int npolylines = 1 + r.below(5);
        for (int k = 0; k < npolylines; ++k) {
            Points w = walk(r, 2 + r.below(80), -40, 40, round % 5 == 1 ? 1.0f : (round % 5 == 2 ? 0.5f : 0.0f));
            pol.insert(pol.end(), w.begin(), w.end());
            pol.insert(pol.end(), {cmp::CURVE_END, cmp::CURVE_END});
        }
        for (std::int32_t mode : {pm::CLIP_INSIDE, pm::CLIP_OUTSIDE}) {
            std::vector<float> a, b;
            std::int32_t na = -1, nb = -2;
            pm::clip(cont.data(), count(cont), pol.data(), count(pol), a, na, mode);
            pm::clip_direct(cont.data(), count(cont), pol.data(), count(pol), b, nb, mode);
            ASSERT_EQ(na, nb) << "round " << round << " mode " << mode;
            ASSERT_EQ(a.size(), b.size()) << "round " << round;
            if (!a.empty()) {
                EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
                    << "round " << round << " mode " << mode;
            }
        }
    }
}

double seg_distance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The crossing point of segments AB and CD, when they cross.
bool crossing(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy, double& x,
              double& y) {
    const double rx = bx - ax, ry = by - ay, sx = dx - cx, sy = dy - cy;
    const double den = rx * sy - ry * sx;
    if (den == 0) return false;
    const double t = ((cx - ax) * sy - (cy - ay) * sx) / den;
    const double u = ((cx - ax) * ry - (cy - ay) * rx) / den;
    if (t < 0 || t > 1 || u < 0 || u > 1) return false;
    x = ax + t * rx;
    y = ay + t * ry;
    return true;
}

// Even-odd test over closed contours given as point lists.
bool inside(const std::vector<Points>& contours, double x, double y) {
    bool in = false;
    for (const Points& c : contours)
        for (std::size_t i = 0; i + 3 < c.size(); i += 2) {
            const double ax = c[i], ay = c[i + 1], bx = c[i + 2], by = c[i + 3];
            if ((ay > y) != (by > y) && x < ax + (y - ay) * (bx - ax) / (by - ay)) in = !in;
        }
    return in;
}

// Lengths of the polylines of an output list, and whether the midpoint of
// every output segment lies on the expected side.
double output_length(const std::vector<float>& out, const std::vector<Points>& contours, bool want_inside,
                     int& wrong_side) {
    double total = 0;
    for (std::size_t i = 0; i + 3 < out.size(); i += 2) {
        if (out[i] >= cmp::SEPARATOR || out[i + 2] >= cmp::SEPARATOR) continue;
        const double ax = out[i], ay = out[i + 1], bx = out[i + 2], by = out[i + 3];
        total += std::hypot(bx - ax, by - ay);
        if (inside(contours, 0.5 * (ax + bx), 0.5 * (ay + by)) != want_inside) ++wrong_side;
    }
    return total;
}

TEST(Clip, KeptLengthsInsideAndOutsideAddUpToThePolyline) {
    int tried = 0, used = 0;
    for (int round = 0; used < 200 && round < 5000; ++round) {
        ++tried;
        Rng r(1000003ULL * static_cast<std::uint64_t>(round) + 17);
        std::vector<Points> contours = {star(r, 0, 0, 6, 9, 5 + r.below(25))};
        if (r.below(2) == 0) contours.push_back(star(r, 0.5f, -0.5f, 1.5, 3, 4 + r.below(8)));  // a hole
        Points pol = walk(r, 3 + r.below(40), -12, 12, 0);

        // Away from vertices: no polyline vertex near an edge, no contour
        // vertex near a polyline segment.
        bool near = false;
        for (const Points& c : contours)
            for (std::size_t i = 0; !near && i + 3 < c.size(); i += 2)
                for (std::size_t j = 0; !near && j + 3 < pol.size(); j += 2) {
                    near = seg_distance(pol[j], pol[j + 1], c[i], c[i + 1], c[i + 2], c[i + 3]) < 0.2 ||
                           seg_distance(c[i], c[i + 1], pol[j], pol[j + 1], pol[j + 2], pol[j + 3]) < 0.2;
                    if (j + 4 >= pol.size())
                        near = near ||
                               seg_distance(pol[j + 2], pol[j + 3], c[i], c[i + 1], c[i + 2], c[i + 3]) < 0.2;
                }
        // Nor two crossings close together (a sharp turn of the polyline
        // across an edge), where the kept pieces are joined again.
        std::vector<std::pair<double, double>> hits;
        for (const Points& c : contours)
            for (std::size_t i = 0; i + 3 < c.size(); i += 2)
                for (std::size_t j = 0; j + 3 < pol.size(); j += 2) {
                    double x, y;
                    if (crossing(pol[j], pol[j + 1], pol[j + 2], pol[j + 3], c[i], c[i + 1], c[i + 2], c[i + 3], x, y))
                        hits.emplace_back(x, y);
                }
        for (std::size_t a = 0; !near && a < hits.size(); ++a)
            for (std::size_t b = a + 1; !near && b < hits.size(); ++b)
                near = std::hypot(hits[a].first - hits[b].first, hits[a].second - hits[b].second) < 0.1;
        if (near) continue;
        ++used;

        Points cont;
        for (const Points& c : contours) cont = join({cont, c, kSep});
        double length = 0;
        for (std::size_t j = 0; j + 3 < pol.size(); j += 2)
            length += std::hypot(double(pol[j + 2]) - pol[j], double(pol[j + 3]) - pol[j + 1]);

        int wrong = 0;
        const Clipped in = run(cont, pol, pm::CLIP_INSIDE);
        const Clipped out = run(cont, pol, pm::CLIP_OUTSIDE);
        const double kept = output_length(in.out, contours, true, wrong) + output_length(out.out, contours, false, wrong);
        EXPECT_NEAR(kept, length, 1e-4) << "round " << round;
        EXPECT_EQ(wrong, 0) << "round " << round;
    }
    EXPECT_EQ(used, 200) << "only " << used << " usable cases in " << tried;
}

} // namespace
