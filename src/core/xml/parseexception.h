#pragma once

#include <exception>
#include <string>

namespace XMLSAX {

// A document could not be read: it is not well-formed, is truncated, or uses something the
// readers refuse (external entities, excessive entity expansion or nesting). Thrown by the
// document readers to their callers; the boundary that received the document decides what a
// failure means there (a 400 answer to a NOTIFY, a failed request). Plain value, any thread.
class ParseException : public std::exception {
public:
    explicit ParseException(const char* message);
    // `line` and `column` count from 1; 0 means unknown. The position is appended to what().
    ParseException(const std::string& message, int line, int column);

    const char* what() const noexcept override { return message_.c_str(); }
    int Line() const { return line_; }
    int Column() const { return column_; }

private:
    std::string message_;
    int line_ = 0;
    int column_ = 0;
};

}  // namespace XMLSAX
