#pragma once

#include "xml/parseexception.h"

// Receives the problems SaxParser finds, on the parsing thread. After a fatal error the parser
// delivers no more content.
class ISaxErrorHandler {
public:
    virtual ~ISaxErrorHandler() = default;

    virtual void Warning(const XMLSAX::ParseException& error) = 0;
    // A recoverable error (for example an undeclared namespace prefix); the parse goes on.
    virtual void Error(const XMLSAX::ParseException& error) = 0;
    virtual void FatalError(const XMLSAX::ParseException& error) = 0;
};
