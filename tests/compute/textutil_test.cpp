/*
 * Checks the text helpers through tables of cases, most giving an input beside the expected field
 * contents and returned count. The helpers that take text work through a svc::Field, which
 * field_of lays over a std::string, so what they write shows up in that string while its length
 * stays the same. Loops therefore run on copies where a helper edits in place, and output fields
 * start as '#' so that an unwritten column is noticed. The first test also switches the
 * process-wide library form, which FormGuard puts back.
 */
#include "compute/textutil.hpp"
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using svc::field_of;

namespace {

// Restores the current library form after a test that switches it.
struct FormGuard {
    // Read when the guard is constructed, so the guard has to be declared before the first
    // set_library_form of a test.
    plat::LibraryForm saved = plat::library_form();
    ~FormGuard() { plat::set_library_form(saved); }
};

} // namespace

TEST(TextUtil, LentrmAndUpcase) {
    FormGuard g;
    // The "caf\xe9" row relies on this form: its last byte counts as text and gives 4, where the
    // Middle form would take it for a blank and give 3.
    plat::set_library_form(plat::LibraryForm::Current);
    struct Case {
        std::string text;
        // Position of the last non-blank character, so leading blanks count. A tab, a newline and
        // a NUL at the end are blanks too: " a b\t\n" has 6 characters and length 4.
        int length;
        std::string upper;
    } cases[] = {
        {"", 0, ""},
        {"    ", 0, "    "},
        {"abc  ", 3, "ABC  "},
        {" a b\t\n", 4, " A B\t\n"},
        {"Zz-9y", 5, "ZZ-9Y"},
        {std::string("ok\0", 3), 2, std::string("OK\0", 3)},
        {"caf\xe9", 4, "CAF\xe9"},  // only a to z change
    };
    for (Case c : cases) {
        EXPECT_EQ(cmp::lentrm(field_of(c.text)), c.length) << c.text;
        cmp::upcase(field_of(c.text));
        EXPECT_EQ(c.text, c.upper);
    }
    // Characters 128-255 at the end count as blanks only in the older forms.
    std::string high = "ab\xe9\xff";
    EXPECT_EQ(cmp::lentrm(field_of(high)), 4);
    plat::set_library_form(plat::LibraryForm::Middle);
    EXPECT_EQ(cmp::lentrm(field_of(high)), 2);

    char r = 0;
    // '`' and '{' stand just before 'a' and just after 'z' in ASCII, so a range test that is off
    // by one fails here.
    const std::pair<char, char> up[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {'{', '{'}, {'`', '`'}};
    for (auto [in, out] : up) {
        cmp::upcase1(r, in);
        EXPECT_EQ(r, out);
    }
}

TEST(TextUtil, DelchrAndLjust) {
    struct Case {
        std::string text;
        // p counts from 1 and n is the number of characters to drop: 2 and 3 remove "bcd", move
        // "ef" left and blank the last three places. An n beyond the end is cut to what is left,
        // and a p outside the text or an n below 1 changes nothing. With p = 2 and n = INT_MAX a
        // plain int sum p + n would overflow.
        int p, n;
        std::string result;
    } cases[] = {
        {"abcdef", 2, 3, "aef   "},
        {"abcdef", 1, 1, "bcdef "},
        {"abcdef", 6, 1, "abcde "},
        {"abcdef", 4, 99, "abc   "},
        {"abcdef", 3, 0, "abcdef"},
        {"abcdef", 3, -2, "abcdef"},
        {"abcdef", 0, 2, "abcdef"},
        {"abcdef", 7, 1, "abcdef"},
        {"abcdef", INT_MAX, INT_MAX, "abcdef"},
        {"abcdef", 2, INT_MAX, "a     "},
    };
    for (Case c : cases) {
        cmp::delchr(field_of(c.text), c.p, c.n);
        EXPECT_EQ(c.text, c.result) << c.p << " " << c.n;
    }
    const std::pair<std::string, std::string> lj[] = {
        {"   abc", "abc   "}, {"abc ", "abc "}, {"    ", "    "}, {"", ""}, {" a b ", "a b  "}};
    // Only the leading blanks move to the end; the blank inside " a b " stays.
    for (auto [in, out] : lj) {
        cmp::ljust(field_of(in));
        EXPECT_EQ(in, out);
    }
}

TEST(TextUtil, Squeez) {
    struct Case {
        std::string text;
        std::string result;
        int length;
    } cases[] = {
        {" a b  c ", "abc     ", 3},
        {"        ", "        ", 0},
        {"", "", 0},
        {"abc", "abc", 3},
        {"12 .3 ", "12.3  ", 4},
    };
    for (Case c : cases) {
        // Starts at -1 so that the 0 expected for blank or empty text must come from squeez
        // itself.
        int n = -1;
        cmp::squeez(field_of(c.text), n);
        EXPECT_EQ(c.text, c.result);
        EXPECT_EQ(n, c.length);
    }
    // No length is cut: 250 characters with blanks between them all stay.
    std::string big;
    // Letters take the even offsets and blanks the odd ones, 500 characters in all. Squeezed, the
    // last letter sits at offset 249 and is 'p', as 249 % 26 is 15.
    for (int i = 0; i < 250; ++i) big += std::string(1, static_cast<char>('a' + i % 26)) + " ";
    int n = 0;
    cmp::squeez(field_of(big), n);
    EXPECT_EQ(n, 250);
    EXPECT_EQ(big[249], static_cast<char>('a' + 249 % 26));
    EXPECT_EQ(big.substr(250), std::string(250, ' '));
}

TEST(TextUtil, IsdigAndIsnum) {
    for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(cmp::isdig(c), 1);
    // '/' and ':' border the digits in ASCII. Signs, the point and E may occur in a number for
    // isnum, yet are not digits.
    for (char c : std::string(" a/:.+-E")) EXPECT_EQ(cmp::isdig(c), 0);

    struct Case {
        std::string text;
        // A number is an optional sign, digits with at most one point, then optionally one
        // exponent letter with its own signed whole number. At least one digit must precede the
        // exponent, so ".E5" fails while ".5" passes. Blanks around the number are skipped, but "1
        // 2" is refused.
        int as_real;     // result with real = 1
        int as_integer;  // result with real = 0
    } cases[] = {
        {"-1.5E+3", 1, 0},
        {"  42  ", 1, 1},
        {"+7", 1, 1},
        {"-0", 1, 1},
        {"1.5d-3", 1, 0},
        {"2.", 1, 0},
        {".5", 1, 0},
        {"1e5", 1, 0},
        {".", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"+", 0, 0},
        {"-", 0, 0},
        {"E5", 0, 0},
        {".E5", 0, 0},
        {"1.2.3", 0, 0},
        {"1E5E3", 0, 0},
        {"1D5e3", 0, 0},
        {"1.5E3.2", 0, 0},
        {"1-2", 0, 0},
        {"1E+-2", 0, 0},
        {"--1", 0, 0},
        {"1 2", 0, 0},
        {"12a", 0, 0},
        {"0x1F", 0, 0},
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        EXPECT_EQ(cmp::isnum(field_of(t), 1), c.as_real) << "'" << c.text << "' real";
        EXPECT_EQ(cmp::isnum(field_of(t), 0), c.as_integer) << "'" << c.text << "' integer";
        EXPECT_EQ(t, c.text) << "isnum leaves its text as it was";
    }
}

TEST(TextUtil, NchintItocRtoc) {
    // The width comes back as a digit character, minus sign included, and stops at '9': 1234567890
    // needs 10 columns and still gives '9'. INT_MIN is listed because its negation does not fit an
    // int.
    const std::pair<int, char> widths[] = {
        {0, '1'}, {7, '1'}, {-7, '2'}, {12, '2'}, {123456789, '9'}, {-12345678, '9'}, {1234567890, '9'}, {INT_MIN, '9'}};
    for (auto [v, w] : widths) {
        char r = 0;
        cmp::nchint(r, v);
        EXPECT_EQ(r, w) << v;
    }

    struct ICase {
        int value;
        // Width of the field given to itoc. INT_MIN needs 11 columns, so it fits in 11 and turns
        // into stars in 10.
        int length;
        std::string text;
    } icases[] = {
        {0, 10, "0         "},
        {12, 10, "12        "},
        {-5, 10, "-5        "},
        {16777217, 10, "16777217  "},   // not representable as a REAL
        {123456789, 10, "123456789 "},
        {2147483647, 10, "2147483647"},
        {-2147483647, 11, "-2147483647"},
        {INT_MIN, 11, "-2147483648"},
        {INT_MIN, 10, "**********"},  // does not fit: stars, nothing written past the field
        {12345, 3, "***"},
    };
    for (const ICase& c : icases) {
        std::string t(static_cast<std::size_t>(c.length), '#');
        cmp::itoc(field_of(t), c.value);
        EXPECT_EQ(t, c.text) << c.value;
    }

    struct RCase {
        float value;
        int decimals;
        // 1e20f shows the digits of the nearest float, hence 100000002004 rather than a 1 followed
        // by zeros.
        std::string text;  // first 12 characters of the 30
    } rcases[] = {
        {12.5f, 3, "12.500      "},
        {-0.25f, 2, "-0.25       "},
        {3.0f, 0, "3.          "},
        {1e20f, 1, "100000002004"},
    };
    for (const RCase& c : rcases) {
        std::string t(30, '#');
        cmp::rtoc(field_of(t), c.value, c.decimals);
        EXPECT_EQ(t.substr(0, 12), c.text) << c.value;
        EXPECT_EQ(t.back(), ' ');
    }
    std::string huge(30, '#');
    // With 2 decimals this value needs 34 columns: 31 digits, the point and 2 decimals. The stars
    // fill 29 columns because the last one stays blank, as for values that fit.
    cmp::rtoc(field_of(huge), 1e30f, 2);
    EXPECT_EQ(huge, std::string(29, '*') + " ");
}

TEST(TextUtil, Hextoi) {
    // Eight digits fill the 32 bits, so "ffffffff" is -1, and a ninth pushes the first one out, so
    // "100000000" is 0. Trailing blanks do not shift the value, and the 'g' of "g1" adds nothing.
    const std::pair<std::string, int> cases[] = {
        {"0", 0},           {"1a", 26},       {"1A", 26},       {"0000001b  ", 27},
        {"ff", 255},        {"7fffffff", INT_MAX}, {"ffffffff", -1}, {"100000000", 0},
        {"", 0},            {"g1", 1},        {"12345678", 0x12345678},
    };
    for (auto [text, v] : cases) {
        std::string t = text;
        EXPECT_EQ(cmp::hextoi(field_of(t)), v) << text;
    }
}

TEST(TextUtil, Splitw) {
    struct Case {
        std::string text;
        int n;
        std::vector<std::string> words;  // every element, as the fields end
        // Words stored, not words present: "one two three four" with room for two gives 2.
        // Elements left over are blanked.
        int count;
    } cases[] = {
        {"  alpha beta  gamma ", 3, {"alpha", "beta ", "gamma"}, 3},
        {"one two three four", 2, {"one  ", "two  "}, 2},
        {"solo", 3, {"solo ", "     ", "     "}, 1},
        {"      ", 2, {"     ", "     "}, 0},
        {"abcdefgh ij", 2, {"abcde", "ij   "}, 2},  // a word longer than its element is cut
    };
    for (const Case& c : cases) {
        std::vector<std::string> store(static_cast<std::size_t>(c.n), std::string(5, '#'));
        std::vector<svc::Field> words;
        // Each Field refers to a string inside store, so the loop variable must be a reference and
        // store must not be resized afterwards.
        for (auto& s : store) words.push_back(field_of(s));
        std::string t = c.text;
        int count = -1;
        cmp::splitw(field_of(t), c.n, words.data(), count);
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(store, c.words) << c.text;
    }
    int count = -1;
    std::string t = "a b";
    // With room for no words the null array is acceptable, and count must still be set to 0.
    cmp::splitw(field_of(t), 0, nullptr, count);
    EXPECT_EQ(count, 0);
}
