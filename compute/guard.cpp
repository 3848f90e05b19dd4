/*
 * Guards a run with a marker file and turns a fatal error into a dated report followed by a stop.
 * trtdeb looks for the marker left by an earlier run, then writes its own; trtfin deletes it,
 * while trterr stops without doing so. The identification text is written into the marker only
 * once, so it has to be set before trtdeb, the order trtnom keeps. On system kind 1 a second file
 * stays open on unit 0 between start and end, and g_sys_open remembers whether this process holds
 * it.
 */
#include "compute/guard.hpp"

#include <cstring>
#include <string>

#include "compute/fileio.hpp"
#include "platform/record.hpp"
#include "services/fileblock.hpp"
#include "services/stream.hpp"

namespace cmp {

namespace {

constexpr int GUARD_LINE = 150;  // characters of the guard file's first line read back

char g_ident[IDENT_LENGTH];
bool g_ident_set = false;
bool g_started = false;
bool g_sys_open = false;
ReportClock g_clock = nullptr;

// Fills the buffer with blanks on first use, so a report made before any name was set shows spaces
// and not zero bytes.
char* ident() {
    if (!g_ident_set) {
        std::memset(g_ident, ' ', sizeof g_ident);
        g_ident_set = true;
    }
    return g_ident;
}

std::string_view ident_text() { return kvxsccs().view(); }

void console(std::string_view line) { plat::rec::write_line(plat::rec::CONSOLE, line); }

// An integer right-aligned in w columns ('*' when it does not fit).
std::string iw(int value, int w) {
    // iw(7, 2) gives " 7" and iw(123, 2) gives "**"; a minus sign takes a column too, so iw(-12,
    // 2) is also "**".
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

void local_clock(std::int32_t dmy[3], std::int32_t hms[3]) {
    int d[3], t[3];
    svc::os_date(d);
    svc::os_time(t);
    for (int i = 0; i < 3; ++i) {
        dmy[i] = d[i];
        hms[i] = t[i];
    }
}

// Appends to $TMP/kvxerror.prg what write puts on the unit; a file that
// does not open is said on the console instead.
template <class Write>
void to_error_file(Write write) {
    // ierr starts at 1, so a missing free unit takes the same error path as a failed open.
    std::int32_t unit = freunit(), ierr = 1;
    if (unit > 0) ouvseq(unit, "$TMP/kvxerror.prg", 3, ierr);
    if (ierr != 0) {
        plat::rec::write_list(plat::rec::CONSOLE, {" Error opening kvxerror.prg. ", ierr, unit});
        return;
    }
    write(unit);
    plat::rec::close(unit);
}

bool system_kind_one() {
    int kind = 0;
    svc::os_system_kind(kind);
    return kind == 1;
}

} // namespace

svc::Field kvxsccs() { return svc::Field(ident(), IDENT_LENGTH); }

void set_identification(std::string_view name) { kvxsccs().assign(name.substr(0, IDENT_LENGTH)); }

void set_report_clock(ReportClock clock) { g_clock = clock; }

void trtdeb(std::int32_t flag) {
    if (g_started) return;
    // Set before any work is done: a later call returns at once, whatever its flag, and the marker
    // keeps the first identification.
    g_started = true;
    int st = 0;
    svc::wfbdel("$TMP/journal", st);
    if (flag != 1) {
        std::int32_t yes = 0;
        fexist("$TMP/erreur.tmp", yes);
        if (yes == 1) {
            console(" A previous error has been detected. Previous program was:");
            std::string line;
            std::int32_t unit = freunit(), ierr = 1;
            if (unit > 0) opensq(unit, "$TMP/erreur.tmp", 1, ierr);
            if (ierr == 0) {
                if (plat::rec::read_line(unit, line, plat::rec::Branch::Return) != plat::rec::Result::Ok) line.clear();
                plat::rec::close(unit);
            }
            if (line.size() > GUARD_LINE) line.resize(GUARD_LINE);
            // The identification is padded with blanks, so the tail is cut off here; a blank or
            // unreadable line ends up as <unknown>.
            std::string_view v(line.data(), svc::trimmed_length(line.data(), line.size()));
            if (v.empty()) v = "<unknown>";
            console(" - " + std::string(v));
            plat::rec::stop();
        }
    }
    std::int32_t unit = freunit(), ierr = 1;
    if (unit > 0) opensq(unit, "$TMP/erreur.tmp", 2, ierr);
    if (ierr != 0) {
        console(ident_text());
        console("Cannot open erreur.tmp");
        plat::rec::stop();
    }
    plat::rec::write_list(unit, {ident_text()});
    plat::rec::close(unit);
    if (system_kind_one()) {
        std::int32_t e = 0;
        opensq(0, "$TMP/kvxerror.sys", 2, e);
        // Unit 0 is left open on purpose; trtfin or trterr closes it with Delete.
        g_sys_open = e == 0;
    }
}

void trtfin(std::int32_t) {
    if (system_kind_one() && g_sys_open) {
        plat::rec::close(0, plat::rec::CloseStatus::Delete);
        g_sys_open = false;
    }
    int st = 0;
    svc::wfbdel("$TMP/erreur.tmp", st);
}

void trtend() { trtfin(0); }

void trtnom(std::int32_t flag, std::string_view name) {
    set_identification(name);
    trtdeb(flag);
}

void trterr(std::int32_t number, std::string_view text) {
    // Makes sure the marker exists when an error comes before any start of the guard. Flag 1
    // matters: with the check on, an older marker would stop the program before this error was
    // reported.
    trtdeb(1);
    std::int32_t dmy[3], hms[3];
    (g_clock ? g_clock : local_clock)(dmy, hms);
    // Padding is with blanks, not zeros: 9 h 7 min 2 s reads " 9: 7: 2".
    std::string l1 = iw(dmy[0], 2) + "/" + iw(dmy[1], 2) + "/" + iw(dmy[2], 4) + " - " + iw(hms[0], 2) + ":" +
                     iw(hms[1], 2) + ":" + iw(hms[2], 2);
    std::string l2 = " Error number " + iw(number, 4) + " : " +
                     std::string(text.substr(0, svc::trimmed_length(text.data(), text.size())));
    std::string l3 = " in program : " + std::string(ident_text());
    console(" *** The following error(s) occurred ***");
    console(l1);
    console(l2);
    console(l3);
    to_error_file([&](std::int32_t unit) {
        plat::rec::write_line(unit, l1);
        plat::rec::write_line(unit, l2);
        plat::rec::write_line(unit, l3);
    });
    if (system_kind_one()) {
        std::int32_t yes = 0;
        fexist("$TMP/kvxerror.sys", yes);
        if (yes) {
            // A file that this process does not hold open is opened first, just so that closing it
            // with Delete removes it.
            if (!g_sys_open) {
                std::int32_t e = 0;
                opensq(0, "$TMP/kvxerror.sys", 1, e);
            }
            plat::rec::close(0, plat::rec::CloseStatus::Delete);
            g_sys_open = false;
        }
    }
    plat::rec::stop();
}

void trtmsg(std::string_view text) {
    std::string_view t = text.substr(0, svc::trimmed_length(text.data(), text.size()));
    console(t);
    to_error_file([&](std::int32_t unit) { plat::rec::write_list(unit, {t}); });
}

} // namespace cmp
