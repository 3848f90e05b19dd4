/*
 * Exercises the platform layer through its public calls: finding host files from backslash paths,
 * exclusive creation, directory listing, process queries, the library form switch and staged exit
 * handlers. The file tests work inside a TempDir of their own and build library paths by adding
 * backslash parts to its name. Tests that end the process do so in a death-test child, so the
 * traps and handlers set there stay out of the parent. The library form and the exit handlers
 * belong to the process, so a test that changes them also changes what later code in it sees.
 */
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "kvxtest.hpp"

#include <gtest/gtest.h>

using kvxtest::TempDir;
using kvxtest::write_file;

TEST(HostPath, MapsBackslashesAndResolvesLetterCase) {
    TempDir t;
    write_file(t.path() / "Sub" / "Environ.CFG", "x");
    std::string lib = t.str() + "\\sub\\environ.cfg";
    EXPECT_EQ(plat::host_path(lib), t.str() + "/Sub/Environ.CFG");
    EXPECT_TRUE(plat::exists(lib));
    EXPECT_TRUE(plat::is_regular_file(lib));
    EXPECT_TRUE(plat::is_directory(t.str() + "\\SUB"));
    // The exact name wins over a name that differs only in case.
    write_file(t.path() / "Sub" / "environ.cfg", "y");
    EXPECT_EQ(plat::host_path(lib), t.str() + "/Sub/environ.cfg");
    // A missing file keeps its name as written, under the resolved directory.
    EXPECT_EQ(plat::host_path(t.str() + "\\SUB\\New.dat"), t.str() + "/Sub/New.dat");
}

TEST(Files, ExclusiveCreationAndDirectories) {
    TempDir t;
    std::string lock = t.str() + "\\a.lck";
    EXPECT_EQ(plat::create_exclusive(lock, "123"), 0);
    // The second creation returns 1 and leaves the first content alone, so the file still holds
    // "123".
    EXPECT_EQ(plat::create_exclusive(lock, "456"), 1);
    EXPECT_EQ(kvxtest::read_file(t.path() / "a.lck"), "123");
    EXPECT_EQ(plat::make_directory(t.str() + "\\d"), plat::MkdirResult::Created);
    EXPECT_EQ(plat::make_directory(t.str() + "\\d"), plat::MkdirResult::AlreadyExists);
    std::vector<std::string> names;
    ASSERT_TRUE(plat::list_directory(t.str(), names));
    EXPECT_EQ(names.size(), 4u);  // ".", "..", a.lck, d
    EXPECT_FALSE(plat::list_directory(t.str() + "\\none", names));
    EXPECT_EQ(plat::remove_file(lock), 0);
    EXPECT_EQ(plat::remove_file(lock), -1);
}

TEST(Process, QueriesAnswer) {
    EXPECT_GT(plat::process_id(), 0);
    EXPECT_GE(plat::processor_count(), 1);
    auto lt = plat::local_time();
    EXPECT_GE(lt.year, 2000);
    EXPECT_GE(lt.month, 1);
    EXPECT_LE(lt.month, 12);
}

TEST(Process, LibraryFormSwitches) {
    plat::set_library_form(plat::LibraryForm::Older);
    EXPECT_TRUE(plat::older_form());
    EXPECT_TRUE(plat::high_chars_are_blanks());
    plat::set_library_form(plat::LibraryForm::Middle);
    EXPECT_FALSE(plat::older_form());
    EXPECT_TRUE(plat::high_chars_are_blanks());
    plat::set_library_form(plat::LibraryForm::Current);
    // Current stays set when the test ends and applies to whatever runs later in this process.
    EXPECT_FALSE(plat::high_chars_are_blanks());
}

namespace {
std::string g_order;
void first() { g_order += "1"; }
void second() { g_order += "2"; }
void third() { g_order += "3"; }
} // namespace

TEST(Process, ExitHandlersRunInStageOrderOnce) {
    g_order.clear();
    plat::at_exit(plat::ExitStage::RecordUnits, third);
    plat::at_exit(plat::ExitStage::RecordStores, first);
    // The same handler registered twice for one stage adds a single "2", and the second run adds
    // nothing, so the result is "123" and not "1223" or "123123".
    plat::at_exit(plat::ExitStage::FileBlocks, second);
    plat::at_exit(plat::ExitStage::FileBlocks, second);
    plat::run_exit_handlers();
    plat::run_exit_handlers();
    EXPECT_EQ(g_order, "123");
}

TEST(ProcessDeathTest, FloatingPointTrapEndsWithStatusOne) {
    EXPECT_EXIT(
        {
            plat::arm_fp_traps();
            volatile float zero = 0.0f;
            volatile float r = 1.0f / zero;
            (void)r;
        },
        ::testing::ExitedWithCode(1), "");
}

namespace {
void stop_while_exiting() { plat::end_process(3); }
} // namespace

TEST(ProcessDeathTest, EndRequestedByAnExitHandlerEndsAtOnce) {
    // A handler that stops the program (a stop or an error raised while the
    // units are closed) must not enter exit a second time.
    EXPECT_EXIT(
        {
            plat::at_exit(plat::ExitStage::RecordStores, stop_while_exiting);
            plat::end_process(0);
        },
        ::testing::ExitedWithCode(3), "");
}
