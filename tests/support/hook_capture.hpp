// Routes message hooks of the services into lists for the life of the
// object, so that a test can check the messages a routine gave; the hooks
// it found come back when it goes. The error hook by default; the trace and
// fatal hooks when asked. A fatal hook that records returns to its caller
// instead of ending the process, for the tests of the callers' handling of
// a hook that returns: unless it is asked for, a fatal still ends the test.
//
//   kvxtest::HookCapture hooks;                          // errors
//   kvxtest::HookCapture all(kvxtest::HookCapture::All); // errors, traces, fatals
//   EXPECT_EQ(hooks.m.errors, std::vector<std::string>{"Undefined variable : '$X'"});
#pragma once

#include <string>
#include <vector>

#include "services/hooks.hpp"

namespace kvxtest {

class HookCapture {
public:
    enum Hooks : unsigned { Errors = 1, Traces = 2, Fatals = 4, All = Errors | Traces | Fatals };
    struct Messages {
        std::vector<std::string> errors, traces, fatals;
    };

    explicit HookCapture(unsigned hooks = Errors) : saved_{svc::error_hook, svc::trace_hook, svc::fatal_hook} {
        for (int k = 0; k < 3; ++k) outer_[k] = to(k);
        if (hooks & Errors) {
            to(0) = this;
            svc::error_hook = [](const char* t) { to(0)->m.errors.emplace_back(t); };
        }
        if (hooks & Traces) {
            to(1) = this;
            svc::trace_hook = [](const char* t) { to(1)->m.traces.emplace_back(t); };
        }
        if (hooks & Fatals) {
            to(2) = this;
            svc::fatal_hook = [](const char* t) { to(2)->m.fatals.emplace_back(t); };
        }
    }
    ~HookCapture() {
        svc::error_hook = saved_[0];
        svc::trace_hook = saved_[1];
        svc::fatal_hook = saved_[2];
        for (int k = 0; k < 3; ++k) to(k) = outer_[k];
    }
    HookCapture(const HookCapture&) = delete;
    HookCapture& operator=(const HookCapture&) = delete;

    Messages m;

private:
    // The capture each hook (errors, traces, fatals) records into.
    static HookCapture*& to(int hook) {
        static HookCapture* targets[3] = {nullptr, nullptr, nullptr};
        return targets[hook];
    }
    svc::message_hook saved_[3];
    HookCapture* outer_[3];
};

} // namespace kvxtest
