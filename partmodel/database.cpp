/*
 * Keeps a part database in a main file of 12-word records and five side files, four of 3D points
 * and one of boxes. The main header stores the record counts, and entity records store where their
 * point chains start. To add geometry, bsaddent makes the entity, bschain marks a chain start,
 * bsappend adds points and bsstcnt saves the count in the header. The main and box files open on
 * first use, while point files need bsopenk first. Open flags, units and counts are module globals
 * shared by these calls.
 */
#include "partmodel/database.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "compute/markers.hpp"
#include "partmodel/database_impl.hpp"
#include "platform/record.hpp"
#include "services/expand.hpp"
#include "services/fbvalues.hpp"
#include "services/field.hpp"
#include "services/fileblock.hpp"
#include "services/status.hpp"

namespace pm {

namespace {

constexpr int NAME_FIELD = 200;
constexpr std::string_view MAIN_NAME = "basepart.bas";
constexpr std::string_view MAIN_TYPES = "12R";
constexpr std::int32_t KIND_FIRST = BS_VISU;
constexpr std::int32_t KIND_LAST = BS_DIM;
constexpr std::int32_t SPLIT_DIVISOR = 1000;

// count is the highest record number in use, fixed records included, so the next entity gets count
// + 1. The two kind counters are rebuilt from the records at each open, not taken from the header.
struct MainFile {
    bool open = false;
    int unit = 0;
    std::int32_t count = 0;
    std::int32_t kind1 = 0;  // entities of kind 1
    std::int32_t kind2 = 0;  // entities of kind 2
};

// count is the number of the last record appended; it runs ahead of the count in the main header
// until bsstcnt stores it. bsrddim and bswrdim do not use it, as their callers give the record
// number.
struct SideFile {
    bool open = false;
    int unit = 0;
    std::int32_t count = 0;
};

struct SideKind {
    std::string_view name;
    std::string_view types;
};

// Entry k - KIND_FIRST describes kind k, so the order here must follow the BS_ constants from
// BS_VISU to BS_DIM. types is the layout of one record: three reals for a point, six for a box.
constexpr SideKind SIDE_KINDS[] = {
    {"basevisu.bas", "3R"}, {"baseusib.bas", "3R"}, {"baseusis.bas", "3R"},
    {"baseface.bas", "3R"}, {"basedim.bas", "6R"},
};

// Takes effect at the next open of a file, not on files already open. It keeps its value after an
// open: while it is BS_MODE_CREATE, a side file opened later is also started anew, and so is the
// main file if it is closed and opened again.
std::int32_t g_mode = BS_MODE_READ;
MainFile g_main;
SideFile g_side[KIND_LAST - KIND_FIRST + 1];
// The status variable handed to the file-block calls: the typed gets and
// puts report into the variable of the last unit-taking call, so it must
// outlive every call of this module.
int g_fbst = 0;

// Null for an unknown kind. Callers that skip the null test must have checked k before, for
// instance with is_point_kind.
SideFile* side(std::int32_t k) {
    if (k < KIND_FIRST || k > KIND_LAST) return nullptr;
    return &g_side[static_cast<std::size_t>(k - KIND_FIRST)];
}
const SideKind& side_kind(std::int32_t k) { return SIDE_KINDS[static_cast<std::size_t>(k - KIND_FIRST)]; }
bool is_point_kind(std::int32_t k) { return k >= BS_VISU && k <= BS_FACE; }

// "$KVXZONE/<file>" expanded into a 200-character field, trailing blanks
// dropped.
std::string zone_path(std::string_view file) {
    std::string source = "$KVXZONE/";
    source += file;
    std::string result(NAME_FIELD, ' ');
    int st = 0;
    svc::wexpand_path(svc::field_of(source), svc::field_of(result), st);
    return std::string(svc::field_of(result).view());
}

bool exists(const std::string& path) {
    // An empty path becomes one blank, so the field passed on is never zero characters long.
    std::string copy = path.empty() ? std::string(" ") : path;
    int st = 0;
    return svc::wfile_exists(svc::field_of(copy), st) == svc::ST_OK;
}

// The result is also left in g_fbst, which is where the callers take their status from when this
// returns non-zero.
int open_direct(int& unit, const std::string& path, std::int32_t mode, std::string_view types) {
    std::string name = path.empty() ? std::string(" ") : path;
    std::string list(types);
    svc::wfbopend(unit, svc::field_of(name), mode, svc::field_of(list), g_fbst);
    return g_fbst;
}

// Closes a unit; the module's flag follows the unit (a pending record that
// cannot be written keeps it open).
int close_unit(bool& open, int unit) {
    // Closing what is not open succeeds, so the close calls may be repeated in any order.
    if (!open) return svc::ST_OK;
    int st = svc::ST_OK;
    svc::fbclose(unit, st);
    // The flag is taken from the unit's control block and not from st, because a close can report
    // an error and still have released the unit. A unit without a block counts as closed.
    const svc::fb_control* cb = svc::fb_unit_block(unit);
    open = cb != nullptr && cb->open;
    return st;
}

// Lets a sequence of steps run to its end and still report the earliest failure, which is usually
// the cause of the later ones.
void keep_first(std::int32_t& status, std::int32_t st) {
    if (status == 0) status = st;
}

void console(std::string_view text) { plat::rec::write_list(plat::rec::CONSOLE, {text}); }

// k must lie in KIND_FIRST to KIND_LAST, as the pointer is used untested. The in-memory count is
// not saved to the header here.
void close_side(std::int32_t k, std::int32_t& status) {
    SideFile* s = side(k);
    status = close_unit(s->open, s->unit);
}

} // namespace

namespace detail {
std::int32_t access_mode() { return g_mode; }
} // namespace detail

// ---- main file

void bsmode(std::int32_t mode) { g_mode = mode; }

// Does nothing when the file is already open. An existing file is opened in g_mode and its count
// read from the header; in create mode, or when the file is absent, a new one is written, except
// that read mode gives BS_MISSING. Both ways end in the scan that counts the entities. A failure
// in that scan sets status but leaves the file open.
void bsopen(std::int32_t& status) {
    status = svc::ST_OK;
    if (g_main.open) return;
    const std::string path = zone_path(MAIN_NAME);
    const bool present = exists(path);
    int unit = 0;
    svc::fbunit(unit, g_fbst);
    if (unit == 0) {
        status = g_fbst;
        return;
    }
    if (present && g_mode != BS_MODE_CREATE) {
        if (open_direct(unit, path, g_mode, MAIN_TYPES) != 0) {
            status = g_fbst;
            return;
        }
        // open, unit and count must be set before bsread: with open still false main_record would
        // call bsopen again, and with a count below BS_HEADER it would refuse the header. The true
        // count replaces this provisional one once the header is read.
        g_main.open = true;
        g_main.unit = unit;
        g_main.count = BS_HEADER;
        float header[BS_WORDS] = {};
        bsread(BS_HEADER, header, status);
        if (status != 0) {
            // A database whose header cannot be read is not taken as open:
            // writes would land on its fixed records.
            std::int32_t st = 0;
            svc::fbclose(unit, st);
            g_main.open = false;
            return;
        }
        g_main.count = detail::nint(header[detail::H_COUNT]);
    } else {
        // Set before the writes below, since main_record refuses record numbers above the count.
        g_main.count = BS_FIXED_RECORDS;
        if (g_mode == BS_MODE_READ) {
            status = BS_MISSING;
            return;
        }
        if (open_direct(unit, path, BS_MODE_CREATE, MAIN_TYPES) != 0) {
            status = g_fbst;
            return;
        }
        g_main.open = true;
        g_main.unit = unit;
        const float zeros[BS_WORDS] = {};
        std::int32_t st = 0;
        for (std::int32_t n = 1; n <= BS_FIXED_RECORDS; ++n) {
            bswrite(n, zeros, st);
            keep_first(status, st);
        }
        // Replaces the zero record just written at BS_HEADER. Its other words stay 0, so the point
        // counts of a new database start at 0.
        float header[BS_WORDS] = {};
        header[detail::H_COUNT] = static_cast<float>(BS_FIXED_RECORDS);
        bswrite(BS_HEADER, header, st);
        keep_first(status, st);
    }
    g_main.kind1 = 0;
    g_main.kind2 = 0;
    // The record's kind word decides which counter grows; records of other kinds still occupy a
    // number but are counted in neither.
    for (std::int32_t n = BS_FIRST_ENTITY; n <= g_main.count; ++n) {
        float record[BS_WORDS] = {};
        std::int32_t st = 0;
        bsread(n, record, st);
        if (st != 0) {
            // A header count beyond the records that exist: stop at once
            // rather than fail on every number up to it.
            keep_first(status, st);
            break;
        }
        const std::int32_t kind = detail::nint(record[detail::W_KIND]);
        if (kind == BS_ENTITY_KIND1) ++g_main.kind1;
        if (kind == BS_ENTITY_CURVE) ++g_main.kind2;
    }
}

namespace {

// Opens the database when needed and checks n against the record count:
// false (with the status) when record n cannot be reached.
bool main_record(std::int32_t n, std::int32_t& status) {
    if (!g_main.open) {
        bsopen(status);
        if (status != 0) return false;
    }
    // Only the upper bound is tested here. On success status is left as it was, and bsread and
    // bswrite set it from their own calls.
    if (n > g_main.count) {
        status = BS_MISSING;
        return false;
    }
    return true;
}

} // namespace

// Copies record n into BS_WORDS reals. fbgetra takes no unit and works on the record chosen by the
// last fbreadd, so no call on another unit may come between the two.
void bsread(std::int32_t n, float* record, std::int32_t& status) {
    if (!main_record(n, status)) return;
    if (svc::fbreadd(g_main.unit, n, g_fbst) != 0) {
        status = g_fbst;
        return;
    }
    status = svc::fbgetra(BS_WORDS, record);
}

// A zero status means that the record was accepted, not yet that it is on disk: a pending record
// is written out by a later call or by the close, which then reports the failure. As in bsread,
// the put must directly follow fbwrited.
void bswrite(std::int32_t n, const float* record, std::int32_t& status) {
    if (!main_record(n, status)) return;
    if (svc::fbwrited(g_main.unit, n, g_fbst) != 0) {
        status = g_fbst;
        return;
    }
    status = svc::fbputra(BS_WORDS, record);
}

// Appends an empty entity of the given kind and returns its number in n. With 20 records, the new
// one becomes record 21 and the header count 21. If the record cannot be stored, n is 0 and the
// counts are restored.
void bsaddent(std::int32_t kind, std::int32_t& n, std::int32_t& status) {
    status = BS_MISSING;
    if (!g_main.open) {
        // Adding needs write access, so the mode set by bsmode is replaced by update when the file
        // is not yet open. With update, bsopen also creates a missing file.
        g_mode = BS_MODE_UPDATE;
        bsopen(status);
        if (status != 0) return;
    }
    if (kind != BS_ENTITY_KIND1 && kind != BS_ENTITY_CURVE) {
        console("Unknown entity type");
        status = BS_MISSING;
        return;
    }
    if (g_main.count == std::numeric_limits<std::int32_t>::max()) {
        status = svc::ST_NO_FIT;
        return;
    }
    // A reference, so that the rollback below lowers the same counter that was raised.
    std::int32_t& of_kind = kind == BS_ENTITY_KIND1 ? g_main.kind1 : g_main.kind2;
    // The count must go up before bswrite, because main_record rejects a number above it.
    ++g_main.count;
    ++of_kind;
    n = g_main.count;
    float record[BS_WORDS] = {};
    record[detail::W_KIND] = static_cast<float>(kind);
    float header[BS_WORDS] = {};
    bswrite(n, record, status);
    // The header read also writes the new record out, and tells when that
    // failed: either way the entity does not exist, so the counts go back.
    if (status == 0) bsread(BS_HEADER, header, status);
    if (status != 0) {
        --g_main.count;
        --of_kind;
        n = 0;
        return;
    }
    header[detail::H_COUNT] = static_cast<float>(g_main.count);
    header[detail::H_KIND1] = static_cast<float>(g_main.kind1);
    header[detail::H_KIND2] = static_cast<float>(g_main.kind2);
    bswrite(BS_HEADER, header, status);
}

void bsentrec(std::int32_t n, std::int32_t& m, std::int32_t& status) {
    status = svc::ST_OK;
    if (!g_main.open) bsopen(status);
    m = n;
}

namespace {

// Words are numbered from 1, so word k is record[k - 1]. This test comes before any file access,
// and a bad k therefore never opens the database.
bool word_number(std::int32_t k, std::int32_t& status) {
    if (k >= 1 && k <= BS_WORDS) return true;
    status = svc::ST_BAD_UNIT;
    return false;
}

// Reads entity n into record (opening the database when needed): false
// when it cannot be read.
bool entity_record(std::int32_t n, float* record, std::int32_t& status) {
    std::int32_t m = n;
    // The status of this open is overwritten by bsread, which tries the open again if the file is
    // still closed. What counts is whether the record itself can be read.
    bsentrec(n, m, status);
    bsread(m, record, status);
    return status == 0;
}

// Read, change, write of entity n; a failed read changes nothing.
template <class Change>
void update_entity(std::int32_t n, std::int32_t& status, Change change) {
    // The whole record is rewritten, so the words that change does not touch must first be read
    // from the file.
    float record[BS_WORDS] = {};
    if (!entity_record(n, record, status)) return;
    change(record);
    bswrite(n, record, status);
}

} // namespace

// Returns word k both as a real and rounded to an integer. On failure value and real keep what
// they held.
void bsgetf(std::int32_t n, std::int32_t k, std::int32_t& value, float& real, std::int32_t& status) {
    if (!word_number(k, status)) return;
    float record[BS_WORDS] = {};
    if (!entity_record(n, record, status)) return;
    // This number may be spread over two words, so it is joined into value; no single real stands
    // for it, and real is set to 0.
    if (k == BS_USIS) {
        r2join(record[detail::W_USIS], record[detail::W_USIS_LOW], value);
        real = 0.0f;
    } else {
        real = record[k - 1];
        value = detail::nint(real);
    }
}

// Stores the one word as given, without splitting. A chain start for BS_USIS goes through r2split
// and bsputf10 instead, so that its second word is set too.
void bsputf(std::int32_t n, std::int32_t k, float value, std::int32_t& status) {
    if (!word_number(k, status)) return;
    update_entity(n, status, [&](float* record) { record[k - 1] = value; });
}

// Both halves go out in one record write, so the pair never mixes an old half with a new one.
void bsputf10(std::int32_t n, float a, float b, std::int32_t& status) {
    update_entity(n, status, [&](float* record) {
        record[detail::W_USIS] = a;
        record[detail::W_USIS_LOW] = b;
    });
}

// Word k of the header holds the point count of side file k, which is why the side kinds serve as
// word numbers here and in bsstcnt.
void bsgethdr(std::int32_t k, std::int32_t& value, std::int32_t& status) {
    if (!word_number(k, status)) return;
    float header[BS_WORDS] = {};
    bsread(BS_HEADER, header, status);
    if (status != 0) return;
    if (k == BS_USIS) r2join(header[detail::W_USIS], header[detail::W_USIS_LOW], value);
    else value = detail::nint(header[k - 1]);
}

// A float holds whole numbers exactly only up to 16,777,216, so large values are split into two.
// For a value of 20000001, at or above BS_SPLIT_LIMIT, a is -20000 and b is 1. The negative sign
// marks the split form, so value must not be negative: -5 would be stored as a = -5, b = 0 and
// join to 5000.
void r2split(std::int32_t value, float& a, float& b) {
    if (value < BS_SPLIT_LIMIT) {
        a = static_cast<float>(value);
        b = 0.0f;
    } else {
        a = -static_cast<float>(value / SPLIT_DIVISOR);
        b = static_cast<float>(value % SPLIT_DIVISOR);
    }
}

void r2join(float a, float b, std::int32_t& value) {
    // Written as a negated test so that a NaN takes the unsplit path as well.
    if (!(a < 0.0f)) {
        value = detail::int_part(a);
        return;
    }
    // The sum is formed in double, where it is exact for split values, and then clamped to the
    // integer range. For a = -20000 and b = 1 it is 20000 * 1000 + 1 = 20000001. A NaN in b counts
    // as 0.
    const double high = std::trunc(-static_cast<double>(a));
    const double low = std::isnan(b) ? 0.0 : std::trunc(static_cast<double>(b));
    value = detail::clamp_int(high * SPLIT_DIVISOR + low);
}

void bsputf3(std::int32_t n, std::int32_t value, std::int32_t& status) { bsputf(n, 3, static_cast<float>(value), status); }
void bsputf4(std::int32_t n, std::int32_t value, std::int32_t& status) { bsputf(n, 4, static_cast<float>(value), status); }
void bsputf5(std::int32_t n, std::int32_t value, std::int32_t& status) { bsputf(n, 5, static_cast<float>(value), status); }
void bsputf6(std::int32_t n, std::int32_t value, std::int32_t& status) { bsputf(n, 6, static_cast<float>(value), status); }
void bsputf7(std::int32_t n, float value, std::int32_t& status) { bsputf(n, 7, value, status); }

namespace {
void get_int(std::int32_t n, std::int32_t k, std::int32_t& value, std::int32_t& status) {
    float real = 0.0f;
    bsgetf(n, k, value, real, status);
}
} // namespace

void bsgetf3(std::int32_t n, std::int32_t& value, std::int32_t& status) { get_int(n, 3, value, status); }
void bsgetf4(std::int32_t n, std::int32_t& value, std::int32_t& status) { get_int(n, 4, value, status); }
void bsgetf5(std::int32_t n, std::int32_t& value, std::int32_t& status) { get_int(n, 5, value, status); }
void bsgetf6(std::int32_t n, std::int32_t& value, std::int32_t& status) { get_int(n, 6, value, status); }
void bsgetf7(std::int32_t n, float& value, std::int32_t& status) {
    std::int32_t whole = 0;
    bsgetf(n, 7, whole, value, status);
}
void bsgetf8(std::int32_t n, std::int32_t& value, std::int32_t& status) { get_int(n, BS_VISU, value, status); }
void bsgetf9(std::int32_t n, std::int32_t& value, std::int32_t& status) { get_int(n, BS_USIB, value, status); }
void bsgetf10(std::int32_t n, std::int32_t& value, std::int32_t& status) { get_int(n, BS_USIS, value, status); }
void bsgetf11(std::int32_t n, std::int32_t& value, std::int32_t& status) { get_int(n, BS_FACE, value, status); }

// ---- side files

namespace {

// Appends a separator and stores the count in the main header.
std::int32_t close_chain(std::int32_t k) {
    std::int32_t st = bsappend(k, cmp::CHAIN_END, cmp::CHAIN_END, cmp::CHAIN_END);
    if (st != 0) return st;
    return bsstcnt(k);
}

} // namespace

// Opens side file k if needed and leaves a writable point file ending in a separator. Its count
// lives in the main header, so opening a point file also opens the main file when that is closed.
void bsopenk(std::int32_t k, std::int32_t& status) {
    status = svc::ST_OK;
    SideFile* s = side(k);
    if (!s) {
        status = svc::ST_BAD_UNIT;
        return;
    }
    if (s->open) return;
    int unit = 0;
    svc::fbunit(unit, g_fbst);
    if (unit == 0) {
        status = g_fbst;
        return;
    }
    const SideKind& sk = side_kind(k);
    const std::string path = zone_path(sk.name);
    const bool fresh = !exists(path) || g_mode == BS_MODE_CREATE;
    if (fresh && g_mode == BS_MODE_READ) {
        status = BS_MISSING;
        return;
    }
    if (open_direct(unit, path, fresh ? BS_MODE_CREATE : g_mode, sk.types) != 0) {
        status = g_fbst;
        return;
    }
    // Set before the calls below, since bsappend and bsrdpt refuse a file that is not open. If one
    // of them fails, the file stays open and status tells why.
    s->open = true;
    s->unit = unit;
    // The box file has neither separators nor a count in the header.
    if (k == BS_DIM) return;
    if (fresh) {
        // The separator becomes record 1, and bsstcnt then stores a count of 1.
        s->count = 0;
        status = close_chain(k);
        return;
    }
    std::int32_t count = 0;
    bsgethdr(k, count, status);
    if (status != 0) return;
    s->count = count;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bsrdpt(k, count, x, y, z, status);
    if (status != 0) return;
    // The last stored point belongs to a chain that was never ended. A separator is added so that
    // points appended later do not run on from it; in read mode the file is left as it is.
    if (!cmp::is_chain_end_exact(x) && g_mode != BS_MODE_READ) status = close_chain(k);
}

void bsopvisu(std::int32_t& status) { bsopenk(BS_VISU, status); }
void bsopusib(std::int32_t& status) { bsopenk(BS_USIB, status); }
void bsopusis(std::int32_t& status) { bsopenk(BS_USIS, status); }
void bsopface(std::int32_t& status) { bsopenk(BS_FACE, status); }
void bsopdim(std::int32_t& status) { bsopenk(BS_DIM, status); }

// Reads record n without comparing it to the count. x, y and z change only when the whole point
// was read.
void bsrdpt(std::int32_t k, std::int32_t n, float& x, float& y, float& z, std::int32_t& status) {
    if (!is_point_kind(k)) {
        status = svc::ST_BAD_UNIT;
        return;
    }
    const SideFile* s = side(k);
    if (!s->open) {
        status = svc::ST_NOT_OPEN;
        return;
    }
    if (svc::fbreadd(s->unit, n, g_fbst) != 0) {
        status = g_fbst;
        return;
    }
    float point[3] = {x, y, z};
    status = svc::fbgetra(3, point);
    if (status != 0) return;
    x = point[0];
    y = point[1];
    z = point[2];
}

void bsrdvisu(std::int32_t n, float& x, float& y, float& z, std::int32_t& status) { bsrdpt(BS_VISU, n, x, y, z, status); }
void bsrdusib(std::int32_t n, float& x, float& y, float& z, std::int32_t& status) { bsrdpt(BS_USIB, n, x, y, z, status); }
void bsrdusis(std::int32_t n, float& x, float& y, float& z, std::int32_t& status) { bsrdpt(BS_USIS, n, x, y, z, status); }
void bsrdface(std::int32_t n, float& x, float& y, float& z, std::int32_t& status) { bsrdpt(BS_FACE, n, x, y, z, status); }

// Writes the point at the next record number. The main header is not updated, so bsstcnt must
// follow before the file is closed: a later open resumes at the header's count, and appends would
// then overwrite the points beyond it.
std::int32_t bsappend(std::int32_t k, float x, float y, float z) {
    if (!is_point_kind(k)) return svc::ST_BAD_UNIT;
    SideFile* s = side(k);
    if (!s->open) return svc::ST_NOT_OPEN;
    std::int32_t n = 0;
    std::int32_t st = bsnextrec(k, n);
    if (st != 0) return st;
    if (svc::fbwrited(s->unit, n, g_fbst) != 0) return g_fbst;
    const float point[3] = {x, y, z};
    return svc::fbputra(3, point);
}

std::int32_t bsapvisu(float x, float y, float z) { return bsappend(BS_VISU, x, y, z); }
std::int32_t bsapusib(float x, float y, float z) { return bsappend(BS_USIB, x, y, z); }
std::int32_t bsapusis(float x, float y, float z) { return bsappend(BS_USIS, x, y, z); }
std::int32_t bsapface(float x, float y, float z) { return bsappend(BS_FACE, x, y, z); }

// Begins a new chain of kind k for entity n and must be called before the chain's points are
// appended. With a count of 41, the separator becomes record 42 and the entity's word gets 43,
// where the next bsappend will write.
void bschain(std::int32_t n, std::int32_t k, std::int32_t& status) {
    if (!is_point_kind(k)) {
        status = svc::ST_BAD_UNIT;
        return;
    }
    status = bsappend(k, cmp::CHAIN_END, cmp::CHAIN_END, cmp::CHAIN_END);
    if (status != 0) return;
    const SideFile* s = side(k);
    // The separator may have taken the last possible number, and count + 1 would then overflow.
    if (s->count == std::numeric_limits<std::int32_t>::max()) {
        status = svc::ST_NO_FIT;
        return;
    }
    const std::int32_t start = s->count + 1;
    if (k == BS_USIS) {
        float a = 0.0f, b = 0.0f;
        r2split(start, a, b);
        bsputf10(n, a, b, status);
    } else {
        bsputf(n, k, static_cast<float>(start), status);
    }
}

void bschvisu(std::int32_t n, std::int32_t& status) { bschain(n, BS_VISU, status); }
void bschusib(std::int32_t n, std::int32_t& status) { bschain(n, BS_USIB, status); }
void bschusis(std::int32_t n, std::int32_t& status) { bschain(n, BS_USIS, status); }
void bschface(std::int32_t n, std::int32_t& status) { bschain(n, BS_FACE, status); }

// Copies the in-memory count of file k into the main header, leaving the other header words as
// they are. The side file must have been opened before: until then its count is 0, and 0 would
// replace the stored value.
std::int32_t bsstcnt(std::int32_t k) {
    if (!is_point_kind(k)) return svc::ST_BAD_UNIT;
    const std::int32_t count = side(k)->count;
    float header[BS_WORDS] = {};
    std::int32_t st = 0;
    bsread(BS_HEADER, header, st);
    if (st != 0) return st;
    if (k == BS_USIS) r2split(count, header[detail::W_USIS], header[detail::W_USIS_LOW]);
    else header[k - 1] = static_cast<float>(count);
    bswrite(BS_HEADER, header, st);
    return st;
}

std::int32_t bsscvisu() { return bsstcnt(BS_VISU); }
std::int32_t bsscusib() { return bsstcnt(BS_USIB); }
std::int32_t bsscusis() { return bsstcnt(BS_USIS); }
std::int32_t bsscface() { return bsstcnt(BS_FACE); }

std::int32_t bsnrec(std::int32_t k, std::int32_t& count) {
    const SideFile* s = side(k);
    count = s ? s->count : 0;
    return s ? svc::ST_OK : svc::ST_BAD_UNIT;
}

// Reserves the next record number and returns it in count; the caller is expected to write that
// record. At the largest integer nothing is reserved.
std::int32_t bsnextrec(std::int32_t k, std::int32_t& count) {
    SideFile* s = side(k);
    if (!s) {
        count = 0;
        return svc::ST_BAD_UNIT;
    }
    if (s->count == std::numeric_limits<std::int32_t>::max()) {
        count = s->count;
        return svc::ST_NO_FIT;
    }
    count = ++s->count;
    return svc::ST_OK;
}

std::int32_t bsunit(std::int32_t k, std::int32_t& unit) {
    const SideFile* s = side(k);
    unit = s ? s->unit : 0;
    return s ? svc::ST_OK : svc::ST_BAD_UNIT;
}

void bsrddim(std::int32_t n, float* box, std::int32_t& status) {
    SideFile* s = side(BS_DIM);
    status = svc::ST_OK;
    if (!s->open) {
        bsopdim(status);
        // Tests the flag rather than status, as what matters for the read is whether the file is
        // open.
        if (!s->open) return;
    }
    if (svc::fbreadd(s->unit, n, g_fbst) != 0) {
        status = g_fbst;
        return;
    }
    status = svc::fbgetra(BS_BOX_WORDS, box);
}

// Stores the box of entity n as record n of the box file. A first value beyond BS_BOX_UNDEFINED in
// size also sets the entity's word 3 to BS_STATE_NO_BOX, and the box is written all the same.
void bswrdim(std::int32_t n, const float* box, std::int32_t& status) {
    SideFile* s = side(BS_DIM);
    status = svc::ST_OK;
    if (!s->open) {
        bsopdim(status);
        if (!s->open) return;
    }
    // Done before fbwrited, because this update works on the main file's unit and would otherwise
    // come between fbwrited and its put.
    if (std::fabs(box[0]) > BS_BOX_UNDEFINED) bsputf3(n, BS_STATE_NO_BOX, status);
    std::int32_t st = 0;
    if (svc::fbwrited(s->unit, n, g_fbst) != 0) st = g_fbst;
    else st = svc::fbputra(BS_BOX_WORDS, box);
    keep_first(status, st);
}

// ---- closes

void bsclvisu(std::int32_t& status) { close_side(BS_VISU, status); }
void bsclusib(std::int32_t& status) { close_side(BS_USIB, status); }
void bsclusis(std::int32_t& status) { close_side(BS_USIS, status); }
void bsclface(std::int32_t& status) { close_side(BS_FACE, status); }
void bscldim(std::int32_t& status) { close_side(BS_DIM, status); }
void bsclpart() { close_unit(g_main.open, g_main.unit); }

// Closes the side files, then the main file, going on after a failure and returning the first one.
// The point counts are not stored here.
std::int32_t bsclose() {
    std::int32_t status = 0;
    for (std::int32_t k = KIND_FIRST; k <= KIND_LAST; ++k) {
        std::int32_t st = 0;
        close_side(k, st);
        keep_first(status, st);
    }
    keep_first(status, close_unit(g_main.open, g_main.unit));
    return status;
}

// Files are closed before the state is cleared, as clearing it loses the unit numbers needed to
// close them.
void bsreset_for_tests() {
    bsclose();
    g_mode = BS_MODE_READ;
    g_main = MainFile{};
    for (SideFile& s : g_side) s = SideFile{};
}

} // namespace pm
