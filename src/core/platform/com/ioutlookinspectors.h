#pragma once

#include <cstdint>

#include "platform/com/ioutlookinspectorsevents.h"

namespace com {

// The mail client's open item windows; add-ins listen for new ones.
class IOutlookInspectors : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{78AD3E74-101E-4B20-B806-790D80D10EF2}");

    // E_FAIL when `sink` already listens.
    virtual HRESULT Advise(IOutlookInspectorsEvents* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

protected:
    ~IOutlookInspectors() = default;
};

}  // namespace com
