#include "compute/fileio.hpp"

#include <charconv>
#include <climits>
#include <cstring>
#include <string>

#include "compute/fatal.hpp"
#include "compute/textutil.hpp"
#include "platform/process.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"
#include "services/fileblock.hpp"
#include "services/status.hpp"

namespace cmp {

namespace {

// Room for any resolved name (expressions are limited to 383 characters).
constexpr int RESOLVE_LENGTH = 1024;

void append_int(std::string& s, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// Resolves a path expression into the field; returns the status of the search.
int resolve(std::string& expression, svc::Field result) {
    int status = 0;
    svc::wfind_file(svc::field_of(expression), result, status);
    return status;
}

bool does_not_fit(int status) { return status == svc::ST_NO_FIT || status == svc::ST_TOO_LONG; }

namespace rec = plat::rec;

std::int32_t magnitude(std::int32_t v) {
    if (v == INT32_MIN) return INT32_MAX;  // no 32-bit magnitude; any value outside 1-3 reads the same
    return v < 0 ? -v : v;
}

// A name as the messages show it: at most 64 characters, trailing blanks cut.
std::string shown(std::string_view name) {
    name = name.substr(0, 64);
    return std::string(name.substr(0, svc::trimmed_length(name.data(), name.size())));
}

void open_sequential(std::int32_t unit, svc::Field name, std::int32_t mode, std::int32_t& ierr) {
    char buf[OPENSQ_NAME_LENGTH];
    svc::Field resolved(buf);
    resolved.blank();
    int status = 0;
    svc::wfind_file(name, resolved, status);  // a missing file is found out below
    // A name that does not fit the resolved field must not be used cut: some
    // other file would be opened, deleted or created.
    bool too_long = does_not_fit(status);
    std::string msg_name = too_long ? shown(name.view()) : shown(resolved.view());
    ierr = 0;

    std::int32_t m = magnitude(mode);
    if (m < 1 || m > 3) fatal1("opensq(" + msg_name + ")", "mode=%", m);

    std::string path(resolved.view());
    if (too_long) {
        ierr = 1;
    } else if (path.empty()) {
        ierr = m == 1 ? 3 : 1;
    } else {
        bool existed = rec::file_exists(path);
        if (m == 1 && !existed) {
            ierr = 3;
        } else {
            ierr = 1;
            rec::OpenSpec spec;
            spec.status = rec::OpenStatus::Unknown;
            spec.line_end = rec::LineEnd::CRLF;  // the text files that the front end reads end their lines so
            if (m == 3) spec.position = rec::Position::Append;
            bool open = rec::open(unit, path, spec) == rec::Result::Ok;
            if (open && m == 2 && existed) {
                if (rec::close(unit, rec::CloseStatus::Delete) != rec::Result::Ok || rec::file_exists(path)) {
                    ierr = 2;
                    open = false;
                } else {
                    spec.status = rec::OpenStatus::New;
                    open = rec::open(unit, path, spec) == rec::Result::Ok;
                }
            }
            if (open) {
                // Appending units are placed after their last line by the open;
                // the others start at their first record.
                if (m != 3 && rec::rewind(unit) != rec::Result::Ok) ierr = 5;
                else ierr = 0;
            }
        }
    }

    if (ierr == 0) return;
    if (mode < 0) {
        // The name goes in as it stands: only the template takes the values.
        fatal_stop("opensq", "Fichier " + msg_name +
                                 fatal_text(" iomode= %, err= %", std::initializer_list<std::int32_t>{m, ierr}));
    }
    if (rec::is_open(unit)) rec::close(unit);
}

} // namespace

void opensq(std::int32_t unit, svc::Field name, std::int32_t mode, std::int32_t& ierr) {
    open_sequential(unit, name, mode, ierr);
}

void opensq(std::int32_t unit, std::string_view name, std::int32_t mode, std::int32_t& ierr) {
    std::string text(name);
    open_sequential(unit, svc::field_of(text), mode, ierr);
}

void ouvseq(std::int32_t unit, svc::Field name, std::int32_t mode, std::int32_t& ierr) {
    open_sequential(unit, name, mode, ierr);
}

void ouvseq(std::int32_t unit, std::string_view name, std::int32_t mode, std::int32_t& ierr) {
    opensq(unit, name, mode, ierr);
}

void openuf(std::int32_t unit, svc::Field name, std::int32_t mode, std::int32_t& ierr) {
    char buf[RESOLVE_LENGTH];
    svc::Field resolved(buf);
    resolved.blank();
    int status = 0;
    svc::wfind_file(name, resolved, status);
    ierr = status;
    std::string path(resolved.view());
    rec::OpenSpec spec;
    spec.form = rec::Form::Unformatted;
    if (mode == 2) {
        if (does_not_fit(status) || path.empty())
            rec::runtime_error(unit, name.view(), does_not_fit(status) ? "file name too long" : "blank file name");
        int del = 0;
        svc::wfbdel(svc::Field(buf, static_cast<int>(path.size())), del);
        spec.status = rec::OpenStatus::New;
        if (rec::open(unit, path, spec) != rec::Result::Ok) rec::runtime_error(unit, path, rec::last_error());
        return;
    }
    if (status != 0) return;
    spec.status = rec::OpenStatus::Old;
    if (rec::open(unit, path, spec) != rec::Result::Ok || rec::rewind(unit) != rec::Result::Ok) {
        // Found but not openable: the caller must not take the unit as open.
        if (rec::is_open(unit)) rec::close(unit);
        ierr = svc::ST_NOT_OPEN;
    }
}

void openuf(std::int32_t unit, std::string_view name, std::int32_t mode, std::int32_t& ierr) {
    std::string text(name);
    openuf(unit, svc::field_of(text), mode, ierr);
}

std::int32_t freunit() {
    for (std::int32_t u = 3; u <= rec::MAX_UNIT; ++u)
        if (!rec::is_open(u)) return u;
    return -1;
}

void fexist(svc::Field name, std::int32_t& yes) {
    char buf[RESOLVE_LENGTH];
    svc::Field result(buf);
    int status = 0;
    svc::wfind_file(name, result, status);
    yes = status == 0 ? 1 : 0;
}

void fexist(std::string_view name, std::int32_t& yes) {
    std::string text(name);
    fexist(svc::field_of(text), yes);
}

void numver(std::int32_t& version) { version = 960; }

void nomout(std::int32_t n, svc::Field name, std::string_view suffix) {
    std::string text;
    if (plat::older_form()) {
        // The older tool names carry the whole number and no sub-index.
        if (n < 1) {
            text = "$TMP/outil";
        } else {
            text = "$KVXZONE/outil";
            append_int(text, n);
        }
    } else if (n == 0) {
        text = "$TMP/outil";
    } else {
        text = "$KVXZONE/outil";
        append_int(text, n % 10000);
        if (n / 10000 != 0) {
            text += '.';
            append_int(text, n / 10000);
        }
    }
    text += suffix;
    int status = resolve(text, name);
    if (does_not_fit(status))
        fatal_stop("nomout", "File name too long for its field: " + text);
    ljust(name);
}

void nomout(std::int32_t n, svc::Field name, svc::Field suffix) {
    nomout(n, name, std::string_view(suffix.p, suffix.len > 0 ? static_cast<std::size_t>(suffix.len) : 0));
}

std::string nomout_field(std::int32_t n, std::string_view suffix) {
    constexpr std::size_t kLength = 200;
    std::string name(kLength, ' ');
    nomout(n, svc::field_of(name), suffix);
    return name;
}

void numout(std::int32_t n, std::string_view separator, svc::Field text) {
    // Both numbers are written whole: the narrow columns of the old layout
    // turned a sub-number of 1000 or more into stars.
    std::string s;
    if (n <= 10000) {
        append_int(s, n);
    } else {
        append_int(s, n % 10000);
        std::string sep(separator.substr(0, 2));
        sep.resize(2, ' ');
        s += sep;
        append_int(s, n / 10000);
    }
    std::int32_t len = 0;
    svc::Field work = svc::field_of(s);
    squeez(work, len);
    std::string_view out(s.data(), static_cast<std::size_t>(len));
    if (!text.fits(out)) {
        if (text.len > 0) std::memset(text.p, '*', static_cast<std::size_t>(text.len));
        return;
    }
    text.assign(out);
}

void numout(std::int32_t n, svc::Field separator, svc::Field text) {
    numout(n, std::string_view(separator.p, separator.len > 0 ? static_cast<std::size_t>(separator.len) : 0), text);
}

} // namespace cmp
