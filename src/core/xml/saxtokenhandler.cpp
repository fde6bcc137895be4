#include "xml/saxtokenhandler.h"

#include <string>
#include <utility>

namespace {

// ASCII answers without the locale: nearly every text starts and ends with ASCII, and asking
// the locale costs more than the rest of an element's handling.
bool IsSpace(wchar_t c) {
    if (c < 0x80) return c == L' ' || (c >= L'\t' && c <= L'\r');
    return std::isspace(c, std::locale());
}

}  // namespace

void SaxTokenHandler::Push(std::shared_ptr<SaxToken> token) { tokens_.push_back(std::move(token)); }

void SaxTokenHandler::StartElement(const SaxName& name, const SaxAttributes& attributes) {
    if (skipped_ == 0 && !tokens_.empty()) {
        if (std::shared_ptr<SaxToken> child = tokens_.back()->CreateChild(name, attributes)) {
            child->ClearText();
            tokens_.push_back(std::move(child));
            return;
        }
    }
    // An element nobody claims, and all inside it, is only counted.
    ++skipped_;
}

void SaxTokenHandler::EndElement(const SaxName&) {
    if (skipped_ != 0) {
        --skipped_;
        return;
    }
    // The document token stays: only elements opened during the parse are closed here.
    if (tokens_.size() < 2) return;
    SaxToken& token = *tokens_.back();
    const std::wstring& text = token.Text();
    // The text is handed over as it is unless white space surrounds it.
    if (!text.empty() && (IsSpace(text.front()) || IsSpace(text.back()))) {
        std::size_t first = 0;
        std::size_t last = text.size();
        while (first < last && IsSpace(text[first])) ++first;
        while (last > first && IsSpace(text[last - 1])) --last;
        trimmed_.assign(text, first, last - first);
        token.SetValue(trimmed_);
    } else {
        token.SetValue(text);
    }
    token.End();
    // A reader may hand the same token out for the next element; it starts without text.
    token.ClearText();
    tokens_.pop_back();
}

void SaxTokenHandler::Characters(std::wstring_view text) {
    if (skipped_ == 0 && !text.empty() && !tokens_.empty()) tokens_.back()->AppendText(text);
}

void SaxTokenHandler::Warning(const XMLSAX::ParseException&) {}

void SaxTokenHandler::Error(const XMLSAX::ParseException&) {}

void SaxTokenHandler::FatalError(const XMLSAX::ParseException& error) { fatalError_ = error; }
