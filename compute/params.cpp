#include "compute/params.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "compute/fileio.hpp"
#include "compute/texts.hpp"
#include "platform/process.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"
#include "services/status.hpp"
#include "services/stream.hpp"
#include "services/zone.hpp"

namespace cmp {

namespace {

constexpr int READ_WIDTH = 100;  // characters of a parameter line that are used
constexpr int NAME_LENGTH = 200;
constexpr int WRITE_TEXT = 80;   // texts are copied into fields of this length for writing

struct Entry {
    int kind;
    int label;
};

// Kind and label line of every index, in the current form.
struct Table {
    Entry e[NPARAM + 1];
    Table() {
        for (auto& x : e) x = {0, 0};
        auto set = [this](int from, int to, int kind, int label_from) {
            for (int i = from; i <= to; ++i) e[i] = {kind, label_from ? label_from + (i - from) : 0};
        };
        set(1, 1, 0, 197);
        set(2, 2, 0, 198);
        set(3, 3, 1, 70);
        set(4, 4, 1, 199);
        set(5, 5, 1, 87);
        set(6, 6, 1, 203);
        set(7, 7, 1, 85);
        set(8, 8, 0, 339);
        set(9, 9, 1, 72);
        set(10, 10, 1, 84);
        set(11, 11, 1, 153);
        set(12, 12, 1, 126);
        set(13, 16, 1, 63);
        set(17, 17, 1, 68);
        set(18, 18, 1, 181);
        set(19, 19, 1, 102);
        set(20, 20, 1, 108);
        set(21, 21, 0, 82);
        set(22, 22, 0, 136);
        set(23, 23, 0, 96);
        set(24, 24, 0, 98);
        set(25, 25, 0, 94);
        set(26, 26, 0, 100);
        set(27, 27, 0, 106);
        set(28, 28, 0, 201);
        set(29, 29, 0, 202);
        set(30, 33, 0, 204);
        set(34, 34, 0, 200);
        set(35, 35, 0, 228);
        set(36, 38, 1, 229);
        set(39, 39, 0, 176);
        set(40, 40, 0, 252);
        set(41, 41, 1, 253);
        set(42, 42, 0, 254);
        set(43, 43, 1, 255);
        set(44, 44, 0, 258);
        set(45, 45, 0, 266);
        set(46, 47, 0, 307);
        set(48, 49, 1, 311);
        set(50, 50, 0, 321);
        set(51, 51, 0, 324);
        set(52, 55, 0, 340);
        set(56, 56, 1, 344);
        set(57, 57, 0, 345);
        set(58, 59, 1, 346);
        set(60, 60, 0, 358);
        set(61, 69, 2, 0);
        set(70, 70, 0, 350);
        set(71, 72, 1, 351);
        set(73, 74, 0, 353);
        set(75, 75, 1, 355);
        set(76, 77, 0, 356);
        set(78, 78, 0, 359);
        set(79, 79, 1, 360);
        set(80, 80, 0, 0);
        set(81, 90, 2, 0);
        set(91, 95, 1, 361);
        set(96, 101, 0, 366);
        set(102, 105, 1, 372);
        set(106, 107, 0, 376);
        set(108, 111, 1, 378);
        set(112, 113, 0, 382);
        set(114, 130, 0, 0);
        set(131, 140, 2, 0);
    }
};

// The older form: 100 indices, 78, 79 and 91 to 100 without label, 79 and 91
// to 95 plain numbers.
struct OlderTable : Table {
    OlderTable() {
        for (int i : {78, 79}) e[i].label = 0;
        for (int i = 91; i <= 100; ++i) e[i].label = 0;
        e[79].kind = 0;
        for (int i = 91; i <= 95; ++i) e[i].kind = 0;
        for (int i = 101; i <= NPARAM; ++i) e[i] = {0, 0};
    }
};


// "(F14.5,A,I3,A,A)" with the label, "(F14.5,A,I3,A)" without.
std::string format_number_line(float value, int index, bool has_label, std::string_view label) {
    std::string s;
    if (has_label)
        plat::rec::format_string(s, "(F14.5,A,I3,A,A)", {value, "   : ", index, " ", label});
    else
        plat::rec::format_string(s, "(F14.5,A,I3,A)", {value, "   : ", index, " "});
    return s;
}

// "(I3,' :',A)": the text without trailing blanks, at least one character.
std::string format_text_line(int index, std::string_view text) {
    std::string s;
    plat::rec::format_string(s, "(I3,' :',A)", {index, text.empty() ? std::string_view(" ") : text});
    return s;
}

// "(f14.0)"; false when the field is not a number.
bool read_param_number(std::string_view field, float& value) {
    return plat::rec::read_text(field, "(f14.0)", {value}, plat::rec::Branch::Return) == plat::rec::Result::Ok;
}

constexpr int GAP_RECORD = 31;      // numbered record of the work-zone store holding the gap
constexpr int GAP_TEXT = 240;       // room for any text the store keeps

// Scale factor of the work zone: the REAL of record EC; 1 when there is none.
float zone_scale() {
    int recno = 0;
    float value = 1.0f;
    svc::zone_get_ec(recno, value);
    return recno >= 1 ? value : 1.0f;
}

// The gap: numbered record 31, a text holding one list-directed number; 0
// when the record is absent. A record that holds no number is a record input
// error, as for any unchecked read of a value.
float zone_gap() {
    char text[GAP_TEXT];
    int recno = 0;
    svc::wzone_get_code(recno, GAP_RECORD, svc::Field(text));
    if (recno < 1) return 0.0f;
    float gap = 0.0f;
    plat::rec::read_text_list(std::string_view(text, svc::trimmed_length(text, sizeof text)), {gap});
    return gap;
}

// "(f10.3,a20)": the value, then "   gap" right-aligned in 20 columns;
// rewrites the existing record, else appends one.
void zone_write_gap(float gap) {
    char old[GAP_TEXT];
    int recno = 0;
    svc::wzone_get_code(recno, GAP_RECORD, svc::Field(old));
    if (recno < 1) recno = 0;
    char text[30];
    plat::rec::write_text(plat::rec::Text(text), "(f10.3,a20)", {gap, std::string_view("   gap")});
    svc::wzone_put_code(recno, GAP_RECORD, svc::Field(text));
}

const Entry& entry(int i) {
    static const Table current;
    static const OlderTable older;
    return plat::older_form() ? older.e[i] : current.e[i];
}

struct Units {
    bool known = false;
    std::int32_t code = 1;
    float scale = 1.0f;
};
Units g_units;

char* text_at(char* rtext, std::int32_t length, int i) {
    return rtext + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(length);
}

void set_text(char* rtext, std::int32_t length, int i, std::string_view s) {
    if (length <= 0) return;
    svc::Field(text_at(rtext, length, i), length).assign(s);
}

// The text of a text index as read: after the first ':', blank for a text
// index written in number layout, the whole line without ':'.
std::string_view text_of_line(std::string_view line) {
    if (line.find("0.00000   :  ") != std::string_view::npos) return {};
    std::size_t c = line.find(':');
    if (c == std::string_view::npos) return line;
    return line.substr(c + 1);
}

std::string resolved(std::int32_t n, std::string_view suffix) {
    std::string name = nomout_field(n, suffix);
    return std::string(svc::field_of(name).view());
}

void lidat(std::string_view file, float* rdata, char* rtext, std::int32_t length) {
    std::string name(file.empty() ? std::string_view(" ") : file);
    int slot = -1, st = 0;
    svc::wc2_open(slot, svc::field_of(name), 1, st);
    if (st != 0 || slot < 0) {
        rdata[0] = 0.0f;
        return;
    }
    razpar(rdata, rtext, length);
    const int n = param_count();
    char buf[READ_WIDTH];
    for (int i = 1; i <= n; ++i) {
        svc::wc2_read(slot, svc::Field(buf), st);
        if (st == svc::ST_NO_RECORD) break;
        if (st != 0) {
            rdata[0] = 0.0f;
            break;
        }
        std::string_view line(buf, sizeof buf);
        if (entry(i).kind == 2) {
            set_text(rtext, length, i, text_of_line(line));
            continue;
        }
        float v = 0.0f;
        if (!read_param_number(line.substr(0, 14), v)) {
            rdata[0] = 0.0f;
            break;
        }
        rdata[i - 1] = v;
    }
    svc::wc2_close(slot, st);
}

// Writes the arrays; false when the file could not be created or a line or
// the close failed (the caller then sets rdata(1) = 0).
bool write_lines(std::string_view file, float* rdata, const char* rtext, std::int32_t length) {
    const LabelTable& labels = litext();
    std::string name(file.empty() ? std::string_view(" ") : file);
    int slot = -1, st = 0;
    svc::wc2_open(slot, svc::field_of(name), 2, st);
    if (st != 0 || slot < 0) return false;
    rdata[43] = plat::older_form() ? 2.1f : 3.0f;
    const int n = param_count();
    bool ok = true;
    std::string line;
    for (int i = 1; i <= n; ++i) {
        const Entry& e = entry(i);
        if (e.kind == 2) {
            std::string_view t;
            if (length > 0) {
                const char* p = rtext + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(length);
                t = std::string_view(p, svc::trimmed_length(p, static_cast<std::size_t>(length)));
            }
            line = format_text_line(i, t);
        } else {
            std::string_view label;
            if (e.label > 0 && e.label <= LABEL_COUNT) {
                std::string_view full(labels.text[e.label - 1], TEXT_WIDTH);
                std::size_t dots = full.find(". .");
                label = dots != std::string_view::npos ? full.substr(0, dots + 1) : labels.line(e.label);
            }
            line = format_number_line(rdata[i - 1], i, e.label > 0, label);
        }
        svc::c2_write(slot, std::string_view(line.data(), svc::trimmed_length(line.data(), line.size())), st);
        if (st != 0) ok = false;
    }
    svc::wc2_close(slot, st);
    if (st != 0) ok = false;
    return ok;
}

void ecdat(std::string_view file, float* rdata, char* rtext, std::int32_t length) {
    if (!write_lines(file, rdata, rtext, length)) rdata[0] = 0.0f;
}

} // namespace

int param_count() { return plat::older_form() ? NPARAM_OLDER : NPARAM; }

int param_kind(int i) { return i >= 1 && i <= param_count() ? entry(i).kind : -1; }

int param_label(int i) { return i >= 1 && i <= param_count() ? entry(i).label : 0; }

void razpar(float* rdata, char* rtext, std::int32_t length) {
    const int n = param_count();
    for (int i = 0; i < n; ++i) rdata[i] = 0.0f;
    if (length > 0) std::memset(rtext, ' ', static_cast<std::size_t>(n) * static_cast<std::size_t>(length));
}

void lipar(std::int32_t n, float* rdata, char* rtext, std::int32_t length) {
    lidat(resolved(n, ".par"), rdata, rtext, length);
}

void liparu(std::int32_t n, float* rdata, char* rtext, std::int32_t length) {
    lipar(n, rdata, rtext, length);
    pardfic(rdata);
}

void lifpar(std::string_view file, float* rdata, char* rtext, std::int32_t length) {
    lidat(file.substr(0, svc::trimmed_length(file.data(), file.size())), rdata, rtext, length);
}

void ecpar(std::int32_t n, float* rdata, char* rtext, std::int32_t length) {
    ecdat(resolved(n, ".par"), rdata, rtext, length);
}

void ecparu(std::int32_t n, float* rdata, char* rtext, std::int32_t length) {
    parvfic(rdata);
    ecpar(n, rdata, rtext, length);
}

void ecfpar(std::string_view file, float* rdata, char* rtext, std::int32_t length) {
    ecdat(file.substr(0, svc::trimmed_length(file.data(), file.size())), rdata, rtext, length);
}

void lioutil(float* rdata, char* rtext, std::int32_t length) { liparu(0, rdata, rtext, length); }

Rdata read_rdata() {
    constexpr std::int32_t text_length = 80;
    Rdata r;
    std::vector<char> rtext(static_cast<std::size_t>(NPARAM) * text_length, ' ');
    lioutil(r.values.data(), rtext.data(), text_length);
    return r;
}

void ecoutil(float* rdata, char* rtext, std::int32_t length) {
    const int n = param_count();
    std::vector<float> data(rdata, rdata + n);
    std::vector<char> text(static_cast<std::size_t>(n) * WRITE_TEXT, ' ');
    for (int i = 1; i <= n && length > 0; ++i)
        svc::Field(text.data() + static_cast<std::size_t>(i - 1) * WRITE_TEXT, WRITE_TEXT)
            .assign(std::string_view(text_at(rtext, length, i), static_cast<std::size_t>(length)));
    // The copy is what is written; a file that cannot be created or written
    // is reported in the caller's own array, which is all the caller sees.
    parvfic(data.data());
    if (!write_lines(resolved(0, ".par"), data.data(), text.data(), WRITE_TEXT)) rdata[0] = 0.0f;
}

namespace {

// The zone's gap and length scale, which both conversions between the stored
// and the working parameter values apply.
void gap_and_scale(float& g, float& s) {
    ligap(g);
    std::int32_t code = 1;
    liunite(code, s);
}

} // namespace

void pardfic(float* rdata) {
    float g = 0.0f, s = 1.0f;
    gap_and_scale(g, s);
    rdata[9] += g;
    if (s != 1.0f) {
        const int n = param_count();
        for (int i = 1; i <= n; ++i)
            if (entry(i).kind == 1) rdata[i - 1] *= s;
    }
}

void parvfic(float* rdata) {
    float g = 0.0f, s = 1.0f;
    gap_and_scale(g, s);
    if (plat::older_form())
        rdata[9] -= g;
    else
        rdata[9] -= g * s;
    if (s != 1.0f) {
        const int n = param_count();
        for (int i = 1; i <= n; ++i)
            if (entry(i).kind == 1) rdata[i - 1] /= s;
    }
}

void liunite(std::int32_t& code, float& scale) {
    if (!g_units.known) {
        std::string src = "$KVXUNITS", out(NAME_LENGTH, ' ');
        int st = 0;
        svc::wexpand_path(svc::field_of(src), svc::field_of(out), st);
        g_units.code = svc::field_of(out).view() == "inch" ? 2 : 1;
        float s = zone_scale();
        g_units.scale = s > 0.0f ? s : 1.0f;
        g_units.known = true;
    }
    code = g_units.code;
    scale = g_units.scale;
}

void unite(std::int32_t& code) {
    float s;
    liunite(code, s);
}

void echelle(float& scale) {
    std::int32_t c;
    liunite(c, scale);
}

float convunit(std::int32_t code) { return code == 2 ? 0.03937008f : 1.0f; }

void facunit(float& factor) {
    std::int32_t c;
    float s;
    liunite(c, s);
    factor = convunit(c) / s;
}

void codunit(std::int32_t& code) { code = code == 2 ? 2 : 1; }

void ligap(float& gap) { gap = zone_gap(); }

void ecgap(float gap) { zone_write_gap(gap); }

void params_reset_for_tests() { g_units = Units{}; }

} // namespace cmp
