#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xml/isaxcontenthandler.h"
#include "xml/isaxerrorhandler.h"
#include "xml/parseexception.h"

namespace mdl {

// How a body reader reports a document the parser rejects.
enum class XmlBodyFailure { Log, Silent };

// The parse itself, for ReadXmlBody. A parser that cannot be set up is logged as
// "<context>, Can't configure SAX parser: SAXException <why>" and raises
// XMLSAX::InternalException.
void ReadXmlText(std::wstring_view context, std::string_view text, ISaxContentHandler& content,
                 ISaxErrorHandler& errors);
// "<context>, Got SAXParseException: <error>\nWhen parsing:\n<text>" at error level.
void LogXmlBodyFailure(std::wstring_view context, std::string_view text,
                       const XMLSAX::ParseException& error);

// The common reading of an XML body: `text` goes through the SAX parser to `handler` (its
// content and error handler). Returns the fatal error the handler kept, if any, logged first
// (with the body) unless `failure` is Silent. What the handler throws leaves here unchanged.
// Runs on the calling thread.
template <class Handler>
std::optional<XMLSAX::ParseException> ReadXmlBody(std::wstring_view context, std::string_view text,
                                                  Handler& handler,
                                                  XmlBodyFailure failure = XmlBodyFailure::Log) {
    ReadXmlText(context, text, handler, handler);
    const std::optional<XMLSAX::ParseException>& error = handler.GetFatalError();
    if (error && failure == XmlBodyFailure::Log) LogXmlBodyFailure(context, text, *error);
    return error;
}

// A body's text as the readers take it: up to its first NUL byte.
std::string_view BodyText(std::string_view rest);

}  // namespace mdl
