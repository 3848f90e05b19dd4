// The filter of kvxcon62 on point stores built in memory: the limits, the
// duplicate marks, the neighbour rules of both variants, the passes that are
// written, the isolation of the corner points, and the whole filter checked
// against the plain comparison of every pair on random scans.
#include "programs/kvxcon62/filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

using con62::DROPPED;
using con62::Limits;
using con62::Pass;
using con62::Points;
using con62::STRONG;
using con62::Variant;
using con62::WEAK;

// One point as the filter left it.
struct Out {
    float x, y, z, w;
    bool operator==(const Out&) const = default;
};

void PrintTo(const Out& o, std::ostream* os) { *os << "(" << o.x << ", " << o.y << ", " << o.z << ", " << o.w << ")"; }

// Passes of points (x, y, z, w), in file order, as the reading leaves them.
struct Scan {
    Points pt;
    std::vector<Pass> passes;
    // A pass of points (y, z[, w]) at one x; w defaults to STRONG.
    Scan& pass(float x, const std::vector<std::vector<float>>& yzw) {
        const std::size_t first = pt.size();
        for (const auto& p : yzw) pt.add(x, p[0], p[1], p.size() > 2 ? p[2] : STRONG);
        passes.push_back({first, pt.size()});
        return *this;
    }
    // A pass of strong points (x, y, z), each at its own x.
    Scan& pass_xyz(const std::vector<std::vector<float>>& xyz) {
        const std::size_t first = pt.size();
        for (const auto& p : xyz) pt.add(p[0], p[1], p[2], STRONG);
        passes.push_back({first, pt.size()});
        return *this;
    }
    std::vector<Out> filter(Variant v, float s = 2.0f) {
        std::vector<Out> out;
        con62::filter_passes(pt, passes, con62::limits_for(s, v), v, [&](std::size_t i) {
            out.push_back({pt.x[i], pt.y[i], pt.z[i], pt.w[i]});
        });
        return out;
    }
};

TEST(Con62Limits, DerivedFromTheScanStep) {
    const Limits plain = con62::limits_for(2.0f, Variant::Plain);
    EXPECT_EQ(plain.s1, 1.01f * 2.0f);
    EXPECT_EQ(plain.y_weak, 1.01f * plain.s1);
    EXPECT_EQ(plain.y_drop, 1.5f * plain.s1);
    EXPECT_EQ(plain.z_weak, 2.0f * plain.s1);
    EXPECT_EQ(plain.z_drop, 5.0f * plain.s1);
    EXPECT_EQ(plain.isolation, 0.0f) << "the plain variant has no isolation test";
    EXPECT_EQ(con62::limits_for(2.0f, Variant::Nearest).isolation, 1.0f);
    // A step whose half cannot be squared in a REAL: only the nearest
    // variant computes it (an infinity, no trap in this build).
    EXPECT_EQ(con62::limits_for(1e20f, Variant::Plain).isolation, 0.0f);
}

TEST(Con62Filter, FirstAndLastPassesAreNeverWritten) {
    struct Case {
        const char* what;
        int passes;
        std::size_t written;
    } cases[] = {{"one pass", 1, 0}, {"two passes", 2, 0}, {"three passes", 3, 1}, {"five passes", 5, 3}};
    for (const Case& c : cases) {
        for (Variant v : {Variant::Plain, Variant::Nearest}) {
            Scan s;
            for (int p = 0; p < c.passes; ++p) s.pass(2.0f * static_cast<float>(p), {{10, 1}});
            EXPECT_EQ(s.filter(v).size(), c.written) << c.what;
        }
    }
}

TEST(Con62Filter, DuplicatesWithinAPass) {
    // Middle pass: an equal-weight pair (the earlier one is marked), and a
    // pair whose earlier point is the heavier (the later one is marked). The
    // neighbours' own (10, 1) and (20, 1) confirm every point; in the middle
    // pass (20, 1) pairs with both later points at 20: the lighter one
    // first, then it is the earlier of an equal pair. The marked points then
    // find no neighbour near y = 99999: weak.
    Scan s;
    s.pass(0, {{10, 1}, {20, 1}});
    s.pass(2, {{10, 1}, {10.05f, 1.05f}, {20, 1}, {20.07f, 0.93f, WEAK}, {20, 1}});
    s.pass(4, {{10, 1}, {20, 1}});
    const std::vector<Out> want = {{2, DROPPED, 1, WEAK},
                                   {2, 10.05f, 1.05f, STRONG},
                                   {2, DROPPED, 1, WEAK},
                                   {2, DROPPED, 0.93f, WEAK},
                                   {2, 20, 1, STRONG}};
    EXPECT_EQ(s.filter(Variant::Plain), want);
}

TEST(Con62Filter, DuplicatesOfALongPassAsThePairByPairTest) {
    // Long passes go through the grid; its marks must be those of every pair
    // in order, marked points included.
    std::mt19937 g(5);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int round = 0; round < 20; ++round) {
        Points grid, plain;
        const int n = 33 + pick(g) * 4;
        for (int k = 0; k < n; ++k) {
            const float y = pick(g) < 10 ? DROPPED : static_cast<float>(pick(g) % 30) * 0.05f;
            const float z = static_cast<float>(pick(g) % 6) * 0.05f;
            const float w = pick(g) < 50 ? STRONG : WEAK;
            grid.add(0, y, z, w);
            plain.add(0, y, z, w);
        }
        con62::mark_duplicates(grid, {0, grid.size()});
        // The plain test, in pieces of at most 32 points it does itself.
        for (std::size_t i = 0; i < plain.size(); ++i)
            for (std::size_t j = i + 1; j < plain.size(); ++j) {
                const float dy = plain.y[i] - plain.y[j], dz = plain.z[i] - plain.z[j];
                if (dy * dy + dz * dz <= 0.01f) plain.y[plain.w[j] < plain.w[i] ? j : i] = DROPPED;
            }
        ASSERT_EQ(grid.y, plain.y) << "round " << round;
    }
}

TEST(Con62Filter, FarNeighbourInXEndsThePass) {
    struct Case {
        const char* what;
        Scan scan;
        std::vector<Out> want;
    };
    // Pass 2 lies 2.1 from pass 1 in x (> 1.01 s = 2.02): its first point
    // ends it; passes 3 and 4 are written whole.
    Scan whole;
    whole.pass(0, {{5, 1}}).pass(2.1f, {{5, 1}, {6, 1}}).pass(4, {{5, 1}, {6, 1}}).pass(6, {{5, 1}}).pass(8, {{5, 1}});
    // The second point of pass 3 (x 3.9) is 2.1 from pass 4: the first point
    // is written, the rest of the pass (the third point, close again,
    // included) is not; pass 4 meets the same point and is dropped whole;
    // pass 2 is written.
    Scan part;
    part.pass(0, {{5, 1}}).pass(2, {{5, 1}}).pass_xyz({{4, 5, 1}, {3.9f, 6, 1}, {4, 7, 1}});
    part.pass(6, {{5, 1}}).pass(8, {{5, 1}});
    Case cases[] = {
        {"a whole pass", whole, {{4, 5, 1, STRONG}, {4, 6, 1, STRONG}, {6, 5, 1, STRONG}}},
        {"the rest of a pass", part, {{2, 5, 1, STRONG}, {4, 5, 1, STRONG}}},
    };
    for (Case& c : cases) EXPECT_EQ(c.scan.filter(Variant::Plain), c.want) << c.what;
}

// One point of the middle pass (x = 2) and what the filter leaves of it.
struct RuleCase {
    float y, z;
    float w;   // weight left
    float yo;  // y left
};

// The cases as the middle pass between the passes before (x = 0) and after
// (x = 4), filtered with the variant's rules.
void expect_rules(Variant v, const std::vector<std::vector<float>>& before,
                  const std::vector<std::vector<float>>& after, const std::vector<RuleCase>& cases) {
    Scan s;
    s.pass(0, before);
    std::vector<std::vector<float>> middle;
    for (const RuleCase& c : cases) middle.push_back({c.y, c.z});
    s.pass(2, middle).pass(4, after);
    std::vector<Out> want;
    for (const RuleCase& c : cases) want.push_back({2, c.yo, c.z, c.w});
    EXPECT_EQ(s.filter(v), want);
}

TEST(Con62Filter, NeighbourRulesOfThePlainVariant) {
    // Middle-pass points against neighbours at (10, 1) and (20, 1), s1 = 2.02:
    // dy weak above 2.0402, dropped above 3.03; dz dropped above 10.1.
    expect_rules(Variant::Plain, {{10, 1}, {20, 1}}, {{10, 1}, {20, 1}},
                 {
                     {12.0f, 1.0f, STRONG, 12.0f},     // dy 2: strong
                     {12.5f, 1.0f, WEAK, 12.5f},       // dy 2.5: weak
                     {16.0f, 1.0f, WEAK, DROPPED},     // dy 4: dropped
                     {10.0f, 12.0f, STRONG, DROPPED},  // dz 11: dropped, weight kept
                     {10.0f, 6.0f, STRONG, 10.0f},     // dz 5: kept strong
                 });
}

TEST(Con62Filter, NearestNeighbourRulesOfThe3dVariant) {
    // Each middle-pass point against the neighbours A (10, 1) and B (20, 1)
    // of pass 3 and C (13.5, 30), D (24, 5) of pass 1; s1 = 2.02.
    expect_rules(Variant::Nearest, {{13.5f, 30}, {24, 5}}, {{10, 1}, {20, 1}},
                 {
                     {10.0f, 6.0f, WEAK, 10.0f},      // nearest A: dz 5 > 4.04 weak
                     {13.5f, 1.0f, WEAK, DROPPED},    // nearest A: dy 3.5 > 3.03 dropped
                     {12.0f, 1.0f, STRONG, 12.0f},    // nearest A: dy 2
                     {20.0f, -10.0f, WEAK, DROPPED},  // nearest B: dz 11 > 10.1 dropped
                     {24.0f, 1.0f, WEAK, DROPPED},    // B and D both at 16: B, first in scan order, gives dy 4
                 });
}

TEST(Con62Filter, EveryLimitIsStrict) {
    // One neighbour at (0, 0) in the passes before and after: dy and dz are
    // the point's own y and z, exactly at a limit or one float above it.
    const Limits lim = con62::limits_for(2.0f, Variant::Nearest);
    auto up = [](float v) { return std::nextafter(v, 1e30f); };
    struct Case {
        const char* what;
        float y, z;
        float plain_w, plain_y, nearest_w, nearest_y;
    };
    const Case cases[] = {
        {"dy at y_weak", lim.y_weak, 0, STRONG, lim.y_weak, STRONG, lim.y_weak},
        {"dy above y_weak", up(lim.y_weak), 0, WEAK, up(lim.y_weak), WEAK, up(lim.y_weak)},
        {"dy at y_drop", lim.y_drop, 0, WEAK, lim.y_drop, WEAK, lim.y_drop},
        {"dy above y_drop", up(lim.y_drop), 0, WEAK, DROPPED, WEAK, DROPPED},
        {"dz at z_weak", 0, lim.z_weak, STRONG, 0, STRONG, 0},
        {"dz above z_weak", 0, up(lim.z_weak), STRONG, 0, WEAK, 0},
        {"dz at z_drop", 0, lim.z_drop, STRONG, 0, WEAK, 0},
        {"dz above z_drop", 0, up(lim.z_drop), STRONG, DROPPED, WEAK, DROPPED},
    };
    for (const Case& c : cases) {
        for (Variant v : {Variant::Plain, Variant::Nearest}) {
            Scan s;
            s.pass(0, {{0, 0}}).pass(2, {{c.y, c.z}}).pass(4, {{0, 0}});
            const bool plain = v == Variant::Plain;
            const Out want{2, plain ? c.plain_y : c.nearest_y, c.z, plain ? c.plain_w : c.nearest_w};
            EXPECT_EQ(s.filter(v), std::vector<Out>{want}) << c.what << (plain ? ", plain" : ", nearest");
        }
    }
}

TEST(Con62Filter, TheVariantsDifferWhereTheNearestYAndZAreDifferentPoints) {
    // Neighbours (10, 12) and (13.5, 1) for the point (10, 1): the plain
    // variant takes dy 0 and dz 0 from different points (strong); the 3D
    // variant takes (13.5, 1) as nearest (dy 3.5: dropped).
    auto scan = [] {
        Scan s;
        s.pass(0, {{10, 12}}).pass(2, {{10, 1}}).pass(4, {{13.5f, 1}});
        return s;
    };
    EXPECT_EQ(scan().filter(Variant::Plain), std::vector<Out>({{2, 10, 1, STRONG}}));
    EXPECT_EQ(scan().filter(Variant::Nearest), std::vector<Out>({{2, DROPPED, 1, WEAK}}));
}

TEST(Con62Isolation, CornerPointsWithinHalfAStep) {
    struct Case {
        const char* what;
        std::vector<std::vector<float>> xy;
        std::vector<bool> kept;
    } cases[] = {
        {"a single point", {{5, 5}}, {false}},
        {"within s/2", {{5, 5}, {5.5f, 5.75f}}, {true, true}},
        {"exactly s/2 away", {{20, 20}, {21, 20}}, {true, true}},
        {"just beyond", {{20, 20}, {21.01f, 20}}, {false, false}},
        {"one far away", {{5, 5}, {5.5f, 5}, {30, 30}}, {true, true, false}},
    };
    for (const Case& c : cases) {
        Points pt;
        for (const auto& p : c.xy) pt.add(p[0], p[1], 2, con62::CORNER);
        con62::mark_isolated(pt, 1.0f, 2.0f);  // s = 2: (s/2)^2 = 1, cells of s
        for (std::size_t i = 0; i < pt.size(); ++i)
            EXPECT_EQ(pt.z[i] != con62::ISOLATED, c.kept[i]) << c.what << ", point " << i;
    }
}

// ------------------------------------------------ reference comparison

// The filter in its plain form: every pair, every neighbour, in order, in
// 4-byte floats.
struct Reference {
    float s = 2.0f;
    bool nearest = false;

    std::vector<Out> passes(Points pt, const std::vector<Pass>& passes) const {
        const float s1 = 1.01f * s;
        std::vector<Out> out;
        for (const Pass& p : passes)
            for (std::size_t i = p.first; i < p.end; ++i)
                for (std::size_t j = i + 1; j < p.end; ++j) {
                    const float dy = pt.y[i] - pt.y[j], dz = pt.z[i] - pt.z[j];
                    if (dy * dy + dz * dz <= 0.01f) {
                        if (pt.w[i] < pt.w[j])
                            pt.y[i] = DROPPED;
                        else if (pt.w[j] < pt.w[i])
                            pt.y[j] = DROPPED;
                        else
                            pt.y[i] = DROPPED;
                    }
                }
        for (std::size_t p = 1; p + 1 < passes.size(); ++p) {
            for (std::size_t i = passes[p].first; i < passes[p].end; ++i) {
                bool far = false;
                const float start_value = nearest ? 9999999.0f : 99999.0f;
                float dymin = start_value, dzmin = start_value, best = 9999999.0f;
                for (std::size_t q : {p + 1, p - 1}) {
                    for (std::size_t j = passes[q].first; j < passes[q].end; ++j) {
                        if (std::fabs(pt.x[i] - pt.x[j]) > s1) {
                            far = true;
                            break;
                        }
                        const float dy = std::fabs(pt.y[i] - pt.y[j]), dz = std::fabs(pt.z[i] - pt.z[j]);
                        if (!nearest) {
                            if (dy < dymin) dymin = dy;
                            if (dz < dzmin) dzmin = dz;
                        } else if (dy * dy + dz * dz < best) {
                            best = dy * dy + dz * dz;
                            dymin = dy;
                            dzmin = dz;
                        }
                    }
                    if (far) break;
                }
                if (far) break;
                if (dymin > 1.5f * s1) pt.y[i] = DROPPED;
                if (dymin > 1.01f * s1) pt.w[i] = WEAK;
                if (nearest && dzmin > 2.0f * s1) pt.w[i] = WEAK;
                if (dzmin > 5.0f * s1) pt.y[i] = DROPPED;
                out.push_back({pt.x[i], pt.y[i], pt.z[i], pt.w[i]});
            }
        }
        return out;
    }

    std::vector<bool> isolated(const Points& pt) const {
        const float half = s / 2.0f, limit = half * half;
        std::vector<bool> drop(pt.size());
        for (std::size_t i = 0; i < pt.size(); ++i) {
            bool any = false;
            float dmin = 0.0f;
            for (std::size_t j = 0; j < pt.size(); ++j) {
                if (j == i) continue;
                const float dy = pt.y[i] - pt.y[j], dx = pt.x[i] - pt.x[j];
                const float d = dy * dy + dx * dx;
                if (!any || d < dmin) dmin = d;
                any = true;
            }
            drop[i] = !any || dmin > limit;
        }
        return drop;
    }
};

// Scan-like passes with the awkward cases piled up: values on a coarse grid
// (ties of distance), near-duplicate clusters, points already at 99999 or
// just below it, a point that, once marked, meets a lighter one near 99999,
// x near the 1.01 s limit, long passes, sparse ones and empty ones.
Scan random_scan(std::mt19937& g, int npass, float s) {
    std::uniform_int_distribution<int> pick(0, 99);
    Scan scan;
    for (int p = 0; p < npass; ++p) {
        const int kind = pick(g);
        const bool sparse = kind >= 10 && kind < 40;
        const int n = kind < 10 ? 0 : sparse ? 1 + pick(g) % 6 : kind < 60 ? 40 + pick(g) * 3 : 1 + pick(g) % 12;
        const float x = static_cast<float>(p) * s;
        const std::size_t first = scan.pt.size();
        auto add = [&](float px, float py, float pz, float v) {
            scan.pt.add(px, py, pz, v >= 5000.0f ? STRONG : WEAK);
        };
        for (int k = 0; k < n; ++k) {
            float px = x;
            const int r = pick(g);
            if (r < 3)
                px = x + 1.01f * s;  // right at the limit
            else if (r < 5)
                px = x - 0.05f * static_cast<float>(pick(g) % 5);
            const float v = pick(g) < 50 ? 5000.0f : (pick(g) < 50 ? 4999.0f : 8000.0f);
            if (sparse) {
                // distances in steps of 1.5: (3, 0) and (0, 3) tie with other rules
                add(x, static_cast<float>(pick(g) % 8) * 1.5f, static_cast<float>(pick(g) % 4) * 1.5f, v);
                continue;
            }
            float py = static_cast<float>(pick(g) % 40) * 0.25f;
            float pz = static_cast<float>(pick(g) % 8) * 0.5f;
            const int c = pick(g);
            if (c < 4) {
                add(px, py, pz, 5000.0f);
                add(px, py + 0.05f, pz, 5000.0f);
                add(px, 99998.95f, pz + 0.05f, 4999.0f);
                continue;
            }
            if (c < 10)
                py = 99999.0f;
            else if (c < 13)
                py = 99998.95f;
            else if (c < 30 && scan.pt.size() > first) {
                // next to the previous point: a near-duplicate or just outside
                py = scan.pt.y.back() + 0.05f * static_cast<float>(pick(g) % 4 - 1);
                pz = scan.pt.z.back() + 0.05f * static_cast<float>(pick(g) % 3);
            }
            add(px, py, pz, v);
        }
        scan.passes.push_back({first, scan.pt.size()});
    }
    return scan;
}

Points random_corners(std::mt19937& g, int n) {
    std::uniform_int_distribution<int> pick(0, 99);
    Points pts;
    for (int k = 0; k < n; ++k) {
        if (pick(g) < 30 && pts.size() > 0) {
            // exactly 1 (= s/2) or a little more or less away from an earlier one
            const std::size_t b = static_cast<std::size_t>(pick(g)) % pts.size();
            const float d[] = {1.0f, 0.6f, 0.8f, 1.01f, 0.0f};
            pts.add(pts.x[b] + d[pick(g) % 5], pts.y[b] + (pick(g) < 50 ? 0.0f : 0.8f), 1.0f, con62::CORNER);
        } else {
            pts.add(static_cast<float>(pick(g) % 60) * 0.5f, static_cast<float>(pick(g) % 60) * 0.5f,
                    static_cast<float>(pick(g) % 5), con62::CORNER);
        }
    }
    return pts;
}

TEST(Con62Filter, SameResultAsThePlainAlgorithmOnRandomScans) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        for (Variant v : {Variant::Plain, Variant::Nearest}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (v == Variant::Nearest ? " 3d" : " plain"));
            std::mt19937 g(seed);
            Scan scan = random_scan(g, 30, 2.0f);
            Reference ref;
            ref.nearest = v == Variant::Nearest;
            const std::vector<Out> want = ref.passes(scan.pt, scan.passes);
            const std::vector<Out> got = scan.filter(v);
            ASSERT_EQ(got, want);
            // The case must hold marked, weak and strong points to mean anything.
            auto has = [&](auto pred) {
                for (const Out& o : want)
                    if (pred(o)) return true;
                return false;
            };
            EXPECT_TRUE(has([](const Out& o) { return o.y == DROPPED; }));
            EXPECT_TRUE(has([](const Out& o) { return o.w == WEAK; }));
            EXPECT_TRUE(has([](const Out& o) { return o.w == STRONG; }));

            Points corners = random_corners(g, 150);
            const std::vector<bool> drop = ref.isolated(corners);
            con62::mark_isolated(corners, con62::limits_for(2.0f, Variant::Nearest).isolation, 2.0f);
            for (std::size_t i = 0; i < corners.size(); ++i)
                ASSERT_EQ(corners.z[i] == con62::ISOLATED, drop[i]) << "corner " << i;
        }
    }
}

}  // namespace
