// File blocks: layouts byte for byte, units, byte order, damaged files.
#include "services/fileblock.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_blocks.hpp"
#include "kvxtest.hpp"
#include "services/fbvalues.hpp"
#include "services/status.hpp"

using namespace svc;
using kvxtest::read_file;
using kvxtest::integers;
using kvxtest::int32_at;
using kvxtest::reals;
using kvxtest::shorts;
using kvxtest::write_file;

namespace {

// A copy of a file's bytes with some of them overwritten at off.
std::string patched(std::string s, std::size_t off, const std::string& bytes) {
    // As many bytes are replaced as are given, so the length stays the same while the patch lies
    // inside the string; one that runs over the end lengthens the file. An off beyond the end
    // throws std::out_of_range.
    s.replace(off, bytes.size(), bytes);
    return s;
}

// Reads four bytes with the most significant first, whatever the byte order of the host, so
// swapped files can be checked without the library's own conversion. The bytes 00 00 00 AD give
// 173; without the cast to unsigned char, a signed 0xAD would extend to 0xFFFFFFAD and spoil the
// upper bytes.
std::int32_t be_word_at(const std::string& s, std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[off + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

// The header a new file gets, with the fields that vary.
std::string header(std::int32_t position, std::int32_t hsize, std::int32_t count, int kind, int closed_at_exit = 0) {
    // The fixed part is 160 bytes: magic at 0, position at 8, header size at 12, record count at
    // 16, 128 zero bytes from 24 and eight flag bytes from 152. That puts the kind at 154 (1
    // sequential, 0 direct) and the closed-at-exit mark at 156. In a sequential file position is
    // the offset of the last record's prefix, in a direct file it is the end of the file.
    std::string h = "KRVX" + integers({-1}) + integers({position}) + integers({hsize}) + integers({count}) + integers({0}) + std::string(128, '\0');
    h += std::string{1, 1, static_cast<char>(kind), 1, static_cast<char>(closed_at_exit), 0, 0, 0};
    return h;
}

// Adds nothing of its own; the scratch directory and path() come from the base fixture.
class FileBlock : public kvxtest::FileBlockTest {};

// Unit 0 asks the open to pick a free unit and store its number back, which is 1 while no unit is
// in use. With no record yet, position is the end of the header, 160.
TEST_F(FileBlock, EmptySequentialFileIsExactlyTheHeader) {
    int unit = 0, st = 99;
    ASSERT_EQ(fbopens(unit, path("empty.fb"), 2, st), 0);
    EXPECT_EQ(unit, 1);
    EXPECT_EQ(fbclose(unit, st), 0);
    EXPECT_EQ(read_file(path("empty.fb")), header(160, 160, 0, 1));
}

TEST_F(FileBlock, SequentialRecordsCarryOwnAndPreviousLengths) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopens(unit, path("seq.fb"), 2, st), 0);
    // Starts a record that the following puts fill; the next fbwrite or the close completes it.
    ASSERT_EQ(fbwrite(unit, st), 0);
    EXPECT_EQ(fbputr(1.5f), 0);
    EXPECT_EQ(fbputr(2.5f), 0);
    EXPECT_EQ(fbputi(7), 0);
    float three[3] = {1, 2, 3};
    EXPECT_EQ(fbputra(3, three), 0);
    ASSERT_EQ(fbwrite(unit, st), 0);
    EXPECT_EQ(fbputs("ab        "), 0);
    ASSERT_EQ(fbclose(unit, st), 0);

    // Puts of one type in a row share a descriptor entry, so two single reals become 002R, while
    // the integer keeps the last three reals from joining them. Descriptor and closing zero take
    // 16 bytes and the six values 24, which makes 40.
    std::string rec1 = "002R 001I 003R " + std::string(1, '\0') + reals({1.5f}) + reals({2.5f}) + integers({7}) +
                       reals({1}) + reals({2}) + reals({3});
    // A string is stored as a count byte and its text without the trailing blanks, so the ten
    // characters put above take 3 bytes. With the 6 bytes of descriptor the record is 9 long.
    std::string rec2 = std::string("001S ") + '\0' + '\x02' + "ab";
    // Two shorts precede a record: its own length and that of the record before it, 0 for the
    // first. Neither length counts the four prefix bytes.
    std::string body = shorts({40}) + shorts({0}) + rec1 + shorts({9}) + shorts({40}) + rec2;
    ASSERT_EQ(rec1.size(), 40u);
    // Position is 204, where the prefix of the second record starts.
    EXPECT_EQ(read_file(path("seq.fb")), header(160 + 4 + 40, 160, 2, 1) + body);

    // Read back, and the record count bounds the reads.
    ASSERT_EQ(fbopens(unit, path("seq.fb"), 1, st), 0);
    ASSERT_EQ(fbread(unit, st), 0);
    float r[5] = {};
    std::int32_t i = 0;
    // Gets need not be grouped like the puts: one array read takes the two reals that were put
    // singly.
    EXPECT_EQ(fbgetra(2, r), 0);
    EXPECT_EQ(fbgeti(i), 0);
    EXPECT_EQ(fbgetra(3, r + 2), 0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(r[0], 1.5f);
    EXPECT_EQ(r[4], 3.0f);
    ASSERT_EQ(fbread(unit, st), 0);
    char text[4];
    // The two stored characters are padded with blanks to the width of the field, and no
    // terminator is added.
    EXPECT_EQ(fbgets(Field(text)), 0);
    EXPECT_EQ(std::string(text, 4), "ab  ");
    EXPECT_EQ(fbread(unit, st), ST_NO_RECORD);
    EXPECT_EQ(st, ST_NO_RECORD);
    EXPECT_EQ(fbclose(unit, st), 0);  // still open after the failed read
}

TEST_F(FileBlock, UpdateAppendsAfterTheLastRecord) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopens(unit, path("seq.fb"), 2, st), 0);
    fbwrite(unit, st);
    fbputi(1);
    ASSERT_EQ(fbclose(unit, st), 0);
    // Mode 3 keeps the records and starts at the last one, so with a single record in the file a
    // read finds nothing after it.
    ASSERT_EQ(fbopens(unit, path("seq.fb"), 3, st), 0);
    // A read in update mode does not stop the next write from appending.
    EXPECT_EQ(fbread(unit, st), ST_NO_RECORD);
    // The return value is the kept status, not the outcome of this call: the record is started all
    // the same, as the file contents below show.
    ASSERT_EQ(fbwrite(unit, st), ST_NO_RECORD);  // the last status stays reported
    fbputi(2);
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string rec = std::string("001I ") + '\0';
    std::string body = shorts({10}) + shorts({0}) + rec + integers({1}) + shorts({10}) + shorts({10}) + rec + integers({2});
    // Position 174 is 160 plus the first record's 4 prefix bytes and 10 data bytes. The second
    // prefix holds 10 twice, since both records have the same length.
    EXPECT_EQ(read_file(path("seq.fb")), header(174, 160, 2, 1) + body);
}

// A direct file has its descriptor after the fixed header, then a block of 128 bytes, then records
// of equal length without prefixes. The new file is 160 + 6 + 128 = 294 bytes long, and its header
// size of 166 leaves the block out.
TEST_F(FileBlock, DirectFileAfterWritingRecordThree) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopend(unit, path("d.fb"), 2, "12R", st), 0);
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string desc = std::string("012R ") + '\0';
    EXPECT_EQ(read_file(path("d.fb")), header(294, 166, 0, 0) + desc + std::string(128, '\0'));

    ASSERT_EQ(fbopend(unit, path("d.fb"), 3, "12R", st), 0);
    // Records 1 and 2 do not exist yet, so this write has to create them as null records to keep
    // record 3 at its computed offset.
    ASSERT_EQ(fbwrited(unit, 3, st), 0);
    float v[12];
    for (int k = 0; k < 12; ++k) v[k] = static_cast<float>(k + 1);
    ASSERT_EQ(fbputra(12, v), 0);
    ASSERT_EQ(fbclose(unit, st), 0);

    std::string null_rec;
    // 0x7F7FFFFF is the bit pattern of the largest finite float, which stands for an unset real.
    for (int k = 0; k < 12; ++k) null_rec += integers({0x7F7FFFFF});
    std::string rec3;
    for (int k = 0; k < 12; ++k) rec3 += reals({v[k]});
    std::string content = read_file(path("d.fb"));
    // Twelve reals make a record of 48 bytes, so three records end at 294 + 144 = 438, which is
    // also the position in the header.
    ASSERT_EQ(content.size(), 438u);
    EXPECT_EQ(content, header(438, 166, 3, 0) + desc + std::string(128, '\0') + null_rec + null_rec + rec3);
}

// Starting a record without any put leaves the null value of each type in the file. The values
// follow one another without alignment padding: 1 + 1 + 2 + 4 + 4 + 8 = 20 bytes for C, L, W, I, R
// and D.
TEST_F(FileBlock, NullRecordOfEveryType) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopend(unit, path("n.fb"), 2, "C L W I R D", st), 0);
    ASSERT_EQ(fbwrited(unit, 1, st), 0);
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string content = read_file(path("n.fb"));
    // The last two integers are one double, low word first: together they are the largest finite
    // double.
    std::string expect = std::string("*") + '\x01' + shorts({32767}) + integers({0x7FFFFFFF}) + integers({0x7F7FFFFF}) +
                         integers({-1}) + integers({0x7FEFFFFF});
    // Six descriptor entries of five characters and the closing zero give the 31.
    ASSERT_EQ(content.size(), 160u + 31 + 128 + 20);
    EXPECT_EQ(content.substr(160, 31), std::string("001C 001L 001W 001I 001R 001D ") + '\0');
    EXPECT_EQ(content.substr(160 + 31 + 128), expect);
}

TEST_F(FileBlock, DirectRecordsAreAddressedByNumberWhateverCameBefore) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopend(unit, path("d.fb"), 2, "1I", st), 0);
    // Out of order writes and reads on one unit.
    const int order[] = {2, 5, 7, 1, 3};
    // Writing 2 creates 1, writing 5 creates 3 and 4, and writing 7 creates 6, all as null
    // records; 1 and 3 are filled later. Record 2 is read back in every round, so a pending put
    // must reach the file before the unit moves to another record.
    for (int n : order) {
        ASSERT_EQ(fbwrited(unit, n, st), 0);
        ASSERT_EQ(fbputi(n * 10), 0);
        ASSERT_EQ(fbreadd(unit, 2, st), 0);
        std::int32_t v = 0;
        ASSERT_EQ(fbgeti(v), 0);
        EXPECT_EQ(v, 20);
    }
    // fbwrite continues after the record last read.
    ASSERT_EQ(fbreadd(unit, 5, st), 0);
    // Continues at record 6, which so far held only the null value left by the write of 7. The
    // file therefore does not grow, and the size check at the end still counts seven records.
    ASSERT_EQ(fbwrite(unit, st), 0);
    ASSERT_EQ(fbputi(60), 0);
    ASSERT_EQ(fbclose(unit, st), 0);

    ASSERT_EQ(fbopend(unit, path("d.fb"), 1, "I", st), 0);
    // Record 4 is the one that was never put, so it keeps the null integer.
    const std::int32_t expect[] = {10, 20, 30, 0x7FFFFFFF, 50, 60, 70};
    for (int n = 7; n >= 1; --n) {
        ASSERT_EQ(fbreadd(unit, n, st), 0) << n;
        std::int32_t v = 0;
        ASSERT_EQ(fbgeti(v), 0);
        EXPECT_EQ(v, expect[n - 1]) << n;
    }
    // Sequential reads go on from the record read.
    ASSERT_EQ(fbreadd(unit, 3, st), 0);
    // Goes from record 3 to record 4, the null one.
    ASSERT_EQ(fbread(unit, st), 0);
    std::int32_t v = 0;
    fbgeti(v);
    EXPECT_EQ(v, 0x7FFFFFFF);
    EXPECT_EQ(fbclose(unit, st), 0);
    EXPECT_EQ(read_file(path("d.fb")).size(), 160u + 6 + 128 + 7 * 4);
}

TEST_F(FileBlock, DirectRecordNumbersOutOfRange) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopend(unit, path("d.fb"), 2, "2I", st), 0);
    // Number 0 addresses the 128-byte block in front of record 1. The type list of the file does
    // not apply there: 32 integers fit although a record holds two.
    ASSERT_EQ(fbwrited(unit, 0, st), 0);
    std::int32_t block0[32];
    for (int k = 0; k < 32; ++k) block0[k] = k;
    ASSERT_EQ(fbputia(32, block0), 0);
    EXPECT_EQ(fbputi(99), ST_OVERFLOW);  // block 0 holds 128 bytes
    // Record 1 is created in spite of the returned status, because the read-only part below can
    // read it.
    ASSERT_EQ(fbwrited(unit, 1, st), ST_OVERFLOW);  // the failed put stays reported
    EXPECT_EQ(fbwrited(unit, -1, st), ST_NO_RECORD);
    EXPECT_EQ(fbclose(unit, st), 0);

    ASSERT_EQ(fbopend(unit, path("d.fb"), 1, "2I", st), 0);
    ASSERT_EQ(fbreadd(unit, 0, st), 0);
    std::int32_t got[32] = {};
    ASSERT_EQ(fbgetia(32, got), 0);
    EXPECT_EQ(got[31], 31);
    // The file holds one record, so 2 is past the end. A later failure replaces the kept status,
    // which is why the valid read of record 1 further down reports ST_NOT_ALLOWED from the refused
    // write and not ST_NO_RECORD.
    EXPECT_EQ(fbreadd(unit, 2, st), ST_NO_RECORD);
    EXPECT_EQ(fbreadd(unit, -1, st), ST_NO_RECORD);
    EXPECT_EQ(fbwrited(unit, 1, st), ST_NOT_ALLOWED);
    ASSERT_EQ(fbreadd(unit, 1, st), ST_NOT_ALLOWED);  // last status of the failures above
    // Record 1 was really read in the call before: the next record is 2, which does not exist.
    EXPECT_EQ(fbread(unit, st), ST_NO_RECORD);
    EXPECT_EQ(fbclose(unit, st), 0);
}

// The list is brought into one stored form: blanks, tabs and commas separate entries, a missing
// count means 1 and neighbours of the same type are merged. Thus "3R,2I R" is stored as 003R 002I
// 001R and a record takes 12 + 8 + 4 = 24 bytes.
TEST_F(FileBlock, DirectTypeLists) {
    struct Case {
        const char* types;
        int status;
        const char* desc;  // stored descriptor on success
        int length;
    };
    // A count lies between 1 and 999, also after merging. Twelve entries take 60 characters and
    // are accepted, thirteen would take 65 and are refused. The last list is well formed, but its
    // record would need 3 * 7992 + 3 * 3996 = 35964 bytes, more than a signed 16-bit length can
    // hold.
    const Case cases[] = {
        {"3R,2I R", 0, "003R 002I 001R ", 24},
        {"  3R 2I\t1R  ", 0, "003R 002I 001R ", 24},
        {"R R R", 0, "003R ", 12},
        {"999C", 0, "999C ", 999},
        {"1000R", ST_SYNTAX, nullptr, 0},
        {"3X", ST_SYNTAX, nullptr, 0},
        {"3", ST_SYNTAX, nullptr, 0},
        {"S", ST_SYNTAX, nullptr, 0},
        {"0R", ST_SYNTAX, nullptr, 0},
        {"", ST_SYNTAX, nullptr, 0},
        {"600C 600C", ST_SYNTAX, nullptr, 0},  // a merged run over 999
        {"R I R I R I R I R I R I", 0, "001R 001I 001R 001I 001R 001I 001R 001I 001R 001I 001R 001I ", 48},
        {"R I R I R I R I R I R I R", ST_SYNTAX, nullptr, 0},
        {"999D 999R 999D 999R 999D 999I", ST_OVERFLOW, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types);
        // Unit 0 again for each list, so a failed open cannot influence the unit used by the next.
        int unit = 0, st = 0;
        EXPECT_EQ(fbopend(unit, path("t.fb"), 2, c.types, st), c.status);
        EXPECT_EQ(st, c.status);
        if (c.status != 0) continue;
        ASSERT_EQ(fbwrited(unit, 1, st), 0);
        ASSERT_EQ(fbclose(unit, st), 0);
        std::string content = read_file(path("t.fb"));
        std::string desc = std::string(c.desc) + '\0';
        EXPECT_EQ(content.substr(160, desc.size()), desc);
        EXPECT_EQ(int32_at(content, 12), static_cast<std::int32_t>(160 + desc.size()));
        // Adds up header, descriptor with its zero, block 0 and exactly one record, so a wrong
        // record length shows in the file size.
        EXPECT_EQ(content.size(), 160 + desc.size() + 128 + static_cast<std::size_t>(c.length));
    }
}

// The list given at the open is compared with the stored one after both have the merged form, so
// "2R R,I I" matches 003R 002I. A list that is only the beginning of the stored one, or that goes
// on past it, is refused.
TEST_F(FileBlock, StoredDescriptorMustMatchWhole) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopend(unit, path("d.fb"), 2, "3R 2I", st), 0);
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string before = read_file(path("d.fb"));
    const struct {
        const char* types;
        int status;
    } cases[] = {{"6R", ST_MISMATCH}, {"3R", ST_MISMATCH}, {"3R 2I 1R", ST_MISMATCH}, {"2R R,I I", 0}};
    for (auto& c : cases) {
        for (int mode : {1, 3}) {
            SCOPED_TRACE(std::string(c.types) + " mode " + std::to_string(mode));
            EXPECT_EQ(fbopend(unit, path("d.fb"), mode, c.types, st), c.status);
            if (c.status == 0) {
                EXPECT_EQ(fbclose(unit, st), 0);
            } else {
                // A refused open must release the unit; otherwise the next round would fail with
                // ST_ALREADY_OPEN.
                EXPECT_EQ(fbclose(unit, st), ST_NOT_OPEN);
            }
        }
    }
    // Neither the refused opens nor the accepted update without a write may change a byte.
    EXPECT_EQ(read_file(path("d.fb")), before);
}

// Mode 2 on an existing file discards its records: the four of the first round are gone and count
// is back to 0. The 129 zero bytes at the end are the terminator of the descriptor and the 128
// bytes of block 0.
TEST_F(FileBlock, NewDirectFileStartsEmpty) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopend(unit, path("d.fb"), 2, "R", st), 0);
    fbwrited(unit, 4, st);
    ASSERT_EQ(fbclose(unit, st), 0);
    ASSERT_EQ(fbopend(unit, path("d.fb"), 2, "R", st), 0);
    EXPECT_EQ(fbreadd(unit, 1, st), ST_NO_RECORD);
    ASSERT_EQ(fbclose(unit, st), 0);
    EXPECT_EQ(read_file(path("d.fb")), header(160 + 6 + 128, 166, 0, 0) + "001R " + std::string(129, '\0'));
}

TEST_F(FileBlock, KindAndModeChecks) {
    int u = 0, st = 0;
    ASSERT_EQ(fbopens(u, path("s.fb"), 2, st), 0);
    fbclose(u, st);
    ASSERT_EQ(fbopend(u, path("d.fb"), 2, "R", st), 0);
    fbclose(u, st);
    // Each kind of file opens only through its own function. Only the low byte of the mode counts,
    // so 257 (0x101) opens like mode 1, while 0 and 4 are not modes.
    const struct {
        bool direct;
        const char* file;
        int mode;
        int status;
    } cases[] = {
        {true, "s.fb", 1, ST_NOT_ALLOWED}, {true, "s.fb", 3, ST_NOT_ALLOWED}, {false, "d.fb", 1, ST_NOT_ALLOWED},
        {false, "d.fb", 3, ST_NOT_ALLOWED}, {false, "s.fb", 4, ST_NOT_ALLOWED}, {true, "d.fb", 0, ST_NOT_ALLOWED},
        {false, "missing.fb", 1, ST_NOT_FOUND}, {false, "missing.fb", 3, ST_NOT_FOUND},
        {true, "missing.fb", 1, ST_NOT_FOUND}, {false, "s.fb", 257, 0},  // the low byte of the mode
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
        // A nonzero unit asks for that very unit. After a failed open it must not be left open,
        // which the close at the end of the loop checks.
        int unit = 5;
        int r = c.direct ? fbopend(unit, path(c.file), c.mode, "R", st) : fbopens(unit, path(c.file), c.mode, st);
        EXPECT_EQ(r, c.status);
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(fbclose(unit, st), c.status == 0 ? 0 : ST_NOT_OPEN);
    }
    // Names of 128 characters or more, and bad units.
    int unit = 0;
    // The name is far over the limit, and the open refuses it instead of cutting it to some other
    // file name.
    std::string longname = (dir.path() / std::string(200, 'a')).string();
    EXPECT_EQ(fbopens(unit, longname, 2, st), ST_NOT_ALLOWED);
    unit = -3;
    EXPECT_EQ(fbopens(unit, path("s.fb"), 1, st), ST_BAD_UNIT);
    EXPECT_EQ(fbwrite(0, st), ST_BAD_UNIT);
    // Unit 7 is a valid number without a file, which is told apart from the numbers 0 and -1 that
    // cannot be units.
    EXPECT_EQ(fbread(7, st), ST_NOT_OPEN);
    EXPECT_EQ(fbclose(-1, st), ST_BAD_UNIT);
    // A name with trailing blanks and control characters names the file.
    unit = 0;
    EXPECT_EQ(fbopens(unit, path("s.fb") + "   \t\r", 1, st), 0);
    // The control block keeps the name without the trimmed characters.
    EXPECT_EQ(std::string(fb_current()->name), path("s.fb"));
}

// Units 1 to 16 form the first group, 17 to 32 the second and 33 to 48 the third. Filling the
// first group makes the next request for a free unit add another one.
TEST_F(FileBlock, UnitsComeInGroupsOfSixteen) {
    int st = 0;
    for (int k = 1; k <= 16; ++k) {
        int unit = 0;
        ASSERT_EQ(fbopens(unit, path(("u" + std::to_string(k)).c_str()), 2, st), 0);
        EXPECT_EQ(unit, k);
    }
    int unit = 0;
    // Only reports a free unit and does not reserve it: the second call gives 17 again.
    EXPECT_EQ(fbunit(unit, st), 0);
    EXPECT_EQ(unit, 17);
    EXPECT_EQ(fbclose(3, st), 0);
    EXPECT_EQ(fbunit(unit, st), 0);
    EXPECT_EQ(unit, 17);  // the newest group first
    unit = 40;            // a unit of another group
    // Asking for unit 40 creates the group that holds it, 33 to 48, although most of the second
    // group is unused.
    ASSERT_EQ(fbopens(unit, path("u40"), 2, st), 0);
    EXPECT_EQ(fbunit(unit, st), 0);
    EXPECT_EQ(unit, 33);  // group 32 is now the newest
}

TEST_F(FileBlock, ReopeningAnOpenUnitChangesNothing) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopens(unit, path("a.fb"), 2, st), 0);
    fbwrite(unit, st);
    fbputi(5);
    fbclose(unit, st);
    ASSERT_EQ(fbopens(unit, path("a.fb"), 1, st), 0);
    fb_control* cb = fb_current();
    // A copy of the whole control block, taken so that the fields can be compared after the
    // refused opens.
    fb_control before = *cb;
    int other = 0;
    int u = unit;
    // Mode 2 would create or empty b.fb, so the check for an open unit has to come before the file
    // is touched; the test for its existence below relies on that.
    EXPECT_EQ(fbopens(u, path("b.fb"), 2, other), ST_ALREADY_OPEN);
    EXPECT_EQ(fbopend(u, path("b.fb"), 2, "R", other), ST_ALREADY_OPEN);
    EXPECT_EQ(u, unit);
    EXPECT_EQ(cb->stream, before.stream);
    EXPECT_STREQ(cb->name, before.name);
    EXPECT_EQ(cb->position, before.position);
    EXPECT_EQ(cb->recno, before.recno);
    EXPECT_EQ(cb->mode, 1);
    EXPECT_FALSE(kvxtest::fs::exists(path("b.fb")));
    ASSERT_EQ(fbread(unit, st), ST_ALREADY_OPEN);  // the failure stays reported
    std::int32_t v = 0;
    // The read did take place although it returned the older failure, so the value arrives and the
    // get itself reports 0.
    EXPECT_EQ(fbgeti(v), 0);
    EXPECT_EQ(v, 5);
}

TEST_F(FileBlock, ReadOnlyUnitLeavesItsFileUntouched) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopens(unit, path("a.fb"), 2, st), 0);
    fbwrite(unit, st);
    fbputs("x");
    fbclose(unit, st);
    ASSERT_EQ(fbopend(unit, path("d.fb"), 2, "R", st), 0);
    fbwrited(unit, 2, st);
    fbclose(unit, st);
    // Both files are kept byte for byte, to show that refused writes and closes of read-only units
    // leave no trace.
    std::string a = read_file(path("a.fb")), d = read_file(path("d.fb"));
    int u1 = 0, u2 = 0;
    ASSERT_EQ(fbopens(u1, path("a.fb"), 1, st), 0);
    ASSERT_EQ(fbread(u1, st), 0);
    ASSERT_EQ(fbopend(u2, path("d.fb"), 1, "R", st), 0);
    ASSERT_EQ(fbreadd(u2, 2, st), 0);
    EXPECT_EQ(fbwrite(u1, st), ST_NOT_ALLOWED);
    // The write was refused, so there is no record for this value; it must not turn up in the
    // file.
    fbputr(1.0f);
    EXPECT_EQ(fbclose(u1, st), 0);
    fbcloseall();  // closes u2: byte 156 is not written into a read-only file
    EXPECT_EQ(read_file(path("a.fb")), a);
    EXPECT_EQ(read_file(path("d.fb")), d);
}

// Close-all completes a pending record, updates count and position, and sets byte 156, which an
// ordinary close leaves at 0.
TEST_F(FileBlock, CloseAllMarksWrittenFilesAndEmptiesTheTable) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopens(unit, path("a.fb"), 2, st), 0);
    ASSERT_EQ(fbwrite(unit, st), 0);
    fbputi(3);  // pending: written by the close-all
    fbcloseall();
    std::string rec = std::string("001I ") + '\0';
    EXPECT_EQ(read_file(path("a.fb")), header(160, 160, 1, 1, 1) + shorts({10}) + shorts({0}) + rec + integers({3}));
    EXPECT_EQ(fb_current(), nullptr);
    EXPECT_EQ(fb_current_unit(), 0);
    // With the table emptied there is no current unit, so the put reports a bad unit. After a
    // plain fbclose the unit stays current and the answer is ST_NOT_OPEN instead.
    EXPECT_EQ(fbputi(1), ST_BAD_UNIT);
    // The mark stays after a later update.
    ASSERT_EQ(fbopens(unit, path("a.fb"), 3, st), 0);
    ASSERT_EQ(fbclose(unit, st), 0);
    EXPECT_EQ(read_file(path("a.fb"))[156], 1);
}

// The last unit stays the current one after its close, so puts and gets still refer to it and find
// it closed.
TEST_F(FileBlock, PutsAfterTheCloseReportNotOpen) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopens(unit, path("a.fb"), 2, st), 0);
    ASSERT_EQ(fbwrite(unit, st), 0);
    ASSERT_EQ(fbclose(unit, st), 0);
    EXPECT_EQ(fbputi(1), ST_NOT_OPEN);
    // fbputi takes no status argument, yet it sets the variable handed to an earlier call. Such a
    // variable must therefore outlive the puts and gets that follow.
    EXPECT_EQ(st, ST_NOT_OPEN);
    std::int32_t v = 42;
    EXPECT_EQ(fbgeti(v), ST_NOT_OPEN);
    // A failed get leaves its target as it was.
    EXPECT_EQ(v, 42);
}

// An integer does not fit a record of two reals. The failure is returned by later calls that work,
// while the close returns 0 and a new open starts with a clean status.
TEST_F(FileBlock, FailedPutStaysReportedUntilReopened) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopend(unit, path("d.fb"), 2, "2R", st), 0);
    ASSERT_EQ(fbwrited(unit, 1, st), 0);
    EXPECT_EQ(fbputi(1), ST_MISMATCH);
    EXPECT_EQ(st, ST_MISMATCH);
    EXPECT_EQ(fbwrited(unit, 2, st), ST_MISMATCH);
    EXPECT_EQ(fbclose(unit, st), 0);
    ASSERT_EQ(fbopend(unit, path("d.fb"), 3, "2R", st), 0);
    EXPECT_EQ(fbwrited(unit, 3, st), 0);
}

TEST_F(FileBlock, ByteSwappedSequentialFixture) {
    std::string fixture = read_file(kvxtest::data_path("fileblock/swapped_seq.fb"));
    // The test works on a copy because it appends later, and the fixture must stay as it is.
    write_file(path("s.fb"), fixture);
    int unit = 0, st = 0;
    ASSERT_EQ(fbopens(unit, path("s.fb"), 1, st), 0);
    EXPECT_TRUE(fb_current()->swapped);
    // The count is already converted to the order of the host when the control block is filled.
    EXPECT_EQ(fb_current()->header.count, 2);
    ASSERT_EQ(fbread(unit, st), 0);
    std::int32_t i = 0;
    float r[2] = {};
    EXPECT_EQ(fbgeti(i), 0);
    EXPECT_EQ(fbgetra(2, r), 0);
    // All four bytes differ, so a missing or wrong swap cannot give the same number.
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[1], -2.5f);
    ASSERT_EQ(fbread(unit, st), 0);
    char t[2];
    EXPECT_EQ(fbgets(Field(t)), 0);
    EXPECT_EQ(std::string(t, 2), "hi");
    ASSERT_EQ(fbclose(unit, st), 0);
    // Reading converts values in memory only; the file still has its old bytes.
    EXPECT_EQ(read_file(path("s.fb")), fixture);

    // An append keeps the file in its own byte order.
    ASSERT_EQ(fbopens(unit, path("s.fb"), 3, st), 0);
    ASSERT_EQ(fbwrite(unit, st), 0);
    ASSERT_EQ(fbputr(1.0f), 0);
    ASSERT_EQ(fbputw(0x0102), 0);
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string after = read_file(path("s.fb"));
    // The new record has 4 prefix bytes, 11 of descriptor with its zero, and 6 of values, a real
    // and a short.
    ASSERT_EQ(after.size(), fixture.size() + 4 + 11 + 6);
    // The magic KRVX as it appears in a file of the other byte order.
    EXPECT_EQ(after.substr(0, 4), "XVRK");
    // The new record starts where the old file ended, so position equals the old size.
    EXPECT_EQ(be_word_at(after, 8), static_cast<std::int32_t>(fixture.size()));
    EXPECT_EQ(be_word_at(after, 16), 3);
    EXPECT_EQ(after.substr(24, fixture.size() - 24), fixture.substr(24));
    // The prefix holds 0x11 = 17, the new record's 11 + 6 bytes, and 9, the length of the record
    // with "hi". The explicit length arguments are needed because the literals contain zero bytes,
    // at which a plain conversion to std::string would stop.
    std::string tail = std::string("\x00\x11\x00\x09", 4) + "001R 001W " + '\0' + std::string("\x3F\x80\x00\x00\x01\x02", 6);
    EXPECT_EQ(after.substr(fixture.size()), tail);
}

TEST_F(FileBlock, ByteSwappedDirectFixture) {
    std::string fixture = read_file(kvxtest::data_path("fileblock/swapped_direct.fb"));
    write_file(path("d.fb"), fixture);
    int unit = 0, st = 0;
    ASSERT_EQ(fbopend(unit, path("d.fb"), 3, "2R I", st), 0);
    ASSERT_EQ(fbreadd(unit, 1, st), 0);
    float r[2];
    std::int32_t i = 0;
    EXPECT_EQ(fbgetra(2, r), 0);
    EXPECT_EQ(fbgeti(i), 0);
    EXPECT_EQ(r[1], 2.0f);
    EXPECT_EQ(i, 7);
    ASSERT_EQ(fbreadd(unit, 2, st), 0);
    // The record starts with reals, so the integer is refused without moving on; the reals can be
    // read right after.
    EXPECT_EQ(fbgeti(i), ST_MISMATCH);
    EXPECT_EQ(fbgetra(2, r), 0);
    EXPECT_EQ(fbgeti(i), 0);
    EXPECT_EQ(i, 0x7FFFFFFF);
    // Returns the mismatch of the get above, but record 3 is started and takes the next put.
    ASSERT_EQ(fbwrited(unit, 3, st), ST_MISMATCH);
    ASSERT_EQ(fbputr(0.5f), 0);
    ASSERT_EQ(fbclose(unit, st), 0);
    std::string after = read_file(path("d.fb"));
    ASSERT_EQ(after.size(), fixture.size() + 12);
    EXPECT_EQ(after.substr(0, 4), "XVRK");
    EXPECT_EQ(be_word_at(after, 8), static_cast<std::int32_t>(fixture.size() + 12));
    EXPECT_EQ(be_word_at(after, 16), 3);
    // Only the first real was put. The rest keeps its null values, 0x7F7FFFFF for the real and
    // 0x7FFFFFFF for the integer, here in the byte order of the file.
    EXPECT_EQ(after.substr(fixture.size()), std::string("\x3F\x00\x00\x00\x7F\x7F\xFF\xFF\x7F\xFF\xFF\xFF", 12));
}

// Damaged files: every reader gives a negative status, none crashes.
TEST_F(FileBlock, DamagedSequentialFiles) {
    // A good file of three records to damage.
    int unit = 0, st = 0;
    ASSERT_EQ(fbopens(unit, path("good.fb"), 2, st), 0);
    for (int k = 0; k < 3; ++k) {
        fbwrite(unit, st);
        fbputi(k);
        fbputs("text");
    }
    ASSERT_EQ(fbclose(unit, st), 0);
    const std::string good = read_file(path("good.fb"));
    // The 11 are two descriptor entries and the zero, the 4 the integer, the 5 a count byte and
    // "text". With 24 bytes a record, the second one starts at 184, where the patches below hit
    // its length and, four bytes on, its descriptor.
    const std::size_t rec = 4 + 11 + 4 + 5;  // one record with its prefix
    ASSERT_EQ(good.size(), 160 + 3 * rec);

    auto patch = [&](std::size_t off, const std::string& bytes) { return patched(good, off, bytes); };
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty file", ""},
        {"short header", good.substr(0, 100)},
        {"bad magic", patch(0, "KRVY")},
        {"count larger than the records", patch(16, integers({5}))},
        {"negative count", patch(16, integers({-1}))},
        {"header size out of range", patch(12, integers({100000}))},
        {"truncated last record", good.substr(0, good.size() - 3)},
        {"record length 0", patch(160 + rec, shorts({0}))},
        {"record length past the end", patch(160 + rec, shorts({3000}))},
        {"negative record length", patch(160 + rec, shorts({-5}))},
        {"descriptor without terminator", patch(160 + rec + 4, "001I 001S XXXXXXX")},
        {"last-record offset past the end", patch(8, integers({900}))},
        {"no record, append offset past the end", header(900, 160, 0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("bad.fb"), c.content);
        // The first failure other than the normal end of the records.
        int worst = 0;
        // Both modes are tried on the same bytes, because a bad append offset need not show while
        // a file is only read.
        for (int mode : {1, 3}) {
            unit = 0;
            int s = 0;
            if (fbopens(unit, path("bad.fb"), mode, s) < 0) {
                worst = s;
                continue;
            }
            // Five rounds go past the three good records, so a count patched to 5 leads the reader
            // over the end. The results of the gets are ignored here; a failure reaches s and ends
            // the loop at the next fbread.
            for (int k = 0; k < 5 && fbread(unit, s) == 0; ++k) {
                std::int32_t v;
                char t[8];
                fbgeti(v);
                fbgets(Field(t));
            }
            // ST_NO_RECORD is how an intact file ends too. Counting it as a failure would let a
            // damaged file pass that nobody noticed.
            if (s < 0 && s != ST_NO_RECORD && worst == 0) worst = s;
            fbclose(unit, s);
        }
        EXPECT_LT(worst, 0);
        if (c.content.size() >= 4 && c.content.compare(0, 4, "KRVY") == 0) {
            EXPECT_EQ(worst, ST_BAD_SIGNATURE);
        }
    }
}

TEST_F(FileBlock, DamagedDirectFiles) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopend(unit, path("good.fb"), 2, "3R", st), 0);
    // Creates two null records of 12 bytes, so the good file is 160 + 6 + 128 + 24 = 318 bytes
    // long and its true header size is 166.
    fbwrited(unit, 2, st);
    ASSERT_EQ(fbclose(unit, st), 0);
    const std::string good = read_file(path("good.fb"));
    auto patch = [&](std::size_t off, const std::string& bytes) { return patched(good, off, bytes); };
    const struct {
        const char* what;
        std::string content;
        int status;  // of the open, or of the reads when the open succeeds
    } cases[] = {
        {"short header", good.substr(0, 159), ST_READ_ERROR},
        {"bad magic", patch(0, "ABCD"), ST_BAD_SIGNATURE},
        {"descriptor without terminator", patch(160, std::string(64, 'R')), ST_MISMATCH},
        {"descriptor cut short", good.substr(0, 170), ST_READ_ERROR},
        {"header size off the descriptor", patch(12, integers({170})), ST_BAD_SIGNATURE},
        {"count larger than the records", patch(16, integers({9})), ST_READ_ERROR},
        {"huge count", patch(16, integers({0x7FFFFFF0})), ST_READ_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("bad.fb"), c.content);
        unit = 0;
        int s = 0;
        int r = fbopend(unit, path("bad.fb"), 1, "3R", s);
        if (r == 0) {
            // Goes on until the first failure, so r ends as the status of the open or of the read
            // that failed. Nine reads cover the patched count of 9, of which two records exist;
            // for the huge count, a 32-bit product with 12 would overflow.
            for (int n = 1; n <= 9 && r == 0; ++n) {
                r = fbreadd(unit, n, s);
                float v[3];
                if (r == 0) fbgetra(3, v);
            }
            fbclose(unit, s);
        }
        EXPECT_EQ(r, c.status);
    }
}

TEST_F(FileBlock, PlainHeaderOperations) {
    // New headers written on a bare stream, then read back.
    struct Case {
        bool direct;
        const char* desc;
        std::string expect;
    };
    const Case cases[] = {
        {false, "", header(160, 160, 0, 1)},
        {true, "003R 002I ", header(160 + 11 + 128, 171, 0, 0) + "003R 002I " + std::string(129, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        std::string name = path("h.fb");
        // A control block filled by hand, without a unit, so that the header functions are tested
        // apart from the opens.
        fb_control cb;
        cb.stream = std::fopen(name.c_str(), "w+b");
        ASSERT_NE(cb.stream, nullptr);
        std::memcpy(cb.desc, c.desc, std::strlen(c.desc));
        // The length leaves out the terminator; the header function adds it, which is why the
        // header size becomes 160 + 10 + 1 = 171.
        cb.desc_len = static_cast<std::int16_t>(std::strlen(c.desc));
        EXPECT_EQ(c.direct ? fbd_new_header(&cb) : fbs_new_header(&cb), 0);
        // The file is read through a second handle next, which would miss bytes still buffered in
        // this stream.
        std::fflush(cb.stream);
        EXPECT_EQ(read_file(name), c.expect);
        fb_control back;
        back.stream = cb.stream;
        // The stream was last written, and C requires a repositioning before it is read; the
        // header is also read from the start of the file. Both control blocks share this stream,
        // so it is closed once.
        std::rewind(back.stream);
        EXPECT_EQ(c.direct ? fbd_read_header(&back) : fbs_read_header(&back), 0);
        EXPECT_EQ(back.header.header_size, cb.header.header_size);
        EXPECT_EQ(back.header.kind, c.direct ? 0 : 1);
        // A rewritten header keeps the file's byte order.
        back.header.count = 7;
        // Back to offset 0, so that the header is replaced and not added behind; the change from
        // reading to writing needs a repositioning as well.
        std::rewind(back.stream);
        EXPECT_EQ(fb_write_header(&back), 0);
        std::fclose(back.stream);
        EXPECT_EQ(int32_at(read_file(name), 16), 7);
    }
    // Groups by base: the same control blocks as the units they hold.
    EXPECT_EQ(fb_unit_group(16), fb_unit_block(17));
    EXPECT_EQ(fb_unit_group(16) + 15, fb_unit_block(32));
    // A base must be a multiple of 16 and not negative; otherwise no group is given.
    EXPECT_EQ(fb_unit_group(5), nullptr);
    EXPECT_EQ(fb_unit_group(-16), nullptr);
}

// Record 50000000 of 48 bytes would lie about 2.4 thousand million bytes into the file, above the
// 2147483647 that the 32-bit position in the header can express. The write must be refused before
// null records are filled in, so the file keeps its 294 bytes.
TEST_F(FileBlock, FileNeverGrowsPastItsOffsets) {
    int unit = 0, st = 0;
    ASSERT_EQ(fbopend(unit, path("d.fb"), 2, "12R", st), 0);
    EXPECT_EQ(fbwrited(unit, 50000000, st), ST_WRITE_ERROR);
    ASSERT_EQ(fbclose(unit, st), 0);
    EXPECT_EQ(read_file(path("d.fb")).size(), 160u + 6 + 128);
}

TEST_F(FileBlock, FailedHeaderWriteIsReported) {
    // The device refuses writes as if the disk were full. It does not exist on all systems, and
    // the test is skipped there.
    if (!kvxtest::fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    int unit = 0, st = 0;
    // A new header goes to the file at once: on a device that takes nothing
    // the open itself fails, with the status of a short header write.
    EXPECT_EQ(fbopens(unit, "/dev/full", 2, st), ST_NO_MEMORY);
    EXPECT_EQ(st, ST_NO_MEMORY);
    EXPECT_EQ(fbclose(unit, st), ST_NOT_OPEN);  // the unit is not left open
}

TEST_F(FileBlock, ExpandedNamesAndDeletion) {
    int unit = 0, st = 0;
    std::string name = path("w.fb");
    // The buffer has no terminator: the name ends by the length given to Field, and the 20 blanks
    // behind it must not become part of the file name.
    std::vector<char> buf(name.begin(), name.end());
    buf.resize(buf.size() + 20, ' ');
    char types[] = "4R      ";
    ASSERT_EQ(wfbopend(unit, Field(buf.data(), static_cast<int>(buf.size())), 2, Field(types), st), 0);
    ASSERT_EQ(fbclose(unit, st), 0);
    EXPECT_TRUE(kvxtest::fs::exists(name));
    EXPECT_EQ(wfbdel(Field(buf.data(), static_cast<int>(buf.size())), st), 0);
    EXPECT_FALSE(kvxtest::fs::exists(name));
    // The file is already gone, so a second deletion reports that instead of succeeding quietly.
    EXPECT_EQ(wfbdel(name, st), ST_NOT_FOUND);
    EXPECT_EQ(st, ST_NOT_FOUND);
}

TEST_F(FileBlock, CloseAllRunsAtProcessExit) {
    std::string name = path("exit.fb");
    // Leaves a unit open with a pending record and ends the process. std::exit does not unwind the
    // stack, so st still exists while the exit handlers run.
    auto leave_open = [&name]() {
        int unit = 0, st = 0;
        fbopens(unit, name, 2, st);
        fbwrite(unit, st);
        fbputi(9);
        std::exit(0);
    };
    // The statement runs in a child process, so the test itself goes on and can inspect the file
    // it left.
    EXPECT_EXIT(leave_open(), ::testing::ExitedWithCode(0), "");
    std::string rec = std::string("001I ") + '\0';
    // The record and the mark in byte 156 are there although nothing closed the unit.
    EXPECT_EQ(read_file(name), header(160, 160, 1, 1, 1) + shorts({10}) + shorts({0}) + rec + integers({9}));
    EXPECT_EXIT(fb_exit(), ::testing::ExitedWithCode(1), "");
}

} // namespace
