/*
 * Expands $ and ? references in texts and looks up the files they lead to, over zero-terminated
 * buffers and blank-padded fields alike. expand_level walks a text and hands each reference to
 * one_reference, which fetches the value and calls expand_level again when that value holds
 * references itself. The result grows in a private string and reaches the field once the expansion
 * has come through. The path functions then tidy separators, and the searches split a name into
 * list and file part first. A directory listing travels in an integer handle from wdir_open to its
 * end or to wdir_close.
 */
#include "services/expand.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "services/directory.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"
#include "services/status.hpp"

namespace svc {

namespace {

// A value that refers to itself, directly or through others, would be
// expanded without end: nesting stops here with a syntax error.
constexpr int MAX_NESTING = 20;
// A list may have 384 characters before expansion and 767 after it, because an expansion leaves
// one place of its field free.
constexpr std::size_t NAME_LIMIT = 384;      // path expressions
constexpr std::size_t FIND_LIMIT = 382;      // plain find_file
constexpr std::size_t LIST_FIELD = 768;      // an expanded directory list
constexpr std::size_t SHORT_FIELD = 128;     // wfile_exists, wdir_open

// Control characters count as blanks too. The cast keeps bytes from 128 up from comparing as
// negative numbers and passing the test.
bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool is_sep(char c) { return c == '/' || c == '\\'; }

// Messages showing a text use a shortened form for long texts.
void say(message_hook hook, const char* short_fmt, const char* long_fmt, const std::string& text) {
    const char* fmt = text.size() > 80 ? long_fmt : short_fmt;
    // The first call only measures, the second writes. The closing zero lands on the string's own
    // terminator, hence size() + 1.
    int n = std::snprintf(nullptr, 0, fmt, text.c_str());
    std::string m(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(m.data(), m.size() + 1, fmt, text.c_str());
    hook(m.c_str());
}
void syntax_error(const std::string& text) {
    say(trace_hook, " expchaine(%s) : syntax error !", " expchaine(%80s...) : syntax error !", text);
}

// One object serves the whole nesting of an expansion, so a name missing deep inside a value still
// shows in the status of the outermost call.
struct Expansion {
    bool undefined = false;
};

int expand_level(std::string_view src, std::string& out, std::size_t limit, int level, Expansion& x);

// Name of a reference starting at src[i] ('$' or '?'); i is moved past it.
// False on a missing closing bracket.
bool reference_name(std::string_view src, std::size_t& i, std::string& name, const char* stops) {
    // For "$(CFG)x" with i = 0 the bracket is at 1 and its partner at 5: the name is "CFG" and i
    // becomes 6, the 'x'. The first closing bracket ends the name, so brackets do not nest.
    std::size_t k = i + 1;
    if (k < src.size() && (src[k] == '(' || src[k] == '{')) {
        char close = src[k] == '(' ? ')' : '}';
        std::size_t e = src.find(close, k + 1);
        if (e == std::string_view::npos) return false;
        name.assign(src.substr(k + 1, e - k - 1));
        i = e + 1;
        return true;
    }
    // strchr also finds the terminator of stops, so a zero byte in the text ends a name as well.
    // The stop character itself is left for the caller to copy.
    std::size_t e = k;
    while (e < src.size() && !std::strchr(stops, src[e])) ++e;
    name.assign(src.substr(k, e - k));
    i = e;
    return true;
}

// Appends the value of one reference to out. An unknown name is no failure here: it is reported,
// noted in x and replaced by a substitute, and the expansion goes on.
int one_reference(const std::string& text, bool variable, const std::string& name, std::string& out,
                  std::size_t limit, int level, Expansion& x) {
    const char* raw = variable ? getvar(name) : getpath(name);
    std::string value;
    if (raw) {
        // Copied at once, since the text from getvar lasts only until the next call, and nested
        // references make such calls.
        value = raw;
        std::string origin;
        if (variable) var_origin(origin, name, raw);
        else path_origin(origin, name, raw);
        if (value.size() > 80)
            report_trace("  - %s = '%80s...' %s", name.c_str(), value.c_str(), origin.c_str());
        else
            report_trace("  - %s = '%s' %s", name.c_str(), value.c_str(), origin.c_str());
    } else {
        if (variable) report_error("Undefined variable : '$%s'", name.c_str());
        else report_error("Undefined path : '?%s'", name.c_str());
        x.undefined = true;
        // KVXNULL is a pattern whose first '$' takes the name: "<$>" with name FOO gives "<FOO>".
        // Any '$' or '?' left in it is expanded below like that of an ordinary value. Without the
        // variable the substitute is "Undefined_FOO".
        const char* null_value = getvar("KVXNULL");
        if (null_value) {
            value = null_value;
            std::size_t d = value.find('$');
            if (d != std::string::npos) value.replace(d, 1, name);
        } else {
            value = "Undefined_" + name;
        }
    }
    // The value must fit as written, before its own references are expanded, even if the expansion
    // would be shorter.
    std::size_t room = limit > out.size() ? limit - out.size() : 0;
    if (value.size() > room) {
        if (variable)
            say(trace_hook, " expchaine(%s) : buffer is too small !", " expchaine(%80s...) : buffer is too small !",
                text);
        else
            say(error_hook, " expchaine(%s) : buffer too small !", " expchaine(%80s...) : buffer too small !", text);
        return ST_NO_FIT;
    }
    if (value.find_first_of("$?") != std::string::npos) {
        // Expanded as a field of the room left: at most room - 1 characters.
        std::size_t vn = value.size();
        while (vn > 0 && trailing_blank(value[vn - 1])) --vn;
        std::string nested;
        // With 10 places left the nested text may have 9 characters. Passing x on lets undefined
        // names inside the value count for the whole text.
        int st = expand_level(std::string_view(value).substr(0, vn), nested, room > 0 ? room - 1 : 0, level + 1, x);
        if (st != ST_OK) return st;
        // Trailing blanks are cut from nested results only: with A = "$B" and B = "dir  ", "$A/x"
        // gives "dir/x", while a value without references goes in as it is.
        std::size_t keep = nested.size();
        while (keep > 0 && trailing_blank(nested[keep - 1])) --keep;
        if (keep == 0 && room > 0) {
            // The field keeps one character at least.
            nested.assign(1, nested.empty() ? ' ' : nested[0]);
            keep = 1;
        }
        nested.resize(keep);
        if (!variable && nested.size() > room) {
            say(error_hook, " expchaine(%s) : buffer too small !", " expchaine(%80s...) : buffer too small !", text);
            return ST_NO_FIT;
        }
        value.swap(nested);
    }
    out += value;
    return ST_OK;
}

// Expands src, appending to out, which may grow to limit characters.
// Returns 0, -31, -32 or -41; undefined references are noted in x.
int expand_level(std::string_view src, std::string& out, std::size_t limit, int level, Expansion& x) {
    // The messages need a zero-terminated text, which a view does not promise.
    std::string text(src);
    // Level 0 is the caller's text, so values can nest 20 deep. With A = "$A" the call at level 21
    // fails, and its status is handed up through the levels.
    if (level > MAX_NESTING) {
        syntax_error(text);
        return ST_SYNTAX;
    }
    std::string name;
    std::size_t i = 0;
    while (i < src.size()) {
        char c = src[i];
        if (c != '$' && c != '?') {
            if (out.size() >= limit) return ST_NO_FIT;
            out += c;
            ++i;
            continue;
        }
        // This test must come before the reference: "$$HOME" is a literal "$HOME", not an empty
        // name followed by a variable.
        if (i + 1 < src.size() && src[i + 1] == c) {
            if (out.size() >= limit) {
                if (c == '$') {
                    int w = static_cast<int>(text.size() < 80 ? text.size() : 80);
                    report_error(" expchaine(%*s...) : buffer too small !", w, text.c_str());
                } else {
                    say(error_hook, " expchaine(%s) : buffer too small !", " expchaine(%80s...) : buffer too small !",
                        text);
                }
                return ST_NO_FIT;
            }
            out += c;
            i += 2;
            continue;
        }
        bool variable = c == '$';
        // Each kind of name is ended by its own sign but not by the other one: "$A?B" asks for a
        // variable called "A?B", so a bracketed form is needed to part them.
        if (!reference_name(src, i, name, variable ? "$/\\ .,;{()}" : "?/\\ .,;{()}")) {
            syntax_error(text);
            return ST_SYNTAX;
        }
        int st = one_reference(text, variable, name, out, limit, level, x);
        if (st != ST_OK) return st;
    }
    return ST_OK;
}

// Separators: one '\' per run, "\.\" steps dropped.
std::string normalized(std::string_view s) {
    // "a//b/./c" becomes "a\b\c". The result cannot be longer than the input, because every run of
    // separators gives one character.
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (!is_sep(s[i])) {
            out += s[i++];
            continue;
        }
        out += '\\';
        while (i < s.size() && is_sep(s[i])) {
            // The step of 3 takes the separator, the dot and the separator after it. Since the
            // output already has its '\', nothing is added for them.
            if (i + 2 < s.size() && s[i + 1] == '.' && is_sep(s[i + 2])) i += 3;
            else ++i;
        }
    }
    return out;
}

// Kinds of name for the file search.
enum class Split { Plain, ListOnly, ListWithFile };

// The rightmost component holding '?' ends the list expression; the file
// part follows the separator after it.
Split split_list(std::string_view name, std::string_view& list, std::string_view& file) {
    // "?CFG/sub/name.dat" gives the list "?CFG" and the file "sub/name.dat". Both are views into
    // name, whose text must outlive them; they are set only for ListWithFile.
    std::size_t q = name.rfind('?');
    if (q == std::string_view::npos) return Split::Plain;
    std::size_t sep = q;
    while (sep < name.size() && !is_sep(name[sep])) ++sep;
    if (sep >= name.size()) return Split::ListOnly;
    list = name.substr(0, sep);
    file = name.substr(sep + 1);
    return Split::ListWithFile;
}

// Empty entries vanish, as any run of blanks, ',' and ';' is one separator. The results point into
// list, so its text must stay unchanged while they are in use.
std::vector<std::string_view> list_directories(std::string_view list) {
    std::vector<std::string_view> dirs;
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (is_blank(list[i]) || list[i] == ',' || list[i] == ';')) ++i;
        std::size_t b = i;
        while (i < list.size() && !(is_blank(list[i]) || list[i] == ',' || list[i] == ';')) ++i;
        if (i > b) dirs.push_back(list.substr(b, i - b));
    }
    return dirs;
}

// Pads a zero-terminated buffer with blanks so that it reads as a field.
int as_field(char* buffer, int size) {
    // A text without a zero byte counts as filling the whole buffer, and nothing is padded then.
    std::size_t n = strnlen(buffer, static_cast<std::size_t>(size));
    std::memset(buffer + n, ' ', static_cast<std::size_t>(size) - n);
    return static_cast<int>(n);
}
void terminate_field(char* buffer, int size) {
    std::size_t n = trimmed_length(buffer, static_cast<std::size_t>(size));
    // When the text fills the buffer, its last character gives way to the terminator.
    if (n >= static_cast<std::size_t>(size)) n = static_cast<std::size_t>(size) - 1;
    buffer[n] = '\0';
}

} // namespace

std::vector<std::string> split_directory_list(std::string_view list) {
    std::vector<std::string> out;
    for (std::string_view d : list_directories(list)) out.emplace_back(d);
    return out;
}

int expchaine(Field field, int& status) {
    // Works on a copy, because the field is both source and target and must keep its text when the
    // expansion fails.
    std::string src(field.view());
    std::string out;
    Expansion x;
    std::size_t limit = field.len > 0 ? static_cast<std::size_t>(field.len) - 1 : 0;
    int st = expand_level(src, out, limit, 0, x);
    if (st != ST_OK) {
        status = st;
        return st;
    }
    field.assign(out);
    // An undefined name still delivers a result, so callers that accept only ST_OK turn down a
    // text that has been filled with substitutes.
    status = x.undefined ? ST_UNDEFINED : ST_OK;
    return status;
}

namespace {

// The by-reference faces that leave their source alone: the source into the
// result field, expanded there.
int expand_copy(Field source, Field result, int& status, int (*expand)(Field, int&)) {
    // The copy is taken before result is written, so the two fields may overlap. If the expansion
    // itself fails, result is left with the unexpanded source.
    std::string src(source.view());
    if (!result.fits(src)) {
        status = ST_NO_FIT;
        return status;
    }
    result.assign(src);
    return expand(result, status);
}

} // namespace

int wexpchaine(Field source, Field result, int& status) { return expand_copy(source, result, status, expchaine); }

int expand_string(char* buffer, int size) {
    if (!buffer || size <= 0) return ST_NO_FIT;
    as_field(buffer, size);
    int status = 0;
    // The field covers the terminator's place too, but an expansion uses at most size - 1
    // characters, which leaves that place free for the zero.
    expchaine(Field(buffer, size), status);
    terminate_field(buffer, size);
    return status;
}

int expand_path(Field field, int& status) {
    expchaine(field, status);
    // Done after the expansion so that separators coming from variable values are covered as well.
    if (status == ST_OK || status == ST_UNDEFINED) field.assign(normalized(field.view()));
    return status;
}

int expand_path_c(char* buffer, int size) {
    if (!buffer || size <= 0) return ST_TOO_LONG;
    std::size_t n = strnlen(buffer, static_cast<std::size_t>(size));
    // With size 128 the longest text accepted has 126 characters. A buffer without a terminator
    // gives n = size and is refused here too.
    if (n + 1 >= static_cast<std::size_t>(size)) return ST_TOO_LONG;
    as_field(buffer, size);
    int status = 0;
    expand_path(Field(buffer, size), status);
    terminate_field(buffer, size);
    return status;
}

int wexpand_path(Field source, Field result, int& status) { return expand_copy(source, result, status, expand_path); }

// On entry result holds the file part, on return the path. The part is expanded once, then joined
// to the directories in list order.
int search_path_list(std::string_view list, Field result, int& status) {
    if (list.size() > NAME_LIMIT) return status = ST_TOO_LONG;
    int st = 0;
    expand_path(result, st);
    // ST_UNDEFINED ends the search as well, here and for the list below: no directory is tried
    // with a substituted name.
    if (st != ST_OK) return status = st;
    std::string lb(LIST_FIELD, ' ');
    Field lf = field_of(lb);
    lf.assign(list);
    expand_path(lf, st);
    if (st != ST_OK) return status = st;
    std::string file(result.view());
    std::string expanded(lf.view());
    if (expanded.size() > 80)
        report_trace("SEARCHING for '%s' in '%80s...'", file.c_str(), expanded.c_str());
    else
        report_trace("SEARCHING for '%s' in '%s'", file.c_str(), expanded.c_str());
    // The entries point into expanded, which therefore stays untouched until the function ends.
    std::vector<std::string_view> dirs = list_directories(expanded);
    std::string candidate;
    for (std::string_view d : dirs) {
        std::string_view dir = d;
        // "C:\cfg\" and "C:\cfg" both lead to "C:\cfg\name.dat".
        if (!dir.empty() && is_sep(dir.back())) dir.remove_suffix(1);
        candidate.assign(dir);
        candidate += '\\';
        candidate += file;
        // The first candidate that is too long ends the search, even if a later directory would
        // give a shorter path.
        if (!result.fits(candidate)) return status = ST_NO_FIT;
        if (file_exists(candidate)) {
            report_trace("  -'%s' -> Exists", candidate.c_str());
            result.assign(candidate);
            return status = ST_OK;
        }
        report_trace("  -'%s' -> Not found", candidate.c_str());
    }
    // With an empty list there is no directory to name, and result keeps the expanded file part
    // alone.
    if (!dirs.empty()) {
        candidate.assign(dirs.front());
        candidate += '\\';
        candidate += file;
        if (!result.fits(candidate)) return status = ST_NO_FIT;
        result.assign(candidate);
    }
    return status = ST_NOT_FOUND;
}

int wfind_file(Field name, Field result, int& status) {
    status = ST_OK;
    std::string n(name.view());
    if (n.size() >= NAME_LIMIT) return status = ST_TOO_LONG;
    std::string_view list, file;
    // A list without a file part ("?CFG") takes the plain way below: it is expanded and tested as
    // one name. find_file refuses it instead.
    if (split_list(n, list, file) == Split::ListWithFile) {
        if (file.size() >= static_cast<std::size_t>(result.len)) return status = ST_NO_FIT;
        std::string l(list);
        // The file part is passed to the search through result.
        result.assign(file);
        return search_path_list(l, result, status);
    }
    std::string copy_buf(n);
    Field source = field_of(copy_buf);
    wexpand_path(source, result, status);
    // A missing file hides an undefined reference: ST_UNDEFINED stays only if the substituted name
    // exists.
    if ((status == ST_OK || status == ST_UNDEFINED) && !file_exists(result.view())) status = ST_NOT_FOUND;
    return status;
}

int find_file(char* buffer, int size) {
    if (!buffer || size <= 1) return ST_NO_FIT;
    std::string n(buffer, strnlen(buffer, static_cast<std::size_t>(size)));
    // Trailing blanks do not count toward the length limit or the file part.
    n.resize(trimmed_length(n.data(), n.size()));
    if (n.size() >= FIND_LIMIT) return ST_TOO_LONG;
    std::string_view list, file;
    Split kind = split_list(n, list, file);
    if (kind == Split::ListWithFile) {
        if (file.size() >= static_cast<std::size_t>(size)) return ST_NO_FIT;
        std::string l(list);
        Field res(buffer, size - 1);
        res.assign(file);
        int status = 0;
        search_path_list(l, res, status);
        terminate_field(buffer, size);
        return status;
    }
    if (kind == Split::ListOnly) return ST_NO_FILE_PART;
    int st = expand_path_c(buffer, size);
    // An undefined reference returns here without a test of the file, unlike in wfind_file. The
    // buffer then holds the substituted name.
    if (st != ST_OK) return st;
    return file_exists(buffer) ? ST_OK : ST_NOT_FOUND;
}

int wfile_exists(Field name, int& status) {
    std::string n(name.view());
    // Name and expansion share one 128-character field, so the expanded name may have at most 127
    // characters.
    if (n.size() >= SHORT_FIELD) return status = ST_NO_FIT;
    std::string buf(SHORT_FIELD, ' ');
    Field f = field_of(buf);
    f.assign(n);
    int st = 0;
    expand_path(f, st);
    if (st != ST_OK) return status = st;
    return status = file_exists(f.view()) ? ST_OK : ST_NOT_FOUND;
}

int wdir_open(std::intptr_t& handle, Field pattern, int& status) {
    std::string buf(SHORT_FIELD, ' ');
    Field f = field_of(buf);
    int st = 0;
    wexpand_path(pattern, f, st);
    // An undefined reference counts as failure too, and handle then keeps its old value.
    if (st != ST_OK) return status = st;
    dir_listing* l = dir_open(f.view());
    handle = reinterpret_cast<std::intptr_t>(l);
    return status = l ? ST_OK : ST_NOT_FOUND;
}

int wdir_count(std::intptr_t& handle, int& count, int& status) {
    if (!handle) {
        count = 0;
        return status = ST_NOT_OPEN;
    }
    // Here, in wdir_next and in wdir_close, success leaves status as the caller passed it in, and
    // that value is returned.
    count = dir_count(reinterpret_cast<dir_listing*>(handle));
    return status;
}

int wdir_next(std::intptr_t& handle, Field name, int& status) {
    if (!handle) {
        name.blank();
        return status = ST_NOT_OPEN;
    }
    auto* l = reinterpret_cast<dir_listing*>(handle);
    const char* n = dir_next(l);
    if (!n) {
        // The end of the walk frees the listing. Since the handle is now 0, a wdir_close after it
        // finds nothing to close and gives ST_NOT_OPEN.
        dir_close(l);
        handle = 0;
        name.blank();
        return status = ST_NOT_OPEN;
    }
    // The listing stays open in this case, so the caller can go on with the next call.
    if (!name.fits(n)) {
        name.blank();
        return status = ST_NO_FIT;
    }
    name.assign(n);
    return status;
}

int wdir_close(std::intptr_t& handle, int& status) {
    if (!handle) return status = ST_NOT_OPEN;
    dir_close(reinterpret_cast<dir_listing*>(handle));
    handle = 0;
    return status;
}

} // namespace svc
