// The small part database of tests/data/partmodel/db, which the programs'
// tests read: it is rebuilt here by the database writer and must match the
// files in the tree byte for byte. Run with KVX_UPDATE_FIXTURES=1 to write
// the rebuilt files into the tree instead (after a deliberate change of the
// writer or of the contents; tests/data/partmodel/db/README.md describes
// them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "db_support.hpp"
#include "partmodel/database.hpp"

namespace {

using dbtest::Entity;
using dbtest::pen_up;
using dbtest::Record;

const char* const kFiles[] = {"basepart.bas", "basevisu.bas", "baseusib.bas",
                              "baseusis.bas", "baseface.bas", "basedim.bas"};

std::vector<Entity> fixture_entities() {
    std::vector<Entity> e(6);
    // 10: a curve of three points.
    e[0].code = 1001;
    e[0].w7 = 1;
    e[0].visu = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    e[0].box = {0, 10, 0, 10, 0, 0};
    // 11: a curve in two pieces (a pen-up record between them).
    e[1].code = 1002;
    e[1].w7 = 2;
    e[1].visu = {{20, 0, 0}, {30, 0, 0}, pen_up(), {30, 10, 5}, {20, 10, 5}};
    e[1].usib = {{20, 0, 0}, {30, 10, 5}};
    e[1].box = {20, 30, 0, 10, 0, 5};
    // 12: a surface: its outline, a point in baseusis.bas, and a face list
    // with a 2 x 2 grid face and a face of counted points.
    e[2].kind = 1;
    e[2].code = 2001;
    e[2].w7 = 3;
    e[2].visu = {{0, 0, 2}, {10, 0, 2}, {10, 10, 2}, {0, 10, 2}, {0, 0, 2}};
    e[2].usis = {{5, 5, 2}};
    e[2].face = {{1, 0, 0},  {2, 2, 0},  {0, 0, 2},   {10, 0, 2},    {0, 10, 2}, {10, 10, 2},
                 {2, 0, 0},  {3, 0, 0},  {0, 0, 2},   {10, 0, 2},    {10, 10, 2}, {0, 0, 0},
                 {99998, 99998, 99998}};
    e[2].box = {0, 10, 0, 10, 2, 2};
    // 13: a curve of a group that is off (state 3).
    e[3].code = 3001;
    e[3].state = pm::BS_STATE_GROUP_OFF;
    e[3].visu = {{50, 50, 0}, {60, 60, 0}};
    e[3].box = {50, 60, 50, 60, 0, 0};
    // 14: a curve of value 3, the last chain of basevisu.bas (no separator
    // after it).
    e[4].code = 1003;
    e[4].value = pm::BS_VALUE_EXCLUDED;
    e[4].visu = {{-5, -5, 1}, {-4, -4, 1}};
    e[4].box = {-5, -4, -5, -4, 1, 1};
    // 15: a surface without chains whose box is undefined (state 2).
    e[5].kind = 1;
    e[5].code = 2002;
    e[5].state = pm::BS_STATE_NO_BOX;
    e[5].box = {99999, 0, 0, 0, 0, 0};
    return e;
}

class Fixture : public dbtest::DatabaseTest {
protected:
    void build() {
        dbtest::write_database(fixture_entities());
        pm::bsmode(pm::BS_MODE_UPDATE);
        const float params[12] = {0, 0, 200, 3000, 100};
        std::int32_t st = -1;
        pm::bswrite(pm::BS_PARAMETERS, params, st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(pm::bsclose(), 0);
        pm::bsmode(pm::BS_MODE_READ);
    }
};

TEST_F(Fixture, RebuiltDatabaseMatchesTheTree) {
    build();
    const kvxtest::fs::path dir = kvxtest::data_path("partmodel/db");
    const char* update = std::getenv("KVX_UPDATE_FIXTURES");
    for (const char* f : kFiles) {
        if (update && *update == '1') kvxtest::write_file(dir / f, zone_bytes(f));
        EXPECT_EQ(zone_bytes(f), kvxtest::read_file(dir / f)) << f;
    }
}

// What the README says of the entities, read back from the tree's files.
TEST_F(Fixture, EntitiesAsDescribed) {
    for (const char* f : kFiles)
        kvxtest::write_file(wz.zone_file(f), kvxtest::read_file(kvxtest::data_path("partmodel/db") / f));
    struct Row {
        std::int32_t n, kind, state, code, value, visu, usib, usis, face;
    } rows[] = {
        {10, 2, 1, 1001, 0, 3, 0, 0, 0},  {11, 2, 1, 1002, 0, 7, 3, 0, 0},
        {12, 1, 1, 2001, 0, 13, 0, 3, 3}, {13, 2, 3, 3001, 0, 19, 0, 0, 0},
        {14, 2, 1, 1003, 3, 22, 0, 0, 0}, {15, 1, 2, 2002, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        float rec[12];
        std::int32_t st = -1, v = 0;
        pm::bsread(r.n, rec, st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(rec[0], static_cast<float>(r.kind));
        const std::pair<void (*)(std::int32_t, std::int32_t&, std::int32_t&), std::int32_t> gets[] = {
            {pm::bsgetf3, r.state}, {pm::bsgetf5, r.code}, {pm::bsgetf6, r.value}, {pm::bsgetf8, r.visu},
            {pm::bsgetf9, r.usib},  {pm::bsgetf10, r.usis}, {pm::bsgetf11, r.face},
        };
        for (const auto& [get, want] : gets) {
            get(r.n, v, st);
            EXPECT_EQ(v, want);
        }
    }
    struct Count {
        std::int32_t word, count;
    } counts[] = {{1, 15}, {2, 2}, {3, 4}, {8, 23}, {9, 4}, {10, 3}, {11, 15}};
    for (const Count& c : counts) {
        std::int32_t v = 0, st = -1;
        pm::bsgethdr(c.word, v, st);
        EXPECT_EQ(v, c.count) << c.word;
    }
    // The curve in two pieces, as a reader walks it.
    std::int32_t st = 0;
    pm::bsopvisu(st);
    const std::vector<Record> chain = dbtest::walk_visu(7, st);
    EXPECT_EQ(chain, (std::vector<Record>{{20, 0, 0}, {30, 0, 0}, pen_up(), {30, 10, 5}, {20, 10, 5}}));
}

} // namespace
