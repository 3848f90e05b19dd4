#include "compute/texts.hpp"

#include <cstring>
#include <string>

#include "compute/fatal.hpp"
#include "compute/fileio.hpp"
#include "compute/textutil.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"
#include "services/status.hpp"
#include "services/stream.hpp"

namespace cmp {

namespace {

constexpr int NAME_LENGTH = 200;
constexpr int READ_LENGTH = 128;  // characters of a line that lifitxt looks at

// Store of chtext: line 0 holds the last "no text" answer, lines 1 to 1000
// the lines of the loaded files one after another.
struct TextStore {
    char line[TEXT_STORE_LINES + 1][TEXT_WIDTH];
    struct Slot {
        std::string name;  // as given, trailing blanks cut
        int place = 0;     // store line before the file's first line
        int count = 0;
    } slot[TEXT_MAX_FILES];
    int files = 0;
    int next_place = 0;
};

TextStore& store() {
    static TextStore* s = [] {
        auto* t = new TextStore;
        std::memset(t->line, ' ', sizeof t->line);
        return t;
    }();
    return *s;
}

std::string_view trimmed(std::string_view s) {
    return s.substr(0, svc::trimmed_length(s.data(), s.size()));
}

// Resolves a list reference once; the status is not used (a file that is not
// there answers the no-text message later).
std::string resolve(std::string_view name) {
    std::string in(name), out(NAME_LENGTH, ' ');
    int st = 0;
    svc::wfind_file(svc::field_of(in), svc::field_of(out), st);
    return std::string(trimmed(out));
}

// "(A70,I2)" of a label line: the text of columns 1-70 and the length of
// columns 71-72. A length field that is not a number counts as 0, so one odd
// line does not end the loading and blank every later label; a length above
// the text's width is clamped to it.
void parse_label(std::string_view line, char* text, std::int32_t& length) {
    std::size_t n = line.size() < static_cast<std::size_t>(TEXT_WIDTH) ? line.size() : TEXT_WIDTH;
    std::memset(text, ' ', TEXT_WIDTH);
    if (n) std::memcpy(text, line.data(), n);
    int value = 0;
    if (line.size() > static_cast<std::size_t>(TEXT_WIDTH)) {
        std::string_view f = line.substr(TEXT_WIDTH, 2);
        bool neg = false, digits = false, bad = false;
        std::size_t i = 0;
        while (i < f.size() && f[i] == ' ') ++i;
        if (i < f.size() && (f[i] == '+' || f[i] == '-')) neg = f[i++] == '-';
        for (; i < f.size(); ++i) {
            char c = f[i];
            if (c == ' ') continue;  // blanks inside a numeric field are ignored
            if (c < '0' || c > '9') { bad = true; break; }
            value = value * 10 + (c - '0');
            digits = true;
        }
        if (bad || !digits || neg) value = 0;
    }
    if (value > TEXT_WIDTH) value = TEXT_WIDTH;
    if (value == 0) value = static_cast<std::int32_t>(svc::trimmed_length(text, TEXT_WIDTH));
    length = value;
}

void load_labels(LabelTable& t, std::string_view file) {
    std::memset(t.text, ' ', sizeof t.text);
    for (auto& l : t.length) l = 0;
    t.loaded = true;
    std::string name = resolve(file);
    int slot = -1, st = 0;
    std::string nm = name.empty() ? std::string(" ") : name;
    svc::wc2_open(slot, svc::field_of(nm), 1, st);
    if (st != 0 || slot < 0) return;
    char buf[NAME_LENGTH];
    for (int k = 0; k < LABEL_COUNT; ++k) {
        svc::wc2_read(slot, svc::Field(buf), st);
        if (st != 0) break;
        parse_label(std::string_view(buf, sizeof buf), t.text[k], t.length[k]);
    }
    svc::wc2_close(slot, st);
}

// The two label tables, each made at its first use and never destroyed.
LabelTable* new_label_table() {
    auto* p = new LabelTable;
    p->loaded = false;
    return p;
}

LabelTable& texte_table() {
    static LabelTable* t = new_label_table();
    return *t;
}

LabelTable& textg_table() {
    static LabelTable* t = new_label_table();
    return *t;
}

// The next line of a unit for lifitxt: false at the end of the file or on a
// read error.
bool read_line(std::int32_t unit, std::string& line) {
    return plat::rec::read_line(unit, line, plat::rec::Branch::Return) == plat::rec::Result::Ok;
}
void close_unit(std::int32_t unit) { plat::rec::close(unit); }

} // namespace

void lifitxt(std::string_view file, char* lines, std::int32_t line_length, std::int32_t capacity,
             std::int32_t& count, std::int32_t& status) {
    count = 0;
    status = 1;
    std::string in(file), name(NAME_LENGTH, ' ');
    int st = 0;
    svc::wfind_file(svc::field_of(in), svc::field_of(name), st);
    if (st == svc::ST_NOT_FOUND) return;
    std::int32_t unit = freunit();
    if (unit < 0) return;
    std::int32_t ierr = 0;
    opensq(unit, svc::field_of(name), 1, ierr);
    if (ierr != 0) {
        status = ierr;
        return;
    }
    std::string line;
    std::size_t width = line_length > 0 ? static_cast<std::size_t>(line_length) : 0;
    while (read_line(unit, line)) {
        if (line.size() > READ_LENGTH) line.resize(READ_LENGTH);
        ++count;
        if (count > capacity) {
            close_unit(unit);
            status = -1;
            return;
        }
        char* dst = lines + static_cast<std::size_t>(count - 1) * width;
        std::size_t k = line.size() < width ? line.size() : width;
        if (k) std::memcpy(dst, line.data(), k);
        if (width > k) std::memset(dst + k, ' ', width - k);
    }
    close_unit(unit);
    status = 0;
}

void licfgtxt(std::string_view file, char* lines, std::int32_t line_length, std::int32_t capacity,
              std::int32_t& count, std::int32_t& status) {
    std::string name = "CFG?";
    name += trimmed(file);
    lifitxt(name, lines, line_length, capacity, count, status);
}

void chtext(std::string_view file, std::int32_t n, svc::Field text, std::int32_t& length) {
    TextStore& s = store();
    std::string_view fname = trimmed(file);
    static const char* routine = "chtext (chtexg)";
    int f = -1;
    for (int i = 0; i < s.files; ++i)
        if (s.slot[i].name == fname) { f = i; break; }
    bool failed_now = false;
    if (f < 0) {
        if (s.files >= TEXT_MAX_FILES) {
            std::string msg = "Cannot load \"" + std::string(fname) + "\"";
            const std::int32_t v[] = {TEXT_MAX_FILES};
            msg += fatal_text(" - maximum of % files only.", v);
            fatal_stop(routine, msg);
        }
        f = s.files++;
        TextStore::Slot& sl = s.slot[f];
        sl.name = std::string(fname);
        sl.place = s.next_place;
        std::int32_t count = 0, st = 0;
        lifitxt(fname, s.line[sl.place + 1], TEXT_WIDTH, TEXT_STORE_LINES - sl.place, count, st);
        if (st == -1) {
            const std::int32_t v[] = {TEXT_STORE_LINES};
            std::string msg = fatal_text("Internal array \"texte\" too small (%) to load file", v);
            msg += " \"" + std::string(fname) + "\".";
            fatal_stop(routine, msg);
        }
        if (st != 0) {
            count = 0;
            failed_now = true;
        }
        sl.count = count;
        s.next_place = sl.place + count;
    }
    const TextStore::Slot& sl = s.slot[f];
    const char* answer;
    if (n < 1 || n > sl.count) {
        char num[10];
        itoc(svc::Field(num), n);
        std::string msg = "No text in file \"" + std::string(fname) + "\" at line " + std::string(num, sizeof num);
        if (failed_now) msg += "(file not found)";
        std::memset(s.line[0], ' ', TEXT_WIDTH);
        std::memcpy(s.line[0], msg.data(), msg.size() < TEXT_WIDTH ? msg.size() : TEXT_WIDTH);
        answer = s.line[0];
    } else {
        answer = s.line[sl.place + n];
    }
    length = static_cast<std::int32_t>(svc::trimmed_length(answer, TEXT_WIDTH));
    text.assign(std::string_view(answer, TEXT_WIDTH));
}

void chtexg(std::int32_t n, svc::Field text, std::int32_t& length) {
    static const std::string name = resolve("?TXT/textg.$KVXLANG");
    chtext(name, n, text, length);
}

void chtexe(std::int32_t n, svc::Field text, std::int32_t& length) {
    static const std::string name = resolve("?TXT/texte.$KVXLANG");
    chtext(name, n, text, length);
}

const LabelTable& litext() {
    LabelTable& t = texte_table();
    if (!t.loaded) load_labels(t, "?TXT/texte.$KVXLANG");
    return t;
}

const LabelTable& litexg() {
    LabelTable& t = textg_table();
    if (!t.loaded) load_labels(t, "?TXT/textg.$KVXLANG");
    return t;
}

} // namespace cmp
