// Helpers of the part-database tests: a work zone with the process
// environment pointing at it, the bytes a direct file block of reals must
// hold, and a reader of the records of such a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kvxtest.hpp"
#include "partmodel/database.hpp"
#include "platform/process.hpp"
#include "services/environ.hpp"

namespace dbtest {

using Record = std::vector<float>;

// A fresh work zone per test; the database module starts closed, in mode 1.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::set_library_form(plat::LibraryForm::Current);
        wz.export_env();
        svc::environ_reset_for_tests();
        pm::bsreset_for_tests();
    }
    void TearDown() override { pm::bsreset_for_tests(); }

    std::string zone_bytes(const char* name) const { return kvxtest::read_file(wz.zone_file(name)); }
    bool in_zone(const char* name) const { return kvxtest::fs::exists(wz.zone_file(name)); }

    kvxtest::WorkZone wz;
};

// The bytes of a direct file block of `words` reals per record, as this
// system writes it and closes it (not at exit).
inline std::string direct_file(int words, const std::vector<Record>& records) {
    for (const Record& r : records) EXPECT_EQ(r.size(), static_cast<std::size_t>(words));
    return kvxtest::file_block_reals(words, records);
}

// The records of a direct file block of reals (the header's count).
inline std::vector<Record> records_of(const std::string& bytes, int words) {
    std::vector<Record> out;
    if (bytes.size() < 160) return out;
    std::uint32_t hs = 0, count = 0;
    std::memcpy(&hs, bytes.data() + 12, 4);
    std::memcpy(&count, bytes.data() + 16, 4);
    const std::size_t length = 4u * static_cast<std::size_t>(words);
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::size_t at = hs + 128 + n * length;
        if (at + length > bytes.size()) break;
        Record r(static_cast<std::size_t>(words));
        std::memcpy(r.data(), bytes.data() + at, length);
        out.push_back(r);
    }
    return out;
}

inline Record zeros(int words = pm::BS_WORDS) { return Record(static_cast<std::size_t>(words), 0.0f); }
inline Record separator() { return {99998.0f, 99998.0f, 99998.0f}; }
inline Record pen_up() { return {99999.0f, 99999.0f, 99999.0f}; }

// The records of the visualisation chain from record j as a reader walks
// it: up to a separator or a failed read (whose status is given), at most
// 100 records so that a walk that would not end fails the test.
inline std::vector<Record> walk_visu(std::int32_t j, std::int32_t& status) {
    std::vector<Record> chain;
    for (; chain.size() < 100; ++j) {
        float x = 0, y = 0, z = 0;
        pm::bsrdvisu(j, x, y, z, status);
        if (status != 0 || x == 99998.0f) break;
        chain.push_back({x, y, z});
    }
    return chain;
}

// The status of a read of main record n, and its first word in w1.
inline std::int32_t read_status(std::int32_t n, float* w1 = nullptr) {
    float rec[pm::BS_WORDS] = {};
    std::int32_t st = -99;
    pm::bsread(n, rec, st);
    if (w1) *w1 = rec[0];
    return st;
}

// An entity as the database writer stores it; empty chains are not written,
// an empty box is not written either.
struct Entity {
    std::int32_t kind = 2;
    std::int32_t state = pm::BS_STATE_ACTIVE;
    std::int32_t code = 0;
    std::int32_t value = 0;
    float w7 = 0.0f;
    std::vector<Record> visu, usib, usis, face;
    Record box;
};

// Writes the entities through the database routines, in update mode, into
// the work zone of the process environment, and closes everything. Gives the
// record numbers of the entities.
inline std::vector<std::int32_t> write_database(const std::vector<Entity>& entities) {
    std::vector<std::int32_t> numbers;
    pm::bsmode(pm::BS_MODE_UPDATE);
    std::int32_t st = 0;
    for (std::int32_t k : {pm::BS_VISU, pm::BS_USIB, pm::BS_USIS, pm::BS_FACE}) {
        pm::bsopenk(k, st);
        EXPECT_EQ(st, 0) << "open " << k;
    }
    for (const Entity& e : entities) {
        std::int32_t n = 0;
        pm::bsaddent(e.kind, n, st);
        EXPECT_EQ(st, 0) << "entity";
        numbers.push_back(n);
        pm::bsputf5(n, e.code, st);
        pm::bsputf6(n, e.value, st);
        pm::bsputf7(n, e.w7, st);
        const std::pair<std::int32_t, const std::vector<Record>*> chains[] = {
            {pm::BS_VISU, &e.visu}, {pm::BS_USIB, &e.usib}, {pm::BS_USIS, &e.usis}, {pm::BS_FACE, &e.face}};
        for (const auto& [k, chain] : chains) {
            if (chain->empty()) continue;
            pm::bschain(n, k, st);
            EXPECT_EQ(st, 0) << "chain " << k;
            for (const Record& r : *chain) EXPECT_EQ(pm::bsappend(k, r[0], r[1], r[2]), 0);
        }
        if (!e.box.empty()) {
            pm::bswrdim(n, e.box.data(), st);
            EXPECT_EQ(st, 0) << "box";
        }
        // After the box, whose writing sets state 2 when it is undefined.
        pm::bsputf3(n, e.state, st);
    }
    for (std::int32_t k : {pm::BS_VISU, pm::BS_USIB, pm::BS_USIS, pm::BS_FACE}) EXPECT_EQ(pm::bsstcnt(k), 0);
    EXPECT_EQ(pm::bsclose(), 0);
    pm::bsmode(pm::BS_MODE_READ);
    return numbers;
}

} // namespace dbtest
