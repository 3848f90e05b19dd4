// The record-store engine shared by the work-zone store (zone.inf) and the
// tool journals (outil<N>.inf): keyed records in a sequential file block,
// read, written, reused and deleted by kind. Each store gives its key table
// and its own acquire (paths, lock, open) and release (close, unlock); the
// engine does the record work between them.
//
// Record body: descriptor and NUL, status (' ' live, 'X' deleted, 'x'
// deleted and reserved by a reuse search), two key characters, the value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/field.hpp"

namespace svc::rs {

enum class Value : std::uint8_t { None, Text, Int, Real, Pair, Entry };

struct Kind {
    const char* key;   // two characters; the numbered kind's key is the store's slot
    const char* desc;  // descriptor (type list in descriptor form); "" for none
    Value value;
    int size_class;
};

// Numeric values of a record: Int i[0]; Real r[0]; Pair i[0], i[1];
// Entry i[0] (type), r[0..3] (X, Y, Zmax, Zmin).
struct Numbers {
    std::int32_t i[2] = {0, 0};
    float r[4] = {0, 0, 0, 0};
};

struct Store;
// Takes the lock and opens the store (or checks a store kept open), leaving
// its unit current: true when status is 0.
using acquire_fn = bool (*)(Store& st, int& status);
// Closes and unlocks after an access (nothing when kept open).
using release_fn = void (*)(Store& st, int& status);

struct Store {
    const Kind* kinds = nullptr;
    int nkinds = 0;               // the last kind is the numbered one
    char numbered_key[2] = {'0', '0'};
    acquire_fn acquire = nullptr;
    release_fn release = nullptr;
    int unit = 0;                 // file-block unit of the open store
    bool open = false;            // the unit is open for this store
    int mode = 3;                 // open mode used: 1 read, 2 new, 3 update
    bool written = false;         // a write happened in this access
    bool dirty = false;           // records written since the file's header was
    int fbst = 0;                 // status variable of the store's file-block calls
};

// A store over its key table (the last kind the numbered one), with its own
// acquire and release.
Store make_store(const Kind* kinds, int nkinds, acquire_fn acquire, release_fn release);

constexpr int TEXT_MAX = 239;     // longest text value
constexpr int DESC_LEN = 15;      // every store descriptor

int key_index(const Store& st, const char* key);
// Room of a text value of the given length (P + 1), or -42 when too long.
int text_room(int length);
// Room a value of the kind asks for in a reuse search (texts: text_room).
int value_room(const Store& st, int kind, int text_length);
// Sets the numbered key slot to the last two digits of a code.
void set_numbered_key(Store& st, int code);

// Complete accesses: acquire, work, release. Results go into recno as the
// record-number conventions of the stores say.
void get_text(Store& st, int kind, int& recno, std::string& text);
void put_text(Store& st, int kind, int& recno, std::string_view text);
void get_numbers(Store& st, int kind, int& recno, Numbers& values);
void put_numbers(Store& st, int kind, int& recno, const Numbers& values);
void delete_kind(Store& st, int kind, int& recno);
void find_code(Store& st, int kind, int& recno);
void value_size(Store& st, int& recno, int& size);
// The kind a reuse search looks for, from a kind or a code: the store's
// codes 101 and up their kind, a number past the named kinds the numbered
// kind, a negative one the unknown kind 0.
int free_kind(const Store& st, int kind_or_code);
// any: a deleted record of any store kind qualifies. Returns start.
int find_free(Store& st, int kind, bool any, int& wanted, int& start, int mark);
void truncate(Store& st, int& recno);

// The stores' by-kind and by-code text reads: get_text, then the text
// copied out. Into a plain buffer: at most size - 1 characters and a NUL;
// the buffer is cleared first (clear_text), and only cleared when the read
// failed. Into a field: whole when it fits, then blanks (the whole field
// when nothing was read, recno below 1). Both return the characters copied:
// a buffer of no room receives none and is not touched.
int get_text(Store& st, int kind, int& recno, char* buffer, int size);
int get_text(Store& st, int kind, int& recno, Field f);
// Clears a plain buffer for a text read: NULs, blanks in the older form.
void clear_text(char* buffer, int size);

// For the stores' acquire and release.
// Opens the store file on st.unit: update when it exists, else new; an
// existing file that does not open for update is opened read-only (current
// forms) or left alone with the failure reported (older form), never
// emptied. A file too short for its header holds no record: it is made
// anew. Returns the status of the last attempt.
int open_file(Store& st, const std::string& path, bool older);
// Closes st.unit; a file that holds no record and was not written in this
// access is deleted. Returns the close status.
int close_file(Store& st, const std::string& path);
// For a store kept open across entries: after an entry that wrote, its
// records and header go to the file, so that a process that takes the lock
// over as stale finds the file whole. Returns the status.
int sync_file(Store& st);
// Leaves the store file without writing anything more to it (another
// process took the lock over and may have written since).
void drop_file(Store& st);

// The lock file of a store as this process holds it: taken for an access or
// a keep, released after it, and watched while the store is kept.
struct HeldLock {
    std::string path;
    std::int64_t stamp = 0;  // 0 when no lock is taken
    int status = 0;          // of the last lock_file
    bool locked = false;     // it was taken, so that its loss can be told

    // Takes the lock at path, unless the one held still counts (lock_check).
    // The store goes on whether or not it could be taken.
    void take();
    // Releases the lock when one is held (only while it is still ours).
    void release();
    // After a take-over by another process: nothing of ours to release.
    void forget() {
        stamp = 0;
        locked = false;
    }
    // True when the lock was taken and another process has taken it over as
    // stale since; touch refreshes it while it is still ours, so that the
    // waiters do not take a long keep for stale.
    bool lost(bool touch);
};

} // namespace svc::rs
