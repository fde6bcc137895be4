#pragma once

#include <memory>
#include <utility>

#include "xml/saxtoken.h"

namespace xmltest {

// Hands the root element <v> to the given token.
class RootToken : public SaxToken {
public:
    explicit RootToken(std::shared_ptr<SaxToken> token) : token_(std::move(token)) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        return name.localName == L"v" ? token_ : nullptr;
    }

private:
    std::shared_ptr<SaxToken> token_;
};

}  // namespace xmltest
