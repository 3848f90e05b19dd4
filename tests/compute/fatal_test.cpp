/*
 * Checks the routines that end the program with a message: how values enter the text, which lines
 * are printed, and that the exit status is 0. Calls that end the process run in a child, so the
 * test program goes on and compares the caught output.
 */
#include "compute/fatal.hpp"
#include "kvxtest.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using kvxtest::run_child;

namespace {
const char* const STOP = "Stop - Program terminated.\n";
}

// Each mark takes the next value, so "%%" with 1 and 2 gives "12"; a value without a mark is
// dropped.
TEST(FatalText, ValuesReplaceMarksInOrder) {
    struct Case {
        std::string message;
        std::vector<std::int32_t> values;
        std::string text;
    } cases[] = {
        {"n=% > %", {12, 7}, "n=12 > 7"},
        {"%%", {1, 2}, "12"},
        {"v=%", {-2147483647 - 1}, "v=-2147483648"},
        {"v=%, w=%", {0, 1234567890}, "v=0, w=1234567890"},
        {"a % b % c", {5}, "a 5 b % c"},  // no value left: the mark stays
        {"no marks", {1}, "no marks"},
        {"%", {}, "%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmp::fatal_text(c.message, c.values), c.text) << c.message;
}

// Trailing blanks of routine name and message are not printed, and a blank routine name drops the
// heading line. A '%' in a fatal_stop text or a table name stays as it is.
TEST(Fatal, PrintsItsLinesAndStopsWithExitZero) {
    struct Case {
        std::function<void()> call;
        std::string out;
    } cases[] = {
        {[] { cmp::fatal("crfres", "n=% > %", {12, 7}); },
         "Fatal error in crfres : \nn=12 > 7\nProgram terminated.\n"},
        {[] { cmp::fatal1("opensq(x)   ", "mode=%  ", 7); },
         "Fatal error in opensq(x) : \nmode=7\nProgram terminated.\n"},
        {[] { cmp::fatal("    ", "no routine"); }, "no routine\nProgram terminated.\n"},
        {[] { cmp::fatal_stop("opensq", "Fichier a%b.dat iomode= 1, err= 3"); },
         "Fatal error in opensq : \nFichier a%b.dat iomode= 1, err= 3\nProgram terminated.\n"},
        {[] { cmp::chktab("trtcrv", "pts", 10, 11); },
         "Fatal error in trtcrv : \nTable pts overflow, index=11 > max=10\nProgram terminated.\n"},
        {[] { cmp::chktab("r", "t%", 0, 3); },
         "Fatal error in r : \nTable t% overflow, index=3 > max=0\nProgram terminated.\n"},
    };
    for (const Case& c : cases) {
        auto r = run_child(c.call);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, c.out + STOP);
    }
}

// The limit itself is a valid index, and a negative index passes too: only the upper bound is
// checked.
TEST(Chktab, WithinTheTableDoesNothing) {
    cmp::chktab("r", "t", 10, 10);
    cmp::chktab("r", "t", 10, -5);
    SUCCEED();
}
