// The curve operations of codes 720 and up from end to end: kvxcv0 on a
// tool's guide curve file, then kvxcv1 and kvxcv2 on what it leaves, as the
// front end runs them on one work zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../programs/kvxcv0/tool_zone.hpp"
#include "kvxtest.hpp"
#include "toolpath_moves.hpp"

namespace {

namespace fs = std::filesystem;

using kvxtest::Move;
using kvxtest::toolpath_moves;

// Distance in the plane from (x, y) to the closed outline of the square
// 0 .. 20.
double to_square(double x, double y) {
    const double cx = std::clamp(x, 0.0, 20.0), cy = std::clamp(y, 0.0, 20.0);
    if (cx != x || cy != y) return std::hypot(x - cx, y - cy);  // outside
    return std::min({x, 20.0 - x, y, 20.0 - y});
}

TEST(CurveChain, PocketOutlineBecomesContourPassesWithLeadArcs) {
    cv0test::ToolZone z;
    // The outline of a square pocket, a tool of radius 2, operation 720, the
    // limit around the plate, one entry point beside the square.
    kvxtest::write_file(z.wz.zone_file("outil1.cur"), "5 1 22 0.0\n0 0 0\n20 0 0\n20 20 0\n0 20 0\n0 0 0\n");
    kvxtest::write_file(
        z.wz.zone_file("outil1.bin"),
        kvxtest::segmented_reals({{-10, -10, 0}, {30, -10, 0}, {30, 30, 0}, {-10, 30, 0}, {-10, -10, 0}}));
    kvxtest::write_file(z.wz.zone_file("outil1.per"), "-5 10 0\n");
    z.par.values[3] = 2.0f;
    z.par.values[28] = 720.0f;
    z.par.values[36] = 3.0f;
    z.par.values[40] = 1.0f;
    z.write_parameters();

    const std::vector<kvxtest::ChainStep> steps = kvxtest::run_chain({"kvxcv0", "kvxcv1", "kvxcv2"}, z.wz);
    ASSERT_EQ(steps.size(), 3u);
    for (const kvxtest::ChainStep& s : steps) {
        SCOPED_TRACE(s.program);
        EXPECT_TRUE(kvxtest::exited(s.result, 0));
        EXPECT_EQ(s.result.out.find("Stop - Program terminated."), std::string::npos) << s.result.out;
    }
    EXPECT_FALSE(z.in_tmp("kvxerror.prg"));
    EXPECT_FALSE(z.in_tmp("erreur.tmp"));

    // kvxcv1's passes run at the tool radius from the outline, outside it and
    // inside it.
    const std::vector<Move> passes = toolpath_moves(z.tmp("kvxcon.sup"));
    ASSERT_FALSE(passes.empty());
    bool outside = false, inside = false;
    for (const Move& m : passes) {
        EXPECT_NEAR(to_square(m.x, m.y), 2.0, 0.05) << m.x << " " << m.y;
        const bool in = m.x > 0 && m.x < 20 && m.y > 0 && m.y < 20;
        (in ? inside : outside) = true;
    }
    EXPECT_TRUE(outside && inside);

    // kvxcv2's toolpath: every cutting move on those passes, each pass
    // entered and left by a lead arc.
    const std::vector<Move> path = toolpath_moves(z.tmp("outil.res"));
    std::size_t cuts = 0, leads = 0;
    for (const Move& m : path) {
        if (m.code == kvxtest::MOVE_CUT) {
            ++cuts;
            EXPECT_NEAR(to_square(m.x, m.y), 2.0, 0.05) << m.x << " " << m.y;
        }
        if (m.code == kvxtest::MOVE_APPROACH) ++leads;
    }
    EXPECT_GT(cuts, 40u);
    EXPECT_GE(leads, 2u);
    EXPECT_TRUE(z.in_tmp("journal.tmp"));
}

}  // namespace
