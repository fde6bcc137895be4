#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Runs a short desktop helper program (xdg-mime, xdg-email) to completion and collects what it
// printed on standard output. The program gets an argument vector and is looked up in PATH; no
// shell ever reads the arguments, so text from outside cannot turn into commands. Standard input
// is empty and standard error is discarded. Any thread; the caller waits at most `timeout`.
class HelperProcess {
public:
    struct Result {
        std::optional<int> exitCode;  // nothing when it could not start, was killed or timed out
        std::string output;

        bool Succeeded() const { return exitCode == 0; }
    };

    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    static Result Run(const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout = kDefaultTimeout);
};
