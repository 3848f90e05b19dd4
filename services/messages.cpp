/*
 * Keeps a table of sectioned message and "key=value" texts, read from files with "[section]"
 * headers and "/if" conditions, changed by calls and written back. load_messages feeds lines
 * through one_line, which stores them in the shared string pool, while each section holds text
 * offsets. Changing an entry adds a version linked to the one it replaces, so a '+' in a value can
 * stand for the earlier value and a file's own version can still be found. get_parameter expands
 * those references on reading, and store turns them back into '+'. The program-mode flag marks new
 * versions, and the version index must stay in ascending order.
 */
#include "services/messages.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/directory.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"
#include "services/pool.hpp"

namespace svc {

// The table proper. Entry texts and file paths live in the string pool, each
// section in its own pool (name, entry count, one offset per entry), so that
// the whole table is data-base memory. The version index lets an address or a
// "+(XXXXXXXX)" reference be checked against the versions really stored.
struct msg_table {
    // Holds file paths as well as version headers and texts. Links into it are kept as offsets
    // from data, not pointers, so they stay meaningful if the buffer is relocated.
    dyn_pool* strings = nullptr;
    std::vector<dyn_pool*> sections;
    // Filled by push_back in add_version, so the order holds as long as the pool hands out growing
    // offsets; is_version and message_origin search it by halving.
    std::vector<std::int32_t> versions;  // text offsets of every version, ascending
};

namespace {

constexpr int STRING_STEP = 1024;
constexpr int SECTION_STEP = 80;
constexpr int NAME_ROOM = 32;            // section name, at most 31 used
// 32 bytes of name, 2 of count and 2 of padding, after which the 4-byte entry offsets begin: entry
// 2 is at 36 + 4 * 2 = 44.
constexpr int SECTION_HEADER = 36;       // name, 16-bit count, padding
constexpr int MAX_COUNT = 32767;         // section and entry counts are 16-bit
constexpr int LINE_MAX_CHARS = 254;
// Loader::cond is indexed by depth up to this value, with slot 0 for lines outside conditions.
constexpr int MAX_DEPTH = 7;             // nested conditions
// For a stored parameter the limit covers the whole text, key and '=' included; for get_parameter
// it covers the expanded value alone.
constexpr std::size_t VALUE_MAX = 255;   // parameter text and resolved value
// A text may contain a reference that leads back to itself, which expands without growing; this
// count is what ends such a loop.
constexpr int MAX_REFERENCES = 1000;     // references resolved for one value

// Given to versions made while program mode is on, lines loaded from a file included; store
// therefore also checks that a version has no file before treating it as set by a call.
constexpr std::uint8_t FLAG_PROGRAM = 1;
constexpr std::uint8_t FLAG_HIDDEN = 2;

bool g_program_mode = true;
// Result buffer of get_parameter for values that contain '+'. The next such call overwrites it, so
// a caller that needs the value longer must copy it.
char g_value[VALUE_MAX + 1];

// Header stored directly before each version's text.
struct VersionHeader {
    std::int32_t file;   // string-pool offset of the path, -1: set by the program
    std::int32_t prev;   // text offset of the replaced version, -1: none
    std::uint16_t line;
    std::uint8_t flags;
    std::uint8_t zero;
};
// The offset arithmetic in header_of, put_header and add_version uses the literal 12, so the
// struct must keep this size.
static_assert(sizeof(VersionHeader) == 12);

bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Gives a copy, so a changed header takes effect once put_header writes it back. memcpy is used
// because a header follows texts of arbitrary length and its offset need not suit an int.
VersionHeader header_of(const msg_table* t, std::int32_t text) {
    VersionHeader h;
    std::memcpy(&h, t->strings->data + text - 12, sizeof h);
    return h;
}
void put_header(msg_table* t, std::int32_t text, const VersionHeader& h) {
    std::memcpy(t->strings->data + text - 12, &h, sizeof h);
}
const char* text_at(const msg_table* t, std::int32_t off) { return t->strings->data + off; }

int entry_count(const dyn_pool* sp) {
    std::int16_t n;
    std::memcpy(&n, sp->data + NAME_ROOM, sizeof n);
    return n;
}
void set_entry_count(dyn_pool* sp, int n) {
    std::int16_t v = static_cast<std::int16_t>(n);
    std::memcpy(sp->data + NAME_ROOM, &v, sizeof v);
}
// There is no range check here: j must be below entry_count.
std::int32_t entry_offset(const dyn_pool* sp, int j) {
    std::int32_t o;
    std::memcpy(&o, sp->data + SECTION_HEADER + 4 * j, sizeof o);
    return o;
}
void set_entry_offset(dyn_pool* sp, int j, std::int32_t o) {
    std::memcpy(sp->data + SECTION_HEADER + 4 * j, &o, sizeof o);
}

// Gives null for a null table as well as for an index out of range, so the public functions need
// just one test.
dyn_pool* section_at(const msg_table* t, int i) {
    if (!t || i < 0 || static_cast<std::size_t>(i) >= t->sections.size()) return nullptr;
    return t->sections[static_cast<std::size_t>(i)];
}

// Key of a parameter text: before the first '=', without surrounding blanks.
bool key_of(std::string_view text, std::string_view& key) {
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    std::size_t b = 0, e = eq;
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    // The key is a view into text and lives no longer than it does. " a b = 1" gives "a b": inner
    // blanks stay.
    key = text.substr(b, e - b);
    return true;
}
// Blanks after the '=' are dropped but trailing ones are kept; a text without '=' gives null.
const char* value_of(const char* text) {
    const char* p = std::strchr(text, '=');
    if (!p) return nullptr;
    ++p;
    while (*p && is_blank(*p)) ++p;
    return p;
}

// A new version in the string pool; its text offset, or -1.
std::int32_t add_version(msg_table* t, std::string_view text, std::int32_t file, std::int32_t prev, int line,
                         std::uint8_t flags) {
    // One block holds header, text and NUL: "a=1" takes 12 + 3 + 1 = 16 bytes, and its text offset
    // is the block's plus 12.
    std::int32_t o = dyn_alloc(t->strings, static_cast<std::int32_t>(12 + text.size() + 1));
    if (o < 0) return -1;
    std::int32_t txt = o + 12;
    VersionHeader h{file, prev, static_cast<std::uint16_t>(line), flags, 0};
    put_header(t, txt, h);
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(t->strings->data + txt, text.data(), text.size());
    t->strings->data[txt + static_cast<std::int32_t>(text.size())] = '\0';
    t->versions.push_back(txt);
    return txt;
}

int append_entry(msg_table* t, dyn_pool* sp, std::int32_t text) {
    int n = entry_count(sp);
    if (n >= MAX_COUNT) {
        report_error("Message table: too many entries in section [%s]", sp->data);
        return -1;
    }
    // Room for the offset is obtained before the count is raised, so a failure here leaves the
    // section with its former entries.
    std::int32_t o = dyn_alloc(sp, 4);
    if (o < 0) return -1;
    (void)t;
    set_entry_offset(sp, n, text);
    set_entry_count(sp, n + 1);
    return 0;
}

// Index of the first entry (hidden ones included) of the key, or -1.
int find_key(const msg_table* t, const dyn_pool* sp, std::string_view key, bool skip_hidden) {
    int n = entry_count(sp);
    for (int j = 0; j < n; ++j) {
        std::int32_t o = entry_offset(sp, j);
        // The test looks at the entry's current version. Readers skip hidden entries, while
        // store_parameter includes them, so setting a hidden key adds a version without the hidden
        // flag and the parameter becomes visible again.
        if (skip_hidden && (header_of(t, o).flags & FLAG_HIDDEN)) continue;
        std::string_view k;
        if (key_of(text_at(t, o), k) && k == key) return j;
    }
    return -1;
}

// Stops at the first character that is not a hex digit, the NUL included, so a short string is not
// read past its end. "0000001C" gives 28.
bool hex8(const char* p, std::int32_t& value) {
    std::uint32_t v = 0;
    for (int k = 0; k < 8; ++k) {
        char c = p[k];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    value = static_cast<std::int32_t>(v);
    return true;
}
// "+(XXXXXXXX)" at p: its offset.
bool reference_at(const char* p, std::int32_t& off) {
    // The tests run left to right, each needing the one before, which keeps the reading inside a
    // terminated string. A full reference is 11 characters long.
    return p[0] == '+' && p[1] == '(' && hex8(p + 2, off) && p[10] == ')';
}

bool is_version(const msg_table* t, std::int32_t off) {
    return std::binary_search(t->versions.begin(), t->versions.end(), off);
}

// The new version of an entry: each single '+' of the value becomes a
// reference to the version it replaces. False when the result is too long.
bool with_references(std::string_view text, std::int32_t current, std::string& out) {
    out.clear();
    std::size_t eq = text.find('=');
    std::size_t i = 0;
    // The key part up to and including '=' is copied unchanged, so a '+' in a key is not taken for
    // a reference.
    for (; i <= eq && i < text.size(); ++i) out += text[i];
    char ref[16];
    std::snprintf(ref, sizeof ref, "+(%08X)", static_cast<unsigned>(current));
    while (i < text.size()) {
        if (text[i] == '+') {
            if (i + 1 < text.size() && text[i + 1] == '+') {
                out += "++";
                i += 2;
                continue;
            }
            out += ref;
            ++i;
            continue;
        }
        out += text[i++];
    }
    // Each single '+' adds 10 characters, so a text that fits as a new entry can be too long as a
    // new version.
    return out.size() <= VALUE_MAX;
}

// Stores a parameter: a new entry, or a new version of the entry of its key.
// 0, -1 (no memory, too long), -2 (no '='): messages are the caller's.
int store_parameter(msg_table* t, dyn_pool* sp, std::string_view text, std::int32_t file, int line) {
    std::size_t b = 0;
    while (b < text.size() && is_blank(text[b])) ++b;
    text.remove_prefix(b);
    std::string_view key;
    if (!key_of(text, key)) return -2;
    std::uint8_t flags = g_program_mode ? FLAG_PROGRAM : 0;
    int j = find_key(t, sp, key, false);
    if (j < 0) {
        // A new key has no earlier version, so its text is stored as given, without turning '+'
        // into a reference.
        if (text.size() > VALUE_MAX) return -3;
        std::int32_t o = add_version(t, text, file, -1, line, flags);
        if (o < 0) return -1;
        return append_entry(t, sp, o);
    }
    std::int32_t cur = entry_offset(sp, j);
    static std::string built;
    if (!with_references(text, cur, built)) return -3;
    std::int32_t o = add_version(t, built, file, cur, line, flags);
    if (o < 0) return -1;
    // The entry is switched over after the new version is stored, so when memory runs out the
    // former version stays current.
    set_entry_offset(sp, j, o);
    return 0;
}

std::string origin_of(const msg_table* t, std::int32_t text) {
    VersionHeader h = header_of(t, text);
    if (h.file < 0) return "set by program";
    char buf[32];
    std::snprintf(buf, sizeof buf, "' line %d", h.line);
    return std::string("from '") + text_at(t, h.file) + buf;
}

// ---------------------------------------------------------------- loading

struct Loader {
    msg_table* t = nullptr;
    std::string path;
    // String-pool offset of the path, shared by every version this load adds.
    std::int32_t file = -1;
    int line = 0;
    // True when loading into an existing table: sections are then found by name and lines must be
    // parameters. Otherwise each line becomes a new entry.
    bool merge = false;
    bool failed = false;
    int depth = 0;
    // One truth value per nesting level. The initializer sets slot 0 alone to true, which makes
    // lines outside conditions active.
    bool cond[MAX_DEPTH + 2] = {true};
    dyn_pool* current = nullptr;
    std::FILE* f = nullptr;
};

// Chooses between two wordings of the fatal reports; the control flow after a report is the same
// for both.
bool older_texts() { return plat::library_form() != plat::LibraryForm::Current; }

// The fatal report of a load; the load fails.
void load_fatal(Loader& L, int line, const char* message) {
    report_fatal("load_messages: file '%s', line %d : %s", L.path.c_str(), line, message);
    L.failed = true;
}

// One line of at most 254 characters (a longer one is read in pieces); the
// line end (LF, CR LF) is not kept. False at the end of the file. A piece of
// the full length followed by its line end ends the line there, CR LF as
// well as LF, so that no empty line is counted after it.
bool read_line(std::FILE* f, char* buf) {
    int n = 0;
    int c = 0;
    bool any = false;
    bool ended = false;
    while (n < LINE_MAX_CHARS && (c = std::fgetc(f)) != EOF) {
        // Set even for a bare line end, which is how an empty line differs from the end of the
        // file.
        any = true;
        if (c == '\n') {
            ended = true;
            break;
        }
        buf[n++] = static_cast<char>(c);
    }
    // The buffer is full but the line end may still be waiting, so it is looked for here. C
    // guarantees one character of push-back, which is why a CR and the character after it cannot
    // both be returned.
    if (!ended && n == LINE_MAX_CHARS) {
        int d = std::fgetc(f);
        if (d == '\r') {
            int e = std::fgetc(f);
            // A lone CR there (not a line end) is passed over: it would only
            // lead the next piece as a blank.
            if (e != '\n' && e != EOF) std::ungetc(e, f);
        } else if (d != '\n' && d != EOF) {
            std::ungetc(d, f);
        }
    }
    buf[n] = '\0';
    if (n > 0 && buf[n - 1] == '\r') buf[n - 1] = '\0';
    return any;
}

// Skips the lines of a false branch (L.failed at a premature end).
void skip_branch(Loader& L, char* buf) {
    int nesting = 0;
    for (;;) {
        ++L.line;
        if (!read_line(L.f, buf)) {
            --L.line;  // the last line there is
            if (older_texts())
                report_fatal("load_messages: file '%s', line %d '/if' without '/endif'\n", L.path.c_str(), L.line);
            else
                load_fatal(L, L.line, "'/if' without '/endif'");
            L.failed = true;
            return;
        }
        const char* p = buf;
        while (*p && is_blank(*p)) ++p;
        if (std::strncmp(p, "/if", 3) == 0) {
            ++nesting;
        } else if (std::strncmp(p, "/else", 5) == 0) {
            if (nesting == 0) {
                // The matching "/else" makes this level active, and the main loop goes on reading
                // at the line after it.
                L.cond[L.depth] = true;
                return;
            }
        } else if (std::strncmp(p, "/endif", 6) == 0) {
            if (nesting == 0) {
                // The enclosing level is active, since the "/if" would not have been read
                // otherwise, so normal reading resumes.
                --L.depth;
                return;
            }
            --nesting;
        }
    }
}

// Bytes from 128 up also end a variable name. The cast is needed because plain char may be signed,
// which would make those bytes negative.
bool word_end(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u <= 32 || u >= 128;
}

void directive(Loader& L, const char* line) {
    const char* d = line + 1;
    if (std::strncmp(d, "if", 2) == 0) {
        // Checked before depth is raised, so the index into cond does not go past MAX_DEPTH.
        if (L.depth + 1 > MAX_DEPTH) {
            if (older_texts())
                report_fatal("load_messages: file '%s' line %d, too many nested conditions: %s\n", L.path.c_str(),
                             L.line, line);
            else {
                std::string m = std::string("too many nested conditions: ") + line;
                load_fatal(L, L.line, m.c_str());
            }
            L.failed = true;
            return;
        }
        ++L.depth;
        std::string s(d + 2);
        std::size_t b = 0;
        while (b < s.size() && is_blank(s[b])) ++b;
        // From "/if (LANG == en)" the closing bracket goes here and the opening one just below,
        // leaving "LANG == en": name "LANG", operator "==", operand "en". An operand therefore
        // cannot end in ')' or '}'.
        std::size_t e = s.size();
        while (e > b && (is_blank(s[e - 1]) || s[e - 1] == ')' || s[e - 1] == '}')) --e;
        if (b < e && (s[b] == '{' || s[b] == '(')) ++b;
        s = s.substr(b, e - b);
        std::size_t ne = 0;
        while (ne < s.size() && !word_end(s[ne])) ++ne;
        std::string name = s.substr(0, ne);
        std::size_t r = ne;
        while (r < s.size() && is_blank(s[r])) ++r;
        const char* value = getvar(name);
        // A missing variable makes the condition false, for "!=" too. "/if NAME" alone is a quiet
        // test of existence, so the error is reported just when a comparison follows.
        if (!value) {
            if (r < s.size())
                report_error("load_messages: file '%s' line %d, unknown variable : %s\n", L.path.c_str(), L.line,
                             line);
            L.cond[L.depth] = false;
            return;
        }
        if (r >= s.size()) {
            L.cond[L.depth] = true;
            return;
        }
        std::string v(value);  // the value may live in a buffer that moves
        std::size_t oe = r;
        while (oe < s.size() && !is_blank(s[oe])) ++oe;
        std::string op = s.substr(r, oe - r);
        while (oe < s.size() && is_blank(s[oe])) ++oe;
        std::string operand = s.substr(oe);
        if (op == "==") {
            L.cond[L.depth] = v == operand;
        } else if (op == "!=") {
            L.cond[L.depth] = v != operand;
        } else {
            if (older_texts())
                report_fatal("load_messages: file '%s' line %d, invalid condition: %s\n", L.path.c_str(), L.line,
                             line);
            else {
                std::string m = std::string("invalid condition: ") + line;
                load_fatal(L, L.line, m.c_str());
            }
            L.failed = true;
        }
        return;
    }
    if (std::strncmp(d, "else", 4) == 0) {
        if (L.depth == 0) {
            if (older_texts())
                report_fatal("load_messages: file '%s', line %d: '/else' without '/if'\n", L.path.c_str(), L.line);
            else
                load_fatal(L, L.line, "'/else' without '/if'");
            L.failed = true;
            return;
        }
        // Directives are reached in active branches, so this turns the level off, and the main
        // loop then skips to the matching "/endif".
        L.cond[L.depth] = !L.cond[L.depth];
        return;
    }
    if (std::strncmp(d, "endif", 5) == 0) {
        if (L.depth == 0) {
            if (older_texts())
                report_fatal("load_messages: file '%s', line %d: '/endif' without '/if'\n", L.path.c_str(), L.line);
            else
                load_fatal(L, L.line, "'/endif' without '/if'");
            L.failed = true;
            return;
        }
        --L.depth;
        return;
    }
    if (older_texts())
        report_fatal("load_messages: file '%s', line %d: Unknown keyword : '/%s'\n", L.path.c_str(), L.line, d);
    else {
        std::string m = std::string("Unknown keyword : '/") + d + "'";
        load_fatal(L, L.line, m.c_str());
    }
    L.failed = true;
}

// Does not look for a section of the same name; when two exist, find_section gives the first.
dyn_pool* new_section(msg_table* t, std::string_view name) {
    if (t->sections.size() >= static_cast<std::size_t>(MAX_COUNT)) {
        error_hook("Message table: too many sections");
        return nullptr;
    }
    dyn_pool* sp = dyn_create(SECTION_STEP);
    if (!sp) return nullptr;
    if (dyn_alloc(sp, SECTION_HEADER - 2) < 0) {
        dyn_free(sp);
        return nullptr;
    }
    std::memset(sp->data, 0, SECTION_HEADER);
    // Longer names are cut to 31 bytes, and the zeroed header supplies the NUL as well as an entry
    // count of 0.
    std::size_t n = std::min<std::size_t>(name.size(), NAME_ROOM - 1);
    std::memcpy(sp->data, name.data(), n);
    t->sections.push_back(sp);
    return sp;
}

void one_line(Loader& L, char* buf) {
    // Comments: "##" is one '#', a single '#' ends the line.
    std::size_t n = std::strlen(buf);
    for (std::size_t i = 0; i < n; ++i) {
        if (buf[i] != '#') continue;
        if (i + 1 < n && buf[i + 1] == '#') {
            // Closes the gap over the second '#', moving the NUL along; the loop then steps past
            // the kept one. "a=1##2 # x" ends up as "a=1#2".
            std::memmove(buf + i + 1, buf + i + 2, n - i - 1);
            --n;
            continue;
        }
        buf[i] = '\0';
        n = i;
        break;
    }
    while (n > 0 && is_blank(buf[n - 1])) buf[--n] = '\0';
    const char* p = buf;
    while (*p && is_blank(*p)) ++p;
    if (!*p) return;

    // A line starting with "//" is not a directive: it goes on as ordinary text, with both
    // slashes.
    if (p[0] == '/' && p[1] != '/') {
        directive(L, p);
        return;
    }
    if (p[0] == '[') {
        const char* s = p + 1;
        const char* e = std::strchr(s, ']');
        // Without a closing ']' the rest of the line is the name.
        std::string_view name(s, e ? static_cast<std::size_t>(e - s) : std::strlen(s));
        // Cut the same way as in new_section, so a long name in a merged file matches the section
        // stored under its first 31 characters.
        if (name.size() > NAME_ROOM - 1) name = name.substr(0, NAME_ROOM - 1);
        dyn_pool* sp = nullptr;
        if (L.merge) {
            int i = find_section(L.t, name);
            if (i >= 0) sp = L.t->sections[static_cast<std::size_t>(i)];
        }
        if (!sp) sp = new_section(L.t, name);
        if (!sp) {
            L.failed = true;
            return;
        }
        L.current = sp;
        return;
    }
    // Text before the first section header has nowhere to go and is ignored.
    if (!L.current) return;
    if (!L.merge) {
        std::uint8_t flags = g_program_mode ? FLAG_PROGRAM : 0;
        // On a fresh load buf is stored, not p, so leading blanks survive. Neither '=' nor a
        // unique key is required here; of two equal keys find_key returns the first.
        std::int32_t o = add_version(L.t, buf, L.file, -1, L.line, flags);
        if (o < 0 || append_entry(L.t, L.current, o) < 0) L.failed = true;
        return;
    }
    int r = store_parameter(L.t, L.current, buf, L.file, L.line);
    if (r == -2) {
        report_error("load_messages: file '%s', trying to modify a non-parameter message: [%s] %s\n",
                     L.path.c_str(), L.current->data, p);
    } else if (r == -3) {
        report_error("load_messages: file '%s', line %d : parameter too long: [%s] %s\n", L.path.c_str(), L.line,
                     L.current->data, p);
    }
    // One rejected line makes the whole load fail, including lines already merged.
    if (r != 0) L.failed = true;
}

void shrink_all(msg_table* t) {
    dyn_shrink(t->strings);
    for (dyn_pool* sp : t->sections) dyn_shrink(sp);
}

// Reduces each reference of a stored text to '+' for writing.
void write_text(std::FILE* f, const char* text) {
    for (const char* p = text; *p;) {
        std::int32_t off;
        // Tested first so that in "++(0000001C)" the second plus is not mistaken for the start of
        // a reference.
        if (p[0] == '+' && p[1] == '+') {
            std::fputs("++", f);
            p += 2;
        } else if (reference_at(p, off)) {
            std::fputc('+', f);
            p += 11;
        } else {
            std::fputc(*p++, f);
        }
    }
    std::fputc('\n', f);
}

std::string temporary_path(std::string_view target) {
    // The temporary file goes beside the target, whichever separator the
    // target was written with, so that the final rename stays in one
    // directory.
    std::size_t s = target.find_last_of("\\/");
    if (s == std::string_view::npos) return "messages.tmp";
    return std::string(target.substr(0, s + 1)) + "messages.tmp";
}

// With file_only false the current version of each entry is written, hidden ones included. With it
// true, just what belongs to the target file is written.
int store(msg_table* t, std::string_view path, bool file_only) {
    if (!t) return -1;
    std::string target(path);
    std::string tmp = temporary_path(target);
    std::FILE* f = plat::open_file(tmp, "wb");
    if (!f) {
        report_fatal("Store messages : error opening file '%s'", tmp.c_str());
        return -1;
    }
    // The path is put in the pool up front, so that versions written for this file can be linked
    // to it afterwards.
    std::int32_t file = dyn_strdup(t->strings, target.c_str());
    if (file < 0) {
        std::fclose(f);
        plat::remove_file(tmp);
        return -1;
    }
    int line = 1;
    for (dyn_pool* sp : t->sections) {
        bool header = false;
        // Writes the header at most once per section. In file_only mode it waits for the first
        // chosen entry, so sections with nothing for this file leave no trace.
        auto section_line = [&]() {
            if (header) return;
            std::fprintf(f, "[%s]\n", sp->data);
            ++line;
            header = true;
        };
        if (!file_only) section_line();
        int n = entry_count(sp);
        for (int j = 0; j < n; ++j) {
            std::int32_t cur = entry_offset(sp, j);
            std::int32_t chosen = -1;
            VersionHeader h = header_of(t, cur);
            if (!file_only) {
                chosen = cur;
            } else if (h.file < 0 && (h.flags & FLAG_PROGRAM) && !(h.flags & FLAG_HIDDEN)) {
                chosen = cur;
            } else {
                // Goes from newest to oldest and takes the target's latest visible version. If
                // b.txt overrode a value from a.txt, storing a.txt still writes the a.txt value.
                for (std::int32_t v = cur; v >= 0; v = header_of(t, v).prev) {
                    VersionHeader vh = header_of(t, v);
                    if (vh.file < 0 || (vh.flags & FLAG_HIDDEN)) continue;
                    // Paths are compared as plain strings, so the target must be spelled as it was
                    // when loaded.
                    if (target == text_at(t, vh.file)) {
                        chosen = v;
                        break;
                    }
                }
            }
            if (chosen < 0) continue;
            section_line();
            write_text(f, text_at(t, chosen));
            VersionHeader ch = header_of(t, chosen);
            ch.line = static_cast<std::uint16_t>(line);
            // A version set by a call now counts as coming from the target, and later file-only
            // stores find it by its path.
            if (file_only) ch.file = file;
            put_header(t, chosen, ch);
            ++line;
        }
    }
    bool ok = std::ferror(f) == 0;
    // Buffered output can still fail when it is flushed on closing, so both ferror and fclose
    // decide the result.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        // Keep the target as it was rather than replace it by a partial file.
        plat::remove_file(tmp);
        return -1;
    }
    // The target is removed first because the C standard leaves renaming onto an existing file to
    // the implementation.
    if (plat::exists(target)) plat::remove_file(target);
    return plat::rename_file(tmp, target) == 0 ? 0 : -1;
}

} // namespace

// ---------------------------------------------------------------- public

msg_table* new_messages() {
    msg_table* t = new (std::nothrow) msg_table;
    if (!t) return nullptr;
    t->strings = dyn_create(STRING_STEP);
    if (!t->strings) {
        delete t;
        return nullptr;
    }
    return t;
}

// A null table asks for a new one, otherwise the file is merged into the given table. If the file
// cannot be opened, the table comes back unchanged, null included.
msg_table* load_messages(msg_table* table, std::string_view path) {
    Loader L;
    L.path = std::string(path);
    L.f = plat::open_file(L.path, "rb");
    if (!L.f) {
        // The existence test splits on '\' only: the path is given to it in
        // that form whatever separators the caller wrote.
        if (file_exists(normalize_separators(L.path))) {
            if (older_texts())
                report_fatal("load_messages: Error opening file '%s', currently used ?", L.path.c_str());
            else
                load_fatal(L, 0, "Error opening file - currently used?");
        }
        return table;
    }
    L.merge = table != nullptr;
    L.t = table ? table : new_messages();
    if (!L.t) {
        std::fclose(L.f);
        return nullptr;
    }
    L.file = dyn_strdup(L.t->strings, L.path.c_str());
    if (L.file < 0) L.failed = true;
    L.cond[0] = true;
    char buf[LINE_MAX_CHARS + 2];
    while (!L.failed) {
        // Checked before each read, so lines of a false branch do not reach one_line. skip_branch
        // returns with an active level or with failed set, so the loop makes progress.
        if (!L.cond[L.depth]) {
            skip_branch(L, buf);
            continue;
        }
        ++L.line;
        if (!read_line(L.f, buf)) {
            --L.line;
            break;
        }
        one_line(L, buf);
    }
    std::fclose(L.f);
    // Finds an open "/if" whose branch was active at the end of the file; a false branch has
    // already been reported by skip_branch.
    if (!L.failed && L.depth > 0) {
        if (older_texts())
            report_fatal("load_messages: file '%s': '/if' without '/endif' at end of file.\n", L.path.c_str());
        else
            load_fatal(L, -1, "'/if' without '/endif' at end of file.");
        L.failed = true;
    }
    if (L.failed) {
        // A failed load frees the table even when the caller passed it in; after a null result the
        // old pointer must not be used.
        free_messages(L.t);
        if (older_texts())
            report_fatal("fatal error loading file %s\n", L.path.c_str());
        else
            load_fatal(L, 0, "Error loading file.");
        return nullptr;
    }
    shrink_all(L.t);
    return L.t;
}

// An exact, case-sensitive comparison with the stored names. The name is not cut here, so one
// longer than 31 characters finds nothing.
int find_section(const msg_table* table, std::string_view name) {
    if (!table) return -1;
    for (std::size_t i = 0; i < table->sections.size(); ++i)
        if (name == std::string_view(table->sections[i]->data)) return static_cast<int>(i);
    return -1;
}

const char* section_name(const msg_table* table, int i) {
    dyn_pool* sp = section_at(table, i);
    return sp ? sp->data : nullptr;
}

int section_count(const msg_table* table) { return table ? static_cast<int>(table->sections.size()) : 0; }

int message_count(const msg_table* table, int i) {
    dyn_pool* sp = section_at(table, i);
    // -1 tells a missing section from an empty one, which gives 0.
    return sp ? entry_count(sp) : -1;
}

const char* get_message(const msg_table* table, int i, int j) {
    dyn_pool* sp = section_at(table, i);
    if (!sp || j < 0 || j >= entry_count(sp)) return nullptr;
    std::int32_t o = entry_offset(sp, j);
    // A hidden entry keeps its index and reads as "", while null means there is no such entry.
    // References in the text are returned unexpanded.
    if (header_of(table, o).flags & FLAG_HIDDEN) return "";
    return text_at(table, o);
}

const char* get_parameter(const msg_table* table, int i, std::string_view key) {
    dyn_pool* sp = section_at(table, i);
    if (!sp) return nullptr;
    int j = find_key(table, sp, key, true);
    if (j < 0) return nullptr;
    std::int32_t cur = entry_offset(sp, j);
    const char* entry = text_at(table, cur);
    const char* value = value_of(entry);
    // Without a '+' the result points straight into the table; otherwise it is built in work and
    // returned in g_value. value is not null here, since find_key matches entries with '=' alone.
    if (!std::strchr(value, '+')) return value;

    static std::string work;
    work.assign(value);
    int references = 0;
    std::size_t k = 0;
    while (k < work.size()) {
        if (work[k] != '+') {
            ++k;
            continue;
        }
        if (k + 1 < work.size() && work[k + 1] == '+') {
            // "++" shrinks to one literal '+', and the step past it keeps it from being read as a
            // reference.
            work.erase(k, 1);
            ++k;
            continue;
        }
        if (++references > MAX_REFERENCES) break;
        std::string trace = std::string("   - ") + entry + " ";
        std::string origin;
        message_origin(origin, table, entry);
        trace_hook((trace + origin).c_str());
        std::int32_t off;
        const char* v = nullptr;
        // Checking the offset against the version index keeps a reference typed by hand from
        // reading at an arbitrary place in the pool.
        if (reference_at(work.c_str() + k, off) && is_version(table, off)) v = value_of(text_at(table, off));
        if (v) {
            char head[32];
            std::snprintf(head, sizeof head, "   %08X -> ", static_cast<unsigned>(off));
            trace_hook((std::string(head) + text_at(table, off) + " " + origin_of(table, off)).c_str());
            // k stays where it is, so references inside the inserted value are expanded in turn.
            // If the version at 0000001C is "p=a", then "p=+(0000001C);b" gives "a;b".
            work.replace(k, 11, v);
        } else {
            work.replace(k, 1, "$(KVXNULL)");
            // The marker is 10 characters long; stepping over it leaves whatever followed the '+'
            // to be scanned as text.
            k += 10;
        }
        // Stops runaway growth at 1020 characters. The final limit is applied after the loop,
        // because a longer intermediate text can still shrink as "++" is reduced.
        if (work.size() > VALUE_MAX * 4) break;
    }
    if (references > MAX_REFERENCES || work.size() > VALUE_MAX) {
        report_error("get_parameter : value too long: [%s] %s", sp->data, entry);
        return nullptr;
    }
    std::memcpy(g_value, work.c_str(), work.size() + 1);
    return g_value;
}

// Accepts an address anywhere inside a stored text, its NUL included, and works for replaced
// versions too. A value returned in g_value lies outside the pool and gives -1.
int message_origin(std::string& out, const msg_table* table, const char* text) {
    out.clear();
    if (!table || !text || table->versions.empty()) return -1;
    const char* base = table->strings->data;
    if (text < base || text >= base + table->strings->used) return -1;
    std::int32_t at = static_cast<std::int32_t>(text - base);
    auto it = std::upper_bound(table->versions.begin(), table->versions.end(), at);
    if (it == table->versions.begin()) return -1;
    // The last version starting at or before the address is the candidate. The length test then
    // rejects addresses beyond its NUL: "a=1" at offset 12 covers 12 to 15.
    std::int32_t v = *(it - 1);
    if (at > v + static_cast<std::int32_t>(std::strlen(base + v))) return -1;
    out = origin_of(table, v);
    return 0;
}

int add_section(msg_table* table, std::string_view name) {
    if (!table) return -1;
    if (!new_section(table, name)) return -1;
    return static_cast<int>(table->sections.size()) - 1;
}

int set_parameter(msg_table* table, int i, std::string_view text) {
    dyn_pool* sp = section_at(table, i);
    if (!sp) return -1;
    // File -1 is what makes origin_of say "set by program".
    int r = store_parameter(table, sp, text, -1, 0);
    if (r == -2) {
        std::string_view t = text;
        while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
        report_error("set_parameter : The program is trying to modify a non-parameter message: [%s] %.*s\n",
                     sp->data, static_cast<int>(t.size()), t.data());
    } else if (r == -3) {
        report_error("set_parameter : parameter too long: [%s] %.*s", sp->data, static_cast<int>(text.size()),
                     text.data());
    }
    return r == 0 ? 0 : -1;
}

int set_message(msg_table* table, int i, int j, std::string_view text) {
    dyn_pool* sp = section_at(table, i);
    if (!sp || j < 0) return -1;
    std::uint8_t flags = g_program_mode ? FLAG_PROGRAM : 0;
    // Tested before the filling loop; otherwise an index of 40000 would add thousands of
    // placeholders before failing.
    if (j >= MAX_COUNT) {
        report_error("Message table: too many entries in section [%s]", sp->data);
        return -1;
    }
    // Entries must be contiguous, so gaps are filled: with 2 entries, setting index 4 creates
    // placeholders 2 and 3 first.
    while (entry_count(sp) < j) {
        std::int32_t o = add_version(table, "undefined message", -1, -1, 0, flags);
        if (o < 0 || append_entry(table, sp, o) < 0) return -1;
    }
    if (j == entry_count(sp)) {
        std::int32_t o = add_version(table, text, -1, -1, 0, flags);
        if (o < 0) return -1;
        return append_entry(table, sp, o);
    }
    std::int32_t cur = entry_offset(sp, j);
    // The replaced text stays reachable through prev, but unlike store_parameter no '+' is turned
    // into a reference.
    std::int32_t o = add_version(table, text, -1, cur, 0, flags);
    if (o < 0) return -1;
    set_entry_offset(sp, j, o);
    return 0;
}

int hide_parameter(msg_table* table, int i, std::string_view key_text) {
    dyn_pool* sp = section_at(table, i);
    if (!sp) return -1;
    std::string_view key;
    // Both "key=value" and a bare key are accepted; the bare form is trimmed here in the same way
    // as key_of does it.
    if (!key_of(key_text, key)) {
        key = key_text;
        while (!key.empty() && is_blank(key.front())) key.remove_prefix(1);
        while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
    }
    bool found = false;
    int n = entry_count(sp);
    // Every entry of the key is visited, since hiding the first alone would let find_key return a
    // later duplicate.
    for (int j = 0; j < n; ++j) {
        std::int32_t o = entry_offset(sp, j);
        std::string_view k;
        if (!key_of(text_at(table, o), k) || k != key) continue;
        found = true;
        // Older versions are marked too, so a file-only store, which searches the chain, does not
        // bring one back.
        for (std::int32_t v = o; v >= 0;) {
            VersionHeader h = header_of(table, v);
            h.flags |= FLAG_HIDDEN;
            put_header(table, v, h);
            v = h.prev;
        }
    }
    return found ? 0 : -2;
}

// Returns the former setting so that a caller can restore it. It affects versions created
// afterwards, not those already stored.
int set_program_mode(int flag) {
    int old = g_program_mode ? 1 : 0;
    g_program_mode = flag != 0;
    return old;
}

int store_messages(msg_table* table, std::string_view path) { return store(table, path, false); }

int store_file_messages(msg_table* table, std::string_view path) { return store(table, path, true); }

int free_messages(msg_table* table) {
    if (!table) return 0;
    // Sections and strings are separate pools the table owns, so they must go before the table
    // that holds their pointers. Texts obtained from the table end with it.
    for (dyn_pool* sp : table->sections) dyn_free(sp);
    dyn_free(table->strings);
    delete table;
    return 0;
}

// Works in place because the result is never longer than the source, so w cannot overtake r. A
// backslash before any character but 'n' is copied as it is.
void unescape_text(char* text) {
    if (!text) return;
    char* w = text;
    for (const char* r = text; *r;) {
        if (r[0] == '\\' && r[1] == 'n') {
            *w++ = '\n';
            r += 2;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
}

void unescape_messages(msg_table* table) {
    if (!table) return;
    for (dyn_pool* sp : table->sections) {
        int n = entry_count(sp);
        // Changes the current version of each entry; replaced versions keep their text. Texts can
        // only shrink, so the stored offsets remain valid.
        for (int j = 0; j < n; ++j) unescape_text(table->strings->data + entry_offset(sp, j));
    }
}

} // namespace svc
