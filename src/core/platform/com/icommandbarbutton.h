#pragma once

#include <cstdint>

#include "platform/com/icommandbarbuttonevents.h"
#include "platform/com/ipicture.h"

namespace com {

// The button side of a command-bar control: who listens to its clicks and the picture it shows
// beside its caption, with the mask that marks the picture's transparent pixels white. Pop-ups
// do not answer.
class ICommandBarButton : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{5771BA96-395C-4B40-AEA5-38D6B0667A74}");

    // E_FAIL when `sink` already listens.
    virtual HRESULT Advise(ICommandBarButtonEvents* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
    // A null picture clears it; reading an unset one yields null and S_OK.
    virtual HRESULT GetPicture(IPicture** picture) = 0;
    virtual HRESULT PutPicture(IPicture* picture) = 0;
    virtual HRESULT GetMask(IPicture** mask) = 0;
    virtual HRESULT PutMask(IPicture* mask) = 0;

protected:
    ~ICommandBarButton() = default;
};

}  // namespace com
