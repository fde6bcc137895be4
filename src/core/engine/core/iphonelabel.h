#pragma once

#include <string>

namespace mdl::labels {

// A localised label of a phone number type, as the server's phone-label API gives it.
class IPhoneLabel {
public:
    virtual ~IPhoneLabel() = default;
    virtual std::wstring GetId() const = 0;
    virtual std::wstring GetLabel() const = 0;
};

}  // namespace mdl::labels
