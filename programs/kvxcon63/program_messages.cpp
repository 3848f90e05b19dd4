/*
 * Ends the program with a message and finds the file name to show in one.
 */
#include "program_messages.hpp"

#include "compute/fileio.hpp"
#include "compute/guard.hpp"
#include "platform/record.hpp"
#include "services/expand.hpp"

namespace con63 {

void give_up(const std::string& text) {
    cmp::trtmsg(text);
    plat::rec::stop();
}

std::string expanded_name(std::string_view expression) {
    std::string name(expression);
    char buf[cmp::OPENSQ_NAME_LENGTH];
    svc::Field result(buf);
    result.blank();
    int status = 0;
    svc::wfind_file(svc::field_of(name), result, status);
    // An empty result falls back to the expression as given, so the message can still name the
    // path.
    return result.view().empty() ? std::string(expression) : result.str();
}

} // namespace con63
