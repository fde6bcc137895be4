#pragma once

#include <stdexcept>
#include <string>

namespace sip {

// Root of the SIP stack's exceptions; carries a narrow, human-readable text.
class BaseException : public std::runtime_error {
public:
    explicit BaseException(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace sip
