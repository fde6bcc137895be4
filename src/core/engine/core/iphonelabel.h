#pragma once

#include <string>

namespace mdl::labels {

// The label of a phone number kind: a fixed key ("MOBILE") and its display name ("Mobile").
class IPhoneLabel {
public:
    virtual ~IPhoneLabel() = default;
    virtual std::wstring GetValue() const = 0;
    virtual std::wstring GetName() const = 0;
};

}  // namespace mdl::labels
