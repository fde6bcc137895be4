#pragma once

#include <exception>
#include <string>

namespace XMLSAX {

// The XML parser itself could not be set up (the library refused to create a parser). Not a
// fault of the document; callers treat it as an internal error. Plain value, any thread.
class InternalException : public std::exception {
public:
    explicit InternalException(const char* message) : message_(message) {}

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace XMLSAX
