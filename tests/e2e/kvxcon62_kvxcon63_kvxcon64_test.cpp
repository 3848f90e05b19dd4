// The 3D curve chain from end to end on the example family examples/con3d:
// the scan passes of the roof through kvxcon62, kvxcon63 and kvxcon64, in
// both variants, as the front end runs them on one work zone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "band_toolpath.hpp"
#include "kvxtest.hpp"

namespace {

namespace fs = std::filesystem;

// The header line of a toolpath file.
std::string header_of(float rval, std::int32_t ival) { return kvxtest::toolpath(rval, ival, {}); }
using kvxtest::read_file;

// The family's installation, options, temporary directory and work zone
// copied into a fresh work zone (its environ.cfg finds the options in
// $KVXHOME/../CFG).
void copy_family(const kvxtest::WorkZone& wz) {
    const fs::path family = kvxtest::data_path("..") / ".." / "examples" / "con3d";
    const auto copy = [](const fs::path& from, const fs::path& to) {
        fs::create_directories(to);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    };
    copy(family / "home", wz.home);
    copy(family / "CFG", wz.root.path() / "CFG");
    copy(family / "tmp", wz.tmp);
    copy(family / "zone", wz.zone);
}

// The level step of the family's parameters, and its approach height.
constexpr float LEVEL_STEP = 4.0f;

void check_run(const kvxtest::WorkZone& wz, const std::vector<kvxtest::ChainStep>& steps) {
    ASSERT_EQ(steps.size(), 3u);
    for (const kvxtest::ChainStep& s : steps) ASSERT_TRUE(kvxtest::exited(s.result, 0)) << s.program;
    const std::string& out = steps[2].result.out;
    EXPECT_NE(out.find(" PASS3..1/3..  1\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" PASS3..3/3.. "), std::string::npos) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(wz.tmp_file("erreur.tmp")));
    EXPECT_FALSE(fs::exists(wz.tmp_file("kvxerror.prg")));

    // The header carries h1 = rdata(3) of the parameters, as kvxcon63 wrote it.
    const std::string path = read_file(wz.tmp_file("outil.res"));
    EXPECT_EQ(path.substr(0, 38), header_of(6.0f, 0));
    const std::vector<kvxtest::Move> moves = kvxtest::toolpath_moves(path);
    kvxtest::check_band_toolpath(moves, {});
    // Bands of 4 mm: the cuts of a band span the level step at most; the
    // roof rises to 17 mm, so several bands are cut.
    std::size_t bands = 1, start = 0;
    for (std::size_t i = 0; i <= moves.size(); ++i) {
        if (i < moves.size() && moves[i].code != kvxtest::MOVE_BAND) continue;
        float lo = 1e30f, hi = -1e30f;
        for (std::size_t k = start; k < i; ++k)
            if (moves[k].code == kvxtest::MOVE_CUT) {
                lo = std::min(lo, moves[k].z);
                hi = std::max(hi, moves[k].z);
            }
        EXPECT_LE(hi - lo, LEVEL_STEP + 1e-3f) << "band " << bands;
        if (i < moves.size()) ++bands;
        start = i + 1;
    }
    EXPECT_GE(bands, 3u);
    // Every cut lies on the part: within its box, between the foot and the
    // ridge.
    for (const kvxtest::Move& m : moves) {
        if (m.code != kvxtest::MOVE_CUT) continue;
        EXPECT_TRUE(m.x > 0.0f && m.x < 40.0f && m.y > 3.0f && m.y < 37.0f && m.z > -1.0f && m.z < 18.0f)
            << m.x << " " << m.y << " " << m.z;
    }
}

TEST(Con3dChain, ThePlainVariantsLinkTheRoofBandByBand) {
    kvxtest::WorkZone wz;
    copy_family(wz);
    check_run(wz, kvxtest::run_chain({"kvxcon62", "kvxcon63", "kvxcon64"}, wz));
}

TEST(Con3dChain, TheThreeDimensionalVariantsLinkTheRoofBandByBand) {
    kvxtest::WorkZone wz;
    copy_family(wz);
    kvxtest::write_file(wz.tmp_file("con3d.tmp"), "");
    const std::vector<kvxtest::ChainStep> steps = kvxtest::run_chain({"kvxcon62", "kvxcon63", "kvxcon64"}, wz);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_NE(steps[1].result.out.find("PASS2..3d"), std::string::npos) << steps[1].result.out;
    check_run(wz, steps);
}

TEST(Con3dChain, Operation603HandsTheJoinedChainsOn) {
    kvxtest::WorkZone wz;
    copy_family(wz);
    std::string par = read_file(wz.tmp_file("outil.par"));
    const std::string line28 = "       0.00000   :  28\r\n";
    ASSERT_NE(par.find(line28), std::string::npos);
    par.replace(par.find(line28), line28.size(), "     603.00000   :  28\r\n");
    kvxtest::write_file(wz.tmp_file("outil.par"), par);
    const std::vector<kvxtest::ChainStep> steps = kvxtest::run_chain({"kvxcon62", "kvxcon63", "kvxcon64"}, wz);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_TRUE(kvxtest::exited(steps[2].result, 0));
    EXPECT_EQ(read_file(wz.tmp_file("outil.res")), header_of(6.0f, 0));
    // c0.c3d: the header record (h1, 0), then the chains' points, each chain
    // closed by a separator record.
    const std::string c0 = read_file(wz.tmp_file("c0.c3d"));
    ASSERT_GT(c0.size(), 20u);
    EXPECT_EQ(c0.substr(0, 10), std::string("K\x08") + kvxtest::reals({6.0f}) + kvxtest::integers({0}).substr(0, 4));
    EXPECT_NE(c0.find(kvxtest::reals({99999.0f, 99999.0f, 99999.0f})), std::string::npos);
    EXPECT_FALSE(fs::exists(wz.tmp_file("erreur.tmp")));
}

}  // namespace
