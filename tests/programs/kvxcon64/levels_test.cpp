// The Z levels, from the constant step or the tool's level file, and the
// cutting of the sections at them with their bands.
#include "programs/kvxcon64/levels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "con64_support.hpp"
#include "programs/kvxcon64/chains.hpp"
#include "programs/kvxcon64/sections.hpp"

namespace {

using con64test::say;
using con64test::Zone;

// A space goes before each level, so expected strings start with one and an empty list is a bare
// newline.
void say_levels(const std::vector<float>& levels) {
    for (float z : levels) say(" %g", z);
    say("\n");
}

TEST(Con64Dniveau, LevelsOfAConstantStep) {
    struct Case {
        float zmax, zmin, step;
        // Null for a list too long to spell out; the child then prints its size and its last two
        // levels instead.
        const char* levels;
    };
    const Case cases[] = {
        {25, 0, 10, " 25 15 5 0\n"},     // 5 is more than 1 above zmin: zmin appended
        {25, 4.5f, 10, " 25 15 4.5\n"},  // 5 is replaced
        {25, 0, 0, " 25 0\n"},           // no step: the whole range
        {25, 0, -3, " 25 0\n"},         {11, -6, 5, " 11 6 1 -4 -6\n"},
        {10, 0, 0.3f, nullptr},  // 34 levels, the last 0.1 replaced by 0
    };
    for (const Case& c : cases) {
        Zone z;
        const kvxtest::RunResult r = z.run([&c] {
            std::vector<float> levels;
            con64::dniveau(c.zmax, c.zmin, c.step, levels, 1, 20, 0.05f);
            if (c.levels)
                say_levels(levels);
            else
                say("%zu %g %g\n", levels.size(), levels[32], levels.back());
        });
        EXPECT_EQ(r.out, c.levels ? c.levels : "34 0.4 0\n") << c.zmax << " " << c.zmin << " " << c.step;
    }
}

TEST(Con64Dniveau, LevelsOfTheToolsLevelFile) {
    struct Case {
        const char* what;
        // Each line is a range: top, bottom and step.
        const char* file;
        const char* levels;
    };
    const Case cases[] = {
        {"a range from above zmax starts at zmax", "30 10 5\n", " 25 20 15 10\n"},
        {"a step of 0 is the whole range", "20 10 0\n", " 20 10\n"},
        {"a top less than 0.05 under the last level adds none", "20 10 5\n9.97 5 5\n", " 20 15 10 5\n"},
        {"values below zmin are zmin", "5 -10 5\n", " 5 0\n"},
        {"a line that is not numbers ends the file", "20 10 5\nabc\n8 0 4\n", " 20 15 10\n"},
        {"the bottom of a range is added", "20 11 4\n", " 20 16 12 11\n"},
        {"a flat range", "7 7 0\n", " 7\n"},
    };
    for (const Case& c : cases) {
        Zone z;
        kvxtest::write_file(z.wz.zone_file("outil1.niv"), c.file);
        const kvxtest::RunResult r = z.run([] {
            std::vector<float> levels;
            // The step of 10 would give 25 15 5 0. Once the level file exists its ranges are used
            // instead, and zmin is not added below them: the first case ends at 10.
            con64::dniveau(25.0f, 0.0f, 10.0f, levels, 1, 20, 0.05f);
            say_levels(levels);
        });
        EXPECT_EQ(r.out, c.levels) << c.what;
    }
}

TEST(Con64Dniveau2, OnlyTheEndOfTheConstantStepDiffers) {
    struct Case {
        const char* what;
        // dniveau appends zmin if the last level is more than 1 above it and otherwise puts zmin
        // in its place. dniveau2 never moves a level; in these cases it appends zmin when the gap
        // is over 1 or over half a step. So with 25, 0, 10 the gap of 5 is exactly half a step,
        // yet zmin is appended, while with 3, 0.5, 1 the gap of 0.5 passes neither limit.
        float zmax, zmin, step;
        const char* dniveau;
        const char* dniveau2;
    };
    const Case cases[] = {
        {"far above zmin: both append it", 25, 0, 10, " 25 15 5 0\n", " 25 15 5 0\n"},
        {"within 1: dniveau moves the last level, dniveau2 keeps it", 25, 4.5f, 10, " 25 15 4.5\n", " 25 15 5\n"},
        {"more than half a step above: dniveau2 appends", 3, 0.4f, 1, " 3 2 0.4\n", " 3 2 1 0.4\n"},
        {"exactly half a step above: dniveau2 appends nothing", 3, 0.5f, 1, " 3 2 0.5\n", " 3 2 1\n"},
        {"the last level below zmin stays in dniveau2", 3, 1.05f, 1, " 3 2 1.05\n", " 3 2 1\n"},
        {"no step: the whole range, zmin the last level either way", 25, 0, 0, " 25 0\n", " 25 0\n"},
        {"a negative step is the whole range too", 25, 0, -3, " 25 0\n", " 25 0\n"},
    };
    for (const Case& c : cases) {
        Zone z;
        const kvxtest::RunResult r = z.run([&c] {
            std::vector<float> levels;
            con64::dniveau(c.zmax, c.zmin, c.step, levels, 1, 20, 0.05f);
            say_levels(levels);
            // levels still holds dniveau's result here, so dniveau2 must start the list afresh.
            con64::dniveau2(c.zmax, c.zmin, c.step, levels, 1, 20, 0.05f);
            say_levels(levels);
        });
        EXPECT_EQ(r.out, std::string(c.dniveau) + c.dniveau2) << c.what;
    }

    // From the tool's level file the two give the same list.
    Zone z;
    // With zmin 4.5 the first range gives 25 20 15 10. The second adds only 5, as 9.97 is too
    // close to 10. The third starts at the 5 already there and has its bottom raised to 4.5. That
    // 4.5 is added although 5 is within 1 of it, so the constant step's end rule plays no part.
    kvxtest::write_file(z.wz.zone_file("outil1.niv"), "30 10 5\n9.97 5 5\n5 -10 5\n");
    const kvxtest::RunResult r = z.run([] {
        std::vector<float> levels;
        con64::dniveau(25.0f, 4.5f, 10.0f, levels, 1, 20, 0.05f);
        say_levels(levels);
        con64::dniveau2(25.0f, 4.5f, 10.0f, levels, 1, 20, 0.05f);
        say_levels(levels);
    });
    EXPECT_EQ(r.out, " 25 20 15 10 5 4.5\n 25 20 15 10 5 4.5\n");
}

TEST(Con64Dniveau, ZmaxBelowZminGivesNoLevel) {
    Zone z;
    const kvxtest::RunResult r = z.run([] {
        // The old value must be gone afterwards: a list without levels is emptied, not left as it
        // was.
        std::vector<float> levels{7.0f};
        con64::dniveau(0.0f, 5.0f, 1.0f, levels, 1, 20, 0.05f);
        say("%zu", levels.size());
        con64::dniveau2(0.0f, 5.0f, 1.0f, levels, 1, 20, 0.05f);
        say(" %zu\n", levels.size());
    });
    EXPECT_EQ(r.out, "0 0\n");
}

TEST(Con64Dniveau, MoreThan2000LevelsStop) {
    Zone z;
    const kvxtest::RunResult r = z.run([] {
        std::vector<float> levels;
        // 100 / 0.01 would need some 10000 levels; the run ends at the 2001st.
        con64::dniveau(100.0f, 0.0f, 0.01f, levels, 1, 20, 0.05f);
        say("made\n");
    });
    // The stop exits with status 0 instead of returning to the body, so "made" is not printed.
    EXPECT_TRUE(kvxtest::exited(r, 0));
    EXPECT_NE(r.out.find("Table niveaux overflow, index=2001 > max=2000"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("made"), std::string::npos);
}

TEST(Con64Coupniv, SectionsCutAtEveryLevelAndGivenTheirBand) {
    Zone z;
    // A chain going down through the levels 11, 6, 1, -4, -6 with a point
    // exactly on 6; a chain going up and down again across 6; a chain in
    // one band.
    std::vector<std::vector<float>> pts{{0, 0, 10}, {1, 0, 8}, {2, 0, 6}, {3, 0, 3}, {4, 0, 0},
                                        {0, 5, 4},  {1, 5, 8}, {2, 5, 8}, {3, 5, 4}, {4, 5, 4},
                                        {0, 9, 2},  {1, 9, 3}, {2, 9, 4}, {3, 9, 5}, {4, 9, 2}};
    kvxtest::write_file(z.wz.tmp_file("kvxcon.res"), con64test::chain_res_file(0.4f, 0, pts));
    kvxtest::write_file(z.wz.tmp_file("kvxcon.tab"), con64test::chain_tab_file({{2, 6}, {7, 11}, {12, 16}}));
    const kvxtest::RunResult r = z.run([] {
        con64::lichaines(3);
        std::vector<float> levels;
        // The range runs from 1 above the highest point to a step and 1 below the lowest: 10 + 1 =
        // 11 down to 0 - 5 - 1 = -6. Band 1 is 11 to 6, band 2 is 6 to 1 and band 3 is 1 to -4.
        con64::coupniv(5.0f, 1, levels);
        say_levels(levels);
        con64test::say_table();
        // A cut writes the crossing point over the record after it and copies the rest of the
        // chain, led by that point, behind the last record. The second chain crosses 6 at x = 0.5,
        // so record 8 becomes that point and the rest goes to 20-24. The next cut, at x = 2.5,
        // overwrites 23 and copies on to 25-27, which leaves 24 in no section. The first chain
        // meets 1 at x = 3 + 2/3.
        for (std::size_t i = 0; i < con64::ntab(); ++i) con64test::say_points(con64::section(i));
    });
    // Skips what is printed ahead of the levels, up to and including the line that ends in 200000.
    const std::string out = r.out.substr(r.out.find("200000\n") + 7);
    EXPECT_EQ(out,
              " 11 6 1 -4 -6\n"
              "2-4/1/0 7-8/2/0 12-16/2/0 17-19/2/0 20-23/1/0 25-27/2/0 28-29/3/0\n"
              "(0 0 10)(1 0 8)(2 0 6)\n"
              "(0 5 4)(0.5 5 6)\n"
              "(0 9 2)(1 9 3)(2 9 4)(3 9 5)(4 9 2)\n"
              "(2 0 6)(3 0 3)(3.66667 0 1)\n"
              "(0.5 5 6)(1 5 8)(2 5 8)(2.5 5 6)\n"
              "(2.5 5 6)(3 5 4)(4 5 4)\n"
              "(3.66667 0 1)(4 0 0)\n");
}

TEST(Con64Coupniv, WithThePauserMarkerTheLevelsStayShifted) {
    Zone z;
    // The marker is empty: its presence in the directory CFGPATH names is enough.
    kvxtest::write_file(z.wz.root.path() / "cfg" / "pauser.dat", "");
    kvxtest::write_file(z.wz.tmp_file("kvxcon.res"),
                        con64test::chain_res_file(2.6f, 0, {{0, 0, 10}, {1, 0, 8}, {2, 0, 6}, {3, 0, 4}, {4, 0, 2}}));
    kvxtest::write_file(z.wz.tmp_file("kvxcon.tab"), con64test::chain_tab_file({{2, 6}}));
    const kvxtest::RunResult r = z.run([] {
        con64::lichaines(3);
        std::vector<float> levels;
        con64::coupniv(0.0f, 1, levels);
        say_levels(levels);
        con64test::say_table();
    });
    // zs = ANINT(2.6) = 3: the range 11 - 3 .. 1 - 3, one step; the chain
    // is cut at the shifted level 8 (its point there starts the lower
    // piece), and the piece above it fits no band.
    const std::string out = r.out.substr(r.out.find("200000\n") + 7);
    // Records 2-3 are the points at z = 10 and 8, above the top level, hence band 0. The lower
    // piece is copied behind record 6 and starts with the point at 8 again, so it is 7-10.
    EXPECT_EQ(out, " overlap for pauser \n 8 -2\n2-3/0/0 7-10/1/0\n");
}

TEST(Con64Coupniv, ANegativeStepCountsAsNone) {
    // With the step -3 taken as it is, the lowest level would be raised to
    // 4 and the chain below it left out; as no step, one band holds it all.
    for (const float step : {-3.0f, 0.0f}) {
        Zone z;
        kvxtest::write_file(
            z.wz.tmp_file("kvxcon.res"),
            con64test::chain_res_file(0.0f, 0, {{0, 0, 10}, {1, 0, 8}, {2, 0, 6}, {3, 0, 4}, {4, 0, 2}}));
        kvxtest::write_file(z.wz.tmp_file("kvxcon.tab"), con64test::chain_tab_file({{2, 6}}));
        const kvxtest::RunResult r = z.run([step] {
            con64::lichaines(3);
            std::vector<float> levels;
            // The lowest level is the lowest point less the step less 1: 2 - 0 - 1 = 1 with no
            // step, but 2 + 3 - 1 = 4 if -3 were used as given.
            con64::coupniv(step, 1, levels);
            say_levels(levels);
            con64test::say_table();
        });
        EXPECT_EQ(r.out.substr(r.out.find("200000\n") + 7), " 11 1\n2-6/1/0\n") << step;
    }
}

TEST(Con64Coupniv, NoSectionNoLevel) {
    // The pauser marker still has its console line.
    for (const bool pauser : {false, true}) {
        Zone z;
        if (pauser) kvxtest::write_file(z.wz.root.path() / "cfg" / "pauser.dat", "");
        kvxtest::write_file(z.wz.tmp_file("kvxcon.res"), con64test::chain_res_file(0.0f, 0, {{0, 0, 1}, {1, 0, 1}}));
        kvxtest::write_file(z.wz.tmp_file("kvxcon.tab"), con64test::chain_tab_file({{2, 3}}));
        const kvxtest::RunResult r = z.run([] {
            con64::lichaines(3);
            // Starts with one level, so the 0 printed shows that coupniv empties the list even
            // when there is nothing to cut.
            std::vector<float> levels{1.0f};
            con64::coupniv(5.0f, 1, levels);
            say("%zu\n", levels.size());
        });
        EXPECT_EQ(r.out.substr(r.out.find("200000\n") + 7), pauser ? " overlap for pauser \n0\n" : "0\n");
    }
}

}  // namespace
