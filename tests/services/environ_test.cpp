/*
 * Checks where a configuration variable's value comes from, how the temporary directory is chosen
 * and how configuration tables are filled. Each test builds a Tree before its first lookup,
 * because the first getvar loads the files. For TMP the tests follow three places: the id in the
 * zone's workzone.num, the shared counter and the directory made under KVXTMP. Fatal errors end
 * the process, so they are provoked in a child or recorded by HookCapture, under which the call
 * returns.
 */
#include "services/environ.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "config_support.hpp"
#include "kvxtest.hpp"
#include "services/lock.hpp"

namespace {

using kvxtest::HookCapture;
using cfgtest::lib;
using cfgtest::Tree;
namespace fs = std::filesystem;

// Null becomes "(none)", so an undefined variable can be compared as a string and still differs
// from an empty one.
std::string value(const char* name) {
    const char* v = svc::getvar(name);
    return v ? v : "(none)";
}

// The files are merged from the back of the ENV list: home, then env2, then env1. Each later file
// replaces plain values, which leaves ORDER at "env1", while '+' values add to what is there,
// which gives LIST its order "h;e2;e1".
TEST(Environ, LoadOrderLetsTheFirstDirectoryWin) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"ORDER", "env1"},         {"LIST", "h;e2;e1"},  // '+' values: home, then env2, then env1
        {"ONLY1", "one"},          {"ONLY2", "two"},     {"HOMEONLY", "home value"},
        {"WINDOWS", "1"},          {"PC", "1"},          {"PC_SEEN", "yes"},
        {"WIN_SEEN", "(none)"},  // conditions of the home file see only the environment
        {"AFTER_ENV2", "yes"},     {"HASH", "a#b"},      {"NOWHERE", "(none)"},
    };
    for (const Case& c : cases) EXPECT_EQ(value(c.name), c.value) << c.name;
    EXPECT_STREQ(svc::getpath("ENV"), "$KVXHOME/../env1;$KVXHOME/../env2");
    EXPECT_TRUE(hooks.m.errors.empty());
    EXPECT_TRUE(hooks.m.fatals.empty());
}

TEST(Environ, HomeInTheListIsNotMergedTwice) {
    Tree tree;
    // KVXHOME and the list name the home directory with other separators.
    tree.set("KVXHOME", tree.path("home").string() + "//");
    tree.set("ENVPATH", tree.path("home").string() + "/config/ " + tree.path("env1").string() + " , " +
                            tree.path("env2").string());
    EXPECT_EQ(value("ORDER"), "env1");
    // A second merge of the home file would add another "h".
    EXPECT_EQ(value("LIST"), "h;e2;e1");
    tree.set("ENVPATH", tree.path("env1").string() + ";" + tree.path("home").string() + "\\config");
    // Without the reset the tables loaded for the first list would still answer.
    svc::environ_reset_for_tests();
    EXPECT_EQ(value("ORDER"), "env1");
    EXPECT_EQ(value("LIST"), "h;e1");
}

TEST(Environ, HomeFileIsNamedFromKvxhomeAsItStands) {
    // One trailing separator of KVXHOME is dropped; the rest keeps its own
    // spelling in the traces, the origins and the fatal texts.
    for (const char* trailing : {"", "/", "\\"}) {
        Tree tree;
        std::string home = tree.path("home").string();
        tree.set("KVXHOME", home + trailing);
        // Only the part added to KVXHOME uses '\'; the separators of the host path in front of it
        // stay '/'.
        std::string file = home + "\\config\\environ.cfg";
        HookCapture hooks(HookCapture::All);
        EXPECT_EQ(value("ORDER"), "env1") << trailing;
        EXPECT_NE(std::find(hooks.m.traces.begin(), hooks.m.traces.end(),
                            "loading configuration file '" + file + "'"),
                  hooks.m.traces.end())
            << trailing;
        std::string origin;
        svc::var_origin(origin, "X", svc::getvar("X"));
        EXPECT_EQ(origin, "from '" + file + "' line 5") << trailing;
        EXPECT_TRUE(hooks.m.fatals.empty());
    }
    Tree tree;
    std::string home = tree.path("home").string();
    fs::remove(tree.path("home/config/environ.cfg"));
    HookCapture hooks(HookCapture::All);
    // With the hooks in place the fatal message is recorded and the lookup returns null instead of
    // ending the process.
    EXPECT_EQ(svc::getvar("ORDER"), nullptr);
    ASSERT_FALSE(hooks.m.fatals.empty());
    EXPECT_EQ(hooks.m.fatals[0], "Error loading '" + home + "\\config\\environ.cfg'\n");
}

TEST(Environ, EnvironmentComesFirst) {
    Tree tree;
    tree.set("ORDER", "from env");
    tree.set("CFGPATH", "a;b");
    EXPECT_EQ(value("ORDER"), "from env");
    std::string origin;
    svc::var_origin(origin, "ORDER", svc::getvar("ORDER"));
    EXPECT_EQ(origin, "from environment");
    // A path is looked up under its name with PATH added, so "CFG" is answered by CFGPATH.
    svc::path_origin(origin, "CFG", svc::getpath("CFG"));
    EXPECT_EQ(origin, "from environment 'CFGPATH'");
    svc::var_origin(origin, "ONLY1", svc::getvar("ONLY1"));
    // The directory comes from "$KVXHOME/../env1" in the list: expanded and put in '\' form, but
    // with ".." left in place.
    EXPECT_EQ(origin, "from '" + lib(tree.path("home")) + "\\..\\env1\\environ.cfg' line 5");
    svc::var_origin(origin, "WINDOWS", svc::getvar("WINDOWS"));
    EXPECT_EQ(origin, "set by program");
}

TEST(Environ, MissingConfigurationIsFatal) {
    struct Case {
        const char* what;
        const char* message;
    };
    const Case cases[] = {
        {"no KVXHOME", "The environment variable 'KVXHOME' is not defined"},
        {"no home file", "Error loading '"},
        {"no ENV list", "Error loading 'environ.cfg' files"},
    };
    for (const Case& c : cases) {
        Tree tree;
        std::string w = c.what;
        if (w == "no KVXHOME") plat::unset_env("KVXHOME");
        if (w == "no home file") fs::remove(tree.path("home/config/environ.cfg"));
        // This home file can be loaded but sets no ENV list, so the failure comes one step later
        // than for a missing file.
        if (w == "no ENV list") kvxtest::write_file(tree.path("home/config/environ.cfg"), "[var]\nA = 1\n");
        // No HookCapture here, since it would keep the process alive. EXPECT_EXIT runs the lookup
        // in a child, checks its exit status and searches its error output for the message as a
        // pattern.
        EXPECT_EXIT(svc::getvar("ORDER"), testing::ExitedWithCode(255), c.message) << c.what;
    }
}

TEST(TemporaryDirectory, FromKvxtmpdirAsItStands) {
    Tree tree;
    std::string dir = tree.path("not/there").string();
    tree.set("KVXTMPDIR", dir);
    EXPECT_EQ(value("TMP"), dir);
    EXPECT_FALSE(fs::exists(dir));
    std::string origin;
    svc::var_origin(origin, "TMP", svc::getvar("TMP"));
    EXPECT_EQ(origin, "from environment variable KVXTMPDIR");
}

TEST(TemporaryDirectory, FromTheZoneId) {
    Tree tree;
    kvxtest::write_file(tree.path("zone/workzone.num"), "0000abcd  \r\n");
    EXPECT_EQ(value("TMP"), lib(tree.path("tmproot")) + "\\0000abcd");
    EXPECT_TRUE(fs::is_directory(tree.path("tmproot/0000abcd")));
    // A zone that has an id takes no new one, so the counter keeps its starting value.
    EXPECT_EQ(kvxtest::read_file(tree.path("conf/workzone.num")), "0000001a\n");
    std::string origin;
    svc::var_origin(origin, "TMP", svc::getvar("TMP"));
    EXPECT_EQ(origin, "set by program");
}

// The counter is hexadecimal: 0000001a plus one gives 0000001b. The new id is written to the
// counter and to the zone's own file, the directory is named after it, and the lock file is gone
// at the end.
TEST(TemporaryDirectory, FromTheCounter) {
    Tree tree;
    std::string expected = lib(tree.path("tmproot")) + "\\0000001b";
    EXPECT_EQ(value("TMP"), expected);
    EXPECT_EQ(kvxtest::read_file(tree.path("conf/workzone.num")), "0000001b\n");
    EXPECT_EQ(kvxtest::read_file(tree.path("zone/workzone.num")), "0000001b\n");
    EXPECT_TRUE(fs::is_directory(tree.path("tmproot/0000001b")));
    EXPECT_FALSE(fs::exists(tree.path("conf/workzone.lck")));
    // Stable for the process; re-created when it disappears.
    fs::remove(tree.path("tmproot/0000001b"));
    // The second lookup makes the directory again under the same id; a second step of the counter
    // would show as 0000001c.
    EXPECT_EQ(value("TMP"), expected);
    EXPECT_TRUE(fs::is_directory(tree.path("tmproot/0000001b")));
    EXPECT_EQ(kvxtest::read_file(tree.path("conf/workzone.num")), "0000001b\n");
    // "$TMP/x" expands through it.
    char buf[256] = "$TMP/journal";
    EXPECT_EQ(svc::expand_path_c(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), expected + "\\journal");
}

TEST(TemporaryDirectory, ALongZonePathKeepsItsId) {
    Tree tree;
    fs::path zone = tree.path("zone") / std::string(130, 'z');
    fs::create_directories(zone);
    tree.set("KVXZONE", zone.string());
    kvxtest::write_file(zone / "workzone.num", "0000abcd\n");
    // If the long path were cut, the id file would be missed and the counter would hand out
    // 0000001b.
    EXPECT_EQ(value("TMP"), lib(tree.path("tmproot")) + "\\0000abcd");
    EXPECT_EQ(kvxtest::read_file(tree.path("conf/workzone.num")), "0000001a\n");
}

// The id becomes a directory name under KVXTMP, so "../../elsewhere" would lead out of it. These
// contents are treated like no id at all: "123456789" is refused for its ninth digit, the counter
// moves from 1a to 1b, and the new id replaces the old contents of the zone's file.
TEST(TemporaryDirectory, ZoneIdsOtherThanHexDigitsAreNotUsed) {
    for (const char* id : {"../../elsewhere", "123456789", "", "12 34", "/abs"}) {
        Tree tree;
        kvxtest::write_file(tree.path("zone/workzone.num"), std::string(id) + "\n");
        EXPECT_EQ(value("TMP"), lib(tree.path("tmproot")) + "\\0000001b") << id;
        EXPECT_EQ(kvxtest::read_file(tree.path("zone/workzone.num")), "0000001b\n") << id;
    }
}

TEST(TemporaryDirectory, CounterUnderTheHomeWithoutKvxconf) {
    Tree tree;
    plat::unset_env("KVXCONF");
    fs::create_directories(tree.path("home/client/kvxconf"));
    kvxtest::write_file(tree.path("home/client/kvxconf/workzone.num"), "garbage\n");
    HookCapture hooks(HookCapture::All);
    EXPECT_EQ(value("TMP"), lib(tree.path("tmproot")) + "\\00000001");  // unreadable counts as 0
    EXPECT_EQ(kvxtest::read_file(tree.path("home/client/kvxconf/workzone.num")), "00000001\n");
    // The missing KVXCONF is reported once as an error, and the counter is then sought below the
    // home directory.
    EXPECT_EQ(hooks.m.errors, std::vector<std::string>{"Undefined variable : '$KVXCONF'"});
}

TEST(TemporaryDirectory, FatalCases) {
    struct Case {
        const char* what;
        const char* message;
    };
    const Case cases[] = {
        {"no KVXZONE", "KVXZONE is not defined"},
        {"no counter", "Error reading '"},
    };
    for (const Case& c : cases) {
        Tree tree;
        std::string w = c.what;
        if (w == "no KVXZONE") plat::unset_env("KVXZONE");
        if (w == "no counter") fs::remove(tree.path("conf/workzone.num"));
        EXPECT_EXIT(svc::getvar("TMP"), testing::ExitedWithCode(255), c.message) << c.what;
    }
    // KVXTMP undefined: no directory, nothing kept.
    Tree tree;
    plat::unset_env("KVXTMP");
    HookCapture hooks(HookCapture::All);
    EXPECT_EQ(svc::getvar("TMP"), nullptr);
    EXPECT_EQ(hooks.m.errors, std::vector<std::string>{"Undefined variable : '$KVXTMP'"});
}

TEST(TemporaryDirectory, SixteenZonesStartingAtOnceGetDistinctIds) {
    Tree tree;
    constexpr int N = 16;
    for (int i = 0; i < N; ++i) fs::create_directories(tree.path("zones/z" + std::to_string(i)));
    // Each zone runs in its own process, so KVXZONE can differ between them while all share one
    // counter. The results come back through files, because a child's memory is not seen here.
    const auto runs = kvxtest::run_together(N, [&](int i) {
        const fs::path zone = tree.path("zones/z" + std::to_string(i));
        plat::set_env("KVXZONE", zone.string().c_str());
        const char* tmp = svc::getvar("TMP");
        if (!tmp) return 2;
        kvxtest::write_file(zone / "result", tmp);
        return 0;
    });
    for (const kvxtest::RunResult& r : runs) EXPECT_TRUE(kvxtest::exited(r, 0));
    std::set<std::string> dirs;
    for (int i = 0; i < N; ++i) {
        fs::path zone = tree.path("zones/z" + std::to_string(i));
        std::string d = kvxtest::read_file(zone / "result");
        dirs.insert(d);
        std::string id = kvxtest::read_file(zone / "workzone.num");
        EXPECT_EQ(d, lib(tree.path("tmproot")) + "\\" + id.substr(0, 8));
    }
    EXPECT_EQ(dirs.size(), static_cast<std::size_t>(N));
    // 0x1a is 26; with 16 ids handed out the counter stands at 42, which is 0x2a, so no step was
    // lost or repeated.
    EXPECT_EQ(kvxtest::read_file(tree.path("conf/workzone.num")), "0000002a\n");
    EXPECT_FALSE(fs::exists(tree.path("conf/workzone.lck")));
}

// The counter's directory is not writable while the counter file is: no
// lock can be made beside it, and handing an id out unlocked could give two
// zones one temporary directory. It is fatal, naming the lock file.
TEST(TemporaryDirectory, CounterThatCannotBeLockedIsFatal) {
    Tree tree;
    using fs::perms;
    const perms open_all = perms::all;
    const perms read_only = perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                            perms::others_read | perms::others_exec;
    fs::create_directories(tree.path("tmproot"));
    // The child may run as another user, who must be able to enter the tree and write to the zone
    // and to tmproot.
    for (const char* d : {"", "zone", "tmproot"}) fs::permissions(tree.path(d), open_all);
    fs::permissions(tree.path("conf/workzone.num"), open_all);
    fs::permissions(tree.path("conf"), read_only);
    constexpr int kNoSuchUser = 77;
    const kvxtest::RunResult r = kvxtest::run_child([&] {
        // The superuser writes into a read-only directory all the same.
        constexpr uid_t kNobody = 65534;
        // The group goes first: once the superuser's id is given up, the process may no longer
        // change its group.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(kNoSuchUser);
        const std::string counter = tree.path("conf/workzone.num").string();
        // The case stands only if the counter can be written and its directory cannot; otherwise
        // the child reports 77 and the test is skipped.
        if (access(counter.c_str(), W_OK) != 0 || access(tree.path("conf").c_str(), W_OK) == 0) _exit(kNoSuchUser);
        svc::getvar("TMP");
    });
    fs::permissions(tree.path("conf"), open_all);
    if (r.status == kNoSuchUser) GTEST_SKIP() << "no user to run as without write access to the counter's directory";
    EXPECT_TRUE(kvxtest::exited(r, 255));
    EXPECT_EQ(r.err, "Error creating '" + lib(tree.path("conf")) + "\\workzone.lck' file\n\n");
    // The failure comes before either file is written: the counter has not moved and the zone has
    // no id.
    EXPECT_EQ(kvxtest::read_file(tree.path("conf/workzone.num")), "0000001a\n");
    EXPECT_FALSE(fs::exists(tree.path("zone/workzone.num")));
}

// A lock left by a counter holder that has ended is taken over by one of the
// zones waiting for it; a directory in the lock's place, which no waiter can
// ever remove, is fatal instead of a wait without end.
TEST(TemporaryDirectory, StaleAndImpossibleCounterLocks) {
    // The timing holds for the whole process, so it is set before both blocks, also for the child
    // of EXPECT_EXIT, and set again at the end.
    svc::lock_set_timing(1, 1);
    {
        Tree tree;
        kvxtest::write_file(tree.path("conf/workzone.lck"), "12345\n");
        EXPECT_EQ(value("TMP"), lib(tree.path("tmproot")) + "\\0000001b");
        EXPECT_FALSE(fs::exists(tree.path("conf/workzone.lck")));
    }
    {
        Tree tree;
        fs::create_directory(tree.path("conf/workzone.lck"));
        EXPECT_EXIT(svc::getvar("TMP"), testing::ExitedWithCode(255), "Error creating '.*workzone.lck' file");
        EXPECT_TRUE(fs::is_directory(tree.path("conf/workzone.lck")));
    }
    svc::lock_set_timing(0, 0);
}

TEST(ConfigTables, ListAndFile) {
    Tree tree;
    kvxtest::write_file(tree.path("cfg_a/opt.cfg"), "[kinds]\nK1 = a\nK2 = a\n");
    kvxtest::write_file(tree.path("cfg_b/opt.cfg"), "[kinds]\nK1 = b\nK3 = b\n");
    // Both files are merged and the earlier directory wins for a shared key: K1 stays "a", while
    // K3 comes from cfg_b alone.
    EXPECT_EQ(svc::load_config_list("opt.cfg", tree.path("cfg_a").string() + ";" + tree.path("cfg_b").string()), 0);
    EXPECT_STREQ(svc::config_value("kinds", "K1"), "a");
    EXPECT_STREQ(svc::config_value("kinds", "K3"), "b");
    EXPECT_EQ(svc::config_value("other", "K1"), nullptr);
    EXPECT_EQ(svc::load_config_list("", "x"), 0);
    // The single file is read back with the config_file functions; with cfg_b as the only source,
    // K1 is "b".
    EXPECT_EQ(svc::load_config_file("opt.cfg", tree.path("cfg_b").string()), 0);
    // Entries are counted from 0, so 1 is the second line of the section, given as key and value
    // together.
    EXPECT_STREQ(svc::config_file_message("kinds", 1), "K3 = b");
    EXPECT_STREQ(svc::config_file_value("kinds", "K1"), "b");
    EXPECT_EQ(svc::load_config_file("none.cfg", tree.path("cfg_b").string()), -1);
    EXPECT_EQ(svc::free_config_list(), 0);
    EXPECT_EQ(svc::config_value("kinds", "K1"), nullptr);
}

} // namespace
