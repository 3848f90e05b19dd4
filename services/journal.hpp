// The tool journal outil<N>.inf: a record store of the same design as
// zone.inf (services/zone.hpp) that keeps what the programs record about one
// tool, guarded by the lock file outil<N>.lck. One journal is open at a
// time; an entry for another tool closes the open one first.
//
// Files in the zone directory: the journal is the tool file name of N with
// ".inf" (outil<N mod 10000>.<N div 10000>.inf from 10000 on; tool 0:
// outil.inf), the lock "outil" + N + ".lck". Older form: the journal also
// bears the full tool number (outil12345.inf), and only tools 0 to 998 have
// a lock slot (others: -11).
//
// Record-number argument recno: as for zone.inf. Each entry returns recno's
// final value unless stated otherwise. A journal kept open behaves as a
// zone.inf kept open when its lock is taken over as stale.
//
// Kinds: PP (1: INTEGER type, REAL X, Y, Zmax, Zmin; "003C 001I 004R "),
// IP and ER (2, 3: text), CO, CS, CR (4-6: pair of INTEGERs), numbered
// records "00" to "99" (7: text; record 41 holds the tool's Z max).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/field.hpp"

namespace svc {

enum : int {
    JRN_UNKNOWN = 0,
    JRN_PP = 1,
    JRN_IP = 2,
    JRN_ER = 3,
    JRN_CO = 4,
    JRN_CS = 5,
    JRN_CR = 6,
    JRN_NUMBERED = 7,
};

// ---- by key
int jrn_get_pp(int tool, int& recno, float& x, float& y, float& zmax, float& zmin, std::int32_t& type);
int jrn_put_pp(int tool, int& recno, const float& x, const float& y, const float& zmax, const float& zmin,
               const std::int32_t& type);
int jrn_del_pp(int tool, int& recno);

#define KVX_JRN_TEXT_KEY(k)                                           \
    int jrn_get_##k(int tool, int& recno, char* buffer, int size);    \
    int wjrn_get_##k(int tool, int& recno, Field text);               \
    int jrn_put_##k(int tool, int& recno, const char* text);          \
    int wjrn_put_##k(int tool, int& recno, Field text);               \
    int jrn_del_##k(int tool, int& recno);
KVX_JRN_TEXT_KEY(ip)
KVX_JRN_TEXT_KEY(er)
#undef KVX_JRN_TEXT_KEY

#define KVX_JRN_PAIR_KEY(k)                                                                      \
    int jrn_get_##k(int tool, int& recno, std::int32_t& first, std::int32_t& second);             \
    int jrn_put_##k(int tool, int& recno, const std::int32_t& first, const std::int32_t& second); \
    int jrn_del_##k(int tool, int& recno);
KVX_JRN_PAIR_KEY(co)
KVX_JRN_PAIR_KEY(cs)
KVX_JRN_PAIR_KEY(cr)
#undef KVX_JRN_PAIR_KEY

// ---- by code: 101 PP (20 bytes ordered X, Y, Zmax, Zmin, type; the buffer
// must hold 21), 102 IP, 103 ER (text), 104-106 CO, CS, CR (8 bytes; the
// buffer must hold 9), 107 refused (-31); any other code the numbered record
// of its last two digits (codes below -1 are refused with -13). The buffer is
// cleared first. Result: the bytes or text characters delivered (numbered
// records: the smaller of size and the stored text's length).
int jrn_get_code(int tool, int& recno, int code, char* buffer, int size);
// The same into a field, padded with blanks from the result (the whole field
// when nothing was read); a text as long as the field is read whole.
int wjrn_get_code(int tool, int& recno, int code, Field field);
// 101: the field's first 20 bytes (X, Y, Zmax, Zmin, type); 102, 103 and the
// numbered records: the field's text; 104-106: its first 8 bytes; 107: -31.
int wjrn_put_code(int tool, int& recno, int code, Field field);
int jrn_put_code(int tool, int& recno, int code, std::string_view text);
// Code -1 removes the journal file (recno unchanged).
int jrn_delete_code(int tool, int& recno, int code);
int jrn_find_code(int tool, int& recno, int code);
int jrn_value_size(int tool, int& recno, int& size);
// Reuse search (see zone_find_free); 101-107 are codes, other values kinds
// (above 6: the numbered kind). Returns start.
int jrn_find_free(int tool, int kind_or_code, int& wanted, int& start, int mark);
// Marks every record after recno deleted; recno comes back 0.
int jrn_truncate(int tool, int& recno);

// ---- keep-open mode
int jrn_keep_open(int tool, int& status);
int wjrn_keep_open(int tool, int& status);
int jrn_close(int& status);
// For the entries of the in-memory mode, which work on the journal kept
// open without touching its file: refreshes its lock as every kept-open
// entry does, or, when another process took it over as stale, takes it anew
// and reads the journal's state again.
void jrn_check_kept();
int wjrn_close(int& status);

// ---- internals, visible for the exit routine and tests
int jrn_key_index(const char* key);
// Removes the tool's journal file, whatever it holds.
void jrn_remove(int tool);
void jrn_atexit();
void jrn_exit_close();
// The journal and lock paths of a tool (empty when too long).
std::string jrn_inf_path(int tool);
std::string jrn_lck_path(int tool);

} // namespace svc
