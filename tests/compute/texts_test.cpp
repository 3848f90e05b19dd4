// Message texts: label tables with their length columns, lines by number,
// the no-text answer, and the limits of the store.
#include "compute/texts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "kvxtest.hpp"
#include "services/environ.hpp"

namespace {

class TextsTest : public ::testing::Test {
protected:
    kvxtest::WorkZone wz;
    void SetUp() override {
        wz.export_env();
        setenv("TXTPATH", kvxtest::data_path("compute/txt").string().c_str(), 1);
        setenv("KVXLANG", "fr", 1);
        svc::environ_reset_for_tests();
    }
};

TEST_F(TextsTest, LabelLengths) {
    const cmp::LabelTable& t = cmp::litext();
    struct Case {
        int line;
        std::string text;
    } cases[] = {
        {1, "Label 1"},
        {72, "Pas lateral "},            // columns 71-72 hold 12
        {87, "Label 87"},                // " 0": up to the last non-blank
        {199, "Bad length xx here"},     // not a number: counts as 0
        {203, "Long length" + std::string(59, ' ')},  // 99 is clamped to 70
        {400, "Label 400"},
        {0, ""},
        {401, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(t.line(c.line), c.text) << c.line;
    EXPECT_EQ(&cmp::litext(), &t);
}

TEST_F(TextsTest, LinesByNumber) {
    char text[80];
    std::int32_t len = 0;
    cmp::chtexg(1, svc::Field(text), len);
    EXPECT_EQ(len, 21);
    EXPECT_EQ(std::string(text, 80), "KVXCV0 - Guide curves" + std::string(59, ' '));
    cmp::chtexg(2, svc::Field(text), len);
    EXPECT_EQ(svc::Field(text).view(), "Second title");
    // Outside the file: the message names the resolved file, cut to 70.
    // Names resolved by the library keep its backslash separators.
    std::string name = (kvxtest::data_path("compute/txt") / "textg.fr").string();
    for (char& ch : name)
        if (ch == '/') ch = '\\';
    cmp::chtexg(4, svc::Field(text), len);
    std::string expected = ("No text in file \"" + name + "\" at line 4").substr(0, 70);
    // The answer is blank-padded, so a cut that ends on a blank reads shorter.
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(svc::Field(text).view(), expected);
    EXPECT_EQ(len, static_cast<std::int32_t>(expected.size()));
}

TEST_F(TextsTest, NoTextAnswer) {
    kvxtest::write_file(wz.zone_file("t.txt"), "one\r\ntwo\r\nthree\r\n");
    struct Case {
        std::int32_t n;
        const char* answer;
    } cases[] = {
        {1, "one"},
        {3, "three"},
        {0, "No text in file \"$KVXZONE/t.txt\" at line 0"},
        {4, "No text in file \"$KVXZONE/t.txt\" at line 4"},
        {-2, "No text in file \"$KVXZONE/t.txt\" at line -2"},
        // A number too wide for its 10 columns shows as stars.
        {-2147483647, "No text in file \"$KVXZONE/t.txt\" at line **********"},
    };
    for (const Case& c : cases) {
        char text[70];
        std::int32_t len = -1;
        cmp::chtext("$KVXZONE/t.txt", c.n, svc::Field(text), len);
        EXPECT_EQ(svc::Field(text).view(), c.answer) << c.n;
        EXPECT_EQ(len, static_cast<std::int32_t>(std::string_view(c.answer).size())) << c.n;
    }
    // A field shorter than the line gets the line cut to it.
    char small[5];
    std::int32_t len = 0;
    cmp::chtext("$KVXZONE/t.txt", 3, svc::Field(small), len);
    EXPECT_EQ(std::string(small, 5), "three");
    cmp::chtext("$KVXZONE/t.txt", 1, svc::Field(small), len);
    EXPECT_EQ(std::string(small, 5), "one  ");
}

TEST_F(TextsTest, MissingFileAnswersNoText) {
    char text[70];
    std::int32_t len = 0;
    cmp::chtext("$KVXZONE/none.txt", 3, svc::Field(text), len);
    // The number takes 10 columns, then the note of this call's failed load.
    EXPECT_EQ(std::string(text, 70), "No text in file \"$KVXZONE/none.txt\" at line 3         (file not found)");
    EXPECT_EQ(len, 70);
    cmp::chtext("$KVXZONE/none.txt", 3, svc::Field(text), len);
    EXPECT_EQ(svc::Field(text).view(), "No text in file \"$KVXZONE/none.txt\" at line 3");
    // A name longer than any field it passes through still answers, cut.
    std::string long_name = "$KVXZONE/" + std::string(400, 'n');
    cmp::chtext(long_name, 1, svc::Field(text), len);
    EXPECT_EQ(std::string(text, 70), ("No text in file \"" + long_name).substr(0, 70));
    EXPECT_EQ(len, 70);
}

TEST_F(TextsTest, FileIsReadOncePerProcess) {
    kvxtest::write_file(wz.zone_file("edit.txt"), "before\r\n");
    char text[70];
    std::int32_t len = 0;
    cmp::chtext("$KVXZONE/edit.txt", 1, svc::Field(text), len);
    EXPECT_EQ(svc::Field(text).view(), "before");
    kvxtest::write_file(wz.zone_file("edit.txt"), "after\r\nmore\r\n");
    cmp::chtext("$KVXZONE/edit.txt", 1, svc::Field(text), len);
    EXPECT_EQ(svc::Field(text).view(), "before");
    cmp::chtext("$KVXZONE/edit.txt", 2, svc::Field(text), len);
    EXPECT_EQ(svc::Field(text).view(), "No text in file \"$KVXZONE/edit.txt\" at line 2");
}

TEST(TextsLoader, Lifitxt) {
    kvxtest::WorkZone wz;
    wz.export_env();
    svc::environ_reset_for_tests();
    std::string long_line(150, 'x');
    kvxtest::write_file(wz.zone_file("three.txt"), "a\r\n" + long_line + "\nc");
    struct Case {
        const char* file;
        std::int32_t capacity, count, status;
    } cases[] = {
        {"$KVXZONE/three.txt", 3, 3, 0},
        {"$KVXZONE/three.txt", 2, 3, -1},
        {"$KVXZONE/missing.txt", 3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " capacity " + std::to_string(c.capacity));
        std::string lines(3 * 200, '#');
        std::int32_t count = -5, status = -5;
        cmp::lifitxt(c.file, lines.data(), 200, c.capacity, count, status);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(lines.substr(0, 200), "a" + std::string(199, ' '));
            // Only the first 128 characters of a line are taken.
            EXPECT_EQ(lines.substr(200, 200), std::string(128, 'x') + std::string(72, ' '));
            EXPECT_EQ(lines.substr(400, 200), "c" + std::string(199, ' '));
        }
    }
}

// The limits of the store end the program; these run in a fresh process
// (threadsafe style) so that no file loaded by another test takes room.
class TextsLimitsTest : public TextsTest {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        TextsTest::SetUp();
    }
};

// Console output of the child goes to its standard error, where the death
// test matcher looks.
void console_to_stderr() {
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

TEST_F(TextsLimitsTest, StoreHoldsExactlyItsLines) {
    std::string lines;
    for (int i = 0; i < 999; ++i) lines += "line\r\n";
    kvxtest::write_file(wz.zone_file("full.txt"), lines + "last\r\n");
    kvxtest::write_file(wz.zone_file("small.txt"), "a\r\n");
    EXPECT_EXIT(
        {
            console_to_stderr();
            char t[70];
            std::int32_t n;
            cmp::chtext("$KVXZONE/full.txt", 1000, svc::Field(t), n);
            if (svc::Field(t).view() != "last") std::exit(4);
            // The store is full: the next file overflows it.
            cmp::chtext("$KVXZONE/small.txt", 1, svc::Field(t), n);
            std::exit(5);
        },
        ::testing::ExitedWithCode(0),
        "^Fatal error in chtext \\(chtexg\\) : \nInternal array \"texte\" too small \\(1000\\) to load file "
        "\"\\$KVXZONE/small.txt\".\nProgram terminated.\nStop - Program terminated.\n$");
}

TEST_F(TextsLimitsTest, OneLineTooMany) {
    std::string lines;
    for (int i = 0; i < 1001; ++i) lines += "line\r\n";
    kvxtest::write_file(wz.zone_file("over.txt"), lines);
    EXPECT_EXIT(
        {
            console_to_stderr();
            char t[70];
            std::int32_t n;
            cmp::chtext("$KVXZONE/over.txt", 1, svc::Field(t), n);
            std::exit(5);
        },
        ::testing::ExitedWithCode(0), "too small \\(1000\\) to load file \"\\$KVXZONE/over.txt\".\nProgram terminated.\n");
}

TEST_F(TextsLimitsTest, TenFilesAtMost) {
    EXPECT_EXIT(
        {
            console_to_stderr();
            char t[70];
            std::int32_t n;
            for (int i = 0; i < 10; ++i) cmp::chtext("$KVXZONE/f" + std::to_string(i), 1, svc::Field(t), n);
            if (svc::Field(t).view().rfind("No text in file \"$KVXZONE/f9\" at line 1", 0) != 0) std::exit(4);
            cmp::chtext("$KVXZONE/f10", 1, svc::Field(t), n);
            std::exit(5);
        },
        ::testing::ExitedWithCode(0),
        "^Fatal error in chtext \\(chtexg\\) : \nCannot load \"\\$KVXZONE/f10\" - maximum of 10 files only.\n"
        "Program terminated.\nStop - Program terminated.\n$");
}

} // namespace
