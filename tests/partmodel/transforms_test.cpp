// Points and boxes to the calculation system, the view window of a tool and
// the whole-zone transform file.
#include "partmodel/transforms.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compute/params.hpp"
#include "kvxtest.hpp"
#include "platform/process.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"
#include "services/environ.hpp"
#include "services/zone.hpp"

namespace {

// A 4x4 matrix by column from its rows.
struct Matrix {
    // Element (r, c) goes to m[r + 4 * c], so the x translation, row 0 and column 3, lands in
    // m[12]. The constructor does not check the size: four rows of four values are needed to fill
    // the array and stay inside it.
    float m[16];
    Matrix(std::initializer_list<std::initializer_list<float>> rows) {
        int r = 0;
        for (const auto& row : rows) {
            int c = 0;
            for (float v : row) m[r + 4 * c++] = v;
            ++r;
        }
    }
};

const Matrix kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

class Transforms : public ::testing::Test {
protected:
    kvxtest::WorkZone wz;
    // The environment is exported before the services are reset, so that they start from this
    // test's zone and units. troff switches off a zone transform that an earlier test may have
    // left active.
    void SetUp() override {
        plat::set_library_form(plat::LibraryForm::Current);
        wz.env["KVXUNITS"] = "mm";
        wz.export_env();
        svc::environ_reset_for_tests();
        svc::repere_reset_for_tests();
        cmp::params_reset_for_tests();
        pm::troff();
    }
    void TearDown() override {
        svc::repere_reset_for_tests();
        plat::set_library_form(plat::LibraryForm::Current);
    }
    // CALCUL the identity and slot 4 the given system.
    static void slot4(const Matrix& m, const Matrix& inv) {
        // Points are copied unchanged as long as CALCUL is not known, so it has to be set along
        // with slot 4. The inverse is passed in rather than computed; the caller must give a
        // matching pair.
        ASSERT_EQ(svc::repere_set_matrices(svc::REPERE_CALCUL, kIdentity.m, kIdentity.m), 0);
        ASSERT_EQ(svc::repere_set_matrices(4, m.m, inv.m), 0);
    }
    // The parameters are reset after the scale is stored in the zone, so that the next use of them
    // does not rest on values from before.
    void scale(float s) {
        int recno = 0;
        ASSERT_GE(svc::zone_put_ec(recno, s), 1);
        cmp::params_reset_for_tests();
    }
};

// Compares as many elements as want has, within 1e-4, because the rotated boxes carry rounding
// errors; got must be at least that long.
void expect_box(const float* got, std::initializer_list<float> want, const char* what) {
    int i = 0;
    for (float w : want) {
        EXPECT_NEAR(got[i], w, 1e-4f) << what << " element " << i;
        ++i;
    }
}

TEST_F(Transforms, PointsGoThroughTheSlotOrAreCopied) {
    float x = 0, y = 0, z = 0;
    pm::ptrep(1, 2, 3, x, y, z, 1);  // CALCUL not known yet
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(z, 3);

    // Quarter turn about z, then a translation (10, 20, 30).
    slot4({{0, -1, 0, 10}, {1, 0, 0, 20}, {0, 0, 1, 30}, {0, 0, 0, 1}},
          {{0, 1, 0, -20}, {-1, 0, 0, 10}, {0, 0, 1, -30}, {0, 0, 0, 1}});
    // x' = -2 + 10 = 8, y' = 1 + 20 = 21, z' = 3 + 30 = 33.
    pm::ptrep(1, 2, 3, x, y, z, 4);
    EXPECT_FLOAT_EQ(x, 8);
    EXPECT_FLOAT_EQ(y, 21);
    EXPECT_FLOAT_EQ(z, 33);
    // The way back is x = 21 - 20 = 1 and y = -8 + 10 = 2. With shared arguments this works only
    // if the inputs are used before the first output is stored.
    pm::ptrepi(x, y, z, x, y, z, 4);  // outputs on the inputs
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 2);
    EXPECT_FLOAT_EQ(z, 3);
    // 99999 marks an undefined point and must come through unchanged; transformed, it would look
    // like an ordinary coordinate.
    pm::ptrep(99999, 99999, 99999, x, y, z, 4);
    EXPECT_EQ(x, 99999);
    EXPECT_EQ(z, 99999);
}

TEST_F(Transforms, BoxrepCornerRules) {
    const float c = 0.70710677f;
    // The quarter turn maps x' = 10 - y to 8 to 10 and y' = 20 + x to 20 to 21. In the tilted case
    // y' = c (y - z) runs from -3c to 2c and z' = c (y + z) from 0 to 5c.
    struct Case {
        const char* what;
        Matrix m, inv;
        int slot;
        std::initializer_list<float> want;
    } cases[] = {
        {"identity", kIdentity, kIdentity, 1, {0, 1, 0, 2, 0, 3}},
        {"quarter turn about z",
         {{0, -1, 0, 10}, {1, 0, 0, 20}, {0, 0, 1, 30}, {0, 0, 0, 1}},
         {{0, 1, 0, -20}, {-1, 0, 0, 10}, {0, 0, 1, -30}, {0, 0, 0, 1}},
         4,
         {8, 10, 20, 21, 30, 33}},
        // 45 degrees about x: the top corners reach z' = c (2 + 3), which
        // only the eight-corner rule sees.
        {"tilted 45 degrees about x",
         {{1, 0, 0, 0}, {0, c, -c, 0}, {0, c, c, 0}, {0, 0, 0, 1}},
         {{1, 0, 0, 0}, {0, c, c, 0}, {0, -c, c, 0}, {0, 0, 0, 1}},
         4,
         {0, 1, -3 * c, 2 * c, 0, 5 * c}},
        // z' = z + x keeps the z axis vertical: five corners, so the top
        // corner (xmax, ymin, zmax) at z' = 4 is not among them.
        {"vertical z axis, sheared z",
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 1, 0}, {0, 0, 0, 1}},
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {-1, 0, 1, 0}, {0, 0, 0, 1}},
         4,
         {0, 1, 0, 2, 0, 3}},
    };
    for (const Case& k : cases) {
        svc::repere_reset_for_tests();
        slot4(k.m, k.inv);
        const float box[6] = {0, 1, 0, 2, 0, 3};
        float out[6];
        pm::boxrep(box, out, k.slot);
        expect_box(out, k.want, k.what);
        float same[6] = {0, 1, 0, 2, 0, 3};
        // Input and output are the same array here: the corners must be taken from the old box
        // before any element is overwritten.
        pm::boxrep(same, same, k.slot);
        expect_box(same, k.want, k.what);
    }
}

TEST_F(Transforms, BoxaddWidensEachAxisBothWays) {
    float box[6] = {pm::BOX_EMPTY_MIN, pm::BOX_EMPTY_MAX, pm::BOX_EMPTY_MIN,
                    pm::BOX_EMPTY_MAX, pm::BOX_EMPTY_MIN, pm::BOX_EMPTY_MAX};
    // The first point must set the low and the high end of every axis; if a value that lowered the
    // minimum were not also tried against the maximum, the high ends would stay at their empty
    // value.
    pm::boxadd(1, -2, 3, box);
    expect_box(box, {1, 1, -2, -2, 3, 3}, "first point sets both ends");
    pm::boxadd(-1, 5, 3, box);
    expect_box(box, {-1, 1, -2, 5, 3, 3}, "second point");
}

TEST_F(Transforms, ViewWindowRecords) {
    // Nine records, a flag and two 4 x 4 matrices by rows, which place the x range of the window
    // in record 10 and the y range in record 11.
    const std::string axes =
        "  1\n 1 0 0 0\n 0 1 0 0\n 0 0 1 0\n 0 0 0 1\n 1 0 0 0\n 0 1 0 0\n 0 0 1 0\n 0 0 0 1\n";
    struct Case {
        const char* what;
        const char* window;  // nullptr: no file at all
        float x1, x2, y1, y2;
    } cases[] = {
        {"both records", " -50 150\r\n -40 90\r\n", -125, 375, -100, 225},
        {"record 11 missing: x scaled", " -50 150\n", -125, 375, 7, 8},
        {"record 11 malformed", " -50 150\n abc def\n", -125, 375, 7, 8},
        {"record 10 cut short: what was read stays unscaled", " -50", -50, 6, 7, 8},
        {"nine records only", "", 5, 6, 7, 8},
        {"no file", nullptr, 5, 6, 7, 8},
    };
    // With a scale of 2.5 the x range -50 to 150 becomes -125 to 375 and the y range -40 to 90
    // becomes -100 to 225.
    scale(2.5f);
    for (const Case& c : cases) {
        const auto path = wz.zone_file("outil7.mul");
        std::filesystem::remove(path);
        if (c.window) kvxtest::write_file(path, axes + c.window);
        // The starting values 5 to 8 show which outputs were left alone. A record 10 that ends
        // early changes x1 to -50, unscaled, and leaves x2 at 6.
        float x1 = 5, x2 = 6, y1 = 7, y2 = 8;
        pm::multvu(7, x1, x2, y1, y2);
        EXPECT_EQ(x1, c.x1) << c.what;
        EXPECT_EQ(x2, c.x2) << c.what;
        EXPECT_EQ(y1, c.y1) << c.what;
        EXPECT_EQ(y2, c.y2) << c.what;
        // multvu must release its unit on every path, including the missing file and the malformed
        // records.
        for (int u = 3; u < 40; ++u) ASSERT_FALSE(plat::rec::is_open(u)) << c.what << " unit " << u;
    }
}

TEST_F(Transforms, ViewWindowOfTheAxisFixture) {
    // The fixture's records 1 to 9 are an axis system in the 4x4 form.
    kvxtest::write_file(wz.zone_file("outil12.mul"), kvxtest::read_file(kvxtest::data_path("axes/rotated.mul")));
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // No scale is put in the zone here, so the window comes back with the numbers of the file.
    pm::multvu(12, x1, x2, y1, y2);
    EXPECT_EQ(x1, -50);
    EXPECT_EQ(x2, 150);
    EXPECT_EQ(y1, -40);
    EXPECT_EQ(y2, 90);
}

TEST_F(Transforms, ZoneTransformFile) {
    float x, y, z;
    // A missing file is not an error: points then pass through unchanged.
    pm::litran();  // no transfrm.dat
    pm::trfwd(1, 2, 3, x, y, z);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(z, 3);

    // Records 2-4 are the images of the axes: x -> (0, 1, 0), y -> (-1, 0, 0).
    kvxtest::write_file(wz.zone_file("transfrm.dat"),
                        " 1\n 0 1 0\n -1 0 0\n 0 0 1\n 0 -1 0\n 1 0 0\n 0 0 1\n");
    pm::litran();
    // The result is the sum of the axis images weighted by the point: 1 (0, 1, 0) + 2 (-1, 0, 0) +
    // 3 (0, 0, 1) = (-2, 1, 3). Records 5 to 7 hold the inverse in the same form, which the file
    // supplies and trinv uses to get back to (1, 2, 3).
    pm::trfwd(1, 2, 3, x, y, z);
    EXPECT_EQ(x, -2);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(z, 3);
    pm::trinv(x, y, z, x, y, z);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(z, 3);
    EXPECT_FALSE(plat::rec::is_open(pm::LITRAN_UNIT));

    pm::troff();
    pm::trinv(1, 2, 3, x, y, z);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);

    // Any flag but 1 leaves the transform inactive; the matrices are not read.
    pm::litran();
    kvxtest::write_file(wz.zone_file("transfrm.dat"), " 2\n garbage\n");
    pm::litran();
    pm::trfwd(1, 2, 3, x, y, z);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
}

TEST_F(Transforms, DamagedZoneTransformIsARunTimeError) {
    // The damage is a word that is no number, a file that ends after the first axis, and a flag
    // that cannot be read. Unlike a missing file or another flag, these stop the program.
    const char* files[] = {" 1\n 0 1 0\n -1 zero 0\n", " 1\n 0 1 0\n", "flag\n"};
    for (const char* text : files) {
        kvxtest::write_file(wz.zone_file("transfrm.dat"), text);
        // If litran returned, the child would leave with 0 and the check for status 1 would fail.
        auto r = kvxtest::run_child([] { pm::litran(); std::exit(0); });
        EXPECT_EQ(r.status, 1) << text;
        EXPECT_NE(r.out.find("Run-time error: unit 33"), std::string::npos) << r.out;
    }
}

} // namespace
