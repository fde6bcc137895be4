#include "xml/saxtokenhandler.h"

#include <locale>
#include <string>
#include <utility>

namespace {

std::wstring TrimSpace(const std::wstring& text) {
    const std::locale locale;
    const auto isSpace = [&locale](wchar_t c) { return std::isspace(c, locale); };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isSpace(text[first])) ++first;
    while (last > first && isSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

}  // namespace

void SaxTokenHandler::Push(std::shared_ptr<SaxToken> token) { tokens_.push_back(std::move(token)); }

void SaxTokenHandler::StartElement(const SaxName& name, const SaxAttributes& attributes) {
    std::shared_ptr<SaxToken> child;
    if (!tokens_.empty()) child = tokens_.back()->CreateChild(name, attributes);
    if (!child) child = std::make_shared<SaxToken>();
    tokens_.push_back(std::move(child));
}

void SaxTokenHandler::EndElement(const SaxName&) {
    // The document token stays: only elements opened during the parse are closed here.
    if (tokens_.size() < 2) return;
    const std::shared_ptr<SaxToken> token = tokens_.back();
    token->SetValue(TrimSpace(token->Text()));
    token->End();
    tokens_.pop_back();
}

void SaxTokenHandler::Characters(std::wstring_view text) {
    if (!text.empty() && !tokens_.empty()) tokens_.back()->AppendText(text);
}

void SaxTokenHandler::Warning(const XMLSAX::ParseException&) {}

void SaxTokenHandler::Error(const XMLSAX::ParseException&) {}

void SaxTokenHandler::FatalError(const XMLSAX::ParseException& error) { fatalError_ = error; }
