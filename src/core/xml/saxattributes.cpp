#include "xml/saxattributes.h"

#include <utility>

void SaxAttributes::Add(SaxName name, std::wstring value) {
    if (count_ < attributes_.size()) {
        attributes_[count_] = Attribute{std::move(name), std::move(value)};
        copiedFrom_[count_] = nullptr;
    } else {
        attributes_.push_back(Attribute{std::move(name), std::move(value)});
        copiedFrom_.push_back(nullptr);
    }
    ++count_;
}

std::wstring& SaxAttributes::AddEmpty(const SaxName& name, bool lasting) {
    if (count_ == attributes_.size()) {
        attributes_.emplace_back();
        copiedFrom_.push_back(nullptr);
    }
    Attribute& attribute = attributes_[count_];
    const SaxName*& copiedFrom = copiedFrom_[count_++];
    if (!lasting || copiedFrom != &name) {
        attribute.name = name;
        copiedFrom = lasting ? &name : nullptr;
    }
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
