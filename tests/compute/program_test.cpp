// Start and end of a program: library form, identification, run guard.
#include "compute/program.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "compute/guard.hpp"
#include "kvxtest.hpp"
#include "services/environ.hpp"

namespace {

// Runs a program's start and end in a child; its exit status.
int run(const kvxtest::WorkZone& wz, plat::LibraryForm form, bool guarded, bool check_guard) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        for (auto& [k, v] : wz.env) setenv(k.c_str(), v.c_str(), 1);
        svc::environ_reset_for_tests();
        cmp::program_start(form, "KVXPROG 1.0 01/02/24", guarded);
        if (plat::library_form() != form) ::_exit(10);
        if (cmp::kvxsccs().view() != "KVXPROG 1.0 01/02/24") ::_exit(11);
        if (check_guard != std::filesystem::exists(wz.tmp_file("erreur.tmp"))) ::_exit(12);
        ::_exit(cmp::program_end());
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(Program, StartAndNormalEnd) {
    struct Case {
        plat::LibraryForm form;
        bool guarded;
    } cases[] = {{plat::LibraryForm::Current, true}, {plat::LibraryForm::Middle, false}, {plat::LibraryForm::Older, true}};
    for (const Case& c : cases) {
        kvxtest::WorkZone wz;
        EXPECT_EQ(run(wz, c.form, c.guarded, c.guarded), 0);
        EXPECT_FALSE(std::filesystem::exists(wz.tmp_file("erreur.tmp")));
    }
}

TEST(Program, GuardedStartRefusesAfterAFailure) {
    kvxtest::WorkZone wz;
    kvxtest::write_file(wz.tmp_file("erreur.tmp"), " KVXCV0\r\n");
    EXPECT_EQ(run(wz, plat::LibraryForm::Current, true, true), 0);
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("erreur.tmp")), " KVXCV0\r\n");
    // An unguarded program runs all the same.
    EXPECT_EQ(run(wz, plat::LibraryForm::Middle, false, true), 0);
}

} // namespace
