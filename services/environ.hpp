// Environment and configuration: variables and directory lists from the
// process environment or the environ table (environ.cfg files, loaded on
// first need), the work zone's temporary directory, and the configuration
// tables of option files.
//
// This header also brings the expansion services (services/expand.hpp) and
// the tool file names (services/toolname.hpp).
#pragma once

#include <string>
#include <string_view>

#include "services/expand.hpp"
#include "services/messages.hpp"
#include "services/toolname.hpp"

namespace svc {

// Value of a variable, or null. "TMP" is the temporary directory of the work
// zone: $KVXTMPDIR when set, else $KVXTMP/<id> with the zone's id from
// $KVXZONE/workzone.num (a new id is taken from the counter
// $KVXCONF/workzone.num when the zone has none), created with its parents;
// fixed for the process on first use. Any other name: the environment variable, else
// parameter NAME of section "var" of the environ table (trailing blanks cut).
// The result is valid until the next call.
const char* getvar(std::string_view name);
// Directory list NAME: environment variable NAME followed by "PATH", else
// parameter NAME of section "path" of the environ table; or null.
const char* getpath(std::string_view name);

// Builds the environ table: the home file $KVXHOME\config\environ.cfg, then
// WINDOWS = 1 and PC = 1 in section "var", then the environ.cfg files of the
// ENV list (the first directory's values win). Done by getvar and getpath
// on need; missing configuration is fatal.
void load_environment();
// The environ table, or null while not loaded.
msg_table* environ_table();

// Origin texts for traces ("from environment", "from environment '<VAR>'",
// "from environment variable KVXTMPDIR", or the value's message_origin).
int var_origin(std::string& out, std::string_view name, const char* value);
int path_origin(std::string& out, std::string_view name, const char* value);

// Loads the environ.cfg-like file from each directory of a list, last first,
// into the table (null: a new one); returns the table (an empty new table
// when none resulted).
msg_table* load_environ_list(msg_table* table, std::string_view dirs, std::string_view file);
// Option tables. load_config_list: the file from every directory of the
// list; load_config_file: one file found in a directory. 0 or -1.
int load_config_list(std::string_view file, std::string_view dirs);
int load_config_file(std::string_view file, std::string_view dir);
const char* config_value(std::string_view section, std::string_view key);
const char* config_file_message(std::string_view section, int j);
const char* config_file_value(std::string_view section, std::string_view key);
int free_environ();
int free_config_list();
int free_config_file();

// Tests only: forgets the environ table and the temporary-directory cache so
// that a test can start from a fresh process state.
void environ_reset_for_tests();

} // namespace svc
