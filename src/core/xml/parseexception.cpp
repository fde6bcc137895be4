#include "xml/parseexception.h"

namespace XMLSAX {

ParseException::ParseException(const char* message) : message_(message) {}

ParseException::ParseException(const std::string& message, int line, int column)
    : message_(message), line_(line), column_(column) {
    if (line > 0) {
        message_ += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    }
}

}  // namespace XMLSAX
