#include "services/stream.hpp"
#include "platform/os.hpp"
#include "services/status.hpp"
#include "kvxtest.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using kvxtest::read_file;
using kvxtest::TempDir;
using kvxtest::write_file;

namespace {

int open_slot(const std::string& path, int mode, int& status) {
    int slot = -2;
    svc::c2_open(slot, path.c_str(), mode, status);
    return slot;
}

void close_slot(int slot) {
    int st = 1;
    svc::c2_close(slot, st);
    EXPECT_EQ(st, 0);
}

// Open descriptors of this process.
int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

struct ReadStep {
    std::string line;
    int status;
};

} // namespace

TEST(StreamRead, LineEndsAndLastLineWithoutLineFeed) {
    // LF and CR LF ends; a last line without line feed is a full line, and the
    // end of the file then reads as ST_NO_RECORD (again on a further read).
    struct Case {
        std::string contents;
        std::vector<ReadStep> steps;
    } cases[] = {
        {"ab\r\n\ncd", {{"ab", 0}, {"", 0}, {"cd", 0}, {"", svc::ST_NO_RECORD}, {"", svc::ST_NO_RECORD}}},
        {"one\ntwo\r\n", {{"one", 0}, {"two", 0}, {"", svc::ST_NO_RECORD}}},
        {"", {{"", svc::ST_NO_RECORD}}},
        {"x\r\r\n\r", {{"x", 0}, {"", 0}, {"", svc::ST_NO_RECORD}}},
        {"\r\n\r\n", {{"", 0}, {"", 0}, {"", svc::ST_NO_RECORD}}},
    };
    for (const Case& c : cases) {
        TempDir t;
        std::string path = t.str() + "/f.txt";
        write_file(path, c.contents);
        int st = 1;
        int slot = open_slot(path, 1, st);
        ASSERT_EQ(st, 0);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            char buf[64];
            std::memset(buf, 'Z', sizeof buf);
            svc::c2_read(slot, buf, sizeof buf, st);
            EXPECT_EQ(std::string(buf), c.steps[i].line) << "contents " << c.contents << " read " << i;
            EXPECT_EQ(st, c.steps[i].status) << "contents " << c.contents << " read " << i;
        }
        close_slot(slot);
    }
}

TEST(StreamRead, LongLineIsDeliveredInPieces) {
    TempDir t;
    std::string path = t.str() + "/long.txt";
    std::string line(1500, 'a');
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
    write_file(path, line + "\r\nnext\n");
    int st = 1;
    int slot = open_slot(path, -1, st);
    ASSERT_EQ(st, 0);
    std::string text(2000, '?');
    svc::wc2_read(slot, svc::field_of(text), st);
    EXPECT_EQ(st, svc::ST_TOO_LONG);
    EXPECT_EQ(text, line.substr(0, 1023) + std::string(977, ' '));
    svc::wc2_read(slot, svc::field_of(text), st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(text, line.substr(1023) + std::string(2000 - 477, ' '));
    // A text shorter than the line takes its first characters.
    std::string small(3, '?');
    svc::wc2_read(slot, svc::field_of(small), st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(small, "nex");
    // The plain face with a small buffer: size - 1 characters and -42, then the rest.
    close_slot(slot);
    write_file(path, "abcdef\r\n");
    slot = open_slot(path, 1, st);
    char buf[4];
    svc::c2_read(slot, buf, sizeof buf, st);
    EXPECT_EQ(st, svc::ST_TOO_LONG);
    EXPECT_STREQ(buf, "abc");
    svc::c2_read(slot, buf, sizeof buf, st);
    EXPECT_EQ(st, svc::ST_TOO_LONG);
    EXPECT_STREQ(buf, "def");  // the CR that ended the piece is dropped
    svc::c2_read(slot, buf, sizeof buf, st);
    EXPECT_EQ(st, 0);
    EXPECT_STREQ(buf, "");
    svc::c2_read(slot, buf, 1, st);
    EXPECT_EQ(st, svc::ST_NO_FIT);
    close_slot(slot);
}

TEST(StreamWrite, LinesEndWithCrLf) {
    TempDir t;
    std::string path = t.str() + "/out.txt";
    int st = 1;
    int slot = open_slot(path, 2, st);
    ASSERT_EQ(st, 0);
    std::string letter = "x" + std::string(19, ' ');
    svc::wc2_write(slot, svc::field_of(letter), st);
    EXPECT_EQ(st, 0);
    std::string blank(5, ' ');
    svc::wc2_write(slot, svc::field_of(blank), st);
    std::string none;
    svc::wc2_write(slot, svc::Field(none.data(), 0), st);
    svc::c2_write(slot, "plain  ", st);
    // A text ends at its first zero byte, as the plain face's does.
    std::string zero = std::string("ab\0cd", 5) + "   ";
    svc::wc2_write(slot, svc::field_of(zero), st);
    std::string nuls(4, '\0');
    svc::wc2_write(slot, svc::field_of(nuls), st);
    // A text longer than the work field is written whole.
    std::string big(1500, 'q');
    svc::wc2_write(slot, svc::field_of(big), st);
    EXPECT_EQ(st, 0);
    close_slot(slot);
    EXPECT_EQ(read_file(path), "x\r\n \r\n\r\nplain  \r\nab\r\n\r\n" + big + "\r\n");

    // Mode 3 appends; mode 2 empties.
    slot = open_slot(path, 3, st);
    ASSERT_EQ(st, 0);
    svc::c2_write(slot, "more", st);
    close_slot(slot);
    EXPECT_EQ(read_file(path).substr(read_file(path).size() - 6), "more\r\n");
    slot = open_slot(path, -2, st);
    ASSERT_EQ(st, 0);
    svc::c2_write(slot, "new", st);
    close_slot(slot);
    EXPECT_EQ(read_file(path), "new\r\n");
}

TEST(StreamOpen, ModesAndFailures) {
    TempDir t;
    // Blank names are relative: run inside the test's own directory, so that a
    // file made under one would land there and be seen.
    struct Here {
        std::filesystem::path saved = std::filesystem::current_path();
        explicit Here(const std::filesystem::path& p) { std::filesystem::current_path(p); }
        ~Here() { std::filesystem::current_path(saved); }
    } here(t.path());
    std::string path = t.str() + "/f.txt";
    std::string missing = t.str() + "/none.txt";
    std::string no_dir = t.str() + "/nodir/f.txt";
    write_file(path, "abc\n");
    struct Case {
        std::string name;
        int mode;
        int status;
    } cases[] = {
        {path, 0, 0},      {path, 1, 0},      {path, -1, 0},    {path, 3, 0},
        {missing, 1, svc::ST_NOT_OPEN},       {missing, 0, svc::ST_NOT_OPEN},
        {no_dir, 2, svc::ST_CANNOT_CREATE},   {no_dir, -3, svc::ST_NOT_OPEN},
        {path, 4, svc::ST_NOT_ALLOWED},       {path, -4, svc::ST_NOT_ALLOWED},
        {path, 1000, svc::ST_NOT_ALLOWED},
        // A blank name opens nothing, in any mode.
        {"   ", 2, svc::ST_CANNOT_CREATE},    {" ", 3, svc::ST_NOT_OPEN},
        {"", 2, svc::ST_CANNOT_CREATE},       {" ", 1, svc::ST_NOT_OPEN},
    };
    for (const Case& c : cases) {
        int st = 1;
        int slot = open_slot(c.name, c.mode, st);
        EXPECT_EQ(st, c.status) << c.name << " mode " << c.mode;
        if (c.status == 0) {
            EXPECT_GE(slot, 0);
            close_slot(slot);
        } else {
            EXPECT_EQ(slot, -1) << c.name << " mode " << c.mode;
        }
    }
    // Mode 0 reads and writes the existing file in place.
    int st = 1;
    int slot = open_slot(path, 0, st);
    svc::c2_write(slot, "XY", st);
    close_slot(slot);
    EXPECT_EQ(read_file(path), "XY\r\n");

    // Nor through the by-reference face, whose blank name keeps one blank.
    std::string blank_name(8, ' ');
    svc::wc2_open(slot, svc::field_of(blank_name), 2, st);
    EXPECT_EQ(st, svc::ST_CANNOT_CREATE);
    EXPECT_EQ(slot, -1);
    for (const auto& e : std::filesystem::directory_iterator(t.path()))
        EXPECT_EQ(e.path().filename(), "f.txt") << "made by a blank name";

    // The by-reference face drops trailing blanks of the name.
    std::string name = path + std::string(10, ' ');
    svc::wc2_open(slot, svc::field_of(name), 1, st);
    ASSERT_EQ(st, 0);
    char buf[16];
    svc::c2_read(slot, buf, sizeof buf, st);
    EXPECT_STREQ(buf, "XY");
    close_slot(slot);
    // A name that the work field would cut is refused, not opened cut.
    std::string long_name = t.str() + "/" + std::string(1100, 'n');
    svc::wc2_open(slot, svc::field_of(long_name), 2, st);
    EXPECT_EQ(st, svc::ST_TOO_LONG);
    EXPECT_EQ(slot, -1);
}

TEST(StreamSlots, HundredSlotsThenNoSlotWithoutLeak) {
    TempDir t;
    std::string path = t.str() + "/f.txt";
    write_file(path, "line\n");
    std::vector<int> slots;
    int st = 1;
    for (int i = 0; i < svc::C2_SLOT_COUNT; ++i) {
        int slot = open_slot(path, 1, st);
        ASSERT_EQ(st, 0) << i;
        slots.push_back(slot);
    }
    for (int i = 0; i < svc::C2_SLOT_COUNT; ++i) EXPECT_EQ(slots[i], i);
    int before = open_descriptors();
    int slot = open_slot(path, 1, st);
    EXPECT_EQ(st, svc::ST_BAD_UNIT);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(svc::c2_slot_add(stdout), -1);

    // A freed slot is the next one handed out.
    close_slot(slots[42]);
    slot = open_slot(path, 1, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(slot, 42);
    for (int s : slots) close_slot(s);
    EXPECT_EQ(open_descriptors(), before - svc::C2_SLOT_COUNT);
}

TEST(StreamSlots, FailedCloseFreesTheSlot) {
    // A device that takes no data: the buffered line fails at the close.
    if (!plat::exists("/dev/full")) GTEST_SKIP() << "no device that refuses writes";
    int st = 1;
    int slot = open_slot("/dev/full", 2, st);
    ASSERT_EQ(st, 0);
    svc::c2_write(slot, "lost", st);
    svc::c2_close(slot, st);
    EXPECT_EQ(st, svc::ST_NOT_OPEN);
    // The stream is gone: the slot is free again, not held by a dead stream.
    svc::c2_close(slot, st);
    EXPECT_EQ(st, svc::ST_NOT_OPEN);
    TempDir t;
    std::string path = t.str() + "/f.txt";
    write_file(path, "x\n");
    int again = open_slot(path, 1, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(again, slot);
    close_slot(again);
}

TEST(StreamSlots, BadAndFreeSlots) {
    char buf[8];
    struct Case {
        int slot;
        int status;
    } cases[] = {{-1, svc::ST_BAD_UNIT}, {100, svc::ST_BAD_UNIT}, {99, svc::ST_NOT_OPEN}, {0, svc::ST_NOT_OPEN}};
    for (const Case& c : cases) {
        int st = 1;
        svc::c2_read(c.slot, buf, sizeof buf, st);
        EXPECT_EQ(st, c.status);
        EXPECT_STREQ(buf, "");
        svc::c2_write(c.slot, "x", st);
        EXPECT_EQ(st, c.status);
        svc::wc2_close(c.slot, st);
        EXPECT_EQ(st, c.status);
        std::string text = "keep";
        svc::wc2_read(c.slot, svc::field_of(text), st);
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(text, "    ");
    }
}

TEST(RealToText, FieldsAndPrintedValues) {
    struct Case {
        float value;
        int decimals;
        int length;
        const char* field;
        float printed;
    } cases[] = {
        {3.14159f, 2, 8, "   3.14 ", 3.14f},
        {3.14159f, 0, 8, "     3. ", 3.0f},
        {12.5f, 3, 10, "   12.500 ", 12.5f},
        {-2.5f, 1, 6, " -2.5 ", -2.5f},
        {0.0f, 3, 7, " 0.000 ", 0.0f},
        {2.675f, 2, 6, " 2.67 ", 2.67f},          // the REAL is just below 2.675
        {123456.0f, 2, 6, "***** ", 123456.0f},   // does not fit: stars, not an overrun
        {99.0f, 0, 4, "99. ", 99.0f},             // exactly fills n - 1
        {100.0f, 0, 4, "*** ", 100.0f},
        {1.5f, -3, 4, " 2. ", 2.0f},              // negative decimals count as 0
        {7.0f, 1, 1, " ", 7.0f},
    };
    for (const Case& c : cases) {
        std::string field(static_cast<std::size_t>(c.length), '#');
        float printed = -1.0f;
        svc::real_to_text(c.value, c.decimals, svc::field_of(field), printed);
        EXPECT_EQ(field, c.field) << c.value << " " << c.decimals << " " << c.length;
        EXPECT_FLOAT_EQ(printed, c.printed) << c.value;
    }
}

TEST(SystemQueries, TimeDateKindAndConstants) {
    int hms[3] = {-1, -1, -1};
    svc::os_time(hms);
    EXPECT_TRUE(hms[0] >= 0 && hms[0] < 24);
    EXPECT_TRUE(hms[1] >= 0 && hms[1] < 60);
    EXPECT_TRUE(hms[2] >= 0 && hms[2] <= 60);
    int dmy[3] = {-1, -1, -1};
    svc::os_date(dmy);
    EXPECT_TRUE(dmy[0] >= 1 && dmy[0] <= 31);
    EXPECT_TRUE(dmy[1] >= 1 && dmy[1] <= 12);
    EXPECT_GE(dmy[2], 2000);
    int kind = 0;
    svc::os_system_kind(kind);
    EXPECT_EQ(kind, 4);
    int one = 0;
    svc::os_const_one(one);
    EXPECT_EQ(one, 1);
    EXPECT_GE(svc::os_cpu_count(), 1);
    EXPECT_EQ(svc::wos_cpu_count(), svc::os_cpu_count());
    EXPECT_EQ(svc::os_const_minus_one(), -1);
    EXPECT_EQ(svc::wos_const_minus_one(), -1);
}
