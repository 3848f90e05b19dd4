// Sequential records read, appended and rewritten by type list.
#include "services/fbrecords.hpp"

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

// Type lists in the stored form: three digits, a letter and a blank for each group. The three
// lists have the same length of 15, which lets a record be rewritten under another of them.
constexpr const char* kText = "001C 002C 001S ";
constexpr const char* kInt = "001C 002C 001I ";
constexpr const char* kReal = "001C 002C 001R ";

// Starts each test with a new, empty sequential file open in mode 2. Tests that need mode 1 (read)
// or 3 (update) close it and open it again. A failed ASSERT in SetUp keeps the test body from
// running.
class FbRecords : public kvxtest::FileBlockTest {
protected:
    void SetUp() override {
        FileBlockTest::SetUp();
        ASSERT_EQ(fbopens(unit, path("z.fb"), 2, st), 0);
    }
    // Record number 0 asks for an append, and the call puts the new number into r. The list takes
    // one pointer per value, so the two characters of key are passed separately. Returns the
    // record number, or the status when it is negative.
    int append_text(char status_char, const char* key, const char* text) {
        int r = 0;
        rw_seq_write(unit, r, kText, st, {&status_char, key, key + 1, text});
        return st < 0 ? st : r;
    }
    int unit = 0, st = 0;
};

TEST_F(FbRecords, AppendsNumberTheirRecordsAndChainLengths) {
    EXPECT_EQ(append_text(' ', "AB", "hello"), 1);
    EXPECT_EQ(append_text(' ', "CD", "xy"), 2);
    // Closed first, so that the bytes compared below are all in the file.
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string content = read_file(path("z.fb"));
    // A record is its descriptor, a zero byte and the values; a string is preceded by its length
    // in one byte. That gives 15 + 1 + 3 + 1 + 5 = 25 bytes here and 22 for the second record.
    std::string rec1 = std::string(kText) + '\0' + " AB" + '\x05' + "hello";
    std::string rec2 = std::string(kText) + '\0' + " CD" + '\x02' + "xy";
    // Records start after a header of 160 bytes. Each has two 16-bit numbers in front: its own
    // length, then that of the record before it, 0 for the first.
    EXPECT_EQ(content.substr(160), kvxtest::shorts({25}) + kvxtest::shorts({0}) + rec1 + kvxtest::shorts({22}) + kvxtest::shorts({25}) + rec2);
    // Header bytes 8 to 19: the last record starts at 189 = 160 + 4 + 25 (hex BD), the first at
    // 160 (hex A0), and there are 2 records.
    EXPECT_EQ(content.substr(8, 12), std::string("\xBD\0\0\0\xA0\0\0\0\x02\0\0\0", 12));
}

TEST_F(FbRecords, ReadsByTypeList) {
    char c = ' ', k1 = 'K', k2 = 'N';
    std::int32_t i = 1234;
    int r = 0;
    ASSERT_EQ(rw_seq_write(unit, r, kInt, st, {&c, &k1, &k2, &i}), 0);
    // Trailing \1 characters reserve room in the record; reading gives back just "pad".
    ASSERT_EQ(append_text(' ', "TX", "pad\1\1\1\1"), 2);
    const std::int16_t w = -3;
    const double d = 0.1;
    const std::int32_t l = 1;
    // A comma separates types as a blank does. The assignment r = 0 yields r itself, so the call
    // can store the new record number in it.
    ASSERT_EQ(rw_seq_write(unit, r = 0, "W,D L 2C", st, {&w, &d, &l, "q", "z"}), 0);
    EXPECT_EQ(r, 3);
    ASSERT_EQ(fbclose(unit, st), 0);
    ASSERT_EQ(fbopens(unit, path("z.fb"), 1, st), 0);

    char s = 0, a = 0, b = 0;
    std::int32_t got = 0;
    EXPECT_EQ(rw_seq_read(unit, 1, kInt, st, {&s, &a, &b, &got}), 0);
    EXPECT_EQ(got, 1234);
    EXPECT_EQ(b, 'N');
    char text[256];
    EXPECT_EQ(rw_seq_read(unit, 2, kText, st, {&s, &a, &b, text}), 0);
    EXPECT_STREQ(text, "pad");  // the padding is not counted
    std::int16_t w2 = 0;
    double d2 = 0;
    std::int32_t l2 = 0;
    char q = 0, z = 0;
    // Written as "W,D L 2C" and read as "W D L 2C": the lists are compared in their stored form,
    // so the spelling may differ.
    EXPECT_EQ(rw_seq_read(unit, 3, "W D L 2C", st, {&w2, &d2, &l2, &q, &z}), 0);
    EXPECT_EQ(w2, -3);
    EXPECT_EQ(d2, 0.1);
    EXPECT_EQ(l2, 1);
    EXPECT_EQ(z, 'z');

    // Another layout, and too few variables.
    got = 5;
    // The record holds an integer, so asking for a real is refused, and so are three pointers for
    // four values. Either way got keeps its 5.
    EXPECT_EQ(rw_seq_read(unit, 1, kReal, st, {&s, &a, &b, &got}), ST_SYNTAX);
    EXPECT_EQ(rw_seq_read(unit, 1, kInt, st, {&s, &a, &b}), ST_SYNTAX);
    EXPECT_EQ(got, 5);
    // Records are numbered from 1 to 3 here, so both 4 and 0 are read errors.
    EXPECT_EQ(rw_seq_read(unit, 4, kInt, st, {&s, &a, &b, &got}), ST_READ_ERROR);
    EXPECT_EQ(rw_seq_read(unit, 0, kInt, st, {&s, &a, &b, &got}), ST_READ_ERROR);
    // Records stay readable in any order.
    EXPECT_EQ(rw_seq_read(unit, 1, kInt, st, {&s, &a, &b, &got}), 0);
    EXPECT_EQ(got, 1234);
}

TEST_F(FbRecords, RewriteInPlaceKeepsTheRecordLengths) {
    // The \1 characters bring the first two texts to ten characters, so both records are 16 + 3 +
    // 1 + 10 = 30 bytes long. The third has no spare room.
    ASSERT_EQ(append_text(' ', "AA", "first\1\1\1\1\1"), 1);
    ASSERT_EQ(append_text(' ', "BB", "second\1\1\1\1"), 2);
    ASSERT_EQ(append_text(' ', "CC", "third"), 3);
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string before = read_file(path("z.fb"));
    ASSERT_EQ(fbopens(unit, path("z.fb"), 3, st), 0);

    char x = 'X', k = 'B';
    // A number other than 0 rewrites that record instead of appending.
    int r = 2;
    ASSERT_EQ(rw_seq_write(unit, r, kText, st, {&x, &k, &k, "hi"}), 0);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(fb_current()->recno, 2);
    // Longer than the room: nothing written.
    r = 2;
    EXPECT_EQ(rw_seq_write(unit, r, kText, st, {&x, &k, &k, "much too long a text"}), ST_NO_FIT);
    // Same descriptor length passes, another length does not.
    float f = 2.5f;
    r = 3;
    // The descriptors have equal length, and the new values need 3 + 4 = 7 bytes where the old
    // ones took 3 + 1 + 5 = 9. "001C 002C" is stored in 10 bytes instead of 15 and would shift the
    // values, hence ST_MISMATCH.
    EXPECT_EQ(rw_seq_write(unit, r, kReal, st, {&x, &k, &k, &f}), 0);
    r = 3;
    EXPECT_EQ(rw_seq_write(unit, r, "001C 002C", st, {&x, &k, &k}), ST_MISMATCH);
    r = 9;
    EXPECT_EQ(rw_seq_write(unit, r, kText, st, {&x, &k, &k, "a"}), ST_READ_ERROR);
    ASSERT_EQ(fbclose(unit, st), 0);

    std::string after = read_file(path("z.fb"));
    // A rewrite may move nothing: the file keeps its size and the header stays the same.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 160), before.substr(0, 160));
    // Record 2: same prefix, new status, key and text; the zero after the
    // text; the rest of the old room as it was.
    std::size_t r2 = 160 + 4 + 16 + 3 + 1 + 10;
    std::string old2 = before.substr(r2, 4 + 30);
    std::string new2 = after.substr(r2, 4 + 30);
    EXPECT_EQ(new2.substr(0, 4), old2.substr(0, 4));
    EXPECT_EQ(new2.substr(4, 16), std::string(kText) + '\0');
    // Offset 20 passes the 4 length bytes and the 16 of the descriptor. Over "second" the text
    // "hi" and its zero replace "sec", and "ond" remains from offset 27 on.
    EXPECT_EQ(new2.substr(20, 7), std::string("XBB\x02hi") + '\0');
    EXPECT_EQ(new2.substr(27), old2.substr(27));
    // Record 3 now holds a real where its text was.
    std::size_t r3 = r2 + 4 + 30;
    std::string f_bytes(4, '\0');
    std::memcpy(f_bytes.data(), &f, 4);
    EXPECT_EQ(after.substr(r3 + 4 + 16 + 3, 4), f_bytes);

    ASSERT_EQ(fbopens(unit, path("z.fb"), 1, st), 0);
    char s, a, b, text[256];
    EXPECT_EQ(rw_seq_read(unit, 2, kText, st, {&s, &a, &b, text}), 0);
    EXPECT_STREQ(text, "hi");
    EXPECT_EQ(s, 'X');
    float g = 0;
    EXPECT_EQ(rw_seq_read(unit, 3, kReal, st, {&s, &a, &b, &g}), 0);
    EXPECT_EQ(g, 2.5f);
}

TEST_F(FbRecords, LengthSkipAndEnd) {
    char c = ' ', k = 'E';
    std::int32_t v = 4;
    int r = 0;
    ASSERT_EQ(rw_seq_write(unit, r, kInt, st, {&c, &k, &k, &v}), 0);
    ASSERT_EQ(append_text(' ', "TT", "abcdefgh"), 2);
    // The length returned is that of the record less its descriptor and 4 more bytes, the zero and
    // the three characters of status and key: 23 - 15 - 4 = 4. For record 2 it is 28 - 15 - 4 = 9,
    // the length byte and eight letters. The status receives the same number.
    EXPECT_EQ(rw_seq_length(unit, 1, st), 4);
    EXPECT_EQ(st, 4);
    EXPECT_EQ(rw_seq_length(unit, 2, st), 9);
    EXPECT_EQ(rw_seq_length(unit, 3, st), ST_READ_ERROR);
    EXPECT_EQ(rw_seq_skip(unit, 3, st), ST_READ_ERROR);
    ASSERT_EQ(rw_seq_skip(unit, 2, st), 0);
    // Skipping to record 2 stops at its start, just behind record 1, with both lengths already
    // taken from the file.
    EXPECT_EQ(fb_current()->position, 160 + 4 + 23);
    EXPECT_EQ(fb_current()->record_length, 28);
    EXPECT_EQ(fb_current()->prev_len, 23);
    ASSERT_EQ(rw_seq_end(unit, st), 0);
    // The end lies behind the 28 bytes of record 2, so before_len is now the length an appended
    // record would name as its predecessor's.
    EXPECT_EQ(fb_current()->position, 160 + 4 + 23 + 4 + 28);
    EXPECT_EQ(fb_current()->recno, 2);
    EXPECT_EQ(fb_current()->before_len, 28);
}

// The stored form has five characters per group and at most twelve groups. A count has at most
// three digits and stands directly before its letter, so "1000R" and "12 R" are refused.
TEST_F(FbRecords, TypeLists) {
    char desc[64];
    const struct {
        const char* types;
        int result;
        const char* desc;
    } cases[] = {
        {"001C 002C 001S ", 15, "001C 002C 001S "},
        {"C,2C S", 15, "001C 002C 001S "},
        {"0R x3I", 10, "001R 001I "},  // a count of 0 means 1; the letter is the token's first type letter
        {"R R", 10, "001R 001R "},     // runs are not merged
        {"1000R", ST_SYNTAX, nullptr},
        {"12 R", ST_SYNTAX, nullptr},
        {"C C C C C C C C C C C C", 60, "001C 001C 001C 001C 001C 001C 001C 001C 001C 001C 001C 001C "},
        {"C C C C C C C C C C C C C", ST_NO_FIT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.types);
        EXPECT_EQ(rw_seq_descriptor(c.types, desc), c.result);
        if (c.desc) {
            EXPECT_STREQ(desc, c.desc);
        } else {
            EXPECT_EQ(st, c.result);  // the error goes to the current unit
        }
    }
    // The list ends at its zero byte, whatever follows in the buffer.
    EXPECT_EQ(rw_seq_descriptor(std::string_view("001I 2R\0X 3Q", 13), desc), 10);
    EXPECT_STREQ(desc, "001I 002R ");
    int r = 0;
    char ch = 'c';
    // Thirteen groups with thirteen valid pointers, so the group limit is what refuses the write.
    // The count of 0 shows that no record was begun.
    EXPECT_EQ(rw_seq_write(unit, r, "C C C C C C C C C C C C C", st,
                           {&ch, &ch, &ch, &ch, &ch, &ch, &ch, &ch, &ch, &ch, &ch, &ch, &ch}),
              ST_NO_FIT);
    EXPECT_EQ(fb_current()->header.count, 0);
}

TEST_F(FbRecords, UnitChecks) {
    int r = 0;
    char c = 'c';
    ASSERT_EQ(append_text(' ', "AA", "t"), 1);
    ASSERT_EQ(fbclose(unit, st), 0);
    // A closed unit keeps its number and gives ST_NOT_OPEN, while 0 is no unit number at all and
    // gives ST_BAD_UNIT.
    EXPECT_EQ(rw_seq_write(unit, r, "C", st, {&c}), ST_NOT_OPEN);
    EXPECT_EQ(rw_seq_read(unit, 1, "C", st, {&c}), ST_NOT_OPEN);
    EXPECT_EQ(rw_seq_end(unit, st), ST_NOT_OPEN);
    EXPECT_EQ(rw_seq_skip(0, 1, st), ST_BAD_UNIT);
    ASSERT_EQ(fbopens(unit, path("z.fb"), 1, st), 0);
    EXPECT_EQ(rw_seq_write(unit, r, "C", st, {&c}), ST_NOT_ALLOWED);
    // A direct file opened beside the sequential one: the sequential calls refuse it whatever its
    // mode would allow.
    int d = 0;
    ASSERT_EQ(fbopend(d, path("d.fb"), 2, "C", st), 0);
    EXPECT_EQ(rw_seq_read(d, 1, "C", st, {&c}), ST_NOT_ALLOWED);
    EXPECT_EQ(rw_seq_end(d, st), ST_NOT_ALLOWED);
    EXPECT_EQ(rw_seq_write(d, r, "C", st, {&c}), ST_NOT_ALLOWED);
}

TEST_F(FbRecords, RecordOfLengthZeroBeforeTheOneAsked) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(append_text(' ', "AA", "t"), k + 1);
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string content = read_file(path("z.fb"));
    // Each record takes 25 bytes with its length numbers, so record 2 starts at 185. Its length is
    // overwritten with 0 by two bytes, which keeps everything behind it in place.
    std::size_t rec = 4 + 16 + 3 + 2;
    content.replace(160 + rec, 2, kvxtest::shorts({0}));
    write_file(path("z.fb"), content);
    ASSERT_EQ(fbopens(unit, path("z.fb"), 3, st), 0);
    char s, a, b, t[256];
    EXPECT_EQ(rw_seq_read(unit, 1, kText, st, {&s, &a, &b, t}), 0);
    // Record 3, the end and an append all lie beyond the empty record and give ST_NO_RECORD.
    // Asking for record 2 itself gives ST_READ_ERROR.
    EXPECT_EQ(rw_seq_read(unit, 3, kText, st, {&s, &a, &b, t}), ST_NO_RECORD);
    EXPECT_EQ(rw_seq_read(unit, 2, kText, st, {&s, &a, &b, t}), ST_READ_ERROR);
    EXPECT_EQ(rw_seq_end(unit, st), ST_NO_RECORD);
    int r = 0;
    EXPECT_EQ(rw_seq_write(unit, r, kText, st, {&s, &a, &b, "x"}), ST_NO_RECORD);
}

TEST_F(FbRecords, ManyRecordsInAnyOrder) {
    const int n = 300;
    for (int k = 1; k <= n; ++k) {
        char c = ' ', key = static_cast<char>('A' + k % 26);
        std::int32_t v = k * 3;
        int r = 0;
        ASSERT_EQ(rw_seq_write(unit, r, kInt, st, {&c, &key, &key, &v}), 0);
        ASSERT_EQ(r, k);
    }
    ASSERT_EQ(fbclose(unit, st), 0);
    ASSERT_EQ(fbopens(unit, path("z.fb"), 3, st), 0);
    // Jumps both ways, to neighbours and to both ends. Each value follows from its number, so a
    // wrong record shows up: record 150 holds 450 and the key letter 'U'.
    for (int k : {150, 7, 300, 1, 299, 151, 2}) {
        char c, k1, k2;
        std::int32_t v = 0;
        ASSERT_EQ(rw_seq_read(unit, k, kInt, st, {&c, &k1, &k2, &v}), 0) << k;
        EXPECT_EQ(v, 3 * k);
        EXPECT_EQ(k1, static_cast<char>('A' + k % 26));
    }
    int r = 0;
    char c = ' ';
    std::int32_t v = -1;
    ASSERT_EQ(rw_seq_write(unit, r, kInt, st, {&c, &c, &c, &v}), 0);
    // The last read was of record 2, yet the new record must go behind number 300.
    EXPECT_EQ(r, n + 1);
    char k1, k2;
    ASSERT_EQ(rw_seq_read(unit, n + 1, kInt, st, {&c, &k1, &k2, &v}), 0);
    EXPECT_EQ(v, -1);
}

TEST_F(FbRecords, ByteSwappedFileKeepsItsOrder) {
    ASSERT_EQ(fbclose(unit, st), 0);
    // Works on a copy, because the test appends to the file.
    write_file(path("s.fb"), read_file(kvxtest::data_path("fileblock/swapped_seq.fb")));
    ASSERT_EQ(fbopens(unit, path("s.fb"), 3, st), 0);
    std::int32_t i = 0;
    float a = 0, b = 0;
    ASSERT_EQ(rw_seq_read(unit, 1, "001I 002R ", st, {&i, &a, &b}), 0);
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(b, -2.5f);
    // Record 2 is 9 bytes long, 6 of them its descriptor with the zero; less 5 and 4, nothing is
    // left.
    EXPECT_EQ(rw_seq_length(unit, 2, st), 6 + 3 - 5 - 4);
    std::int32_t v = 0x11223344;
    int r = 0;
    ASSERT_EQ(rw_seq_write(unit, r, "I", st, {&v}), 0);
    EXPECT_EQ(r, 3);
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string content = read_file(path("s.fb"));
    // Offset 200 is 160 + (4 + 23) + (4 + 9). The appended record must follow the order of the
    // file, high byte first: length 10, previous length 9, then the value. The explicit 4 keeps
    // the zero bytes in the string.
    EXPECT_EQ(content.substr(200), std::string("\x00\x0A\x00\x09", 4) + "001I " + '\0' + "\x11\x22\x33\x44");
}

} // namespace
