// A fixture base for the in-memory store tests: two zone directories side by
// side, "direct" for a store written straight to its file and "mem" for the
// same store written through the in-memory mode, so that the two files can be
// compared byte for byte. KVXZONE names mem at the start and the library form
// is the current one; each test's own TearDown ends its store's mode.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "kvxtest.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"

namespace kvxtest {

class TwoZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::set_library_form(plat::LibraryForm::Current);
        direct = dir.path() / "direct";
        mem = dir.path() / "mem";
        fs::create_directories(direct);
        fs::create_directories(mem);
        use(mem);
    }
    void use(const fs::path& z) { plat::set_env("KVXZONE", z.c_str()); }

    TempDir dir;
    fs::path direct, mem;
};

} // namespace kvxtest
