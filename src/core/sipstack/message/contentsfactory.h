#pragma once

#include <memory>

#include "sipstack/message/contentsfactorybase.h"

namespace sip {

// Registers body type T (which has a constructor from HeaderFieldValue and Mime) for its MIME
// type (T::getStaticType() unless given) for as long as this object lives.
template <class T>
class ContentsFactory final : public ContentsFactoryBase {
public:
    ContentsFactory() : ContentsFactoryBase(T::getStaticType()) {}
    // For body types whose static type has another accessor name.
    explicit ContentsFactory(const Mime& type) : ContentsFactoryBase(type) {}

    std::unique_ptr<Contents> create(const HeaderFieldValue& text,
                                     const Mime& type) const override {
        return std::make_unique<T>(text, type);
    }
};

}  // namespace sip
