// The record facility on the three jobs that dominate the programs' cost,
// 800000 records each: list-directed write of four REALs, formatted write
// "(3F10.3,I6)" and list-directed read of four REALs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/record.hpp"

namespace rec = plat::rec;

namespace {

constexpr int RECORDS = 800000;

// The directory is made at the first call and its path kept for later ones. mkdtemp puts the final
// name over the six X characters in the string itself, so tmpl must be writable. An unset or empty
// TMPDIR gives /tmp.
const std::string& work_dir() {
    static std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kvxbenchXXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }();
    return dir;
}

std::string file(const char* name) { return work_dir() + "/" + name; }

// Repeatable values between -30000 and about 43999.63: coord(1, 1) is 1050 * 0.37 - 30000 =
// -29611.5. With i below RECORDS the integer product stays under 30 million, well inside an int.
float coord(int i, int k) { return static_cast<float>((i * 37 + k * 1013) % 200000) * 0.37f - 30000.0f; }

void list_write(const std::string& path) {
    rec::OpenSpec s;
    s.status = rec::OpenStatus::Replace;
    rec::open(10, path, s);
    for (int i = 0; i < RECORDS; ++i) rec::write_list(10, {coord(i, 0), coord(i, 1), coord(i, 2), coord(i, 3)});
    rec::close(10);
}

void BM_ListWriteFourReals(benchmark::State& st) {
    for (auto _ : st) list_write(file("list.txt"));
    st.SetItemsProcessed(st.iterations() * RECORDS);
}

void BM_FormattedWriteToolpath(benchmark::State& st) {
    for (auto _ : st) {
        rec::OpenSpec s;
        s.status = rec::OpenStatus::Replace;
        s.line_end = rec::LineEnd::CRLF;
        rec::open(11, file("fmt.res"), s);
        // Division by ten keeps the values between -3000.000 and 4399.963, at most nine
        // characters, so each F10.3 column keeps a leading blank.
        for (int i = 0; i < RECORDS; ++i)
            rec::write_fmt(11, "(3F10.3,I6)", {coord(i, 0) / 10, coord(i, 1) / 10, coord(i, 2) / 10, -1003});
        rec::close(11);
    }
    st.SetItemsProcessed(st.iterations() * RECORDS);
}

void BM_ListReadFourReals(benchmark::State& st) {
    // Written before the timed loop, so that only the reading is measured.
    list_write(file("read.txt"));
    double sum = 0;
    for (auto _ : st) {
        rec::OpenSpec s;
        s.status = rec::OpenStatus::Old;
        rec::open(12, file("read.txt"), s);
        // Reading stops at the first result other than Ok, which is how the end of the file ends
        // the pass.
        float x, y, z, w;
        while (rec::read_list(12, {x, y, z, w}, rec::Branch::Return) == rec::Result::Ok) sum += x + y + z + w;
        rec::close(12);
    }
    // Makes the sum count as used, so the optimizer cannot drop the additions.
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(st.iterations() * RECORDS);
}

BENCHMARK(BM_ListWriteFourReals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormattedWriteToolpath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReadFourReals)->Unit(benchmark::kMillisecond);

// The files go with the temporary directory once the runs are over.
struct Cleanup {
    ~Cleanup() {
        for (const char* n : {"list.txt", "fmt.res", "read.txt"}) ::unlink(file(n).c_str());
        ::rmdir(work_dir().c_str());
    }
} cleanup;

} // namespace
