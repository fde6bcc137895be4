#include "xml/saxtoken.h"

std::shared_ptr<SaxToken> SaxToken::CreateChild(const SaxName&, const SaxAttributes&) {
    return nullptr;
}

void SaxToken::SetValue(const std::wstring&) {}

void SaxToken::End() {}
