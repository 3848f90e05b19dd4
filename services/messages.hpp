// Sectioned message and parameter files.
//
// A message table holds the lines of one or more sectioned text files:
// message files (lines kept as they stand) and parameter files such as
// environ.cfg (KEY = value lines). A file is read into a new table or merged
// into an existing one; "/if", "/else" and "/endif" lines select lines on
// variables as the file is read. Every change of a parameter keeps the older
// version, so that a '+' in a value can stand for the value it replaced.
//
// Texts returned point into the table (valid until it is freed or changed)
// or, for resolved parameter values holding references, into one static
// buffer that the next get_parameter overwrites.
#pragma once

#include <string>
#include <string_view>

namespace svc {

// Opaque; made by new_messages or load_messages, released by free_messages.
struct msg_table;

// An empty table (no sections), or null when no memory.
msg_table* new_messages();

// Loads a file. With a null table the file is read into a new table (lines
// kept as written); otherwise it is merged into the table (every line of a
// section must be a KEY = value parameter). Returns the table (the new one
// for null), the unchanged argument when the file does not exist, or null
// after a failed load (reported through the fatal hook).
msg_table* load_messages(msg_table* table, std::string_view path);

// Index of the first section of that name, or -1 (also for a null table).
int find_section(const msg_table* table, std::string_view name);
// Name of section i, or null.
const char* section_name(const msg_table* table, int i);
// Number of sections (0 for null) and of entries of section i (-1 when bad).
int section_count(const msg_table* table);
int message_count(const msg_table* table, int i);

// Text of the current version of entry j of section i as stored (leading
// blanks and "+(XXXXXXXX)" references included); "" when hidden, null when
// out of range.
const char* get_message(const msg_table* table, int i, int j);

// Resolved value of the parameter key of section i, or null. References to
// earlier versions are replaced by their values.
const char* get_parameter(const msg_table* table, int i, std::string_view key);

// Where the entry text holding the address came from: "set by program" or
// "from '<path>' line <n>"; 0, or -1 with an empty out when the address lies
// in no entry text of the table.
int message_origin(std::string& out, const msg_table* table, const char* text);

// Appends a section: its index, or -1.
int add_section(msg_table* table, std::string_view name);

// Stores a "KEY = value" text in section i on behalf of the program; a
// single '+' in the value stands for the key's previous value, "++" for a
// literal '+'. 0, or -1 (no '=', bad section, no memory, text too long).
int set_parameter(msg_table* table, int i, std::string_view text);

// Makes text the current version of entry j of section i; j equal to the
// count appends; j beyond it first appends "undefined message" entries.
// 0 or -1.
int set_message(msg_table* table, int i, int j, std::string_view text);

// Marks every version of the key hidden (key: the text before '=', or the
// whole text). 0, -2 when the key is absent, -1 for a bad section.
int hide_parameter(msg_table* table, int i, std::string_view key_text);

// Program mode (initially on) is recorded in every entry version created.
// Sets it to (flag != 0) and returns the previous setting.
int set_program_mode(int flag);

// Write the table back to path (through "messages.tmp" beside it, then
// renamed). store_messages writes every section and every current entry;
// store_file_messages writes only what belongs to that file: the entries set
// by the program in program mode and the newest versions read from path.
// 0 or -1.
int store_messages(msg_table* table, std::string_view path);
int store_file_messages(msg_table* table, std::string_view path);

// Releases the table; 0 (also for null).
int free_messages(msg_table* table);

// Replaces every backslash-n pair by a newline character, in place.
void unescape_text(char* text);
// unescape_text on every entry text of the table.
void unescape_messages(msg_table* table);

} // namespace svc
