// The engine shared by zone.inf and the tool journals, under concurrent
// processes of both library forms.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "kvxtest.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/journal.hpp"
#include "services/status.hpp"
#include "services/zone.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::TempDir;

constexpr int kProcesses = 8;
constexpr int kRecords = 200;
constexpr int kTool = 7;

std::int32_t load32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

int load16(const std::string& s, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// Walks a store file by its record prefixes: the records found, after
// checking the header's count and last-record position against them.
int walk_file(const fs::path& p) {
    std::string f = read_file(p);
    EXPECT_GE(f.size(), 160u);
    if (f.size() < 160) return -1;
    EXPECT_EQ(f.substr(0, 4), "KRVX");
    std::size_t at = 160, last = 160;
    int n = 0;
    while (at + 4 <= f.size()) {
        int own = load16(f, at);
        EXPECT_GT(own, 0);
        if (own <= 0) return -1;
        last = at;
        at += 4 + static_cast<std::size_t>(own);
        ++n;
    }
    EXPECT_EQ(at, f.size());
    EXPECT_EQ(load32(f, 16), n);
    EXPECT_EQ(static_cast<std::size_t>(load32(f, 8)), last);
    return n;
}

// One writer: kRecords mixed records into zone.inf and as many into the
// journal of kTool. Every tenth write asks for a reused record first.
int writer(int k) {
    plat::set_library_form(k % 4 == 3 ? plat::LibraryForm::Older
                                       : (k % 4 == 1 ? plat::LibraryForm::Middle : plat::LibraryForm::Current));
    for (int i = 0; i < kRecords; ++i) {
        int recno = i % 10 == 9 ? -1 : 0;
        std::string t = "c" + std::to_string(k) + "-" + std::to_string(i);
        switch (i % 4) {
        case 0: svc::zone_put_pj(recno, t.c_str()); break;
        case 1: svc::zone_put_cn(recno, k * 1000 + i); break;
        case 2: svc::zone_put_ec(recno, static_cast<float>(k * 1000 + i)); break;
        default: svc::zone_put_code(recno, 50, t); break;
        }
        if (recno < 1) return 10;
        recno = i % 10 == 9 ? -1 : 0;
        switch (i % 3) {
        case 0: svc::jrn_put_ip(kTool, recno, t.c_str()); break;
        case 1: svc::jrn_put_pp(kTool, recno, 1.0f, 2.0f, 3.0f, 4.0f, k * 1000 + i); break;
        default: svc::jrn_put_code(kTool, recno, 41, t); break;
        }
        if (recno < 1) return 11;
    }
    return 0;
}

TEST(RecordStoreConcurrency, EightWritersOfBothFormsLoseNothing) {
    TempDir dir;
    fs::path zone = dir.path() / "zone";
    fs::create_directories(zone);
    plat::set_env("KVXZONE", zone.c_str());
    plat::set_library_form(plat::LibraryForm::Current);

    pid_t pids[kProcesses];
    for (int k = 0; k < kProcesses; ++k) {
        pids[k] = fork();
        ASSERT_GE(pids[k], 0);
        if (pids[k] == 0) _exit(writer(k));
    }
    for (int k = 0; k < kProcesses; ++k) {
        int ws = 0;
        ASSERT_EQ(waitpid(pids[k], &ws, 0), pids[k]);
        ASSERT_TRUE(WIFEXITED(ws));
        EXPECT_EQ(WEXITSTATUS(ws), 0) << "writer " << k;
    }

    EXPECT_EQ(walk_file(zone / "zone.inf"), kProcesses * kRecords);
    EXPECT_EQ(walk_file(zone / "outil7.inf"), kProcesses * kRecords);
    EXPECT_FALSE(fs::exists(zone / "zone.lck"));
    EXPECT_FALSE(fs::exists(zone / "outil7.lck"));

    // Every record is there and readable, walked by kind in one kept-open
    // access per store.
    std::set<std::string> texts, numbered, jtexts, jnumbered;
    std::set<int> ints, reals, types;
    int status = 0;
    svc::zone_keep_open(status);
    ASSERT_EQ(status, 0);
    char buf[256];
    for (int r = 0; svc::zone_get_pj(r, buf, sizeof buf) > 0;) texts.insert(buf);
    std::int32_t v = 0;
    for (int r = 0; svc::zone_get_cn(r, v) > 0;) ints.insert(v);
    float f = 0;
    for (int r = 0; svc::zone_get_ec(r, f) > 0;) reals.insert(static_cast<int>(f));
    for (int r = 0; svc::zone_get_code(r, 50, buf, sizeof buf), r > 0;) numbered.insert(buf);
    svc::zone_close(status);

    svc::jrn_keep_open(kTool, status);
    ASSERT_EQ(status, 0);
    for (int r = 0; svc::jrn_get_ip(kTool, r, buf, sizeof buf) > 0;) jtexts.insert(buf);
    float x, y, zmax, zmin;
    std::int32_t type;
    for (int r = 0; svc::jrn_get_pp(kTool, r, x, y, zmax, zmin, type) > 0;) types.insert(type);
    for (int r = 0; svc::jrn_get_code(kTool, r, 41, buf, sizeof buf), r > 0;) jnumbered.insert(buf);
    svc::jrn_close(status);

    std::set<std::string> e_texts, e_numbered, e_jtexts, e_jnumbered;
    std::set<int> e_ints, e_reals, e_types;
    for (int k = 0; k < kProcesses; ++k)
        for (int i = 0; i < kRecords; ++i) {
            std::string t = "c" + std::to_string(k) + "-" + std::to_string(i);
            int n = k * 1000 + i;
            switch (i % 4) {
            case 0: e_texts.insert(t); break;
            case 1: e_ints.insert(n); break;
            case 2: e_reals.insert(n); break;
            default: e_numbered.insert(t); break;
            }
            switch (i % 3) {
            case 0: e_jtexts.insert(t); break;
            case 1: e_types.insert(n); break;
            default: e_jnumbered.insert(t); break;
            }
        }
    EXPECT_EQ(texts, e_texts);
    EXPECT_EQ(ints, e_ints);
    EXPECT_EQ(reals, e_reals);
    EXPECT_EQ(numbered, e_numbered);
    EXPECT_EQ(jtexts, e_jtexts);
    EXPECT_EQ(types, e_types);
    EXPECT_EQ(jnumbered, e_jnumbered);
    EXPECT_FALSE(fs::exists(zone / "zone.lck"));
    EXPECT_FALSE(fs::exists(zone / "outil7.lck"));
    plat::unset_env("KVXZONE");
}

// Kinds that share a descriptor share records, across the two stores'
// tables: a deleted journal IP record comes back as a numbered record.
TEST(RecordStoreReuse, SharedDescriptorsShareRecords) {
    TempDir dir;
    plat::set_env("KVXZONE", dir.path().c_str());
    plat::set_library_form(plat::LibraryForm::Current);
    int recno = 0;
    svc::jrn_put_ip(2, recno, "first");
    recno = 0;
    svc::jrn_put_co(2, recno, 1, 2);
    recno = 1;
    svc::jrn_del_ip(2, recno);
    recno = 2;
    svc::jrn_del_co(2, recno);
    // A pair asks for 8: the deleted text record (room 81) is no pair record.
    recno = -1;
    EXPECT_EQ(svc::jrn_put_cs(2, recno, 3, 4), 2);
    recno = -1;
    EXPECT_EQ(svc::jrn_put_code(2, recno, 41, "12.5"), 1);
    char buf[16];
    recno = 0;
    EXPECT_EQ(svc::jrn_get_code(2, recno, 41, buf, sizeof buf), 4);
    EXPECT_EQ(recno, 1);
    EXPECT_STREQ(buf, "12.5");
    int size = 0;
    recno = 2;
    svc::jrn_value_size(2, recno, size);
    EXPECT_EQ(size, 8);
    plat::unset_env("KVXZONE");
}

} // namespace
