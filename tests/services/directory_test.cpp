/*
 * Exercises wildcard matching, directory listings, file lookup, separator clean-up and directory
 * creation on real temporary directories. Expectations come as tables of arguments and results or
 * as short call sequences, with host paths put in '\' form by lib where needed. A listing runs
 * from dir_open through dir_next until null to dir_close. The library form and the current
 * directory belong to the whole process, so a test that changes either puts it back.
 */
#include "services/directory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;

// The libraries' form of a host path ('\' separators).
std::string lib(const fs::path& p) { return kvxtest::lib_path(p); }

// Switches the matcher's form for one scope. The old form is read in the member initialiser, which
// runs before the constructor body sets the new one; the destructor restores it even when an
// ASSERT leaves the test early.
struct FormGuard {
    plat::LibraryForm saved = plat::library_form();
    explicit FormGuard(plat::LibraryForm f) { plat::set_library_form(f); }
    ~FormGuard() { plat::set_library_form(saved); }
};

// Both forms share this row type because they can disagree on the same pair: "*ab" matches "aab"
// in the current form and not in the older one.
struct MatchCase {
    const char* pattern;
    const char* name;
    bool case_sensitive;
    bool expected;
};

// In "*ab" on "aab" the star first stands for nothing, 'b' then meets the second 'a', and the
// match succeeds only once the star is widened to one character. The row with eight stars has no
// 'b' in its name, so trying each possible split would take a huge number of steps to fail.
TEST(Directory, WildcardMatchCurrentForm) {
    FormGuard form(plat::LibraryForm::Current);
    const MatchCase cases[] = {
        {"*.CFG", "environ.cfg", false, true},
        {"*.CFG", "environ.cfg", true, false},
        {"*.cfg", "environ.cfg", true, true},
        {"a?c", "abc", true, true},
        {"a?c", "ac", true, false},
        {"*", "", true, true},
        {"", "", true, true},
        {"", "a", true, false},
        {"a", "", true, false},
        {"*a", "a", true, true},           // '*' may stand for nothing
        {"a*b*c", "aXXbYYc", true, true},
        {"a*b*c", "aXXbYY", true, false},
        {"*ab", "aab", true, true},        // needs back-tracking
        {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true, false},
        {"outil?.*", "OUTIL1.PAR", false, true},
        {"?", "", true, false},
        {"**", "x", true, true},
        {"ab*", "ab", true, true},
        {"[a]", "[a]", true, true},        // no character classes
        {"#", "5", true, false},           // '#' is literal here
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(svc::wildcard_match(c.pattern, c.name, c.case_sensitive), c.expected)
            << c.pattern << " / " << c.name << " cs=" << c.case_sensitive;
    // A null pattern or name counts as a match, unlike an empty one: "" against "a" is false in
    // the table above.
    EXPECT_TRUE(svc::wildcard_match(nullptr, "x", true));
    EXPECT_TRUE(svc::wildcard_match("x", nullptr, true));
}

// A choice made by the star is final here. For "*c" on "abcbc" it ends at the first 'c', and the
// remaining "bc" has no pattern left to match, so the result is false.
TEST(Directory, WildcardMatchOlderForm) {
    FormGuard form(plat::LibraryForm::Older);
    const MatchCase cases[] = {
        {"*.CFG", "environ.cfg", true, true},   // case always ignored
        {"a?c", "abc", true, true},
        {"a?c", "ac", false, false},
        {"outil#.par", "outil12.par", false, true},
        {"outil#.par", "outil.par", false, false},  // one digit at least
        {"outil#", "outil12x", false, false},
        {"a##b", "a#b", false, true},               // doubled: a literal '#'
        {"a##b", "a1b", false, false},
        {"*b", "ab", false, true},
        {"*b", "b", false, false},                  // '*' inside: one character at least
        {"*b", "bb", false, false},                 // equal at once fails
        {"a*", "a", false, true},                   // pending star at the end
        {"a*", "abc", false, true},
        {"*#.dat", "x12.dat", false, true},
        {"*#.dat", "12.dat", false, false},         // '#' after '*' needs a non-digit first
        {"*c", "abc", false, true},
        {"*c", "abcbc", false, false},              // the first later occurrence is taken
        {"*ab", "aab", false, false},               // no back-tracking
        {"abc", "ab", false, false},                // the name ends first
        {"ab", "abc", false, false},
        {"", "", false, true},
        {"*", "", false, true},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(svc::wildcard_match(c.pattern, c.name, c.case_sensitive), c.expected)
            << c.pattern << " / " << c.name;
}

// Reads the listing to its end and copies each name, so the result stays valid after dir_close.
// Sorting by byte value makes the order independent of the file system and puts "B.DAT" before
// "a.dat".
std::vector<std::string> all_names(svc::dir_listing* l) {
    std::vector<std::string> v;
    while (const char* n = svc::dir_next(l)) v.emplace_back(n);
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Directory, ListingWithPatternsAndPrefixes) {
    kvxtest::TempDir t;
    kvxtest::write_file(t.path() / "a.dat", "1");
    kvxtest::write_file(t.path() / "B.DAT", "2");
    kvxtest::write_file(t.path() / "c.txt", "3");
    fs::create_directory(t.path() / "sub.dat");
    std::string d = lib(t.path());

    svc::dir_listing* l = svc::dir_open(d + "\\*.dat");
    ASSERT_NE(l, nullptr);
    // The three are a.dat, B.DAT and the directory sub.dat: case is ignored and directories are
    // listed like files.
    EXPECT_EQ(svc::dir_count(l), 3);
    EXPECT_EQ(l->capacity, 50);
    EXPECT_THAT(all_names(l), ::testing::ElementsAre(d + "\\B.DAT", d + "\\a.dat", d + "\\sub.dat"));
    EXPECT_EQ(svc::dir_next(l), nullptr);
    EXPECT_EQ(svc::dir_close(l), 0);

    // "." and ".." are entries like the others.
    l = svc::dir_open("  " + d + "\\*");
    // Blanks before the pattern are skipped. The six are the four entries made above plus the two
    // dot entries.
    EXPECT_EQ(svc::dir_count(l), 6);
    svc::dir_close(l);

    // Without '\' the current directory is listed and names are bare.
    fs::path saved = fs::current_path();
    fs::current_path(t.path());
    l = svc::dir_open("*.TXT");
    EXPECT_THAT(all_names(l), ::testing::ElementsAre("c.txt"));
    svc::dir_close(l);
    fs::current_path(saved);

    // Empty pattern: empty listing of capacity 0; unreadable directory: capacity 50.
    l = svc::dir_open(" \t ");
    // A blank pattern still yields a listing to be closed, with count 0 rather than the -1 of a
    // null listing.
    EXPECT_EQ(svc::dir_count(l), 0);
    EXPECT_EQ(l->capacity, 0);
    svc::dir_close(l);
    l = svc::dir_open(d + "\\missing\\*.*");
    EXPECT_EQ(svc::dir_count(l), 0);
    EXPECT_EQ(l->capacity, 50);
    EXPECT_EQ(svc::dir_next(l), nullptr);
    svc::dir_close(l);

    EXPECT_EQ(svc::dir_count(nullptr), -1);
    EXPECT_EQ(svc::dir_next(nullptr), nullptr);
    EXPECT_EQ(svc::dir_close(nullptr), -1);
}

// Room is added fifty entries at a time: 120 names pass 50 and 100 and end at a capacity of 150.
// The pattern keeps the two dot entries out of the count.
TEST(Directory, ListingGrowsInStepsOfFifty) {
    kvxtest::TempDir t;
    for (int i = 0; i < 120; ++i) kvxtest::write_file(t.path() / ("f" + std::to_string(i) + ".x"), "");
    svc::dir_listing* l = svc::dir_open(lib(t.path()) + "\\f*.x");
    EXPECT_EQ(svc::dir_count(l), 120);
    EXPECT_EQ(l->capacity, 150);
    EXPECT_EQ(all_names(l).size(), 120u);
    svc::dir_close(l);
}

TEST(Directory, FileExistsIgnoresCaseAndAcceptsWildcards) {
    kvxtest::TempDir t;
    kvxtest::write_file(t.path() / "Environ.Cfg", "x");
    fs::create_directory(t.path() / "Data");
    std::string d = lib(t.path());
    struct Case {
        std::string path;
        bool expected;
    } cases[] = {
        {d + "\\Environ.Cfg", true},
        {d + "\\ENVIRON.CFG", true},
        {d + "\\environ.cfg", true},
        {d + "\\*.cfg", true},
        {d + "\\*.dat", false},
        {d + "\\data", true},              // directories count
        {d + "\\nothing", false},
        {d + "\\missing\\environ.cfg", false},
        {t.str() + "/Environ.Cfg", false}, // '/' is not split on: a bare name in the current directory
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(svc::file_exists(c.path), c.expected) << c.path;

    // '#' is a digit run only for the older matcher.
    kvxtest::write_file(t.path() / "outil12.par", "x");
    EXPECT_FALSE(svc::file_exists(d + "\\outil#.par"));
    // Stays in force to the end of the test, so both lookups below use the older matcher, where
    // '#' takes the run "12".
    FormGuard older(plat::LibraryForm::Older);
    EXPECT_TRUE(svc::file_exists(d + "\\OUTIL#.PAR"));
    EXPECT_TRUE(svc::file_exists(d + "\\outil12.par"));
}

TEST(Directory, SeparatorsAndDirectoryTests) {
    // Each run of '/' and '\' in any mix shrinks to one '\', and a trailing separator is kept.
    EXPECT_EQ(svc::normalize_separators("a//b\\/\\c/"), "a\\b\\c\\");
    EXPECT_EQ(svc::normalize_separators("\\\\x"), "\\x");
    char buf[6];
    EXPECT_EQ(svc::normalize_separators("a//b", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "a\\b");
    // Six characters need seven bytes with the terminator. On overflow the buffer is emptied
    // instead of holding a cut path.
    EXPECT_EQ(svc::normalize_separators("abcdef", buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");

    kvxtest::TempDir t;
    kvxtest::write_file(t.path() / "file", "x");
    EXPECT_TRUE(svc::is_directory(lib(t.path())));
    EXPECT_TRUE(svc::dir_exists(t.str() + "//"));
    EXPECT_FALSE(svc::dir_exists(t.str() + "/file"));
    EXPECT_FALSE(svc::dir_exists(t.str() + "/" + std::string(5000, 'x')));

    EXPECT_EQ(svc::make_dir(t.str() + "//one"), 0);
    EXPECT_TRUE(fs::is_directory(t.path() / "one"));
    EXPECT_EQ(svc::make_dir(t.str() + "/one"), 0);  // already there
    EXPECT_EQ(svc::create_dir(lib(t.path() / "file")), -1);  // a file is in the way
    // create_dir makes one level only; missing parents are the work of make_dir_all.
    EXPECT_EQ(svc::create_dir(lib(t.path() / "no" / "parent")), -1);
}

TEST(Directory, CurrentDirName) {
    kvxtest::TempDir t;
    fs::create_directory(t.path() / "leafname");
    fs::path saved = fs::current_path();
    fs::current_path(t.path() / "leafname");
    char buf[128];
    const char* leaf = svc::current_dir_name(buf, sizeof buf);
    // Restored before the ASSERT, which could otherwise return with the process still inside
    // leafname.
    fs::current_path(saved);
    ASSERT_NE(leaf, nullptr);
    EXPECT_STREQ(leaf, "leafname");
    // canonical resolves links in the temporary path, as the system does for the current
    // directory. The 128 bytes hold 127 characters and the terminator, so a longer path is cut
    // there.
    EXPECT_EQ(std::string(buf), lib(fs::canonical(t.path() / "leafname")).substr(0, 127));
}

TEST(Directory, MakeDirAll) {
    kvxtest::TempDir t;
    std::string d = lib(t.path());
    kvxtest::write_file(t.path() / "plain", "x");

    // Existing: 0, nothing created.
    EXPECT_EQ(svc::make_dir_all(d), 0);
    EXPECT_EQ(kvxtest::WorkZone::list(t.path()).size(), 1u);

    // Missing parents, mixed separators, trailing separator.
    EXPECT_EQ(svc::make_dir_all(t.str() + "/a//b\\c/"), 0);
    EXPECT_TRUE(fs::is_directory(t.path() / "a" / "b" / "c"));
    EXPECT_EQ(svc::make_dir_all(d + "\\a\\b\\c\\d"), 0);
    EXPECT_TRUE(fs::is_directory(t.path() / "a" / "b" / "c" / "d"));

    // A long temporary directory, far beyond the old 128-character buffer.
    std::string deep = d;
    while (deep.size() < 400) deep += "\\segment_of_a_long_temporary_directory";
    // Each added component has 37 characters, within the usual limit for one name, so only the
    // length of the whole path is put to the test.
    EXPECT_EQ(svc::make_dir_all(deep), 0);
    EXPECT_TRUE(svc::dir_exists(deep));

    // A parent that is a regular file cannot hold directories.
    EXPECT_EQ(svc::make_dir_all(d + "\\plain\\x\\y"), -1);
    EXPECT_EQ(svc::make_dir_all(d + "\\plain"), -1);
    EXPECT_TRUE(fs::is_regular_file(t.path() / "plain"));

    // Too long for the system: an error, not an overrun.
    EXPECT_EQ(svc::make_dir_all(d + "\\" + std::string(5000, 'z')), -1);
    EXPECT_EQ(svc::make_dir_all(""), -1);

    // A relative path creates its first component too.
    fs::path saved = fs::current_path();
    fs::current_path(t.path());
    EXPECT_EQ(svc::make_dir_all("rel\\x\\y"), 0);
    fs::current_path(saved);
    EXPECT_TRUE(fs::is_directory(t.path() / "rel" / "x" / "y"));
}

} // namespace
