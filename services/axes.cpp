/*
 * Keeps a table of coordinate systems, each slot holding a matrix to a common space, its inverse,
 * and the two products that lead to and from the CALCUL system. A define call fills the slot from
 * a name or a transfo file, loads MACHINE if it is still unknown, then composes; the transforms
 * only read the stored products. They return -1 until both the slot and CALCUL are known. Matrices
 * are column-major, element (row, col) at row + 4 * col, with the translation in 12 to 14.
 */
#include "services/axes.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os.hpp"
#include "services/numline.hpp"
#include "services/directory.hpp"
#include "services/expand.hpp"
#include "services/filekinds.hpp"
#include "services/hooks.hpp"

namespace svc {

namespace {

constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Room for the expansion of the machine system's file name: work zones sit in
// directories far longer than the old 128-character buffers.
constexpr int PATH_ROOM = 1024;
// Lines of transfo files are read up to this many characters.

repere g_table[REPERE_SLOTS];

void set_name(repere& r, std::string_view name) {
    std::size_t n = name.size() < sizeof r.name - 1 ? name.size() : sizeof r.name - 1;
    std::memcpy(r.name, name.data(), n);
    r.name[n] = 0;
}

// Only CAD starts out known. MACHINE and CALCUL are defined but their matrices are still zero, so
// transforms return -1 until CALCUL has been given its own.
void init_table() {
    std::memset(g_table, 0, sizeof g_table);
    static const char* const names[3] = {"CAD", "MACHINE", "CALCUL"};
    static const std::uint32_t flags[3] = {REPERE_DEFINED | REPERE_KNOWN | REPERE_IDENTITY,
                                           REPERE_DEFINED | REPERE_IDENTITY, REPERE_DEFINED};
    for (int i = 0; i < 3; ++i) {
        set_name(g_table[i], names[i]);
        g_table[i].flags = flags[i];
    }
    matrix_identity(g_table[0].m);
    matrix_identity(g_table[0].minv);
}

struct TableInit {
    TableInit() { init_table(); }
} g_init;

bool valid(int n) { return n >= 1 && n <= REPERE_SLOTS; }
repere& slot(int n) { return g_table[n - 1]; }
bool known(int n) { return (slot(n).flags & REPERE_KNOWN) != 0; }

void set_flag(repere& r, std::uint32_t flag, bool on) {
    if (on)
        r.flags |= flag;
    else
        r.flags &= ~flag;
}

void make_identity(repere& r) {
    matrix_identity(r.m);
    matrix_identity(r.minv);
    r.flags |= REPERE_DEFINED | REPERE_KNOWN | REPERE_IDENTITY;
}


// The n x n forms: a header, n rows of M, then n rows of M^-1. n = 4 gives
// the whole matrices; n = 3 their rotations, the rest as the identity's.
// False when a line is missing or short.
bool read_rows(std::FILE* f, int n, float* m, float* minv) {
    char line[NUMLINE_CHARS + 1];
    if (!read_number_line(f, line)) return false;
    if (n < 4) {
        matrix_identity(m);
        matrix_identity(minv);
    }
    for (int i = 0; i < 2 * n; ++i) {
        float row[4];
        if (!read_number_line(f, line) || line_numbers(line, n, row) != n) return false;
        float* dst = i < n ? m : minv;
        // File rows become matrix rows in column-major storage: with n = 3, i = 4 is row 1 of the
        // inverse and fills elements 1, 5 and 9.
        int r = i % n;
        for (int c = 0; c < n; ++c) dst[r + 4 * c] = row[c];
    }
    return true;
}

// Reads a transfo file into a slot: flags 2 and 4 follow the result; the
// slot's matrices change only on success.
int load_slot_file(repere& r, std::string_view path) {
    // A missing file leaves the slot as it was; one that exists but cannot be read costs it the
    // known flag, and ready then refuses it.
    if (!file_exists(path)) return -1;
    r.flags &= ~(REPERE_KNOWN | REPERE_CALC_IDENTITY);
    float m[16], minv[16];
    if (read_transfo_file(path, m, minv) != 0) return -1;
    matrix_copy(r.m, m);
    matrix_copy(r.minv, minv);
    r.flags |= REPERE_KNOWN;
    set_flag(r, REPERE_IDENTITY, matrix_equal(r.m, IDENTITY) != 0);
    return 0;
}

// The machine system's file name, expanded.
std::string machine_file() {
    char buf[PATH_ROOM];
    const char* pattern = zone_file_pattern(1022);
    std::size_t n = std::strlen(pattern);
    if (n >= sizeof buf) n = sizeof buf - 1;
    std::memcpy(buf, pattern, n);
    buf[n] = 0;
    expand_path_c(buf, PATH_ROOM);
    return std::string(buf);
}

// A name other than CAD, CAO or MACHINE is taken as the path of a transfo file. Each successful
// branch replaces both matrices, so a scale applied afterwards does not add to an earlier one. The
// products are left to compose.
int set_by_name(int n, std::string_view name) {
    repere& r = slot(n);
    if (name == "CAD" || name == "CAO") {
        make_identity(r);
        set_name(r, name);
        return 0;
    }
    if (name == "MACHINE") {
        std::string path = machine_file();
        if (file_exists(path)) {
            if (load_slot_file(r, path) != 0) return -1;
            r.flags |= REPERE_DEFINED;
            return 0;
        }
        make_identity(r);
        set_name(r, "MACHINE");
        return 0;
    }
    if (load_slot_file(r, name) != 0) return -1;
    r.flags |= REPERE_DEFINED;
    return 0;
}

// matrix_multiply applies its first argument first, so to_calc goes through the slot's matrix to
// the common space and then through the inverse of CALCUL. With no rotation, a slot origin at x =
// 10 and a CALCUL origin at x = 4 give 10 - 4 = 6.
void compose_one(int n) {
    repere& r = slot(n);
    const repere& c = slot(REPERE_CALCUL);
    matrix_multiply(r.m, c.minv, r.to_calc);
    matrix_multiply(c.m, r.minv, r.from_calc);
    set_flag(r, REPERE_CALC_IDENTITY, matrix_equal(r.to_calc, IDENTITY) != 0);
}

// The test on n ends the recursion, as repere_define on MACHINE comes back here through compose.
// This runs before compose_after_load so that a MACHINE just loaded is included when CALCUL is
// defined.
void load_machine_if_needed(int n) {
    if (n == REPERE_MACHINE || known(REPERE_MACHINE)) return;
    std::string path = machine_file();
    if (file_exists(path)) {
        repere_define(REPERE_MACHINE, path);
    } else {
        repere& mach = slot(REPERE_MACHINE);
        make_identity(mach);
        set_name(mach, path);
    }
}

// The products contain the matrices of CALCUL, so a new CALCUL refreshes each defined and known
// slot, itself included. Another slot changes only its own products, which wait until CALCUL is
// known.
void compose_after_load(int n) {
    if (n == REPERE_CALCUL) {
        for (int i = REPERE_SLOTS; i >= 1; --i)
            if ((slot(i).flags & REPERE_DEFINED) && known(i)) compose_one(i);
    } else if (known(REPERE_CALCUL)) {
        compose_one(n);
    }
}

int compose(int n) {
    load_machine_if_needed(n);
    compose_after_load(n);
    return 0;
}

// Scales the slot's own coordinates by s: the inverse has its first three rows multiplied,
// translation included, and the matrix its first three columns divided, so the two stay inverse to
// each other. With s = 2, local (2, 0, 0) lands where (1, 0, 0) did before. The scaling must
// precede compose_after_load, which builds the products from these matrices.
int compose_scaled(int n, float s) {
    load_machine_if_needed(n);
    repere& r = slot(n);
    float inv = 1.0f / s;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 3; ++row) r.minv[row + 4 * c] *= s;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 4; ++row) r.m[row + 4 * c] *= inv;
    set_flag(r, REPERE_IDENTITY, matrix_equal(r.m, IDENTITY) != 0);
    compose_after_load(n);
    return 0;
}

bool ready(int n) { return valid(n) && known(n) && known(REPERE_CALCUL); }

enum class Dir { To, From };

// Applies a composition to count points or vectors; single items use the
// strict separator test (x > 90000), arrays the wide one (x >= 90000).
int apply(int n, int count, float* p, Dir dir, bool vectors, bool single) {
    if (!ready(n)) return -1;
    const repere& r = slot(n);
    // The product matched the identity within the tolerance of real_equal, so the data stay bit
    // for bit as they are, in both directions.
    if (r.flags & REPERE_CALC_IDENTITY) return 0;
    const float* m = dir == Dir::To ? r.to_calc : r.from_calc;
    for (int i = 0; i < count; ++i) {
        float* q = p + 3 * i;
        // Separators must pass through unchanged. At exactly 90000 a single item is transformed
        // and an array item is skipped.
        if (single ? q[0] > 90000.0f : q[0] >= 90000.0f) continue;
        if (vectors)
            transform_vector(q, m, q);
        else
            transform_point(q, m, q);
    }
    return 0;
}

// The "on a copy" form of the by-reference transforms.
void copy_points(const float* in, float* out, int count) {
    // memmove allows in and out to overlap, and the count test keeps a negative count from
    // becoming a huge size. When the transform fails, out keeps this plain copy.
    if (count > 0 && in != out) std::memmove(out, in, sizeof(float) * 3 * static_cast<std::size_t>(count));
}

bool finite_scale(float s) { return std::isfinite(s) && s != 0.0f; }

// The slot a by-reference define acts on; false when there is nothing to do
// (number 1, or no free slot: status then -1).
bool pick_slot(int& number, int& status) {
    if (number == REPERE_CAD) return false;
    if (number == 0) {
        // Slots 1 to 3 hold the fixed systems, so the search starts at 4. The number found goes
        // back to the caller, but the slot counts as taken only once a load succeeds.
        for (int i = 4; i <= REPERE_SLOTS; ++i)
            if (!(slot(i).flags & REPERE_DEFINED)) {
                number = i;
                return true;
            }
        status = -1;
        return false;
    }
    return true;
}

} // namespace

const repere* repere_slot(int n) { return valid(n) ? &slot(n) : nullptr; }

// The 4 x 4 form is tried first; a row of three numbers makes it fail, and the file is read again
// from the start as 3 x 3. Both attempts fill local arrays, so m and minv change only on success.
int read_transfo_file(std::string_view path, float* m, float* minv) {
    if (!file_exists(path)) return -1;
    std::string p(path);
    std::FILE* f = plat::open_file(p, "rb");
    if (!f) {
        report_error("cannot open %s", p.c_str());
        return -1;
    }
    float m4[16], i4[16];
    bool ok = read_rows(f, 4, m4, i4);
    if (!ok) {
        std::rewind(f);
        ok = read_rows(f, 3, m4, i4);
    }
    if (ok) {
        matrix_copy(m, m4);
        matrix_copy(minv, i4);
    } else {
        report_error("read error %s", p.c_str());
    }
    std::fclose(f);
    return ok ? 0 : -1;
}

int repere_define(int n, std::string_view name) {
    if (!valid(n)) return -1;
    if (set_by_name(n, name) != 0) return -1;
    return compose(n);
}

int repere_define_scaled(int n, float s, std::string_view name) {
    if (!valid(n) || !finite_scale(s)) return -1;
    if (set_by_name(n, name) != 0) return -1;
    return compose_scaled(n, s);
}

// minv is stored as given, so the caller must pass the true inverse of m, or the ways to and from
// CALCUL will disagree.
int repere_set_matrices(int n, const float* m, const float* minv) {
    if (!valid(n) || !m || !minv) return -1;
    repere& r = slot(n);
    matrix_copy(r.m, m);
    matrix_copy(r.minv, minv);
    r.flags |= REPERE_DEFINED | REPERE_KNOWN;
    set_flag(r, REPERE_IDENTITY, matrix_equal(r.m, IDENTITY) != 0);
    return compose(n);
}

int repere_matrix(int n, float* out) {
    if (!ready(n)) {
        matrix_identity(out);
        return -1;
    }
    matrix_copy(out, slot(n).to_calc);
    return 0;
}

int repere_inverse(int n, float* out) {
    if (!ready(n)) {
        matrix_identity(out);
        return -1;
    }
    matrix_copy(out, slot(n).from_calc);
    return 0;
}

int repere_to_calc(int n, float* p) { return apply(n, 1, p, Dir::To, false, true); }
int repere_from_calc(int n, float* p) { return apply(n, 1, p, Dir::From, false, true); }
int repere_vec_to_calc(int n, float* v) { return apply(n, 1, v, Dir::To, true, true); }
int repere_vec_from_calc(int n, float* v) { return apply(n, 1, v, Dir::From, true, true); }
int repere_pts_to_calc(int n, int count, float* p) { return apply(n, count, p, Dir::To, false, false); }
int repere_pts_from_calc(int n, int count, float* p) { return apply(n, count, p, Dir::From, false, false); }
int repere_vecs_to_calc(int n, int count, float* v) { return apply(n, count, v, Dir::To, true, false); }
int repere_vecs_from_calc(int n, int count, float* v) { return apply(n, count, v, Dir::From, true, false); }

void wrepere_define(int& number, Field name, int& status) {
    if (!pick_slot(number, status)) return;
    status = repere_define(number, name.view());
}

void wrepere_define_scaled(int& number, float& scale, Field name, int& status) {
    if (!pick_slot(number, status)) return;
    status = repere_define_scaled(number, scale, name.view());
}

void wrepere_matrix(int& number, float* matrix, int& status) { status = repere_matrix(number, matrix); }
void wrepere_inverse(int& number, float* matrix, int& status) { status = repere_inverse(number, matrix); }

void wrepere_to_calc(int& number, const float* in, float* out, int& status) {
    copy_points(in, out, 1);
    status = repere_to_calc(number, out);
}
void wrepere_from_calc(int& number, const float* in, float* out, int& status) {
    copy_points(in, out, 1);
    status = repere_from_calc(number, out);
}
void wrepere_vec_to_calc(int& number, const float* in, float* out, int& status) {
    copy_points(in, out, 1);
    status = repere_vec_to_calc(number, out);
}
void wrepere_vec_from_calc(int& number, const float* in, float* out, int& status) {
    copy_points(in, out, 1);
    status = repere_vec_from_calc(number, out);
}
void wrepere_pts_to_calc(int& number, int& count, const float* in, float* out, int& status) {
    copy_points(in, out, count);
    status = repere_pts_to_calc(number, count, out);
}
void wrepere_pts_from_calc(int& number, int& count, const float* in, float* out, int& status) {
    copy_points(in, out, count);
    status = repere_pts_from_calc(number, count, out);
}
void wrepere_vecs_to_calc(int& number, int& count, const float* in, float* out, int& status) {
    copy_points(in, out, count);
    status = repere_vecs_to_calc(number, count, out);
}
void wrepere_vecs_from_calc(int& number, int& count, const float* in, float* out, int& status) {
    copy_points(in, out, count);
    status = repere_vecs_from_calc(number, count, out);
}

// ---- Matrix helpers ----

void matrix_identity(float* m) { std::memcpy(m, IDENTITY, sizeof IDENTITY); }

void matrix_copy(float* out, const float* m) {
    if (out != m) std::memmove(out, m, sizeof(float) * 16);
}

// The tolerance is relative to a: 1000 and 1000.0005 are equal, 1 and 1.00001 are not. An a below
// 1e-6 in size counts as zero, and b must then do so too.
int real_equal(float a, float b) {
    double fa = std::fabs(static_cast<double>(a));
    if (fa >= 1e-6) return std::fabs(static_cast<double>(a - b)) < 1e-6 * fa ? 1 : 0;
    return std::fabs(static_cast<double>(b)) < 1e-6 ? 1 : 0;
}

int matrix_equal(const float* a, const float* b) {
    if (!a || !b) return 0;
    for (int i = 0; i < 16; ++i)
        if (!real_equal(a[i], b[i])) return 0;
    return 1;
}

// Gives b * a, the transform that applies a first and b second. The sums go to a local array, so
// out may be a or b, as matrix_rotate needs.
void matrix_multiply(const float* a, const float* b, float* out) {
    float r[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += b[row + 4 * k] * a[k + 4 * col];
            r[row + 4 * col] = s;
        }
    std::memcpy(out, r, sizeof r);
}

// Needs an affine matrix, with last row 0 0 0 1. For a scale of 2 and an x translation of 6, the
// determinant is 8, element (0, 0) becomes 4 / 8 = 0.5 and the x translation -24 / 8 = -3. out is
// written only on success.
int matrix_inverse(const float* m, float* out) {
    // Cofactors of the 4x4 matrix, in double; the inverse is the transposed
    // cofactor matrix over the cofactor of (3,3), the determinant of an
    // affine matrix.
    auto e = [m](int r, int c) { return static_cast<double>(m[r + 4 * c]); };
    double cof[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            int rows[3], cols[3];
            for (int i = 0, k = 0; i < 4; ++i)
                if (i != r) rows[k++] = i;
            for (int i = 0, k = 0; i < 4; ++i)
                if (i != c) cols[k++] = i;
            double minor = e(rows[0], cols[0]) * (e(rows[1], cols[1]) * e(rows[2], cols[2]) - e(rows[1], cols[2]) * e(rows[2], cols[1])) -
                           e(rows[0], cols[1]) * (e(rows[1], cols[0]) * e(rows[2], cols[2]) - e(rows[1], cols[2]) * e(rows[2], cols[0])) +
                           e(rows[0], cols[2]) * (e(rows[1], cols[0]) * e(rows[2], cols[1]) - e(rows[1], cols[1]) * e(rows[2], cols[0]));
            cof[r][c] = ((r + c) % 2 ? -minor : minor);
        }
    double det = cof[3][3];
    if (det == 0.0 || !std::isfinite(det)) return -1;
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            double v = cof[col][row] / det;
            // Casting a double beyond the float range is undefined in C++, so such an element
            // fails the inversion first.
            if (!std::isfinite(v) || std::fabs(v) > 3.4028234663852886e38) return -1;
            r[row + 4 * col] = static_cast<float>(v);
        }
    std::memcpy(out, r, sizeof r);
    return 0;
}

// The input is read into locals first because apply passes the same array as p and out.
void transform_point(const float* p, const float* m, float* out) {
    float x = p[0], y = p[1], z = p[2];
    for (int i = 0; i < 3; ++i) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

void transform_vector(const float* p, const float* m, float* out) {
    float x = p[0], y = p[1], z = p[2];
    for (int i = 0; i < 3; ++i) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z;
}

// Turns by a about x, b about y, then c about z, in radians and after m. The result is Rz * Ry *
// Rx * m, so the translation of m turns too.
void matrix_rotate(float* m, float a, float b, float c) {
    float ca = static_cast<float>(std::cos(static_cast<double>(a)));
    float sa = static_cast<float>(std::sin(static_cast<double>(a)));
    float cb = static_cast<float>(std::cos(static_cast<double>(b)));
    float sb = static_cast<float>(std::sin(static_cast<double>(b)));
    float cc = static_cast<float>(std::cos(static_cast<double>(c)));
    float sc = static_cast<float>(std::sin(static_cast<double>(c)));
    const float rx[16] = {1, 0, 0, 0, 0, ca, sa, 0, 0, -sa, ca, 0, 0, 0, 0, 1};
    const float ry[16] = {cb, 0, -sb, 0, 0, 1, 0, 0, sb, 0, cb, 0, 0, 0, 0, 1};
    const float rz[16] = {cc, sc, 0, 0, -sc, cc, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    matrix_multiply(m, rx, m);
    matrix_multiply(m, ry, m);
    matrix_multiply(m, rz, m);
}

// Takes the rotation as Rz * Ry * Rx, the order of matrix_rotate, when flag is not 0, and as Rx *
// Ry * Rz when it is 0. b comes out between -pi/2 and pi/2, so a larger b returns as another
// triple for the same rotation.
void matrix_angles(const float* m, float& a, float& b, float& c, int flag) {
    auto e = [m](int r, int col) { return static_cast<double>(m[r + 4 * col]); };
    constexpr double quarter = 0.78539816339744830962;  // pi/4
    constexpr double three_quarters = 2.35619449019234492885;
    double ra, k;
    if (flag != 0) {
        ra = std::atan2(e(2, 1), e(2, 2));
        double fa = std::fabs(ra);
        // k is the cosine of b, found by dividing by the cosine or sine of a, whichever is larger
        // in size: at a = pi/2 the cosine vanishes but the sine is 1.
        k = (fa <= quarter || fa >= three_quarters) ? e(2, 2) / std::cos(ra) : e(2, 1) / std::sin(ra);
        a = static_cast<float>(ra);
        b = static_cast<float>(std::atan2(-e(2, 0), k));
        c = static_cast<float>(std::atan2(e(1, 0), e(0, 0)));
    } else {
        ra = std::atan2(-e(1, 2), e(2, 2));
        double fa = std::fabs(ra);
        k = (fa <= quarter || fa >= three_quarters) ? e(2, 2) / std::cos(ra) : -e(1, 2) / std::sin(ra);
        a = static_cast<float>(ra);
        b = static_cast<float>(std::atan2(e(0, 2), k));
        c = static_cast<float>(std::atan2(-e(0, 1), e(0, 0)));
    }
}

// Adds each transformed edge to the low or high side by its sign, which bounds all eight corners
// after transforming only one. Turned 90 degrees about z, the box x 0..2, y 0..1 has edges (0, 2,
// 0) and (-1, 0, 0) and becomes x -1..0, y 0..2.
void box_transform(const float* box, const float* m, float* out) {
    const float corner[3] = {box[0], box[2], box[4]};
    float base[3];
    transform_point(corner, m, base);
    const float edges[3][3] = {{box[1] - box[0], 0, 0}, {0, box[3] - box[2], 0}, {0, 0, box[5] - box[4]}};
    float lo[3] = {base[0], base[1], base[2]};
    float hi[3] = {base[0], base[1], base[2]};
    for (const auto& edge : edges) {
        float v[3];
        transform_vector(edge, m, v);
        for (int i = 0; i < 3; ++i) {
            if (v[i] < 0)
                lo[i] += v[i];
            else
                hi[i] += v[i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        out[2 * i] = lo[i];
        out[2 * i + 1] = hi[i];
    }
}

void vec_add(float* a, const float* b) {
    for (int i = 0; i < 3; ++i) a[i] += b[i];
}

void vec_sub(float* a, const float* b) {
    for (int i = 0; i < 3; ++i) a[i] -= b[i];
}

namespace {
// The tolerance is absolute here, and the negated test makes a NaN compare as unequal.
int equal_within(const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(static_cast<double>(a[i] - b[i])) < 1e-6)) return 0;
    return 1;
}
} // namespace

int quad_equal(const float* a, const float* b) { return equal_within(a, b, 4); }
int box_equal(const float* a, const float* b) { return equal_within(a, b, 6); }

void repere_reset_for_tests() { init_table(); }

} // namespace svc
