/*
 * Exercises a table of eight axis systems and the 4x4 matrix helpers under it. A system is defined
 * from a file, a known name or given matrices, and points and vectors then pass between it and the
 * calculation system in slot 3. Until slot 3 is defined the transforms refuse, and defining it
 * composes the systems already in the table anew. The table outlives a test, so the fixture resets
 * it on both sides of each one and gives each a work zone of its own, where the machine system's
 * file is looked up. The matrix tests at the end use only local arrays.
 */
#include "services/axes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "hook_capture.hpp"
#include "kvxtest.hpp"
#include "platform/os.hpp"

namespace {

namespace fs = std::filesystem;

std::string lib(const fs::path& p) { return kvxtest::lib_path(p); }

std::string fixture(const char* name) { return lib(kvxtest::data_path(std::string("axes/") + name)); }

// A fresh table and a work zone of its own (KVXZONE), errors captured.
class Axes : public ::testing::Test {
protected:
    // The zone variable must be set before a test defines CALCUL, because that is when MACHINE is
    // read from the zone.
    void SetUp() override {
        svc::repere_reset_for_tests();
        plat::set_env("KVXZONE", zone.str().c_str());
        hooks.emplace();
    }
    void TearDown() override {
        hooks.reset();
        svc::repere_reset_for_tests();
    }
    // Usable only between SetUp and TearDown, while the optional holds a capture.
    std::vector<std::string>& errors() { return hooks->m.errors; }
    kvxtest::TempDir zone;
    // Optional so that the capture begins in SetUp and ends in TearDown, not with the fixture
    // object.
    std::optional<kvxtest::HookCapture> hooks;
};

// Reads three consecutive floats, so it can also point into the middle of an array; a tolerance of
// 0 asks for exact equality.
void expect_point(const float* p, float x, float y, float z, float tol = 1e-4f) {
    EXPECT_NEAR(p[0], x, tol);
    EXPECT_NEAR(p[1], y, tol);
    EXPECT_NEAR(p[2], z, tol);
}

TEST_F(Axes, InitialTableAndNothingBeforeCalcul) {
    const svc::repere* cad = svc::repere_slot(1);
    EXPECT_STREQ(cad->name, "CAD");
    // CAD starts with all three low bits. MACHINE lacks the bit of value 2 and CALCUL has only
    // that of value 1; both gain the 2 once CALCUL is defined.
    EXPECT_EQ(cad->flags, 7u);
    EXPECT_STREQ(svc::repere_slot(2)->name, "MACHINE");
    EXPECT_EQ(svc::repere_slot(2)->flags, 5u);
    EXPECT_STREQ(svc::repere_slot(3)->name, "CALCUL");
    EXPECT_EQ(svc::repere_slot(3)->flags, 1u);
    for (int n = 4; n <= 8; ++n) EXPECT_EQ(svc::repere_slot(n)->flags, 0u);
    // Slots are numbered from 1 to 8, and a number outside that range gives a null pointer.
    EXPECT_EQ(svc::repere_slot(0), nullptr);
    EXPECT_EQ(svc::repere_slot(9), nullptr);

    float p[3] = {1, 2, 3};
    float pts[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(svc::repere_to_calc(1, p), -1);
    EXPECT_EQ(svc::repere_from_calc(1, p), -1);
    EXPECT_EQ(svc::repere_vec_to_calc(1, p), -1);
    EXPECT_EQ(svc::repere_vec_from_calc(1, p), -1);
    EXPECT_EQ(svc::repere_pts_to_calc(1, 2, pts), -1);
    EXPECT_EQ(svc::repere_vecs_from_calc(1, 2, pts), -1);
    // The refused calls above must also leave the coordinates as they were.
    expect_point(p, 1, 2, 3, 0);
    float m[16] = {};
    // On refusal the matrix is not left as it was: the zeros put there are replaced by the
    // identity.
    EXPECT_EQ(svc::repere_matrix(1, m), -1);
    float id[16];
    svc::matrix_identity(id);
    EXPECT_EQ(svc::matrix_equal(m, id), 1);
    // Spoils the identity, so the next comparison shows that repere_inverse wrote it again for a
    // number out of range.
    m[0] = 5;
    EXPECT_EQ(svc::repere_inverse(9, m), -1);
    EXPECT_EQ(svc::matrix_equal(m, id), 1);
    EXPECT_EQ(svc::repere_define(0, "CAD"), -1);
    EXPECT_EQ(svc::repere_define(9, "CAD"), -1);
}

TEST_F(Axes, ScaleTwoWithIdentityMul) {
    int number = 3;
    float scale = 2;
    // The trailing blanks imitate a padded fixed-length name; the file must be found in spite of
    // them.
    std::string name = fixture("identity.mul") + "      ";
    // Starts at a value that no call returns here, so a status of 0 can only have been written by
    // the call.
    int status = 99;
    svc::wrepere_define_scaled(number, scale, svc::field_of(name), status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(svc::repere_slot(3)->flags & 3u, 3u);
    EXPECT_EQ(svc::repere_slot(3)->flags & svc::REPERE_IDENTITY, 0u);  // scaled: no longer the identity
    // CAD itself has not changed, but its way to CALCUL now includes the factor 2, so that is no
    // longer the identity either.
    EXPECT_EQ(svc::repere_slot(1)->flags & svc::REPERE_CALC_IDENTITY, 0u);

    int cad = 1;
    const float in[3] = {1, 2, 3};
    float out[3];
    svc::wrepere_to_calc(cad, in, out, status);
    EXPECT_EQ(status, 0);
    expect_point(out, 2, 4, 6, 0);
    expect_point(in, 1, 2, 3, 0);  // a copy was transformed
    float back[3];
    svc::wrepere_from_calc(cad, out, back, status);
    EXPECT_EQ(status, 0);
    expect_point(back, 1, 2, 3, 0);
    // Vectors scale too (rotation part of a scaling).
    svc::wrepere_vec_to_calc(cad, in, out, status);
    expect_point(out, 2, 4, 6, 0);
    // MACHINE was loaded as the identity named by the zone's file.
    EXPECT_EQ(svc::repere_slot(2)->flags & 7u, 7u);
    // This zone holds no transfo.dat, and the slot takes the path as its name; in
    // MachineSystemFromTheZone, where the file exists, the name stays MACHINE.
    EXPECT_THAT(svc::repere_slot(2)->name, ::testing::EndsWith("transfo.dat"));
}

TEST_F(Axes, IdentityCalculLeavesCadPointsAlone) {
    // An identity file with a scale of exactly 1 keeps both identity flags, unlike the scale of 2
    // in the test before.
    ASSERT_EQ(svc::repere_define_scaled(3, 1.0f, fixture("identity.mul")), 0);
    EXPECT_NE(svc::repere_slot(1)->flags & svc::REPERE_CALC_IDENTITY, 0u);
    EXPECT_NE(svc::repere_slot(3)->flags & svc::REPERE_IDENTITY, 0u);
    float p[3] = {1.5f, -2, 7};
    EXPECT_EQ(svc::repere_to_calc(1, p), 0);
    expect_point(p, 1.5f, -2, 7, 0);

    // Redefining CALCUL as a rotated system clears the identity flags.
    ASSERT_EQ(svc::repere_define(3, fixture("rotated.mul")), 0);
    EXPECT_EQ(svc::repere_slot(1)->flags & svc::REPERE_CALC_IDENTITY, 0u);
    EXPECT_EQ(svc::repere_slot(3)->flags & svc::REPERE_IDENTITY, 0u);
    // CALCUL seen from itself is the identity however it is turned, so this flag stays set while
    // the other one clears.
    EXPECT_NE(svc::repere_slot(3)->flags & svc::REPERE_CALC_IDENTITY, 0u);
}

TEST_F(Axes, RoundTripsThroughRotatedTranslatedScaledSystems) {
    ASSERT_EQ(svc::repere_define_scaled(3, 2.5f, fixture("rotated.mul")), 0);
    // A number of 0 asks for a free slot, and the call writes the one it chose back into the
    // variable; 4 is the first after the three named systems.
    int number = 0;
    int status = 0;
    std::string tilted = fixture("tilted.ref");
    svc::wrepere_define(number, svc::field_of(tilted), status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(number, 4);

    // A point of the tilted system: world = Rx(90)·p = (1, -3, 2); the
    // calculation system is the rotated file's, scaled by 2.5.
    float p[3] = {1, 2, 3};
    ASSERT_EQ(svc::repere_to_calc(4, p), 0);
    // From the world point (1, -3, 2), taking off the file's origin (10, 20, 30) leaves (-9, -23,
    // -28). The quarter turn makes that (-23, 9, -28), and the scale of 2.5 gives the expected
    // values.
    expect_point(p, -57.5f, 22.5f, -70);
    ASSERT_EQ(svc::repere_from_calc(4, p), 0);
    expect_point(p, 1, 2, 3);

    // CAD point: world = p.
    float q[3] = {10, 20, 30};
    ASSERT_EQ(svc::repere_to_calc(1, q), 0);
    // This point is the origin of the rotated system, so it lands on zero.
    expect_point(q, 0, 0, 0);
    float r[3] = {11, 20, 30};
    svc::repere_to_calc(1, r);
    // One unit along the world x becomes one unit along -y, times 2.5.
    expect_point(r, 0, -2.5f, 0);

    // Arrays, with separators passing through; vectors ignore translation.
    std::vector<float> pts = {1, 2, 3, 99999, 99999, 99999, 90000, 1, 1, -4, 5.5f, 100};
    std::vector<float> orig = pts;
    int count = 4;
    int cad = 1;
    std::vector<float> calc(12);
    svc::wrepere_pts_to_calc(cad, count, pts.data(), calc.data(), status);
    EXPECT_EQ(status, 0);
    // The by-reference call writes its results to the second array and must not touch its input.
    EXPECT_EQ(pts, orig);
    expect_point(&calc[3], 99999, 99999, 99999, 0);
    expect_point(&calc[6], 90000, 1, 1, 0);  // x of 90000 in an array: a separator
    std::vector<float> back(12);
    svc::wrepere_pts_from_calc(cad, count, calc.data(), back.data(), status);
    // The tolerance is wider than elsewhere, since coordinates up to 100 are rounded to single
    // precision on the way there and back.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(back[i], orig[i], 1e-3f) << i;

    float v[3] = {1, 0, 0};
    svc::repere_vec_to_calc(1, v);
    // The same result as for the step from q to r above, since the difference of two points does
    // not depend on the origin.
    expect_point(v, 0, -2.5f, 0);
    svc::repere_vec_from_calc(1, v);
    expect_point(v, 1, 0, 0);
    // The x of the second vector is enough to mark it as a separator, so it passes unscaled.
    float vs[6] = {0, 1, 0, 99999, 0, 0};
    svc::repere_vecs_to_calc(1, 2, vs);
    expect_point(vs, 2.5f, 0, 0);
    expect_point(vs + 3, 99999, 0, 0, 0);
    svc::repere_vecs_from_calc(1, 2, vs);
    expect_point(vs, 0, 1, 0);

    // A single point with x = 90000 is transformed; above it is not.
    float single[3] = {90000, 0, 0};
    svc::repere_to_calc(1, single);
    // The x becomes y - 20 = -20, times 2.5, which is -50; only in an array is 90000 taken as a
    // mark.
    EXPECT_NE(single[0], 90000);
    float marker[3] = {99999, 99999, 99999};
    svc::repere_to_calc(1, marker);
    expect_point(marker, 99999, 99999, 99999, 0);

    // The compositions, as matrices.
    float m[16], inv[16], prod[16], id[16];
    ASSERT_EQ(svc::repere_matrix(4, m), 0);
    ASSERT_EQ(svc::repere_inverse(4, inv), 0);
    // Going to the calculation system and back must cancel out, for a system that joins two
    // rotations, a translation and a scale.
    svc::matrix_multiply(m, inv, prod);
    svc::matrix_identity(id);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod[i], id[i], 1e-5f) << i;
}

TEST_F(Axes, DefiningAnotherSystemComposesOnlyItselfAndCalculRecomposesAll) {
    ASSERT_EQ(svc::repere_define(5, fixture("tilted.ref")), 0);  // before CALCUL: not composed
    float p[3] = {1, 2, 3};
    // The definition succeeded and is kept, but without CALCUL there is nothing to compose it
    // with.
    EXPECT_EQ(svc::repere_to_calc(5, p), -1);
    ASSERT_EQ(svc::repere_define(3, fixture("identity.mul")), 0);
    EXPECT_EQ(svc::repere_to_calc(5, p), 0);
    // Slot 5 was not defined again: defining CALCUL composed it. As CALCUL is the identity here,
    // the result is the world point.
    expect_point(p, 1, -3, 2);
    // The name of a system read from a file stays what it was.
    EXPECT_STREQ(svc::repere_slot(3)->name, "CALCUL");
    EXPECT_STREQ(svc::repere_slot(5)->name, "");
}

TEST_F(Axes, ThreeByThreeFormHasNoTranslation) {
    float m[16], inv[16];
    ASSERT_EQ(svc::read_transfo_file(fixture("tilted.ref"), m, inv), 0);
    // Matrices are stored column by column, so elements 6 and 9 are the off-diagonal terms of the
    // turn about x, and 12 to 14 the translation, which this form leaves at zero.
    const float expect_m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    const float expect_inv[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m[i], expect_m[i]) << i;
        EXPECT_EQ(inv[i], expect_inv[i]) << i;
    }
    // The 4x4 form with the view window lines after the matrices; CR LF lines.
    ASSERT_EQ(svc::read_transfo_file(fixture("rotated.mul"), m, inv), 0);
    EXPECT_EQ(m[12], 10);
    EXPECT_EQ(m[13], 20);
    EXPECT_EQ(m[14], 30);
    EXPECT_EQ(m[1], 1);   // row 1, column 0
    EXPECT_EQ(m[4], -1);  // row 0, column 1
    // The inverse first takes off the origin and then turns back, so its x is y - 20 and the
    // translation term is -20, not -10.
    EXPECT_EQ(inv[12], -20);
    ASSERT_EQ(svc::read_transfo_file(fixture("identity.mul"), m, inv), 0);
    EXPECT_TRUE(errors().empty());

    // Numbers are read as REALs directly: just above the halfway point
    // between 1 and the next REAL, a value rounds up (read through a double
    // it would tie and round down to 1).
    kvxtest::write_file(zone.path() / "half.dat",
                        "h\n 1.0000000596046447753906251 0 0\n 0 1 0\n 0 0 1\n 1 0 0\n 0 1 0\n 0 0 1\n");
    ASSERT_EQ(svc::read_transfo_file(lib(zone.path() / "half.dat"), m, inv), 0);
    // The text lies beyond 1 + 2^-24, half a step above 1, by one unit in its last digit; a double
    // cannot hold that digit.
    EXPECT_EQ(m[0], std::nextafter(1.0f, 2.0f));
}

TEST_F(Axes, MalformedAndMissingFiles) {
    struct Case {
        std::string path;
        std::string message;  // empty: silent
    } cases[] = {
        {fixture("malformed.dat"), "read error " + fixture("malformed.dat")},
        {fixture("truncated.dat"), "read error " + fixture("truncated.dat")},
        {lib(zone.path() / "absent.mul"), ""},
    };
    // CALCUL is defined first, so that a refusal for slot 4 below can come only from its own
    // failed read.
    ASSERT_EQ(svc::repere_define(3, fixture("identity.mul")), 0);
    for (const Case& c : cases) {
        errors().clear();
        EXPECT_EQ(svc::repere_define(4, c.path), -1) << c.path;
        // A file that is absent fails without a message, while one that is there but unreadable
        // reports its path once.
        if (c.message.empty())
            EXPECT_TRUE(errors().empty()) << c.path;
        else
            EXPECT_THAT(errors(), ::testing::ElementsAre(c.message));
        float p[3] = {1, 2, 3};
        EXPECT_EQ(svc::repere_to_calc(4, p), -1);
        expect_point(p, 1, 2, 3, 0);
    }
    // A failed read of CALCUL leaves it unknown: every transform refuses.
    errors().clear();
    // CALCUL was valid until here; a failed redefinition does not fall back on the earlier
    // matrices.
    EXPECT_EQ(svc::repere_define(3, fixture("malformed.dat")), -1);
    EXPECT_EQ(svc::repere_slot(3)->flags & svc::REPERE_KNOWN, 0u);
    float p[3] = {1, 2, 3};
    EXPECT_EQ(svc::repere_to_calc(1, p), -1);

    // Non-numbers, NaN and overflowing values are not numbers.
    kvxtest::write_file(zone.path() / "nan.dat", "h\n nan 0 0\n 0 1 0\n 0 0 1\n 1 0 0\n 0 1 0\n 0 0 1\n");
    // 1e39 is above the largest single-precision value, about 3.4e38, though a double would hold
    // it.
    kvxtest::write_file(zone.path() / "big.dat", "h\n 1e39 0 0\n 0 1 0\n 0 0 1\n 1 0 0\n 0 1 0\n 0 0 1\n");
    float m[16], inv[16];
    EXPECT_EQ(svc::read_transfo_file(lib(zone.path() / "nan.dat"), m, inv), -1);
    EXPECT_EQ(svc::read_transfo_file(lib(zone.path() / "big.dat"), m, inv), -1);
    // A directory of that name exists but cannot be read as a file.
    fs::create_directory(zone.path() / "dir.mul");
    errors().clear();
    EXPECT_EQ(svc::read_transfo_file(lib(zone.path() / "dir.mul"), m, inv), -1);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(Axes, MachineSystemFromTheZone) {
    // The file must be in place before CALCUL is defined, as that call is what loads MACHINE.
    kvxtest::write_file(zone.path() / "transfo.dat", kvxtest::read_file(kvxtest::data_path("axes/tilted.ref")));
    ASSERT_EQ(svc::repere_define(3, "CAD"), 0);
    // A definition by name stores the name given, whereas one from a file leaves the slot's name
    // alone.
    EXPECT_STREQ(svc::repere_slot(3)->name, "CAD");
    const svc::repere* mach = svc::repere_slot(2);
    EXPECT_EQ(mach->flags & 3u, 3u);
    // The slot starts out flagged as the identity, so loading the file has to remove that flag.
    EXPECT_EQ(mach->flags & svc::REPERE_IDENTITY, 0u);  // cleared: the file is not the identity
    EXPECT_STREQ(mach->name, "MACHINE");
    float p[3] = {1, 2, 3};
    ASSERT_EQ(svc::repere_to_calc(2, p), 0);
    // With CALCUL equal to CAD the results are world coordinates, so only the file's quarter turn
    // about x shows: (x, -z, y).
    expect_point(p, 1, -3, 2);

    // By name, MACHINE reads the zone's file too.
    ASSERT_EQ(svc::repere_define(6, "MACHINE"), 0);
    float q[3] = {1, 2, 3};
    svc::repere_to_calc(6, q);
    expect_point(q, 1, -3, 2);
    // CAO is CAD.
    ASSERT_EQ(svc::repere_define(7, "CAO"), 0);
    EXPECT_STREQ(svc::repere_slot(7)->name, "CAO");
    // CAD and CALCUL are the same system here, so the way between them is the identity.
    EXPECT_NE(svc::repere_slot(7)->flags & svc::REPERE_CALC_IDENTITY, 0u);
}

TEST_F(Axes, ByReferenceDefineNumbers) {
    // An arbitrary start value: the calls on slot 1 must return without even writing a status.
    int status = 42;
    int number = 1;
    std::string name = fixture("rotated.mul");
    svc::wrepere_define(number, svc::field_of(name), status);
    EXPECT_EQ(status, 42);  // CAD cannot be redefined: nothing changes
    EXPECT_EQ(svc::repere_slot(1)->flags, 7u);
    float scale = 3;
    svc::wrepere_define_scaled(number, scale, svc::field_of(name), status);
    EXPECT_EQ(status, 42);

    // Each request with 0 takes the lowest free slot, so five of them fill 4 to 8 in order.
    for (int expected = 4; expected <= 8; ++expected) {
        number = 0;
        svc::wrepere_define(number, svc::field_of(name), status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(number, expected);
    }
    number = 0;
    svc::wrepere_define(number, svc::field_of(name), status);
    // With the table full the request fails, and the number stays 0 instead of naming a slot.
    EXPECT_EQ(status, -1);
    EXPECT_EQ(number, 0);
    number = 9;
    svc::wrepere_define(number, svc::field_of(name), status);
    EXPECT_EQ(status, -1);

    // A zero or non-finite scale is refused.
    number = 3;
    // A scale of 0 would flatten the system to a point, and no inverse could lead back.
    scale = 0;
    svc::wrepere_define_scaled(number, scale, svc::field_of(name), status);
    EXPECT_EQ(status, -1);
    scale = std::nanf("");
    svc::wrepere_define_scaled(number, scale, svc::field_of(name), status);
    EXPECT_EQ(status, -1);

    // Set from given matrices.
    float m[16], inv[16];
    svc::matrix_identity(m);
    svc::matrix_identity(inv);
    m[12] = 5;
    // The caller supplies the inverse as well, so the two must agree: +5 one way, -5 the other.
    inv[12] = -5;
    ASSERT_EQ(svc::repere_define(3, "CAD"), 0);
    ASSERT_EQ(svc::repere_set_matrices(8, m, inv), 0);
    // Slot 8 still held the rotated file from the loop above; the given matrices replace it, and
    // the identity bit of value 4 stays clear.
    EXPECT_EQ(svc::repere_slot(8)->flags & 7u, 3u);
    float p[3] = {0, 0, 0};
    svc::repere_to_calc(8, p);
    expect_point(p, 5, 0, 0, 0);
}

TEST(Matrix, RealEqualAndComparisons) {
    struct Case {
        float a, b;
        int expected;
    } cases[] = {
        {1, 1, 1}, {1, 1.0000005f, 1}, {1, 1.000002f, 0}, {1000, 1000.0005f, 1}, {1000, 1000.002f, 0},
        {0, 0, 1}, {0, 9e-7f, 1}, {0, 2e-6f, 0}, {5e-7f, -5e-7f, 1}, {-3, 3, 0},
    };
    // The tolerance is about 1e-6, relative for large values and absolute near zero: 1000 and
    // 1000.0005 are equal, while 0 and 2e-6 are not.
    for (const Case& c : cases) EXPECT_EQ(svc::real_equal(c.a, c.b), c.expected) << c.a << " " << c.b;
    float a[16], b[16];
    svc::matrix_identity(a);
    svc::matrix_copy(b, a);
    EXPECT_EQ(svc::matrix_equal(a, b), 1);
    b[7] = 1e-3f;
    EXPECT_EQ(svc::matrix_equal(a, b), 0);
    EXPECT_EQ(svc::matrix_equal(a, nullptr), 0);
    const float q1[6] = {1, 2, 3, 4, 5, 6};
    const float q2[6] = {1, 2, 3, 4.0000005f, 5, 7};
    // The fourth elements differ within the tolerance and the sixth ones by 1, so only the box
    // comparison sees a difference.
    EXPECT_EQ(svc::quad_equal(q1, q2), 1);
    EXPECT_EQ(svc::box_equal(q1, q2), 0);
    float v[3] = {1, 2, 3};
    const float w[3] = {0.5f, 0.5f, 0.5f};
    svc::vec_add(v, w);
    expect_point(v, 1.5f, 2.5f, 3.5f, 0);
    svc::vec_sub(v, w);
    // Taken off twice after being added once, the offset leaves v half a unit below its start in
    // each coordinate.
    svc::vec_sub(v, w);
    expect_point(v, 0.5f, 1.5f, 2.5f, 0);
}

TEST(Matrix, MultiplyOrderTransformsAndInverse) {
    // A = translation (1, 0, 0), B = rotation 90 degrees about z.
    float a[16], b[16], out[16];
    svc::matrix_identity(a);
    a[12] = 1;
    svc::matrix_identity(b);
    svc::matrix_rotate(b, 0, 0, static_cast<float>(M_PI / 2));
    svc::matrix_multiply(a, b, out);  // A first, then B
    float p[3] = {0, 0, 0};
    svc::transform_point(p, out, p);
    // The origin moves to (1, 0, 0) and is then turned onto the y axis. In the opposite order it
    // would end on (1, 0, 0), so the result tells the two apart.
    expect_point(p, 0, 1, 0, 1e-6f);
    float v[3] = {1, 0, 0};
    svc::transform_vector(v, out, v);
    // The translation in the product does not act on a vector; only the turn does.
    expect_point(v, 0, 1, 0, 1e-6f);
    svc::matrix_multiply(a, b, a);  // out may be an input
    EXPECT_EQ(svc::matrix_equal(a, out), 1);

    float m[16];
    svc::matrix_identity(m);
    svc::matrix_rotate(m, 0.3f, -0.7f, 2.0f);
    m[12] = 4;
    m[13] = -2;
    m[14] = 9;
    // After this the matrix is no longer a pure rotation, so its transpose would not do as the
    // inverse.
    for (int i = 0; i < 3; ++i) m[i] *= 2;  // a scaled column
    float inv[16], prod[16], id[16];
    ASSERT_EQ(svc::matrix_inverse(m, inv), 0);
    svc::matrix_multiply(m, inv, prod);
    svc::matrix_identity(id);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod[i], id[i], 1e-5f) << i;

    float singular[16];
    svc::matrix_identity(singular);
    singular[5] = 0;  // the y axis collapses
    float keep[16];
    // Keeps the last good inverse, to show that a refused inversion leaves its output untouched.
    svc::matrix_copy(keep, inv);
    EXPECT_EQ(svc::matrix_inverse(singular, inv), -1);
    EXPECT_EQ(svc::matrix_equal(inv, keep), 1);
}

TEST(Matrix, AnglesBackForBothOrders) {
    // The middle angle stays within a quarter turn either way. Beyond that, the same matrix is
    // also given by another triple, and the angles that come back need not be the ones put in.
    const float angles[][3] = {
        {0, 0, 0}, {0.3f, 0.2f, 0.1f}, {-0.5f, 1.0f, 2.5f}, {1.2f, -0.4f, -3.0f},   // |a| between pi/4 and 3pi/4
        {2.9f, 0.6f, 1.0f}, {-2.5f, -1.2f, 0.7f}, {0.0f, 1.5f, 0.0f},
    };
    for (const auto& ang : angles) {
        float a = ang[0], b = ang[1], c = ang[2];
        // flag != 0: M = Rz(c)·Ry(b)·Rx(a), which matrix_rotate builds.
        float m[16];
        svc::matrix_identity(m);
        svc::matrix_rotate(m, a, b, c);
        float ra, rb, rc;
        svc::matrix_angles(m, ra, rb, rc, 1);
        EXPECT_NEAR(ra, a, 1e-4f) << a << " " << b << " " << c;
        EXPECT_NEAR(rb, b, 1e-4f);
        EXPECT_NEAR(rc, c, 1e-4f);

        // flag 0: M = Rx(a)·Ry(b)·Rz(c), built by rotating one axis at a time.
        float n[16];
        // Each rotation is applied after those already in the matrix, so turning about z, then y,
        // then x puts Rx on the outside.
        svc::matrix_identity(n);
        svc::matrix_rotate(n, 0, 0, c);
        svc::matrix_rotate(n, 0, b, 0);
        svc::matrix_rotate(n, a, 0, 0);
        svc::matrix_angles(n, ra, rb, rc, 0);
        EXPECT_NEAR(ra, a, 1e-4f) << a << " " << b << " " << c;
        EXPECT_NEAR(rb, b, 1e-4f);
        EXPECT_NEAR(rc, c, 1e-4f);
    }
    // Rx column 1 is (0, cos a, sin a).
    float m[16];
    svc::matrix_identity(m);
    svc::matrix_rotate(m, 0.5f, 0, 0);
    EXPECT_NEAR(m[5], std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(m[6], std::sin(0.5f), 1e-6f);
}

TEST(Matrix, BoxTransform) {
    // The order is minimum and maximum of x, then of y, then of z.
    const float box[6] = {0, 2, 0, 1, 0, 3};
    float m[16], out[6];
    svc::matrix_identity(m);
    svc::box_transform(box, m, out);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], box[i]);
    // 90 degrees about z and a translation: x' = -y + 10, y' = x.
    svc::matrix_rotate(m, 0, 0, static_cast<float>(M_PI / 2));
    m[12] = 10;
    svc::box_transform(box, m, out);
    // The y range 0 to 1 turns into x from 10 down to 9, so the two ends must be put back in
    // order; the x range 0 to 2 becomes that of y.
    const float expected[6] = {9, 10, 0, 2, 0, 3};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}

} // namespace
