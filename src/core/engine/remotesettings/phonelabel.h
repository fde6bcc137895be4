/*
 * Holds the value and name of one label, both fixed at construction, so that several lists can
 * share the object through pointers without copying it.
 */
#pragma once

#include <string>

#include "engine/core/iphonelabel.h"

namespace mdl::labels {

// One phone label; never changes once built.
class PhoneLabel final : public IPhoneLabel {
public:
    PhoneLabel(std::wstring value, std::wstring name)
        : value_(std::move(value)), name_(std::move(name)) {}

    std::wstring GetValue() const override { return value_; }
    std::wstring GetName() const override { return name_; }

private:
    const std::wstring value_;
    const std::wstring name_;
};

}  // namespace mdl::labels
