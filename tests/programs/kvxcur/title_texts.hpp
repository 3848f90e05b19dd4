// The message texts and environment that kvxcur's runs need, for its tests
// and the chain tests that run it: its title (line 166 of textg) in
// root/txt, the English texts, lengths in millimetres.
#pragma once

#include <string>

#include "kvxtest.hpp"

namespace curtest {

inline void title_texts(kvxtest::WorkZone& wz) {
    const kvxtest::fs::path txt = wz.root.path() / "txt";
    std::string lines;
    for (int k = 1; k < 166; ++k) lines += "\r\n";
    kvxtest::write_file(txt / "textg.en", lines + "GUIDE CURVE AND BAND\r\n");
    wz.env["TXTPATH"] = txt.string();
    wz.env["KVXLANG"] = "en";
    wz.env["KVXUNITS"] = "mm";
}

}  // namespace curtest
