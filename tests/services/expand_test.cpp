/*
 * Checks the expansion of $NAME variables and ?NAME directory lists inside text, and the path and
 * file services built on it. Expected values depend on the environment set by Tree and by
 * tree.set, so each test makes its settings before it calls the service. The text is passed in two
 * ways: a zero-terminated buffer changed in place, or blank-padded fields whose length is the
 * room. HookCapture collects the messages, which are compared beside the returned status. The last
 * tests go on to the file system: search through a directory list, existence, and listings driven
 * by a handle.
 */
#include "services/expand.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config_support.hpp"
#include "kvxtest.hpp"
#include "services/status.hpp"

namespace {

using kvxtest::HookCapture;
using cfgtest::lib;
using cfgtest::Tree;
namespace fs = std::filesystem;

// Copies the text into a zero-filled buffer and expands it there. The copy stops at size - 1
// characters, so a terminator remains even when the text is longer than the buffer.
std::string expand(const std::string& text, int& status, int size = 384) {
    std::string buf(static_cast<std::size_t>(size), '\0');
    std::memcpy(buf.data(), text.data(), std::min<std::size_t>(text.size(), buf.size() - 1));
    status = svc::expand_string(buf.data(), size);
    return std::string(buf.c_str());
}

TEST(Expand, References) {
    Tree tree;
    std::string cfg = lib(tree.path("cfg_a")) + ";" + lib(tree.path("cfg_b"));
    // The list ?CFG takes its value from the variable CFGPATH: the name is looked up with PATH
    // added. The whole list is substituted here, semicolon included.
    tree.set("CFGPATH", cfg);
    tree.set("EMPTY", "");
    struct Case {
        const char* in;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"$X.dat", "abc.dat", 0},         // '.' ends the name and is kept
        {"$(X)y", "abcy", 0},
        {"${X}y", "abcy", 0},
        {"$A", "x", 0},                   // A = $B, B = x: values are expanded in turn
        {"a$$b", "a$b", 0},
        {"a??b", "a?b", 0},
        {"$X/$B;$X,$X", "abc/x;abc,abc", 0},
        {"$ORDER.$HOMEONLY", "env1.home value", 0},
        {"?CFG/nurbsopt.dat", cfg + "/nurbsopt.dat", 0},
        {"?(CFG)x", cfg + "x", 0},
        {"?{CFG}", cfg, 0},
        {"<$(EMPTY)>", "<>", 0},
        {"no references", "no references", 0},
        {"$FOO.x", "Undefined_FOO.x", svc::ST_UNDEFINED},
        {"?NOPE/f", "Undefined_NOPE/f", svc::ST_UNDEFINED},
    };
    // Installed before the loop so that the messages of the two undefined names at the end of the
    // table are caught.
    HookCapture hooks(HookCapture::All);
    for (const Case& c : cases) {
        // Starts at 1, so a status of 0 has to come from the call.
        int st = 1;
        EXPECT_EQ(expand(c.in, st), c.out) << c.in;
        EXPECT_EQ(st, c.status) << c.in;
    }
    // Comparing the whole vector also proves that the other cases report no error. The sign stays
    // in the message and tells a variable ($) from a list (?).
    EXPECT_EQ(hooks.m.errors,
              (std::vector<std::string>{"Undefined variable : '$FOO'", "Undefined path : '?NOPE'"}));
}

// KVXNULL gives the text put in place of an undefined name, with its first '$' replaced by that
// name: "<$>" and FOO give "<FOO>". A pattern without '$' is used as it stands, so "$FOO.dat"
// becomes "none.dat". The status is ST_UNDEFINED although the text was expanded.
TEST(Expand, UndefinedNamesTakeTheNullPattern) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    struct Case {
        const char* kvxnull;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<$>", "$FOO", "<FOO>"},
        {"<$>", "a/${FOO}/?NOPE/b", "a/<FOO>/<NOPE>/b"},
        {"none", "$FOO.dat", "none.dat"},
    };
    for (const Case& c : cases) {
        tree.set("KVXNULL", c.kvxnull);
        int st = 0;
        EXPECT_EQ(expand(c.in, st), c.out) << c.kvxnull << " " << c.in;
        EXPECT_EQ(st, svc::ST_UNDEFINED);
    }
    // Only the first '$' names the variable; the substitute is expanded in
    // turn, so a second '$' would expand it for ever: nesting stops it.
    tree.set("KVXNULL", "{$}$");
    int st = 0;
    EXPECT_EQ(expand("a$FOO", st), "a$FOO");
    EXPECT_EQ(st, svc::ST_SYNTAX);
}

// An error found after part of the text was expanded must not leave a half-written field, so each
// case compares the field with a copy taken before the call.
TEST(Expand, ErrorsLeaveTheFieldUnchanged) {
    Tree tree;
    tree.set("ABC", std::string(25, 'v'));
    // SELF refers to itself, and P1 and P2 refer to each other; both end in ST_SYNTAX instead of
    // running on.
    tree.set("SELF", "$SELF");
    tree.set("P1", "x$P2");
    tree.set("P2", "y$P1");
    tree.set("Y", "$X");
    HookCapture hooks(HookCapture::All);
    struct Case {
        const char* in;
        int size;
        int status;
    };
    // The room counts one position more than the result needs. The 19 digits fill their field of
    // 19 and are refused although they hold no reference; "$X$$" would give the four characters
    // "abc$" in a field of 4.
    const Case cases[] = {
        {"$ABC", 20, svc::ST_NO_FIT},
        {"$(X", 40, svc::ST_SYNTAX},
        {"?{CFG", 40, svc::ST_SYNTAX},
        {"$SELF", 200, svc::ST_SYNTAX},
        {"$P1", 200, svc::ST_SYNTAX},
        {"0123456789012345678", 19, svc::ST_NO_FIT},
        {"$X$$", 4, svc::ST_NO_FIT},
        {"$Y", 4, svc::ST_NO_FIT},  // Y = $X: the nested value has room - 1 characters
    };
    for (const Case& c : cases) {
        // The field is blank-padded and has no terminator; its size alone tells the service how
        // much room there is.
        std::string field(static_cast<std::size_t>(c.size), ' ');
        std::memcpy(field.data(), c.in, std::min<std::size_t>(std::strlen(c.in), field.size()));
        std::string before = field;
        int st = 0;
        EXPECT_EQ(svc::expchaine(svc::field_of(field), st), c.status) << c.in;
        EXPECT_EQ(st, c.status) << c.in;
        EXPECT_EQ(field, before) << c.in;
    }
    // EXPECT goes on after a failure, so a failed case still reaches this removal of the two
    // variables.
    plat::unset_env("P1");
    plat::unset_env("P2");
}

TEST(Expand, RoomMessages) {
    Tree tree;
    HookCapture hooks(HookCapture::All);
    // Four characters of room for "abc$", which is also four long, so the expansion is refused.
    std::string f1 = "$X$$";
    int st = 0;
    svc::expchaine(svc::field_of(f1), st);
    tree.set("CPATH", "abc");
    std::string f2 = "?C?" "?";
    svc::expchaine(svc::field_of(f2), st);
    EXPECT_EQ(hooks.m.errors, (std::vector<std::string>{" expchaine($X$$...) : buffer too small !",
                                                        " expchaine(?C?" "?) : buffer too small !"}));
    EXPECT_EQ(f2, "?C?" "?");
    // A value that does not fit: a trace for a variable, an error for a list.
    tree.set("CFGPATH", "abcdef");
    std::string f3 = "$X ";
    // Cleared so that the trace looked at below belongs to the next call.
    hooks.m.traces.clear();
    EXPECT_EQ(svc::expchaine(svc::field_of(f3), st), svc::ST_NO_FIT);
    // back() on an empty vector is undefined, so the test stops here if nothing was traced.
    ASSERT_FALSE(hooks.m.traces.empty());
    EXPECT_EQ(hooks.m.traces.back(), " expchaine($X) : buffer is too small !");
    // Six positions for the six characters of "abcdef": an exact fit is refused, as with "abc" in
    // the three positions of f3. The message shows the text without its trailing blanks.
    std::string f4 = "?CFG  ";
    EXPECT_EQ(svc::expchaine(svc::field_of(f4), st), svc::ST_NO_FIT);
    EXPECT_EQ(hooks.m.errors.back(), " expchaine(?CFG) : buffer too small !");
    // Texts longer than 80 characters are shown in the shortened form.
    std::string long_text = std::string(90, 'a') + "$(X";
    std::string f = long_text + std::string(10, ' ');
    svc::expchaine(svc::field_of(f), st);
    EXPECT_EQ(st, svc::ST_SYNTAX);
    ASSERT_FALSE(hooks.m.traces.empty());
    EXPECT_EQ(hooks.m.traces.back(), " expchaine(" + long_text + "...) : syntax error !");
}

TEST(Expand, FieldFacesPadAndCheckRoom) {
    Tree tree;
    std::string src = "$X.dat   ";
    std::string dst(12, '#');
    int st = 1;
    // Source and result are separate fields here. The seven characters of "abc.dat" are followed
    // by five blanks, which overwrite every '#' of the field of 12.
    svc::wexpchaine(svc::field_of(src), svc::field_of(dst), st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(dst, "abc.dat     ");
    std::string small(4, '#');
    svc::wexpchaine(svc::field_of(src), svc::field_of(small), st);
    EXPECT_EQ(st, svc::ST_NO_FIT);
    // A result that does not fit leaves the destination as it was, neither cut nor blanked.
    EXPECT_EQ(small, "####");
}

TEST(Expand, PathSeparators) {
    Tree tree;
    struct Case {
        const char* in;
        const char* out;
    };
    // Slashes become backslashes, runs of separators shrink to one and an inner "." part is
    // dropped. A ".." part, a final "." and a trailing separator are kept.
    const Case cases[] = {
        {"a//b\\./c", "a\\b\\c"},
        {"x/../y/.", "x\\..\\y\\."},
        {"/$X//", "\\abc\\"},
        {"a/./b", "a\\b"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        char buf[64] = {};
        std::strcpy(buf, c.in);
        EXPECT_EQ(svc::expand_path_c(buf, sizeof buf), 0) << c.in;
        EXPECT_STREQ(buf, c.out);
    }
    // Seven characters and the zero fill all eight bytes. That is refused even though the text
    // needs no change.
    char full[8] = "1234567";
    EXPECT_EQ(svc::expand_path_c(full, sizeof full), svc::ST_TOO_LONG);
    EXPECT_STREQ(full, "1234567");
    std::string src = "$KVXZONE//zone.txt";
    std::string dst(200, ' ');
    int st = 1;
    svc::wexpand_path(svc::field_of(src), svc::field_of(dst), st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(svc::field_of(dst).str(), lib(tree.path("zone")) + "\\zone.txt");
}

TEST(Expand, FindFile) {
    Tree tree;
    // The first entry ends in a slash and blanks surround the semicolon. Neither may disturb the
    // search: only_a.dat is found with a single separator before it.
    tree.set("CFGPATH", lib(tree.path("cfg_a")) + "/ ; " + lib(tree.path("cfg_b")));
    std::string a = lib(tree.path("cfg_a")), b = lib(tree.path("cfg_b"));
    std::string zone = lib(tree.path("zone"));
    struct Case {
        const char* name;
        std::string result;
        int status;
    };
    // When no directory has the file, the result names the first entry with its own slash kept,
    // hence two backslashes before none.dat. A name found by ignoring case keeps the case asked
    // for, and a wildcard that matches returns the pattern itself.
    const Case cases[] = {
        {"?CFG/nurbsopt.dat", b + "\\nurbsopt.dat", 0},
        {"?CFG/only_a.dat", a + "\\only_a.dat", 0},
        {"?CFG/NURBSOPT.DAT", b + "\\NURBSOPT.DAT", 0},  // names match ignoring case
        {"?CFG/none.dat", a + "\\\\none.dat", svc::ST_NOT_FOUND},  // first directory as written
        {"?TXT/nurbsopt.dat", lib(tree.path("home")) + "\\..\\cfg_b\\nurbsopt.dat", 0},  // list from environ.cfg
        {"$KVXZONE/zone.txt", zone + "\\zone.txt", 0},
        {"$KVXZONE/none.txt", zone + "\\none.txt", svc::ST_NOT_FOUND},
        {"$KVXZONE/z*.txt", zone + "\\z*.txt", 0},
        {"?NOPE/x.dat", "x.dat", svc::ST_UNDEFINED},
    };
    HookCapture hooks(HookCapture::All);
    for (const Case& c : cases) {
        std::string name = c.name;
        std::string result(300, ' ');
        int st = 1;
        svc::wfind_file(svc::field_of(name), svc::field_of(result), st);
        EXPECT_EQ(st, c.status) << c.name;
        EXPECT_EQ(svc::field_of(result).str(), c.result) << c.name;

        // The same cases through the face that works in place on a zero-terminated buffer.
        char buf[300] = {};
        std::strcpy(buf, c.name);
        EXPECT_EQ(svc::find_file(buf, sizeof buf), c.status) << c.name;
        // For an undefined list just the status of this face is checked, not the text left in the
        // buffer.
        if (c.status != svc::ST_UNDEFINED) {
            EXPECT_EQ(std::string(buf), c.result) << c.name;
        }
    }
    // A lone list name has no file part.
    char lone[64] = "?CFG";
    EXPECT_EQ(svc::find_file(lone, sizeof lone), svc::ST_NO_FILE_PART);
    // Limits.
    std::string longname(400, 'n');
    std::string result(500, ' ');
    int st = 0;
    EXPECT_EQ(svc::wfind_file(svc::field_of(longname), svc::field_of(result), st), svc::ST_TOO_LONG);
    std::string name = "?CFG/nurbsopt.dat";
    // Twelve positions hold "nurbsopt.dat" exactly but leave none for its directory; the twenty
    // below still fall short.
    std::string small(12, ' ');
    EXPECT_EQ(svc::wfind_file(svc::field_of(name), svc::field_of(small), st), svc::ST_NO_FIT);
    std::string fits_part(20, ' ');
    EXPECT_EQ(svc::wfind_file(svc::field_of(name), svc::field_of(fits_part), st), svc::ST_NO_FIT);
}

TEST(Expand, FileExistsAndListings) {
    Tree tree;
    struct Case {
        std::string name;
        int status;
    };
    const Case cases[] = {
        {"$KVXZONE/zone.txt", 0},
        {"$KVXZONE/*.TXT", 0},
        {"$KVXZONE/none", svc::ST_NOT_FOUND},
        {"$KVXZONE/" + std::string(130, 'n'), svc::ST_NO_FIT},
    };
    for (const Case& c : cases) {
        std::string n = c.name;
        int st = 1;
        EXPECT_EQ(svc::wfile_exists(svc::field_of(n), st), c.status) << c.name;
    }

    // Does not match the first pattern, whose count must stay 1, but is the match for "outil*"
    // further down.
    kvxtest::write_file(tree.path("zone/outil12.res"), "");
    std::intptr_t handle = 0;
    std::string pattern = "$KVXZONE/*.t?" "?t";  // "??" is one '?' 
    // Opening writes the status, so the 7 must become 0. Counting and fetching a name leave it
    // alone on success, as the 5 set below shows.
    int st = 7;
    svc::wdir_open(handle, svc::field_of(pattern), st);
    EXPECT_EQ(st, 0);
    ASSERT_NE(handle, 0);
    int count = -1;
    st = 5;
    svc::wdir_count(handle, count, st);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(st, 5);  // left as it was
    std::string name(80, '#');
    svc::wdir_next(handle, svc::field_of(name), st);
    EXPECT_EQ(svc::field_of(name).str(), lib(tree.path("zone")) + "\\zone.txt");
    EXPECT_EQ(st, 5);
    // Fetching past the last name ends the listing by itself: the handle returns to 0 and the
    // field is blanked. A later count gives 0, and closing again reports ST_NOT_OPEN.
    svc::wdir_next(handle, svc::field_of(name), st);
    EXPECT_EQ(st, svc::ST_NOT_OPEN);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(name, std::string(80, ' '));
    svc::wdir_count(handle, count, st);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(svc::wdir_close(handle, st), svc::ST_NOT_OPEN);

    // A name longer than the field blanks it.
    pattern = "$KVXZONE/outil*";
    svc::wdir_open(handle, svc::field_of(pattern), st);
    std::string tiny(5, '#');
    st = 0;
    svc::wdir_next(handle, svc::field_of(tiny), st);
    EXPECT_EQ(st, svc::ST_NO_FIT);
    EXPECT_EQ(tiny, "     ");
    st = 0;
    // The name that did not fit left the listing open, so it still has to be closed here.
    EXPECT_EQ(svc::wdir_close(handle, st), 0);
    EXPECT_EQ(handle, 0);
}

} // namespace
