// Typed puts and gets on the current file-block unit.
#include "services/fbvalues.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_blocks.hpp"
#include "kvxtest.hpp"
#include "services/fileblock.hpp"
#include "services/status.hpp"

using namespace svc;
using kvxtest::read_file;
using kvxtest::write_file;

namespace {

// The puts and gets take no unit number: they work on the current unit, so each test first opens a
// file and starts a record. Their errors also show up in st, the variable given to the open and
// record calls.
class FbValues : public kvxtest::FileBlockTest {
protected:
    // Opens a direct file on a new record 1.
    void direct(const char* types) {
        // A failed ASSERT returns from this helper alone; the calling test would go on.
        unit = 0;
        ASSERT_EQ(fbopend(unit, path("d.fb"), 2, types, st), 0);
        ASSERT_EQ(fbwrited(unit, 1, st), 0);
    }
    // Takes desc_len characters, so the text does not depend on a terminator.
    std::string stored_descriptor() const { return std::string(fb_current()->desc, static_cast<std::size_t>(fb_current()->desc_len)); }
    int unit = 0, st = 0;
};

TEST_F(FbValues, EveryTypeRoundTripsInASequentialRecord) {
    ASSERT_EQ(fbopens(unit, path("s.fb"), 2, st), 0);
    // Starts a record that the puts below fill; it is finished by the next fbwrite or by the
    // close.
    ASSERT_EQ(fbwrite(unit, st), 0);
    const std::int32_t logicals[3] = {1, 0, 2 /* low bit clear: false */};
    const float reals[2] = {-1.25f, 3.0e38f};
    const double doubles[2] = {1.0 / 3.0, -2.0e300};
    const std::int32_t ints[2] = {-7, 2147483647};
    const std::int16_t words[2] = {-32768, 12345};
    // The low bit decides a logical: 3 is stored as true and read back as 1, while the 2 in the
    // array comes back as 0.
    EXPECT_EQ(fbputl(3), 0);
    EXPECT_EQ(fbputla(3, logicals), 0);
    // One character is stored, so "rest" is dropped.
    EXPECT_EQ(fbputc("Qrest"), 0);
    EXPECT_EQ(fbputca("abc"), 0);
    EXPECT_EQ(fbputw(-2), 0);
    EXPECT_EQ(fbputwa(2, words), 0);
    EXPECT_EQ(fbputi(5), 0);
    EXPECT_EQ(fbputia(2, ints), 0);
    EXPECT_EQ(fbputr(0.5f), 0);
    EXPECT_EQ(fbputra(2, reals), 0);
    EXPECT_EQ(fbputd(2.5), 0);
    EXPECT_EQ(fbputda(2, doubles), 0);
    // Trailing blanks and tabs are cut before storing. The empty string after it still counts as a
    // value.
    EXPECT_EQ(fbputs("hello  \t"), 0);
    EXPECT_EQ(fbputs(""), 0);
    ASSERT_EQ(fbclose(unit, st), 0);

    ASSERT_EQ(fbopens(unit, path("s.fb"), 1, st), 0);
    ASSERT_EQ(fbread(unit, st), 0);
    // A single put and an array put of the same letter share one group: 1 + 3 logicals make 004L.
    EXPECT_EQ(stored_descriptor(), "004L 004C 003W 003I 003R 003D 002S ");
    std::int32_t l = 0, la[3] = {}, i = 0, ia[2] = {};
    // The second '-' must survive, because fbgetc fills the first position and does not pad the
    // field.
    char c[2] = {'-', '-'}, ca[3] = {}, s[8], e[3];
    std::int16_t w = 0, wa[2] = {};
    float r = 0, ra[2] = {};
    double d = 0, da[2] = {};
    EXPECT_EQ(fbgetl(l), 0);
    EXPECT_EQ(fbgetla(3, la), 0);
    EXPECT_EQ(fbgetc(Field(c)), 0);
    EXPECT_EQ(fbgetca(Field(ca)), 0);
    EXPECT_EQ(fbgetw(w), 0);
    EXPECT_EQ(fbgetwa(2, wa), 0);
    EXPECT_EQ(fbgeti(i), 0);
    EXPECT_EQ(fbgetia(2, ia), 0);
    EXPECT_EQ(fbgetr(r), 0);
    EXPECT_EQ(fbgetra(2, ra), 0);
    EXPECT_EQ(fbgetd(d), 0);
    EXPECT_EQ(fbgetda(2, da), 0);
    EXPECT_EQ(fbgets(Field(s)), 0);
    EXPECT_EQ(fbgets(Field(e)), 0);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(la[0], 1);
    EXPECT_EQ(la[1], 0);
    EXPECT_EQ(la[2], 0);
    EXPECT_EQ(std::string(c, 2), "Q-");
    EXPECT_EQ(std::string(ca, 3), "abc");
    EXPECT_EQ(w, -2);
    EXPECT_EQ(wa[0], -32768);
    EXPECT_EQ(wa[1], 12345);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(ia[0], -7);
    EXPECT_EQ(ia[1], 2147483647);
    EXPECT_EQ(r, 0.5f);
    EXPECT_EQ(ra[1], 3.0e38f);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(da[0], 1.0 / 3.0);
    EXPECT_EQ(da[1], -2.0e300);
    EXPECT_EQ(std::string(s, 8), "hello   ");
    EXPECT_EQ(std::string(e, 3), "   ");
    // A get after the last value leaves its output unchanged.
    std::int32_t untouched = 77;
    EXPECT_EQ(fbgeti(untouched), ST_OVERFLOW);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(st, ST_OVERFLOW);
}

TEST_F(FbValues, SequentialDescriptorGroups) {
    ASSERT_EQ(fbopens(unit, path("s.fb"), 2, st), 0);
    ASSERT_EQ(fbwrite(unit, st), 0);
    fbputr(1);
    fbputr(2);
    fbputi(3);
    const float three[3] = {4, 5, 6};
    fbputra(3, three);
    // The three reals just put are still an open group, whose count can grow, so the descriptor
    // does not show them yet.
    EXPECT_EQ(stored_descriptor(), "002R 001I ");  // the last group is appended at the write
    ASSERT_EQ(fbwrite(unit, st), 0);
    // Twelve groups fit; a thirteenth is refused and stores nothing.
    for (int g = 0; g < 12; ++g) ASSERT_EQ(g % 2 ? fbputi(g) : fbputr(static_cast<float>(g)), 0) << g;
    std::int32_t cursor = fb_current()->cursor;
    EXPECT_EQ(fbputr(99), ST_SYNTAX);
    EXPECT_EQ(st, ST_SYNTAX);
    EXPECT_EQ(fb_current()->cursor, cursor);
    EXPECT_EQ(fbputi(11), 0);  // the open group still takes values
    // More than 999 values of one letter continue in a new group.
    ASSERT_EQ(fbwrite(unit, st), ST_SYNTAX);
    std::vector<float> many(1500);
    for (std::size_t k = 0; k < many.size(); ++k) many[k] = static_cast<float>(k);
    EXPECT_EQ(fbputra(1500, many.data()), 0);
    ASSERT_EQ(fbclose(unit, st), 0);

    ASSERT_EQ(fbopens(unit, path("s.fb"), 1, st), 0);
    ASSERT_EQ(fbread(unit, st), 0);
    EXPECT_EQ(stored_descriptor(), "002R 001I 003R ");
    ASSERT_EQ(fbread(unit, st), 0);
    EXPECT_EQ(fb_current()->desc_len, 60);
    ASSERT_EQ(fbread(unit, st), 0);
    EXPECT_EQ(stored_descriptor(), "999R 501R ");
    std::vector<float> back(1500);
    // Refused as a whole: the next get still starts at the first value of the group of 999.
    EXPECT_EQ(fbgetra(1000, back.data()), ST_MISMATCH);  // an array lies within one group
    EXPECT_EQ(fbgetra(999, back.data()), 0);
    EXPECT_EQ(fbgetra(501, back.data() + 999), 0);
    EXPECT_EQ(back, many);
}

TEST_F(FbValues, DirectPutsFollowTheDescriptor) {
    direct("12R");
    float v[13] = {};
    // A refused put does not move the position, which is why all twelve values still fit
    // afterwards. The thirteenth then gives ST_OVERFLOW because the record is full.
    EXPECT_EQ(fbputra(13, v), ST_NO_FIT);
    EXPECT_EQ(fbputi(1), ST_MISMATCH);
    EXPECT_EQ(fbputs("x"), ST_MISMATCH);  // direct records hold no strings
    EXPECT_EQ(fbputra(12, v), 0);
    EXPECT_EQ(fbputr(1), ST_OVERFLOW);
    EXPECT_EQ(st, ST_OVERFLOW);
}

TEST_F(FbValues, DirectGetsFollowTheDescriptor) {
    direct("2R I");
    fbputr(1);
    fbputr(2);
    fbputi(3);
    // Reads back the record being filled, without a close in between; the values just put must be
    // found in it.
    ASSERT_EQ(fbreadd(unit, 1, st), 0);
    float r[3] = {9, 9, 9};
    // Three values reach beyond the group of two reals. Nothing is delivered, and the gets below
    // start at the first value.
    EXPECT_EQ(fbgetra(3, r), ST_MISMATCH);
    EXPECT_EQ(r[0], 9.0f);
    std::int32_t i = 0;
    EXPECT_EQ(fbgetr(r[0]), 0);
    EXPECT_EQ(fbgetr(r[1]), 0);
    EXPECT_EQ(fbgeti(i), 0);
    EXPECT_EQ(r[1], 2.0f);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(fbgeti(i), ST_OVERFLOW);
}

TEST_F(FbValues, CountedStrings) {
    ASSERT_EQ(fbopens(unit, path("s.fb"), 2, st), 0);
    ASSERT_EQ(fbwrite(unit, st), 0);
    EXPECT_EQ(fbputs("ab        "), 0);
    // One length byte and two characters; the trailing blanks take no room.
    EXPECT_EQ(fb_current()->cursor, 3);
    // The length is held in one byte, so 255 characters is the most a string can have.
    EXPECT_EQ(fbputs(std::string(256, 'x')), ST_NO_FIT);
    EXPECT_EQ(fbputs(std::string(255, 'y')), 0);
    EXPECT_EQ(fbputs("ab"), 0);
    ASSERT_EQ(fbclose(unit, st), 0);

    ASSERT_EQ(fbopens(unit, path("s.fb"), 1, st), 0);
    ASSERT_EQ(fbread(unit, st), 0);
    char one[1], five[5], big[255], two[2];
    // A field that is too short gets the beginning of the string, and the cursor still moves past
    // all of it.
    EXPECT_EQ(fbgets(Field(one)), ST_NO_FIT);
    EXPECT_EQ(one[0], 'a');
    EXPECT_EQ(st, ST_NO_FIT);
    EXPECT_EQ(fbgets(Field(big)), 0);  // the cursor passed the rest of "ab"
    EXPECT_EQ(std::string(big, 255), std::string(255, 'y'));
    EXPECT_EQ(fbgets(Field(five)), 0);
    EXPECT_EQ(std::string(five, 5), "ab   ");
    EXPECT_EQ(fbgets(Field(two)), ST_OVERFLOW);
}

TEST_F(FbValues, StringGetNeverReadsPastItsRecord) {
    ASSERT_EQ(fbopens(unit, path("s.fb"), 2, st), 0);
    fbwrite(unit, st);
    fbputs("abc");
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string content = read_file(path("s.fb"));
    // Header, length numbers, descriptor with its zero, then the length byte and "abc".
    ASSERT_EQ(content.size(), 160u + 4 + 6 + 4);
    content[160 + 4 + 6] = static_cast<char>(200);  // claims 200 characters
    write_file(path("s.fb"), content);
    ASSERT_EQ(fbopens(unit, path("s.fb"), 1, st), 0);
    ASSERT_EQ(fbread(unit, st), 0);
    // Larger than the 200 characters claimed, so the refusal comes from the end of the record and
    // not from the field.
    char text[250];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(fbgets(Field(text)), ST_OVERFLOW);
    EXPECT_EQ(text[0], '#');
}

TEST_F(FbValues, BlockZeroHoldsOneHundredTwentyEightBytes) {
    unit = 0;
    ASSERT_EQ(fbopend(unit, path("d.fb"), 2, "R", st), 0);
    ASSERT_EQ(fbwrited(unit, 0, st), 0);
    const double d[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // 4 + 15 * 8 + 4 = 128: the values are packed without alignment gaps and fill the block to the
    // last byte.
    EXPECT_EQ(fbputi(-1), 0);  // block 0 takes any type
    EXPECT_EQ(fbputda(15, d), 0);
    EXPECT_EQ(fbputi(0), 0);
    EXPECT_EQ(fbputc("z"), ST_OVERFLOW);
    // Returns the overflow of the refused put, but the block was stored and read, as the gets
    // below show.
    ASSERT_EQ(fbreadd(unit, 0, st), ST_OVERFLOW);
    std::int32_t i = 0;
    double back[15] = {};
    EXPECT_EQ(fbgeti(i), 0);
    EXPECT_EQ(fbgetda(15, back), 0);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(back[14], 15.0);
    EXPECT_EQ(fbgeti(i), 0);
    // The end of the block is noticed before the field matters, so an empty field will do.
    EXPECT_EQ(fbgetc(Field(nullptr, 0)), ST_OVERFLOW);
}

TEST_F(FbValues, ByteSwappedUnitReversesNumbers) {
    write_file(path("d.fb"), read_file(kvxtest::data_path("fileblock/swapped_direct.fb")));
    unit = 0;
    ASSERT_EQ(fbopend(unit, path("d.fb"), 3, "2R I", st), 0);
    ASSERT_EQ(fbwrited(unit, 1, st), 0);
    EXPECT_EQ(fbputr(1.0f), 0);
    // The buffer already holds the order of the file: 1.0f is 3F800000, high byte first. The
    // explicit 4 keeps the zero bytes in the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fb_current()->buffer.data()), 4), std::string("\x3F\x80\x00\x00", 4));
    EXPECT_EQ(fbputr(-2.0f), 0);
    EXPECT_EQ(fbputi(0x0A0B0C0D), 0);
    // Offset 8 lies behind the two reals of 4 bytes each.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fb_current()->buffer.data()) + 8, 4), "\x0A\x0B\x0C\x0D");
    ASSERT_EQ(fbreadd(unit, 1, st), 0);
    float r = 0;
    std::int32_t i = 0;
    EXPECT_EQ(fbgetr(r), 0);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(fbgetr(r), 0);
    EXPECT_EQ(fbgeti(i), 0);
    EXPECT_EQ(r, -2.0f);
    EXPECT_EQ(i, 0x0A0B0C0D);
}

TEST_F(FbValues, NoCurrentUnit) {
    float r = 0;
    EXPECT_EQ(fbputr(1), ST_BAD_UNIT);
    EXPECT_EQ(fbgetr(r), ST_BAD_UNIT);
    direct("R");
    // A negative count is refused, while a count of 0 is accepted as nothing to do.
    EXPECT_EQ(fbputra(-1, &r), ST_NO_FIT);
    EXPECT_EQ(fbputra(0, &r), 0);
}

} // namespace
