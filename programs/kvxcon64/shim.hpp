// Temporary: the program helpers until they come with the program form.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "compute/fileio.hpp"
#include "compute/guard.hpp"
#include "platform/record.hpp"
#include "services/expand.hpp"

namespace cmp {
// Being noreturn, it lets callers carry on after a failed check without a return of their own.
[[noreturn]] inline void stop_with_message(std::string_view text) {
    trtmsg(text);
    plat::rec::stop();
}
// An expression for which the lookup gives an empty result is returned unchanged, so messages
// still show a name.
inline std::string expanded_name(std::string_view expression) {
    std::string name(expression);
    char buf[OPENSQ_NAME_LENGTH];
    svc::Field result(buf);
    result.blank();
    int status = 0;
    svc::wfind_file(svc::field_of(name), result, status);
    return result.view().empty() ? std::string(expression) : result.str();
}
enum class FileForm { Text, Segmented };
// The unit is assigned even when the open fails; callers must go by the result.
inline bool open_if_present(std::string_view name, FileForm form, std::int32_t& unit) {
    unit = freunit();
    std::int32_t ierr = 0;
    if (form == FileForm::Segmented)
        openuf(unit, name, 1, ierr);
    else
        opensq(unit, name, 1, ierr);
    return ierr == 0 && plat::rec::is_open(unit);
}
}  // namespace cmp
