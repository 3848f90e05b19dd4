// The linking passes: the greedy order of ordonne with its rules (touching
// pieces, the nearest end, the stranded end, ties, the start piece and the
// third pass), the grid search against the scan over every piece, and the
// gaps of enchain's last pass.
#include "programs/kvxcv0/linking.hpp"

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

namespace rec = plat::rec;
using Xyz = std::array<float, 3>;
using Path = std::vector<Xyz>;

// The mark between paths. lines() takes an x of 90000 or more for it and prints it with two
// decimals, as 99999.00.
const Xyz SEP = {99999.0f, 99999.0f, 99999.0f};

// Toolpath record lines (as the passes write them) into a $TMP file.
void write_records(std::string_view name, const std::vector<Xyz>& recs) {
    const std::int32_t unit = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::opensq(unit, name, 2, ierr);
    for (const Xyz& p : recs) cmp::ecores(unit, p[0], p[1], p[2], 0);
    // Closed here because the pass under test opens the same file by name afterwards.
    rec::close(unit);
}

// The pieces, each followed by a separator, as the lines of a file.
std::vector<Xyz> with_separators(const std::vector<Path>& pieces, bool leading) {
    // With leading set, two pieces give mark, piece, mark, piece, mark, and no piece at all gives
    // the single mark that the last case of the order rules expects.
    std::vector<Xyz> recs;
    if (leading) recs.push_back(SEP);
    for (const Path& p : pieces) {
        recs.insert(recs.end(), p.begin(), p.end());
        recs.push_back(SEP);
    }
    return recs;
}

// What ecores writes for the records.
std::string lines(const std::vector<Xyz>& recs) {
    std::string s;
    for (const Xyz& p : recs) {
        std::string l;
        // Three fields of 10 and one of 6 make 36 characters, 38 bytes with the line end; the size
        // check of the grid test counts on this.
        rec::format_string(l, p[0] >= 90000.0f ? "(3F10.2,I6)" : "(3F10.3,I6)", {p[0], p[1], p[2], std::int32_t{0}});
        s += l + "\r\n";
    }
    return s;
}

// Pieces that the pass joins appear in out as one longer path, so out may hold fewer paths than
// in.
struct OrderCase {
    const char* what;
    std::int32_t pass;
    std::vector<Path> in;
    std::vector<Path> out;  // the paths of iso2.dat, each followed by a separator
};

// Each step goes from the end of the last piece to the nearest free end. In the stranded case
// (1.5, 0) is nearest to (1, 0), at 0.5, but (1.65, 0) lies only 0.15 beyond it, so the lowest
// piece left is taken forwards instead. From (9, 0) the same happens with (1.65, 0) nearest at
// 7.35. From (1.5, 0) the distance is 0.15, within 0.2, and the nearest end is taken at once.
TEST(Ordonne, GreedyOrderRules) {
    // A gap of 0.15 is joined in pass 2 but keeps its separator in pass 1, where 0.05 is joined.
    // In the pass 3 case, turning piece 1 makes the way to (1, 1) start at (0, 0), about 1.4 away,
    // instead of at (10, 0), about 9.1 away.
    const OrderCase cases[] = {
        {"the nearer end is the last: the piece is turned",
         1,
         {{{0, 0, 0}, {1, 0, 0}}, {{5, 5, 0}, {2, 0, 0}}},
         {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {5, 5, 0}}}},
        {"a touching piece follows without a separator",
         1,
         {{{0, 0, 0}, {1, 0, 0}}, {{1.05f, 0, 0}, {2, 0, 0}}},
         {{{0, 0, 0}, {1, 0, 0}, {1.05f, 0, 0}, {2, 0, 0}}}},
        {"touching grows with the pass",
         2,
         {{{0, 0, 0}, {1, 0, 0}}, {{3, 0, 0}, {1.15f, 0, 0}}},
         {{{0, 0, 0}, {1, 0, 0}, {1.15f, 0, 0}, {3, 0, 0}}}},
        {"a stranded end: the lowest piece left, forwards",
         1,
         {{{0, 0, 0}, {1, 0, 0}}, {{3, 0, 0}, {9, 0, 0}}, {{8, 8, 0}, {1.5f, 0, 0}}, {{20, 20, 0}, {1.65f, 0, 0}}},
         {{{0, 0, 0}, {1, 0, 0}}, {{3, 0, 0}, {9, 0, 0}}, {{8, 8, 0}, {1.5f, 0, 0}}, {{1.65f, 0, 0}, {20, 20, 0}}}},
        {"the lowest piece left may be the nearest one, then forwards",
         1,
         {{{0, 0, 0}, {1, 0, 0}}, {{9, 9, 0}, {1.5f, 0, 0}}, {{30, 30, 0}, {1.65f, 0, 0}}},
         {{{0, 0, 0}, {1, 0, 0}}, {{9, 9, 0}, {1.5f, 0, 0}}, {{1.65f, 0, 0}, {30, 30, 0}}}},
        {"within 0.2 the nearest is taken whatever lies near",
         1,
         {{{0, 0, 0}, {1, 0, 0}}, {{9, 9, 0}, {1.15f, 0, 0}}, {{30, 30, 0}, {1.2f, 0, 0}}},
         {{{0, 0, 0}, {1, 0, 0}}, {{1.15f, 0, 0}, {9, 9, 0}}, {{1.2f, 0, 0}, {30, 30, 0}}}},
        {"equal distances: the later piece",
         1,
         {{{0, 0, 0}, {1, 0, 0}}, {{2, 1, 0}, {5, 5, 0}}, {{2, -1, 0}, {6, 6, 0}}},
         {{{0, 0, 0}, {1, 0, 0}}, {{2, -1, 0}, {6, 6, 0}}, {{5, 5, 0}, {2, 1, 0}}}},
        {"both ends as near: backwards",
         1,
         {{{0, 0, 0}, {1, 0, 0}}, {{2, 1, 0}, {2, -1, 0}}},
         {{{0, 0, 0}, {1, 0, 0}}, {{2, -1, 0}, {2, 1, 0}}}},
        {"the start piece holds the last point of smallest x",
         1,
         {{{0, 5, 0}, {3, 5, 0}}, {{0, 0, 0}, {4, 0, 0}}},
         {{{0, 0, 0}, {4, 0, 0}}, {{3, 5, 0}, {0, 5, 0}}}},
        {"a closed start piece goes backwards",
         1,
         {{{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 0, 0}}},
         {{{0, 0, 0}, {5, 5, 0}, {5, 0, 0}, {0, 0, 0}}}},
        {"pass 1 keeps the start piece forwards",
         1,
         {{{0, 0, 0}, {10, 0, 0}}, {{1, 1, 0}, {1, 5, 0}}},
         {{{0, 0, 0}, {10, 0, 0}}, {{1, 1, 0}, {1, 5, 0}}}},
        {"pass 3 turns it when piece 2 begins nearer the start of piece 1",
         3,
         {{{0, 0, 0}, {10, 0, 0}}, {{1, 1, 0}, {1, 5, 0}}},
         {{{10, 0, 0}, {0, 0, 0}}, {{1, 1, 0}, {1, 5, 0}}}},
        {"pieces of one point and a doubled separator", 1, {{{3, 3, 0}}, {{0, 0, 0}}}, {{{0, 0, 0}}, {{3, 3, 0}}}},
        {"no piece: one separator", 1, {}, {}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        cv0test::ToolZone z;
        std::vector<Xyz> in = with_separators(c.in, true);
        // The case is picked by the word doubled in its text, so rewording that text would take
        // the second leading separator away.
        if (std::string(c.what).find("doubled") != std::string::npos) in.insert(in.begin(), SEP);
        // Both searches must meet the same table of rules: ordonne with the grid, ordonne_direct
        // with the scan over every piece.
        for (auto order : {cv0::ordonne, cv0::ordonne_direct}) {
            const auto r = z.run([&] {
                // Written anew for each search, so that both start from the same records whatever
                // the first one did with the file.
                write_records("$TMP/iso1.dat", in);
                order(c.pass);
            });
            ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
            EXPECT_EQ(z.tmp("iso2.dat"), lines(with_separators(c.out, true)));
        }
    }
}

// Pieces whose ends lie on a coarse lattice, so that ties, touching ends and
// stranded ends are common; a cluster far away makes the searches jump.
std::vector<Path> lattice_pieces(std::uint32_t seed, int count) {
    // A small generator of its own, so that a seed gives the same pieces everywhere. The unsigned
    // product wraps by definition; the low 8 bits are shifted out because they repeat after short
    // periods.
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::vector<Path> pieces;
    for (int k = 0; k < count; ++k) {
        Path p;
        const std::size_t n = 1 + next(4);
        // Every 50th piece, from the first on, is moved as a whole by 4000 in x.
        const float off = k % 50 == 0 ? 4000.0f : 0.0f;
        // x, y and z are drawn in this order, since a braced list is evaluated from left to right.
        // x and y are multiples of 0.1 below 6, and z is 0 or 0.1, so equal distances come up
        // often.
        for (std::size_t i = 0; i < n; ++i)
            p.push_back({off + static_cast<float>(next(60)) * 0.1f, static_cast<float>(next(60)) * 0.1f,
                         static_cast<float>(next(2)) * 0.1f});
        pieces.push_back(p);
    }
    return pieces;
}

TEST(Ordonne, GridSearchWritesWhatTheScanWrites) {
    for (std::int32_t pass : {1, 2, 3}) {
        SCOPED_TRACE(pass);
        cv0test::ToolZone z;
        const std::vector<Xyz> in = with_separators(lattice_pieces(77u + static_cast<std::uint32_t>(pass), 3000), true);
        std::string out[2];
        int k = 0;
        for (auto order : {cv0::ordonne, cv0::ordonne_direct}) {
            const auto r = z.run([&] {
                write_records("$TMP/iso1.dat", in);
                order(pass);
            });
            ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
            // Read before the next run, which writes its own iso2.dat in the same zone.
            out[k++] = z.tmp("iso2.dat");
        }
        EXPECT_EQ(out[0], out[1]);
        // Two empty or cut files would also be equal. Each of the 3000 pieces has at least one
        // point and each record takes 38 bytes, so a full output is longer than 114000 bytes.
        EXPECT_GT(out[0].size(), 3000u * 38u);
    }
}

// enchain from an iso2.dat as courbes writes it (every piece between two
// separators of its own) for a code of 720 or more: what the last pass
// leaves in piece.dat.
struct GapCase {
    const char* what;
    float radius;
    std::vector<Path> in;
    std::vector<Path> out;
};

// Two pieces give mark, piece, two marks, piece, two marks. The records are list-directed, not in
// the fixed columns of lines(), so enchain has to read free-form numbers here.
std::string courbes_lines(const std::vector<Path>& pieces) {
    std::string s;
    for (const Path& p : pieces) {
        std::string l;
        rec::list_string(l, {99999.0f, 99999.0f, 99999.0f, std::int32_t{0}});
        s += l + "\r\n";
        for (const Xyz& q : p) {
            rec::list_string(l, {q[0], q[1], q[2], std::int32_t{0}});
            s += l + "\r\n";
        }
        rec::list_string(l, {99999.0f, 99999.0f, 99999.0f, std::int32_t{0}});
        s += l + "\r\n";
    }
    std::string l;
    rec::list_string(l, {99999.0f, 99999.0f, 99999.0f, std::int32_t{0}});
    return s + l + "\r\n";
}

// The gap for R = 1 is 1.5, which joins a jump of 0.95. With the piece of length 1 the bound is
// 0.9 and the same jump stays open. The closed piece has its ends 0.05 apart; counted by that
// distance it would bring the bound down to 0.045. For R = 0.4 the gap is 0.5: 0.45 is joined and
// 0.55 is not, though 0.55 is below both 1.5 R = 0.6 and the bound of 0.9.
TEST(Enchain, TheLastGapFrom720On) {
    const Path a = {{0, 0, 0}, {1, 0, 0}};
    const Path longer = {{0, 0, 0}, {3, 0, 0}};
    const Path closed = {{20, 0, 0}, {21, 0, 0}, {20, 0.05f, 0}};
    const GapCase cases[] = {
        {"1.5 R joins a jump of 0.95",
         1.0f,
         {longer, {{3.95f, 0, 0}, {8, 0, 0}}},
         {{{0, 0, 0}, {3, 0, 0}, {3.95f, 0, 0}, {8, 0, 0}}}},
        {"0.9 of the least open piece bounds it",
         1.0f,
         {a, {{1.95f, 0, 0}, {5, 0, 0}}},
         {a, {{1.95f, 0, 0}, {5, 0, 0}}}},
        {"a closed piece does not count",
         1.0f,
         {longer, {{3.95f, 0, 0}, {8, 0, 0}}, closed},
         {{{0, 0, 0}, {3, 0, 0}, {3.95f, 0, 0}, {8, 0, 0}}, closed}},
        {"a small tool: 0.5",
         0.4f,
         {a, {{1.45f, 0, 0}, {5, 0, 0}}},
         {{{0, 0, 0}, {1, 0, 0}, {1.45f, 0, 0}, {5, 0, 0}}}},
        {"a small tool: not more", 0.4f, {a, {{1.55f, 0, 0}, {5, 0, 0}}}, {a, {{1.55f, 0, 0}, {5, 0, 0}}}},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.what);
        cv0test::ToolZone z;
        // Value 3 is the tool radius and value 28 the code that selects the rule for the last gap.
        z.par.values[3] = c.radius;
        z.par.values[28] = 720.0f;
        kvxtest::write_file(z.wz.tmp_file("iso2.dat"), courbes_lines(c.in));
        const auto r = z.run([] { cv0::enchain(); });
        ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
        EXPECT_FALSE(z.in_tmp("iso1.dat"));
        // The doubled separators of the input have become single ones.
        EXPECT_EQ(z.tmp("piece.dat"), lines(with_separators(c.out, true)));
    }
}

TEST(Enchain, WithoutTheFileNothingHappens) {
    cv0test::ToolZone z;
    const auto r = z.run([] { cv0::enchain(); });
    ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
    // Only the parameter file is there, so enchain has not left an empty piece.dat behind either.
    EXPECT_EQ(kvxtest::WorkZone::list(z.wz.tmp), (std::vector<std::string>{"outil.par"}));
}

}  // namespace
