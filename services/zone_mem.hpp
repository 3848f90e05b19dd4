// The in-memory mode of the work-zone store: zone.inf loaded once into a
// table, the store's entries reading and changing the table, the changes
// written back when the mode ends (or on a flush). The store stays kept open
// and locked during the whole mode.
//
// Switches: with the table loaded, zone_get_code / wzone_get_code,
// zone_find_code, zone_value_size and zone_find_free work on the table; with
// the mode active also the by-kind reads, every write (by kind and by code)
// and every delete. A load alone leaves the mode off: reads by code come from
// the table, by-kind reads and all writes go to the file without updating it.
//
// In memory, compared with the file: recno -n of a write takes the n-th free
// entry with room (of any kind); a value larger than the buffer gives -42;
// texts are not cut to size - 1; a text exactly as long as the buffer comes
// without its NUL.
#pragma once

#include "services/field.hpp"

namespace svc {

// Keeps the store open, loads the table and switches the mode on.
int zone_mem_begin(int& status);
// Reads every record into the table; the store is kept open.
int zone_mem_load(int& status);
// Memory read by code; the result is the value length (0 on failure, the
// status in recno).
int zone_mem_get(int& recno, int code, void* buffer, int size);
// The same into a field, blanked from the result (the whole field when
// nothing was read).
int wzone_mem_get(int& recno, int code, Field field);
// Memory write by code (value of length bytes; texts up to a NUL). Code 100
// is refused with -33; without a table -13. Returns recno.
int zone_mem_put(int& recno, int code, const void* value, int length);
// Memory delete by code; code -1 empties the table and marks the file to be
// deleted. Returns recno.
int zone_mem_delete(int& recno, int code);
// Writes the table back to zone.inf; the mode and the kept-open store go on.
int zone_mem_flush(int& status);
// Writes back when modified, closes the store, frees the table, mode off.
int zone_mem_end(int& status);
// Frees the table (-13 when there is none).
int zone_mem_free(int& status);
// Prints the table on standard output.
void zone_mem_dump();

// ---- the switches, for the store's entries
bool zone_mem_loaded();
bool zone_mem_active();
// The table's code for a by-kind entry (the numbered kind by its key slot).
int zone_mem_kind_code(int kind);
int zone_mem_find_code(int& recno, int code);
int zone_mem_value_size(int& recno, int& size);
int zone_mem_find_free(int kind_or_code, int& wanted, int& start);

} // namespace svc
