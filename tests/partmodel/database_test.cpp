// The part database: opening by access mode, records, entities and fields,
// side files and their chains, boxes and the closes.
#include "partmodel/database.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "db_support.hpp"
#include "services/status.hpp"

namespace {

using dbtest::Record;
using dbtest::direct_file;
using dbtest::records_of;
using dbtest::zeros;

TEST(SplitWords, SplitAndJoin) {
    struct Case {
        std::int32_t v;
        float a, b;
    } cases[] = {
        {0, 0.0f, 0.0f},
        {4999999, 4999999.0f, 0.0f},
        {5000000, -5000.0f, 0.0f},
        {5000001, -5000.0f, 1.0f},
        {12345678, -12345.0f, 678.0f},
        {std::numeric_limits<std::int32_t>::max(), -2147483.0f, 647.0f},
    };
    for (const Case& c : cases) {
        float a = 7.0f, b = 7.0f;
        pm::r2split(c.v, a, b);
        EXPECT_EQ(a, c.a) << c.v;
        EXPECT_EQ(b, c.b) << c.v;
        std::int32_t back = 0;
        pm::r2join(a, b, back);
        EXPECT_EQ(back, c.v);
    }
}

TEST(SplitWords, JoinTakesIntegerParts) {
    struct Case {
        float a, b;
        std::int32_t v;
    } cases[] = {
        {12.7f, 999.0f, 12},       // a >= 0: b is not looked at
        {-5000.0f, 1.0f, 5000001},
        {-5000.9f, 1.9f, 5000001},
        {-1e30f, 0.0f, std::numeric_limits<std::int32_t>::max()},  // damaged word: clamped
        {1e30f, 0.0f, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        std::int32_t v = 0;
        pm::r2join(c.a, c.b, v);
        EXPECT_EQ(v, c.v) << c.a << " " << c.b;
    }
}

class Database : public dbtest::DatabaseTest {};

// The bytes of a database created here holding only its fixed records.
std::vector<Record> fresh_main() {
    std::vector<Record> r(9, zeros());
    r[0][0] = 9.0f;
    return r;
}

TEST_F(Database, ReadWithoutFileInModeOneCreatesNothing) {
    float rec[12] = {};
    rec[0] = 42.0f;
    std::int32_t st = 0;
    pm::bsread(1, rec, st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(rec[0], 42.0f);
    EXPECT_TRUE(kvxtest::WorkZone::list(wz.zone).empty());
    // Still closed: a file that appears later is opened by the next read.
    pm::bsmode(pm::BS_MODE_UPDATE);
    pm::bsread(1, rec, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rec[0], 9.0f);
}

TEST_F(Database, ReadInModeThreeCreatesNineRecords) {
    pm::bsmode(pm::BS_MODE_UPDATE);
    float rec[12];
    std::int32_t st = -1;
    pm::bsread(1, rec, st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(rec[0], 9.0f);
    pm::bsread(9, rec, st);
    EXPECT_EQ(st, 0);
    pm::bsread(10, rec, st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(pm::bsclose(), 0);
    EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, fresh_main()));
}

TEST_F(Database, CloseWritesEveryOpenFileAndForgetsNothingElse) {
    pm::bsmode(pm::BS_MODE_UPDATE);
    std::int32_t st = -1, n = 0;
    pm::bsaddent(2, n, st);
    ASSERT_EQ(st, 0);
    pm::bsopvisu(st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(pm::bsclose(), 0);
    EXPECT_TRUE(in_zone("basevisu.bas"));
    std::int32_t count = 0;
    EXPECT_EQ(pm::bsnrec(pm::BS_VISU, count), 0);
    EXPECT_EQ(count, 1);
    // Closing again does nothing.
    EXPECT_EQ(pm::bsclose(), 0);
    pm::bsclpart();
    pm::bsclvisu(st);
    EXPECT_EQ(st, 0);
}

} // namespace
