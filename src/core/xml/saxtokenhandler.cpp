#include "xml/saxtokenhandler.h"

#include <locale>
#include <string>
#include <utility>

#include "orliskutils/textconversion.h"

namespace {

// ASCII answers without the locale: nearly every text starts and ends with ASCII, and asking
// the locale costs more than the rest of an element's handling.
bool IsSpace(wchar_t c) {
    if (c < 0x80) return c == L' ' || (c >= L'\t' && c <= L'\r');
    return std::isspace(c, std::locale());
}

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `utf8` widened into `wide`, trimmed of white space at both ends. ASCII white space goes
// before the conversion; what is left at an end that is not ASCII is trimmed once widened.
void AssignTrimmed(std::wstring& wide, std::string_view utf8) {
    while (!utf8.empty() && IsAsciiSpace(utf8.front())) utf8.remove_prefix(1);
    while (!utf8.empty() && IsAsciiSpace(utf8.back())) utf8.remove_suffix(1);
    wide.clear();
    orlisk::AppendUtf8(wide, utf8);
    if (wide.empty() || (wide.front() < 0x80 && wide.back() < 0x80)) return;
    std::size_t first = 0;
    std::size_t last = wide.size();
    while (first < last && IsSpace(wide[first])) ++first;
    while (last > first && IsSpace(wide[last - 1])) --last;
    wide.erase(last);
    wide.erase(0, first);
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
    if (token.TakesValue()) {
        AssignTrimmed(value_, token.Utf8Text());
        token.SetValue(value_);
    }
    token.End();
    // A reader may hand the same token out for the next element; it starts without text.
    token.ClearText();
    tokens_.pop_back();
}

void SaxTokenHandler::Characters(std::wstring_view text) {
    if (skipped_ == 0 && !text.empty() && !tokens_.empty())
        tokens_.back()->AppendText(orlisk::ToNarrowString(text));
}

void SaxTokenHandler::Utf8Characters(std::string_view text) {
    if (skipped_ == 0 && !text.empty() && !tokens_.empty()) tokens_.back()->AppendText(text);
}

void SaxTokenHandler::Warning(const XMLSAX::ParseException&) {}

void SaxTokenHandler::Error(const XMLSAX::ParseException&) {}

void SaxTokenHandler::FatalError(const XMLSAX::ParseException& error) { fatalError_ = error; }
