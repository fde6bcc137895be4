#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
    std::optional<int> exitCode;  // nothing when the command ran out of time and was killed
    std::string output;           // stdout
    std::string errors;           // stderr

    bool Succeeded() const { return exitCode == 0; }
};

struct CommandOptions {
    std::string input{};                               // fed to stdin
    std::map<std::string, std::string> environment{};  // added to the caller's environment
    std::chrono::milliseconds timeout{10000};
};

// The time-out for a script run by an interpreter (python3): the interpreter's start alone took
// 4-9 s on two loaded cores.
inline constexpr std::chrono::milliseconds kScriptTimeout{60000};

// Runs a short command to completion (a probe such as `pactl info`, or a tool a test drives)
// and collects what it printed. A command still running at the time-out is killed.
CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

}  // namespace testsupport
