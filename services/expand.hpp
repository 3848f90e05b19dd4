// Expansion of path expressions: $NAME and ?NAME references, separator
// normalising, file search along directory lists and directory listings for
// the computational code.
//
// References: $$ and ?? (a literal '$' or '?'), $(NAME), ${NAME}, $NAME
// (ends before one of "$/\ .,;{()}"), and the directory-list forms ?(NAME),
// ?{NAME}, ?NAME. Variables come from getvar, lists from getpath (see
// services/environ.hpp). A value holding '$' or '?' is expanded in turn.
//
// Two faces: a plain one over zero-terminated buffers, and the by-reference
// one (prefix w) over blank-padded fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/field.hpp"

namespace svc {

// Expands the blank-padded field in place; the result has room for
// field.len - 1 characters and is padded with blanks. Status (also
// returned): 0; -43 when a reference was undefined (the field then holds the
// result with substitutes); -31 (syntax, also for references nested too
// deep), -32 (no room) or -41 (no memory), the field then unchanged.
int expchaine(Field field, int& status);

// Copies the source (trailing blanks dropped; -32 when longer than the
// result field) into the result field and expands it there.
int wexpchaine(Field source, Field result, int& status);

// expchaine over a zero-terminated text in a buffer of size bytes; the
// result is zero-terminated. Returns the status.
int expand_string(char* buffer, int size);

// expchaine, then separators normalised (runs of '/' and '\' become one '\',
// "\.\" steps dropped) when the status is 0 or -43.
int expand_path(Field field, int& status);
// Plain face: -42 when the text has size - 1 or more characters (buffer
// unchanged), else expand_path within size; result zero-terminated.
int expand_path_c(char* buffer, int size);
// As wexpchaine, with expand_path.
int wexpand_path(Field source, Field result, int& status);

// Resolves a name to an existing file: a list reference ("?CFG/name.dat") is
// looked for directory by directory (first holding it wins; none: the first
// directory and the file part with -21); any other name is expanded and
// tested (-21 when missing, the expanded name still in result). -42 for a
// name of 384 characters or more, -32 when the result does not fit.
int wfind_file(Field name, Field result, int& status);
// Plain face: the buffer (size bytes) holds the name on entry and the result
// on return. -44 for a '?' left in a name that is not a list reference.
int find_file(char* buffer, int size);
// Looks for the file part held in result along the directory list.
int search_path_list(std::string_view list, Field result, int& status);
// 0 when the expanded name exists (wildcards allowed), -21 when not, -32 for
// a name of 128 characters or more, or the failing expansion status.
int wfile_exists(Field name, int& status);

// The directories of a list (separated by blanks, ',' or ';'), as written.
std::vector<std::string> split_directory_list(std::string_view list);

// Directory listings for the computational code. The handle is an integer
// holding the listing (0: none). The pattern is expanded first.
int wdir_open(std::intptr_t& handle, Field pattern, int& status);
// Count of names; without handle count 0 and status -12.
int wdir_count(std::intptr_t& handle, int& count, int& status);
// The next name, blank-padded (-32 and a blank field when it does not fit);
// at the end the listing is closed, the handle cleared, the field blanked
// and the status -12.
int wdir_next(std::intptr_t& handle, Field name, int& status);
// Closes the listing and clears the handle; -12 without handle.
int wdir_close(std::intptr_t& handle, int& status);

} // namespace svc
