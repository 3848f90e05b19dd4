// The run harness against its contract: the layouts byte for byte, the
// child runner's streams, statuses, environment and time limit, children
// started together, and the program and chain runners.
#include "harness/harness.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvxtest.hpp"

namespace {

// Narrows each number to one char and appends it on its own, so zero bytes stay in the string. A
// plain literal turned into a string would end at the first of them.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

TEST(HarnessLayouts, ValuesAndSegmentedRecords) {
    EXPECT_EQ(kvxtest::reals({1.0f, 2.0f}), bytes({0, 0, 0x80, 0x3f, 0, 0, 0, 0x40}));
    // Four bytes a number, low byte first, in two's complement: -1 becomes four 0xff bytes.
    EXPECT_EQ(kvxtest::integers({7, -1}), bytes({7, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(kvxtest::shorts({25, -1, 0x1234}), bytes({25, 0, 0xff, 0xff, 0x34, 0x12}));
    EXPECT_EQ(kvxtest::int32_at(kvxtest::integers({1, -7}), 4), -7);
    // The offset counts bytes, not numbers, and need not be a multiple of four: this one skips a
    // byte and reads 78 56 34 12 from low to high.
    EXPECT_EQ(kvxtest::int32_at(bytes({0, 0x78, 0x56, 0x34, 0x12}), 1), 0x12345678);
    EXPECT_EQ(kvxtest::int16_at(bytes({0, 0xfe, 0xff}), 1), -2);
    // Bytes 1 to 4 are asked for and the string ends at byte 3, so a read that is only partly
    // inside throws too.
    EXPECT_THROW(kvxtest::int32_at(bytes({1, 2, 3, 4}), 1), std::out_of_range);
    // Byte 75 opens the file and 130 closes it. A record stands between two copies of its length,
    // here 4.
    EXPECT_EQ(kvxtest::segmented({kvxtest::integers({1})}), bytes({75, 4, 1, 0, 0, 0, 4, 130}));
    EXPECT_EQ(kvxtest::segmented({}), bytes({75, 130}));
    // An empty inner list still makes a record, of zero bytes, so the records after it keep their
    // positions.
    EXPECT_EQ(kvxtest::segmented_reals({{1.0f, 2.0f}, {}, {3.0f}}),
              kvxtest::segmented({kvxtest::reals({1.0f, 2.0f}), "", kvxtest::reals({3.0f})}));
    EXPECT_EQ(kvxtest::segmented_reals(std::vector<std::array<float, 3>>{{1, 2, 3}, {4, 5, 6}}),
              kvxtest::segmented({kvxtest::reals({1, 2, 3}), kvxtest::reals({4, 5, 6})}));
    // A record of 300 bytes: two full segments marked 129, then the rest;
    // one of exactly 128 bytes stays one segment.
    const std::string r300(300, 'a'), r128(128, 'b');
    const std::string c129(1, static_cast<char>(129));
    // 300 = 128 + 128 + 44. The two adjoining 129s are the end mark of the first segment and the
    // start mark of the second, and the last 44 bytes carry their plain length on both sides.
    EXPECT_EQ(kvxtest::segmented({r300}), bytes({75}) + c129 + r300.substr(0, 128) + c129 + c129 +
                                              r300.substr(128, 128) + c129 + bytes({44}) + r300.substr(256) +
                                              bytes({44, 130}));
    // At exactly 128 the mark is the length itself, since 129 says that more of the same record
    // follows.
    EXPECT_EQ(kvxtest::segmented({r128}), bytes({75, 128}) + r128 + bytes({128, 130}));
}

TEST(HarnessLayouts, FileBlocksOfReals) {
    const std::string b = kvxtest::file_block_reals(15, {{2.0f}, {1.0f, -3.0f}});
    const std::size_t header = 160 + 6;
    // The header, a block of 128 zeros, then two records of 15 reals at 4 bytes each: 166 + 128 +
    // 120 = 414. A wrong size ends the test here, because substr throws when it starts past the
    // end.
    ASSERT_EQ(b.size(), header + 128 + 2 * 60);
    EXPECT_EQ(b.substr(0, 4), "KRVX");
    // After -1 come the size of the whole file, 414, the size of the header, 166, and the number
    // of records, 2.
    EXPECT_EQ(b.substr(4, 16), kvxtest::integers({-1, static_cast<std::int32_t>(header + 128 + 120), 166, 2}));
    EXPECT_EQ(b.substr(20, 4), kvxtest::integers({0}));
    EXPECT_EQ(b.substr(24, 128), std::string(128, '\0'));
    // The length 8 has to be given: without it the string would stop at the first embedded zero.
    EXPECT_EQ(b.substr(152, 8), std::string("\1\1\0\1\0\0\0\0", 8));
    EXPECT_EQ(b.substr(160, 6), std::string("015R \0", 6));
    EXPECT_EQ(b.substr(header, 128), std::string(128, '\0'));
    // A short record is filled up with zeros to the record length, so the second one starts 60
    // bytes after the first.
    std::vector<float> second(15, 0.0f);
    second[0] = 1.0f;
    second[1] = -3.0f;
    EXPECT_EQ(b.substr(header + 128 + 60), kvxtest::reals(second));
    EXPECT_EQ(kvxtest::file_block_reals(1, {}).substr(160, 6), std::string("001R \0", 6));
    EXPECT_THROW(kvxtest::file_block_reals(1, {{1.0f, 2.0f}}), std::invalid_argument);
    EXPECT_THROW(kvxtest::file_block_reals(0, {}), std::invalid_argument);
}

TEST(HarnessLayouts, CurveBaseFiles) {
    kvxtest::CurveBase b;
    // The trailing {} leaves the bounds to be worked out from the points: x 0 to 10, y -2 to 3, z
    // 3 to 6. The next entry has no points and brings its six bounds itself.
    b.entries.push_back({{{{0, 0, 1}, {{0, 1, 5}, {10, -2, 6}}}, {{1, 0, 0}, {{3, 3, 3}}}}, 0.5f, 10.0f, {}});
    b.entries.push_back({{}, 0.0f, 0.0f, {1, 2, 3, 4, 5, 6}});
    // Starts with the index of the entry's first value and the index just after its last. Each
    // group of points takes a count, three leading numbers and three values a point, so 1 + 3 + 6
    // and 1 + 3 + 3 make 17 values, from 1 up to 18. The entry without points starts and ends at
    // 18.
    const std::vector<float> first{1, 18, 0, 10, -2, 3, 3, 6, 0.5f, 0, 10, 0, 0, 0, 0};
    const std::vector<float> second{18, 18, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(b.dim_bytes(), kvxtest::file_block_reals(15, {{3}, first, second}));
    EXPECT_EQ(b.res_bytes(),
              kvxtest::file_block_reals(
                  1, {{2}, {0}, {0}, {1}, {0}, {1}, {5}, {10}, {-2}, {6}, {1}, {1}, {0}, {0}, {3}, {3}, {3}}));
    kvxtest::CurveBase big;
    big.entries.push_back(
        {{{{0, 0, 1}, std::vector<std::vector<float>>(1666666, {0, 0, 0})}}, 0.0f, 0.0f, {0, 0, 0, 0, 0, 0}});
    const std::string dim = big.dim_bytes();
    // 1 + 3 + 3 * 1666666 = 5000002 values, so the end index is 5000003. It is stored as thousands
    // with a minus sign in the second value, -5000, and the remaining 3 in the thirteenth.
    const std::vector<float> split{1, -5000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0};
    EXPECT_EQ(dim, kvxtest::file_block_reals(15, {{2}, split})) << "index 5000003 over two values";
}

TEST(HarnessLayouts, RecordsOfASegmentedFile) {
    const std::string r300(300, 'a'), r128(128, 'b');
    const std::vector<std::string> recs{r300, "", kvxtest::reals({1.5f, -2.0f}), r128};
    EXPECT_EQ(kvxtest::records_of(kvxtest::segmented(recs)), recs);
    EXPECT_TRUE(kvxtest::records_of(bytes({75, 130})).empty());
    // A record closed by an empty segment after a full one.
    const std::string c129(1, static_cast<char>(129));
    // A 129 promises a further segment. The one that follows has length 0, hence the two zero
    // marks, and ends the record without adding to its 128 bytes.
    EXPECT_EQ(kvxtest::records_of(bytes({75}) + c129 + r128 + c129 + bytes({0, 0, 130})),
              std::vector<std::string>{r128});
    EXPECT_EQ(kvxtest::reals_in(kvxtest::reals({1.5f, -2.0f})), (std::vector<float>{1.5f, -2.0f}));
    // In order: no bytes, a wrong first byte, no closing 130, a length of 4 repeated as 3, a
    // segment cut short, and 131 where a length belongs.
    for (const std::string& bad : {bytes({}), bytes({74, 130}), bytes({75}), bytes({75, 4, 1, 0, 0, 0, 3, 130}),
                                   bytes({75, 4, 1, 0}), bytes({75, 131, 130})})
        EXPECT_THROW(kvxtest::records_of(bad), std::invalid_argument);
    EXPECT_THROW(kvxtest::reals_in("abc"), std::invalid_argument);
}

TEST(HarnessLayouts, DirectRecordsListLinesAndParameterFiles) {
    // Records are filled with zero bytes to the fixed length, and one that is too long is refused
    // rather than cut.
    EXPECT_EQ(kvxtest::direct({"ab", ""}, 4), std::string("ab\0\0\0\0\0\0", 8));
    EXPECT_THROW(kvxtest::direct({"abcde"}, 4), std::invalid_argument);
    // Nine significant digits a number, so 10 has one decimal fewer than 2.
    EXPECT_EQ(kvxtest::list_line({2.0f, 10.0f}), " 2.00000000 10.0000000\r\n");
    EXPECT_EQ(kvxtest::integer_line({2, 19, -7}), " 2 19 -7\r\n");
    EXPECT_EQ(kvxtest::toolpath_line(1.5f, -2.0f, 0.0f, -1003), "     1.500    -2.000     0.000 -1003\r\n");
    // Coordinates take ten columns with three decimals. One large value puts all three on two
    // decimals, as the -12345.5 line shows, where 1 prints as 1.00.
    EXPECT_EQ(kvxtest::toolpath_line(99999.0f, 99999.0f, 99999.0f, -1001), "  99999.00  99999.00  99999.00 -1001\r\n");
    EXPECT_EQ(kvxtest::toolpath_line(-12345.5f, 1.0f, 2.0f, -1002), " -12345.50      1.00      2.00 -1002\r\n");
    EXPECT_EQ(kvxtest::toolpath_line(12.5f, -3.25f, 0.1f, -1003), "    12.500    -3.250     0.100 -1003\r\n");
    EXPECT_EQ(kvxtest::toolpath_line(99999.0f, 99999.0f, 99999.0f, 0), "  99999.00  99999.00  99999.00     0\r\n");
    EXPECT_EQ(kvxtest::toolpath_line(1.0f, 2.0f, 90000.0f, 7), "      1.00      2.00  90000.00     7\r\n");
    // The first two arguments make the leading line. Each line after it chooses its number of
    // decimals on its own.
    EXPECT_EQ(kvxtest::toolpath(3.0f, 7, {{12.5f, -3.25f, 0.1f, -1003}, {1, 2, 90000, 0}}),
              "      3.00         7         0     0\r\n"
              "    12.500    -3.250     0.100 -1003\r\n"
              "      1.00      2.00  90000.00     0\r\n");

    kvxtest::ParameterFile f;
    f.count = 4;
    f.values[2] = 5.0f;
    f.texts[3] = "PROFILE";
    f.lines[4] = "garbage";
    EXPECT_EQ(f.bytes(),
              "       0.00000   :   1\r\n"
              "       5.00000   :   2\r\n"
              "  3 : PROFILE\r\n"
              "garbage\r\n");
    f.texts[3] = "";
    EXPECT_NE(f.bytes().find("\r\n  3 :\r\n"), std::string::npos) << "a blank text line ends at its colon";
}

TEST(HarnessChild, StatusesAndStreamsApart) {
    struct Case {
        const char* what;
        std::function<void()> body;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {"returns",
         [] {
             std::printf("o");
             std::fprintf(stderr, "e");
         },
         kvxtest::BODY_RETURNED, "o", "e"},
        {"exits",
         [] {
             // std::exit flushes stdio, so text still in the buffer reaches the parent.
             std::printf("left in the buffer");
             std::exit(3);
         },
         3, "left in the buffer", ""},
        {"ends at once", [] { ::_exit(4); }, 4, "", ""},
        {"killed", [] { std::raise(SIGKILL); }, 128 + SIGKILL, "", ""},
    };
    // A death by signal is reported as 128 plus the signal's number: SIGKILL is 9, which gives
    // 137.
    for (const Case& c : cases) {
        const kvxtest::RunResult r = kvxtest::run_child(c.body);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST(HarnessChild, ExactEnvironmentInputDirectoryAndTimeLimit) {
    kvxtest::TempDir dir;
    kvxtest::ChildSetup setup;
    setup.env = kvxtest::Env{{"ONLY", "this"}};
    setup.cwd = dir.path();
    setup.input = "line one\nline two\n";
    const kvxtest::RunResult r = kvxtest::run_child(
        [] {
            // buf is used twice and fgets returns buf itself, so the directory needs a second
            // printf: in a single call both strings would point at the same bytes.
            char buf[64] = {};
            std::printf("%s|%s|%s|", std::getenv("ONLY"), std::getenv("PATH") ? "path" : "no path",
                        std::fgets(buf, sizeof buf, stdin));
            std::printf("%s", ::getcwd(buf, sizeof buf));
        },
        setup);
    EXPECT_EQ(r.out, "this|no path|line one\n|" + dir.str());

    kvxtest::ChildSetup slow;
    // pause() returns only after a signal handler has run, so nothing but the time limit ends this
    // child.
    slow.timeout_s = 1;
    EXPECT_EQ(kvxtest::run_child([] { ::pause(); }, slow).status, 128 + SIGALRM);
}

// None of a group runs before start(), which comes after every fork; each
// child's status and streams come back in order, buffered output flushed and
// the exit handlers left out.
TEST(HarnessTogether, StartTogetherAfterTheGateAndReportInOrder) {
    kvxtest::TempDir dir;
    const std::filesystem::path forked = dir.path() / "forked";
    // The constructor forks the children and returns while they wait. Each body runs in its own
    // copy of the process, so only files, streams and the return value reach the test.
    kvxtest::Together group(4, [&](int k) {
        kvxtest::write_file(dir.path() / std::to_string(k), "");
        // Would add its text to the child's output if the child ended through exit(). The
        // comparison of out below shows that it does not.
        std::atexit([] { std::printf(" and the handler"); });
        std::printf("child %d", k);
        std::fprintf(stderr, "e%d", k);
        // The parent writes this file once the constructor has returned, so 10 + k means the body
        // ran after all the forks and 1 means it ran too soon.
        return std::filesystem::exists(forked) ? 10 + k : 1;
    });
    kvxtest::write_file(forked, "");
    ::usleep(200 * 1000);
    // A child let through early has had 200 ms to leave its numbered file. Without that delay the
    // check could pass just because the child had not got so far.
    EXPECT_EQ(kvxtest::WorkZone::list(dir.path()), std::vector<std::string>{"forked"}) << "a child ran before start()";
    group.start();
    const std::vector<kvxtest::RunResult>& r = group.wait();
    EXPECT_EQ(kvxtest::statuses(r), (std::vector<int>{10, 11, 12, 13}));
    ASSERT_EQ(r.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r[static_cast<std::size_t>(k)].out, "child " + std::to_string(k));
        EXPECT_EQ(r[static_cast<std::size_t>(k)].err, "e" + std::to_string(k));
    }
    // Compares addresses: wait() hands out a reference to results the group keeps, so r must not
    // be used once the group is gone.
    EXPECT_EQ(&group.wait(), &r) << "a second wait gives the same results";
    EXPECT_EQ(kvxtest::WorkZone::list(dir.path()), (std::vector<std::string>{"0", "1", "2", "3", "forked"}));
}

TEST(HarnessTogether, SetupSignalsAndGroupsThatGoUnwaited) {
    kvxtest::ChildSetup setup;
    setup.env = kvxtest::Env{{"ONLY", "this"}};
    // Each child gets the whole input: both read this same line instead of sharing one stream.
    setup.input = "line one\n";
    const auto r = kvxtest::run_together(2, [](int) {
        char buf[64] = {};
        std::printf("%s|%s", std::getenv("ONLY"), std::fgets(buf, sizeof buf, stdin));
        return 0;
    }, setup);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].out, "this|line one\n");
    EXPECT_EQ(r[1].out, "this|line one\n");

    kvxtest::Together paused(2, [](int) {
        ::pause();
        return 0;
    });
    // The default action of both signals ends a child whether or not it has reached pause(), so no
    // delay is needed before kill().
    paused.start();
    paused.kill(0, SIGTERM);
    paused.kill(1, SIGKILL);
    EXPECT_EQ(kvxtest::statuses(paused.wait()), (std::vector<int>{128 + SIGTERM, 128 + SIGKILL}));

    // A group that goes unstarted: its bodies never run and its children
    // are reaped.
    kvxtest::TempDir dir;
    {
        // Destroyed at the end of the block without start(). A body that ran would leave its file
        // in dir, which outlives the group so that it can be listed.
        kvxtest::Together unstarted(3, [&](int k) {
            kvxtest::write_file(dir.path() / std::to_string(k), "");
            return 0;
        });
    }
    EXPECT_EQ(kvxtest::WorkZone::list(dir.path()), std::vector<std::string>{});
    // waitpid gives -1 when the process has no children at all, and 0 when one still runs. It
    // looks at the whole process, so the groups above must have been reaped as well.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child left behind";
}

// Children of another group, forked while a gate is closed, do not hold it
// open: the first group starts while the second still waits.
TEST(HarnessTogether, AGateOpensWhileOtherGroupsWait) {
    kvxtest::ChildSetup bounded;
    bounded.timeout_s = 5;
    kvxtest::Together first(2, [](int) { return 0; }, bounded);
    kvxtest::Together second(2, [](int) { return 0; }, bounded);
    // There is no start() here: wait() has to open the gate itself for the bodies to return 0.
    EXPECT_EQ(kvxtest::statuses(first.wait()), (std::vector<int>{0, 0}));
    EXPECT_EQ(kvxtest::statuses(second.wait()), (std::vector<int>{0, 0}));
}

TEST(HarnessPrograms, ExactEnvironmentAndChains) {
    kvxtest::WorkZone wz;
    // env stands for a program: it prints its environment.
    const kvxtest::RunResult r = kvxtest::run_program("/usr/bin/env", {{"A", "1"}}, wz.root.path());
    EXPECT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out.find("A=1\n"), 0u) << r.out;
    EXPECT_NE(r.out.find("PATH=/usr/bin:/bin\n"), std::string::npos) << "PATH is added when absent";
    EXPECT_EQ(r.out.find("HOME="), std::string::npos) << "nothing else is inherited";

    // A chain stops at the first step that does not exit with 0.
    const auto steps = kvxtest::run_chain({"/bin/true", "/bin/false", "/bin/true"}, wz);
    // The results hold the steps that ran, the failing one included, so the third program has no
    // entry.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].result.status, 0);
    EXPECT_EQ(steps[1].program, "/bin/false");
    EXPECT_EQ(steps[1].result.status, 1);
}

TEST(HarnessTrees, WorkZoneLayout) {
    // Declared outside the block because the path is needed after the WorkZone has been destroyed.
    std::string root;
    {
        kvxtest::WorkZone wz;
        root = wz.root.str();
        EXPECT_EQ(kvxtest::WorkZone::list(wz.root.path()), (std::vector<std::string>{"home", "tmp", "zone"}));
        EXPECT_EQ(kvxtest::read_file(wz.home / "config" / "environ.cfg"), "");
        EXPECT_EQ(wz.env.at("KVXTMPDIR"), wz.tmp.string());
        EXPECT_EQ(wz.env.size(), 4u);
        ::setenv("KVXZONE", "elsewhere", 1);
        ::setenv("KVXLANG", "kept", 1);
        // Has to replace the value KVXZONE was given above, not just fill in variables that are
        // absent.
        wz.export_env();
        EXPECT_STREQ(std::getenv("KVXZONE"), wz.zone.c_str());
        EXPECT_STREQ(std::getenv("ENVPATH"), (wz.home / "config").c_str());
        EXPECT_STREQ(std::getenv("KVXLANG"), "kept") << "the variables env does not name stay";
        // The environment belongs to the whole test process, so later tests would otherwise see
        // paths of a deleted tree.
        for (const char* v : {"KVXHOME", "KVXZONE", "KVXTMPDIR", "ENVPATH", "KVXLANG"}) ::unsetenv(v);
        kvxtest::write_file(wz.zone_file("deep/er/file"), "x");
        // With read permission alone an ordinary user can neither enter the directory nor delete
        // what is in it, so the destructor has to widen the permissions before it removes the
        // tree.
        std::filesystem::permissions(wz.zone / "deep", std::filesystem::perms::owner_read);
    }
    EXPECT_FALSE(std::filesystem::exists(root)) << "removed, read-only parts included";
    EXPECT_EQ(kvxtest::crlf("a\nb\n"), "a\r\nb\r\n");
    EXPECT_EQ(kvxtest::lib_path("/t/x"), "\\t\\x");
}

}  // namespace
