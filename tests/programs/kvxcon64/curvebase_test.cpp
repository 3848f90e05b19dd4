// The curve-base model: opening and its failures, disabled entries, indexes
// over two values, entries beyond the cache, curves and damaged curves.
#include "programs/kvxcon64/curvebase.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "con64_support.hpp"
#include "services/zone.hpp"

namespace {

using con64test::say;
using con64test::Zone;

// A base with one entry, which is entry 2 to the core because its entries are numbered from 2.
// Only the surface varies, so a test can choose an active, an inactive, a zero or an out-of-range
// one.
kvxtest::CurveBase one_square(float surface) {
    kvxtest::CurveBase b;
    b.entries.push_back({{con64test::square(0, 10, 0, 10, 5)}, 0.0f, surface, {}});
    return b;
}

// Opens the base in a child process and reads the status back from its printed line. The result is
// -1 if the child printed nothing, and also if inibase left st untouched, so neither can pass for
// the 0 or 1 the cases expect.
std::int32_t status_of(const Zone& z) {
    const kvxtest::RunResult r = z.run([] {
        std::int32_t st = -1;
        con64::inibase(51, 52, st);
        say("%d\n", st);
    });
    return r.out.empty() ? -1 : std::stoi(r.out);
}

TEST(Con64Inibase, MissingOrDamagedFilesFail) {
    struct Case {
        const char* what;
        // Runs after the zone has copied the part database into place, so a case can also take
        // basepart.bas away again.
        std::function<void(const Zone&)> make;
        std::int32_t status;
    };
    const Case cases[] = {
        {"a good base", [](const Zone& z) { z.base(one_square(con64test::ACTIVE_SURFACE)); }, 0},
        {"no base.dim",
         [](const Zone& z) {
             // Both files are written and then one is removed, so the other stays valid and the
             // status can only come from the absent one.
             z.base(one_square(con64test::ACTIVE_SURFACE));
             kvxtest::fs::remove(z.wz.zone_file("base.dim"));
         },
         1},
        {"no base.res",
         [](const Zone& z) {
             z.base(one_square(con64test::ACTIVE_SURFACE));
             kvxtest::fs::remove(z.wz.zone_file("base.res"));
         },
         1},
        {"n = 1",
         [](const Zone& z) {
             z.base(one_square(con64test::ACTIVE_SURFACE));
             kvxtest::write_file(z.wz.zone_file("base.dim"), kvxtest::file_block_reals(15, {{1}}));
         },
         1},
        {"fewer entry records than n",
         [](const Zone& z) {
             // n = 3 stands for entries 2 and 3, since n counts the leading record too, but only
             // one entry record follows it.
             z.base(one_square(con64test::ACTIVE_SURFACE));
             kvxtest::write_file(z.wz.zone_file("base.dim"),
                                 kvxtest::file_block_reals(15, {{3}, {1, 24, 0, 10, 0, 10, 5, 5, 0, 0, 10}}));
         },
         1},
        {"fewer values than the count",
         [](const Zone& z) {
             z.base(one_square(con64test::ACTIVE_SURFACE));
             kvxtest::write_file(z.wz.zone_file("base.res"), kvxtest::file_block_reals(1, {{5}}));
         },
         1},
        {"a surface beyond the part database", [](const Zone& z) { z.base(one_square(99)); }, 1},
        {"a surface without the part database",
         [](const Zone& z) {
             z.base(one_square(con64test::ACTIVE_SURFACE));
             kvxtest::fs::remove(z.wz.zone_file("basepart.bas"));
         },
         1},
        {"surface 0 needs no part database",
         [](const Zone& z) {
             // The same file is removed as in the case before. Surface 0 is not looked up there,
             // so opening succeeds and the entry merely ends up disabled.
             z.base(one_square(0));
             kvxtest::fs::remove(z.wz.zone_file("basepart.bas"));
         },
         0},
        {"a box value that is not a number",
         [](const Zone& z) {
             kvxtest::CurveBase b = one_square(con64test::ACTIVE_SURFACE);
             // The square's own box, in the order x1, x2, y1, y2, z1, z2, with only y2 spoiled.
             b.entries[0].box = {0, 10, 0, std::nanf(""), 5, 5};
             z.base(b);
         },
         1},
        {"a failed read is not undone by a later good one",
         [](const Zone& z) {
             kvxtest::CurveBase b = one_square(99);
             // The bad surface comes first on purpose: a status set anew for each entry would end
             // at 0 here.
             b.entries.push_back(one_square(con64test::ACTIVE_SURFACE).entries[0]);
             z.base(b);
         },
         1},
    };
    for (const Case& c : cases) {
        // Each case needs its own zone, because the cases delete and overwrite files in it.
        Zone z;
        c.make(z);
        EXPECT_EQ(status_of(z), c.status) << c.what;
    }
}

TEST(Con64Inibase, EntriesOfInactiveOrMissingSurfacesAreDisabled) {
    Zone z;
    kvxtest::CurveBase b;
    for (float s : {con64test::ACTIVE_SURFACE, con64test::INACTIVE_SURFACE, 0.0f, con64test::ACTIVE_SURFACE})
        b.entries.push_back(one_square(s).entries[0]);
    z.base(b);
    const kvxtest::RunResult r = z.run([] {
        std::int32_t st = -1;
        con64::inibase(51, 52, st);
        say("%d %d:", st, con64::nentries());
        // Four entries give nentries() = 5, so the last valid number is nentries() itself.
        for (std::int32_t k = 2; k <= con64::nentries(); ++k) {
            con64::BaseEntry e;
            con64::lientree(k, e);
            say(" %d-%d", e.first, e.second);
        }
        say("\n");
    });
    // A square takes 1 count + 3 header values + 5 x 3 coordinates = 19 values, and the second
    // index is one past the last, hence the ends 20, 39, 58 and 77. A disabled entry has its first
    // index set to 0 but keeps its end, so entry 3 reads 0-39 instead of 20-39.
    EXPECT_EQ(r.out, "0 5: 1-20 0-39 0-58 58-77\n");
}

TEST(Con64Inibase, AnIndexOverTwoValuesAndTheEntryFields) {
    Zone z;
    // 12349 values are what an entry ending at 12350 needs, the end being one past its last value.
    std::vector<std::vector<float>> res(12349, {0.0f});
    kvxtest::write_file(z.wz.zone_file("base.res"), kvxtest::file_block_reals(1, res));
    kvxtest::write_file(z.wz.zone_file("base.dim"),
                        kvxtest::file_block_reals(15, {{2}, {-12, -12, 1, 2, 3, 4, 5, 6, 0.25f, 7, 0, 345, 350}}));
    const kvxtest::RunResult r = z.run([] {
        std::int32_t st = -1;
        con64::inibase(51, 52, st);
        con64::BaseEntry e;
        // Preset so that the 0 printed for it must have been stored by lientree.
        e.first = -1;
        con64::lientree(2, e);
        // Surface 0 disables the entry; the fields stay as read.
        say("%d %d %g %g %g %g %g %g %g %d %d\n", st, e.second, e.x1, e.x2, e.y1, e.y2, e.z1, e.z2, e.length, e.int10,
            e.first);
    });
    // An index too large for one value is split: -12 with 345 stands for 12345, and -12 with 350
    // for 12350, the end printed here.
    EXPECT_EQ(r.out, "0 12350 1 2 3 4 5 6 0.25 7 0\n");
}

TEST(Con64Inibase, EntriesBeyondTheCacheAreReadFromTheFile) {
    Zone z;
    kvxtest::CurveBase b;
    // These take the numbers 2 to 10001. They have no curves, so they use no values and begin and
    // end at index 1.
    for (int k = 0; k < 10000; ++k) b.entries.push_back({{}, 0.5f, con64test::ACTIVE_SURFACE, {0, 1, 0, 1, 0, 1}});
    b.entries.back().surface = con64test::INACTIVE_SURFACE;  // entry 10001
    b.entries.push_back({{con64test::square(0, 10, 0, 10, 5)}, 0.5f, con64test::ACTIVE_SURFACE, {}});
    z.base(b);
    const kvxtest::RunResult r = z.run([] {
        std::int32_t st = -1;
        con64::inibase(51, 52, st);
        con64::BaseEntry e;
        // The numbers lie on both sides of the cache's end. Entry 10001 shows that an inactive
        // surface also disables an entry read back from the file, and 10002 that its indexes are
        // still right.
        for (std::int32_t k : {10000, 10001, 10002}) {
            con64::lientree(k, e);
            say("%d:%d-%d %g ", k, e.first, e.second, e.length);
        }
        say("%d\n", st);
    });
    EXPECT_EQ(r.out, "10000:1-1 0.5 10001:0-1 0.5 10002:1-20 0.5 0\n");
}

TEST(Con64Inibase, TheZoneScaleTakesTheLengthAndTheCalculationSystem) {
    Zone z;
    kvxtest::CurveBase b;
    // 10000 entries make the last one number 10001, beyond the cache, while entry 2 is in it; both
    // carry the same values, so their lines must match.
    for (int k = 0; k < 10000; ++k) b.entries.push_back({{}, 0.5f, con64test::ACTIVE_SURFACE, {1, 2, 3, 4, 5, 6}});
    z.base(b);
    kvxtest::write_file(z.wz.tmp_file("outil.mul"), kvxtest::read_file(kvxtest::data_path("axes/identity.mul")));
    const kvxtest::RunResult r = z.run([] {
        int recno = 0;
        svc::zone_put_real(svc::ZONE_EC, recno, 2.0f);
        con64test::open_base();
        con64::BaseEntry e;
        for (std::int32_t k : {2, 10001}) {
            con64::lientree(k, e);
            say("%d: %g %g %g %g %g %g %g\n", k, e.length, e.x1, e.x2, e.y1, e.y2, e.z1, e.z2);
        }
        // Without a rotation only the scale of 2 can change the point: (1, 2, 3) becomes (2, 4,
        // 6).
        const con64::Frame none{{con64::NO_ROTATION}};
        float x = 0, y = 0, w = 0;
        con64::versmul(1, 2, 3, x, y, w, none);
        say("point %g %g %g ", x, y, w);
        con64::demul(0, 3, 4, x, y, w, none);
        say("vector %g %g %g\n", x, y, w);
    });
    // The length is scaled whether the entry is cached or read again; the
    // box is as read; points take the scale of the calculation system and
    // direction vectors keep their size.
    EXPECT_EQ(r.out,
              "2: 1 1 2 3 4 5 6\n10001: 1 1 2 3 4 5 6\n"
              "point 2 4 6 vector 0 3 4\n");
}

TEST(Con64Licourbe, CurvesInTurnAndADamagedCount) {
    Zone z;
    kvxtest::CurveBase b;
    b.entries.push_back({{{{0, 0, 1}, {{1, 2, 3}}}, {{0, 1, 0}, {{4, 5, 6}, {7, 8, 9}}}}, 0.0f, 0.0f, {}});
    z.base(b);
    const kvxtest::RunResult r = z.run([] {
        std::int32_t st = -1;
        con64::inibase(51, 52, st);
        con64::BaseCurve c;
        std::int32_t index = 1;
        // licourbe moves index past the curve it has read, by 4 + 3m values: 1 + 7 = 8 after the
        // single point, 8 + 10 = 18 after the two points. 18 is also the end of the entry, which
        // stops the loop.
        while (index < 18) {
            con64::licourbe(c, index);
            say("%d (%g %g %g)", c.m, c.header[0], c.header[1], c.header[2]);
            for (float v : c.xyz) say(" %g", v);
            say(" -> %d\n", index);
        }
        say("%g %d\n", con64::livalb(1), con64::livalbi(2));
    });
    EXPECT_EQ(r.out, "1 (0 0 1) 1 2 3 -> 8\n2 (0 1 0) 4 5 6 7 8 9 -> 18\n1 0\n");

    // A count that runs past the values is a damaged base.
    kvxtest::write_file(z.wz.zone_file("base.res"),
                        kvxtest::file_block_reals(
                            1, {{5}, {0}, {0}, {1}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {1}, {1}, {1}, {1}}));
    // base.dim is kept and the new file has 17 values as before, so the entry's indexes still fit.
    // But the count at index 1 is now 5, which would need 4 + 15 = 19 values.
    const kvxtest::RunResult bad = z.run([] {
        std::int32_t st = -1;
        con64::inibase(51, 52, st);
        con64::BaseCurve c;
        std::int32_t index = 1;
        con64::licourbe(c, index);
        say("read\n");
    });
    // The core stops the process with status 0, not BODY_RETURNED, so the message and the missing
    // "read" are what show the failure.
    EXPECT_TRUE(kvxtest::exited(bad, 0));
    EXPECT_NE(bad.out.find(" Error number   11 : erreur dans inibase"), std::string::npos) << bad.out;
    EXPECT_EQ(bad.out.find("read"), std::string::npos);
}

}  // namespace
