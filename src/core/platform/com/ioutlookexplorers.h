#pragma once

#include <cstdint>

#include "platform/com/ioutlookexplorersevents.h"

namespace com {

// The mail client's open main windows, oldest first.
class IOutlookExplorers : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{F3AAB02B-A220-456F-97CE-F236DA5EE04D}");

    virtual HRESULT GetCount(int* count) = 0;
    // `index` counts from 1; E_INVALIDARG outside the list.
    virtual HRESULT Item(int index, IOutlookExplorer** explorer) = 0;
    // E_FAIL when `sink` already listens.
    virtual HRESULT Advise(IOutlookExplorersEvents* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

protected:
    ~IOutlookExplorers() = default;
};

}  // namespace com
