// Queries over the part database: boxes, the range of word 7, group
// updates and the stored parameters.
#include "partmodel/queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db_support.hpp"
#include "partmodel/database.hpp"
#include "partmodel/database_impl.hpp"
#include "services/axes.hpp"
#include "services/status.hpp"
#include "services/zone.hpp"

namespace {

using dbtest::direct_file;
using dbtest::Entity;
using dbtest::pen_up;
using dbtest::Record;
using dbtest::records_of;
using dbtest::write_database;
using Box = std::vector<float>;

// CALCUL the identity; CAD moved by (100, 200, 300), so that every box and
// point of the queries shows that it went through the transform.
void shifted_cad() {
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The matrices are stored column by column, so the translation sits in elements 12 to 14; the
    // inverse carries the same three numbers negated.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1};
    float inv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -100, -200, -300, 1};
    ASSERT_EQ(svc::repere_set_matrices(svc::REPERE_CALCUL, id, id), 0);
    ASSERT_EQ(svc::repere_set_matrices(svc::REPERE_CAD, m, inv), 0);
}

// A box runs xmin, xmax, ymin, ymax, zmin, zmax, so i / 2 picks the axis of element i. {0, 1, 0,
// 2, 0, 3} becomes {100, 101, 200, 202, 300, 303}. The box must hold six elements.
Box shifted(Box b) {
    const float d[3] = {100, 200, 300};
    for (std::size_t i = 0; i < 6; ++i) b[i] += d[i / 2];
    return b;
}

// Starting boxes have their low ends above their high ends, so the first point or box taken in
// replaces both. bsboxdim starts at 999999, bsboxvis and the accumulator at 9999999. The tests
// expect them without the CAD shift, which shows that an empty result does not go through the
// transform.
const Box kDimEmpty = {999999, -999999, 999999, -999999, 999999, -999999};
const Box kAccEmpty = {9999999, -9999999, 9999999, -9999999, 9999999, -9999999};

class Queries : public dbtest::DatabaseTest {
protected:
    // The axis systems are kept outside the fixture object, so they are reset here before the
    // shifted CAD is set and again in TearDown; otherwise the shift would carry over into tests
    // that run later in the same process.
    void SetUp() override {
        DatabaseTest::SetUp();
        svc::repere_reset_for_tests();
        shifted_cad();
    }
    void TearDown() override {
        DatabaseTest::TearDown();
        svc::repere_reset_for_tests();
    }
    // Static, like vis, so that the captureless lambdas in the case tables can call it and still
    // convert to plain function pointers.
    static Box dim(std::int32_t mode) {
        Box b(6);
        pm::bsboxdim(mode, b.data());
        return b;
    }
    static Box vis(std::int32_t mode) {
        Box b(6);
        pm::bsboxvis(mode, b.data());
        return b;
    }
};

// Entities of every kind of qualification for the stored boxes.
std::vector<Entity> boxed_entities() {
    // The boxes that must stay out lie far from the others, so taking one in by mistake would move
    // an end of the result: entity 3 would push the high ends to 60, entity 4 to 80 and entity 5
    // to 91.
    std::vector<Entity> e(6);
    e[0].visu = {{0, 0, 0}};
    e[0].box = {0, 1, 0, 2, 0, 3};            // qualifies
    e[1].visu = {{0, 0, 0}};
    e[1].box = {99999, 5000, 0, 0, 0, 0};     // undefined: left out
    e[2].visu = {{0, 0, 0}};
    e[2].value = 3;
    e[2].box = {-10, -9, -10, -9, -10, -9};   // value 3: only outside mode 1
    e[3].visu = {{0, 0, 0}};
    e[3].state = 3;
    e[3].box = {50, 60, 50, 60, 50, 60};      // group off
    e[4].box = {70, 80, 70, 80, 70, 80};      // no visualisation chain
    e[5].visu = {{0, 0, 0}};
    e[5].state = 2;
    e[5].box = {90, 91, 90, 91, 90, 91};      // box undefined state
    return e;
}

// Mode 1 leaves the first box alone; modes 0 and 2 join the box of value 3 to it. In x that is
// min(0, -10) = -10 and max(1, -9) = 1, which the CAD shift turns into 90 and 101.
TEST_F(Queries, StoredBoxesOfQualifyingEntities) {
    write_database(boxed_entities());
    struct Case {
        std::int32_t mode;
        Box box;
    } cases[] = {
        {1, shifted({0, 1, 0, 2, 0, 3})},
        {0, shifted({-10, 1, -10, 2, -10, 3})},
        {2, shifted({-10, 1, -10, 2, -10, 3})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dim(c.mode), c.box) << c.mode;
    }
    // basedim.bas was closed again: the next call finds it gone.
    kvxtest::fs::remove(wz.zone_file("basedim.bas"));
    // The remaining database files are still there, yet a missing basedim.bas gives the plain
    // starting box rather than an error or the boxes of the earlier calls.
    EXPECT_EQ(dim(0), kDimEmpty);
}

TEST_F(Queries, NoQualifyingEntityGivesTheStartingBoxes) {
    struct Case {
        const char* what;
        bool database;
    } cases[] = {{"no database", false}, {"only inactive entities", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvxtest::fs::remove_all(wz.zone);
        kvxtest::fs::create_directories(wz.zone);
        // The zone is emptied and the module reset for each case, so that the second case does not
        // depend on what the first one left behind.
        pm::bsreset_for_tests();
        if (c.database) {
            std::vector<Entity> e(1);
            // The entity has both a chain and a defined box, so its state 3 is the one thing that
            // keeps it out of the boxes and of the range.
            e[0].state = 3;
            e[0].visu = {{1, 1, 1}};
            e[0].box = {0, 1, 0, 1, 0, 1};
            write_database(e);
        }
        EXPECT_EQ(dim(1), kDimEmpty);
        EXPECT_EQ(vis(1), kAccEmpty);
        float low = 0, high = 0;
        pm::bsrange7(low, high);
        // The range has its own inverted start, 99999 and -99999; a caller can recognise an empty
        // range by low being greater than high.
        EXPECT_EQ(low, 99999.0f);
        EXPECT_EQ(high, -99999.0f);
    }
}

// Chains of points with pen-up records, a face of each kind, a last chain
// without separator.
std::vector<Entity> drawn_entities() {
    std::vector<Entity> e(4);
    // The pen-up record, the record with x 99999 and the point with z 95000 must not count: the
    // last would raise zmax to 95000. What remains is (0, 0, 0), (10, 5, 0) and (4, 1, 2), hence 0
    // to 10, 0 to 5 and 0 to 2.
    e[0].visu = {{0, 0, 0}, pen_up(), {10, 5, 0}, {99999, 1e6f, 1e6f}, {1, 2, 95000}, {4, 1, 2}};
    // A face starts with a record whose first word is its kind. Kind 1 gives the grid size next
    // and then 2 x 3 = 6 points. Kind 2 gives runs of a count and that many points, until a count
    // of 0. 99998 ends the list. The nine points span -1 to 22, 0 to 30 and -7 to 0.
    e[1].face = {
        {1, 0, 0},   {2, 3, 0},                                           // grid 2 x 3
        {-1, 0, 0},  {0, 0, 0},   {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, -7},
        {2, 0, 0},   {2, 0, 0},   {20, 0, 0}, {21, 0, 0},                 // counts 2, 1, 0
        {1, 0, 0},   {22, 30, 0}, {0, 0, 0},
        {99998, 0, 0},
    };
    e[2].value = 3;
    e[2].visu = {{-50, 0, 0}};
    // The state 3 entity lies at 500, far outside the others, so the whole-database boxes would
    // show it at once if they took it in. Its chain is the last of the file, which is what ends
    // the walk over it.
    e[3].state = 3;
    e[3].visu = {{500, 500, 500}};
    return e;
}

TEST_F(Queries, BoxesOfPointsAndFaces) {
    const std::vector<std::int32_t> n = write_database(drawn_entities());
    struct Case {
        const char* what;
        Box box;
        Box want;
    } cases[] = {
        {"visualisation chain", {}, shifted({0, 10, 0, 5, 0, 2})},
        {"face list", {}, shifted({-1, 22, 0, 30, -7, 0})},
        {"inactive, last chain of the file", {}, shifted({500, 500, 500, 500, 500, 500})},
    };
    // Matched to the cases by position. n[3] is the entity of state 3: bsboxent answers for the
    // entity it is given whatever its state, while bsboxvis leaves that entity out.
    const std::int32_t which[] = {n[0], n[1], n[3]};
    for (std::size_t i = 0; i < 3; ++i) {
        Box b(6);
        pm::bsboxent(which[i], b.data());
        EXPECT_EQ(b, cases[i].want) << cases[i].what;
    }
    pm::bsclose();
    // Mode 1 joins the chain box and the face box: x from the face, -1 to 22, and zmax 2 from the
    // chain. Mode 0 also takes the value 3 entity, whose point at x = -50 moves xmin and nothing
    // else.
    EXPECT_EQ(vis(1), shifted({-1, 22, 0, 30, -7, 2}));
    EXPECT_EQ(vis(0), shifted({-50, 22, 0, 30, -7, 2}));
}

// The accumulator hands back the points as they were added: the CAD shift is set here too, yet the
// expected box has no 100, 200 or 300 in it.
TEST_F(Queries, AccumulatorWidensByPoints) {
    pm::bsboxini();
    Box b(6);
    pm::bsboxget(b.data());
    EXPECT_EQ(b, kAccEmpty);
    pm::bsboxadd(1, 2, 3);
    pm::bsboxadd(-1, 5, 0);
    pm::bsboxget(b.data());
    EXPECT_EQ(b, (Box{-1, 1, 2, 5, 0, 3}));
}

// A face list cut short by the end of the file, and a grid far larger than
// the file: both walks end with the points there are.
TEST_F(Queries, FaceWalksEndAtTheEndOfTheFile) {
    // The counted face announces three points and has one. The grid announces 1e9 x 1e9, a product
    // of 1e18 that does not fit in 32 bits, so the end of the file has to stop the walk. In both
    // cases the box shrinks to the single point present, moved by the shift.
    struct Case {
        const char* what;
        std::vector<Record> face;
        Box want;
    } cases[] = {
        {"counts", {{2, 0, 0}, {3, 0, 0}, {7, 7, 7}}, shifted({7, 7, 7, 7, 7, 7})},
        {"grid", {{1, 0, 0}, {1e9f, 1e9f, 0}, {8, 8, 8}}, shifted({8, 8, 8, 8, 8, 8})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pm::bsreset_for_tests();
        kvxtest::fs::remove_all(wz.zone);
        kvxtest::fs::create_directories(wz.zone);
        std::vector<Entity> e(1);
        e[0].face = c.face;
        const std::vector<std::int32_t> n = write_database(e);
        Box b(6);
        pm::bsboxent(n[0], b.data());
        EXPECT_EQ(b, c.want);
    }
}

// The counted values are 2.5, -1.5 and 7. The two that must be left out, 100 for its value 3 and
// -100 for its missing chain, lie beyond both ends and would show in the result.
TEST_F(Queries, RangeOfWordSeven) {
    std::vector<Entity> e(5);
    for (Entity& x : e) x.visu = {{0, 0, 0}};
    e[0].w7 = 2.5f;
    e[1].w7 = -1.5f;
    e[2].w7 = 100;  // value 3
    e[2].value = 3;
    e[3].w7 = -100;  // no chain
    e[3].visu.clear();
    e[4].w7 = 7;
    write_database(e);
    float low = 0, high = 0;
    pm::bsrange7(low, high);
    EXPECT_EQ(low, -1.5f);
    EXPECT_EQ(high, 7.0f);
}

// A group is the code divided by 1000, so group 12 is 12000 to 12999; 11999 and 13000 are its
// nearest neighbours outside. State 2 differs from the 3, 1 and 5 that the updates write, so every
// state change is visible in the file.
std::vector<Entity> coded_entities() {
    std::vector<Entity> e;
    for (std::int32_t code : {11999, 12000, 12500, 12999, 13000}) {
        Entity x;
        x.code = code;
        x.state = 2;
        e.push_back(x);
    }
    return e;
}

TEST_F(Queries, GroupUpdates) {
    write_database(coded_entities());
    const std::vector<dbtest::Record> before = records_of(zone_bytes("basepart.bas"), 12);
    struct Case {
        const char* what;
        // The updates are called with the access mode set to reading and must still succeed.
        std::int32_t (*update)();
        std::size_t word;
        float value;
    } cases[] = {
        {"off", [] { return pm::bsgrpoff(12); }, 2, 3.0f},
        {"on", [] { return pm::bsgrpon(12); }, 2, 1.0f},
        {"state", [] { return pm::bssetgrpst(12, 5); }, 2, 5.0f},
        {"word 7", [] { return pm::bssetgrp7(12, 4.5f); }, 6, 4.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same file contents; otherwise the expected records would have
        // to include the changes of the cases before.
        kvxtest::write_file(wz.zone_file("basepart.bas"), direct_file(12, before));
        pm::bsmode(pm::BS_MODE_READ);
        EXPECT_EQ(c.update(), 0);
        // An update has to write, but the caller's mode must be found unchanged afterwards.
        EXPECT_EQ(pm::detail::access_mode(), pm::BS_MODE_READ);
        pm::bsclose();
        std::vector<dbtest::Record> want = before;
        // Nine fixed records come first, so the five entities are at indexes 9 to 13 and group 12
        // is at 10 to 12. Comparing the complete file also shows that the neighbours and the other
        // words were left alone.
        for (std::size_t i : {10u, 11u, 12u}) want[i][c.word] = c.value;  // codes 12000 to 12999
        EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, want));
    }
}

TEST_F(Queries, GroupUpdateOnADatabaseOpenForReading) {
    write_database(coded_entities());
    const std::string before = zone_bytes("basepart.bas");
    pm::bsmode(pm::BS_MODE_READ);
    float rec[12];
    std::int32_t st = 0;
    // This read opens the database in reading mode. Unlike in GroupUpdates, where nothing is open
    // when the update starts, the update is now refused with ST_NOT_ALLOWED and must leave both
    // the mode and the file as they were.
    pm::bsread(1, rec, st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(pm::bsgrpoff(12), svc::ST_NOT_ALLOWED);
    EXPECT_EQ(pm::detail::access_mode(), pm::BS_MODE_READ);
    pm::bsclose();
    EXPECT_EQ(zone_bytes("basepart.bas"), before);
}

// The files a query leaves in the zone: reading creates nothing, a group
// update opens the database for updating (and so makes it when it is
// missing), and in update mode the side files a query opens are made.
void range7() {
    // Drops the results, so that the query fits the argument-free function pointer of the case
    // table.
    float low = 0, high = 0;
    pm::bsrange7(low, high);
}

TEST_F(Queries, FilesTheQueriesLeave) {
    using Names = std::vector<std::string>;
    const Names database = {"basepart.bas", "baseusib.bas", "baseusis.bas", "basevisu.bas"};
    // Keeps the names sorted, since the comparison with the directory listing depends on the
    // order.
    auto with = [](Names names, const char* more) {
        names.push_back(more);
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Case {
        const char* what;
        bool database;  // one entity with a chain, without baseface.bas and basedim.bas
        std::int32_t mode;
        void (*query)();
        Names want;
    } cases[] = {
        {"range, no database", false, pm::BS_MODE_READ, range7, {}},
        {"stored boxes, no database", false, pm::BS_MODE_READ, [] { dim(1); }, {}},
        {"drawn boxes, no database", false, pm::BS_MODE_READ, [] { vis(1); }, {}},
        {"group update, no database", false, pm::BS_MODE_READ, [] { EXPECT_EQ(pm::bsgrpoff(1), 0); },
         {"basepart.bas"}},
        {"range, reading", true, pm::BS_MODE_READ, range7, database},
        {"range, updating", true, pm::BS_MODE_UPDATE, range7, with(database, "baseface.bas")},
        {"stored boxes, updating", true, pm::BS_MODE_UPDATE, [] { dim(1); }, with(database, "basedim.bas")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pm::bsreset_for_tests();
        kvxtest::fs::remove_all(wz.zone);
        kvxtest::fs::create_directories(wz.zone);
        if (c.database) {
            std::vector<Entity> e(1);
            e[0].visu = {{1, 1, 1}};
            write_database(e);
            // Taken away after writing, so that finding baseface.bas afterwards means that the
            // query made it.
            kvxtest::fs::remove(wz.zone_file("baseface.bas"));
        }
        pm::bsmode(c.mode);
        c.query();
        EXPECT_EQ(pm::detail::access_mode(), c.mode);
        // Closing gives 0 also when the query found no database. The listing is taken after it, so
        // it shows what stays in the zone for good.
        EXPECT_EQ(pm::bsclose(), 0);
        EXPECT_EQ(kvxtest::WorkZone::list(wz.zone), c.want);
    }
    // The database the group update made holds only its fixed records.
    std::vector<Record> fresh(9, dbtest::zeros());
    // The first word of record 1 is the number of the last record in use: 9 with no entities,
    // where the fixture database with entities 10 to 15 has 15.
    fresh[0][0] = 9.0f;
    pm::bsreset_for_tests();
    kvxtest::fs::remove_all(wz.zone);
    kvxtest::fs::create_directories(wz.zone);
    EXPECT_EQ(pm::bssetgrp7(1, 2.0f), 0);
    EXPECT_EQ(zone_bytes("basepart.bas"), direct_file(12, fresh));
}

// ---- parameters

class Parameters : public Queries {
protected:
    static void record32(const char* text) {
        std::int32_t recno = 0;
        ASSERT_GE(svc::zone_put_code(recno, 32, text), 1);
    }
    // The database with record 2 holding these words.
    void database(std::vector<float> words) {
        // An empty database supplies the fixed records; record 2 is then replaced in the file
        // itself, so a test can store values that bsputprm would not write. Short lists are filled
        // up with zeros to the 12 words of a record.
        write_database({});
        std::vector<Record> r = records_of(zone_bytes("basepart.bas"), 12);
        words.resize(12, 0.0f);
        r[1] = words;
        kvxtest::write_file(wz.zone_file("basepart.bas"), direct_file(12, r));
    }
    // The negative starting values show which arguments bsgetprm leaves alone: a -1 or -2 in the
    // result was never written.
    static std::vector<std::int32_t> get(std::vector<std::int32_t> p = {-1, -2, -3, -4}) {
        pm::bsgetprm(p[0], p[1], p[2], p[3]);
        return p;
    }
    // The live records 32 of the zone, in order.
    static std::vector<std::string> records() {
        // zone_get_code moves recno on to the record it found, and a value below 1 ends the loop.
        std::vector<std::string> out;
        for (std::int32_t recno = 0;;) {
            char buf[200];
            svc::zone_get_code(recno, 32, buf, static_cast<int>(sizeof buf));
            if (recno < 1) break;
            out.emplace_back(buf);
        }
        return out;
    }
};

TEST_F(Parameters, WithAndWithoutRecord32) {
    using P = std::vector<std::int32_t>;
    // Without record 32, a zero first word in the database gives the defaults 0, 0, 200, 3000; a
    // nonzero one leaves p1 and p2 untouched and sets p3 and p4 to 0. With a record, each value is
    // compared with the database: a difference gives 100000 for p1 or p2 and 0 for p3 or p4. So 1
    // 2 3 4 against 9 2 8 4 gives 100000, 2, 0, 4.
    struct Case {
        const char* what;
        const char* record;            // null: none
        std::vector<float> database;   // empty: no basepart.bas
        P want;
    } cases[] = {
        {"nothing", nullptr, {}, {0, 0, 200, 3000}},
        {"database with w1 zero", nullptr, {0, 5, 6, 7, 100}, {0, 0, 200, 3000}},
        {"database with w1 set", nullptr, {1, 5, 6, 7, 100}, {-1, -2, 0, 0}},
        {"record without database", "1 2 3 4 100", {}, {0, 0, 200, 3000}},
        {"record matching", "1 2 3 4 100", {1, 2, 3, 4, 100}, {1, 2, 3, 4}},
        {"three integers", "1 2 3", {1, 2, 3, 3000, 100}, {1, 2, 3, 3000}},
        {"p1 and p3 differ", "1 2 3 4 100", {9, 2, 8, 4, 100}, {100000, 2, 0, 4}},
        {"p2 and p4 differ", "1 2 3 4 100", {1, 9, 3, 8, 100}, {1, 100000, 3, 0}},
        // A record that cannot be read at all stands for the defaults, which
        // are then checked against the database like values read.
        {"not three integers", "1 2 x", {1, 2, 3, 4, 100}, {100000, 100000, 0, 0}},
        {"no number at all", "abc", {1, 2, 3, 4, 100}, {100000, 100000, 0, 0}},
        {"no number, database of the defaults", "abc", {0, 0, 200, 3000, 100}, {0, 0, 200, 3000}},
        {"no number, no database", "abc", {}, {0, 0, 200, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pm::bsreset_for_tests();
        kvxtest::fs::remove_all(wz.zone);
        kvxtest::fs::create_directories(wz.zone);
        if (c.record) record32(c.record);
        if (!c.database.empty()) database(c.database);
        EXPECT_EQ(get(), c.want);
    }
}

TEST_F(Parameters, PutIsReadBackEachTime) {
    write_database({});
    pm::bsmode(pm::BS_MODE_UPDATE);
    EXPECT_EQ(pm::bsputprm(1, 2, 3, 4), 0);
    EXPECT_EQ(get(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(pm::bsputprm(5, -6, 700, 8000), 0);
    EXPECT_EQ(get(), (std::vector<std::int32_t>{5, -6, 700, 8000}));
    // The second put replaces the record instead of adding one. Its text is five fields of ten
    // characters, the fifth holding 100, which is not an argument, and blanks up to 80 characters.
    EXPECT_EQ(records(), (std::vector<std::string>{"         5        -6       700      8000       100" +
                                                   std::string(30, ' ')}));
    pm::bsclose();
    const std::vector<Record> r = records_of(zone_bytes("basepart.bas"), 12);
    ASSERT_GE(r.size(), 2u);
    // The same five numbers go into record 2 of the database, which is what lets bsgetprm find the
    // two in agreement.
    EXPECT_EQ(r[1], (Record{5, -6, 700, 8000, 100, 0, 0, 0, 0, 0, 0, 0}));
}

// No mode is set here. The result 1 reports that the database was not written, but record 32 is in
// the zone all the same, so a nonzero result does not mean that nothing changed.
TEST_F(Parameters, PutWithoutDatabaseInModeOne) {
    EXPECT_EQ(pm::bsputprm(1, 2, 3, 4), 1);
    EXPECT_EQ(records().size(), 1u);
    EXPECT_FALSE(in_zone("basepart.bas"));
}

} // namespace
