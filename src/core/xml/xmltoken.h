#pragma once

#include <functional>
#include <string>

#include "xml/saxtoken.h"

// A leaf token: converts its element's trimmed text to T and hands it to a setter. Instances
// exist for bool (true exactly for "true" in any letter case), int and long (a decimal integer
// in the 32-bit range, else 0) and std::wstring (the text itself). The setter is called at every
// end tag, also when the conversion fails. Lives on the parsing thread like every token.
template <typename T>
class XmlToken : public SaxToken {
public:
    using Setter = std::function<void(T)>;

    explicit XmlToken(Setter setter) : setter_(std::move(setter)) {}

    void SetValue(const std::wstring& value) override;

private:
    Setter setter_;
};

template <>
void XmlToken<bool>::SetValue(const std::wstring& value);
template <>
void XmlToken<int>::SetValue(const std::wstring& value);
template <>
void XmlToken<long>::SetValue(const std::wstring& value);
template <>
void XmlToken<std::wstring>::SetValue(const std::wstring& value);

// A leaf token that assigns its element's trimmed text to a string owned by someone else, which
// must outlive the parse.
template <>
class XmlToken<std::wstring&> : public SaxToken {
public:
    explicit XmlToken(std::wstring& target) : target_(&target) {}

    void SetValue(const std::wstring& value) override;

private:
    std::wstring* target_;
};
