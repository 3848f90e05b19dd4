// The join call on the contour passes: closed passes first with one more
// copy of their first point, passes joined end to start, passes turned
// round towards the last one written, every pass read whatever its size,
// and the file reduced to its first line when no pass is left. Then the
// message of the ordering phase when the chaining left too few points.
#include "programs/kvxcv1/passes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/process.hpp"

namespace {

// Codes that end a toolpath line. fermcont receives CUT and RAPID; APPROACH appears in the inputs
// alone, on moves that must not survive.
constexpr std::int32_t CUT = -1003, APPROACH = -1002, RAPID = -1001;

struct P {
    float x, y, z;
};

std::string line(const P& p, std::int32_t code) { return kvxtest::toolpath_line(p.x, p.y, p.z, code); }

// A pass as link2 leaves it: a rapid move onto its first point, the points
// at cutting feed, a rapid move away from its last.
std::string open_pass(const std::vector<P>& pts) {
    // The first point stands twice, as the target of the rapid move and as the first cutting
    // point, and the last point likewise. A pass of n points therefore takes n + 2 lines.
    std::string s = line(pts.front(), RAPID);
    for (const P& p : pts) s += line(p, CUT);
    return s + line(pts.back(), RAPID);
}

// A closed pass has no rapid move away; it ends at cutting feed on copies of its first point.
std::string closed_pass(const std::vector<P>& pts, int copies) {
    std::string s = line(pts.front(), RAPID);
    for (const P& p : pts) s += line(p, CUT);
    for (int i = 0; i < copies; ++i) s += line(pts.front(), CUT);
    return s;
}

// Both ends are included, which relies on steps that REAL holds exactly: the tests use 0.5 and
// 0.25. From 0 to 5 by 0.5 gives 11 points. step is positive in both directions.
std::vector<P> along_x(float from, float to, float step, float y = 0.0f) {
    std::vector<P> v;
    if (from <= to)
        for (float x = from; x <= to; x += step) v.push_back({x, y, 1.0f});
    else
        for (float x = from; x >= to; x -= step) v.push_back({x, y, 1.0f});
    return v;
}

// Twelve points round a square of side 3, the last back near the first.
std::vector<P> square_loop() {
    // The last point is 0.25 from the first, within the r = 0.5 of join_call, and twelve points
    // are enough for the pass to count as closed; the case with eleven shows the limit.
    return {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}, {3, 1, 2}, {3, 2, 2},
            {3, 3, 2}, {2, 3, 2}, {1, 3, 2}, {0, 3, 2}, {0, 2, 2}, {0, 0.25f, 2}};
}

std::vector<P> reversed(std::vector<P> v) { return {v.rbegin(), v.rend()}; }
std::vector<P> joined(std::vector<P> a, const std::vector<P>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Outcome {
    std::string out, sup;
    bool present;
};

// fermcont with r = 0.5 and R2 = 2 on the given kvxcon.sup (none: no file).
Outcome join_call(const std::string* sup) {
    kvxtest::WorkZone wz;
    if (sup) kvxtest::write_file(wz.tmp_file("kvxcon.sup"), *sup);
    const kvxtest::RunResult r = kvxtest::run_child(
        [] {
            plat::set_library_form(plat::LibraryForm::Older);
            // -1 is not a count fermcont would report, so the printed number shows that it set j.
            std::int32_t j = -1;
            const bool any = cv1::fermcont(j, CUT, RAPID, 0.5f, 2.0f);
            // The child's variables do not reach the parent, so the two results travel through its
            // output, which Outcome::out keeps.
            std::printf("joined %d passes %d", j, any ? 1 : 0);
        },
        kvxtest::with_env(wz.env));
    // Presence is recorded apart from the contents, as an absent file and an empty one would both
    // give an empty text.
    const bool present = std::filesystem::exists(wz.tmp_file("kvxcon.sup"));
    return {r.out, present ? kvxtest::read_file(wz.tmp_file("kvxcon.sup")) : "", present};
}

const std::string HEADER_IN = " 2.00500011 0 0 0\r\n";
const std::string HEADER = " 2.00000000 0 0 0\r\n";

TEST(Cv1Passes, JoinCallsOnHandMadePasses) {
    // a ends at x = 5 and b starts at 5.25, a gap of 0.25 that is below r = 0.5, so b is joined to
    // a. c is b run backwards: its end is the near one. In the case starting back from 10 to 5.75
    // the gap is 0.75, and nothing is turned.
    const std::vector<P> a = along_x(0, 5, 0.5f), b = along_x(5.25f, 10, 0.25f), c = along_x(10, 5.25f, 0.25f);
    const std::vector<P> eleven = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0},    {3, 2, 0},
                                   {2, 2, 0}, {1, 2, 0}, {0, 2, 0}, {0, 1, 0}, {0, 0.25f, 0}};
    struct Case {
        const char* what;
        std::string in, sup, out;
    };
    // In the second case the two copies already in the file are read as points of the pass and one
    // more is added, so three stand at the end. A pass that is turned round stays a pass of its
    // own: its points are reversed, but the count of joined passes remains 0.
    const Case cases[] = {
        {"a closed pass is written first and gets one more copy of its first point",
         HEADER_IN + open_pass(a) + open_pass(square_loop()), HEADER + closed_pass(square_loop(), 1) + open_pass(a),
         "joined 0 passes 1"},
        {"a closed pass written before keeps its copies", HEADER + closed_pass(square_loop(), 2),
         HEADER + closed_pass(joined(square_loop(), {{0, 0, 2}, {0, 0, 2}}), 1), "joined 0 passes 1"},
        {"eleven points with their ends together are not yet closed", HEADER_IN + open_pass(eleven),
         HEADER + open_pass(eleven), "joined 0 passes 1"},
        {"a pass starting near the end of another follows it", HEADER_IN + open_pass(b) + open_pass(a),
         HEADER + open_pass(joined(a, b)), "joined 1 passes 1"},
        {"a pass ending near the last point written is turned round", HEADER_IN + open_pass(a) + open_pass(c),
         HEADER + open_pass(a) + open_pass(reversed(c)), "joined 0 passes 1"},
        {"a pass is not turned round towards a point farther than r",
         HEADER_IN + open_pass(a) + open_pass(along_x(10, 5.75f, 0.25f)),
         HEADER + open_pass(a) + open_pass(along_x(10, 5.75f, 0.25f)), "joined 0 passes 1"},
        {"link moves between passes are dropped",
         HEADER_IN + line({-1, -1, 50}, RAPID) + line({0, 0, 55}, RAPID) + line({0, 0, 1}, APPROACH) +
             line({0, 0, 1}, CUT) + line({1, 0, 1}, CUT) + line({1, 0, 50}, RAPID),
         HEADER + open_pass({{0, 0, 1}, {1, 0, 1}}), "joined 0 passes 1"},
        {"no pass left: the first line alone", HEADER_IN + line({-1, -1, 50}, RAPID) + line({0, 0, 1}, APPROACH),
         HEADER, "joined 0 passes 0"},
        {"a first line alone stays so", HEADER, HEADER, "joined 0 passes 0"},
    };
    for (const Case& c : cases) {
        const Outcome o = join_call(&c.in);
        EXPECT_EQ(o.out, c.out) << c.what;
        EXPECT_EQ(o.sup, c.sup) << c.what;
    }
}

TEST(Cv1Passes, WithoutAFileTheFirstLineIsWrittenAlone) {
    // With no input file the call still creates one, holding the first line with the R2 it was
    // given.
    const Outcome o = join_call(nullptr);
    EXPECT_EQ(o.out, "joined 0 passes 0");
    ASSERT_TRUE(o.present);
    EXPECT_EQ(o.sup, HEADER);
}

TEST(Cv1Passes, EveryPassIsReadPastTwoHundredThousandPoints) {
    std::vector<P> big;
    // The last point is (9, 200), far from the first at (0, 0) and from the small pass near (-500,
    // -500). Nothing closes, joins or turns, so the output must repeat both passes in order, the
    // one after the 200010 points included.
    for (int i = 0; i < 200010; ++i) big.push_back({static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0});
    const std::vector<P> small = {{-500, -500, 3}, {-501, -500, 3}, {-502, -500, 3}};
    const std::string in = HEADER_IN + open_pass(big) + open_pass(small);
    const Outcome o = join_call(&in);
    EXPECT_EQ(o.out, "joined 0 passes 1");
    EXPECT_EQ(o.sup, HEADER + open_pass(big) + open_pass(small));
}

TEST(Cv1Passes, TooFewPointsChainedStopsWithTheTextOfLine84) {
    kvxtest::WorkZone wz;
    wz.env["TXTPATH"] = kvxtest::data_path("kvxcv1/txt").string();
    wz.env["KVXLANG"] = "fr";
    kvxtest::ParameterFile par;
    par.count = 100;
    par.values[1] = 1.0f;
    kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
    // The run without total.poi comes first, since the file written for the second run stays in
    // the zone. An absent count and a count of 4 must stop in the same way.
    for (const char* total : {"", " 4\r\n"}) {
        if (*total) kvxtest::write_file(wz.tmp_file("total.poi"), total);
        const kvxtest::RunResult r = kvxtest::run_child(
            [] {
                plat::set_library_form(plat::LibraryForm::Older);
                cv1::link2();
            },
            kvxtest::with_env(wz.env));
        EXPECT_TRUE(kvxtest::exited(r, 0));
        EXPECT_EQ(r.out, "Pas assez de points a enchainer\nStop - Program terminated.\n") << total;
        // link2 has to stop before it creates the file of passes.
        EXPECT_FALSE(std::filesystem::exists(wz.tmp_file("kvxcon.sup")));
    }
    // Both runs share the zone, so two lines here show that the message is appended to
    // kvxerror.prg and does not replace the earlier one.
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("kvxerror.prg")),
              " Pas assez de points a enchainer\r\n Pas assez de points a enchainer\r\n");
}

}  // namespace
