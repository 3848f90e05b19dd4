// The table of eight axis systems and the 4x4 matrix helpers.
//
// Slots are numbered 1 to 8: 1 "CAD", 2 "MACHINE" (the work zone's
// transfo.dat, loaded on first need), 3 "CALCUL" (the calculation system a
// program defines from its tool's .mul file), 4 to 8 free. Each slot holds M
// (system to world), M^-1 (read, never computed) and the compositions to and
// from CALCUL, so that a transform is one matrix-vector product.
//
// Matrices are 16 REALs stored by column: element (row r, column c) at r + 4c,
// positions 12 to 14 holding the translation.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/field.hpp"

namespace svc {

// Slot flags.
inline constexpr std::uint32_t REPERE_DEFINED = 1;
inline constexpr std::uint32_t REPERE_KNOWN = 2;          // matrices known
inline constexpr std::uint32_t REPERE_IDENTITY = 4;       // M is the identity
inline constexpr std::uint32_t REPERE_CALC_IDENTITY = 8;  // composition with CALCUL is the identity

inline constexpr int REPERE_SLOTS = 8;
inline constexpr int REPERE_CAD = 1;
inline constexpr int REPERE_MACHINE = 2;
inline constexpr int REPERE_CALCUL = 3;

struct repere {
    char name[128];
    std::uint32_t flags;
    float m[16];
    float minv[16];
    float to_calc[16];
    float from_calc[16];
};

// Read-only view of slot n (1 to 8), or null.
const repere* repere_slot(int n);

// ---- Plain face: system number 1 to 8, other numbers give -1. ----

// Sets system n by name ("CAD"/"CAO": identity; "MACHINE": the zone's
// transfo.dat, or the identity without it; any other name: a transfo file
// path), then composes it with CALCUL. 0 or -1.
int repere_define(int n, std::string_view name);
// The same with a uniform factor s: coordinates in the scaled system are s
// times those of the file's system. A zero or non-finite s gives -1.
int repere_define_scaled(int n, float s, std::string_view name);
// Sets system n from given matrices, then composes. 0 or -1.
int repere_set_matrices(int n, const float* m, const float* minv);
// to-CALCUL (resp. from-CALCUL) of system n into out; the identity and -1
// when system n or CALCUL is not known.
int repere_matrix(int n, float* out);
int repere_inverse(int n, float* out);

// Transforms in place; -1 (points unchanged) when system n or CALCUL is not
// known. A single point with x > 90000, and in arrays every point with
// x >= 90000, is a separator and is left alone.
int repere_to_calc(int n, float* point);
int repere_from_calc(int n, float* point);
int repere_vec_to_calc(int n, float* vec);
int repere_vec_from_calc(int n, float* vec);
int repere_pts_to_calc(int n, int count, float* points);
int repere_pts_from_calc(int n, int count, float* points);
int repere_vecs_to_calc(int n, int count, float* vecs);
int repere_vecs_from_calc(int n, int count, float* vecs);

// ---- By-reference face. ----
// For the two define routines: number 1 does nothing (status untouched);
// number 0 takes the first slot from 4 up that is not defined and returns its
// number in the argument (none free: status -1).
void wrepere_define(int& number, Field name, int& status);
void wrepere_define_scaled(int& number, float& scale, Field name, int& status);
void wrepere_matrix(int& number, float* matrix, int& status);
void wrepere_inverse(int& number, float* matrix, int& status);
// Transforms of a copy: in is left as it is, out receives the result (in
// and out may be the same array).
void wrepere_to_calc(int& number, const float* in, float* out, int& status);
void wrepere_from_calc(int& number, const float* in, float* out, int& status);
void wrepere_vec_to_calc(int& number, const float* in, float* out, int& status);
void wrepere_vec_from_calc(int& number, const float* in, float* out, int& status);
void wrepere_pts_to_calc(int& number, int& count, const float* in, float* out, int& status);
void wrepere_pts_from_calc(int& number, int& count, const float* in, float* out, int& status);
void wrepere_vecs_to_calc(int& number, int& count, const float* in, float* out, int& status);
void wrepere_vecs_from_calc(int& number, int& count, const float* in, float* out, int& status);

// Reads a transfo file (4x4 form, else 3x3 form) into m and minv: 0, or -1
// for a missing file (silently), a file that cannot be opened ("cannot open
// %s") or a 3x3 line without three numbers ("read error %s").
int read_transfo_file(std::string_view path, float* m, float* minv);

// ---- Matrix helpers (16 REALs by column). ----
void matrix_identity(float* m);
void matrix_copy(float* out, const float* m);
// 1 when every pair is real_equal, 0 otherwise or for a missing matrix.
int matrix_equal(const float* a, const float* b);
// |a| >= 1e-6: |a - b| < 1e-6 |a|; else |b| < 1e-6.
int real_equal(float a, float b);
// out = B·A (A applied first); out may be A or B.
void matrix_multiply(const float* a, const float* b, float* out);
// Inverse of an affine matrix by cofactors: 0, or -1 (out unchanged) when
// the matrix is singular or its inverse does not fit REALs.
int matrix_inverse(const float* m, float* out);
// out = M·(x, y, z, 1) (out may be p); transform_vector without translation.
void transform_point(const float* p, const float* m, float* out);
void transform_vector(const float* p, const float* m, float* out);
// M := Rz(c)·Ry(b)·Rx(a)·M, angles in radians.
void matrix_rotate(float* m, float a, float b, float c);
// The angles back: flag != 0 for M = Rz(c)·Ry(b)·Rx(a), flag 0 for
// M = Rx(a)·Ry(b)·Rz(c).
void matrix_angles(const float* m, float& a, float& b, float& c, int flag);
// The axis-aligned box (xmin, xmax, ymin, ymax, zmin, zmax) holding the box
// transformed by M.
void box_transform(const float* box, const float* m, float* out);
void vec_add(float* a, const float* b);  // a += b (3 REALs)
void vec_sub(float* a, const float* b);  // a -= b
// 4 or 6 REALs equal pairwise within 1e-6 (absolute): 1 or 0.
int quad_equal(const float* a, const float* b);
int box_equal(const float* a, const float* b);

// Tests only: the table back to its initial contents.
void repere_reset_for_tests();

} // namespace svc
