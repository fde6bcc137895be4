#pragma once

#include <map>
#include <optional>
#include <string>

namespace testsupport {

// Sets environment variables for its lifetime and restores the earlier values afterwards.
// The environment is process-wide: use it from the test's main thread only.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

private:
    void Remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testsupport
