// Formatted, list-directed and internal records (no files).
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/record.hpp"
#include "kvxtest.hpp"

namespace rec = plat::rec;
using rec::Branch;
using rec::Result;

namespace {

// Branch::Return makes a bad format come back as a Result, so the failure is shown with the format
// and last_error instead of ending the test program. EXPECT is used because ASSERT needs a
// function returning void; the caller then still compares the text that was left in out.
std::string fmt1(std::string_view fmt, std::initializer_list<rec::OutItem> items) {
    std::string out;
    EXPECT_EQ(rec::format_string(out, fmt, items, Branch::Return), Result::Ok) << fmt << ": " << rec::last_error();
    return out;
}

// v is a float, so each literal is rounded to REAL before formatting; the wanted text shows the
// digits of that rounded value, not those of the literal.
struct RealCase {
    const char* fmt;
    float v;
    const char* want;
};

// Ten columns with three decimals leave six for the sign and the integer digits. -10000.000 fills
// the field exactly, -100000.000 would need eleven and turns into stars, while two decimals make
// the same value fit again.
TEST(RecordFormat, FixedOfRealsNearToolpathThresholds) {
    const RealCase cases[] = {
        {"(F10.3)", 89999.9f, " 89999.898"},   // the REAL's exact value is 89999.8984375
        {"(F10.2)", 89999.9f, "  89999.90"},
        {"(F10.3)", 90000.0f, " 90000.000"},
        {"(F10.2)", 99999.0f, "  99999.00"},
        {"(F10.3)", -9999.99f, " -9999.990"},
        {"(F10.2)", -9999.99f, "  -9999.99"},
        {"(F10.3)", -10000.0f, "-10000.000"},
        {"(F10.3)", -100000.0f, "**********"},
        {"(F10.2)", -100000.0f, "-100000.00"},
        {"(F10.3)", 0.0005f, "     0.001"},    // 0.000500000024 rounds up
        {"(F10.3)", 0.0004f, "     0.000"},
        {"(F10.3)", -0.0004f, "     0.000"},   // no sign on a value shown as zero
        {"(F10.3)", 0.0f, "     0.000"},
        {"(F10.3)", -0.0f, "     0.000"},
        {"(F10.3)", 12.5f, "    12.500"},
        {"(F10.3)", -3.25f, "    -3.250"},
        {"(F10.3)", 0.1f, "     0.100"},
        {"(F10.3)", -0.75f, "    -0.750"},
        {"(F10.3)", 1234567.0f, "**********"},
        {"(F10.3)", 1e30f, "**********"},
        {"(F4.3)", 0.5f, ".500"},              // leading zero dropped when one column short
        {"(F5.3)", -0.5f, "-.500"},
        {"(F3.3)", 0.5f, "***"},
        {"(F5.2)", 0.125f, " 0.13"},           // exact halves round away from zero
        {"(F5.2)", -0.125f, "-0.13"},
        {"(F6.3)", 0.0625f, " 0.063"},
        {"(F3.0)", 2.5f, " 3."},
        {"(F5.0)", 12.0f, "  12."},
        {"(F14.5)", 1.5f, "       1.50000"},
        {"(F14.5)", -1003.0f, "   -1003.00000"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt1(c.fmt, {c.v}), c.want) << c.fmt << " " << c.v;
}

// Literals without a suffix are doubles. 2.675 is stored just below the half and rounds down,
// 2.665 just above it and rounds up, so both show 2.67. 1e22 with one decimal needs 25 columns and
// fills F8.1 with stars.
TEST(RecordFormat, FixedOfDoublesUsesTheExactBinaryValue) {
    EXPECT_EQ(fmt1("(F6.2)", {2.675}), "  2.67");  // 2.67499999999999982236431605997495353221893310546875
    EXPECT_EQ(fmt1("(F6.2)", {2.665}), "  2.67");  // 2.66500000000000003552713678800500929355621337890625
    EXPECT_EQ(fmt1("(F20.10)", {1.0 / 3.0}), "        0.3333333333");
    EXPECT_EQ(fmt1("(F8.1)", {1e22}), "********");
}

TEST(RecordFormat, IntegersTextsAndExponents) {
    // The items sit in a vector because their number and types differ from case to case; want is a
    // std::string so that long runs of blanks and zeros can be built instead of typed.
    struct Case {
        const char* fmt;
        std::vector<rec::OutItem> items;
        std::string want;
    };
    // Output stops at the first data descriptor that has no item left, after the literals before
    // it: ('x',I5) gives x, but (I5,' mm') gives nothing. A colon stops at the same point. T, TL
    // and TR only move the column, and later text overwrites: in (I2,TR2,I2,TL3,'|') six columns
    // are filled, TL3 goes back to column 4 and the bar lands there. A three-digit exponent takes
    // the place of the letter E unless the format gives an exponent width, as E3 does.
    const Case cases[] = {
        {"(I6)", {-1003}, " -1003"},
        {"(I6)", {0}, "     0"},
        {"(I6)", {1234567}, "******"},
        {"(I2)", {-10}, "**"},
        {"(I6.3)", {5}, "   005"},
        {"(I6.3)", {-5}, "  -005"},
        {"(I3.0)", {0}, "   "},
        {"(I60.50)", {5}, std::string(10, ' ') + std::string(49, '0') + "5"},
        {"(I60.50)", {-5}, std::string(9, ' ') + "-" + std::string(49, '0') + "5"},
        {"(I3.5)", {5}, "***"},   // more digits asked than the field holds
        {"(I6)", {std::int16_t(-7)}, "    -7"},
        {"(A20)", {"abc"}, "                 abc"},
        {"(A2)", {"abc"}, "ab"},
        {"(A)", {"abc"}, "abc"},
        {"(A,A)", {std::string_view("a "), std::string_view(" b")}, "a  b"},
        {"(E10.3)", {1234.5f}, " 0.123E+04"},
        {"(E10.3)", {-0.00123}, "-0.123E-02"},
        {"(E10.3)", {0.0}, " 0.000E+00"},
        {"(E10.3)", {1e100}, " 0.100+101"},
        {"(E12.4E3)", {1.5}, " 0.1500E+001"},
        {"(D10.3)", {1234.5}, " 0.123D+04"},
        {"(E9.3)", {-1234.5}, "-.123E+04"},
        {"(E8.3)", {-1234.5}, "********"},
        {"(e10.2)", {0.125}, "  0.13E+00"},
        {"(I3,2X,'ab',I2)", {1, 2}, "  1  ab 2"},
        {"(I2,\"q\"\"s\",3HxyZ)", {1}, " 1q\"sxyZ"},
        {"(2(I2,'-'),I3)", {1, 2, 3}, " 1- 2-  3"},
        {"(2(I1,2(I1,'.')),'|')", {1, 2, 3, 4, 5, 6}, "12.3.45.6.|"},
        {"(I5,' mm')", {5}, "    5 mm"},
        {"(I5,' mm')", {}, ""},
        {"('x',I5)", {}, "x"},
        {"(I2,:,' x')", {1}, " 1"},
        {"(T5,'a',T1,'b')", {}, "b   a"},
        {"(I2,TR2,I2,TL3,'|')", {1, 2}, " 1 | 2"},
        {"(F10.3,A20)", {1.5f, "   gap"}, "     1.500                 gap"},
        {"(F14.5,A,I3,A,A)", {1.5f, "   : ", 3, " ", "Label"}, "       1.50000   :   3 Label"},
        {"(I3,' :',A)", {61, "PROFILE"}, " 61 :PROFILE"},
        {"(3F10.3,I6)", {12.5f, -3.25f, 0.1f, -1003}, "    12.500    -3.250     0.100 -1003"},
        {"(3F10.2,I6)", {99999.0f, 99999.0f, 99999.0f, -1004}, "  99999.00  99999.00  99999.00 -1004"},
        {"(F10.2,2I10,I6)", {2.0f, 5, 0, 0}, "      2.00         5         0     0"},
        {"(I2,'/',I2,'/',I4,' - ',I2,':',I2,':',I2)", {7, 3, 2024, 9, 5, 0}, " 7/ 3/2024 -  9: 5: 0"},
        {" ( i3 , 1x , f6.1 ) ", {12, 2.5}, " 12    2.5"},
    };
    for (const auto& c : cases) {
        std::string out;
        // ASSERT stops at the first format that fails, since comparing text after an error would
        // only add noise.
        ASSERT_EQ(rec::format_string(out, c.fmt, rec::OutItems(c.items), Branch::Return), Result::Ok)
            << c.fmt << ": " << rec::last_error();
        EXPECT_EQ(out, c.want) << c.fmt;
    }
}

// The span supplies three items and the 7 a fourth, which together use up the repeat count 3 and
// the I3 that follows.
TEST(RecordFormat, SpansAreOneItemPerElement) {
    std::vector<float> v{1.0f, 2.0f, 3.0f};
    std::string out;
    ASSERT_EQ(rec::format_string(out, "(3F5.1,I3)", {std::span(v), 7}, Branch::Return), Result::Ok);
    EXPECT_EQ(out, "  1.0  2.0  3.0  7");
}

TEST(RecordFormat, ErrorsAreReported) {
    struct Case {
        const char* fmt;
        std::vector<rec::OutItem> items;
        const char* cause;
    };
    // Each row gives one fault and a fragment of its message. With ('x') and one item, going
    // through the format again could not use up the item, so this must be an error and not a loop.
    const Case cases[] = {
        {"I5", {1}, "does not start with '('"},
        {"(I5", {1}, "missing ')'"},
        {"(F10)", {1.0f}, "missing '.d'"},
        {"(I)", {1}, "missing field width"},
        {"(Q5)", {1}, "unknown descriptor"},
        {"('abc)", {}, "unterminated literal"},
        {"(I5)", {1.5f}, "does not suit"},
        {"(F5.1)", {1}, "does not suit"},
        {"(A5)", {1}, "does not suit"},
        {"('x')", {1}, "no data descriptor"},
        {"(I2/I2)", {1, 2}, "more than one record"},
        {"(I2)", {1, 2}, "more than one record"},  // reversion starts a second record
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(rec::format_string(out, c.fmt, rec::OutItems(c.items), Branch::Return), Result::Error) << c.fmt;
        // Only a fragment is searched for, so the rest of the message may change without breaking
        // the test.
        EXPECT_NE(rec::last_error().find(c.cause), std::string::npos) << c.fmt << ": " << rec::last_error();
    }
}

// An internal record is a fixed character array without a terminating zero: unused columns are
// filled with blanks, and text that does not fit is an error, not a cut. This is why the strings
// below are built with explicit lengths.
TEST(RecordFormat, InternalWriteFillsTheText) {
    char buf[12];
    ASSERT_EQ(rec::write_text(rec::Text(buf), "(I4,A)", {42, "ab"}), Result::Ok);
    EXPECT_EQ(std::string(buf, 12), "  42ab      ");
    char small[3];
    // I4 needs four columns and the array has three.
    EXPECT_EQ(rec::write_text(small, "(I4)", {42}, Branch::Return), Result::Error);
    char wide[16];
    // The list form takes 13 characters, two for the 7 and eleven for the real with its leading
    // blank. They fit in 16 with three blanks behind, but not in the 12 of buf.
    ASSERT_EQ(rec::write_text_list(wide, {7, 1.5f}), Result::Ok);
    EXPECT_EQ(std::string(wide, 16), " 7 1.50000000   ");
    EXPECT_EQ(rec::write_text_list(buf, {7, 1.5f}, Branch::Return), Result::Error);
}

// ------------------------------------------------------------ formatted input

TEST(RecordFormat, FormattedInput) {
    float x = 0, y = 0, z = 0;
    std::int32_t code = 0;
    // This is the same line that the output test produces for (3F10.3,I6), so the two directions
    // are checked against each other.
    ASSERT_EQ(rec::read_text("    12.500    -3.250     0.100 -1003", "(3F10.3,I6)", {x, y, z, code}), Result::Ok);
    EXPECT_EQ(x, 12.5f);
    EXPECT_EQ(y, -3.25f);
    EXPECT_EQ(z, 0.1f);
    EXPECT_EQ(code, -1003);

    struct RealIn {
        const char* text;
        const char* fmt;
        double want;
    };
    // Without a point in the text, the d of the descriptor sets the decimals: 12345 under F10.2 is
    // 123.45. A point in the text overrides d. In "15-2" under F6.1 both rules meet: the digits
    // give 1.5 and the exponent -2 makes it 0.015. The f14.0 row reads just the first 14 columns
    // and ignores the rest of the line.
    const RealIn reals[] = {
        {"       1.50000   :   3 Label", "(f14.0)", 1.5},
        {"     12345", "(F10.2)", 123.45},   // implied decimal point
        {"  -12345", "(F8.3)", -12.345},
        {"     ", "(F5.0)", 0.0},
        {"", "(F5.0)", 0.0},                 // beyond the record: blanks
        {"1.5E3", "(F8.3)", 1500.0},
        {"  1.5D-1", "(F8.2)", 0.15},
        {"0.123E+04", "(E10.3)", 1230.0},
        {"  15-2", "(F6.1)", 0.015},         // exponent sign without letter: 1.5e-2
        {"1 .5", "(F4.1)", 1.5},             // blanks inside are ignored
        {"-.5", "(F3.0)", -0.5},
        {"1e400", "(F6.0)", HUGE_VAL},       // marker: out of range, checked below
    };
    for (const auto& c : reals) {
        // Starting at -1 shows that a blank or absent field really stores zero and does not leave
        // the variable alone.
        double d = -1;
        Result r = rec::read_text(c.text, c.fmt, {d}, Branch::Return);
        if (c.want == HUGE_VAL) {
            EXPECT_EQ(r, Result::Error) << c.text;
            continue;
        }
        ASSERT_EQ(r, Result::Ok) << c.text << ": " << rec::last_error();
        // This comparison allows a few units in the last place; exact rounding is checked bit by
        // bit in the list-directed tests.
        EXPECT_DOUBLE_EQ(d, c.want) << c.text;
    }
    // A REAL reads its field directly, without a detour through double.
    float f = 0;
    ASSERT_EQ(rec::read_text("   0.1", "(F6.3)", {f}), Result::Ok);
    EXPECT_EQ(f, 0.1f);

    std::int32_t i = 0, j = 5;
    // Blanks inside a numeric field are skipped by default, so " 1 2 " reads as 12. Under BZ each
    // blank counts as a zero and the same five columns read as 01020.
    ASSERT_EQ(rec::read_text(" 1 2 ", "(I5)", {i}), Result::Ok);
    EXPECT_EQ(i, 12);
    ASSERT_EQ(rec::read_text(" 1 2 ", "(BZ,I5)", {i}), Result::Ok);
    EXPECT_EQ(i, 1020);
    // The record ends after two columns. The first field is taken as if blanks followed, and the
    // second lies wholly beyond the record; j starts at 5 so that the stored 0 is visible.
    ASSERT_EQ(rec::read_text("12", "(I3,I3)", {i, j}), Result::Ok);  // short record
    EXPECT_EQ(i, 12);
    EXPECT_EQ(j, 0);
    ASSERT_EQ(rec::read_text("  -7abc", "(I4,A3)", {i, rec::Text()}), Result::Ok);
    EXPECT_EQ(i, -7);

    // An integer field refuses a letter, a decimal point and a doubled sign.
    for (const char* bad : {"1x3", "1.5", "--1"}) {
        EXPECT_EQ(rec::read_text(bad, "(I3)", {i}, Branch::Return), Result::Error) << bad;
    }
    // Values are checked against the size of the target: 99999999999 is beyond 32 bits, and 40000
    // below is beyond the 32767 of a 16-bit integer.
    EXPECT_EQ(rec::read_text("99999999999", "(I11)", {i}, Branch::Return), Result::Error);
    std::int16_t h = 0;
    EXPECT_EQ(rec::read_text("40000", "(I5)", {h}, Branch::Return), Result::Error);
    EXPECT_EQ(rec::read_text("1.5E", "(F4.1)", {f}, Branch::Return), Result::Error);
    EXPECT_EQ(rec::read_text("1.2.3", "(F5.1)", {f}, Branch::Return), Result::Error);
}

// The field width and the length of the target decide together. A field wider than the target
// keeps its last characters, a narrower one is stored from the left and filled with blanks. A
// without a width takes the target's length for a character array and the rest of the record for a
// std::string.
TEST(RecordFormat, TextInput) {
    char t3[3], t4[4];
    ASSERT_EQ(rec::read_text("abcde", "(A5)", {t3}), Result::Ok);
    EXPECT_EQ(std::string(t3, 3), "cde");  // the rightmost characters of a wider field
    ASSERT_EQ(rec::read_text("abcde", "(A2)", {t4}), Result::Ok);
    EXPECT_EQ(std::string(t4, 4), "ab  ");
    ASSERT_EQ(rec::read_text("ab", "(A)", {t4}), Result::Ok);
    EXPECT_EQ(std::string(t4, 4), "ab  ");
    std::string s, rest;
    ASSERT_EQ(rec::read_text("xyz and more", "(A3,1X,A)", {s, rest}), Result::Ok);
    EXPECT_EQ(s, "xyz");
    EXPECT_EQ(rest, "and more");
    // A message-text line: 70 columns of text, then its length.
    std::string line(70, ' ');
    // Five characters replace five blanks, so the text part stays 70 columns long and the length
    // lands in columns 71 and 72, where I2 reads it.
    line.replace(0, 5, "Titre");
    line += "12";
    char text[70];
    std::int32_t len = 0;
    ASSERT_EQ(rec::read_text(line, "(A70,I2)", {text, len}), Result::Ok);
    EXPECT_EQ(std::string(text, 5), "Titre");
    EXPECT_EQ(len, 12);
}

// ------------------------------------------------------------ list-directed

TEST(RecordList, OutputForms) {
    struct Case {
        std::vector<rec::OutItem> items;
        const char* want;
    };
    // A REAL is shown with nine significant digits and a DOUBLE with seventeen, enough to read
    // back the same value. The zero before the point does not count: 0.25 has nine digits after
    // it. 12345678 still has room for a decimal, while 100000000 has ten to show and changes to
    // the exponent form. Every item has one blank before it, and an empty list still gives that
    // blank.
    const Case cases[] = {
        {{1.5f}, " 1.50000000"},
        {{0.25f}, " 0.250000000"},
        {{-12345.5f}, " -12345.5000"},
        {{0.0f}, " 0.00000000"},
        {{12345678.0f}, " 12345678.0"},
        {{100000000.0f}, " 1.00000000E+08"},
        {{1e-5f}, " 9.99999975E-06"},
        {{0.1}, " 0.10000000000000001"},
        {{1e20}, " 1.0000000000000000E+20"},
        {{1e-300}, " 1.0000000000000000E-300"},
        {{0.0}, " 0.0000000000000000"},
        {{12, -3}, " 12 -3"},
        {{"abc", 2}, " abc 2"},
        {{99999.0f, 99999.0f, 99999.0f, 9000.0f}, " 99999.0000 99999.0000 99999.0000 9000.00000"},
        {{}, " "},
    };
    for (const auto& c : cases) {
        std::string out;
        rec::list_string(out, rec::OutItems(c.items));
        EXPECT_EQ(out, c.want);
    }
}

// Random bit patterns cover the whole range of exponents, including subnormal numbers, which
// evenly drawn values would hardly reach. The same line string is used for each pass, so
// list_string has to replace its former contents.
TEST(RecordList, RealsAndDoublesReadBackExactly) {
    std::mt19937_64 gen(12345);
    std::string line;
    int tested = 0;
    for (int n = 0; n < 200000; ++n) {
        auto bits = static_cast<std::uint32_t>(gen());
        float f = std::bit_cast<float>(bits);
        double d = std::bit_cast<double>(gen());
        // Infinities and NaNs have no decimal digits to read back.
        if (!std::isfinite(f) || !std::isfinite(d)) continue;
        rec::list_string(line, {f, d});
        float f2 = 0;
        double d2 = 0;
        ASSERT_EQ(rec::read_text_list(line, {f2, d2}, Branch::Return), Result::Ok) << line;
        // Comparing bits instead of values also catches a lost sign on zero, since -0.0 == 0.0
        // holds.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(f2), bits) << line;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(d2), std::bit_cast<std::uint64_t>(d)) << line;
        ++tested;
    }
    // Values of the usual sizes too, not only random bit patterns.
    std::uniform_real_distribution<double> coord(-100000.0, 100000.0);
    for (int n = 0; n < 100000; ++n) {
        float f = static_cast<float>(coord(gen));
        double d = coord(gen);
        rec::list_string(line, {f, d});
        float f2 = 0;
        double d2 = 0;
        // Without Branch::Return a read error ends the whole test program with a message, so this
        // assertion guards only against an early end of the record.
        ASSERT_EQ(rec::read_text_list(line, {f2, d2}), Result::Ok);
        ASSERT_EQ(f2, f) << line;
        ASSERT_EQ(d2, d) << line;
    }
    // Guards against a loop that skipped every pattern and so proved nothing.
    EXPECT_GT(tested, 0);
}

TEST(RecordList, InputValueForms) {
    // Hides the RealCase at the top of the file; here the wanted value is a number and not a text.
    struct RealCase {
        const char* text;
        double want;
    };
    // A D, an E or a bare sign can start the exponent, so 2.5+2 is 250. Unlike F input there is no
    // implied decimal point: 12 is 12.0.
    const RealCase reals[] = {{"1.5", 1.5},   {"1.", 1.0},         {".5", 0.5},   {"1e3", 1000.0},
                              {"1.5D0", 1.5}, {"-1.5E+3", -1500.0}, {"+2", 2.0},  {"12", 12.0},
                              {"1.5d-1", 0.15}, {"2.5+2", 250.0},  {"  7.25  ", 7.25}};
    for (const auto& c : reals) {
        double d = 0;
        float f = 0;
        ASSERT_EQ(rec::read_text_list(c.text, {d}, Branch::Return), Result::Ok) << c.text << rec::last_error();
        EXPECT_EQ(d, c.want) << c.text;
        ASSERT_EQ(rec::read_text_list(c.text, {f}, Branch::Return), Result::Ok) << c.text;
        EXPECT_EQ(f, static_cast<float>(c.want)) << c.text;
    }
    std::int32_t i = 0;
    // Writing out the first std::pair gives the braced list its element type; the other elements
    // convert to it.
    for (auto [text, want] : {std::pair{"12", 12}, {"+12", 12}, {"-7", -7}, {" 0 ", 0}}) {
        ASSERT_EQ(rec::read_text_list(text, {i}), Result::Ok) << text;
        EXPECT_EQ(i, want);
    }
    // An integer item takes neither a point nor an exponent, even where the value would be whole,
    // as in 1e3.
    for (const char* bad : {"12.5", "1e3", "abc", "'12'", "99999999999"})
        EXPECT_EQ(rec::read_text_list(bad, {i}, Branch::Return), Result::Error) << bad;
    float f = 0;
    // An exponent without digits and a value beyond the REAL range are both errors; 1e99 would be
    // valid for a double.
    for (const char* bad : {"1.5e", "x", "1..5", "1e99"})
        EXPECT_EQ(rec::read_text_list(bad, {f}, Branch::Return), Result::Error) << bad;
}

TEST(RecordList, SeparatorsRepeatsNullsAndSlash) {
    float a = -1, b = -1, c = -1, d = -1;
    ASSERT_EQ(rec::read_text_list("1,,3 4", {a, b, c, d}), Result::Ok);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -1);  // null value: unchanged
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 4);
    // 2*7 fills a and b, 1 goes to c, and 2* stands for two null values. One of them meets d,
    // which therefore keeps the 4 from the read before; the variables are deliberately not reset
    // in between. The blanks around the first comma do not make a further null value.
    ASSERT_EQ(rec::read_text_list("2*7 , 1, 2*", {a, b, c, d}), Result::Ok);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(d, 4);
    a = b = c = d = -1;
    // The slash ends the read with Ok, not End, and the items still waiting keep their values.
    ASSERT_EQ(rec::read_text_list("5 6 / 8 9", {a, b, c, d}), Result::Ok);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(d, -1);
    std::string s;
    std::int32_t n = 0;
    char t[6];
    // Inside apostrophes a doubled one stands for a single apostrophe. Either kind of quote may
    // enclose a text, and the array is filled with blanks behind the q.
    ASSERT_EQ(rec::read_text_list("'it''s here' 3 \"q\"", {s, n, t}), Result::Ok);
    EXPECT_EQ(s, "it's here");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::string(t, 6), "q     ");
    ASSERT_EQ(rec::read_text_list("word,2", {s, n}), Result::Ok);
    EXPECT_EQ(s, "word");
    EXPECT_EQ(n, 2);
    // Values run out inside an internal record: end of file.
    EXPECT_EQ(rec::read_text_list("1 2", {a, b, c}, Branch::Return), Result::End);
    // A quote left open is a fault in the data, so it gives Error and not the End of a record that
    // has run out.
    EXPECT_EQ(rec::read_text_list("'open", {s}, Branch::Return), Result::Error);
}

TEST(RecordList, InternalErrorWithoutBranchEndsTheProcess) {
    // The read ends its process, so it runs in a child whose exit status and output can be
    // examined afterwards.
    auto o = kvxtest::run_child([] {
        float a = 0;
        rec::read_text_list("abc", {a});
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Run-time error: unit internal, file internal record: invalid real 'abc'\n");
}

} // namespace

namespace {

// The C library's fixed form is correctly rounded (halves to even); away from
// exact halves it must agree with F editing digit for digit.
std::string reference_fixed(double v, int w, int d, bool& tie) {
    // The callers stay between 1e-8 and 1e12 in size. A double there has at most about 80
    // decimals, so 200 show its exact value and the buffer has ample room.
    char exact[400];
    std::snprintf(exact, sizeof exact, "%.200f", v);
    const char* point = std::strchr(exact, '.');
    // A tie is a 5 just behind the last digit shown, followed by zeros alone. For 0.125 with d = 2
    // the decimals are 125000..., so point[3] is the 5 and the rest is zero.
    tie = point[d + 1] == '5' && std::strspn(point + d + 2, "0") == std::strlen(point + d + 2);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    std::string s = buf;
    // F editing shows no sign on a value rounded to zero, so the C text -0.000 loses its minus.
    if (s[0] == '-' && s.find_first_of("123456789") == std::string::npos) s.erase(0, 1);
    // C prints no point when there are no decimals, F editing does: 12 becomes "12.".
    if (d == 0) s += '.';
    // One column short, F editing drops the zero before the point: 0.500 in F4.3 is .500. The next
    // line does the same behind a minus sign. Any larger shortage ends in stars.
    if (s.size() == static_cast<std::size_t>(w) + 1 && s.compare(0, 2, "0.") == 0) s.erase(0, 1);
    if (s.size() == static_cast<std::size_t>(w) + 1 && s.compare(0, 3, "-0.") == 0) s.erase(1, 1);
    if (s.size() > static_cast<std::size_t>(w)) return std::string(static_cast<std::size_t>(w), '*');
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Exact halves go away from zero also where one unit in the last place of
// the value is larger than the last digit shown (long E and F fields).
TEST(RecordFormat, HalvesGoAwayFromZeroOnTheExactDigits) {
    struct Case {
        const char* fmt;
        double v;
        const char* want;
    };
    // The first value has 19 significant digits, the last a 5, and is shown with 18, so ...2812|5
    // becomes ...2813. Rounding to even would leave the 2. With 9.5 in E10.1 the carry runs
    // through the only digit: 0.95E+01 becomes 0.1E+02. The large F values are chosen so that
    // their fraction of .125 or .5 is held exactly by a double.
    const Case cases[] = {
        {"(E26.18)", std::ldexp(1.0, -27), "  0.745058059692382813E-08"},  // 0.7450580596923828125E-08
        {"(E26.18)", std::ldexp(1.0, -26), "  0.149011611938476563E-07"},  // 0.1490116119384765625E-07
        {"(E26.18)", -std::ldexp(1.0, -27), " -0.745058059692382813E-08"},
        {"(D26.18)", std::ldexp(1.0, -27), "  0.745058059692382813D-08"},
        {"(E12.6)", 0.0009765625, "0.976563E-03"},
        {"(E10.1)", 9.5, "   0.1E+02"},                // the carry makes a new power of ten
        {"(E10.2)", -99.5, " -0.10E+03"},
        {"(E14.6)", 999999.5, "  0.100000E+07"},
        {"(E17.10)", 0.99951171875, " 0.9995117188E+00"},
        {"(F30.26)", std::ldexp(1.0, -27), "  0.00000000745058059692382813"},
        {"(F30.26)", -std::ldexp(1.0, -27), " -0.00000000745058059692382813"},
        {"(F20.2)", 1e14 + 0.125, "  100000000000000.13"},
        {"(F20.0)", 4503599627370495.5, "   4503599627370496."},
        {"(F20.0)", -4000000000000000.5, "  -4000000000000001."},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt1(c.fmt, {c.v}), c.want) << c.fmt << " " << c.v;

    // 2^-k is 5^k x 10^-k: its exact digits are those of 5^k, the last a 5.
    // Shown with one digit less, in E and in F, it rounds up.
    std::uint64_t pow5 = 5;
    // The loop stops at 27 because 5^27 still fits in 64 bits and 5^28 does not.
    for (int k = 2; k <= 27; ++k) {
        pow5 *= 5;
        const std::string exact = std::to_string(pow5);
        const int d = static_cast<int>(exact.size()) - 1;
        std::string up = exact.substr(0, exact.size() - 1);
        ++up.back();  // 5^k never ends in 95, so there is no carry
        // The exponent for the form 0.ddd. For k = 4 the digits are 625, so 2^-4 is 0.625E-01,
        // with ex = 3 - 4 = -1, and two digits show 0.63E-01.
        const int ex = static_cast<int>(exact.size()) - k;
        char want[64];
        std::snprintf(want, sizeof want, "0.%sE%c%02d", up.c_str(), ex < 0 ? '-' : '+', ex < 0 ? -ex : ex);
        // The width is exactly the two characters "0.", d digits and four for the exponent, so the
        // result has no blanks in front to remove.
        const std::string efmt = "(E" + std::to_string(d + 6) + "." + std::to_string(d) + ")";
        EXPECT_EQ(fmt1(efmt, {std::ldexp(1.0, -k)}), want) << efmt << " 2^-" << k;
        // In F the digits stand after k - 1 decimals.
        std::string fixed = "0." + std::string(static_cast<std::size_t>(k - 1 - d), '0') + up;
        // The width holds the sign, "0." and k - 1 decimals exactly. For k = 4 this is F6.3, and
        // -0.0625 gives -0.063.
        const std::string ffmt = "(F" + std::to_string(k + 2) + "." + std::to_string(k - 1) + ")";
        EXPECT_EQ(fmt1(ffmt, {-std::ldexp(1.0, -k)}), "-" + fixed) << ffmt << " -2^-" << k;
    }
}

TEST(RecordFormat, FixedAgreesWithCorrectRoundingOverManyValues) {
    std::mt19937_64 gen(777);
    std::uniform_real_distribution<double> mag(-8.0, 12.0);
    std::uniform_int_distribution<int> dd(0, 7);
    int checked = 0;
    for (int n = 0; n < 100000; ++n) {
        double v = std::pow(10.0, mag(gen)) * ((gen() & 1) ? -1 : 1);
        // Every second value is narrowed to REAL and widened again, which gives numbers with far
        // fewer significant bits.
        if (n % 2) v = static_cast<float>(v);
        int d = dd(gen);
        // The width runs from d + 2 to d + 13, so that some fields are too narrow and reach the
        // dropped zero and the stars as well as the ordinary case.
        int w = d + 2 + static_cast<int>(gen() % 12);
        bool tie = false;
        std::string want = reference_fixed(v, w, d, tie);
        // On a tie the C library goes to the even digit and F editing away from zero, so the
        // reference does not apply.
        if (tie) continue;
        std::string fmt = "(F" + std::to_string(w) + "." + std::to_string(d) + ")";
        ASSERT_EQ(fmt1(fmt, {v}), want) << fmt << " " << v;
        ++checked;
    }
    // Makes sure that the skipped ties remain few and the comparison really covers the bulk of the
    // values.
    EXPECT_GT(checked, 90000);
}

// Away from exact halves, E editing shows the correctly rounded digits of
// the C library's exponent form.
TEST(RecordFormat, ExponentAgreesWithCorrectRoundingOverManyValues) {
    std::mt19937_64 gen(2027);
    std::uniform_real_distribution<double> mag(-30.0, 30.0);
    for (int n = 0; n < 50000; ++n) {
        double v = std::pow(10.0, mag(gen)) * ((gen() & 1) ? -1 : 1);
        if (n % 2) v = static_cast<float>(v);
        const int d = 1 + static_cast<int>(gen() % 20);
        static char exact[900];
        // 800 decimals are far more than a double between 1e-30 and 1e30 needs, so the text holds
        // its exact digits and a half can be recognised with certainty.
        std::snprintf(exact, sizeof exact, "%.800e", std::fabs(v));
        // For d = 3 and 1.2345e+00 the digits shown are 1, 2 and 3 at positions 0, 2 and 3;
        // position 4 holds the first digit left out.
        const char* after = exact + 1 + d;  // past the point and d - 1 digits
        if (*after == '5' && std::strspn(after + 1, "0") == std::strcspn(after + 1, "e")) continue;  // a half
        char ref[64];
        // One digit stands before the point, so d - 1 decimals give d significant digits, the
        // number that E editing shows.
        std::snprintf(ref, sizeof ref, "%.*e", d - 1, std::fabs(v));
        std::string digits;
        for (const char* p = ref; *p != 'e'; ++p)
            if (*p != '.') digits += *p;
        // C writes 1.23e+03 where E editing writes 0.123E+04: the digits are the same but the
        // exponent is one higher.
        const int ex = std::atoi(std::strchr(ref, 'e') + 1) + 1;
        char want[80];
        std::snprintf(want, sizeof want, "%s0.%sE%c%02d", v < 0 ? "-" : "", digits.c_str(), ex < 0 ? '-' : '+',
                      ex < 0 ? -ex : ex);
        // One column more than the positive form needs leaves room for a minus sign; the blank
        // that stands there otherwise is removed before comparing.
        const std::string fmt = "(E" + std::to_string(d + 7) + "." + std::to_string(d) + ")";
        std::string got = fmt1(fmt, {v});
        got.erase(0, got.find_first_not_of(' '));
        ASSERT_EQ(got, want) << fmt << " " << v;
    }
}

} // namespace

namespace {

// The nine digits of a REAL are those of the correctly rounded conversion.
TEST(RecordList, RealDigitsAreTheCorrectlyRoundedNine) {
    std::mt19937 gen(99);
    std::string line;
    for (int n = 0; n < 200000; ++n) {
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
        if (!std::isfinite(f) || f == 0) continue;
        char ref[64];
        // One digit before the point and eight after it make nine. Widening a float to double is
        // exact, so the reference is rounded only once.
        std::snprintf(ref, sizeof ref, "%.8e", static_cast<double>(f));
        std::string want;
        for (const char* p = ref; *p && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') want += *p;
        int want_exp = std::atoi(std::strchr(ref, 'e') + 1);
        rec::list_string(line, {f});
        std::string got;
        // In the fixed form there is no E and find gives npos, so the loop below runs to the end
        // of the line. Stopping at the E keeps the exponent's digits out of the comparison.
        std::size_t epos = line.find('E');
        for (std::size_t i = 0; i < line.size() && i < epos; ++i)
            if (line[i] >= '0' && line[i] <= '9') got += line[i];
        // The zero before the point in a value such as 0.250000000 is not a significant digit, and
        // C's exponent form does not have it.
        got.erase(0, got.find_first_not_of('0'));
        got.resize(9, '0');
        ASSERT_EQ(got, want) << line << " vs " << ref;
        // List output puts one digit before the point, as C does, so the exponents compare without
        // the shift that E editing needs.
        if (epos != std::string::npos) {
            ASSERT_EQ(std::atoi(line.c_str() + epos + 1), want_exp) << line;
        }
    }
}

} // namespace

namespace {

// Decimal texts read as the correctly rounded REAL and DOUBLE.
TEST(RecordList, DecimalTextsReadCorrectlyRounded) {
    std::mt19937_64 gen(4242);
    for (int n = 0; n < 200000; ++n) {
        int int_digits = static_cast<int>(gen() % 12), frac_digits = static_cast<int>(gen() % 12);
        std::string s = (gen() & 1) ? "-" : "";
        for (int i = 0; i < int_digits; ++i) s += static_cast<char>('0' + gen() % 10);
        if (frac_digits || int_digits == 0) {
            s += '.';
            // The second condition forces one digit when both counts are zero, as a point alone is
            // not a number.
            for (int i = 0; i < frac_digits || (int_digits == 0 && i == 0); ++i) s += static_cast<char>('0' + gen() % 10);
        }
        // The exponent runs from -25 to 24. With at most eleven digits on each side of the point,
        // nonzero values stay between 1e-36 and 1e35, inside the range of a REAL, so no text fails
        // for its size.
        if (gen() % 3 == 0) s += "e" + std::to_string(static_cast<int>(gen() % 50) - 25);
        float f = 0, fr = 0;
        double d = 0, dr = 0;
        std::from_chars(s.data(), s.data() + s.size(), fr);
        std::from_chars(s.data(), s.data() + s.size(), dr);
        // The same text stands twice in the line and is read once as REAL and once as DOUBLE. The
        // REAL must match a direct conversion, because rounding to double first could give a
        // different last bit.
        ASSERT_EQ(rec::read_text_list(s + " " + s, {f, d}, Branch::Return), Result::Ok) << s;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(fr)) << s;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(d), std::bit_cast<std::uint64_t>(dr)) << s;
    }
}

} // namespace

namespace {

// With the floating-point traps armed, extreme values are edited and read
// without a trap: stars, exponent forms, or a clear error.
TEST(RecordFormat, ExtremeValuesDoNotTrap) {
    // The traps are armed in the child alone, so the other tests keep their floating-point
    // settings and a trap would end just this process.
    auto o = kvxtest::run_child([] {
        plat::arm_fp_traps();
        std::string s;
        const double big = 1.7976931348623157e308, tiny = 4.9406564584124654e-324;
        for (double v : {big, -big, tiny, 1e300, 1e-300}) {
            // The texts are not compared here; what counts is that every descriptor finishes, also
            // with fields far too narrow for the value.
            rec::format_string(s, "(F40.25,F30.5,E12.4,D30.20,E10.3E1)", {v, v, v, v, v});
            // Converting a double beyond the REAL range would itself overflow with the traps
            // armed, so a large REAL constant is used for such values.
            rec::list_string(s, {v, static_cast<float>(std::fabs(v) > 1e38 ? 3.4e38 : v)});
        }
        float f = 0;
        double d = 0;
        // Each call prints its Result as one digit, and together they form the string checked
        // below. Values too large for the target, 1e39 for a REAL and 1e309 for a DOUBLE, give 1;
        // the largest REAL and values too small to hold give 0.
        std::printf("%d", static_cast<int>(rec::read_text_list("1e39", {f}, Branch::Return)));
        std::printf("%d", static_cast<int>(rec::read_text_list("3.4028235e38", {f}, Branch::Return)));
        std::printf("%d", static_cast<int>(rec::read_text_list("1e-50", {f}, Branch::Return)));
        std::printf("%d", static_cast<int>(rec::read_text_list("1e309", {d}, Branch::Return)));
        std::printf("%d", static_cast<int>(rec::read_text("1e39", "(F10.0)", {f}, Branch::Return)));
        std::printf("%d\n", static_cast<int>(rec::read_text("   1e-60", "(F8.0)", {f}, Branch::Return)));
    });
    // Reaching the end of the body shows that no trap fired and no error ended the child earlier.
    EXPECT_EQ(o.status, kvxtest::BODY_RETURNED) << o.out << o.err;
    EXPECT_EQ(o.out, "100110\n");
}

} // namespace
