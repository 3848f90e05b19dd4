// The chains of kvxcon63 read, joined and oriented: halves joined through
// their seed, short chains dropped, damaged tables refused, the material
// side of a segment and the orientation modes.
#include "programs/kvxcon64/chains.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "con64_support.hpp"
#include "programs/kvxcon64/profile.hpp"
#include "programs/kvxcon64/sections.hpp"

namespace {

using con64test::open_base;
using con64test::say;
using con64test::square_base;
using con64test::Zone;

// Follows the table through reading and joining. A joined chain is written as new records behind
// the last one read, and the sections it came from stay in the table, shrunk to their last record,
// so indexes into the table do not shift.
TEST(Con64Lichaines, HalvesAreJoinedAndShortChainsDropped) {
    Zone z;
    // Records 2-4 and 5-7: a forward and a backward half from the seed
    // (1 0 5); 8 a rejected seed; 9-13 a chain closed on its seed; 14-16
    // and 17-18 halves of 3 segments in all; 19-21 a chain of 2 segments.
    std::vector<std::vector<float>> pts{{1, 0, 5}, {2, 0, 5}, {3, 0, 5},  {1, 0, 5}, {0, 0, 5}, {-1, 0, 5}, {7, 7, 7},
                                        {0, 5, 1}, {1, 5, 1}, {2, 5, 1},  {3, 5, 1}, {4, 5, 1}, {0, 9, 2},  {1, 9, 2},
                                        {2, 9, 2}, {0, 9, 2}, {-1, 9, 2}, {5, 5, 5}, {6, 5, 5}, {7, 5, 5}};
    // The header is record 1, so the first point is record 2 and the 20 points end at record 21.
    kvxtest::write_file(z.wz.tmp_file("kvxcon.res"), con64test::chain_res_file(2.5f, 0, pts));
    kvxtest::write_file(z.wz.tmp_file("kvxcon.tab"),
                        con64test::chain_tab_file({{2, 4}, {5, 7}, {8, 8}, {9, 13}, {14, 16}, {17, 18}, {19, 21}}));
    const kvxtest::RunResult r = z.run([] {
        con64::lichaines(1);
        con64test::say_table();
        // The joined chain is the last section. It runs the forward half backwards, 3 2 1, then
        // the other half without its repeated seed, 0 -1: 3 + 3 - 1 = 5 points, in records 22 to
        // 26.
        con64test::say_points(con64::section(con64::ntab() - 1));
        say("%g %d %d\n", con64::header_h1(), con64::header_h2(), con64::next_record());
    });
    // The 6 sections counted are the 7 table lines less the rejected seed. 9-13 has 4 segments and
    // stays whole, while 14-18 with 2 + 1 = 3 and 19-21 with 2 are dropped by shrinking them to
    // one record.
    EXPECT_EQ(r.out,
              " PASS3..1/3..  1\n"
              " PASS3..2/3..  6 40000 21 200000\n"
              "4-4/0/0 7-7/0/0 9-13/0/0 16-16/0/0 18-18/0/0 21-21/0/0 22-26/0/0\n"
              "(3 0 5)(2 0 5)(1 0 5)(0 0 5)(-1 0 5)\n"
              "2.5 0 27\n");
    // The toolpath is created with the header values h2 and h1.
    EXPECT_EQ(kvxtest::read_file(z.wz.tmp_file("outil.res")), "      2.50         0         0     0\r\n");
}

// Only the points file is written. The run must go on with no sections instead of stopping.
TEST(Con64Lichaines, AMissingTableReadsAsEmpty) {
    Zone z;
    kvxtest::write_file(z.wz.tmp_file("kvxcon.res"), con64test::chain_res_file(1.0f, 0, {}));
    const kvxtest::RunResult r = z.run([] {
        con64::lichaines(3);
        say("%zu\n", con64::ntab());
    });
    EXPECT_EQ(r.out, " PASS3..1/3..  3\n PASS3..2/3..  0 40000 0 200000\n0\n");
}

TEST(Con64Lichaines, RecordsOutsideTheFileStop) {
    // Five points fill records 2 to 6. The bad ranges end past the file, start on the header, lie
    // wholly past the end as a single record, and start below zero.
    for (const auto& bad : std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 9}, {1, 3}, {12, 12}, {-4, 3}}) {
        Zone z;
        kvxtest::write_file(
            z.wz.tmp_file("kvxcon.res"),
            con64test::chain_res_file(1.0f, 0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}));
        kvxtest::write_file(z.wz.tmp_file("kvxcon.tab"), con64test::chain_tab_file({{2, 3}, bad}));
        const kvxtest::RunResult r = z.run([] { con64::lichaines(1); });
        // The stop ends with status 0, so only the text tells it from a normal end. It is expected
        // both on the output and in kvxerror.prg.
        EXPECT_TRUE(kvxtest::exited(r, 0));
        const std::string want = " kvxcon64 : line 2 of ";
        EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("names records " + std::to_string(bad.first) + " to " + std::to_string(bad.second)),
                  std::string::npos)
            << r.out;
        EXPECT_NE(kvxtest::read_file(z.wz.tmp_file("kvxerror.prg")).find(want), std::string::npos);
    }
}

TEST(Con64Lichaines, MoreThan40000SectionsStop) {
    Zone z;
    std::vector<std::vector<float>> pts;
    std::vector<std::pair<std::int32_t, std::int32_t>> lines;
    // One section more than the table holds, each of two records. The last is 80002-80003, well
    // below the limit of 200000 records, so the section limit is the one reached.
    for (std::int32_t i = 0; i < 40001; ++i) {
        pts.push_back({static_cast<float>(i), 0, 0});
        pts.push_back({static_cast<float>(i), 1, 0});
        lines.push_back({2 + 2 * i, 3 + 2 * i});
    }
    kvxtest::write_file(z.wz.tmp_file("kvxcon.res"), con64test::chain_res_file(1.0f, 0, pts));
    kvxtest::write_file(z.wz.tmp_file("kvxcon.tab"), con64test::chain_tab_file(lines));
    const kvxtest::RunResult r = z.run([] {
        con64::lichaines(1);
        say("read\n");
    });
    EXPECT_TRUE(kvxtest::exited(r, 0));
    EXPECT_NE(r.out.find(" Error number  100 : ntab > dimtab\n"), std::string::npos) << r.out;
    // The word is printed after lichaines, so its absence shows that the call did not return.
    EXPECT_EQ(r.out.find("read"), std::string::npos);
    EXPECT_NE(kvxtest::read_file(z.wz.tmp_file("kvxerror.prg")).find("ntab > dimtab"), std::string::npos);
}

TEST(Con64Cotebase, TheSideOnWhichThePartStandsHigher) {
    Zone z;
    z.base(square_base());
    const kvxtest::RunResult r = z.run([] {
        open_base();
        struct Seg {
            float xa, ya, xb, yb, zsafe;
        };
        // Going up along x = -1, the right-hand side is towards larger x, where the face stands.
        // Reversing the same segment moves the face to the left.
        for (const Seg& s : std::vector<Seg>{{-1, 2, -1, 3, 50},       // face on the right
                                             {-1, 3, -1, 2, 50},       // on the left
                                             {-1, 2, -1, 2.005f, 50},  // too short
                                             {-1, 2, -1, 3, 6},        // the face reaches the safe height
                                             {40, 2, 40, 3, 50}}) {    // nothing near
            // Starting from -1 shows that both flags are set even when neither side is chosen.
            std::int32_t right = -1, left = -1;
            con64::cotebase(s.xa, s.ya, s.xb, s.yb, right, left, s.zsafe);
            say("%d%d ", right, left);
        }
        say("\n");
    });
    EXPECT_EQ(r.out, "10 01 00 00 00 \n");
}

// A section is turned by swapping its first and last record in the table, so 2-6 becomes 6-2 and
// the points stay where they are.
TEST(Con64Orichaines, EachModeTurnsTheSectionsItsWay) {
    Zone z;
    z.base(square_base());
    for (const std::int32_t sense : {1, 2, 3, 0}) {
        const kvxtest::RunResult r = z.run([sense] {
            open_base();
            // Records 2-6 go up along x = -1, 7-11 far away.
            for (std::int32_t i = 0; i < 5; ++i) {
                con64::ecpoint(2 + i, -1.0f, 2.0f + static_cast<float>(i), 5.0f);
                con64::ecpoint(7 + i, 40.0f, 2.0f + static_cast<float>(i), 5.0f);
            }
            // The third section is a single record, taken from the middle of the second. It has no
            // direction and must come through every mode unchanged.
            con64::append_section({2, 6, 1, 0});
            con64::append_section({7, 11, 1, 0});
            con64::append_section({9, 9, 1, 0});
            con64::orichaines(sense, 50.0f);
            con64test::say_table();
        });
        // Sense 1 keeps 2-6, with the face on its right, and sense 2 turns it, which puts the face
        // on the left. The far section has no face near it, yet it is turned by each sense but 3,
        // which leaves both as they were. Sense 0 gives the same table as 2 here.
        const char* want = sense == 1   ? "2-6/1/0 11-7/1/0 9-9/1/0\n"
                           : sense == 2 ? "6-2/1/0 11-7/1/0 9-9/1/0\n"
                           : sense == 3 ? "2-6/1/0 7-11/1/0 9-9/1/0\n"
                                        : "6-2/1/0 11-7/1/0 9-9/1/0\n";
        EXPECT_EQ(r.out, want) << "sense " << sense;
    }
}

}  // namespace
