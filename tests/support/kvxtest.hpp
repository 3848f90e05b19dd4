// The GoogleTest layer over the run harness: everything of
// harness/harness.hpp, and a readable account of a child's run when an
// expectation on it fails.
//
//   EXPECT_TRUE(kvxtest::exited(r, 0));   // on failure: status, out and err
//   EXPECT_TRUE(kvxtest::all_exited(kvxtest::run_together(16, body), 0));
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <vector>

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

// Whether every run of a group ended with the status, with the runs that
// did not shown (children started together).
inline ::testing::AssertionResult all_exited(const std::vector<RunResult>& runs, int status) {
    ::testing::AssertionResult r = ::testing::AssertionSuccess();
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (runs[k].status == status) continue;
        if (r) r = ::testing::AssertionFailure() << "expected exit status " << status;
        r << "\nchild " << k << ": exit status " << runs[k].status << "\nstandard output:\n"
          << runs[k].out << "standard error:\n"
          << runs[k].err;
    }
    return r;
}

}  // namespace kvxtest
