#pragma once

#include <string_view>

#include "xml/saxattributes.h"
#include "xml/saxname.h"

// Receives the content of a document from SaxParser, in document order, on the parsing thread.
// An exception thrown here stops the parse and leaves SaxParser::Parse or Finish unchanged.
class ISaxContentHandler {
public:
    virtual ~ISaxContentHandler() = default;

    virtual void StartElement(const SaxName& name, const SaxAttributes& attributes) = 0;
    virtual void EndElement(const SaxName& name) = 0;
    // Character data, CDATA sections included. One element's text may come in several chunks.
    virtual void Characters(std::wstring_view text) = 0;
    // A handler that keeps text as UTF-8 answers true: its character data then arrives through
    // Utf8Characters alone, as read, and is never converted. Asked once, as the parser is made.
    virtual bool TakesUtf8Text() const { return false; }
    virtual void Utf8Characters(std::string_view /*text*/) {}
};
