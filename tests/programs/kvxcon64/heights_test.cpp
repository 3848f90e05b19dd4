// Tool heights over a curve base read from files: at a point, along a
// segment, the highest along it; the contact overflow and the pause past
// 19000 crossing pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "con64_support.hpp"
#include "programs/kvxcon64/curvebase.hpp"
#include "programs/kvxcon64/profile.hpp"

namespace {

using con64::Point3;
using con64test::open_base;
using con64test::say;
using con64test::square_base;
using con64test::Zone;

TEST(Con64Heights, AtAPoint) {
    Zone z;
    z.base(square_base());
    const kvxtest::RunResult r = z.run([] {
        open_base();
        for (const Point3& p : std::vector<Point3>{{5, 5, 0}, {20, 5, 0}, {-0.5f, 5, 0}, {5, 5, 0}}) {
            float h = 0;
            std::int32_t flag = -1;
            con64::zbase(p.x, p.y, 0.0f, h, flag);
            say("%d %.4f\n", flag, h);
        }
        float h = 0;
        std::int32_t flag = -1;
        con64::zbase(5, 5, 2.0f, h, flag);  // a radius 2 larger
        say("%d %.4f\n", flag, h);
    });
    // Over the face: its offset curve, 5 + 1; nothing beside it; half a unit
    // off its edge the contact circles of the edge's samples.
    EXPECT_EQ(r.out.substr(0, 23), "0 6.0000\n0 -99999.0000\n") << r.out;
    const float edge = std::stof(r.out.substr(25));
    EXPECT_GT(edge, 5.8f);
    EXPECT_LE(edge, 5.0f + std::sqrt(1.06f * 1.06f - 0.25f) + 1e-4f);
    EXPECT_NE(r.out.find("\n0 6.0000\n0 8.0000\n"), std::string::npos) << r.out;
}

TEST(Con64Heights, AlongASegment) {
    Zone z;
    z.base(square_base());
    const kvxtest::RunResult r = z.run([] {
        open_base();
        std::vector<Point3> pts;
        con64::profbase(-5, 5, 15, 5, 0.0f, 0.5f, pts);
        say("%zu (%g %g %g) (%g %g %g) %g\n", pts.size(), pts.front().x, pts.front().y, pts.front().z, pts.back().x,
            pts.back().y, pts.back().z, pts[20].z);
        float zmax = 0;
        con64::zmaxseg(1, 5, 9, 5, zmax, 50.0f, 0.0f, 0.5f);
        say("%.2f ", zmax);
        con64::zmaxseg(-5, 5, 15, 5, zmax, 50.0f, 0.0f, 0.5f);
        say("%.2f ", zmax);
        con64::zmaxseg(-5, 20, 15, 20, zmax, 50.0f, 0.0f, 0.5f);
        say("%.2f ", zmax);
        con64::profbase(5, 5, 5.005f, 5, 0.0f, 0.5f, pts);
        say("%zu %g %g %g\n", pts.size(), pts[0].z, pts[1].z, pts[1].x);
        // A long segment in chunks of 100: every sample once.
        con64::profbase(-150, 5, 150, 5, 0.0f, 0.5f, pts);
        say("%zu %g\n", pts.size(), pts[1].x - pts[0].x);
    });
    // 20 long, pitch 0.5: 42 samples, ends included; over the face 6.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "42 (-5 5 -99999) (15 5 -99999) 6");
    // The highest over the face is its offset curve; a segment partly over
    // nothing, or wholly, has the default as its highest.
    const std::string second = r.out.substr(r.out.find('\n') + 1);
    EXPECT_EQ(second.substr(0, 17), "6.00 50.00 50.00 ") << second;
    EXPECT_NE(second.find(" 2 6 6 5.005\n"), std::string::npos) << second;
    // 300 long: int(300 / 100) + 1 = 4 chunks of 75, each of 152 samples
    // less the end it shares with the next.
    EXPECT_NE(second.find("\n605 0.4966"), std::string::npos) << second;
}

TEST(Con64Heights, TooManyContactsGiveNoProfileAndTheSafeHeight) {
    Zone z;
    kvxtest::CurveBase b;
    // 2200 segments along y at x = 5, sampled every 0.703 (ball of 1) or
    // 21.9 (ball of 999).
    kvxtest::CurveBase::Entry e{{}, 0.0f, con64test::ACTIVE_SURFACE, {}};
    for (int i = 0; i < 2200; ++i) e.curves.push_back({{0, 0, 1}, {{5, 0, 1}, {5, 2000, 1}}});
    b.entries.push_back(e);
    z.base(b);
    const kvxtest::RunResult r = z.run([] {
        open_base();
        std::vector<Point3> pts;
        con64::profbase(5, 0, 5, 100, 0.0f, 0.5f, pts);
        say("%zu\n", pts.size());
        float h = -1;
        std::int32_t flag = 0;
        con64::zbase(5, 1000, 0.0f, h, flag);
        say("%d %.2f\n", flag, h);
        con64::zbase(5, 1000, 998.0f, h, flag);
        say("%d %g\n", flag, h);
    });
    // The chunk of 50 takes 2200 x 74 samples; the point about 3 a curve;
    // the radius of 999 about 91 a curve.
    EXPECT_EQ(r.out, " ncermax\n0\n0 2.00\n ncermax\n1 50\n");
}

TEST(Con64Heights, PastTheCrossingPairLimitThePauseNeverRunsTheReply) {
    Zone z;
    kvxtest::CurveBase b;
    kvxtest::CurveBase::Entry e{{}, 0.0f, con64test::ACTIVE_SURFACE, {}};
    for (int i = 0; i < 19003; ++i) e.curves.push_back(con64test::square(0, 10, 0, 10, 5));
    b.entries.push_back(e);
    z.base(b);
    const kvxtest::RunResult r = z.run(
        [] {
            open_base();
            float h = 0;
            std::int32_t flag = 0;
            con64::zbase(5, 5, 0.0f, h, flag);
            say("%d %g\n", flag, h);
        },
        "touch ran-the-reply\n");
    EXPECT_TRUE(kvxtest::exited(r, kvxtest::BODY_RETURNED));
    // Curves 19002 and 19003 find more than 19000 pairs: two prompts, the
    // first reads the reply, the second the end of the input.
    EXPECT_EQ(r.out, "Pause - press Enter to continue\nPause - press Enter to continue\n0 6\n");
    EXPECT_FALSE(kvxtest::fs::exists(z.wz.root.path() / "ran-the-reply"));
}

// The entries of the cache are looked up through their grid and kept in
// the calculation frame; the entries beyond it are read and transformed on
// each request. Both give the same heights: the same faces placed first in
// the base, or after 10000 disabled entries, answer every request alike.
TEST(Con64Heights, CachedAndReadEntriesGiveTheSameHeights) {
    std::uint32_t seed = 2026u;
    auto rnd = [&seed](float lo, float hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
    };
    std::vector<kvxtest::CurveBase::Entry> faces;
    for (int i = 0; i < 120; ++i) {
        const float x = rnd(0, 80), y = rnd(0, 80), w = rnd(4, 20), d = rnd(4, 20), zb = rnd(0, 8);
        kvxtest::CurveBase::Curve c{{rnd(-0.3f, 0.3f), rnd(-0.3f, 0.3f), 1}, {}};
        for (int k = 0; k <= 12; ++k) {
            const float t = static_cast<float>(k) / 12.0f * 6.2832f;
            c.points.push_back({x + w * (1 + std::cos(t)) / 2, y + d * (1 + std::sin(t)) / 2, zb + rnd(0, 2)});
        }
        faces.push_back({{c}, rnd(-0.2f, 0.5f), con64test::ACTIVE_SURFACE, {}});
    }
    auto heights = [&](bool far) {
        Zone z;
        kvxtest::CurveBase b;
        if (far)
            for (int i = 0; i < 9999; ++i) b.entries.push_back({{}, 0.0f, 0.0f, {0, 0, 0, 0, 0, 0}});
        b.entries.insert(b.entries.end(), faces.begin(), faces.end());
        z.base(b);
        std::uint32_t qseed = 7u;
        return z.run([&qseed] {
            auto q = [&qseed](float lo, float hi) {
                qseed = qseed * 1103515245u + 12345u;
                return lo + (hi - lo) * static_cast<float>((qseed >> 8) & 0xFFFF) / 65536.0f;
            };
            for (const float offset : {0.0f, 0.7f}) {
                std::int32_t st = -1;
                con64::inibase(51, 52, st);
                con64::inioutbase(1.5f, offset, 0);
                for (int i = 0; i < 60; ++i) {
                    std::vector<Point3> pts;
                    con64::profbase(q(0, 95), q(0, 95), q(0, 95), q(0, 95), q(0, 2), q(0.3f, 2), pts);
                    for (const Point3& p : pts) say("%a %a %a\n", p.x, p.y, p.z);
                    float h = 0;
                    std::int32_t flag = 0;
                    con64::zbase(q(0, 95), q(0, 95), q(0, 3), h, flag);
                    say("%d %a\n", flag, h);
                }
            }
        });
    };
    const kvxtest::RunResult near = heights(false), far = heights(true);
    EXPECT_EQ(near.out, far.out);
    // Most samples stand over some face.
    std::size_t lines = 0, over_nothing = 0;
    const std::string nothing = " -0x1.869fp+16\n";
    for (std::size_t at = near.out.find('\n'); at != std::string::npos; at = near.out.find('\n', at + 1)) ++lines;
    for (std::size_t at = near.out.find(nothing); at != std::string::npos; at = near.out.find(nothing, at + 1))
        ++over_nothing;
    EXPECT_GT(lines, 2000u);
    EXPECT_LT(over_nothing * 2, lines) << over_nothing << " of " << lines;
}

}  // namespace
