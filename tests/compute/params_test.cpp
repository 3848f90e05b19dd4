// The tool parameter file: reading, conversion with the work zone's scale
// and gap, byte-exact writing, both library forms, and the unit system.
#include "compute/params.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <map>
#include <vector>

#include "kvxtest.hpp"
#include "platform/process.hpp"
#include "services/environ.hpp"
#include "services/status.hpp"
#include "services/zone.hpp"

namespace {

using kvxtest::crlf;
using kvxtest::read_file;
using kvxtest::write_file;

// Each test puts a parameter file or zone records into a temporary work zone, calls the cmp
// functions on 1-based arrays of values and 80-character texts, and compares the arrays or the
// rewritten file. lioutil and ecoutil take no path, so the exported zone environment has to lead
// them to the test's file. The library form, the environment and the values kept by cmp belong to
// the process, so the fixture sets them again before each test. A scale changed later needs
// params_reset_for_tests before it is seen.
constexpr int TL = 80;

struct Arrays {
    // The fill values -7 and '#' are sentinels: an entry still holding them after a call was not
    // touched, which tells it from one set to 0 or blank.
    std::vector<float> r = std::vector<float>(cmp::NPARAM, -7.0f);
    std::vector<char> t = std::vector<char>(cmp::NPARAM * TL, '#');
    float& at(int i) { return r[static_cast<std::size_t>(i - 1)]; }
    std::string text(int i) const {
        std::string s(t.data() + (i - 1) * TL, TL);
        // For an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // result is the empty string.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    void set_text(int i, std::string_view s) {
        std::string f(s);
        // Pads or cuts to exactly TL characters, so the copy overwrites the whole old text and
        // cannot run into the next entry.
        f.resize(TL, ' ');
        std::copy(f.begin(), f.end(), t.begin() + (i - 1) * TL);
    }
};

// A parameter file of n number lines of 0, the given lines as they are.
std::string param_file(std::int32_t n, const std::map<std::int32_t, std::string>& lines = {}) {
    kvxtest::ParameterFile f;
    f.count = n;
    f.lines = lines;
    return f.bytes();
}

// Splits at CR LF only, so a lone line feed stays inside its line and shows up in a comparison. A
// final CR LF adds no empty entry, and an unterminated rest is tagged: "a\r\nb" gives "a" and
// "b<no line end>".
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < s.size()) {
        std::size_t e = s.find("\r\n", p);
        if (e == std::string::npos) {
            out.push_back(s.substr(p) + "<no line end>");
            break;
        }
        out.push_back(s.substr(p, e - p));
        p = e + 2;
    }
    return out;
}

// The scale record EC of the work-zone store, rewritten in place when it is
// there so that a zone holds one scale.
void zone_put_ec(float scale) {
    int recno = 0;
    float old = 0;
    svc::zone_get_ec(recno, old);
    // A record number below 1 means no scale record was found; 0 then asks for a new one, while a
    // found number makes the put overwrite that record.
    if (recno < 1) recno = 0;
    svc::zone_put_ec(recno, scale);
    // A fatal assertion leaves only this helper, not the calling test, and it compiles only
    // because the helper returns void.
    ASSERT_GE(recno, 1) << "scale record not written";
}

class ParamsTest : public ::testing::Test {
protected:
    kvxtest::WorkZone wz;
    void SetUp() override {
        plat::set_library_form(plat::LibraryForm::Current);
        wz.export_env();
        setenv("TXTPATH", kvxtest::data_path("compute/txt").string().c_str(), 1);
        setenv("KVXLANG", "fr", 1);
        setenv("KVXUNITS", "mm", 1);
        // The resets come after the variables are set, so that nothing kept from an earlier test's
        // environment outlives the change.
        svc::environ_reset_for_tests();
        cmp::params_reset_for_tests();
    }
    // Tests that switch to the older form would otherwise pass it on to whatever runs next in the
    // same process.
    void TearDown() override { plat::set_library_form(plat::LibraryForm::Current); }
    std::string par() const { return wz.tmp_file("outil.par").string(); }
    void zone(float scale, float gap) {
        zone_put_ec(scale);
        cmp::ecgap(gap);
        // Has to follow the writes, because a scale already read is kept until this reset.
        cmp::params_reset_for_tests();
    }
};

// Index 10 takes the gap before scaling: (1.5 + 0.5) * 2 = 4, and back 4 / 2 - 0.5 = 1.5. Index 3
// is scaled without the gap, -1.25 * 4 = -5, and index 8 is left alone. Scales of 0 and -3 act as
// 1.
TEST_F(ParamsTest, ConversionTable) {
    struct Case {
        float scale, gap;
        int index;
        std::string line;
        float internal;
        std::string written;  // the line ecoutil writes back
    } cases[] = {
        {2, 0.5f, 10, "       1.50000   :  10", 4.0f, "       1.50000   :  10 Surepaisseur ."},
        {0, 0.0f, 9, "2.5", 2.5f, "       2.50000   :   9 Pas lateral"},
        {-3, 0.0f, 9, "2.5", 2.5f, "       2.50000   :   9 Pas lateral"},
        {2, 0.0f, 9, "2.5", 5.0f, "       2.50000   :   9 Pas lateral"},
        {2, 0.0f, 8, "7", 7.0f, "       7.00000   :   8 Label 339"},
        {4, 1.0f, 3, "   -1.25", -5.0f, "      -1.25000   :   3 Rayon outil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " scale " + std::to_string(c.scale));
        // Starts every row with an empty store, so that no scale or gap record of the row before
        // can be found.
        std::filesystem::remove(wz.zone_file("zone.inf"));
        zone(c.scale, c.gap);
        write_file(par(), param_file(140, {{c.index, c.line}, {1, "1"}}));
        Arrays a;
        cmp::lioutil(a.r.data(), a.t.data(), TL);
        EXPECT_FLOAT_EQ(a.at(c.index), c.internal);
        EXPECT_EQ(a.at(1), 1.0f);
        std::vector<float> before = a.r;
        cmp::ecoutil(a.r.data(), a.t.data(), TL);
        // The conversion back to file units must not reach the caller's array, or a second write
        // would convert the values twice.
        EXPECT_EQ(a.r, before) << "ecoutil writes a copy";
        auto lines = lines_of(read_file(par()));
        ASSERT_EQ(lines.size(), 140u);
        EXPECT_EQ(lines[static_cast<std::size_t>(c.index - 1)], c.written);
    }
}

// A text starts right after the first colon, blanks included, so "131:a:b" gives "a:b"; without a
// colon the whole line counts. The zero number line at index 63 gives an empty text, not its
// index.
TEST_F(ParamsTest, TextIndices) {
    write_file(par(), param_file(140, {{61, " 61 :PROFILE"},
                                       {62, "PROFILE2 sans deux-points"},
                                       {63, "       0.00000   :  63"},
                                       {64, " 64 : avec blanc"},
                                       {131, " 131:a:b"}}));
    Arrays a;
    cmp::lioutil(a.r.data(), a.t.data(), TL);
    EXPECT_EQ(a.text(61), "PROFILE");
    EXPECT_EQ(a.text(62), "PROFILE2 sans deux-points");
    EXPECT_EQ(a.text(63), "");
    EXPECT_EQ(a.text(64), " avec blanc");
    EXPECT_EQ(a.text(131), "a:b");
    EXPECT_EQ(a.at(61), 0.0f);
}

TEST_F(ParamsTest, ShortFileAndLastLineWithoutLineEnd) {
    std::string s = param_file(100, {{1, "3"}, {2, "12"}});
    s.resize(s.size() - 2);  // the last line has no line end
    s.replace(s.rfind('\n') + 1, std::string::npos, "  42.5");
    write_file(par(), s);
    Arrays a;
    cmp::lioutil(a.r.data(), a.t.data(), TL);
    EXPECT_EQ(a.at(1), 3.0f);
    EXPECT_EQ(a.at(2), 12.0f);
    EXPECT_EQ(a.at(100), 42.5f);
    // Entries past the end of a short file are set to 0 and blank, not left at the sentinels.
    for (int i = 101; i <= 140; ++i) EXPECT_EQ(a.at(i), 0.0f) << i;
    for (int i = 131; i <= 140; ++i) EXPECT_EQ(a.text(i), "") << i;
}

TEST_F(ParamsTest, APhaseCopyIsWhatLioutilReads) {
    kvxtest::ParameterFile f;
    f.values = {{1, 1.0f}, {2, 7.0f}, {28, 720.0f}, {44, -2.5f}};
    f.texts = {{63, "a text"}};
    write_file(par(), f.bytes());
    Arrays a;
    cmp::lioutil(a.r.data(), a.t.data(), TL);
    cmp::Rdata copy = cmp::read_rdata();
    EXPECT_TRUE(std::equal(copy.values.begin(), copy.values.end(), a.r.begin()));
    EXPECT_EQ(copy(2), 7.0f);
    EXPECT_EQ(copy(28), 720.0f);
    EXPECT_EQ(copy(44), -2.5f);
    copy(2) = 3.0f;
    // The call operator counts from 1 and gives access to the stored element, so writing copy(2)
    // changes values[1].
    EXPECT_EQ(copy.values[1], 3.0f);
    // Without a file: rdata(1) = 0 tells the phase.
    std::filesystem::remove(par());
    EXPECT_EQ(cmp::read_rdata()(1), 0.0f);
}

// A failed read is reported only through entry 1, which drops to 0 even where the file gave it 5.
// Entries read before the bad line stay, so a caller must test entry 1 before using the others.
TEST_F(ParamsTest, UnreadableFiles) {
    struct Case {
        const char* name;
        bool create;
        std::string contents;
        int kept;  // index read before the failure
    } cases[] = {
        {"missing", false, "", 0},
        {"bad number", true, param_file(140, {{1, "5"}, {4, "4"}, {5, "abc"}}), 4},
        // A line longer than the stream's read buffer is refused, not cut.
        {"line too long", true, param_file(140, {{1, "5"}, {4, "4"}, {5, std::string(2000, '1')}}), 4},
        {"directory", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all, since the path may hold either a file or a directory.
        std::filesystem::remove_all(par());
        if (c.create) write_file(par(), c.contents);
        if (std::string(c.name) == "directory") {
            std::filesystem::create_directory(par());
        }
        Arrays a;
        cmp::lioutil(a.r.data(), a.t.data(), TL);
        EXPECT_EQ(a.at(1), 0.0f);
        if (c.kept) {
            EXPECT_EQ(a.at(c.kept), 4.0f);
        }
    }
    std::filesystem::remove_all(par());
}

TEST_F(ParamsTest, WrittenFileIsByteExact) {
    // The 100-parameter form writes the first 100 lines of the same layout,
    // with 2.1 on line 44 and no label on lines 78, 79 and 91 to 100.
    struct Case {
        plat::LibraryForm form;
        const char* fixture;
        std::size_t lines;
        const char* version;
    } cases[] = {
        {plat::LibraryForm::Current, "compute/written.par", 140, "       3.00000   :  44 Version du fichier"},
        {plat::LibraryForm::Older, "compute/written100.par", 100, "       2.10000   :  44 Version du fichier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        plat::set_library_form(c.form);
        Arrays a;
        cmp::razpar(a.r.data(), a.t.data(), TL);
        a.at(1) = 1;
        a.at(2) = 12;
        a.at(3) = 0.5f;
        a.at(10) = -2.125f;
        a.at(23) = -1003;
        a.at(44) = 9;
        a.at(80) = -0.000001f;
        // Nine digits, the point and five decimals need 15 characters, one more than F14.5 has, so
        // the field is filled with stars.
        a.at(113) = 123456789.0f;
        a.set_text(61, "PROFILE   ");
        a.set_text(135, "texte final");
        cmp::ecoutil(a.r.data(), a.t.data(), TL);
        // The fixtures show every layout: labels cut after the first ". ."
        // (line 1, 10), cut to the length of columns 71-72 (9), a length
        // column that is not a number (4) or above 70 (6), line 44 forced,
        // indices without label (80, 114-130), texts blank and set (61-69,
        // 81-90, 131-140), a value too wide for F14.5 (113); CR LF, no
        // trailing blanks.
        EXPECT_EQ(read_file(par()), read_file(kvxtest::data_path(c.fixture)));
        auto lines = lines_of(read_file(par()));
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines[0], "       1.00000   :   1 Validite .");
        EXPECT_EQ(lines[43], c.version);
        EXPECT_EQ(lines[60], " 61 :PROFILE");
        for (auto& l : lines) EXPECT_NE(l.back(), ' ') << l;
        EXPECT_EQ(a.at(44), 9.0f) << "the caller's array is unchanged";

        Arrays b;
        cmp::lioutil(b.r.data(), b.t.data(), TL);
        // Exact comparison works because these values are exact in binary and need no more than
        // five decimals, so the text loses nothing.
        for (int i : {2, 3, 10, 23}) EXPECT_EQ(b.at(i), a.at(i)) << i;
        EXPECT_EQ(b.text(61), "PROFILE");
        EXPECT_EQ(b.text(62), "");
        if (c.lines == 140) {
            // Read back, the file gives the values written up to the starred
            // line, which readers refuse: rdata(1) = 0 tells the caller.
            EXPECT_EQ(b.at(1), 0.0f);
            EXPECT_EQ(b.at(44), 3.0f);
            EXPECT_EQ(b.text(135), "") << "not reached";
        } else {
            EXPECT_EQ(b.at(1), 1.0f);
            EXPECT_FLOAT_EQ(b.at(44), 2.1f);
            EXPECT_EQ(b.at(113), -7.0f) << "beyond the form's 100 entries";
        }
    }
}

TEST_F(ParamsTest, KindsOfEveryIndex) {
    // Lengths are scaled, plain numbers are not, texts keep their line and
    // leave the value at 0; the 100-parameter form has fewer lengths.
    auto span = [](std::vector<int> v, int from, int to) {
        // The vector comes in by value and goes back extended, which lets the calls nest and
        // leaves the argument's source unchanged.
        for (int i = from; i <= to; ++i) v.push_back(i);
        return v;
    };
    std::vector<int> lengths = {3, 4, 5, 6, 7, 9, 10, 11, 12, 17, 18, 19, 20, 41, 43, 48, 49, 56, 58, 59, 71, 72, 75};
    lengths = span(span(span(span(lengths, 13, 16), 36, 38), 102, 105), 108, 111);
    // Copied before 91 to 95 and 79 are added, as those are lengths in the current form only;
    // moving this line down would make the older form expect them scaled.
    std::vector<int> older_lengths = lengths;
    lengths = span(lengths, 91, 95);
    lengths.push_back(79);
    std::vector<int> texts = span(span(span({}, 61, 69), 81, 90), 131, 140);
    struct Case {
        plat::LibraryForm form;
        int count;
        const std::vector<int>& lengths;
    } cases[] = {{plat::LibraryForm::Current, 140, lengths}, {plat::LibraryForm::Older, 100, older_lengths}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        plat::set_library_form(c.form);
        std::filesystem::remove(wz.zone_file("zone.inf"));
        zone(2, 0);
        std::string file;
        // All 140 lines are written for both forms, so the older one also has to cope with a file
        // longer than its own count.
        for (int i = 1; i <= 140; ++i) file += "       1.50000   : " + std::to_string(i) + "\r\n";
        write_file(par(), file);
        Arrays a;
        cmp::lioutil(a.r.data(), a.t.data(), TL);
        for (int i = 1; i <= c.count; ++i) {
            bool is_length = std::find(c.lengths.begin(), c.lengths.end(), i) != c.lengths.end();
            bool is_text = std::find(texts.begin(), texts.end(), i) != texts.end();
            EXPECT_EQ(cmp::param_kind(i), is_text ? 2 : is_length ? 1 : 0) << i;
            // With scale 2 and no gap the three kinds come out apart: a length reads 1.5 * 2 = 3,
            // a plain number 1.5 and a text 0.
            EXPECT_EQ(a.at(i), is_text ? 0.0f : is_length ? 3.0f : 1.5f) << i;
            EXPECT_EQ(a.text(i), is_text ? " " + std::to_string(i) : "") << i;
        }
    }
}

TEST_F(ParamsTest, FailedWriteReachesTheCaller) {
    std::filesystem::create_directory(par());  // cannot be created as a file
    Arrays a;
    cmp::razpar(a.r.data(), a.t.data(), TL);
    a.at(1) = 1;
    cmp::ecoutil(a.r.data(), a.t.data(), TL);
    // A failed write is the one case here where ecoutil changes the caller's array: entry 1 goes
    // from 1 to 0 as the error sign.
    EXPECT_EQ(a.at(1), 0.0f);
}

// The comparison minds case: "inch" gives code 2, while "INCH" falls to code 1 like "mm". An
// undefined variable also gives 1, with a message on the error stream.
TEST_F(ParamsTest, UnitSystem) {
    struct Case {
        const char* value;  // null: undefined
        int code;
        const char* err;    // what the expansion reports
    } cases[] = {{"inch", 2, ""},
                 {"INCH", 1, ""},
                 {"mm", 1, ""},
                 {nullptr, 1, "Undefined variable : '$KVXUNITS'\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(undefined)");
        if (c.value)
            setenv("KVXUNITS", c.value, 1);
        else
            unsetenv("KVXUNITS");
        // Without this the code kept from the previous row would be returned and the new value
        // never looked at.
        cmp::params_reset_for_tests();
        std::int32_t code = 0;
        float scale = 0;
        testing::internal::CaptureStderr();
        cmp::liunite(code, scale);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(scale, 1.0f);
        float f = 0;
        cmp::facunit(f);
        // 0.03937008 is 1 / 25.4, the inches in a millimetre.
        EXPECT_FLOAT_EQ(f, c.code == 2 ? 0.03937008f : 1.0f);
    }
}

TEST_F(ParamsTest, UnitPairIsKeptForTheProcess) {
    zone(2, 0);
    std::int32_t code;
    float scale;
    cmp::liunite(code, scale);
    EXPECT_EQ(scale, 2.0f);
    // Writes the store directly instead of through zone(), which would reset the kept pair and
    // make the second call return 5.
    zone_put_ec(5.0f);
    cmp::liunite(code, scale);
    EXPECT_EQ(scale, 2.0f);
}

TEST_F(ParamsTest, GapRecord) {
    float g = -1;
    cmp::ligap(g);
    EXPECT_EQ(g, 0.0f);
    EXPECT_FALSE(std::filesystem::exists(wz.zone_file("zone.inf"))) << "reading leaves no store behind";
    cmp::ecgap(0.25f);
    cmp::ecgap(-1.5f);
    cmp::ligap(g);
    EXPECT_EQ(g, -1.5f);
    // One record 31, "(f10.3,a20)", rewritten in place.
    char text[64];
    int recno = 0;
    svc::zone_get_code(recno, 31, text, static_cast<int>(sizeof text));
    EXPECT_GE(recno, 1);
    // The number fills ten columns and the word is right-justified in twenty, which puts 17 blanks
    // before "gap".
    EXPECT_EQ(std::string(text), "    -1.500                 gap");
    // The search goes on from the record just found, so finding no other shows that the second
    // ecgap replaced the first record.
    EXPECT_EQ(svc::zone_find_code(recno, 31), svc::ST_NO_RECORD);

    // A gap record written by the front end as a bare number.
    std::filesystem::remove(wz.zone_file("zone.inf"));
    // Back to 0 to ask for a new record, as the number found above belongs to the deleted store.
    recno = 0;
    svc::zone_put_code(recno, 31, "  0.125 ");
    cmp::ligap(g);
    EXPECT_EQ(g, 0.125f);
}

TEST_F(ParamsTest, OlderForm) {
    plat::set_library_form(plat::LibraryForm::Older);
    zone(2, 0.5f);
    write_file(par(), param_file(140, {{10, "1.5"}, {79, "3"}, {91, "4"}, {96, "6"}, {120, "9"}}));
    Arrays a;
    cmp::lioutil(a.r.data(), a.t.data(), TL);
    EXPECT_EQ(cmp::param_count(), 100);
    // Same rule as in the current form: (1.5 + 0.5) * 2 = 4.
    EXPECT_FLOAT_EQ(a.at(10), 4.0f);
    EXPECT_EQ(a.at(79), 3.0f);  // a plain number in this form
    EXPECT_EQ(a.at(91), 4.0f);
    EXPECT_EQ(a.at(96), 6.0f);
    EXPECT_EQ(a.at(120), -7.0f) << "only 100 entries are touched";
    cmp::parvfic(a.r.data());
    // The gap comes off before the division, (4 - 0.5) / 2 = 1.75, so in this form parvfic does
    // not undo the reading, which started from 1.5.
    EXPECT_FLOAT_EQ(a.at(10), 1.75f);  // the gap is taken off unscaled
    cmp::razpar(a.r.data(), a.t.data(), TL);
    cmp::ecfpar(par(), a.r.data(), a.t.data(), TL);
    auto lines = lines_of(read_file(par()));
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines[43], "       2.10000   :  44 Version du fichier");
    EXPECT_EQ(lines[78], "       0.00000   :  79");
}

} // namespace
