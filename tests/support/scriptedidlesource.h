#pragma once

#include <chrono>
#include <optional>

#include "platform/iidletimesource.h"

namespace testsupport {

// The desktop's idle time as the test sets it in `idle`; nothing stands for "cannot tell".
class ScriptedIdleSource final : public IIdleTimeSource {
public:
    explicit ScriptedIdleSource(std::optional<std::chrono::milliseconds>& idle) : idle_(idle) {}
    std::optional<std::chrono::milliseconds> IdleTime() override {
        ++asked;
        return idle_;
    }
    int asked = 0;

private:
    std::optional<std::chrono::milliseconds>& idle_;
};

}  // namespace testsupport
