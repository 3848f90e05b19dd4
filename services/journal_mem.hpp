// The in-memory mode of the tool journal, for one tool at a time: the
// journal of the tool loaded into a table, the journal entries reading and
// changing the table, the changes written back when the mode ends (or on a
// flush). An entry for another tool moves the mode to that tool: the
// journal of the first is written back and released, the other's loaded.
//
// Switches: with a table loaded, jrn_get_code / wjrn_get_code and the
// by-kind reads, jrn_find_code, jrn_value_size and jrn_find_free work on the
// table; with the mode active also every write and every delete.
//
// An entry value (PP) is held as stored (type, X, Y, Zmax, Zmin) and read
// and written by code as X, Y, Zmax, Zmin, type. A memory read needs a buffer
// of 20 bytes for PP, 8 for pairs and the text's length for texts, else -42.
#pragma once

#include "services/field.hpp"

namespace svc {

// Keeps the tool's journal open, loads it and switches the mode on for the
// tool (a mode on for another tool is ended first).
int jrn_mem_begin(int tool, int& status);
// Reads every record of the tool's journal into the table; the journal is
// kept open.
int jrn_mem_load(int tool, int& status);
// Memory read by code (107 refused with -31); result the value length.
int jrn_mem_get(int& recno, int code, void* buffer, int size);
// The same into a field, blanked from the result (the whole field when
// nothing was read).
int wjrn_mem_get(int& recno, int code, Field field);
// Memory write and delete by code for a tool (another tool than the active
// one moves the mode to it). Delete with code -1 empties the table and marks
// the journal file to be deleted. Return recno.
int jrn_mem_put(int tool, int& recno, int code, const void* value, int length);
int jrn_mem_delete(int tool, int& recno, int code);
// Writes the table back to the loaded tool's journal; the mode goes on.
int jrn_mem_flush(int& status);
// Writes back when modified, closes the journal, frees the table, mode off.
int jrn_mem_end(int& status);
// Frees the table (-13 when no tool is loaded).
int jrn_mem_free(int& status);
// Prints the table on standard output.
void jrn_mem_dump();

// ---- the switches, for the journal's entries
bool jrn_mem_loaded();
bool jrn_mem_active();
// The tool whose table is loaded (meaningful while jrn_mem_loaded()).
int jrn_mem_tool();
// Before an entry for a tool: 1 when it is to work on the table (moving the
// table to that tool first when needed), 0 when on the file, or the negative
// status of a failed move (also in recno). write: a write or delete, which
// the table takes only while the mode is active.
int jrn_mem_route(int tool, bool write, int& recno);
int jrn_mem_kind_code(int kind);
int jrn_mem_find_code(int& recno, int code);
int jrn_mem_value_size(int& recno, int& size);
int jrn_mem_find_free(int kind_or_code, int& wanted, int& start);

} // namespace svc
