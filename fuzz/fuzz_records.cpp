// Feeds arbitrary bytes to the record readers: as a segmented unformatted
// file read record by record (with backspace and rewind), as a text file
// read list-directed and with the formats the programs use, and as an
// internal record. Every end of file and every error must come back as a
// Result; the units are closed and the scratch directory removed after each
// input, so that no input depends on the one before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/record.hpp"

namespace {

namespace rec = plat::rec;
using rec::Branch;
using rec::Result;

// Bounds the loops over records: an input may hold thousands of short ones.
constexpr int MAX_READS = 200;

constexpr std::int32_t SEG_UNIT = 21;
constexpr std::int32_t TEXT_UNIT = 22;

bool ok(Result r) { return r == Result::Ok; }

void read_segmented(const std::string& path) {
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Old;
    spec.form = rec::Form::Unformatted;
    if (!ok(rec::open(SEG_UNIT, path, spec))) return;

    std::string bytes;
    int n = 0;
    while (n < MAX_READS && ok(rec::read_unf_record(SEG_UNIT, bytes, Branch::Return))) ++n;
    // Backspace after the end, then over records already read.
    rec::backspace(SEG_UNIT);
    rec::read_unf_record(SEG_UNIT, bytes, Branch::Return);
    for (int k = 0; k < 3; ++k) rec::backspace(SEG_UNIT);
    rec::read_unf_record(SEG_UNIT, bytes, Branch::Return);

    rec::rewind(SEG_UNIT);
    std::int32_t i = 0;
    float r = 0;
    double d = 0;
    char text[6];
    std::string var(3, ' ');
    float arr[4] = {};
    for (int k = 0; k < MAX_READS; ++k) {
        Result res = (k % 3 == 0)   ? rec::read_unf(SEG_UNIT, {i, r, d, text}, Branch::Return)
                     : (k % 3 == 1) ? rec::read_unf(SEG_UNIT, {var, i}, Branch::Return)
                                    : rec::read_unf(SEG_UNIT, {std::span<float>(arr)}, Branch::Return);
        if (res == Result::End) break;
        if (k == 5) rec::backspace(SEG_UNIT);
    }
    rec::close(SEG_UNIT);
}

void read_text_file(const std::string& path) {
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Old;
    if (!ok(rec::open(TEXT_UNIT, path, spec))) return;

    std::int32_t i = 0, j = 0;
    std::int16_t h = 0;
    float r = 0, s = 0;
    double d = 0;
    char text[8];
    std::string var;
    double darr[3] = {};
    for (int k = 0; k < MAX_READS; ++k) {
        Result res = (k % 2 == 0) ? rec::read_list(TEXT_UNIT, {i, r, d, text, h}, Branch::Return)
                                  : rec::read_list(TEXT_UNIT, {var, std::span<double>(darr), j}, Branch::Return);
        if (res == Result::End) break;
    }

    struct Pass {
        const char* fmt;
        int kind;
    };
    static const Pass passes[] = {{"(3F10.3,I6)", 0}, {"(F14.5,A)", 1}, {"(A)", 2}, {"(2I5,E12.4)", 3}};
    for (const Pass& p : passes) {
        rec::rewind(TEXT_UNIT);
        for (int k = 0; k < MAX_READS; ++k) {
            Result res = Result::Ok;
            switch (p.kind) {
            case 0: res = rec::read_fmt(TEXT_UNIT, p.fmt, {r, s, d, i}, Branch::Return); break;
            case 1: res = rec::read_fmt(TEXT_UNIT, p.fmt, {d, text}, Branch::Return); break;
            case 2: res = rec::read_fmt(TEXT_UNIT, p.fmt, {var}, Branch::Return); break;
            default: res = rec::read_fmt(TEXT_UNIT, p.fmt, {i, j, r}, Branch::Return); break;
            }
            if (res == Result::End) break;
        }
    }
    std::string line;
    rec::rewind(TEXT_UNIT);
    for (int k = 0; k < MAX_READS && ok(rec::read_line(TEXT_UNIT, line, Branch::Return)); ++k) {
    }
    rec::backspace(TEXT_UNIT);
    rec::read_line(TEXT_UNIT, line, Branch::Return);
    rec::close(TEXT_UNIT);
}

void read_internal(std::string_view src) {
    std::int32_t i = 0, j = 0;
    float r = 0, s = 0;
    double d = 0;
    char text[8];
    std::string var;
    rec::read_text_list(src, {i, r, d, text, var}, Branch::Return);
    rec::read_text(src, "(3F10.3,I6)", {r, s, d, i}, Branch::Return);
    rec::read_text(src, "(F14.5,A)", {d, text}, Branch::Return);
    rec::read_text(src, "(A)", {var}, Branch::Return);
    rec::read_text(src, "(2I5,E12.4)", {i, j, r}, Branch::Return);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char dir[] = "/tmp/fuzz_records_XXXXXX";
    if (!::mkdtemp(dir)) return 0;
    const std::string path = std::string(dir) + "/input.dat";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
        read_segmented(path);
        read_text_file(path);
    }
    read_internal(std::string_view(reinterpret_cast<const char*>(data), size));
    rec::close_all();
    std::remove(path.c_str());
    ::rmdir(dir);
    return 0;
}
