// The pass writer of kvxcrv: cutting sense, start of cutting, lead arcs and
// the records of one pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/record.hpp"
#include "programs/kvxcrv/guide.hpp"
#include "programs/kvxcrv/passes.hpp"
#include "programs/kvxcrv/passout.hpp"
#include "tests/programs/kvxcrv/guide_tables.hpp"

namespace {

using crvtest::guide_of;

namespace rec = plat::rec;
using crv::PassSettings;
using crv::PassTable;
using crv::Pt;
using crv::Pt3;
namespace detail = crv::detail;

PassTable table_of(const std::vector<Pt3>& pts) {
    PassTable t;
    for (const Pt3& p : pts) {
        t.x.push_back(p.x);
        t.y.push_back(p.y);
        t.z.push_back(p.z);
    }
    t.last.push_back(pts.size() - 1);
    return t;
}

// The rectangle 20 x 10 anticlockwise from the origin, closed on its first
// point, and the same in the other file order.
const std::vector<Pt3> RECT{{0, 0, -1}, {20, 0, -1}, {20, 10, -1}, {0, 10, -1}, {0, 0, -1}};
std::vector<Pt3> reversed(std::vector<Pt3> v) { return {v.rbegin(), v.rend()}; }

PassSettings settings(float rent, std::int32_t isens = 1) {
    PassSettings s;
    s.rent = rent;
    s.isens = isens;
    s.rlim = 3.0f;
    s.zdeg = 5.0f;
    s.zapp = 2.0f;
    return s;
}

TEST(CrvPassout, CuttingSense) {
    const PassTable closed = table_of(RECT);
    const PassTable open = table_of({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    struct Case {
        const char* name;
        const PassTable& t;
        Pt s;
        std::size_t i;
        std::int32_t isens;
        bool reversed, right;
    };
    const Case cases[] = {
        {"closed, start left, isens 1", closed, {10, 1}, 0, 1, false, false},
        {"closed, start right, isens 1", closed, {10, -5}, 0, 1, true, true},
        {"closed, start left, isens -1", closed, {10, 1}, 0, -1, true, false},
        {"closed, start right, isens -1", closed, {10, -5}, 0, -1, false, true},
        {"closed, start on the pass", closed, {10, 0}, 0, 1, true, true},
        {"closed, nearest at the last point: the first segment decides", closed, {10, -5}, 4, 1, true, true},
        {"open, nearest at the first point keeps the order", open, {-1, 5}, 0, 1, false, false},
        {"open, nearest at the first point, start right", open, {-1, -5}, 0, 1, false, true},
        {"open, nearest at the last point reverses", open, {11, 11}, 2, -1, true, false},
        {"open, inside, start left", open, {9, 5}, 1, 1, false, false},
        {"open, inside, start right", open, {12, 5}, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        bool right = false;
        const bool closed_pass = detail::pass_is_closed(c.t, 0, c.t.last[0]);
        EXPECT_EQ(detail::cut_reversed(settings(3, c.isens), c.t, 0, c.t.last[0], closed_pass, c.s, c.i, right),
                  c.reversed)
            << c.name;
        EXPECT_EQ(right, c.right) << c.name;
    }
    EXPECT_TRUE(detail::pass_is_closed(table_of({{0, 0, 0}, {5, 5, 0}, {0.01f, 0.009f, 0}}), 0, 2));
    EXPECT_FALSE(detail::pass_is_closed(table_of({{0, 0, 0}, {5, 5, 0}, {0.01f, 0.01f, 0}}), 0, 2));
}

TEST(CrvPassout, StartOfCutting) {
    std::vector<Pt3> cut{{0, 0, 0}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}, {0, 0, 0}};
    Pt3 f;
    std::size_t kf = 9;
    float dmin = 0;
    detail::closed_start(cut, {5, -3}, f, kf, dmin);
    EXPECT_EQ(kf, 0u);
    EXPECT_FLOAT_EQ(f.x, 5.0f);
    EXPECT_FLOAT_EQ(f.y, 0.0f);
    EXPECT_FLOAT_EQ(f.z, 5.0f);  // interpolated along the rising segment
    EXPECT_FLOAT_EQ(dmin, 3.0f);
    // Outside a corner the corner itself, as the first end of its segment.
    detail::closed_start(cut, {12, -2}, f, kf, dmin);
    EXPECT_EQ(kf, 1u);
    EXPECT_FLOAT_EQ(f.x, 10.0f);
    EXPECT_FLOAT_EQ(f.y, 0.0f);
    EXPECT_FLOAT_EQ(f.z, 10.0f);
    // Equally near to every side: the last one.
    detail::closed_start(cut, {5, 5}, f, kf, dmin);
    EXPECT_EQ(kf, 3u);
    EXPECT_FLOAT_EQ(f.x, 0.0f);
    EXPECT_FLOAT_EQ(f.y, 5.0f);
}

// Unit direction from a to b.
Pt direction(Pt a, Pt b) {
    const float l = std::hypot(b.x - a.x, b.y - a.y);
    return {(b.x - a.x) / l, (b.y - a.y) / l};
}

TEST(CrvPassout, MirroredRectangleGivesTheSameArcsTangentToTheCut) {
    const crv::Guide guide = guide_of({{99999, 99999}, {5, 5}, {15, 5}, {100000, 100000}});
    for (std::int32_t isens : {1, -1}) {
        const PassSettings set = settings(3, isens);
        const Pt s{10, -5};
        std::vector<Pt> in[2], out[2];
        detail::PassPlan plan[2];
        const std::vector<Pt3> orders[2] = {RECT, reversed(RECT)};
        for (int k = 0; k < 2; ++k) {
            const PassTable t = table_of(orders[k]);
            // Nearest to the lead-in point on the bottom edge.
            const std::size_t i = k == 0 ? 0 : 3;
            plan[k] = detail::plan_pass(set, t, 0, 4, s, i);
            detail::lead_arcs(set, plan[k], s, guide, in[k], out[k]);
        }
        EXPECT_NE(plan[0].start_right, plan[1].start_right);
        ASSERT_EQ(plan[0].cut.size(), plan[1].cut.size());
        for (std::size_t j = 0; j < plan[0].cut.size(); ++j) {
            EXPECT_EQ(plan[0].cut[j].x, plan[1].cut[j].x);
            EXPECT_EQ(plan[0].cut[j].y, plan[1].cut[j].y);
        }
        EXPECT_EQ(plan[0].kf, plan[1].kf);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(in[k].size(), in[0].size());
            ASSERT_EQ(out[k].size(), out[0].size());
            for (std::size_t j = 0; j < in[k].size(); ++j) {
                EXPECT_EQ(in[k][j].x, in[0][j].x);
                EXPECT_EQ(in[k][j].y, in[0][j].y);
            }
            for (std::size_t j = 0; j < out[k].size(); ++j) {
                EXPECT_EQ(out[k][j].x, out[0][j].x);
                EXPECT_EQ(out[k][j].y, out[0][j].y);
            }
        }
        // Cutting along the bottom edge from F: -x with isens 1, +x with -1.
        ASSERT_GT(in[0].size(), 2u);
        const Pt f{10, 0};
        EXPECT_EQ(in[0].back().x, f.x);
        EXPECT_EQ(in[0].back().y, f.y);
        const Pt cut_dir{isens == 1 ? -1.0f : 1.0f, 0.0f};
        const Pt arrive = direction(in[0][in[0].size() - 2], f);
        const Pt leave = direction(out[0][0], out[0][1]);
        for (Pt d : {arrive, leave}) {
            EXPECT_GT(d.x * cut_dir.x + d.y * cut_dir.y, 0.95f) << isens;
        }
        // Both arcs lie on the start point's side, at radius 3 from (10, -3).
        for (const std::vector<Pt>* arc : {&in[0], &out[0]})
            for (const Pt& p : *arc) {
                EXPECT_LE(p.y, 1e-4f);
                EXPECT_NEAR(std::hypot(p.x - 10.0f, p.y + 3.0f), 3.0f, 1e-4f);
            }
    }
}

TEST(CrvPassout, RightOfTheFileDirectionAtAVertexFollowsTheSegments) {
    const crv::Guide guide = guide_of({{99999, 99999}, {5, 5}, {15, 5}});
    const PassSettings set = settings(3, 1);
    const Pt s{23, -3};  // outside the corner (20, 0)
    const PassTable t = table_of(RECT);
    const detail::PassPlan plan = detail::plan_pass(set, t, 0, 4, s, 1);
    ASSERT_TRUE(plan.start_right);
    ASSERT_TRUE(plan.reversed);
    EXPECT_FLOAT_EQ(plan.f.x, 20.0f);
    EXPECT_FLOAT_EQ(plan.f.y, 0.0f);
    std::vector<Pt> in, out;
    detail::lead_arcs(set, plan, s, guide, in, out);
    ASSERT_GT(in.size(), 2u);
    ASSERT_GT(out.size(), 2u);
    // Cut clockwise: F leaves along the bottom edge (-x) and is reached down
    // the right edge (-y).
    const Pt arrive = direction(in[in.size() - 2], in.back());
    const Pt leave = direction(out[0], out[1]);
    EXPECT_LT(arrive.x, -0.95f);
    EXPECT_LT(leave.y, -0.95f);
    // Both arcs stay outside the rectangle, on the start point's side.
    for (const std::vector<Pt>* arc : {&in, &out})
        for (const Pt& p : *arc) EXPECT_TRUE(p.x >= 20.0f - 1e-4f || p.y <= 1e-4f) << p.x << " " << p.y;
}

TEST(CrvPassout, StartOnTheClosedPassHasNoArcs) {
    const crv::Guide guide = guide_of({{99999, 99999}, {5, 5}, {15, 5}});
    for (std::int32_t isens : {1, -1}) {
        const PassSettings set = settings(3, isens);
        const PassTable t = table_of(RECT);
        const detail::PassPlan plan = detail::plan_pass(set, t, 0, 4, {10, 0}, 0);
        EXPECT_EQ(plan.dmin, 0.0f);
        std::vector<Pt> in, out;
        detail::lead_arcs(set, plan, {10, 0}, guide, in, out);
        ASSERT_EQ(in.size(), 1u);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(in[0].x, 10.0f);
        EXPECT_EQ(out[0].y, 0.0f);
    }
}

TEST(CrvPassout, OpenPassEndWithoutDirectionUsesTheNextPoint) {
    const crv::Guide guide = guide_of({{99999, 99999}, {-50, 50}, {-40, 50}});
    const PassSettings set = settings(2);
    // Three points in one place at the end of the pass.
    const PassTable t = table_of({{0, 0, 0}, {5, 0, 0}, {5, 0, 0}, {5, 0, 0}});
    const detail::PassPlan plan = detail::plan_pass(set, t, 0, 3, {-1, 1}, 0);
    ASSERT_FALSE(plan.closed);
    ASSERT_FALSE(plan.reversed);
    std::vector<Pt> in, out;
    detail::lead_arcs(set, plan, {-1, 1}, guide, in, out);
    ASSERT_GT(out.size(), 2u);
    for (const std::vector<Pt>* arc : {&in, &out})
        for (const Pt& p : *arc) {
            EXPECT_LT(std::fabs(p.x), 10.0f);
            EXPECT_LT(std::fabs(p.y), 10.0f);
        }
    // The lead-out leaves (5, 0) along +x and turns to the left of the pass.
    EXPECT_NEAR(out.front().x, 5.0f, 1e-4f);
    EXPECT_NEAR(out.front().y, 0.0f, 1e-4f);
    EXPECT_NEAR(out.back().x, 7.0f, 1e-4f);
    EXPECT_NEAR(out.back().y, 2.0f, 1e-4f);
}

// The lines ecpasse writes for one pass.
std::string written(const PassSettings& set, const PassTable& t, Pt s, std::size_t i, const crv::Guide& g, float zres) {
    kvxtest::TempDir dir;
    const std::string path = (dir.path() / "outil.res").string();
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Replace;
    spec.line_end = rec::LineEnd::LF;
    const std::int32_t unit = 40;
    EXPECT_EQ(rec::open(unit, path, spec), rec::Result::Ok);
    crv::ecpasse(set, t, 0, t.last[0], s, i, unit, g, zres);
    rec::close(unit);
    return kvxtest::read_file(path);
}

TEST(CrvPassout, RecordsOfAClosedPassWithoutArcs) {
    const crv::Guide none = guide_of({});
    PassSettings set = settings(0.4f);
    set.dz = 0.5f;
    const PassTable t = table_of({{0, 0, 1}, {4, 0, 2}, {4, 4, 2}, {0, 0, 1}});
    // Start right of the file direction: cut clockwise from F = (2, 0), whose
    // z is interpolated on the edge from (4, 0, 2) to (0, 0, 1).
    EXPECT_EQ(written(set, t, {2, -3}, 0, none, 6.0f),
              "     2.000     0.000    11.500 -1001\n"  // max(zres, zF) + DZ + ZDEG
              "     2.000     0.000     4.000 -1001\n"  // zF + DZ + approach height
              "     2.000     0.000     2.000 -1002\n"
              "     0.000     0.000     1.500 -1003\n"
              "     0.000     0.000     1.500 -1003\n"  // the first point appended again
              "     4.000     4.000     2.500 -1003\n"
              "     4.000     0.000     2.500 -1003\n"
              "     2.000     0.000     2.000 -1003\n"
              "     2.000     0.000     2.000 -1002\n"
              "     2.000     0.000    11.500 -1001\n");
}

TEST(CrvPassout, RecordsOfAnOpenPassWithoutArcs) {
    const crv::Guide none = guide_of({});
    const PassSettings set = settings(0);
    const PassTable t = table_of({{0, 0, 1}, {4, 0, 2}, {4, 4, 3}});
    // Nearest at the last point: cut in reverse, the lead-out at the z of
    // the last point cut.
    EXPECT_EQ(written(set, t, {5, 5}, 2, none, -10000000.0f),
              "     4.000     4.000     8.000 -1001\n"
              "     4.000     4.000     5.000 -1001\n"
              "     4.000     4.000     3.000 -1002\n"
              "     4.000     4.000     3.000 -1003\n"
              "     4.000     0.000     2.000 -1003\n"
              "     0.000     0.000     1.000 -1003\n"
              "     0.000     0.000     1.000 -1003\n"
              "     0.000     0.000     6.000 -1001\n");
}

TEST(CrvPassout, SubdividedCutRepeatsEveryPoint) {
    const crv::Guide none = guide_of({});
    PassSettings set = settings(0);
    set.idens = 1;
    set.pas = 0.5f;
    // A closed square of side 2: four steps of 0.5 per edge.
    const PassTable t = table_of({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}});
    const std::string out = written(set, t, {1, -1}, 0, none, 0.0f);
    std::vector<std::string> lines;
    for (std::size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1)
        lines.push_back(out.substr(p, q - p));
    // Cut clockwise from F = (1, 0). 3 approach records; to (0, 0) (2 steps:
    // just the ends) and the point again; (0, 0) appended (the ends, the
    // point); three edges of 4 steps (5 points and the point again); the way
    // back to F (2 steps); then F cut, F lead, F rapid.
    const std::size_t expected = 3 + 3 + 3 + 3 * 6 + 2 + 3;
    ASSERT_EQ(lines.size(), expected) << out;
    const char* start[] = {"     1.000     0.000     0.000 -1003", "     0.000     0.000     0.000 -1003",
                           "     0.000     0.000     0.000 -1003", "     0.000     0.000     0.000 -1003",
                           "     0.000     0.000     0.000 -1003", "     0.000     0.000     0.000 -1003",
                           "     0.000     0.000     0.000 -1003", "     0.000     0.500     0.000 -1003"};
    for (std::size_t k = 0; k < std::size(start); ++k) EXPECT_EQ(lines[3 + k], start[k]) << k;
    EXPECT_EQ(lines[lines.size() - 5], "     2.000     0.000     0.000 -1003");
    EXPECT_EQ(lines[lines.size() - 4], "     1.000     0.000     0.000 -1003");
    EXPECT_EQ(lines[lines.size() - 3], "     1.000     0.000     0.000 -1003");
    EXPECT_EQ(lines[lines.size() - 2], "     1.000     0.000     0.000 -1002");
    EXPECT_EQ(lines[lines.size() - 1], "     1.000     0.000     5.000 -1001");
}

}  // namespace
