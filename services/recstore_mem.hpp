// The in-memory table of a record store (zone.inf or a tool journal): every
// record of the store file loaded into one entry, entry i standing for
// record i + 1; reads, writes and deletes by code work on the table, and the
// changes go back to the file through the store's own entries.
//
// Codes in the table: -1 free (a deleted record, or an entry emptied in
// memory), 101 and up the store's named kinds (kind = code - 100), 0 to 99 a
// numbered record with that number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/field.hpp"
#include "services/recstore.hpp"

namespace svc::rs {

struct memzone_entry {
    std::int32_t code = -1;
    // Room in bytes: the record's room when loaded; for a value written in
    // memory 4, 8, 20 or (L / 80) * 80 + 81 for a text of length L.
    std::int32_t size = 0;
    // -1 unchanged since loading, -2 new, else the code the entry had when it
    // was rewritten or deleted in memory.
    std::int32_t change = -1;
    bool has_data = false;
    // A text without padding, or the raw value bytes (an entry value in the
    // file's order: type, X, Y, Zmax, Zmin).
    std::string data;
    // Where the entry stands in the file, so that a write-back rewrites and
    // deletes the right records: in_file false for an entry still to be
    // appended; file_code the code of its live record there (-1 deleted).
    bool in_file = true;
    std::int32_t file_code = -1;
};

struct MemTable {
    Store* store = nullptr;
    std::vector<memzone_entry> entries;
    bool loaded = false;       // the table is valid
    bool active = false;       // writes, deletes and by-kind reads use it
    bool modified = false;     // the table differs from the file
    bool deleted_all = false;  // the file goes before the write-back
    bool report_too_long = false;  // a text read into too small a buffer prints a line
};

// The engines of the two stores, defined with them.
Store& zone_store();
Store& journal_store();

// The code of a by-code access in the table: named codes as they stand, the
// store's last code (113, 107) the number in the numbered key slot, any other
// code the numbered record of its last two digits (the slot is set to them,
// as the file entries do). Negative codes are refused with -13 (a delete
// handles its code -1 before).
int mem_code(Store& st, int code);
// The code by which a by-kind entry addresses kind k in the table.
int mem_kind_code(const Store& st, int kind);

// Reads every record of the store open on st.unit into the table (the
// previous table is dropped first). Returns 0, -25 on a short or malformed
// record, -41 without memory; on failure the table is left empty.
int mem_load(MemTable& t);
// Memory read by code (already passed through mem_code): the first entry at
// index recno or later with the code. Texts need a buffer of their length (a
// NUL follows when there is room), numbers 4 or 8 bytes, entry values 20
// (given as X, Y, Zmax, Zmin, type); else -42. recno := index + 1 or the
// status; result the value length (0 on failure).
int mem_get(MemTable& t, int& recno, int code, char* buffer, int size);
// Memory write by code: recno 1 or more rewrites that entry, 0 appends, -n
// takes the n-th free entry with room (none: append). Returns recno.
int mem_put(MemTable& t, int& recno, int code, const char* value, int length);
// Memory delete by code (not -1): one entry, or at recno 0 every entry of the
// code. Returns recno.
int mem_delete(MemTable& t, int& recno, int code);
// The first entry at index recno or later with the code: recno := index + 1,
// else -23. Returns recno.
int mem_find_code(MemTable& t, int& recno, int code);
// The room of entry recno - 1 (entry 0 when recno is below 1) into size; -25
// past the table; a negative size also goes into recno. Returns recno.
int mem_value_size(MemTable& t, int& recno, int& size);
// Reuse search in the table, always from entry 0: a free entry of room at
// least wanted, and equal to it unless any or the kind holds texts. Wanted
// not 0: the first such entry; 0: the largest, ties to the first. start :=
// index + 1 and wanted := its room, or both 0. Returns start.
int mem_find_free(MemTable& t, int kind, bool any, int& wanted, int& start);
// Drops every entry.
void mem_clear(MemTable& t);
// True when every entry is free (or there is none).
bool mem_all_free(const MemTable& t);

// The store entries a write-back goes through (with the memory switches off).
struct MemOps {
    void (*keep_open)(int& status);
    void (*close)(int& status);
    // Deletes the store file, whatever it holds.
    void (*remove)();
    void (*put)(int& recno, int code, Field value);
    void (*del)(int& recno, int code);
};
// Writes the table back: the file first deleted when deleted_all; records
// rewritten or deleted in place, new entries appended in table order. Then
// every entry is unchanged and the table matches the file record for record
// (entries that never reached the file and hold nothing are dropped), so a
// second write-back writes nothing. The store is closed at the end, which
// writes the file's header. Returns the first error (the loop goes on).
int mem_write_back(MemTable& t, const MemOps& ops);
// One line per entry on standard output, after the caller's title line.
void mem_dump(const MemTable& t);

} // namespace svc::rs
