// Units over files: text lines, segmented unformatted files, direct files,
// positioning, the exit routine, the stop, the pause and run-time errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/record.hpp"
#include "kvxtest.hpp"

namespace rec = plat::rec;
using rec::Branch;
using rec::Result;

namespace {

// Form, access and position keep the defaults of OpenSpec. A test that wants to append sets the
// position on the returned copy.
rec::OpenSpec text_spec(rec::OpenStatus st = rec::OpenStatus::Unknown, rec::LineEnd le = rec::LineEnd::LF) {
    rec::OpenSpec s;
    s.status = st;
    s.line_end = le;
    return s;
}

// Unformatted form without direct access selects the segmented layout: byte 75 first, then framed
// records, then byte 130.
rec::OpenSpec seg_spec(rec::OpenStatus st = rec::OpenStatus::Unknown) {
    rec::OpenSpec s;
    s.status = st;
    s.form = rec::Form::Unformatted;
    return s;
}

// The record length is in bytes. With 16, record 3 starts at offset 32; a length of 0 is refused
// when the unit is opened.
rec::OpenSpec direct_spec(int recl) {
    rec::OpenSpec s;
    s.form = rec::Form::Unformatted;
    s.access = rec::Access::Direct;
    s.recl = recl;
    return s;
}

// Taking int values lets a test list bytes above 127, such as 0xfe, without a cast at each place;
// the narrowing happens here.
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

// Bytes count up from start and wrap after 255, so the part of a pattern at offset k equals a
// pattern started at k. For example pattern(44, 256) is the tail of pattern(300), which lets the
// expected segments be built on their own.
std::string pattern(std::size_t n, int start = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((start + i) & 0xff);
    return s;
}

// One segment: length byte, data, length byte.
std::string seg(int mark, const std::string& data) {
    // The mark is passed apart from the data because it is not always the data's length: 129
    // frames 128 bytes and says that the record goes on in another segment.
    return std::string(1, static_cast<char>(mark)) + data + std::string(1, static_cast<char>(mark));
}

// Units outlive a single test body, so TearDown closes them all, even when an ASSERT has left the
// test early. It runs before the dir member is destroyed, so the files are closed while their
// directory is still held. The tests can therefore use the same unit numbers again.
class RecordFile : public ::testing::Test {
protected:
    kvxtest::TempDir dir;
    std::string path(const char* name) const { return (dir.path() / name).string(); }
    void TearDown() override { rec::close_all(); }
};

// ------------------------------------------------------------ text files

TEST_F(RecordFile, TextLinesWithLfAndCrLf) {
    std::string lf = path("lf.txt"), crlf = path("crlf.txt");
    ASSERT_EQ(rec::open(3, lf, text_spec(rec::OpenStatus::New)), Result::Ok);
    ASSERT_EQ(rec::open(4, crlf, text_spec(rec::OpenStatus::New, rec::LineEnd::CRLF)), Result::Ok);
    for (int u : {3, 4}) {
        // F10.3 sets each value right in ten columns, so 12.5 becomes four blanks and "12.500"; I6
        // turns -1003 into one blank and five characters.
        rec::write_fmt(u, "(3F10.3,I6)", {12.5f, -3.25f, 0.1f, -1003});
        // List output begins its line with a blank, unlike write_line, whose empty text gives a
        // bare line end.
        rec::write_list(u, {1.5f, 2});
        rec::write_line(u, "");
    }
    rec::close(3);
    rec::close(4);
    EXPECT_EQ(kvxtest::read_file(lf), "    12.500    -3.250     0.100 -1003\n 1.50000000 2\n\n");
    EXPECT_EQ(kvxtest::read_file(crlf), "    12.500    -3.250     0.100 -1003\r\n 1.50000000 2\r\n\r\n");

    // Both read back alike; a last line without a line end is still a line.
    kvxtest::write_file(path("mixed.txt"), "one\r\ntwo\nthree");
    ASSERT_EQ(rec::open(5, path("mixed.txt"), text_spec(rec::OpenStatus::Old)), Result::Ok);
    std::string l;
    std::vector<std::string> got;
    while (rec::read_line(5, l, Branch::Return) == Result::Ok) got.push_back(l);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
    // The end is kept as the last error even though Branch::Return handed it to the caller as a
    // plain result.
    EXPECT_EQ(rec::last_error(), "end of file");
}

TEST_F(RecordFile, LongLinesCrossTheBuffer) {
    // A line this long cannot be checked by its start alone. The different last character shows
    // whether the tail arrived and whether the CR after it was taken off as part of the line end.
    std::string big(200000, 'x');
    big[199999] = 'y';
    kvxtest::write_file(path("big.txt"), "a\n" + big + "\r\nb");
    ASSERT_EQ(rec::open(3, path("big.txt"), text_spec(rec::OpenStatus::Old)), Result::Ok);
    std::string l;
    ASSERT_EQ(rec::read_line(3, l), Result::Ok);
    EXPECT_EQ(l, "a");
    ASSERT_EQ(rec::read_line(3, l), Result::Ok);
    EXPECT_EQ(l, big);
    ASSERT_EQ(rec::read_line(3, l), Result::Ok);
    EXPECT_EQ(l, "b");
    EXPECT_EQ(rec::read_line(3, l, Branch::Return), Result::End);
    // Back over the end, "b" and the long line.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rec::backspace(3), Result::Ok);
    ASSERT_EQ(rec::read_line(3, l), Result::Ok);
    // Stepping back has to find the start of the 200000-character line again, so the whole line is
    // compared and not just its end.
    EXPECT_EQ(l, big);
}

TEST_F(RecordFile, ListInputAcrossLinesSkipsTheRestOfTheLastLine) {
    kvxtest::write_file(path("in.txt"), "1 2,\n  3\n4 5 6\n7 8 9 10\n");
    ASSERT_EQ(rec::open(3, path("in.txt"), text_spec(rec::OpenStatus::Old)), Result::Ok);
    float a, b, c, d;
    // A list read goes on to further lines until its items are filled: 1 and 2 come from the first
    // line, 3 from the second and 4 from the third.
    ASSERT_EQ(rec::read_list(3, {a, b, c, d}), Result::Ok);
    EXPECT_EQ(std::vector<float>({a, b, c, d}), std::vector<float>({1, 2, 3, 4}));  // 5 6 skipped
    std::int32_t i, j;
    ASSERT_EQ(rec::read_list(3, {i, j}), Result::Ok);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(j, 8);
    // The 9 and 10 went with the rest of the line on which the previous read finished, so no value
    // is left.
    EXPECT_EQ(rec::read_list(3, {i}, Branch::Return), Result::End);
    EXPECT_EQ(rec::last_error(), "end of file");
}

// A comma after a value and blanks separates that value even when a line end
// lies between them; only a second comma is a null value.
TEST_F(RecordFile, ListInputCommaAfterALineEnd) {
    struct Case {
        const char* text;
        std::vector<float> want;  // -1: the item kept its value
    };
    // In "1\n,,2 3\n" the first comma still belongs to the 1, the second makes a null value and
    // the third item takes 2, leaving 3 unused. In "1,\n,2 3\n" the 1 already has its comma, so
    // the one on the next line is the null value. A comma with no value before it, as in ",1 2\n",
    // is null at once. In "2*5\n,6\n" the repeat count fills two items and the comma closes the
    // second.
    const Case cases[] = {
        {"1\n,2 3\n", {1, 2, 3}},
        {"1 \n , 2 3\n", {1, 2, 3}},
        {"1\n\n,2,3\n", {1, 2, 3}},
        {"1\n,,2 3\n", {1, -1, 2}},
        {"1,\n,2 3\n", {1, -1, 2}},
        {",1 2\n", {-1, 1, 2}},
        {"2*5\n,6\n", {5, 5, 6}},
    };
    for (const auto& c : cases) {
        kvxtest::write_file(path("in.txt"), c.text);
        ASSERT_EQ(rec::open(3, path("in.txt"), text_spec(rec::OpenStatus::Old)), Result::Ok);
        // The items start at -1, a value that none of the texts holds, so an item passed over by a
        // null value can be told from one that was read.
        float a = -1, b = -1, d = -1;
        // The result is kept and the unit closed before the check, so a failing ASSERT does not
        // leave the unit open. The cause can still be read after the close.
        Result r = rec::read_list(3, {a, b, d}, Branch::Return);
        rec::close(3);
        ASSERT_EQ(r, Result::Ok) << c.text << ": " << rec::last_error();
        EXPECT_EQ(std::vector<float>({a, b, d}), c.want) << c.text;
    }
}

TEST_F(RecordFile, ListInputEndInsideAStatement) {
    kvxtest::write_file(path("short.txt"), "1 2\n");
    ASSERT_EQ(rec::open(3, path("short.txt"), text_spec(rec::OpenStatus::Old)), Result::Ok);
    float a = 0, b = 0, c = -1;
    // End is reported for the statement as a whole although two of its three items were filled, so
    // a caller cannot take End to mean that nothing changed.
    EXPECT_EQ(rec::read_list(3, {a, b, c}, Branch::Return), Result::End);
    EXPECT_EQ(a, 1);  // what was read stays read
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, -1);
}

TEST_F(RecordFile, EndAndErrorWithoutBranchAreRunTimeErrors) {
    std::string p = path("end.txt");
    kvxtest::write_file(p, "1\nabc\n");
    // Without Branch::Return an error ends the process, so these reads run in a child and its
    // status and output are examined. The first read uses up the line "1", so the second meets
    // "abc" where a real is wanted.
    auto end = kvxtest::run_child([&] {
        rec::open(7, p, text_spec(rec::OpenStatus::Old));
        float a, b;
        rec::read_list(7, {a});
        rec::read_list(7, {b});  // "abc"
    });
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.out, "Run-time error: unit 7, file " + p + ": invalid real 'abc'\n");
    auto eof = kvxtest::run_child([&] {
        rec::open(7, p, text_spec(rec::OpenStatus::Old));
        std::string s;
        // String items accept both "1" and "abc", so here the third read runs into the end of the
        // file.
        rec::read_list(7, {s});
        rec::read_list(7, {s});
        rec::read_list(7, {s});
    });
    EXPECT_EQ(eof.status, 1);
    EXPECT_EQ(eof.out, "Run-time error: unit 7, file " + p + ": end of file\n");
    // Unit 9 was not opened, so the message carries "(not open)" in the place of a file name.
    auto closed = kvxtest::run_child([] { rec::write_line(9, "x"); });
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.out, "Run-time error: unit 9, file (not open): unit not open\n");
}

TEST_F(RecordFile, FormattedRecordsWithReversionAndSlash) {
    std::string p = path("rev.txt");
    ASSERT_EQ(rec::open(3, p, text_spec()), Result::Ok);
    // When the items outlast the format, it starts a new record and goes back to the group 2(I3),
    // not to I2. Six values thus give " 1  2  3", then "  4  5", then "  6".
    rec::write_fmt(3, "(I2,2(I3))", {1, 2, 3, 4, 5, 6});
    rec::write_fmt(3, "('head'/I2,I2)", {7, 8, 9});
    rec::close(3);
    // Without a group the format starts again from its beginning.
    EXPECT_EQ(kvxtest::read_file(p), " 1  2  3\n  4  5\n  6\nhead\n 7 8\nhead\n 9\n");

    ASSERT_EQ(rec::open(3, p, text_spec(rec::OpenStatus::Old)), Result::Ok);
    std::int32_t v[6] = {};
    // Reading follows the same reversion as writing, so one statement takes all six values from
    // three lines.
    ASSERT_EQ(rec::read_fmt(3, "(I2,2(I3))", {std::span(v)}), Result::Ok);
    EXPECT_EQ(std::vector<int>(v, v + 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    std::int32_t a = 0, b = 0;
    // The leading slash passes over the line "head", and the two fields then come from " 7 8".
    ASSERT_EQ(rec::read_fmt(3, "(/I2,I2)", {a, b}), Result::Ok);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
    // Only one item is asked for, so the second I2 finds nothing to fill. The slash has again
    // skipped a "head" line, and " 9" was the last record.
    EXPECT_EQ(rec::read_fmt(3, "(/I2,I2)", {a}), Result::Ok);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(rec::read_fmt(3, "(I2)", {a}, Branch::Return), Result::End);
}

TEST_F(RecordFile, AppendAfterALastLineWithoutLineEnd) {
    std::string p = path("app.txt");
    kvxtest::write_file(p, "first\nsecond");
    rec::OpenSpec s = text_spec(rec::OpenStatus::Old);
    s.position = rec::Position::Append;
    ASSERT_EQ(rec::open(3, p, s), Result::Ok);
    // The old last line has no line end, so one must be put in before the new record; otherwise
    // the file would hold "secondthird".
    rec::write_line(3, "third");
    rec::close(3);
    EXPECT_EQ(kvxtest::read_file(p), "first\nsecond\nthird\n");
}

TEST_F(RecordFile, ReadToEndThenBackspaceAppends) {
    // The way a text file is opened for appending: read to the end, step back.
    std::string p = path("bs.txt");
    kvxtest::write_file(p, "a\nb\n");
    ASSERT_EQ(rec::open(3, p, text_spec()), Result::Ok);
    std::string l;
    while (rec::read_line(3, l, Branch::Return) == Result::Ok) {
    }
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    // Meeting the end counts as a position of its own. The backspace only undid that, so the unit
    // stands behind "b" and the next read meets the end again.
    EXPECT_EQ(rec::read_line(3, l, Branch::Return), Result::End);  // still before the end
    // The read just above passed the end once more, so another step back is needed before the
    // write. One step is enough here: a second one would go back over "b", and the write would
    // replace it.
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    rec::write_line(3, "c");
    // After a write there is no end to undo, so this backspace goes straight over the new record
    // "c".
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    ASSERT_EQ(rec::read_line(3, l), Result::Ok);
    EXPECT_EQ(l, "c");
    // The first of these two steps goes back over "c" and the second over "b".
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    ASSERT_EQ(rec::read_line(3, l), Result::Ok);
    EXPECT_EQ(l, "b");
    ASSERT_EQ(rec::rewind(3), Result::Ok);
    ASSERT_EQ(rec::read_line(3, l), Result::Ok);
    EXPECT_EQ(l, "a");
    // A write in the middle makes its record the last one.
    rec::write_line(3, "z");
    rec::close(3);
    // The unit stood behind "a" when "z" was written, so both "b" and "c" are gone.
    EXPECT_EQ(kvxtest::read_file(p), "a\nz\n");
}

TEST_F(RecordFile, OpenStatusesCloseAndInquire) {
    std::string p = path("st.txt");
    // Open hands its error back without being given a Branch, unlike the reads and writes, which
    // end the process when none is passed. The failed open leaves the unit closed.
    EXPECT_EQ(rec::open(3, p, text_spec(rec::OpenStatus::Old)), Result::Error);
    EXPECT_EQ(rec::last_error(), "file not found");
    EXPECT_FALSE(rec::is_open(3));
    EXPECT_FALSE(rec::file_exists(p));
    ASSERT_EQ(rec::open(3, p, text_spec(rec::OpenStatus::New)), Result::Ok);
    EXPECT_TRUE(rec::is_open(3));
    EXPECT_EQ(rec::unit_name(3), p);
    EXPECT_TRUE(rec::file_exists(p));
    rec::write_line(3, "x");
    rec::close(3);
    EXPECT_FALSE(rec::is_open(3));
    EXPECT_EQ(rec::unit_name(3), "");
    // New refuses a file that is already there, while Replace below accepts it and empties it,
    // which is why the next content is "".
    EXPECT_EQ(rec::open(3, p, text_spec(rec::OpenStatus::New)), Result::Error);
    EXPECT_EQ(rec::last_error(), "file already exists");
    ASSERT_EQ(rec::open(3, p, text_spec(rec::OpenStatus::Replace)), Result::Ok);
    rec::close(3);
    EXPECT_EQ(kvxtest::read_file(p), "");
    ASSERT_EQ(rec::open(3, p, text_spec(rec::OpenStatus::Old)), Result::Ok);
    ASSERT_EQ(rec::close(3, rec::CloseStatus::Delete), Result::Ok);
    EXPECT_FALSE(rec::file_exists(p));
    // A directory, the unit number -5 and a direct record length of 0 are each refused at open,
    // before any record is moved.
    EXPECT_EQ(rec::open(3, dir.str(), text_spec()), Result::Error);
    EXPECT_EQ(rec::open(-5, p, text_spec()), Result::Error);
    EXPECT_EQ(rec::open(3, p, direct_spec(0)), Result::Error);
    // Library paths use '\' and may differ from the file's letter case.
    kvxtest::write_file(dir.path() / "Mixed.DAT", "hello\n");
    std::string lib = dir.str() + "\\mixed.dat";
    ASSERT_EQ(rec::open(3, lib, text_spec(rec::OpenStatus::Old)), Result::Ok);
    std::string l;
    ASSERT_EQ(rec::read_line(3, l), Result::Ok);
    EXPECT_EQ(l, "hello");
    // Opening a unit that is open closes its file first (written out).
    ASSERT_EQ(rec::open(6, path("first.txt"), text_spec()), Result::Ok);
    rec::write_line(6, "kept");
    ASSERT_EQ(rec::open(6, path("second.txt"), text_spec()), Result::Ok);
    // The content is read while unit 6 is still open on the second file, so the line can only have
    // been written out by the second open.
    EXPECT_EQ(kvxtest::read_file(path("first.txt")), "kept\n");
    EXPECT_EQ(rec::unit_name(6), path("second.txt"));
    // Scratch files leave nothing behind.
    rec::OpenSpec sc = seg_spec(rec::OpenStatus::Scratch);
    // A scratch unit needs no name. It can be written, rewound and read through the same open
    // unit.
    ASSERT_EQ(rec::open(4, "", sc), Result::Ok);
    rec::write_unf(4, {1, 2});
    ASSERT_EQ(rec::rewind(4), Result::Ok);
    std::int32_t a = 0, b = 0;
    ASSERT_EQ(rec::read_unf(4, {a, b}), Result::Ok);
    EXPECT_EQ(a + b, 3);
    rec::close(4);
}

// A file the system refuses to open for writing is still read; every write
// on it is refused at once, not lost later at close, and the refusal does not
// turn the end of the file into an error.
TEST_F(RecordFile, WritesOnAFileOpenForReadingOnlyAreRefused) {
    std::string p = path("ro.txt");
    kvxtest::write_file(p, "a\n");
    ::chmod(p.c_str(), 0444);
    // The mode bits set above do not bind a privileged process, so the test asks what this process
    // may really do and does not rely on the chmod.
    if (::access(p.c_str(), W_OK) == 0) {
        // A privileged process writes any plain file: take an attribute file
        // that even it may only read.
        p.clear();
        for (const char* c : {"/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "/sys/kernel/profiling",
                              "/sys/power/state"}) {
            // A trial open for reading and writing settles whether a candidate will do; one that
            // can be opened that way is no use here and is closed again.
            int fd = ::open(c, O_RDWR);
            if (fd >= 0) {
                ::close(fd);
                continue;
            }
            // The file must be refused for lack of permission and still be readable. errno is
            // tested first because the access call that follows may change it.
            if (errno == EACCES && ::access(c, R_OK) == 0) {
                p = c;
                break;
            }
        }
        if (p.empty()) GTEST_SKIP() << "no file here refuses writing to this process";
    }
    // The content of an attribute file is not known beforehand, so its first line is fetched
    // through a plain stream and used as the expected value.
    std::string first;
    {
        std::ifstream in(p);
        std::getline(in, first);
    }
    struct Case {
        rec::OpenSpec spec;
        const char* what;
    };
    rec::OpenSpec append = text_spec(rec::OpenStatus::Old);
    append.position = rec::Position::Append;
    // Appending has a case of its own because it moves to the end of the file on opening, which
    // must not need write access either.
    const Case cases[] = {{text_spec(rec::OpenStatus::Old), "formatted"},
                          {append, "formatted, appending"},
                          {direct_spec(4), "direct"}};
    for (const auto& c : cases) {
        ASSERT_EQ(rec::open(3, p, c.spec), Result::Ok) << c.what << ": " << rec::last_error();
        // Each form needs its matching write call: direct units take a record number, sequential
        // ones a line.
        Result w = c.spec.access == rec::Access::Direct ? rec::write_direct(3, 1, {1}, Branch::Return)
                                                        : rec::write_line(3, "more", Branch::Return);
        EXPECT_EQ(w, Result::Error) << c.what;
        EXPECT_EQ(rec::last_error(), "the file is open for reading only") << c.what;
        // Only the case placed at the start of the file can read its first line; the appending one
        // already stands at the end and the direct one has no lines.
        if (c.spec.access == rec::Access::Sequential && c.spec.position == rec::Position::Rewind) {
            std::string l;
            ASSERT_EQ(rec::read_line(3, l, Branch::Return), Result::Ok);
            EXPECT_EQ(l, first);
            // The file in use is expected to hold a single line. The refused write must leave the
            // read position and the end alone, so this read has to give End and not Error.
            EXPECT_EQ(rec::read_list(3, {l}, Branch::Return), Result::End) << rec::last_error();
        }
        // A refused write leaves nothing waiting to be written, so the close has nothing to fail
        // on.
        EXPECT_EQ(rec::close(3), Result::Ok) << c.what << ": " << rec::last_error();
    }
    if (p == path("ro.txt")) {
        EXPECT_EQ(kvxtest::read_file(p), "a\n");
    }
}

// ------------------------------------------------------------ segmented files

TEST_F(RecordFile, SegmentedLayoutByteForByte) {
    // The framed text leaves out the bytes 75 and 130, which belong to the file and not to the
    // record; the loop puts them around it.
    struct Case {
        std::size_t n;
        std::string framed;
    };
    // A segment carries at most 128 bytes. Mark 129 stands for 128 bytes with more to come, and a
    // mark up to 128 closes the record with that many. So 300 bytes become 128, 128 and 44 under
    // the marks 129, 129 and 44. A record of 256 closes with a full segment marked 128 and needs
    // no empty one after it, and an empty record is two zero bytes.
    const Case cases[] = {
        {0, bytes({0, 0})},
        {5, seg(5, pattern(5))},
        {128, seg(128, pattern(128))},
        {129, seg(129, pattern(128)) + seg(1, pattern(1, 128))},
        {256, seg(129, pattern(128)) + seg(128, pattern(128, 128))},
        {300, seg(129, pattern(128)) + seg(129, pattern(128, 128)) + seg(44, pattern(44, 256))},
    };
    for (const auto& c : cases) {
        std::string p = path("seg.bin");
        ASSERT_EQ(rec::open(3, p, seg_spec(rec::OpenStatus::Replace)), Result::Ok);
        std::string data = pattern(c.n);
        // The view passes its length along, which matters because a pattern begins with a zero
        // byte.
        rec::write_unf(3, {std::string_view(data)});
        ASSERT_EQ(rec::close(3), Result::Ok);
        EXPECT_EQ(kvxtest::read_file(p), bytes({75}) + c.framed + bytes({130})) << c.n;

        ASSERT_EQ(rec::open(3, p, seg_spec(rec::OpenStatus::Old)), Result::Ok);
        std::string back;
        ASSERT_EQ(rec::read_unf_record(3, back), Result::Ok);
        EXPECT_EQ(back, data);
        // The byte 130 stands where the next leading length byte would be, and there it is taken
        // as the end and not as a length.
        EXPECT_EQ(rec::read_unf_record(3, back, Branch::Return), Result::End);
        rec::close(3);
        EXPECT_EQ(kvxtest::read_file(p), bytes({75}) + c.framed + bytes({130})) << "reading changed the file";
    }
}

TEST_F(RecordFile, SegmentedEmptyFileAndItems) {
    std::string p = path("empty.bin");
    ASSERT_EQ(rec::open(3, p, seg_spec(rec::OpenStatus::New)), Result::Ok);
    rec::close(3);
    // Opening and closing a new unit without a record still writes both the first byte and the end
    // byte.
    EXPECT_EQ(kvxtest::read_file(p), bytes({75, 130}));
    ASSERT_EQ(rec::open(3, p, seg_spec(rec::OpenStatus::Old)), Result::Ok);
    std::int32_t i = 0;
    EXPECT_EQ(rec::read_unf(3, {i}, Branch::Return), Result::End);
    rec::close(3);

    std::string q = path("two.bin");
    ASSERT_EQ(rec::open(3, q, seg_spec()), Result::Ok);
    rec::write_unf(3, {1, -2});
    // Items lie next to each other without padding: 4 + 8 + 2 + 2 bytes give the length byte 16.
    // The int16 must be named as such, since a plain 7 would take four bytes.
    rec::write_unf(3, {1.5f, 0.25, std::int16_t(7), std::string_view("ab")});
    std::vector<float> v{1, 2, 3};
    // A span puts its elements into one record, so three floats give one segment of 12 bytes.
    rec::write_unf(3, {std::span(v)});
    rec::close(3);
    std::string want = bytes({75, 8, 1, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 8});
    want += bytes({16, 0, 0, 0xc0, 0x3f, 0, 0, 0, 0, 0, 0, 0xd0, 0x3f, 7, 0, 'a', 'b', 16});
    want += bytes({12, 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 12, 130});
    EXPECT_EQ(kvxtest::read_file(q), want);

    ASSERT_EQ(rec::open(3, q, seg_spec(rec::OpenStatus::Old)), Result::Ok);
    std::int32_t a = 0, b = 0;
    float f = 0;
    double d = 0;
    std::int16_t h = 0;
    // The two characters are filled without a closing zero, so the comparison below builds its
    // string with an explicit length.
    char t[2];
    ASSERT_EQ(rec::read_unf(3, {a, b}), Result::Ok);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -2);
    ASSERT_EQ(rec::read_unf(3, {f, d, h, t}), Result::Ok);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 0.25);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(std::string(t, 2), "ab");
    std::vector<float> w(2);
    ASSERT_EQ(rec::read_unf(3, {std::span(w)}), Result::Ok);  // fewer items than the record holds
    EXPECT_EQ(w, (std::vector<float>{1, 2}));
}

TEST_F(RecordFile, SegmentedReadersAcceptEveryClosingForm) {
    std::string r300 = pattern(300);
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> records;
    };
    // A pair of zero bytes is read by what comes before it. After a segment marked 129 it closes
    // that record, so the second case gives 128 bytes and then "xyz". At the start of a record it
    // is an empty record, as in the case without an end byte. There the file stops between two
    // records, which counts as the end and not as a cut file.
    const Case cases[] = {
        {"canonical", bytes({75}) + seg(129, r300.substr(0, 128)) + seg(129, r300.substr(128, 128)) +
                          seg(44, r300.substr(256)) + bytes({130}),
         {r300}},
        {"empty closing segment", bytes({75}) + seg(129, r300.substr(0, 128)) + bytes({0, 0}) + seg(3, "xyz") +
                                      bytes({130}),
         {r300.substr(0, 128), "xyz"}},
        {"128 bytes then empty segment", bytes({75}) + seg(129, r300.substr(0, 128)) + seg(129, r300.substr(128, 128)) +
                                             bytes({0, 0, 130}),
         {r300.substr(0, 256)}},
        {"no end byte", bytes({75}) + seg(2, "ab") + seg(0, ""), {"ab", ""}},
        {"empty file", "", {}},
        {"end byte only", bytes({75, 130}), {}},
    };
    for (const auto& c : cases) {
        std::string p = path("forms.bin");
        kvxtest::write_file(p, c.file);
        ASSERT_EQ(rec::open(3, p, seg_spec(rec::OpenStatus::Old)), Result::Ok);
        std::vector<std::string> got;
        std::string r;
        Result res;
        while ((res = rec::read_unf_record(3, r, Branch::Return)) == Result::Ok) got.push_back(r);
        // The loop also stops on an error, so the last result is checked to be End before the
        // records are compared.
        EXPECT_EQ(res, Result::End) << c.what << ": " << rec::last_error();
        EXPECT_EQ(got, c.records) << c.what;
        rec::close(3);
        // Reading does not put a file into the canonical form: closing after reads alone adds no
        // missing end byte and leaves even an empty file empty.
        EXPECT_EQ(kvxtest::read_file(p), c.file) << c.what;
    }
}

TEST_F(RecordFile, SegmentedBackspaceRewindAndRewrite) {
    std::string p = path("bs.bin");
    ASSERT_EQ(rec::open(3, p, seg_spec()), Result::Ok);
    // The 300-byte record spans three segments, so a backspace that went back by one segment would
    // land inside it. The other record starts its pattern at 5 to differ from the long one.
    std::string r300 = pattern(300), r128 = pattern(128, 5);
    rec::write_unf(3, {1});
    rec::write_unf(3, {std::string_view(r300)});
    rec::write_unf(3, {std::string_view(r128)});
    ASSERT_EQ(rec::rewind(3), Result::Ok);
    std::string r;
    std::int32_t i = 0;
    ASSERT_EQ(rec::read_unf(3, {i}), Result::Ok);
    EXPECT_EQ(i, 1);
    ASSERT_EQ(rec::read_unf_record(3, r), Result::Ok);
    EXPECT_EQ(r, r300);
    ASSERT_EQ(rec::read_unf_record(3, r), Result::Ok);
    EXPECT_EQ(r, r128);
    EXPECT_EQ(rec::read_unf_record(3, r, Branch::Return), Result::End);
    // After the end: the first backspace goes back before the end, the next
    // ones over whole records.
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    EXPECT_EQ(rec::read_unf_record(3, r, Branch::Return), Result::End);
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    ASSERT_EQ(rec::read_unf_record(3, r), Result::Ok);
    EXPECT_EQ(r, r128);
    // One step returns over the record just read and the next over the three segments of the long
    // one.
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    ASSERT_EQ(rec::read_unf_record(3, r), Result::Ok);
    EXPECT_EQ(r, r300);
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    ASSERT_EQ(rec::backspace(3), Result::Ok);  // at the first record: nothing
    ASSERT_EQ(rec::read_unf(3, {i}), Result::Ok);
    EXPECT_EQ(i, 1);
    // Writing here replaces what followed.
    rec::write_unf(3, {2});
    rec::close(3);
    // Record 1 was read before 2 was written, so the 2 follows it directly and the records of 300
    // and 128 bytes are gone, with the end byte right after the new last record.
    EXPECT_EQ(kvxtest::read_file(p), bytes({75, 4, 1, 0, 0, 0, 4, 4, 2, 0, 0, 0, 4, 130}));

    // Reading an existing file to its end, stepping back and writing appends.
    ASSERT_EQ(rec::open(3, p, seg_spec(rec::OpenStatus::Old)), Result::Ok);
    while (rec::read_unf(3, {i}, Branch::Return) == Result::Ok) {
    }
    // Reading to the end leaves the unit past it. Stepping back once puts it before the byte 130,
    // so the new record takes that place and the close writes a new end byte after it.
    ASSERT_EQ(rec::backspace(3), Result::Ok);
    rec::write_unf(3, {3});
    rec::close(3);
    EXPECT_EQ(kvxtest::read_file(p), bytes({75, 4, 1, 0, 0, 0, 4, 4, 2, 0, 0, 0, 4, 4, 3, 0, 0, 0, 4, 130}));
}

TEST_F(RecordFile, SegmentedErrorsEndTheProcessWithStatusOne) {
    struct Case {
        const char* what;
        std::string file;
        const char* cause;
    };
    // Each file breaks one rule. Mark 4 is closed by 5. A record of 2 bytes is read into an item
    // of 4. A segment of 4 stops after 2 data bytes. The length 200 is above 129 and is not the
    // end byte 130 either.
    const Case cases[] = {
        {"first byte", bytes({74, 4, 1, 0, 0, 0, 4, 130}), "not a segmented record file (first byte 74, not 75)"},
        {"trailing byte", bytes({75, 4, 1, 0, 0, 0, 5, 130}), "trailing length byte 5 differs from the leading byte 4"},
        {"short record", bytes({75, 2, 1, 0, 2, 130}), "record shorter than the items read"},
        {"cut file", bytes({75, 4, 1, 0}), "file cut inside a record"},
        {"bad length", bytes({75, 200, 1}), "invalid segment length byte 200"},
    };
    for (const auto& c : cases) {
        std::string p = path("bad.bin");
        kvxtest::write_file(p, c.file);
        // The read in the child has no branch, so it must end the process there, and the message
        // names the unit, the file and the cause.
        auto o = kvxtest::run_child([&] {
            rec::open(12, p, seg_spec(rec::OpenStatus::Old));
            std::int32_t i;
            rec::read_unf(12, {i});
        });
        EXPECT_EQ(o.status, 1) << c.what;
        EXPECT_EQ(o.out, "Run-time error: unit 12, file " + p + ": " + c.cause + "\n") << c.what;
        // With a branch the caller gets the error back.
        ASSERT_EQ(rec::open(12, p, seg_spec(rec::OpenStatus::Old)), Result::Ok);
        std::int32_t i;
        EXPECT_EQ(rec::read_unf(12, {i}, Branch::Return), Result::Error) << c.what;
        rec::close(12);
    }
}

TEST_F(RecordFile, ExitRoutineWritesTheEndByte) {
    std::string p = path("exit.bin");
    auto o = kvxtest::run_child([&] {
        rec::open(3, p, seg_spec());
        rec::write_unf(3, {1});
        std::exit(0);  // no close: the exit routine closes the unit
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(kvxtest::read_file(p), bytes({75, 4, 1, 0, 0, 0, 4, 130}));
    // A run-time error on another unit closes this one as well.
    auto e = kvxtest::run_child([&] {
        // Replace clears the file left by the first child, so the content checked below comes from
        // this run alone.
        rec::open(3, p, seg_spec(rec::OpenStatus::Replace));
        rec::write_unf(3, {2});
        // Unit 4 was not opened in this child, so the write raises the error that ends the
        // process. The end byte found in the file afterwards shows that unit 3 was closed on the
        // way out.
        rec::write_line(4, "x");
    });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(kvxtest::read_file(p), bytes({75, 4, 2, 0, 0, 0, 4, 130}));
}

// ------------------------------------------------------------ direct files

TEST_F(RecordFile, DirectRecords) {
    std::string p = path("direct.res");
    ASSERT_EQ(rec::open(3, p, direct_spec(16)), Result::Ok);
    // Record n starts at (n - 1) * 16, so writing record 3 first places it at offset 32 and makes
    // the file 48 bytes long, with zeros in the gap before it.
    rec::write_direct(3, 3, {1.0f, 2.0f, 3.0f, 4});
    // Two integers fill only 8 of the 16 bytes; the rest of record 1 is zero in the file.
    rec::write_direct(3, 1, {7, 8});
    rec::close(3);
    std::string want(48, '\0');
    want.replace(0, 8, bytes({7, 0, 0, 0, 8, 0, 0, 0}));
    want.replace(32, 16, bytes({0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 4, 0, 0, 0}));
    EXPECT_EQ(kvxtest::read_file(p), want);

    ASSERT_EQ(rec::open(3, p, direct_spec(16)), Result::Ok);
    float x = 0, y = 0, z = 0;
    std::int32_t w = 0;
    ASSERT_EQ(rec::read_direct(3, 3, {x, y, z, w}), Result::Ok);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(z, 3.0f);
    EXPECT_EQ(w, 4);
    // Record 2 was not written but lies inside the file, so it is read as zeros without an error.
    ASSERT_EQ(rec::read_direct(3, 2, {x}), Result::Ok);
    EXPECT_EQ(x, 0.0f);
    // Past the last record a direct read gives Error and not End. Records are numbered from 1, so
    // 0 is refused as well.
    EXPECT_EQ(rec::read_direct(3, 4, {x}, Branch::Return), Result::Error);
    EXPECT_EQ(rec::read_direct(3, 0, {x}, Branch::Return), Result::Error);
    // Three doubles take 24 bytes, more than the 16 of a record, so both the read and the write
    // are refused.
    double d[3];
    EXPECT_EQ(rec::read_direct(3, 1, {std::span(d)}, Branch::Return), Result::Error);
    EXPECT_EQ(rec::last_error(), "record shorter than the items read");
    EXPECT_EQ(rec::write_direct(3, 1, {std::span(d)}, Branch::Return), Result::Error);
    // Many records, far apart and in any order.
    for (int n = 2000; n >= 1; --n) rec::write_direct(3, n, {n, static_cast<float>(n) / 2});
    // Steps of 7 take samples up to record 1996, in the opposite direction to the writes.
    for (int n = 1; n <= 2000; n += 7) {
        std::int32_t k = 0;
        float h = 0;
        ASSERT_EQ(rec::read_direct(3, n, {k, h}), Result::Ok);
        ASSERT_EQ(k, n);
        ASSERT_EQ(h, static_cast<float>(n) / 2);
    }
    rec::close(3);
    // The last record holds only 8 bytes of items but still takes up its full 16, so the size is
    // exactly 32000.
    EXPECT_EQ(kvxtest::read_file(p).size(), 2000u * 16);
}

// ------------------------------------------------------------ console

TEST(RecordConsole, StopPrintsItsLinesAndEndsWithZero) {
    auto o = kvxtest::run_child([] {
        rec::write_list(rec::CONSOLE, {std::string_view("PASS..."), 3});
        // A stop counts as a normal end with status 0, even with a message. The message stands on
        // its own line without the leading blank of list output, and the fixed closing line
        // follows it.
        rec::stop("npmax overflow");
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, " PASS... 3\nnpmax overflow\nStop - Program terminated.\n");
    auto plain = kvxtest::run_child([] { rec::stop(); });
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "Stop - Program terminated.\n");
}

// Carries the reply from the hook, a plain function without a capture, to the line that prints it
// in the same child.
std::string g_reply;
// Copies the text, so the stored reply does not depend on how long the view stays valid.
void remember(std::string_view r) { g_reply = r; }

TEST(RecordConsole, PauseHandsNonBlankRepliesToItsHook) {
    struct Case {
        const char* input;
        const char* want;
    };
    // An empty line, a line of blanks and input that ends at once all leave the reply empty, and
    // the pause still returns. For "dir /w\r\n" the hook gets the text without its line end, the
    // CR included.
    const Case cases[] = {{"\n", "pause done, reply ''"},
                          {"   \n", "pause done, reply ''"},
                          {"", "pause done, reply ''"},
                          {"dir /w\r\n", "pause done, reply 'dir /w'"}};
    for (const auto& c : cases) {
        auto o = kvxtest::run_child(
            [] {
                rec::set_pause_hook(remember);
                rec::pause("waiting");
                rec::write_line(rec::CONSOLE, "pause done, reply '" + g_reply + "'");
            },
            kvxtest::with_input(c.input));
        // This status shows that the body ran to its end, so the pause did not stop the program.
        EXPECT_EQ(o.status, kvxtest::BODY_RETURNED);
        EXPECT_EQ(o.out, std::string("waiting\n") + c.want + "\n") << c.input;
    }
    // Without a hook a reply is ignored and the program goes on.
    auto o = kvxtest::run_child([] { rec::pause("p"); }, kvxtest::with_input("something\n"));
    EXPECT_EQ(o.status, kvxtest::BODY_RETURNED);
    EXPECT_EQ(o.out, "p\n");
}

TEST(RecordConsole, UnitZeroWritesToTheErrorStreamUntilOpened) {
    auto o = kvxtest::run_child([] {
        // Standard output goes nowhere here: what arrives came by the error stream.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        rec::write_list(0, {std::string_view("to the error stream")});
        // The console goes to standard output, which leads nowhere here, so this line must not
        // turn up in the captured error text.
        rec::write_line(rec::CONSOLE, "not seen");
    });
    EXPECT_EQ(o.status, kvxtest::BODY_RETURNED);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, " to the error stream\n");
}

TEST(RecordConsole, ConsoleReadsAndWrites) {
    auto o = kvxtest::run_child(
        [] {
            float a = 0, b = 0;
            // The two values come from separate input lines, since a list read on the console goes
            // on to the next line as it does on a file. F6.2 then gives each of them six columns.
            rec::read_list(rec::CONSOLE, {a, b});
            rec::write_fmt(rec::CONSOLE, "(2F6.2)", {a, b});
        },
        kvxtest::with_input("1.5\n2.25\n"));
    EXPECT_EQ(o.status, kvxtest::BODY_RETURNED);
    EXPECT_EQ(o.out, "  1.50  2.25\n");
}

} // namespace
