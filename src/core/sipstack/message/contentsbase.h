#pragma once

#include <memory>

#include "sipstack/message/contents.h"
#include "sipstack/message/contentsfactory.h"

namespace sip {

// What every body type T has in common beyond its own parsing: a copy of itself as a Contents,
// and its registration with the contents factory for its MIME type. T derives from
// ContentsBase<T> (or ContentsBase<T, B> to extend body type B) and calls Register from its
// static init function.
template <class T, class Base = Contents>
class ContentsBase : public Base {
public:
    using Base::Base;

    std::unique_ptr<Contents> clone() const override {
        return std::make_unique<T>(static_cast<const T&>(*this));
    }

protected:
    // Makes received bodies of `type` into T from now on, for the life of the program.
    static bool Register(const Mime& type) {
        static const ContentsFactory<T> factory(type);
        return true;
    }
};

}  // namespace sip
