// A fixture base for the file-block tests: no unit open before or after a
// test (units are process-wide), the files in a fresh directory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kvxtest.hpp"
#include "services/fileblock.hpp"

namespace kvxtest {

class FileBlockTest : public ::testing::Test {
protected:
    void SetUp() override { svc::fbcloseall(); }
    void TearDown() override { svc::fbcloseall(); }
    std::string path(const char* name) const { return (dir.path() / name).string(); }

    TempDir dir;
};

} // namespace kvxtest
