#include "curvebase.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "compute/fileio.hpp"
#include "compute/guard.hpp"
#include "compute/params.hpp"
#include "partmodel/database.hpp"
#include "services/axes.hpp"
#include "services/fbvalues.hpp"
#include "services/fileblock.hpp"
#include "values.hpp"

namespace con64 {

namespace {

constexpr std::string_view DIM_FILE = "$KVXZONE/base.dim";
constexpr std::string_view RES_FILE_BASE = "$KVXZONE/base.res";
constexpr std::string_view DIM_TYPES = "15R";
constexpr std::string_view RES_TYPES = "1R";
constexpr int FB_READ = 1;
constexpr std::int32_t FIRST_ENTRY = 2;
constexpr std::int32_t ERROR_NUMBER = 11;
constexpr std::string_view ERROR_TEXT = "erreur dans inibase";
// Word 3 of a part-database entity: its state; 1 is an active surface.
constexpr int STATE_WORD = 2;
constexpr float ACTIVE = 1.0f;
// Values of a curve before its points: the count and the direction vector.
constexpr std::int32_t CURVE_HEAD = 4;

struct Base {
    int dim_unit = 0;
    int res_unit = 0;
    bool open = false;
    float scale = 1.0f;
    float tol = BASE_TOLERANCE;
    std::int32_t n = 0;              // last entry record
    std::int32_t nvalues = 0;        // values of base.res
    std::vector<BaseEntry> entries;  // entries 2 .. min(n, ENTRY_CACHE), unscaled
    std::vector<float> values;       // values 1 .. min(nvalues, VALUE_CACHE)
    // The surface of the last entry read from the file beyond the cache.
    std::int32_t file_surface = 0;
    bool file_surface_active = false;
};

Base g_base;
std::int32_t g_generation = 0;
// Status of the file-block calls: the typed gets report into it.
int g_fbst = 0;

// The damaged curve base, found after the opening: the same report as a
// base that cannot be opened.
[[noreturn]] void damaged() { cmp::trterr(ERROR_NUMBER, ERROR_TEXT); }

std::int32_t index_of(float v) {
    // The largest index the value of a REAL can name; the curve reads check
    // every index against the values that exist.
    return int_part(v, INT32_MAX);
}

// An index over two REALs: a negative one with its low part.
std::int32_t joined(float value, float low) {
    if (!std::isfinite(value) || !std::isfinite(low)) return INT32_MAX;
    if (value >= 0.0f) return index_of(value);
    std::int32_t v = 0;
    pm::r2join(value, low, v);
    return v;
}

// Record k of base.dim into entry (length unscaled); false when it cannot
// be read or holds a value that is not a number.
bool read_entry(std::int32_t k, BaseEntry& e) {
    if (svc::fbreadd(g_base.dim_unit, k, g_fbst) != 0) return false;
    float v[13] = {};
    if (svc::fbgetra(11, v) != 0) return false;
    if (v[0] < 0.0f || v[1] < 0.0f) {
        if (svc::fbgetra(2, v + 11) != 0) return false;
    }
    for (float x : v)
        if (!std::isfinite(x)) return false;
    e.first = joined(v[0], v[11]);
    e.second = joined(v[1], v[12]);
    e.x1 = v[2];
    e.x2 = v[3];
    e.y1 = v[4];
    e.y2 = v[5];
    e.z1 = v[6];
    e.z2 = v[7];
    e.length = v[8];
    e.int10 = int_part(v[9]);
    e.surface = int_part(v[10]);
    for (float x : {e.x1, e.x2, e.y1, e.y2, e.z1, e.z2, e.length})
        if (!usable_coord(x)) return false;
    return true;
}

// Whether the part-database surface of an entry is active: its record read
// and word 3 equal to 1. Surface 0 names no record of the database: no
// read, and the entry is not used. status: 0, or the failing read's.
bool surface_active(std::int32_t surface, std::int32_t& status) {
    status = 0;
    if (surface == 0) return false;
    float record[pm::BS_WORDS] = {};
    pm::bsread(surface, record, status);
    if (status != 0) return false;
    return record[STATE_WORD] == ACTIVE;
}

bool open_files() {
    int st = 0;
    g_base.open = true;
    svc::wfbopend(g_base.dim_unit, DIM_FILE, FB_READ, DIM_TYPES, st);
    if (st != 0) return false;
    svc::wfbopend(g_base.res_unit, RES_FILE_BASE, FB_READ, RES_TYPES, st);
    return st == 0;
}

void close_base() {
    if (g_base.open) {
        int st = 0;
        svc::fbclose(g_base.dim_unit, st);
        svc::fbclose(g_base.res_unit, st);
    }
    g_base = Base{};
}

std::int32_t records_of(int unit) {
    int st = 0;
    const svc::fb_control* cb = svc::fb_select(unit, st);
    return cb ? cb->header.count : 0;
}

// The entries of the cache; status 1 once a read fails (and stays so).
void read_entries(std::int32_t& status) {
    std::int32_t current = 0;
    bool active = false;
    const std::int32_t last = std::min(g_base.n, ENTRY_CACHE);
    g_base.entries.assign(static_cast<std::size_t>(std::max(0, last - 1)), BaseEntry{});
    for (std::int32_t k = FIRST_ENTRY; k <= last; ++k) {
        BaseEntry& e = g_base.entries[static_cast<std::size_t>(k - FIRST_ENTRY)];
        if (!read_entry(k, e)) {
            status = 1;
            e.first = 0;
            continue;
        }
        if (e.surface != current) {
            current = e.surface;
            std::int32_t st = 0;
            active = surface_active(current, st);
            if (st != 0) status = 1;
        }
        if (!active) e.first = 0;
    }
}

// The value count from record n and the value cache; false on a failure.
bool read_values() {
    if (svc::fbreadd(g_base.dim_unit, g_base.n, g_fbst) != 0) return false;
    float v[13] = {};
    if (svc::fbgetra(13, v) != 0) return false;
    if (!std::isfinite(v[1]) || !std::isfinite(v[12])) return false;
    const std::int32_t second = joined(v[1], v[12]);
    if (second < 1 || second == INT32_MAX) return false;
    g_base.nvalues = second - 1;
    if (records_of(g_base.res_unit) < g_base.nvalues) return false;
    const std::int32_t cached = std::min(g_base.nvalues, VALUE_CACHE);
    g_base.values.assign(static_cast<std::size_t>(cached), 0.0f);
    for (std::int32_t i = 1; i <= cached; ++i) {
        if (svc::fbreadd(g_base.res_unit, i, g_fbst) != 0) return false;
        if (svc::fbgetr(g_base.values[static_cast<std::size_t>(i - 1)]) != 0) return false;
    }
    return true;
}

float value_at(std::int32_t i) {
    if (i < 1 || i > g_base.nvalues) damaged();
    if (i <= static_cast<std::int32_t>(g_base.values.size())) return g_base.values[static_cast<std::size_t>(i - 1)];
    float v = 0.0f;
    if (svc::fbreadd(g_base.res_unit, i, g_fbst) != 0 || svc::fbgetr(v) != 0) damaged();
    return v;
}

void apply(const Frame& f, float& x, float& y, float& z, bool transpose) {
    if (!rotates(f)) return;
    const auto& m = f.m;
    const float px = x, py = y, pz = z;
    if (!transpose) {
        x = m[0] * px + m[1] * py + m[2] * pz;
        y = m[3] * px + m[4] * py + m[5] * pz;
        z = m[6] * px + m[7] * py + m[8] * pz;
    } else {
        x = m[0] * px + m[3] * py + m[6] * pz;
        y = m[1] * px + m[4] * py + m[7] * pz;
        z = m[2] * px + m[5] * py + m[8] * pz;
    }
}

}  // namespace

void inibase(std::int32_t unit1, std::int32_t unit2, std::int32_t& status) {
    close_base();
    ++g_generation;
    deftol(BASE_TOLERANCE);
    cmp::echelle(g_base.scale);
    status = 0;
    g_base.dim_unit = unit1;
    g_base.res_unit = unit2;
    if (!open_files()) {
        status = 1;
        return;
    }
    float n = 0.0f;
    if (svc::fbreadd(g_base.dim_unit, 1, g_fbst) != 0 || svc::fbgetr(n) != 0 || !std::isfinite(n)) {
        status = 1;
        return;
    }
    g_base.n = int_part(n);
    if (g_base.n < FIRST_ENTRY || records_of(g_base.dim_unit) < g_base.n) {
        status = 1;
        return;
    }
    read_entries(status);
    if (!read_values()) status = 1;
}

std::int32_t base_generation() { return g_generation; }

std::int32_t nentries() { return g_base.n; }

void lientree(std::int32_t k, BaseEntry& entry) {
    if (k < FIRST_ENTRY || k > g_base.n) damaged();
    if (k <= ENTRY_CACHE) {
        entry = g_base.entries[static_cast<std::size_t>(k - FIRST_ENTRY)];
    } else {
        if (!read_entry(k, entry)) damaged();
        if (entry.surface != g_base.file_surface || k == ENTRY_CACHE + 1) {
            g_base.file_surface = entry.surface;
            std::int32_t st = 0;
            g_base.file_surface_active = surface_active(entry.surface, st);
        }
        if (!g_base.file_surface_active) entry.first = 0;
    }
    entry.length *= g_base.scale;
}

void licourbe(BaseCurve& curve, std::int32_t& index) {
    const float count = value_at(index);
    if (!(count >= 0.0f) || !(count < 2147483520.0f)) damaged();
    const std::int32_t m = static_cast<std::int32_t>(count);
    const std::int64_t end = static_cast<std::int64_t>(index) + CURVE_HEAD + 3 * static_cast<std::int64_t>(m);
    if (end - 1 > g_base.nvalues) damaged();
    curve.m = m;
    for (std::int32_t j = 0; j < 3; ++j) {
        curve.header[static_cast<std::size_t>(j)] = value_at(index + 1 + j);
        if (!usable_coord(curve.header[static_cast<std::size_t>(j)])) damaged();
    }
    curve.xyz.resize(3 * static_cast<std::size_t>(m));
    const std::int32_t start = index + CURVE_HEAD;
    for (std::int32_t j = 0; j < 3 * m; ++j) {
        const float v = value_at(start + j);
        if (!usable_coord(v)) damaged();
        curve.xyz[static_cast<std::size_t>(j)] = v;
    }
    index = static_cast<std::int32_t>(end);
}

float livalb(std::int32_t i) { return value_at(i); }

std::int32_t livalbi(std::int32_t i) { return int_part(value_at(i)); }

void deftol(float tol) { g_base.tol = tol; }
float tolerance() { return g_base.tol; }

void defmul(std::int32_t tool, Frame& frame) {
    frame.m.fill(0.0f);
    frame.m[0] = NO_ROTATION;
    char buf[cmp::OPENSQ_NAME_LENGTH];
    svc::Field name(buf);
    name.blank();
    cmp::nomout(tool, name, ".mul");
    float scale = 1.0f;
    cmp::echelle(scale);
    int slot = svc::REPERE_CALCUL;
    int st = 0;
    svc::wrepere_define_scaled(slot, scale, name, st);
}

namespace {

// From axis system 1 to the calculation system (a vector without the
// translation, divided by the scale), then through the frame.
void to_calc(bool vector, float x, float y, float z, float& xo, float& yo, float& zo, const Frame& frame) {
    const float in[3] = {x, y, z};
    float out[3] = {};
    int slot = svc::REPERE_CAD;
    int st = 0;
    if (vector) {
        svc::wrepere_vec_to_calc(slot, in, out, st);
        for (float& v : out) v /= g_base.scale;
    } else {
        svc::wrepere_to_calc(slot, in, out, st);
    }
    apply(frame, out[0], out[1], out[2], false);
    xo = out[0];
    yo = out[1];
    zo = out[2];
}

}  // namespace

void versmul(float x, float y, float z, float& xo, float& yo, float& zo, const Frame& frame) {
    to_calc(false, x, y, z, xo, yo, zo, frame);
}

void demul(float x, float y, float z, float& xo, float& yo, float& zo, const Frame& frame) {
    to_calc(true, x, y, z, xo, yo, zo, frame);
}

void rotpt(float x, float y, float z, float& xo, float& yo, float& zo, const Frame& frame) {
    apply(frame, x, y, z, false);
    xo = x;
    yo = y;
    zo = z;
}

void rotpt_back(float x, float y, float z, float& xo, float& yo, float& zo, const Frame& frame) {
    apply(frame, x, y, z, true);
    xo = x;
    yo = y;
    zo = z;
}

void repseg(float x1, float y1, float x2, float y2, Frame& frame) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / d, uy = dy / d;
    frame.m = {uy, -ux, 0.0f, ux, uy, 0.0f, 0.0f, 0.0f, 1.0f};
}

void curvebase_reset_for_tests() { close_base(); }

}  // namespace con64
