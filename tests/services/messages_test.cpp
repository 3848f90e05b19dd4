/*
 * Checks message tables: loading them from text files with sections and conditions, merging a
 * second file into a table, changing entries from the program and writing the result back. Most
 * tests make a Tree for their files and environment, then a HookCapture so that errors and fatals
 * are recorded and the calls return. A table goes from load_messages or new_messages through the
 * lookups to free_messages, except where a failed load has already released it. A merged parameter
 * refers to its previous version, and the lookup, trace and store tests all rest on that chain.
 */
#include "services/messages.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "config_support.hpp"
#include "kvxtest.hpp"

namespace {

using kvxtest::HookCapture;
using cfgtest::Tree;
namespace fs = std::filesystem;

std::string fixture(const char* name) { return kvxtest::data_path(std::string("config/messages/") + name).string(); }

// Reads until get_message gives null, which marks the end of the section. Comparing the whole list
// therefore also catches surplus entries, not just wrong ones.
std::vector<std::string> entries(const svc::msg_table* t, int i) {
    std::vector<std::string> out;
    for (int j = 0; const char* m = svc::get_message(t, i, j); ++j) out.emplace_back(m);
    return out;
}

TEST(Messages, ConditionsSelectLines) {
    struct Case {
        // Null leaves MSG_ON unset, which is not the same as the value "no".
        const char* on;
        const char* lang;
        std::vector<std::string> texts;
        std::size_t errors;  // "unknown variable" for the comparison on an unset MSG_ON
    };
    // The row with "no" still expects "on branch": a condition with just a name asks whether the
    // variable is set, not what it holds. Its value matters only to the comparison that selects
    // "never".
    const Case cases[] = {
        {"yes", "fr", {"first line", "   indented # not a comment", "on branch", "french", "//slash line"}, 0},
        {"yes", "en", {"first line", "   indented # not a comment", "on branch", "not french", "//slash line"}, 0},
        {nullptr,
         "fr",
         {"first line", "   indented # not a comment", "off branch", "nested in the else branch", "//slash line"},
         1},
        {"no",
         "fr",
         {"first line", "   indented # not a comment", "on branch", "french", "never", "//slash line"},
         0},
    };
    for (const Case& c : cases) {
        Tree tree;
        if (c.on) tree.set("MSG_ON", c.on);
        tree.set("MSG_LANG", c.lang);
        HookCapture hooks(HookCapture::All);
        svc::msg_table* t = svc::load_messages(nullptr, fixture("cond.msg"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(entries(t, 0), c.texts) << (c.on ? c.on : "(unset)") << " " << c.lang;
        // A repeated section name in a new table is a second section; the
        // first one is found.
        ASSERT_EQ(svc::section_count(t), 2);
        EXPECT_EQ(svc::find_section(t, "texts"), 0);
        EXPECT_EQ(entries(t, 1), std::vector<std::string>{"second section of the same name"});
        EXPECT_EQ(hooks.m.errors.size(), c.errors);
        EXPECT_TRUE(hooks.m.fatals.empty());
        svc::free_messages(t);
        // The rows share one environment, and the third one needs MSG_ON to be absent after two
        // rows that set it.
        plat::unset_env("MSG_ON");
        plat::unset_env("MSG_LANG");
    }
}

TEST(Messages, UnknownVariableWithOperatorIsReportedAndSkipped) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    fs::path p = tree.path("u.msg");
    kvxtest::write_file(p, "[s]\n/if MSG_NOPE == x\nskipped\n/endif\nkept\n");
    svc::msg_table* t = svc::load_messages(nullptr, p.string());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(entries(t, 0), std::vector<std::string>{"kept"});
    ASSERT_EQ(hooks.m.errors.size(), 1u);
    EXPECT_EQ(hooks.m.errors[0],
              "load_messages: file '" + p.string() + "' line 2, unknown variable : /if MSG_NOPE == x\n");
    svc::free_messages(t);
}

std::string nested(int depth) {
    std::string s = "[s]\n";
    for (int i = 0; i < depth; ++i) s += "/if MSG_ON\n";
    s += "deep\n";
    for (int i = 0; i < depth; ++i) s += "/endif\n";
    return s;
}

TEST(Messages, SyntaxErrorsEndTheLoad) {
    struct Case {
        std::string content;
        // Is -1 when the end of the file comes inside a condition that holds. Inside one that does
        // not hold, the last line read is named instead: section 1, condition 2, text 3.
        int line;
        std::string current;  // message of the current form
        std::string older;    // whole text of the older form (%s: path)
    };
    const Case cases[] = {
        {"[s]\n/else\n", 2, "'/else' without '/if'", "load_messages: file '%s', line 2: '/else' without '/if'\n"},
        {"[s]\n/endif\n", 2, "'/endif' without '/if'", "load_messages: file '%s', line 2: '/endif' without '/if'\n"},
        {"[s]\n/If MSG_ON\n/endif\n", 2, "Unknown keyword : '/If MSG_ON'",
         "load_messages: file '%s', line 2: Unknown keyword : '/If MSG_ON'\n"},
        {"[s]\n/if MSG_ON\nx\n", -1, "'/if' without '/endif' at end of file.",
         "load_messages: file '%s': '/if' without '/endif' at end of file.\n"},
        {"[s]\n/if MSG_OFF\nx\n", 3, "'/if' without '/endif'", "load_messages: file '%s', line 3 '/if' without '/endif'\n"},
        {"[s]\n/if MSG_ON is yes\n/endif\n", 2, "invalid condition: /if MSG_ON is yes",
         "load_messages: file '%s' line 2, invalid condition: /if MSG_ON is yes\n"},
        {nested(8), 9, "too many nested conditions: /if MSG_ON",
         "load_messages: file '%s' line 9, too many nested conditions: /if MSG_ON\n"},
    };
    // The cases run once for each form of the library, since the same mistake is worded
    // differently in the two.
    for (bool older : {false, true}) {
        for (const Case& c : cases) {
            Tree tree;
            // MSG_OFF is left unset, so the case that uses it reaches the end of the file while
            // skipping lines.
            tree.set("MSG_ON", "yes");
            plat::set_library_form(older ? plat::LibraryForm::Middle : plat::LibraryForm::Current);
            fs::path p = tree.path("bad.msg");
            kvxtest::write_file(p, c.content);
            HookCapture hooks(HookCapture::All);
            EXPECT_EQ(svc::load_messages(nullptr, p.string()), nullptr) << c.content;
            // A syntax error is reported twice: first the exact reason, then the failure of the
            // whole load. Both are seen only because the captured hook returns.
            ASSERT_EQ(hooks.m.fatals.size(), 2u) << c.content;
            std::string ps = p.string();
            if (older) {
                std::string first = c.older;
                // The path is known only at run time, so it is put in place of the marker here.
                first.replace(first.find("%s"), 2, ps);
                EXPECT_EQ(hooks.m.fatals[0], first);
                EXPECT_EQ(hooks.m.fatals[1], "fatal error loading file " + ps + "\n");
            } else {
                EXPECT_EQ(hooks.m.fatals[0],
                          "load_messages: file '" + ps + "', line " + std::to_string(c.line) + " : " + c.current);
                EXPECT_EQ(hooks.m.fatals[1], "load_messages: file '" + ps + "', line 0 : Error loading file.");
            }
            plat::unset_env("MSG_ON");
        }
    }
}

// Seven is the deepest nesting accepted, as the error cases above show eight being refused.
TEST(Messages, SevenNestedConditionsAreAccepted) {
    Tree tree;
    tree.set("MSG_ON", "yes");
    fs::path p = tree.path("seven.msg");
    kvxtest::write_file(p, nested(7));
    svc::msg_table* t = svc::load_messages(nullptr, p.string());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(entries(t, 0), std::vector<std::string>{"deep"});
    svc::free_messages(t);
    plat::unset_env("MSG_ON");
}

TEST(Messages, DefaultFatalHookEndsTheProcess) {
    Tree tree;
    fs::path p = tree.path("bad.msg");
    kvxtest::write_file(p, "[s]\n/else\n");
    // No HookCapture here, so the default hook stays in place and ends the child with code 255.
    EXPECT_EXIT(svc::load_messages(nullptr, p.string()), testing::ExitedWithCode(255),
                "line 2 : '/else' without '/if'");
}

TEST(Messages, MissingFileLeavesTheTableUnchanged) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    // A file that does not exist is not an error: the call returns the table it was given, null or
    // not, with nothing added and no fatal reported.
    EXPECT_EQ(svc::load_messages(nullptr, tree.path("none.msg").string()), nullptr);
    svc::msg_table* t = svc::new_messages();
    EXPECT_EQ(svc::load_messages(t, tree.path("none.msg").string()), t);
    EXPECT_EQ(svc::section_count(t), 0);
    EXPECT_TRUE(hooks.m.fatals.empty());
    svc::free_messages(t);
}

TEST(Messages, LongLinesAreReadInPieces) {
    // A line of exactly the maximum ends with its own line end, LF or CR LF:
    // no empty line is counted after it.
    for (const char* end : {"\n", "\r\n"}) {
        Tree tree;
        fs::path p = tree.path("long.msg");
        std::string longline(300, 'x');
        // A piece holds at most 254 characters, so the 300 become 254 + 46. The final line has no
        // line end and must still be read.
        kvxtest::write_file(p, "[s]\n" + longline + "\r\n" + std::string(254, 'y') + end + "last");
        svc::msg_table* t = svc::load_messages(nullptr, p.string());
        ASSERT_NE(t, nullptr);
        auto e = entries(t, 0);
        ASSERT_EQ(e.size(), 4u) << (end[0] == '\r' ? "CR LF" : "LF");
        EXPECT_EQ(e[0], std::string(254, 'x'));
        EXPECT_EQ(e[1], std::string(46, 'x'));
        EXPECT_EQ(e[2], std::string(254, 'y'));
        EXPECT_EQ(e[3], "last");
        std::string origin;
        EXPECT_EQ(svc::message_origin(origin, t, svc::get_message(t, 0, 3) + 2), 0);
        EXPECT_EQ(origin, "from '" + p.string() + "' line 5") << (end[0] == '\r' ? "CR LF" : "LF");
        svc::free_messages(t);
    }
}

TEST(Messages, ExistingFileThatCannotBeOpenedIsFatal) {
    Tree tree;
    fs::path p = tree.path("busy.msg");
    kvxtest::write_file(p, "[s]\nx\n");
    // No descriptor left for a while: the file is there but cannot be
    // opened. The path is written with '/' only, as a caller may give it.
    HookCapture hooks(HookCapture::All);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    // dup returns the lowest free descriptor number. With the limit set to that number no new file
    // can be opened, while those already open keep working.
    int next = dup(0);
    ASSERT_GE(next, 0);
    close(next);
    // Only the soft limit is lowered, since an ordinary process could not raise the hard one
    // again.
    struct rlimit low = old_limit;
    low.rlim_cur = static_cast<rlim_t>(next);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    svc::msg_table* t = svc::load_messages(nullptr, p.string());
    // Restored before the checks, so that nothing after the load runs short of descriptors.
    setrlimit(RLIMIT_NOFILE, &old_limit);
    EXPECT_EQ(t, nullptr);
    std::string expected = "load_messages: file '" + p.string() + "', line 0 : Error opening file - currently used?";
    // Only one fatal is expected: unlike a syntax error, a failed open is not followed by a second
    // message about the load.
    EXPECT_EQ(hooks.m.fatals, std::vector<std::string>{expected});
}

// base.cfg then add.cfg merged into it.
svc::msg_table* merged() {
    svc::msg_table* t = svc::load_messages(nullptr, fixture("base.cfg"));
    // Without this check the second load would get null and make a new table from add.cfg alone,
    // hiding the failure of the first.
    if (!t) return nullptr;
    return svc::load_messages(t, fixture("add.cfg"));
}

TEST(Messages, MergedValuesReferToTheirPreviousVersions) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    svc::msg_table* t = merged();
    ASSERT_NE(t, nullptr);
    int var = svc::find_section(t, "var");
    ASSERT_EQ(var, 0);
    // A single plus is replaced by the previous value, so "+;b" after "a" gives "a;b". NEW has no
    // earlier version and gets the null marker. A doubled plus stands for one real plus, as PLUS
    // shows.
    EXPECT_STREQ(svc::get_parameter(t, var, "KEY"), "a;b");
    EXPECT_STREQ(svc::get_parameter(t, var, "NEW"), "$(KVXNULL)");
    EXPECT_STREQ(svc::get_parameter(t, var, "PLUS"), "a+b");
    EXPECT_STREQ(svc::get_parameter(t, var, "OTHER"), "1");
    // Names are compared exactly, so a trailing blank makes a different name.
    EXPECT_EQ(svc::get_parameter(t, var, "OTHER "), nullptr);
    EXPECT_EQ(svc::get_parameter(t, var, "MISSING"), nullptr);
    EXPECT_EQ(svc::find_section(t, "more"), 1);
    // The entry keeps its place; its stored text holds the reference.
    std::string stored = svc::get_message(t, var, 0);
    // On merging, the plus becomes a plus with eight hex digits in parentheses that point to the
    // older entry. Only the length is compared, because the digits depend on where that entry is
    // stored.
    ASSERT_EQ(stored.size(), std::string("KEY = +(00000000);b").size());
    EXPECT_EQ(stored.substr(0, 8), "KEY = +(");

    // The lookups above leave traces too, so the list is emptied to count those of one call: one
    // line for the entry and one for each version it refers to.
    hooks.m.traces.clear();
    svc::get_parameter(t, var, "KEY");
    ASSERT_EQ(hooks.m.traces.size(), 2u);
    EXPECT_EQ(hooks.m.traces[0], "   - " + stored + " from '" + fixture("add.cfg") + "' line 2");
    // The prefix "KEY = +(" is eight characters long, so the digits start at index 8.
    std::string hex = stored.substr(8, 8);
    EXPECT_EQ(hooks.m.traces[1], "   " + hex + " -> KEY = a from '" + fixture("base.cfg") + "' line 2");

    // The program's own version refers to the merged one in turn.
    EXPECT_EQ(svc::set_parameter(t, var, "  KEY = +;c"), 0);
    EXPECT_STREQ(svc::get_parameter(t, var, "KEY"), "a;b;c");
    std::string origin;
    EXPECT_EQ(svc::message_origin(origin, t, svc::get_message(t, var, 0)), 0);
    EXPECT_EQ(origin, "set by program");
    // A literal is not stored in the table, so no origin is found, and the text left by the call
    // before must be cleared.
    const char* outside = "KEY";
    EXPECT_EQ(svc::message_origin(origin, t, outside), -1);
    EXPECT_EQ(origin, "");
    svc::free_messages(t);
}

TEST(Messages, NonParameterLineInAMergeEndsTheLoad) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    svc::msg_table* t = svc::load_messages(nullptr, fixture("base.cfg"));
    ASSERT_NE(t, nullptr);
    fs::path p = tree.path("junk.cfg");
    kvxtest::write_file(p, "[var]\njunk line\n");
    // The caller must not use or free t after this, unlike with a missing file, where the table
    // comes back unchanged.
    EXPECT_EQ(svc::load_messages(t, p.string()), nullptr);  // the table is released
    ASSERT_EQ(hooks.m.errors.size(), 1u);
    EXPECT_EQ(hooks.m.errors[0], "load_messages: file '" + p.string() +
                                     "', trying to modify a non-parameter message: [var] junk line\n");
    ASSERT_EQ(hooks.m.fatals.size(), 1u);
    EXPECT_EQ(hooks.m.fatals[0], "load_messages: file '" + p.string() + "', line 0 : Error loading file.");
}

TEST(Messages, SelfReferenceDoesNotLoop) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    // The string pool holds the path, then the 12-byte header of the first
    // entry: a reference to that offset names the entry itself.
    fs::path p = tree.path("self.cfg");
    std::string ps = p.string();
    // Path and terminator are rounded up to a multiple of four, then the header is added. For a
    // path of 21 characters, 22 bytes become 24 and the offset is 36, written as 00000024.
    int offset = static_cast<int>((ps.size() + 1 + 3) / 4 * 4 + 12);
    char text[64];
    std::snprintf(text, sizeof text, "[var]\nK = +(%08X)\n", static_cast<unsigned>(offset));
    kvxtest::write_file(p, text);
    svc::msg_table* t = svc::load_messages(nullptr, ps);
    ASSERT_NE(t, nullptr);
    // The load itself succeeds, and only the lookup fails: the value keeps growing until it passes
    // the allowed length, which ends the loop with an error and a null result.
    EXPECT_EQ(svc::get_parameter(t, 0, "K"), nullptr);
    ASSERT_FALSE(hooks.m.errors.empty());
    EXPECT_EQ(hooks.m.errors.back().substr(0, 30), "get_parameter : value too long");
    svc::free_messages(t);
}

TEST(Messages, ProgramChanges) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    svc::msg_table* t = svc::new_messages();
    int s = svc::add_section(t, "texts");
    ASSERT_EQ(s, 0);
    EXPECT_STREQ(svc::section_name(t, 0), "texts");
    EXPECT_EQ(svc::section_name(t, 1), nullptr);

    // Setting entry 2 in an empty section fills the places before it with "undefined message", so
    // that the index asked for is the one used.
    EXPECT_EQ(svc::set_message(t, s, 2, "third"), 0);
    EXPECT_EQ(entries(t, s), (std::vector<std::string>{"undefined message", "undefined message", "third"}));
    // The text holds a backslash and an n as two characters until unescape_messages turns them
    // into a line end.
    EXPECT_EQ(svc::set_message(t, s, 0, "first\\nsecond line"), 0);
    svc::unescape_messages(t);
    EXPECT_STREQ(svc::get_message(t, s, 0), "first\nsecond line");
    EXPECT_EQ(svc::set_message(t, 5, 0, "x"), -1);

    EXPECT_EQ(svc::set_parameter(t, s, "no equal sign"), -1);
    ASSERT_EQ(hooks.m.errors.size(), 1u);
    EXPECT_EQ(hooks.m.errors[0],
              "set_parameter : The program is trying to modify a non-parameter message: [texts] no equal sign\n");
    // The refused text has not been added as an entry.
    EXPECT_EQ(svc::message_count(t, s), 3);
    // A parameter text longer than 255 characters is refused.
    EXPECT_EQ(svc::set_parameter(t, s, "LONG = " + std::string(260, 'v')), -1);

    EXPECT_EQ(svc::set_parameter(t, s, "P = 1"), 0);
    EXPECT_EQ(svc::set_parameter(t, s, "P = +2"), 0);
    EXPECT_STREQ(svc::get_parameter(t, s, "P"), "12");
    // Only the name before the equal sign selects the entry, whatever value follows it.
    EXPECT_EQ(svc::hide_parameter(t, s, "P = anything"), 0);
    EXPECT_EQ(svc::get_parameter(t, s, "P"), nullptr);
    // The hidden entry stays at index 3 with an empty text, so the indexes of other entries do not
    // move.
    EXPECT_STREQ(svc::get_message(t, s, 3), "");
    // The results tell the two failures apart: -2 for a name not found in the section, -1 for a
    // section that does not exist.
    EXPECT_EQ(svc::hide_parameter(t, s, "Q"), -2);
    EXPECT_EQ(svc::hide_parameter(t, 9, "Q"), -1);
    svc::free_messages(t);
    EXPECT_EQ(svc::free_messages(nullptr), 0);
    EXPECT_EQ(svc::find_section(nullptr, "x"), -1);
}

TEST(Messages, StoreWritesTheTableBack) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    svc::msg_table* t = merged();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(svc::set_parameter(t, 0, "KEY = +;c"), 0);
    fs::path all = tree.path("all.cfg");
    kvxtest::write_file(all, "old contents\n");
    EXPECT_EQ(svc::store_messages(t, all.string()), 0);
    // References are written as a plain plus again, since the digits mean something only inside
    // this table. Only the newest version of each parameter is stored, and the old contents are
    // gone.
    EXPECT_EQ(kvxtest::read_file(all), "[var]\nKEY = +;c\nOTHER = 1\nNEW = +\nPLUS = a++b\n[more]\nM = 1\n");
    EXPECT_FALSE(fs::exists(tree.path("messages.tmp")));
    std::string origin;
    svc::message_origin(origin, t, svc::get_message(t, 0, 1));
    EXPECT_EQ(origin, "from '" + fixture("base.cfg") + "' line 3");  // the file is kept, the line is new

    // Copies of the fixtures, so that the files of each load can be
    // written back to their own path.
    fs::copy(fixture("base.cfg"), tree.path("base.cfg"));
    fs::copy(fixture("add.cfg"), tree.path("add.cfg"));
    std::string base = tree.path("base.cfg").string(), add = tree.path("add.cfg").string();
    svc::free_messages(t);
    // The inner load makes the table and the outer one merges into it, so base.cfg holds the older
    // versions.
    t = svc::load_messages(svc::load_messages(nullptr, base), add);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(svc::set_parameter(t, 0, "KEY = +;c"), 0);
    EXPECT_EQ(svc::store_file_messages(t, base), 0);
    // Nothing of [more] came from base.cfg: no section line for it.
    EXPECT_EQ(kvxtest::read_file(base), "[var]\nKEY = +;c\nOTHER = 1\n");
    // The program's version now belongs to base.cfg: add.cfg gets its own.
    EXPECT_EQ(svc::store_file_messages(t, add), 0);
    EXPECT_EQ(kvxtest::read_file(add), "[var]\nKEY = +;b\nNEW = +\nPLUS = a++b\n[more]\nM = 1\n");

    // Set with program mode off, the program's version is not the file's:
    // the newest version read from the file is written instead.
    int mode = svc::set_program_mode(0);
    ASSERT_EQ(svc::set_parameter(t, 0, "OTHER = 2"), 0);
    svc::set_program_mode(mode);
    EXPECT_EQ(svc::store_file_messages(t, base), 0);
    EXPECT_EQ(kvxtest::read_file(base), "[var]\nKEY = +;c\nOTHER = 1\n");
    svc::free_messages(t);
    EXPECT_EQ(svc::store_messages(nullptr, base), -1);
}

TEST(Messages, StoreFailsWhenTheTemporaryFileCannotBeMade) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    svc::msg_table* t = svc::load_messages(nullptr, fixture("base.cfg"));
    ASSERT_NE(t, nullptr);
    // The temporary file is made in the directory of the target, which does not exist here. The
    // fatal therefore names messages.tmp and not out.cfg.
    std::string target = tree.path("no/such/dir/out.cfg").string();
    EXPECT_EQ(svc::store_messages(t, target), -1);
    ASSERT_EQ(hooks.m.fatals.size(), 1u);
    EXPECT_EQ(hooks.m.fatals[0], "Store messages : error opening file '" + tree.path("no/such/dir/").string() +
                                     "messages.tmp'");
    // A failed store leaves the table with the caller, unlike a failed load.
    svc::free_messages(t);
}

} // namespace
