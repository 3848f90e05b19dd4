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

// Values below 5000000 go whole into the first word, with a zero second word. From 5000000 up the
// first word is minus the thousands and the second the remainder, so 12345678 becomes -12345 and
// 678, and joining gives 12345 * 1000 + 678. The sign of the first word tells the join which form
// it has, and both words stay small enough for a float to hold them exactly.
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
        // Neither start value is an expected result, so a word that the split leaves unset shows
        // up, even where zero is expected.
        float a = 7.0f, b = 7.0f;
        pm::r2split(c.v, a, b);
        EXPECT_EQ(a, c.a) << c.v;
        EXPECT_EQ(b, c.b) << c.v;
        std::int32_t back = 0;
        pm::r2join(a, b, back);
        EXPECT_EQ(back, c.v);
    }
}

// Fractions are cut off towards zero before the words are combined: -5000.9 and 1.9 count as -5000
// and 1, which gives 5000 * 1000 + 1 = 5000001. Values too large for 32 bits end at the largest
// integer whichever sign the first word has.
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
    // Records 1 to 9 are fixed and word 1 of record 1 is the record count, itself included. The
    // first entity added therefore gets record 10.
    std::vector<Record> r(9, zeros());
    r[0][0] = 9.0f;
    return r;
}

// No mode is set before the first read, so this also depends on the mode that the fixture starts
// with. Status 1 must leave the caller's buffer alone, which the 42 shows.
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
    float w1 = 0;
    EXPECT_EQ(dbtest::read_status(1, &w1), 0);
    EXPECT_EQ(w1, 9.0f);
    EXPECT_EQ(dbtest::read_status(9), 0);
    // Record 10 lies beyond the count of 9, which gives the positive status 1 and not a negative
    // error.
    EXPECT_EQ(dbtest::read_status(10), 1);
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
    // The count is still known after the close. It is 1 because a new side file starts with one
    // separator record.
    std::int32_t count = 0;
    EXPECT_EQ(pm::bsnrec(pm::BS_VISU, count), 0);
    EXPECT_EQ(count, 1);
    // Closing again does nothing.
    EXPECT_EQ(pm::bsclose(), 0);
    pm::bsclpart();
    pm::bsclvisu(st);
    EXPECT_EQ(st, 0);
}

// A database of records 1 to 12: entities of kind 1, 2, 1, closed.
void make_twelve() {
    // An ASSERT that fails here leaves only this helper; the calling test runs on.
    pm::bsmode(pm::BS_MODE_UPDATE);
    std::int32_t st = 0, n = 0;
    for (std::int32_t kind : {1, 2, 1}) {
        pm::bsaddent(kind, n, st);
        ASSERT_EQ(st, 0);
    }
    // The last number handed out is 12: nine fixed records and three entities.
    ASSERT_EQ(n, 12);
    ASSERT_EQ(pm::bsclose(), 0);
}

std::vector<Record> twelve_records() {
    std::vector<Record> r = fresh_main();
    // The header holds the record count in word 1, the number of kind 1 entities in word 2 and the
    // number of kind 2 entities in word 3.
    r[0][0] = 12.0f;
    r[0][1] = 2.0f;
    r[0][2] = 1.0f;
    for (float kind : {1.0f, 2.0f, 1.0f}) {
        r.push_back(zeros());
        r.back()[0] = kind;
    }
    return r;
}

TEST_F(Database, ReadsUpToTheRecordCount) {
    make_twelve();
    pm::bsmode(pm::BS_MODE_READ);
    float w1 = 0;
    EXPECT_EQ(dbtest::read_status(12, &w1), 0);
    EXPECT_EQ(w1, 1.0f);
    EXPECT_EQ(dbtest::read_status(13), 1);
    std::int32_t v = 0, st = -1;
    pm::bsgethdr(1, v, st);
    EXPECT_EQ(v, 12);
}

// The database is closed when the entity is added, and the add succeeds even though the read mode
// was asked for just before. Compare AddEntityReportsAFailedWrite, where an earlier read has
// already opened the file for reading only.
TEST_F(Database, AddEntityByKind) {
    struct Case {
        std::int32_t kind;
        std::int32_t status;
        std::string console;
    } cases[] = {
        {1, 0, ""},
        {2, 0, ""},
        {5, 1, " Unknown entity type\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The state is reset before the file is removed, so that no case starts with the counts or
        // the open file of the case before it.
        pm::bsreset_for_tests();
        kvxtest::fs::remove(wz.zone_file("basepart.bas"));
        make_twelve();
        // Reopened: the counts come from the recount, not from the header.
        pm::bsmode(pm::BS_MODE_READ);
        pm::bsclose();
        std::int32_t n = -7, st = -7;
        testing::internal::CaptureStdout();
        pm::bsaddent(c.kind, n, st);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        EXPECT_EQ(st, c.status);
        ASSERT_EQ(pm::bsclose(), 0);
        std::vector<Record> want = twelve_records();
        // For kind 2 the header goes from 12, 2, 1 to 13, 2, 2 and one record with kind 2 is added
        // at the end. An unknown kind must leave the file byte for byte as it was.
        if (c.status == 0) {
            EXPECT_EQ(n, 13);
            want[0][0] = 13.0f;
            // The zero-based index c.kind is header word kind + 1, the counter of that kind.
            want[0][c.kind] += 1.0f;
            want.push_back(zeros());
            want.back()[0] = static_cast<float>(c.kind);
        }
        EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, want));
    }
}

TEST_F(Database, AddEntityReportsAFailedWrite) {
    make_twelve();
    pm::bsmode(pm::BS_MODE_READ);
    float rec[12];
    std::int32_t st = 0, n = -7;
    pm::bsread(1, rec, st);  // open for reading only
    ASSERT_EQ(st, 0);
    pm::bsaddent(2, n, st);
    EXPECT_EQ(st, svc::ST_NOT_ALLOWED);
    // On failure the record number is set to 0, so a caller cannot go on with an old one.
    EXPECT_EQ(n, 0);
    // Nothing was counted: record 13 still does not exist.
    pm::bsread(13, rec, st);
    // Status 1 means that the count still ends at 12. Had it gone up to 13, the read would have
    // passed the count and failed at the file with another status, as in
    // PutAfterAFailedReadWritesNothing.
    EXPECT_EQ(st, 1);
    pm::bsclose();
    EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, twelve_records()));
}

TEST_F(Database, ModeTwoMakesTheDatabaseAnew) {
    make_twelve();
    pm::bsmode(pm::BS_MODE_CREATE);
    float rec[12];
    std::int32_t st = -1;
    pm::bsread(1, rec, st);
    EXPECT_EQ(st, 0);
    // The count is back to 9: the three entities are gone and only the fixed records remain.
    EXPECT_EQ(rec[0], 9.0f);
    pm::bsclose();
    EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, fresh_main()));
}

TEST_F(Database, FieldsOfAnEntity) {
    make_twelve();
    std::int32_t st = -1;
    // Field k is word k of the record, stored as a real. Field 10 is the exception: it is a split
    // pair in words 10 and 12, so -5000 and 1 are read back as 5000001.
    pm::bsputf3(11, 1, st);
    EXPECT_EQ(st, 0);
    pm::bsputf4(11, -4, st);
    pm::bsputf5(11, 12345, st);
    pm::bsputf6(11, 3, st);
    pm::bsputf7(11, 2.5f, st);
    pm::bsputf(11, 8, 7.0f, st);
    pm::bsputf(11, 9, 8.0f, st);
    pm::bsputf10(11, -5000.0f, 1.0f, st);
    // The word itself keeps 2.5, as the expected record below shows; the rounding to 3 takes place
    // when the field is read as an integer.
    pm::bsputf(11, 11, 2.5f, st);  // rounded: halves away from zero
    EXPECT_EQ(st, 0);
    // These getters share one signature and can go in a table. Field 7 is read as a real and is
    // checked by itself below.
    struct Get {
        void (*get)(std::int32_t, std::int32_t&, std::int32_t&);
        std::int32_t want;
    } gets[] = {
        {pm::bsgetf3, 1}, {pm::bsgetf4, -4}, {pm::bsgetf5, 12345}, {pm::bsgetf6, 3},
        {pm::bsgetf8, 7}, {pm::bsgetf9, 8}, {pm::bsgetf10, 5000001}, {pm::bsgetf11, 3},
    };
    for (const Get& g : gets) {
        std::int32_t v = 0;
        g.get(11, v, st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(v, g.want);
    }
    float w7 = 0.0f;
    pm::bsgetf7(11, w7, st);
    EXPECT_EQ(w7, 2.5f);
    std::int32_t v = 0;
    float real = -1.0f;
    // The general getter has an integer and a real result. For field 10 the value comes in the
    // integer one, and the real one is set to 0, not left at -1.
    pm::bsgetf(11, 10, v, real, st);
    EXPECT_EQ(v, 5000001);
    EXPECT_EQ(real, 0.0f);
    pm::bsgetf(11, 13, v, real, st);
    EXPECT_EQ(st, svc::ST_BAD_UNIT);
    pm::bsclose();
    std::vector<Record> want = twelve_records();
    want[10] = {2.0f, 0.0f, 1.0f, -4.0f, 12345.0f, 3.0f, 2.5f, 7.0f, 8.0f, -5000.0f, 2.5f, 1.0f};
    EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, want));
}

// A database whose header counts one record more than the file holds.
TEST_F(Database, PutAfterAFailedReadWritesNothing) {
    // The header says 13 but the file ends at record 12. Record 13 is thus within the count but
    // cannot be read, while record 14 is already beyond the count.
    std::vector<Record> recs = twelve_records();
    recs[0][0] = 13.0f;
    kvxtest::write_file(wz.zone_file("basepart.bas"), direct_file(12, recs));
    pm::bsmode(pm::BS_MODE_UPDATE);
    std::int32_t st = 0;
    pm::bsopen(st);
    EXPECT_EQ(st, svc::ST_NO_RECORD);  // the recount met the end of the file
    // The put gets past the count check and reports the status of the file. Record 13 must not
    // come into being from a buffer that was never filled by a read.
    pm::bsputf(13, 3, 1.0f, st);
    EXPECT_EQ(st, svc::ST_NO_RECORD);
    pm::bsputf10(13, 1.0f, 1.0f, st);
    EXPECT_EQ(st, svc::ST_NO_RECORD);
    pm::bsputf(14, 3, 1.0f, st);
    EXPECT_EQ(st, 1);
    pm::bsclose();
    EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, recs));
}

// A file that is no database is not taken as open, and nothing writes on it.
TEST_F(Database, UnreadableDatabaseStaysClosed) {
    // The cases fail at different depths: a file cut off in its first bytes, a wrong signature, a
    // good file without record 1, and a good file whose records have 6 reals where 12 are needed.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"short", "KRVX"},
        {"other magic", std::string(400, 'x')},
        {"no header record", direct_file(12, {})},
        {"six reals", direct_file(6, {zeros(6)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pm::bsreset_for_tests();
        kvxtest::write_file(wz.zone_file("basepart.bas"), c.bytes);
        pm::bsmode(pm::BS_MODE_UPDATE);
        std::int32_t st = 0, n = -7;
        // Two calls are made one after the other, because the failed open of the first must not
        // leave the database marked as open for the second. Update mode creates a missing file,
        // but must not replace a damaged one.
        pm::bsaddent(2, n, st);
        EXPECT_LT(st, 0);
        float rec[12];
        pm::bsread(1, rec, st);
        EXPECT_LT(st, 0);
        pm::bsclose();
        EXPECT_EQ(zone_bytes("basepart.bas"), c.bytes);
    }
}

// ---- side files

using dbtest::separator;

const char* side_name(std::int32_t k) {
    switch (k) {
    case pm::BS_VISU: return "basevisu.bas";
    case pm::BS_USIB: return "baseusib.bas";
    case pm::BS_USIS: return "baseusis.bas";
    case pm::BS_FACE: return "baseface.bas";
    default: return "basedim.bas";
    }
}

// Header word k of a main record, with kind 10 split into w10 and w12.
void set_word(Record& r, std::int32_t k, std::int32_t v) {
    // A kind's number is also the number of its word, both in the header, where it holds the side
    // file's record count, and in an entity, where it holds the start of its chain.
    if (k == pm::BS_USIS) pm::r2split(v, r[9], r[11]);
    else r[static_cast<std::size_t>(k - 1)] = static_cast<float>(v);
}

TEST_F(Database, NewSideFileAndItsChains) {
    for (std::int32_t k : {pm::BS_VISU, pm::BS_USIB, pm::BS_USIS, pm::BS_FACE}) {
        SCOPED_TRACE(k);
        pm::bsreset_for_tests();
        // The whole zone is emptied, because the expected main file has only the words of the
        // current kind set.
        kvxtest::fs::remove_all(wz.zone);
        kvxtest::fs::create_directories(wz.zone);
        make_twelve();
        pm::bsmode(pm::BS_MODE_UPDATE);
        std::int32_t st = -1, count = 0;
        pm::bsopenk(k, st);
        ASSERT_EQ(st, 0);
        pm::bsgethdr(k, count, st);
        EXPECT_EQ(count, 1);
        // A chain starts with a separator, and the entity keeps the number of the record after it.
        // Here record 1 is the new file's separator, record 2 the chain's, so entity 10 starts at
        // 3. Its three records are 3 to 5, the next separator is 6, and entity 12 starts at 7.
        pm::bschain(10, k, st);
        ASSERT_EQ(st, 0);
        std::int32_t start = 0;
        float real = 0.0f;
        pm::bsgetf(10, k, start, real, st);
        EXPECT_EQ(start, 3);
        EXPECT_EQ(pm::bsappend(k, 1.0f, 2.0f, 3.0f), 0);
        // The pen-up point is stored like any other point and does not end the chain: its x is
        // 99999, while that of a separator is 99998.
        EXPECT_EQ(pm::bsappend(k, 99999.0f, 99999.0f, 99999.0f), 0);  // pen up
        EXPECT_EQ(pm::bsappend(k, 4.0f, 5.0f, 6.0f), 0);
        pm::bschain(12, k, st);
        EXPECT_EQ(pm::bsappend(k, 7.0f, 8.0f, 9.0f), 0);
        EXPECT_EQ(pm::bsstcnt(k), 0);
        EXPECT_EQ(pm::bsnrec(k, count), 0);
        EXPECT_EQ(count, 7);
        EXPECT_EQ(pm::bsclose(), 0);

        EXPECT_EQ(zone_bytes(side_name(k)),
                  direct_file(3, {separator(), separator(), {1, 2, 3}, {99999, 99999, 99999}, {4, 5, 6},
                                  separator(), {7, 8, 9}}));
        std::vector<Record> want = twelve_records();
        set_word(want[0], k, 7);
        set_word(want[9], k, 3);
        set_word(want[11], k, 7);
        EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, want));
    }
}

// An existing side file whose last record (by the main header) is a point:
// updating ends it with a separator, reading leaves it alone.
TEST_F(Database, SeparatorAppendedOnlyWhenUpdating) {
    struct Case {
        std::int32_t mode;
        bool appended;
    } cases[] = {{pm::BS_MODE_READ, false}, {pm::BS_MODE_UPDATE, true}};
    const std::string visu = direct_file(3, {separator(), {1, 2, 3}});
    std::vector<Record> main = twelve_records();
    // Header word 8 says that the side file has 2 records, and record 2 is a point. This is what
    // makes the update mode add a separator.
    main[0][7] = 2.0f;
    main[9][7] = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        pm::bsreset_for_tests();
        kvxtest::write_file(wz.zone_file("basepart.bas"), direct_file(12, main));
        kvxtest::write_file(wz.zone_file("basevisu.bas"), visu);
        pm::bsmode(c.mode);
        std::int32_t st = -1, count = 0;
        pm::bsopvisu(st);
        EXPECT_EQ(st, 0);
        pm::bsnrec(pm::BS_VISU, count);
        EXPECT_EQ(count, c.appended ? 3 : 2);
        // Opening again changes nothing.
        pm::bsopvisu(st);
        pm::bsnrec(pm::BS_VISU, count);
        EXPECT_EQ(count, c.appended ? 3 : 2);
        EXPECT_EQ(pm::bsclose(), 0);
        // An added separator changes both files: record 3 in the side file and the count in the
        // main header, which have to agree.
        if (c.appended) {
            EXPECT_EQ(zone_bytes("basevisu.bas"), direct_file(3, {separator(), {1, 2, 3}, separator()}));
            std::vector<Record> want = main;
            want[0][7] = 3.0f;
            EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, want));
        } else {
            EXPECT_EQ(zone_bytes("basevisu.bas"), visu);
            EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, main));
        }
    }
}

TEST_F(Database, MissingSideFileInModeOneIsTriedAgain) {
    make_twelve();
    pm::bsmode(pm::BS_MODE_READ);
    for (std::int32_t k : {pm::BS_VISU, pm::BS_USIB, pm::BS_USIS, pm::BS_FACE, pm::BS_DIM}) {
        std::int32_t st = 0;
        pm::bsopenk(k, st);
        EXPECT_EQ(st, 1) << k;
        EXPECT_FALSE(in_zone(side_name(k)));
    }
    std::vector<Record> main = twelve_records();
    main[0][8] = 1.0f;
    kvxtest::write_file(wz.zone_file("baseusib.bas"), direct_file(3, {separator()}));
    // The main file is replaced only after the close, so that the next open reads the new header
    // with its count of 1 for this side file.
    pm::bsclose();
    kvxtest::write_file(wz.zone_file("basepart.bas"), direct_file(12, main));
    std::int32_t st = -1;
    // No reset comes before this: the earlier failure with status 1 is not remembered, and the
    // open finds the file that is there now.
    pm::bsopusib(st);
    EXPECT_EQ(st, 0);
    float x = 0, y = 0, z = 0;
    pm::bsrdusib(1, x, y, z, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(x, 99998.0f);
}

TEST_F(Database, PointReadsOfSideFiles) {
    kvxtest::write_file(wz.zone_file("basepart.bas"), direct_file(12, twelve_records()));
    kvxtest::write_file(wz.zone_file("basevisu.bas"), direct_file(3, {separator(), {1, 2, 3}}));
    float x = 5, y = 5, z = 5;
    std::int32_t st = 0;
    pm::bsrdvisu(2, x, y, z, st);
    EXPECT_EQ(st, svc::ST_NOT_OPEN);
    pm::bsopvisu(st);
    // The order of the rows matters. The first one puts 1 in x, and each later one fails and must
    // leave that 1 in place. The main header counts no records for this side file, yet record 2
    // can be read.
    struct Case {
        std::int32_t k, n, status;
        float x;
    } cases[] = {
        {pm::BS_VISU, 2, 0, 1.0f},
        {pm::BS_VISU, 3, svc::ST_NO_RECORD, 1.0f},  // beyond the last record: unchanged
        {pm::BS_USIB, 1, svc::ST_NOT_OPEN, 1.0f},
        {pm::BS_DIM, 1, svc::ST_BAD_UNIT, 1.0f},
        {7, 1, svc::ST_BAD_UNIT, 1.0f},
    };
    for (const Case& c : cases) {
        pm::bsrdpt(c.k, c.n, x, y, z, st);
        EXPECT_EQ(st, c.status) << c.k << " " << c.n;
        EXPECT_EQ(x, c.x);
    }
}

// A walk that stops only at separators would read the last chain of this
// file for ever: the read past the end reports -23.
TEST_F(Database, WalkOfALastChainWithoutSeparatorEnds) {
    kvxtest::write_file(wz.zone_file("basepart.bas"), direct_file(12, twelve_records()));
    kvxtest::write_file(wz.zone_file("basevisu.bas"),
                        direct_file(3, {separator(), {1, 1, 1}, separator(), {2, 2, 2}, {3, 3, 3}}));
    std::int32_t st = 0;
    pm::bsopvisu(st);
    // The walk starts at record 4, just after the second separator, takes records 4 and 5 and
    // stops at the missing record 6. The status tells this end from one at a separator.
    EXPECT_EQ(dbtest::walk_visu(4, st), (std::vector<Record>{{2, 2, 2}, {3, 3, 3}}));
    EXPECT_EQ(st, svc::ST_NO_RECORD);
}

TEST_F(Database, FailedSideWritesAreReported) {
    std::vector<Record> main = twelve_records();
    main[0][7] = 1.0f;
    kvxtest::write_file(wz.zone_file("basepart.bas"), direct_file(12, main));
    kvxtest::write_file(wz.zone_file("basevisu.bas"), direct_file(3, {separator()}));
    std::int32_t st = -1;
    pm::bsopvisu(st);  // mode 1: read only
    ASSERT_EQ(st, 0);
    EXPECT_EQ(pm::bsappend(pm::BS_VISU, 1, 2, 3), svc::ST_NOT_ALLOWED);
    EXPECT_EQ(pm::bsstcnt(pm::BS_VISU), svc::ST_NOT_ALLOWED);
    pm::bschain(10, pm::BS_VISU, st);
    EXPECT_EQ(st, svc::ST_NOT_ALLOWED);
    // The remaining refusals do not depend on the mode: one file was not opened and the other
    // holds no points.
    EXPECT_EQ(pm::bsappend(pm::BS_USIB, 1, 2, 3), svc::ST_NOT_OPEN);
    EXPECT_EQ(pm::bsappend(pm::BS_DIM, 1, 2, 3), svc::ST_BAD_UNIT);
    EXPECT_EQ(pm::bsclose(), 0);
    EXPECT_EQ(zone_bytes("basevisu.bas"), direct_file(3, {separator()}));
    // Entity 10 must not have been given a chain start for a separator that was not written.
    EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, main));
}

TEST_F(Database, FailedSideOpenIsReportedAndTriedAgain) {
    make_twelve();
    const std::string damaged(300, 'x');
    for (std::int32_t mode : {pm::BS_MODE_READ, pm::BS_MODE_UPDATE}) {
        SCOPED_TRACE(mode);
        pm::bsreset_for_tests();
        pm::bsmode(mode);
        kvxtest::write_file(wz.zone_file("baseface.bas"), damaged);
        kvxtest::write_file(wz.zone_file("basedim.bas"), direct_file(3, {}));  // not six reals
        std::int32_t st = 0;
        pm::bsopface(st);
        EXPECT_EQ(st, svc::ST_BAD_SIGNATURE);
        pm::bsopdim(st);
        EXPECT_EQ(st, svc::ST_MISMATCH);
        float box[6] = {};
        // The box read reports why the open failed, not merely that the file is not open.
        pm::bsrddim(10, box, st);
        EXPECT_EQ(st, svc::ST_MISMATCH);
        EXPECT_EQ(zone_bytes("baseface.bas"), damaged);
        // The file is put right without a reset or a close in between, so the success below comes
        // from a new attempt to open it.
        kvxtest::write_file(wz.zone_file("baseface.bas"), direct_file(3, {separator()}));
        pm::bsopface(st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(pm::bsclose(), 0);
    }
}

TEST_F(Database, BoxesOfEntities) {
    make_twelve();
    pm::bsmode(pm::BS_MODE_UPDATE);
    // A first value of 99999 marks a box as undefined. It is still written to the file, and word 3
    // of the entity is set to the state for no box.
    const float undefined[6] = {99999, 0, 0, 0, 0, 0};
    const float defined[6] = {-1, 1, -2, 2, -3, 3};
    std::int32_t st = -1;
    pm::bswrdim(10, undefined, st);
    EXPECT_EQ(st, 0);
    pm::bswrdim(11, defined, st);
    EXPECT_EQ(st, 0);
    float box[6] = {};
    pm::bsrddim(11, box, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(std::vector<float>(box, box + 6), std::vector<float>(defined, defined + 6));
    // Entity 12 exists, but the box file ends at record 11, the highest one written.
    pm::bsrddim(12, box, st);
    EXPECT_EQ(st, svc::ST_NO_RECORD);
    std::int32_t state = 0;
    pm::bsgetf3(10, state, st);
    EXPECT_EQ(state, pm::BS_STATE_NO_BOX);
    pm::bsgetf3(11, state, st);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(pm::bsclose(), 0);
    const float big = std::numeric_limits<float>::max();
    // Box record n belongs to entity n, so the first box goes to record 10. The nine records
    // before it are filled with the largest float.
    std::vector<Record> dim(9, Record(6, big));
    dim.push_back(Record(undefined, undefined + 6));
    dim.push_back(Record(defined, defined + 6));
    EXPECT_EQ(zone_bytes("basedim.bas"), direct_file(6, dim));
}

TEST_F(Database, KindsOutsideTheTable) {
    std::int32_t v = 5, st = 0;
    EXPECT_EQ(pm::bsnrec(13, v), svc::ST_BAD_UNIT);
    EXPECT_EQ(v, 0);
    // The result is set to 0 along with the error, so the 5 put in before each call must not
    // survive.
    v = 5;
    EXPECT_EQ(pm::bsnextrec(7, v), svc::ST_BAD_UNIT);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(pm::bsunit(0, v), svc::ST_BAD_UNIT);
    EXPECT_EQ(pm::bsstcnt(12), svc::ST_BAD_UNIT);
    pm::bsopenk(13, st);
    EXPECT_EQ(st, svc::ST_BAD_UNIT);
    // There is no database and so no entity 10, yet the status is that of a bad kind: the kind is
    // checked first.
    pm::bschain(10, 12, st);
    EXPECT_EQ(st, svc::ST_BAD_UNIT);
    EXPECT_TRUE(kvxtest::WorkZone::list(wz.zone).empty());
}

} // namespace
