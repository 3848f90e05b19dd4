/*
 * Checks the conversion between tool numbers and outil file names in both directions, and the
 * paths built from those names. A number below 10000 stands in the name as it is; a larger one is
 * split into remainder and quotient by 10000 with a point between. Tables of inputs and expected
 * results drive the checks of the names.
 */
#include "services/toolname.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "config_support.hpp"

namespace {

using cfgtest::lib;
using cfgtest::Tree;

TEST(ToolName, NamesAndTheirInverse) {
    struct Case {
        int tool;
        const char* suffix;
        const char* name;
    };
    // 20005 is 2 * 10000 + 5 and gives 5.2; 9999 is the last number written without a point.
    // Number 0 leaves the digits out.
    const Case cases[] = {
        {0, ".par", "outil.par"},       {12, ".res", "outil12.res"},     {123, ".res", "outil123.res"},
        {9999, ".inf", "outil9999.inf"}, {10000, ".inf", "outil0.1.inf"}, {20005, ".inf", "outil5.2.inf"},
        {30012, ".mul", "outil12.3.mul"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(svc::tool_file_name(c.tool, c.suffix), c.name);
        EXPECT_EQ(svc::tool_number_from_name(c.name), c.tool) << c.name;
    }
    EXPECT_STREQ(svc::tool_file_name(7, nullptr), "outil7");
}

TEST(ToolName, NumberFromName) {
    struct Case {
        const char* name;
        int tool;
    };
    // Digits too large for an int give 0, as does a name without a number.
    const Case cases[] = {
        {"C:\\zone\\outil5.2.inf", 20005}, {"dir/outil12.par", 12}, {"outil5.2", 20005},
        {"outil.outil3.res", 3},           {"7.par", 7},            {"d/outil9.mul/file", 0},
        {"outilx", 0},                     {"", 0},                 {"outil99999999999.res", 0},
        // Without "outil" in the last component the name is read from its
        // start, not from that component.
        {"12/x.par", 12},                  {"zone\\3.2.x", 0},     {"d/outil9.mul/4.par", 0},
        // Numbers are read as "%d": any white space before them is skipped.
        {"outil\n\v 8.\r2.inf", 20008},
    };
    for (const Case& c : cases) EXPECT_EQ(svc::tool_number_from_name(c.name), c.tool) << c.name;
}

TEST(ToolName, NumberTextsRotateAndHoldAnyNumber) {
    const char* t[5];
    // INT_MIN shows that both parts carry the sign: -2147483648 is -214748 * 10000 - 3648.
    const int n[5] = {1, 22, 30003, INT_MAX, INT_MIN};
    for (int i = 0; i < 5; ++i) t[i] = svc::tool_number_text(n[i]);
    EXPECT_STREQ(t[0], "1");
    EXPECT_STREQ(t[1], "22");
    EXPECT_STREQ(t[2], "3.3");
    EXPECT_STREQ(t[3], "3647.214748");
    EXPECT_STREQ(t[4], "-3648.-214748");
    EXPECT_STREQ(svc::tool_number_text(0), "");
    EXPECT_STREQ(t[1], "22");  // still valid after a sixth call overwrote the first
}

TEST(ToolName, PathsInTheZoneAndTheTemporaryDirectory) {
    Tree tree;
    tree.set("KVXTMPDIR", tree.path("tmproot").string());
    // Tool 12 has its file in the zone, tool 0 in the directory named by KVXTMPDIR.
    EXPECT_EQ(std::string(svc::tool_file_path(12, ".res")), lib(tree.path("zone")) + "\\outil12.res");
    EXPECT_EQ(std::string(svc::tool_file_path(0, ".par")), lib(tree.path("tmproot")) + "\\outil.par");
}

} // namespace
