#pragma once

#include <cstdint>

#include "platform/com/icommandbarbuttonevents.h"

namespace com {

// The button side of a command-bar control: who listens to its clicks. Pop-ups do not answer.
class ICommandBarButton : public IUnknown {
public:
    static inline const GUID kIid = GuidFromString("{5771BA96-395C-4B40-AEA5-38D6B0667A74}");

    // E_FAIL when `sink` already listens.
    virtual HRESULT Advise(ICommandBarButtonEvents* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

protected:
    ~ICommandBarButton() = default;
};

}  // namespace com
