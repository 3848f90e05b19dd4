// The block store: links, first fit, split and merge, typed blocks, block
// input and output and the dumps. Paths that stop run in a child process.
#include "partmodel/blockstore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/record.hpp"

namespace {

namespace rec = plat::rec;
using kvxtest::run_child;

// Closes the expected output of each stopping case. The tests compare out and err joined, so they
// do not pin which stream carries it.
const char* const STOP = "Stop - Program terminated.\n";

// The two links of a block. The sign of next carries the state: negative for an allocated block,
// positive for a free one, and 0 at the sentinel that ends the chain.
struct Links {
    std::int32_t prev, next;
    bool operator==(const Links&) const = default;
};

// Gives the links as stored, sign included, so a comparison checks a block's state along with its
// neighbours.
Links links(std::int32_t a) {
    Links l{};
    pm::pilget(a, l.prev, l.next);
    return l;
}

// Starts from -1 so that a 0, the answer when no block fits, is known to come from pilalo.
std::int32_t alloc(std::int32_t n) {
    std::int32_t a = -1;
    pm::pilalo(n, a);
    return a;
}

// The chain of blocks from address 1 as (address, prev, next) triples.
std::vector<std::vector<std::int32_t>> chain() {
    std::vector<std::vector<std::int32_t>> c;
    std::int32_t a = 1;
    // The table ends at address 5000 and cannot hold 6000 blocks, so the bound matters only for
    // damaged links that run in a circle: the walk then ends and the comparison fails.
    for (int guard = 0; guard < 6000; ++guard) {
        Links l = links(a);
        c.push_back({a, l.prev, l.next});
        if (l.next == 0) break;
        // The minus sign only marks an allocated block. Its magnitude is the next address.
        a = l.next < 0 ? -l.next : l.next;
    }
    return c;
}

using Chain = std::vector<std::vector<std::int32_t>>;
// One free block from 1 up to the sentinel at 5000. Its first word holds the links, which leaves
// 4998 data words.
const Chain FRESH = {{1, 0, 5000}, {5000, 1, 0}};

class BlockStore : public ::testing::Test {
protected:
    // The store is one table shared by the whole process, so each test has to reset it to get the
    // addresses it expects.
    void SetUp() override { pm::pilini(); }
};

TEST_F(BlockStore, FreshTableIsOneFreeBlockAndTheSentinel) {
    EXPECT_EQ(pm::rtab_real(0), 1.0f);
    EXPECT_EQ(chain(), FRESH);
    EXPECT_TRUE(pm::pilisf(1));
    // The sentinel's next link is 0, not negative, and still it does not count as free, which
    // keeps it from being handed out or merged.
    EXPECT_FALSE(pm::pilisf(5000));
}

TEST_F(BlockStore, FirstAllocationSplitsTheFreshBlock) {
    EXPECT_EQ(alloc(8), 1);
    // Eight data words and one word of links fill 1 to 9, so the rest starts at 10 and has 5000 -
    // 10 - 1 = 4989 data words.
    EXPECT_EQ(chain(), (Chain{{1, 0, -10}, {10, 1, 5000}, {5000, 10, 0}}));
    EXPECT_EQ(pm::blkroom(1), 8);
    EXPECT_EQ(pm::blkroom(10), 4989);
}

TEST_F(BlockStore, TypedArcThenTransformGiveOneAndTen) {
    std::int32_t arc = 0, trf = 0;
    pm::alltyp(pm::BLK_ARC, arc);
    pm::alltyp(pm::BLK_TRANSFORM, trf);
    EXPECT_EQ(arc, 1);
    EXPECT_EQ(trf, 10);
    EXPECT_EQ(pm::btbtyp(arc), 14);
    EXPECT_EQ(pm::btbtyp(trf), 40);
    EXPECT_EQ(pm::blkroom(trf), 13);
    // The arc's 8 data words fill the table up to 9 and the transform's 13 fill 11 to 23, so the
    // free rest begins at 24.
    EXPECT_EQ(links(24), (Links{10, 5000}));
}

TEST_F(BlockStore, SpareWordsUpToThreeAreNotSplitOff) {
    struct Case {
        // Asking for 8 words leaves 3 over in a hole of 11, which is handed out whole and still
        // ends at 13. A hole of 12 leaves 4, so it is split at 10: one word for links and 3 for
        // data.
        std::int32_t hole;   // data words of the free block at 1
        Chain after;         // the chain after allocating 8 words from it
    } cases[] = {
        {11, {{1, 0, -13}, {13, 1, -15}, {15, 13, 5000}, {5000, 15, 0}}},
        {12, {{1, 0, -10}, {10, 1, 14}, {14, 10, -16}, {16, 14, 5000}, {5000, 16, 0}}},
    };
    for (const Case& c : cases) {
        pm::pilini();
        std::int32_t a = alloc(c.hole);
        alloc(1);  // keeps the hole from merging with the free rest
        pm::pilfre(a);
        EXPECT_EQ(alloc(8), 1) << c.hole;
        EXPECT_EQ(chain(), c.after) << c.hole;
    }
}

TEST_F(BlockStore, FreeingMergesWithFreeNeighbours) {
    // Each block takes 6 words, 5 for data and 1 for links, hence the addresses 1, 7, 13 and 19.
    std::int32_t a = alloc(5), b = alloc(5), c = alloc(5), d = alloc(5);
    ASSERT_EQ((std::vector<std::int32_t>{a, b, c, d}), (std::vector<std::int32_t>{1, 7, 13, 19}));
    pm::pilfre(a);
    pm::pilfre(c);
    // Nothing merges yet: b still lies between the two free blocks, and d between c and the free
    // rest.
    EXPECT_EQ(chain(), (Chain{{1, 0, 7}, {7, 1, -13}, {13, 7, 19}, {19, 13, -25}, {25, 19, 5000}, {5000, 25, 0}}));
    // b between two free blocks: one free block from 1 to d.
    pm::pilfre(b);
    EXPECT_EQ(chain(), (Chain{{1, 0, 19}, {19, 1, -25}, {25, 19, 5000}, {5000, 25, 0}}));
    // d between that block and the free rest: back to the fresh table.
    pm::pilfre(d);
    EXPECT_EQ(chain(), FRESH);
}

TEST_F(BlockStore, FragmentedSpaceGivesNoBlock) {
    // Three holes of 10 words between allocated blocks and everything else
    // taken: 30 free words, no 11 of them in one block.
    std::int32_t holes[3];
    for (std::int32_t& h : holes) {
        // Every hole is followed by an allocated block of one word. Without it the freed holes
        // would merge and 11 words would fit.
        h = alloc(10);
        alloc(1);
    }
    // The holes and their separators take 3 * (11 + 2) = 39 words, so this block starts at 40.
    // With its links it takes 4960 words and ends exactly at the sentinel, leaving nothing to
    // split off.
    ASSERT_EQ(alloc(4959), 40);
    EXPECT_EQ(links(40), (Links{38, -5000}));
    for (std::int32_t h : holes) pm::pilfre(h);
    EXPECT_EQ(alloc(11), 0);
    EXPECT_EQ(alloc(-1), 0);
    // All three holes fit exactly, and first fit takes the one with the lowest address.
    EXPECT_EQ(alloc(10), holes[0]);
}

TEST_F(BlockStore, LinksAsStoredAndAsMagnitudes) {
    // Writes both links just as given, sign included. Word 7 is no block of the chain here: these
    // calls work on a single word and leave the neighbours alone.
    pm::pilset(7, 3, -20);
    EXPECT_EQ(links(7), (Links{3, -20}));
    std::int32_t p = 0, n = 0;
    pm::pilabs(7, p, n);
    EXPECT_EQ(p, 3);
    EXPECT_EQ(n, 20);
    EXPECT_FALSE(pm::pilisf(7));
    // pillnk keeps the state, pilstf keeps the magnitudes.
    pm::pillnk(7, 4, 30);
    // The call passed a positive 30, and the stored minus sign was kept.
    EXPECT_EQ(links(7), (Links{4, -30}));
    pm::pilstf(7, 1);
    EXPECT_EQ(links(7), (Links{4, 30}));
    pm::pillnk(7, -5, -31);
    // The word was marked free by then, so the minus signs passed in are dropped.
    EXPECT_EQ(links(7), (Links{5, 31}));
    pm::pilstf(7, 0);
    EXPECT_EQ(links(7), (Links{5, -31}));
    // The halves are 16-bit: the low half the previous link.
    pm::pilset(7, -1, 2);
    // The -1 fills the low half with ones and must not spill over into the next link when the
    // halves are joined or taken apart.
    EXPECT_EQ(links(7), (Links{-1, 2}));
}

TEST_F(BlockStore, RealsKeepTheirBitsAndWholeNumbersAreGuarded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    pm::rtab_set_real(100, 2.5f);
    EXPECT_EQ(pm::rtab_real(100), 2.5f);
    pm::rtab_set_real(101, nan);
    // NaN compares unequal to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(pm::rtab_real(101)));
    // Fractions are cut toward zero, NaN gives 0, and values beyond the range stop at its ends. A
    // bare cast of those last ones would be undefined in C++.
    struct Case {
        float v;
        std::int32_t whole;
    } cases[] = {{14.0f, 14}, {-3.0f, -3}, {2.75f, 2}, {-2.75f, -2}, {nan, 0}, {3e9f, INT32_MAX},
                 {-3e9f, INT32_MIN}, {std::numeric_limits<float>::infinity(), INT32_MAX}};
    for (const Case& c : cases) {
        pm::rtab_set_real(102, c.v);
        EXPECT_EQ(pm::rtab_whole(102), c.whole) << c.v;
    }
    pm::rtab_set_whole(103, 27);
    EXPECT_EQ(pm::rtab_real(103), 27.0f);
}

TEST_F(BlockStore, SizeTable) {
    // Unknown types give 0, negative ones included. So does 15, the composite, whose size depends
    // on its curve count: 4 + 3 * count words, so 10 for two curves.
    struct Case {
        std::int32_t type, size;
    } cases[] = {{11, 41}, {13, 10}, {14, 8}, {27, 9}, {40, 13}, {15, 0}, {1, 0}, {0, 0}, {41, 0}, {-3, 0}};
    for (const Case& c : cases) EXPECT_EQ(pm::blksize(c.type), c.size) << c.type;
}

// A composite of an arc (with its transform) and a segment, allocated
// before its components as the reader does; returns its address.
std::int32_t build_composite() {
    // In a fresh table the composite gets 1, the arc 12, the transform 21 and the segment 35.
    // References are stored as distances from the block that holds them: 12 - 1 = 11 for the arc,
    // 35 - 1 = 34 for the segment and 21 - 12 = 9 for the transform. Word 4 is the number of
    // curves, and each curve has three words from word 5 on, its distance first and its type
    // second.
    std::int32_t cmp = 0, arc = 0, trf = 0, seg = 0;
    pm::pilalo(10, cmp);
    pm::alltyp(pm::BLK_ARC, arc);
    pm::alltyp(pm::BLK_TRANSFORM, trf);
    pm::blksetwhole(arc, pm::ARC_TRANSFORM_WORD, trf - arc);
    pm::alltyp(pm::BLK_SEGMENT, seg);
    pm::blksetwhole(cmp, 1, 15);
    pm::blksetwhole(cmp, 4, 2);
    pm::blksetwhole(cmp, 5, arc - cmp);
    pm::blksetwhole(cmp, 6, 14);
    pm::blksetwhole(cmp, 8, seg - cmp);
    pm::blksetwhole(cmp, 9, 27);
    return cmp;
}

TEST_F(BlockStore, FreeingABlockFreesWhatItOwns) {
    std::int32_t c = build_composite();
    // Composite, arc, transform, segment, the free rest and the sentinel.
    ASSERT_EQ(chain().size(), 6u);
    pm::libblc(c);
    EXPECT_EQ(chain(), FRESH);

    pm::pilini();
    std::int32_t arc = 0, trf = 0;
    pm::alltyp(pm::BLK_ARC, arc);
    pm::alltyp(pm::BLK_TRANSFORM, trf);
    pm::blksetwhole(arc, pm::ARC_TRANSFORM_WORD, trf - arc);
    pm::libblc(arc);
    EXPECT_EQ(chain(), FRESH);

    // Surfaces free their positive references only.
    pm::pilini();
    std::int32_t srf = 0, seg = 0;
    pm::alltyp(pm::BLK_RULED, srf);
    pm::alltyp(pm::BLK_SEGMENT, seg);
    pm::blksetwhole(srf, pm::RULED_CURVE1_WORD, seg - srf);
    // A negative reference is not followed, so the store never looks for a block at that distance.
    pm::blksetwhole(srf, pm::RULED_CURVE2_WORD, -22);
    pm::libblc(srf);
    EXPECT_EQ(chain(), FRESH);
}

TEST_F(BlockStore, FreeingAFreeBlockChangesNothing) {
    // The second allocation keeps the freed block apart from the free rest, so the chain has a
    // separate free block to pass to libblc.
    std::int32_t a = alloc(5);
    alloc(5);
    pm::pilfre(a);
    Chain before = chain();
    pm::libblc(a);
    EXPECT_EQ(chain(), before);
}

TEST_F(BlockStore, StopsWithTheirMessages) {
    kvxtest::TempDir t;
    struct Case {
        std::function<void()> call;
        std::string out;
    } cases[] = {
        {[] {
             std::int32_t a = 0;
             // Leaves 4998 - 4990 = 8 words, too few for the 41 of the next block.
             pm::pilalo(4990, a);
             pm::alltyp(pm::BLK_REVOLUTION, a);
         },
         "Fatal error in alltyp : \nNot enough memory for type 11 (41)\n"},
        {[] { pm::btbtyp(0); }, "Fatal error in btbtyp : \nInvalid address: 0\n"},
        {[] { pm::btbtyp(5000); }, "Fatal error in btbtyp : \nInvalid address: 5000\n"},
        {[] {
             std::int32_t a = 0;
             pm::alltyp(pm::BLK_ARC, a);
             pm::chktpb(a, 27);
         },
         "Fatal error in chktpb : \nBloc type 14 <> 27\n"},
        {[] {
             std::int32_t a = 0;
             pm::pilalo(5, a);
             pm::blksetwhole(a, 1, 99);
             pm::libblc(a);
         },
         "Fatal error in libblc : \ntype 99 unknown @1\n"},
        {[] {
             std::int32_t a = 0, c = 0;
             // A transform is a valid block but no curve, so libblc must refuse it as the first
             // curve of a ruled surface.
             pm::alltyp(pm::BLK_RULED, a);
             pm::alltyp(pm::BLK_TRANSFORM, c);
             pm::blksetwhole(a, pm::RULED_CURVE1_WORD, c - a);
             pm::libblc(a);
         },
         "Fatal error in libblc : \nUnknown simple curve type: 40\n"},
        {[] {
             std::int32_t outer = 0;
             // 4 + 3 * 1 = 7 words, just enough for a composite of one curve, which here is itself
             // a composite.
             pm::pilalo(7, outer);
             std::int32_t inner = build_composite();
             pm::blksetwhole(outer, 1, 15);
             pm::blksetwhole(outer, 4, 1);
             pm::blksetwhole(outer, 5, inner - outer);
             pm::libblc(outer);
         },
         "Fatal error in libblc : \nComposite curve @1 in a composite curve @1\n"},
        {[] { pm::catblc(1, 7); }, " CATBLC - blocs  1 7  non-contiguous\n"},
        // The sentinel is a neighbour but never joined: the chain keeps its end.
        {[] { pm::catblc(1, 5000); }, " CATBLC - blocs  1 5000  non-contiguous\n"},
        {[] { pm::pilfre(3); }, "Fatal error in pilfre : \nInvalid address: 3\n"},
        {[] { pm::rtab_real(5001); }, "Fatal error in rtab : \nInvalid address: 5001\n"},
    };
    for (const Case& c : cases) {
        auto r = run_child([&] {
            pm::pilini();
            c.call();
        });
        // The stops end the process with status 0, so only the text tells one from another.
        EXPECT_EQ(r.status, 0);
        std::string want = c.out;
        // Messages that begin with Fatal are followed by a line of their own before the common
        // last one. Those of catblc are not.
        if (want.rfind("Fatal", 0) == 0) want += "Program terminated.\n";
        EXPECT_EQ(r.out + r.err, want + STOP);
    }
}

// Captures the stdout of this process, so f has to return: a call that stops the program would end
// the test run and belongs in run_child.
std::string dump(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST_F(BlockStore, DumpLinesByteExact) {
    std::int32_t a = 0;
    pm::alltyp(pm::BLK_ARC, a);
    pm::blkset(a, 2, 0.5f);
    pm::blkset(a, 4, -12.345f);
    EXPECT_EQ(dump(pm::pildmf),
              "Pile dbx :\n"
              "************\n"
              "   1 :     0    10*\n"
              "   2 :     14.00\n"
              "   3 :      0.50\n"
              "   4 :      0.00\n"
              "   5 :    -12.35\n"
              "   6 :      0.00\n"
              "   7 :      0.00\n"
              "   8 :      0.00\n"
              "   9 :      0.00\n"
              "************\n"
              "  10 :     1  5000 \n"
              "************\n"
              "5000 :    10     0*\n"
              "Fin de pile\n");
    EXPECT_EQ(dump(pm::pildms),
              "Pile * dbx :\n"
              "   1 :     0    10*\n"
              "  10 :     1  5000 \n"
              "5000 :    10     0*\n"
              "Fin de pile\n");
    EXPECT_EQ(dump([] { pm::pildmb(10); }), "  10 :     1  5000 \n");
}

TEST_F(BlockStore, BlocksWrittenAndReadBack) {
    kvxtest::TempDir t;
    std::string path = (t.path() / "blocks.dat").string();
    std::int32_t c = build_composite();
    // The arc is addressed as 12 below, which holds only if the composite starts at 1.
    ASSERT_EQ(c, 1);
    pm::blkset(12, 2, 0.25f);
    pm::blkset(12, 3, 1.5f);
    pm::blkset(c, 3, 3.5f);
    rec::OpenSpec w;
    w.status = rec::OpenStatus::Replace;
    ASSERT_EQ(rec::open(20, path, w), rec::Result::Ok);
    pm::ecrblc(20, 12);
    pm::ecrblc(20, c);
    rec::close(20);
    // Each block is a line with its type and a line with all its data words. References go out as
    // the stored distances, such as 9 for the arc's transform, not as table addresses.
    EXPECT_EQ(kvxtest::read_file(path),
              " 14\n"
              " 14.0000000 0.250000000 1.50000000 0.00000000 0.00000000 0.00000000 0.00000000 9.00000000\n"
              " 15\n"
              " 15.0000000 0.00000000 3.50000000 2.00000000 11.0000000 14.0000000 0.00000000 34.0000000"
              " 27.0000000 0.00000000\n");

    // Clears the table so that the values checked below can only have come from the file.
    pm::pilini();
    std::int32_t arc = 0, cmp = 0, type = 0;
    pm::pilalo(10, cmp);
    pm::alltyp(pm::BLK_ARC, arc);
    rec::OpenSpec r;
    r.status = rec::OpenStatus::Old;
    ASSERT_EQ(rec::open(20, path, r), rec::Result::Ok);
    // The caller reads the type line first and passes the type on. libloc then reads the data line
    // and compares its first word with that type.
    rec::read_list(20, {type});
    pm::libloc(20, arc, type);
    rec::read_list(20, {type});
    pm::libloc(20, cmp, type);
    rec::close(20);
    EXPECT_EQ(pm::blkget(arc, 3), 1.5f);
    // The distance to the transform comes back as a plain number although no transform was
    // allocated this time: libloc fills one block and does not follow its references.
    EXPECT_EQ(pm::blkwhole(arc, 8), 9);
    EXPECT_EQ(pm::blkwhole(cmp, 4), 2);
    EXPECT_EQ(pm::blkget(cmp, 3), 3.5f);
    EXPECT_EQ(pm::blkwhole(cmp, 9), 27);
}

TEST_F(BlockStore, ReadingABlockChecksTypeAndRoom) {
    kvxtest::TempDir t;
    // The third case has 3 curves and so needs 4 + 3 * 3 = 13 words, more than the 9 there are.
    // The last passes the same type as the file holds, so it gets past the comparison and fails as
    // unknown.
    struct Case {
        const char* file;
        std::int32_t words;  // data words of the block read into
        std::int32_t type;
        std::string out;
    } cases[] = {
        {" 27.0 1 2 3 4 5 6 7 8\n", 9, 14, "Fatal error in libloc : \nExpected type 14, read 27\n"},
        {" 14.0 1 2 3 4 5 6 7\n", 5, 14, "Fatal error in libloc : \nBlock @1 too small : 8 > 5\n"},
        {" 15.0 0 1 3 1 1 1\n", 9, 15, "Fatal error in libloc : \nBlock @1 too small : 13 > 9\n"},
        {" 15.0 0 1 -2\n", 9, 15, "Fatal error in libloc : \nInvalid curve count -2\n"},
        {" 3.0\n", 9, 3, "Fatal error in libloc : \nUnknown block type 3\n"},
    };
    for (const Case& c : cases) {
        std::string path = (t.path() / "block.dat").string();
        kvxtest::write_file(path, c.file);
        auto r = run_child([&] {
            pm::pilini();
            std::int32_t a = 0;
            // The first block of a fresh table is at 1, which is why libloc is given a plain 1
            // after a has been overwritten.
            pm::pilalo(c.words, a);
            pm::pilalo(1, a);  // keeps the first block at its size
            rec::OpenSpec s;
            s.status = rec::OpenStatus::Old;
            rec::open(20, path, s);
            pm::libloc(20, 1, c.type);
        });
        EXPECT_EQ(r.status, 0) << c.file;
        EXPECT_EQ(r.out + r.err, c.out + "Program terminated.\n" + STOP) << c.file;
    }
}

} // namespace
