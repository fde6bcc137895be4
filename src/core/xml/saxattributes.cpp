#include "xml/saxattributes.h"

#include <utility>

void SaxAttributes::Add(SaxName name, std::wstring value) {
    if (count_ < attributes_.size()) {
        attributes_[count_] = Attribute{std::move(name), std::move(value)};
    } else {
        attributes_.push_back(Attribute{std::move(name), std::move(value)});
    }
    ++count_;
}

std::wstring& SaxAttributes::AddEmpty(const SaxName& name) {
    if (count_ == attributes_.size()) attributes_.emplace_back();
    Attribute& attribute = attributes_[count_++];
    attribute.name = name;
    attribute.value.clear();
    return attribute.value;
}

std::optional<std::wstring> SaxAttributes::GetValue(std::wstring_view namespaceUri,
                                                    std::wstring_view localName) const {
    for (const Attribute& attribute : *this) {
        if (attribute.name.Is(namespaceUri, localName)) return attribute.value;
    }
    return std::nullopt;
}

std::optional<std::wstring> SaxAttributes::GetValueByQualifiedName(
    std::wstring_view qualifiedName) const {
    for (const Attribute& attribute : *this) {
        if (attribute.name.qualifiedName == qualifiedName) return attribute.value;
    }
    return std::nullopt;
}

std::wstring SaxAttributes::GetValueOrEmpty(std::wstring_view qualifiedName) const {
    return GetValueByQualifiedName(qualifiedName).value_or(std::wstring());
}
