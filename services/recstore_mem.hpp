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

// ---- the flow of a store's mode, shared by the two stores' front-ends
// Each front-end holds one table and hands in its own entries: keep_open and
// close for the file the mode is on, end for its own end of the mode, load
// for its own load, write_back for its own write-back (which names the file
// it writes to before calling mem_mode_write_back).

// True when there is a table to work on (loaded, or the mode active).
inline bool mem_has_table(const MemTable& t) { return t.loaded || t.active; }

// Runs a write-back with the switches off, so that the entries it calls work
// on the file. With keep_after the mode goes on: the store is kept open again
// (ops.keep_open) and the table reloaded from what the file now holds; when
// it cannot be reloaded the mode stops, loaded and active are left false.
int mem_mode_write_back(MemTable& t, const MemOps& ops, bool keep_after);

// Begins the mode: a mode already on ends first (its changes must not go
// with the table), then the store is kept open and the table loaded; the
// mode is active when both succeeded. Returns the status.
template <class End, class KeepOpen, class Load>
int mem_mode_begin(MemTable& t, int& status, End end, KeepOpen keep_open, Load load) {
    status = 0;
    if (t.active) {
        end(status);
        if (status < 0) return status;
    }
    t.active = false;
    keep_open(status);
    if (status == 0) load(status);
    t.deleted_all = false;
    t.active = status == 0;
    return status;
}

// Loads the table (a mode on ends first). The store is kept open, so that the
// entries that follow find it acquired; on failure it is closed again and
// the table left empty with the switches off. Returns the status.
template <class End, class KeepOpen, class Close>
int mem_mode_load(MemTable& t, int& status, End end, KeepOpen keep_open, Close close) {
    status = 0;
    if (t.active) {
        end(status);
        if (status < 0) return status;
    }
    t.modified = false;
    keep_open(status);
    if (status == 0) status = mem_load(t);
    if (status == 0) {
        t.loaded = true;
        return status;
    }
    mem_clear(t);
    int s = 0;
    close(s);
    t.loaded = false;
    t.active = false;
    return status;
}

// Writes the table back with the mode going on (-13 without a table); the
// table then matches the file, unless some entry could not be written.
int mem_mode_flush(MemTable& t, int& status, int (*write_back)(bool keep_after));
// Ends the mode: written back when modified, else the store closed; then the
// table is dropped with every switch off.
int mem_mode_end(MemTable& t, int& status, int (*write_back)(bool keep_after), int (*close)(int& status));
// Drops the table (-13 when there is none by the front-end's own test, which
// the caller made); the mode's switch stays as it is.
void mem_mode_free(MemTable& t);

// The entries by a caller's code (passed through mem_code here; a code the
// front-end refuses of its own is refused before). Results as mem_get,
// mem_put, mem_delete, mem_find_code and mem_find_free say.
int mem_code_get(MemTable& t, int& recno, int code, char* buffer, int size);
int mem_code_put(MemTable& t, int& recno, int code, const char* value, int length);
int mem_code_delete(MemTable& t, int& recno, int code);
int mem_code_find(MemTable& t, int& recno, int code);
int mem_code_find_free(MemTable& t, int kind_or_code, int& wanted, int& start);
// A delete of every entry (code -1), after the front-end freed the table
// with free_status: the empty table stands loaded and modified, and the file
// goes at the write-back. Returns recno (the free status).
int mem_delete_all(MemTable& t, int& recno, int free_status);
// Blanks a field after a memory read into it of the given result: from the
// result on, or the whole field when nothing was read. Returns the result.
int mem_blank_field(int recno, int result, Field field);

} // namespace svc::rs
