// Fixture bases for the record-store tests: zone directories in a fresh
// temporary tree, KVXZONE naming one of them and the current library form.
// TearDown unsets KVXZONE and gives the current form back; a test's own
// TearDown ends its store's access or mode first, then calls its base's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "kvxtest.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"

namespace kvxtest {

class ZoneDirsTest : public ::testing::Test {
protected:
    void SetUp() override { plat::set_library_form(plat::LibraryForm::Current); }
    void TearDown() override {
        plat::set_library_form(plat::LibraryForm::Current);
        plat::unset_env("KVXZONE");
    }
    // A new zone directory under the tree.
    fs::path make_zone(std::string_view name) const {
        const fs::path z = dir.path() / std::string(name);
        fs::create_directories(z);
        return z;
    }
    void use(const fs::path& z) { plat::set_env("KVXZONE", z.c_str()); }

    TempDir dir;
};

// One zone directory, "zone", named by KVXZONE.
class OneZoneTest : public ZoneDirsTest {
protected:
    void SetUp() override {
        ZoneDirsTest::SetUp();
        zone = make_zone("zone");
        use(zone);
    }

    fs::path zone;
};

// Two zone directories side by side, "direct" for a store written straight
// to its file and "mem" for the same store written through the in-memory
// mode, so that the two files can be compared byte for byte. KVXZONE names
// mem at the start.
class TwoZoneTest : public ZoneDirsTest {
protected:
    void SetUp() override {
        ZoneDirsTest::SetUp();
        direct = make_zone("direct");
        mem = make_zone("mem");
        use(mem);
    }

    fs::path direct, mem;
};

} // namespace kvxtest
