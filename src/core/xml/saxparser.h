#pragma once

#include <memory>
#include <string_view>

#include "xml/isaxcontenthandler.h"
#include "xml/isaxerrorhandler.h"

// A namespace-aware SAX reader on libxml2. The document arrives as bytes in one or more pieces
// (UTF-8 unless it declares another encoding); names, attribute values and text reach the
// content handler as wide text, or the text as UTF-8 to a handler that takes it so. It never loads
// a DTD, never fetches anything from the network or the file system, refuses references to external
// entities as fatal errors, and keeps libxml2's limits on entity expansion and nesting depth. One
// parser reads one document, on the thread that created it.
class SaxParser {
public:
    // How the document reaches the parser. In pieces, each is read as it arrives; the parser
    // must then look ahead for the end of every tag, in case it lies in a piece still to come.
    // Whole, the pieces are kept until Finish and the document is read from memory in one pass,
    // never looking ahead: a large document is read markedly faster.
    enum class Input { Pieces, Whole };

    // Throws XMLSAX::InternalException when libxml2 cannot create a parser.
    SaxParser(ISaxContentHandler& content, ISaxErrorHandler& errors, Input input = Input::Pieces);
    ~SaxParser();
    SaxParser(const SaxParser&) = delete;
    SaxParser& operator=(const SaxParser&) = delete;

    // Reads the next piece of the document (keeps it, for a whole document). An exception thrown
    // by a handler stops the parse and leaves here; later calls do nothing.
    void Parse(std::string_view bytes);
    // Reads the document's last piece, if any, and ends the document; an unfinished one is
    // reported as a fatal error. A whole document is read here; given in one piece, it is read
    // where it lies, without a copy of our own (XMLSAX::InternalException when libxml2 cannot
    // take it).
    void Finish(std::string_view lastPiece = {});

    // The libxml2 side of the parser; opaque outside saxparser.cpp.
    struct State;

private:
    void FinishWhole(std::string_view lastPiece);

    std::unique_ptr<State> state_;
};
