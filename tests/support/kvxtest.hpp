// The GoogleTest layer over the run harness: everything of
// harness/harness.hpp, and a readable account of a child's run when an
// expectation on it fails.
//
//   EXPECT_TRUE(kvxtest::exited(r, 0));   // on failure: status, out and err
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "harness/harness.hpp"

namespace kvxtest {

// GoogleTest prints a RunResult this way in failure messages.
inline void PrintTo(const RunResult& r, std::ostream* os) {
    *os << "status " << r.status << ", out:\n" << r.out << "err:\n" << r.err;
}

// Whether a run ended with the status, with the whole run shown when not.
inline ::testing::AssertionResult exited(const RunResult& r, int status) {
    if (r.status == status) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit status " << r.status << ", expected " << status
                                         << "\nstandard output:\n"
                                         << r.out << "standard error:\n"
                                         << r.err;
}

}  // namespace kvxtest
