// The work-zone record store zone.inf: small typed records of the work zone,
// each tagged by a two-letter key or by a record number 0 to 99, in a
// sequential file block guarded by the lock file zone.lck.
//
// Every entry is one complete access (lock, open, work, close, unlock) unless
// the store is kept open across entries (zone_keep_open ... zone_close). A
// store file left without any record is deleted at release, so reading a
// zone without zone.inf leaves no file behind.
//
// A store kept open leaves the file whole after every entry that wrote
// (records and header), since another process takes zone.lck over as stale
// after 10 s without an entry. The next entry that finds the lock lost
// leaves the file as it stands, waits for the lock and opens the file anew,
// so that what the other process wrote meanwhile is kept.
//
// Record-number argument recno (in and out):
//  - reads: the search starts after recno (0: from the first record); a
//    recno of 1 or more must exist (else -25). Out: the record read, or a
//    negative status (-23 nothing found).
//  - writes: 1 or more rewrites that record in place; 0 appends; -n-1 reuses
//    a deleted record after record n that has room, appending when there is
//    none. Out: the record written, or a negative status.
//  - deletes: 1 or more marks that record deleted; 0 marks every live record
//    of the kind (recno comes back 0). Out: a negative status on failure.
// Each entry also returns recno's final value.
//
// Record (after the 4-byte prefix): descriptor "001C 002C 001S " (text),
// "001C 002C 001I " (INTEGER), "001C 002C 001R " (REAL) or
// "001C 002C 002I " (pair) and a NUL, status (' ' live, 'X' deleted, 'x'
// reserved by a reuse search), the two-character key, the value. A text is
// stored as a length byte and (L / 80 + 1) * 80 bytes: the text padded with
// bytes 0x01, so that a later text of the same padded size fits in place;
// texts of 240 characters or more are refused with -42.
//
// Zone directory: zone_dir_set's override, else $KVXZONE from the process
// environment, else ".".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/field.hpp"

namespace svc {

// Record kinds (index in the key table).
enum : int {
    ZONE_UNKNOWN = 0,  // "??"
    ZONE_PJ = 1, ZONE_PG = 2, ZONE_CM = 3, ZONE_SU = 4,  // text
    ZONE_CN = 5,                                          // INTEGER
    ZONE_EC = 6,                                          // REAL: scale factor of the zone
    ZONE_TB = 7,                                          // INTEGER
    ZONE_GE = 8,                                          // text
    ZONE_CB = 9, ZONE_RE = 10,                            // pair
    ZONE_DS = 11, ZONE_CH = 12,                           // INTEGER
    ZONE_NUMBERED = 13,                                   // text, keys "00" to "99"
};

// ---- by kind
int zone_get_text(int kind, int& recno, char* buffer, int size);
int zone_put_text(int kind, int& recno, const char* text, int length);
int zone_get_int(int kind, int& recno, std::int32_t& value);
int zone_put_int(int kind, int& recno, std::int32_t value);
int zone_get_real(int kind, int& recno, float& value);
int zone_put_real(int kind, int& recno, float value);
int zone_get_pair(int kind, int& recno, std::int32_t& first, std::int32_t& second);
int zone_put_pair(int kind, int& recno, std::int32_t first, std::int32_t second);
int zone_delete_kind(int& recno, int kind);

// ---- by key. Plain text reads: at most size - 1 characters and a NUL.
// By-reference text reads fill the field with the text and blanks (the whole
// field when nothing was read); by-reference writes store the whole field,
// trailing blanks included; plain writes the text up to its NUL.
#define KVX_ZONE_TEXT_KEY(k)                                   \
    int zone_get_##k(int& recno, char* buffer, int size);      \
    int wzone_get_##k(int& recno, Field text);                 \
    int wzone_put_##k(int& recno, Field text);                 \
    int zone_put_##k(int& recno, const char* text);            \
    int zone_del_##k(int& recno);
KVX_ZONE_TEXT_KEY(pj)
KVX_ZONE_TEXT_KEY(pg)
KVX_ZONE_TEXT_KEY(cm)
KVX_ZONE_TEXT_KEY(su)
KVX_ZONE_TEXT_KEY(ge)
#undef KVX_ZONE_TEXT_KEY

#define KVX_ZONE_VALUE_KEY(k, T)                     \
    int zone_get_##k(int& recno, T& value);          \
    int zone_put_##k(int& recno, const T& value);    \
    int zone_del_##k(int& recno);
KVX_ZONE_VALUE_KEY(cn, std::int32_t)
KVX_ZONE_VALUE_KEY(tb, std::int32_t)
KVX_ZONE_VALUE_KEY(ds, std::int32_t)
KVX_ZONE_VALUE_KEY(ch, std::int32_t)
KVX_ZONE_VALUE_KEY(ec, float)
#undef KVX_ZONE_VALUE_KEY

#define KVX_ZONE_PAIR_KEY(k)                                              \
    int zone_get_##k(int& recno, std::int32_t& first, std::int32_t& second);          \
    int zone_put_##k(int& recno, const std::int32_t& first, const std::int32_t& second); \
    int zone_del_##k(int& recno);
KVX_ZONE_PAIR_KEY(cb)
KVX_ZONE_PAIR_KEY(re)
#undef KVX_ZONE_PAIR_KEY

// ---- by code: 101 to 112 name the kinds 1 to 12, 113 the numbered kind
// with its key as it stands, any other code the numbered record of the
// code's last two digits (codes below -1 are refused with -13).
// Text kinds: the text (result its length, 0 when nothing was read);
// INTEGER and REAL kinds: the 4 raw bytes of the value (result 4; a buffer
// below 4 bytes: recno -32); pair kinds: 8 raw bytes (result 8).
int zone_get_code(int& recno, int code, char* buffer, int size);
// The same into a field, padded with blanks from the result (the whole field
// when nothing was read); a text as long as the field is read whole.
int wzone_get_code(int& recno, int code, Field field);
// Text kinds: the whole field; INTEGER and REAL: its first 4 bytes; pair:
// its first 8 bytes (a shorter field: -32).
int wzone_put_code(int& recno, int code, Field field);
int zone_put_code(int& recno, int code, std::string_view text);
// Code -1 deletes zone.inf itself.
int zone_delete_code(int& recno, int code);
// The next live record of the code's kind after recno (set to it), or -23.
int zone_find_code(int& recno, int code);
// The room of record recno into size (a negative size also into recno).
int zone_value_size(int& recno, int& size);
// Reuse search: a deleted record ("X") of the kind (a code 101-113, or a
// kind; 0 or 100: any zone record) after record start with room of at least
// wanted. With wanted not 0 the first fit wins; else the largest room. start
// and wanted receive the record and its room; with mark not 0 the record is
// reserved ("x"). Returns start (0: none).
int zone_find_free(int kind_or_code, int& wanted, int& start, int mark);

// ---- keep-open mode
int zone_keep_open(int& status);
int wzone_keep_open(int& status);
int zone_close(int& status);
int wzone_close(int& status);
// For the entries of the in-memory mode, which work on the store kept open
// without touching its file: refreshes zone.lck as every kept-open entry
// does, or, when another process took it over as stale, takes it anew and
// reads the file's state again.
void zone_check_kept();

// ---- zone directory override (shared with the tool journal)
void zone_dir_set(const char* directory);
const char* zone_dir_get();
void zone_dir_reset();
int zone_dir_is_set();
// The path of a file of the zone directory: the directory (trailing blanks
// dropped, so that a directory whose name holds a blank keeps its files), a
// backslash and the name, expanded. Empty when it does not fit the path room
// of the stores (127 characters).
std::string zone_file_path(const std::string& name);

// ---- internals, visible for the exit routine and tests
// Key table lookup: the first equal index, 0 for none (13 matches the key of
// the last numbered access).
int zone_key_index(const char* key);
// Registered once with the exit stage of the record stores: releases a store
// kept open and removes a lock left behind (when it is still ours).
void zone_atexit();
void zone_exit_close();
// The paths the next access uses (built from the zone directory), for tests
// and messages; empty when the directory is too long for them.
std::string zone_inf_path();
std::string zone_lck_path();

} // namespace svc
