#pragma once

#include <memory>

#include "sipstack/contentsfactorybase.h"

namespace sip {

// Registers body type T (which has `static const Mime& getStaticType()` and a constructor from
// HeaderFieldValue and Mime) for its MIME type for as long as this object lives.
template <class T>
class ContentsFactory final : public ContentsFactoryBase {
public:
  ContentsFactory() : ContentsFactoryBase(T::getStaticType()) {}

  std::unique_ptr<Contents> create(const HeaderFieldValue& text, const Mime& type) const override {
    return std::make_unique<T>(text, type);
  }
};

}  // namespace sip
