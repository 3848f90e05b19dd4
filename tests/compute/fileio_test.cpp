/*
 * Tests the cmp file routines: names and numbers of tool files, existence checks, text and
 * unformatted opens, and the choice of a free unit. The fixture exports a fresh work zone to the
 * environment; a test places files there by host path, reaches them through names such as
 * $KVXZONE/old.txt, and checks the result code, the state of the unit and the bytes on disk. Calls
 * expected to end the process run in a child. Units, environment and library form belong to the
 * whole process, so tests close their units and the fixture resets the rest.
 */
#include "compute/fileio.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"
#include "kvxtest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/record.hpp"
#include "services/status.hpp"

using kvxtest::run_child;
using kvxtest::read_file;
using kvxtest::write_file;
using svc::field_of;
namespace fs = std::filesystem;

namespace {

// The libraries' form of a host path: '\' separators.
std::string lib(std::string p) {
    // Expected names are compared as text with what the routines return, so every '/' must be
    // turned.
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string trimmed(const std::string& s) {
    std::size_t n = s.find_last_not_of(' ');
    return n == std::string::npos ? std::string() : s.substr(0, n + 1);
}

// A work zone whose variables are this process's environment, with fresh
// configuration caches; the library form is restored at the end.
class FileIo : public ::testing::Test {
protected:
    // The order matters: the variables are cleared before export_env, so that a CFGPATH set by an
    // earlier test or the calling shell does not reach the searches, and the caches are dropped
    // only once the environment is complete.
    void SetUp() override {
        saved_form_ = plat::library_form();
        plat::set_library_form(plat::LibraryForm::Current);
        for (const char* v : {"CFGPATH", "KVXCONF", "KVXTMP", "ENVPATH"}) plat::unset_env(v);
        wz_.export_env();
        svc::environ_reset_for_tests();
        saved_quiet_ = svc::set_quiet(1);  // undefined names are expected here
    }
    // The caches are dropped again so that no later test is answered with values of this zone.
    void TearDown() override {
        plat::set_library_form(saved_form_);
        svc::set_quiet(saved_quiet_);
        svc::environ_reset_for_tests();
    }
    std::string zone() const { return lib(wz_.zone.string()); }
    std::string tmp() const { return lib(wz_.tmp.string()); }

    // Built anew with the fixture object for each test, before SetUp, and destroyed after
    // TearDown, so the directories outlast every use of them.
    kvxtest::WorkZone wz_;
    plat::LibraryForm saved_form_{};
    int saved_quiet_ = 0;
};

} // namespace

// The current form splits a tool number at 10000: 30012 gives 12 and 3, hence outil12.3, and 10000
// gives outil0.1. The older form writes the number whole. Tool 0 goes to the temporary directory
// without a number in both forms, a negative tool only in the older one.
TEST_F(FileIo, NomoutBothForms) {
    struct Case {
        int tool;
        std::string current;  // file under the zone ("Z") or the temporary directory ("T")
        std::string older;
    } cases[] = {
        {0, "T\\outil.res", "T\\outil.res"},
        {12, "Z\\outil12.res", "Z\\outil12.res"},
        {10000, "Z\\outil0.1.res", "Z\\outil10000.res"},
        {30012, "Z\\outil12.3.res", "Z\\outil30012.res"},
        {-5, "Z\\outil-5.res", "T\\outil.res"},
    };
    // The first letter only selects the directory; the rest is appended with its separator, so
    // "Z\\outil12.res" becomes the zone path and "\\outil12.res".
    auto place = [&](const std::string& e) { return (e[0] == 'Z' ? zone() : tmp()) + e.substr(1); };
    for (const Case& c : cases) {
        for (bool older : {false, true}) {
            plat::set_library_form(older ? plat::LibraryForm::Older : plat::LibraryForm::Current);
            // Filled with '#' so that the last check of the loop proves that nomout blanks the
            // whole rest of the field.
            std::string name(200, '#');
            std::string suffix = ".res  ";  // trailing blanks of the suffix are not part of the name
            cmp::nomout(c.tool, field_of(name), field_of(suffix));
            std::string want = place(older ? c.older : c.current);
            EXPECT_EQ(trimmed(name), want) << c.tool << (older ? " older" : " current");
            EXPECT_EQ(name.size(), 200u);
            EXPECT_EQ(name.substr(want.size()), std::string(200 - want.size(), ' '));
        }
    }
    // An existing file resolves to itself as well.
    write_file(wz_.zone / "outil7.inf", "x");
    std::string name(200, ' ');
    cmp::nomout(7, field_of(name), ".inf");
    EXPECT_EQ(trimmed(name), zone() + "\\outil7.inf");
}

// Ten characters cannot hold the zone path and "outil12.res" together; the routine must stop the
// program and not return a cut name.
TEST_F(FileIo, NomoutNameTooLongForItsFieldStops) {
    auto r = run_child([] {
        std::string name(10, ' ');
        cmp::nomout(12, field_of(name), ".res");
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Fatal error in nomout : \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Program terminated.\n"), std::string::npos);
}

// The low four digits come first, then the separator and the rest: 30012 with "_x" gives "12_x3",
// 2147483647 gives 3647 and 214748. Blanks of the separator are dropped, so " ." gives "12.3".
// When the low part is 0 the number stays whole: 10000 gives "10000", where nomout's current form
// gives 0.1.
TEST_F(FileIo, Numout) {
    struct Case {
        int tool;
        std::string separator;
        std::string text;
    } cases[] = {
        {0, "_x", "0"},         {12, "_x", "12"},      {10000, "_x", "10000"},
        {30012, "_x", "12_x3"}, {30012, " .", "12.3"}, {10001, "--", "1--1"},
        {11234, "_", "1234_1"}, {-5, "_x", "-5"},      {2147483647, "..", "3647..214748"},
    };
    for (const Case& c : cases) {
        std::string text(16, '#');
        cmp::numout(c.tool, c.separator, field_of(text));
        EXPECT_EQ(text, c.text + std::string(16 - c.text.size(), ' ')) << c.tool;
    }
    std::string small(3, '#');
    // "12_x3" needs five characters; a field of three is filled with asterisks, not with a
    // shortened number that could be taken for another tool.
    cmp::numout(30012, "_x", field_of(small));
    EXPECT_EQ(small, "***");
}

TEST_F(FileIo, FexistAndNumver) {
    write_file(wz_.zone / "here.dat", "x");
    kvxtest::TempDir a, b;
    // Only the second directory of the list holds the file, so the ?CFG case passes only if the
    // search goes on after a miss.
    write_file(b.path() / "opt.dat", "y");
    plat::set_env("CFGPATH", (a.str() + ";" + b.str()).c_str());
    struct Case {
        std::string name;
        int yes;
    } cases[] = {
        {"$KVXZONE/here.dat", 1},
        {"$KVXZONE\\HERE.DAT", 1},
        {"$KVXZONE/none.dat", 0},
        {"?CFG/opt.dat", 1},
        {"?CFG/none.dat", 0},
        {"$NOSUCHVARIABLE/here.dat", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        // Starts at -1, which is neither answer, so a call that leaves the result untouched fails
        // the check.
        int yes = -1;
        cmp::fexist(c.name, yes);
        EXPECT_EQ(yes, c.yes) << c.name;
        // The same name as a blank-padded field must give the same answer; the empty name becomes
        // four blanks and is still not found.
        std::string f = c.name + "    ";
        cmp::fexist(field_of(f), yes);
        EXPECT_EQ(yes, c.yes) << c.name;
    }
    int v = 0;
    cmp::numver(v);
    EXPECT_EQ(v, 960);
}

namespace {

namespace rec = plat::rec;

std::string read_unit_line(int unit) {
    std::string line;
    if (rec::read_line(unit, line, rec::Branch::Return) != rec::Result::Ok) return "<none>";
    return line;
}

} // namespace

// The cases share one zone and depend on their order: old.txt is read first, then replaced by mode
// 2, so the later read through OLD.TXT expects "new". Mode 1 reads an existing file, 2 starts a
// new one, 3 appends. Code 3 stands for a file missing in mode 1, code 1 for a name that cannot be
// opened. Appending to "a\r\nb" first completes the last line, giving "a\r\nb\r\nc\r\n".
TEST_F(FileIo, OpensqPositiveModes) {
    write_file(wz_.zone / "old.txt", "first\r\nsecond\n");
    write_file(wz_.zone / "tail.txt", "a\r\nb");  // last line without a line end
    // With its extension this file name has 254 characters, which common Linux file systems
    // accept, so the expected refusal has to come from the routines.
    std::string long_name = "$KVXZONE/" + std::string(250, 'n') + ".txt";
    std::string longer_name = "$KVXZONE/" + std::string(500, 'n') + ".txt";  // beyond any expression
    struct Case {
        std::string name;
        int mode;
        int ierr;
        std::string write;     // a line written when opened ("" none)
        std::string file;      // zone file to check afterwards ("" none)
        std::string contents;  // its expected bytes
    } cases[] = {
        {"$KVXZONE/old.txt", 1, 0, "", "old.txt", "first\r\nsecond\n"},
        {"$KVXZONE/none.txt", 1, 3, "", "", ""},
        {"", 1, 3, "", "", ""},
        {"   ", 2, 1, "", "", ""},
        {"", 3, 1, "", "", ""},
        {"$KVXZONE/old.txt", 2, 0, "new", "old.txt", "new\r\n"},
        {"$KVXZONE/made.txt", 2, 0, "made", "made.txt", "made\r\n"},
        {"$KVXZONE/nodir/x.txt", 2, 1, "", "", ""},
        {"$KVXZONE/nodir/x.txt", 3, 1, "", "", ""},
        {"$KVXZONE/tail.txt", 3, 0, "c", "tail.txt", "a\r\nb\r\nc\r\n"},
        {"$KVXZONE/fresh.txt", 3, 0, "c", "fresh.txt", "c\r\n"},
        {"$KVXZONE/OLD.TXT", 1, 0, "", "old.txt", "new\r\n"},  // letter case as the file system matched it
        {long_name, 2, 1, "", "", ""},
        {long_name, 1, 1, "", "", ""},
        {longer_name, 3, 1, "", "", ""},
        {longer_name, 1, 1, "", "", ""},
    };
    for (const Case& c : cases) {
        int ierr = -1;
        cmp::opensq(7, c.name, c.mode, ierr);
        EXPECT_EQ(ierr, c.ierr) << c.name << " mode " << c.mode;
        EXPECT_EQ(rec::is_open(7), c.ierr == 0) << c.name << " mode " << c.mode;
        if (c.ierr == 0 && !c.write.empty()) rec::write_line(7, c.write);
        // Only the first line is compared: the contents up to the first '\r', "first" for old.txt.
        if (c.ierr == 0 && c.mode == 1) {
            EXPECT_EQ(read_unit_line(7), c.contents.substr(0, c.contents.find('\r')));
        }
        // Runs after failed opens too, so each case starts with unit 7 closed, and it precedes the
        // byte check so that written lines have reached the file.
        rec::close(7);
        if (!c.file.empty()) {
            EXPECT_EQ(read_file(wz_.zone / c.file), c.contents) << c.name;
        }
    }
    // Nothing was made under a cut name, nor in the missing directory.
    for (const std::string& f : kvxtest::WorkZone::list(wz_.zone))
        EXPECT_TRUE(f == "old.txt" || f == "tail.txt" || f == "made.txt" || f == "fresh.txt") << f;

    // A failing open leaves the unit closed even when it was open before.
    int ierr = -1;
    cmp::opensq(8, "$KVXZONE/old.txt", 1, ierr);
    ASSERT_EQ(ierr, 0);
    cmp::ouvseq(8, "$KVXZONE/none.txt", 1, ierr);
    EXPECT_EQ(ierr, 3);
    EXPECT_FALSE(rec::is_open(8));
    // The second entry opens like the first; a field name works the same.
    std::string field = "$TMP/ouv.txt" + std::string(20, ' ');
    cmp::ouvseq(8, field_of(field), 2, ierr);
    EXPECT_EQ(ierr, 0);
    rec::close(8);
    EXPECT_TRUE(plat::exists(wz_.tmp.string() + "/ouv.txt"));
}

// Deleting a file needs write permission on its directory, so taking that away from "ro" makes
// mode 2 fail at removing the old file. This has its own code 2, and the old contents must
// survive.
TEST_F(FileIo, OpensqOldFileThatCannotBeDeleted) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser deletes in a read-only directory";
    fs::create_directories(wz_.zone / "ro");
    write_file(wz_.zone / "ro" / "keep.txt", "kept\n");
    fs::permissions(wz_.zone / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    int ierr = -1;
    cmp::opensq(7, "$KVXZONE/ro/keep.txt", 2, ierr);
    EXPECT_EQ(ierr, 2);
    EXPECT_FALSE(rec::is_open(7));
    // Given back so that the zone can be cleared away; the checks before it are EXPECT and not
    // ASSERT, so this line is reached even when one fails.
    fs::permissions(wz_.zone / "ro", fs::perms::owner_all);
    EXPECT_EQ(read_file(wz_.zone / "ro" / "keep.txt"), "kept\n");
}

// A negative mode does the work of the positive one, but a failure ends the program with a message
// that shows the mode without its sign. A mode outside 1 to 3 stops the program whatever its sign,
// with the name in the heading. The file name in the message is cut to 64 characters: "$KVXZONE/"
// has 9, so 55 letters of the unresolved long name remain.
TEST_F(FileIo, OpensqNegativeModesStop) {
    // Eighty letters exceed the 64 shown, whatever the length of the zone path, so the cut always
    // falls inside the name.
    std::string long_part(80, 'L');
    std::string long_resolved = zone() + "\\" + long_part + ".txt";
    struct Case {
        std::string name;
        int mode;
        std::string out;
    } cases[] = {
        {"$KVXZONE/none.txt", -1,
         "Fatal error in opensq : \nFichier " + zone() + "\\none.txt iomode= 1, err= 3\nProgram terminated.\n"},
        {"$KVXZONE/nodir/x.txt", -2,
         "Fatal error in opensq : \nFichier " + zone() + "\\nodir\\x.txt iomode= 2, err= 1\nProgram terminated.\n"},
        {"", -3, "Fatal error in opensq : \nFichier  iomode= 3, err= 1\nProgram terminated.\n"},
        // A '%' of the name is text: the values go into the message only.
        {"$KVXZONE/a%b.txt", -1,
         "Fatal error in opensq : \nFichier " + zone() + "\\a%b.txt iomode= 1, err= 3\nProgram terminated.\n"},
        {"$KVXZONE/" + long_part + ".txt", -1,
         "Fatal error in opensq : \nFichier " + long_resolved.substr(0, 64) +
             " iomode= 1, err= 3\nProgram terminated.\n"},
        // A name too long to resolve is shown as given, and nothing is made.
        {"$KVXZONE/" + std::string(300, 'n'), -2,
         "Fatal error in opensq : \nFichier $KVXZONE/" + std::string(55, 'n') +
             " iomode= 2, err= 1\nProgram terminated.\n"},
        {"$KVXZONE/x.txt", 4, "Fatal error in opensq(" + zone() + "\\x.txt) : \nmode=4\nProgram terminated.\n"},
        {"$KVXZONE/x.txt", -7, "Fatal error in opensq(" + zone() + "\\x.txt) : \nmode=7\nProgram terminated.\n"},
        {"$KVXZONE/x.txt", 0, "Fatal error in opensq(" + zone() + "\\x.txt) : \nmode=0\nProgram terminated.\n"},
    };
    for (const Case& c : cases) {
        auto r = run_child([&] {
            int ierr = -1;
            cmp::opensq(7, c.name, c.mode, ierr);
        });
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, c.out + "Stop - Program terminated.\n") << c.name << " mode " << c.mode;
    }
    // The children work on the same directory on disk, so a file made by any of the stopped calls
    // would be listed here.
    EXPECT_TRUE(kvxtest::WorkZone::list(wz_.zone).empty());
    // A negative mode that succeeds returns like the positive one.
    int ierr = -1;
    cmp::opensq(7, "$KVXZONE/neg.txt", -2, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_TRUE(rec::is_open(7));
    rec::close(7);
}

// The lowest closed unit from 3 upward is returned: 5 while 3 and 4 are open, and 3 again once it
// is closed, although 4 is still in use.
TEST_F(FileIo, Freunit) {
    EXPECT_EQ(cmp::freunit(), 3);
    int ierr = -1;
    cmp::opensq(3, "$TMP/a.txt", 2, ierr);
    cmp::opensq(4, "$TMP/b.txt", 2, ierr);
    EXPECT_EQ(cmp::freunit(), 5);
    rec::close(3);
    EXPECT_EQ(cmp::freunit(), 3);
    rec::close(4);
}

// Compares the written bytes exactly, then reads them back. The first record is 8 bytes of data
// between two bytes 0x08.
TEST_F(FileIo, OpenufModesThroughTheSegmentedLayout) {
    // Mode 2 replaces a file and writes segmented records; mode 1 reads them back.
    write_file(wz_.tmp / "seg.bin", "old contents");
    int ierr = 99;
    cmp::openuf(9, "$TMP/seg.bin", 2, ierr);
    EXPECT_EQ(ierr, 0);
    ASSERT_TRUE(rec::is_open(9));
    std::int32_t a = 1, b = -2;
    rec::write_unf(9, {a, b});
    std::int32_t block[64];
    for (int i = 0; i < 64; ++i) block[i] = i;
    rec::write_unf(9, {std::span<const std::int32_t>(block)});
    rec::close(9);
    // The length 11 is given because the literal contains NUL bytes, at which the plain
    // constructor would stop.
    std::string want = std::string("\x4b\x08\x01\x00\x00\x00\xfe\xff\xff\xff\x08", 11);
    std::string bytes;
    for (int i = 0; i < 64; ++i) bytes += std::string{static_cast<char>(i), 0, 0, 0};
    // The 64 integers make 256 bytes, expected as two pieces of 128: the first between bytes 0x81,
    // the second between bytes 0x80. The closing 0x82 also ends the empty file below.
    want += '\x81' + bytes.substr(0, 128) + '\x81' + '\x80' + bytes.substr(128) + '\x80' + '\x82';
    EXPECT_EQ(read_file(wz_.tmp / "seg.bin"), want);

    // Mode 2 on a missing file creates it: an empty written file is 75, 130.
    cmp::openuf(9, "$TMP/empty.bin", 2, ierr);
    EXPECT_EQ(ierr, svc::ST_NOT_FOUND);  // the search status; the file is made all the same
    rec::close(9);
    EXPECT_EQ(read_file(wz_.tmp / "empty.bin"), "\x4b\x82");

    struct Case {
        std::string name;
        int mode;
        int ierr;
    } cases[] = {
        {"$TMP/seg.bin", 1, 0},
        {"$TMP/SEG.BIN", 3, 0},
        {"$TMP/none.bin", 1, svc::ST_NOT_FOUND},
        {"$TMP/none.bin", 0, svc::ST_NOT_FOUND},
    };
    // Modes 1 and 3 both read the existing file from its start, and modes 0 and 1 do not create a
    // missing one. Setting ierr to 99 makes sure that success really stores 0.
    for (const Case& c : cases) {
        ierr = 99;
        cmp::openuf(9, c.name, c.mode, ierr);
        EXPECT_EQ(ierr, c.ierr) << c.name;
        EXPECT_EQ(rec::is_open(9), c.ierr == 0) << c.name;
        if (c.ierr != 0) continue;
        std::int32_t x = 0, y = 0;
        rec::read_unf(9, {x, y});
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, -2);
        std::int32_t back[64] = {};
        rec::read_unf(9, {std::span<std::int32_t>(back)});
        EXPECT_EQ(back[63], 63);
        rec::close(9);
    }
    // Opening for reading leaves the file as it was (no end byte added).
    EXPECT_EQ(read_file(wz_.tmp / "seg.bin"), want);
    EXPECT_FALSE(plat::exists(wz_.tmp.string() + "/none.bin"));

    // A list reference is searched directory by directory.
    kvxtest::TempDir d1, d2;
    // Placed in the second directory only, and without any record, so the unit name proves where
    // the search ended and the first read must give End.
    write_file(d2.path() / "list.bin", "\x4b\x82");
    plat::set_env("CFGPATH", (d1.str() + ";" + d2.str()).c_str());
    cmp::openuf(9, "?CFG/list.bin", 1, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(rec::unit_name(9), lib(d2.str()) + "\\list.bin");
    std::int32_t z = 0;
    EXPECT_EQ(rec::read_unf(9, {z}, rec::Branch::Return), rec::Result::End);
    rec::close(9);
}

// Unlike the stops of opensq, which exit with 0, these failures exit with 1 and name the file; the
// failed open also names the unit. For bad.bin it is left open whether the open or the first read
// fails, since both run in the child.
TEST_F(FileIo, OpenufFailuresAreRunTimeErrors) {
    write_file(wz_.tmp / "bad.bin", "XYZ");
    // A failed open for writing, and a file that is not in the segmented layout.
    auto r = run_child([] {
        int ierr = 0;
        cmp::openuf(9, "$TMP/nodir/x.bin", 2, ierr);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("unit 9"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x.bin"), std::string::npos) << r.out;
    r = run_child([] {
        int ierr = 0;
        cmp::openuf(9, "$TMP/bad.bin", 1, ierr);
        std::int32_t v = 0;
        rec::read_unf(9, {v});
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("bad.bin"), std::string::npos) << r.out;
}
