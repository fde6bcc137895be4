#pragma once

#include <cstdint>

#include "platform/com/ioutlookitemevents.h"

namespace com {

// An item's source of IOutlookItemEvents; items answer it beside their own kind.
class IOutlookItemSource : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{2F0C4B8E-6A1D-4E57-9C3B-1D7A5E9F0B62}");

    // E_FAIL when `sink` already listens.
    virtual HRESULT Advise(IOutlookItemEvents* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

protected:
    ~IOutlookItemSource() = default;
};

}  // namespace com
