#pragma once

#include <optional>
#include <string_view>

#include "xml/isaxcontenthandler.h"
#include "xml/isaxerrorhandler.h"

namespace mdl {

// Base of the body readers that follow a document with handlers of their own rather than
// tokens: it keeps the last fatal error the parser reported and ignores warnings and
// recoverable errors. One handler reads one body, on the thread that reads it.
class XmlBodyHandler : public ISaxContentHandler, public ISaxErrorHandler {
public:
    void Warning(const XMLSAX::ParseException&) override {}
    void Error(const XMLSAX::ParseException&) override {}
    void FatalError(const XMLSAX::ParseException& error) override { fatalError_ = error; }

    const std::optional<XMLSAX::ParseException>& GetFatalError() const { return fatalError_; }

private:
    std::optional<XMLSAX::ParseException> fatalError_;
};

}  // namespace mdl
