// Routes the error hook of the services into a list for the life of the
// object, so that a test can check the messages a routine gave.
#pragma once

#include <string>
#include <vector>

#include "services/hooks.hpp"

namespace kvxtest {

class CaptureErrors {
public:
    CaptureErrors() {
        messages().clear();
        saved_ = svc::error_hook;
        svc::error_hook = [](const char* text) { messages().emplace_back(text); };
    }
    ~CaptureErrors() { svc::error_hook = saved_; }
    CaptureErrors(const CaptureErrors&) = delete;
    CaptureErrors& operator=(const CaptureErrors&) = delete;

    // The messages given since the object was made (or since the last one).
    static std::vector<std::string>& messages() {
        static std::vector<std::string> m;
        return m;
    }

private:
    svc::message_hook saved_;
};

} // namespace kvxtest
