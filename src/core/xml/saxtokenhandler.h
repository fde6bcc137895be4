#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "xml/isaxcontenthandler.h"
#include "xml/isaxerrorhandler.h"
#include "xml/saxtoken.h"

// Turns the parser's callbacks into a stack of tokens, one per open element: the current token
// creates the token of each child element, collects its element's text and gets the trimmed text
// at the end tag. An element no token claims is skipped with all it holds, without a token. It also
// keeps the last fatal error the parser reported. A reader creates one handler per parse, pushes
// its document token before parsing and asks for the fatal error afterwards; the handler lives on
// the parsing thread.
class SaxTokenHandler : public ISaxContentHandler, public ISaxErrorHandler {
public:
    SaxTokenHandler() = default;
    SaxTokenHandler(const SaxTokenHandler&) = delete;
    SaxTokenHandler& operator=(const SaxTokenHandler&) = delete;

    void Push(std::shared_ptr<SaxToken> token);
    // Open elements, the document token included.
    std::size_t Depth() const { return tokens_.size() + skipped_; }

    // The last fatal error reported during the parse, if any.
    const std::optional<XMLSAX::ParseException>& GetFatalError() const { return fatalError_; }

    void StartElement(const SaxName& name, const SaxAttributes& attributes) override;
    void EndElement(const SaxName& name) override;
    void Characters(std::wstring_view text) override;
    bool TakesUtf8Text() const override { return true; }
    void Utf8Characters(std::string_view text) override;

    void Warning(const XMLSAX::ParseException& error) override;
    void Error(const XMLSAX::ParseException& error) override;
    void FatalError(const XMLSAX::ParseException& error) override;

private:
    std::vector<std::shared_ptr<SaxToken>> tokens_;
    // Open elements inside the first element no token claimed, that one included.
    std::size_t skipped_ = 0;
    // The trimmed wide text of the element that ends, kept for its storage.
    std::wstring value_;
    std::optional<XMLSAX::ParseException> fatalError_;
};
