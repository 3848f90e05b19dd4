// Helpers of the configuration tests: a copy of the fixture tree with the
// process environment pointing into it; the messages are recorded with
// kvxtest::HookCapture (all three hooks).
#pragma once

#include <filesystem>
#include <string>

#include "hook_capture.hpp"
#include "kvxtest.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/environ.hpp"

namespace cfgtest {

namespace fs = std::filesystem;

// Every variable the configuration code reads; cleared before each test so
// that the runner's environment cannot leak in.
inline const char* const kVariables[] = {"KVXHOME", "KVXZONE", "KVXTMPDIR", "KVXTMP",  "KVXCONF", "ENVPATH",
                                         "KVXNULL", "CFGPATH", "TXTPATH",   "WINDOWS", "PC",      "ORDER",
                                         "A",       "B",       "X",         "ABC",     "FOO",     "SELF",
                                         "LONG",    "EMPTY",   "LANG",      "Y",       "P1",      "P2",  "CPATH"};

// The libraries' form of a host path: '\' separators.
inline std::string lib(const fs::path& p) { return kvxtest::lib_path(p); }

// A fresh copy of tests/data/config/tree with the environment set on it:
// KVXHOME, KVXZONE, KVXTMP and KVXCONF point into the copy; KVXTMPDIR and
// ENVPATH are not set (the ENV list comes from the home file).
class Tree {
public:
    Tree() {
        for (const char* v : kVariables) plat::unset_env(v);
        svc::environ_reset_for_tests();
        plat::set_library_form(plat::LibraryForm::Current);
        fs::copy(kvxtest::data_path("config/tree"), dir.path(), fs::copy_options::recursive);
        set("KVXHOME", (dir.path() / "home").string());
        set("KVXZONE", (dir.path() / "zone").string());
        set("KVXTMP", (dir.path() / "tmproot").string());
        set("KVXCONF", (dir.path() / "conf").string());
    }
    ~Tree() {
        svc::environ_reset_for_tests();
        for (const char* v : kVariables) plat::unset_env(v);
        plat::set_library_form(plat::LibraryForm::Current);
    }
    void set(const char* name, const std::string& value) { plat::set_env(name, value.c_str()); }
    fs::path path(const std::string& rel) const { return dir.path() / rel; }
    kvxtest::TempDir dir;
};

} // namespace cfgtest
