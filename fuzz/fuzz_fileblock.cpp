// Feeds arbitrary bytes to the file-block readers as a sequential and as a
// direct file block, through the typed gets and the record access by type
// list, and appends to it in update mode.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "services/fbrecords.hpp"
#include "services/fbvalues.hpp"
#include "services/fileblock.hpp"
#include "services/fileblock_impl.hpp"

namespace {

// The process id in the name keeps fuzzing processes that run side by side apart. The string is
// built once and each input reuses the same file.
std::string scratch_path() {
    static std::string p = "/tmp/fuzz_fileblock_" + std::to_string(::getpid()) + ".fb";
    return p;
}

// Opening for writing cuts the file to nothing first, so no bytes of a longer earlier input stay
// behind a shorter one. An empty input leaves an empty file.
void write_input(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(scratch_path().c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Reads every record with gets chosen from the stored descriptor.
void read_sequential(int unit, int& st) {
    for (int k = 0; k < 64 && svc::fbread(unit, st) == 0; ++k) {
        svc::fb_control* cb = svc::fb_current();
        // A group in the descriptor takes five bytes, as in "001C ". The test on g + 5 leaves an
        // incomplete last group alone: with a length of 12, groups at 0 and 5 are parsed and the
        // last two bytes are skipped.
        for (int g = 0; g + 5 <= cb->desc_len; g += 5) {
            int count = 0;
            char letter = 0;
            if (!svc::detail::parse_group(cb->desc + g, count, letter)) break;
            // The count comes from the input, so it is capped like the records are.
            for (int i = 0; i < count && i < 64; ++i) {
                std::int32_t l;
                std::int16_t w;
                float r;
                double d;
                char text[300];
                switch (letter) {
                case 'L': svc::fbgetl(l); break;
                case 'C': svc::fbgetc(svc::Field(text, 1)); break;
                case 'W': svc::fbgetw(w); break;
                case 'I': svc::fbgeti(l); break;
                case 'R': svc::fbgetr(r); break;
                case 'D': svc::fbgetd(d); break;
                case 'S': svc::fbgets(svc::Field(text, 40)); break;
                default: svc::fbgeti(l); break;
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = scratch_path();
    write_input(data, size);
    int unit = 0, st = 0;

    if (svc::fbopens(unit, path, 1, st) == 0) {
        read_sequential(unit, st);
        char s = 0, a = 0, b = 0, text[256];
        std::int32_t i = 0;
        float r = 0;
        // Each record is asked for under three different type lists, so at least two of them
        // disagree with whatever list it was stored with.
        for (int n = 1; n <= 4; ++n) {
            svc::rw_seq_read(unit, n, "001C 002C 001S ", st, {&s, &a, &b, text});
            svc::rw_seq_read(unit, n, "001C 002C 001I ", st, {&s, &a, &b, &i});
            svc::rw_seq_read(unit, n, "001I 002R ", st, {&i, &r, &r});
            svc::rw_seq_length(unit, n, st);
        }
        svc::fbclose(unit, st);
    }

    unit = 0;
    if (svc::fbopens(unit, path, 3, st) == 0) {
        svc::rw_seq_end(unit, st);
        int recno = 0;
        char c = ' ';
        svc::rw_seq_write(unit, recno, "001C 002C 001S ", st, {&c, "K", "Y", "value\1\1"});
        recno = 1;
        svc::rw_seq_write(unit, recno, "001C 002C 001S ", st, {&c, "K", "Y", "v"});
        svc::fbwrite(unit, st);
        svc::fbputi(7);
        svc::fbputs("text");
        svc::fbclose(unit, st);
        unit = 0;
        // Opened again for reading, so that the appended records go through the same walk as the
        // input's own.
        if (svc::fbopens(unit, path, 1, st) == 0) {
            read_sequential(unit, st);
            svc::fbclose(unit, st);
        }
    }

    // The lists give direct records of different lengths over the same bytes. The get of 12 reals
    // below asks for more than a 3R record holds and leaves part of a 15R record unread.
    static const char* const lists[] = {"12R", "3R", "1R", "15R", "2R I", "C L W I R D"};
    for (const char* types : lists) {
        unit = 0;
        if (svc::fbopend(unit, path, 1, types, st) != 0) continue;
        float v[12];
        // Number 0 and numbers past the end of a short file are asked for too; a refused read goes
        // on to the next number.
        for (int n = 0; n <= 5; ++n) {
            if (svc::fbreadd(unit, n, st) != 0) continue;
            svc::fbgetra(12, v);
            svc::fbgetr(v[0]);
        }
        svc::fbclose(unit, st);
    }
    // Units still open here would carry over to the next input, which runs in the same process.
    svc::fbcloseall();
    std::remove(path.c_str());
    return 0;
}
