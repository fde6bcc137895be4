#pragma once

#include <memory>
#include <string_view>

#include "xml/saxtoken.h"

// Whether a document that fails to parse is written to the error log. Documents that may hold
// credentials or tickets are not.
enum class SaxDocumentLog { Include, Omit };

// Reads a whole document with the token framework: `documentToken` receives the root element
// as its child; the tokens build the result. `readerName` names the reader in the log records.
// Throws XMLSAX::ParseException for a document that is not well-formed or that the reader
// refuses (the tokens may have delivered values before the error), XMLSAX::InternalException
// when no parser can be created, and whatever a token throws. Runs on the calling thread.
void ParseSaxDocument(std::wstring_view readerName, std::string_view utf8Document,
                      std::shared_ptr<SaxToken> documentToken,
                      SaxDocumentLog documentLog = SaxDocumentLog::Include);
