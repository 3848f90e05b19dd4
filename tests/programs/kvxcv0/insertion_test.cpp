// The insertion of points and the groups of essai.dat: the group size, the
// densified and regrouped paths, the codes that skip the phase, the option
// file, the long paths and the stops.
#include "programs/kvxcv0/insertion.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compute/fileio.hpp"
#include "compute/toolpath.hpp"
#include "platform/record.hpp"
#include "tool_zone.hpp"

namespace {

namespace fs = std::filesystem;
namespace rec = plat::rec;
using Xyz = std::array<float, 3>;
const Xyz SEP = {99999.0f, 99999.0f, 99999.0f};

TEST(Insert, GroupSizeLeavesTheLargestRemainder) {
    struct Case {
        std::int32_t n, nbpts, g;
    } cases[] = {
        {100, 10, 6},  // remainders 0, 1, 4, 2, 4: the smaller of the two 4s
        {101, 9, 6},  {30, 15, 11}, {40, 15, 14}, {4, 5, 5}, {7, 5, 4}, {100, 48, 44},
    };
    for (const Case& c : cases) EXPECT_EQ(cv0::group_size(c.n, c.nbpts), c.g) << c.n << " " << c.nbpts;
}

// The records of a segmented file of (x, y, z).
std::vector<Xyz> read_groups(const fs::path& file) {
    constexpr std::int32_t UNIT = 40;
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Old;
    spec.form = rec::Form::Unformatted;
    std::vector<Xyz> out;
    if (rec::open(UNIT, file.string(), spec) != rec::Result::Ok) return out;
    Xyz p{};
    while (rec::read_unf(UNIT, {p[0], p[1], p[2]}, rec::Branch::Return) == rec::Result::Ok) out.push_back(p);
    rec::close(UNIT);
    return out;
}

// Runs insert on a piece.dat of the given records.
kvxtest::RunResult insert_on(cv0test::ToolZone& z, const std::vector<Xyz>& piece) {
    return z.run([&] {
        const std::int32_t unit = cmp::freunit();
        std::int32_t ierr = 0;
        cmp::opensq(unit, "$TMP/piece.dat", 2, ierr);
        for (const Xyz& p : piece) cmp::ecores(unit, p[0], p[1], p[2], 0);
        rec::close(unit);
        cv0::insert();
    });
}

std::vector<Xyz> line_of(std::size_t n, float dx) {
    std::vector<Xyz> pts;
    for (std::size_t k = 0; k < n; ++k) pts.push_back({static_cast<float>(k) * dx, 1.0f, 2.0f});
    return pts;
}

// The groups of one path: a separator first, g points, then after every g
// points counted a separator and the last point again, a separator last.
std::vector<Xyz> grouped(const std::vector<Xyz>& pts, std::size_t g) {
    std::vector<Xyz> out{SEP};
    for (std::size_t k = 0; k < pts.size(); ++k) {
        out.push_back(pts[k]);
        if ((k + 1) % g == 0) {
            out.push_back(SEP);
            out.push_back(pts[k]);
        }
    }
    out.push_back(SEP);
    return out;
}

TEST(Insert, Code730RegroupsWithoutInsertingAndMarksTheParameters) {
    // R = 5, h = 0.01: nbpts 15; 40 points give groups of 14.
    cv0test::ToolZone z;
    z.par.values[28] = 730.0f;
    std::vector<Xyz> piece{SEP};
    const std::vector<Xyz> path = line_of(40, 3.0f);
    for (std::size_t k = 0; k < path.size(); ++k) {
        piece.push_back(path[k]);
        if (k == 7) piece.push_back(path[k]);  // a doubled point appears once
    }
    piece.push_back(SEP);
    piece.push_back({50, 50, 50});  // a piece of one point: copied, not grouped
    piece.push_back(SEP);
    const auto r = insert_on(z, piece);
    ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
    EXPECT_EQ(read_groups(z.wz.tmp_file("essai.dat")), grouped(path, 14));
    std::string iso1;
    for (const Xyz& p : piece) {
        std::string l;
        rec::format_string(l, p[0] >= 90000.0f ? "(3F10.2,I6)" : "(3F10.3,I6)", {p[0], p[1], p[2], std::int32_t{0}});
        iso1 += l + "\r\n";
    }
    EXPECT_EQ(z.tmp("iso1.dat"), iso1);
    EXPECT_FALSE(z.in_tmp("piece.dat"));
    EXPECT_FALSE(z.in_tmp("essai.tmp"));
    EXPECT_NE(z.tmp("outil.par").find("       3.00000   :  27\r\n"), std::string::npos);
}

TEST(Insert, SegmentsAreDensifiedByTheStep) {
    // A segment of 1: s = min(step, 0.3) = 0.3, three intervals.
    cv0test::ToolZone z;
    z.par.values[28] = 720.0f;
    const auto r = insert_on(z, {SEP, {0, 0, 0}, {1, 0, 0}, SEP});
    ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_groups(z.wz.tmp_file("essai.dat")),
              (std::vector<Xyz>{SEP, {0, 0, 0}, {1.0f / 3.0f, 0, 0}, {2.0f / 3.0f, 0, 0}, {1, 0, 0}, SEP}));
}

TEST(Insert, TheOptionFileBoundsTheScallop) {
    // hmax 0.001: the step is 0.2, nbpts 48 at most; 100 points, groups of 44.
    cv0test::ToolZone z;
    kvxtest::write_file(z.cfg / "cur.par", "0.001\n");
    z.par.values[28] = 730.0f;
    const std::vector<Xyz> path = line_of(100, 1.0f);
    std::vector<Xyz> piece{SEP};
    piece.insert(piece.end(), path.begin(), path.end());
    piece.push_back(SEP);
    const auto r = insert_on(z, piece);
    ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
    EXPECT_EQ(r.out, " cur.par found\n");
    EXPECT_EQ(read_groups(z.wz.tmp_file("essai.dat")), grouped(path, 44));
}

TEST(Insert, APathLongerThanTheBufferLosesNoPoint) {
    // 12001 points: the first 10000 are written as a path of their own, and
    // the rest goes on from the last of them.
    cv0test::ToolZone z;
    z.par.values[28] = 730.0f;
    const std::vector<Xyz> path = line_of(12001, 0.5f);
    std::vector<Xyz> piece{SEP};
    piece.insert(piece.end(), path.begin(), path.end());
    piece.push_back(SEP);
    const auto r = insert_on(z, piece);
    ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
    const std::vector<Xyz> head(path.begin(), path.begin() + 10000), tail(path.begin() + 9999, path.end());
    std::vector<Xyz> expected = grouped(head, static_cast<std::size_t>(cv0::group_size(10000, 15)));
    const std::vector<Xyz> rest = grouped(tail, static_cast<std::size_t>(cv0::group_size(2002, 15)));
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(read_groups(z.wz.tmp_file("essai.dat")), expected);
}

TEST(Insert, CodesThatSkipThePhase) {
    for (float code : {740.0f, 749.0f, 710.0f, 718.0f}) {
        SCOPED_TRACE(code);
        cv0test::ToolZone z;
        z.par.values[28] = code;
        const auto r = insert_on(z, {SEP, {0, 0, 0}, {1, 0, 0}, SEP});
        ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
        EXPECT_EQ(kvxtest::WorkZone::list(z.wz.tmp), (std::vector<std::string>{"outil.par", "piece.dat"}));
    }
    // 719 and the codes below 710 come after the toolpath was written: there
    // is no piece.dat to take. The option file is read before that shows.
    struct Late {
        float code;
        bool option;
        const char* out;
    } late[] = {{719.0f, false, ""}, {705.0f, false, ""}, {719.0f, true, " cur.par found\n"},
                {705.0f, true, " cur.par found\n"}};
    for (const Late& c : late) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.option);
        cv0test::ToolZone z;
        if (c.option) kvxtest::write_file(z.cfg / "cur.par", "0.02\n");
        z.par.values[28] = c.code;
        const auto r = z.run([] { cv0::insert(); });
        ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(kvxtest::WorkZone::list(z.wz.tmp), (std::vector<std::string>{"outil.par"}));
    }
}

TEST(Insert, Stops) {
    struct Case {
        const char* what;
        float radius;
        std::vector<Xyz> piece;
        std::vector<std::string> messages;
    };
    std::vector<Xyz> far{SEP};
    for (int k = 0; k < 177; ++k) far.push_back({static_cast<float>(k % 2) * 700.0f, 0, 0});
    far.push_back(SEP);
    const Case cases[] = {
        {"no radius", 0.0f, {SEP, {0, 0, 0}, {1, 0, 0}, SEP}, {"Tool radius R <= 0 in kvxcv0"}},
        {"a scallop deeper than the tool",
         0.004f,
         {SEP, {0, 0, 0}, {1, 0, 0}, SEP},
         {"Scallop height above 2R in kvxcv0"}},
        // 176 segments of 700 back and forth, 1000 intervals each: 176176
        // points, nbpts 51.
        {"too many points for the groups", 5.0f, far, {"nbpts > 50", "subroutine insert, kvxcv0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv0test::ToolZone z;
        z.par.values[3] = c.radius;
        z.par.values[28] = 720.0f;
        const auto r = insert_on(z, c.piece);
        EXPECT_EQ(r.status, 0);
        std::string console, report;
        for (const std::string& m : c.messages) {
            console += m + "\n";
            report += " " + m + "\r\n";
        }
        EXPECT_EQ(r.out, console + "Stop - Program terminated.\n");
        EXPECT_EQ(z.tmp("kvxerror.prg"), report);
        EXPECT_FALSE(z.in_tmp("essai.dat"));
    }
}

}  // namespace
