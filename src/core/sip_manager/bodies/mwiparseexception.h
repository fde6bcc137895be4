#pragma once

#include <exception>
#include <string>
#include <utility>

namespace mdl {

// A message-summary line lacks the colon its kind needs. Plain value, any thread.
class MwiParseException : public std::exception {
public:
    explicit MwiParseException(std::string message) : message_(std::move(message)) {}

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace mdl
