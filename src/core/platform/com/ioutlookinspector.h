#pragma once

#include <cstdint>

#include "platform/com/icommandbars.h"
#include "platform/com/ioutlookinspectorevents.h"

namespace com {

// A window of the mail client showing one item (a contact, a mail, ...) and its command bars.
class IOutlookInspector : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{E442426F-BC55-4F14-ADFC-7DF4220422D5}");

    virtual HRESULT GetCommandBars(ICommandBars** bars) = 0;
    // The shown item; ask it for the kind of item it is.
    virtual HRESULT GetCurrentItem(IUnknown** item) = 0;
    // E_FAIL when `sink` already listens.
    virtual HRESULT Advise(IOutlookInspectorEvents* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

protected:
    ~IOutlookInspector() = default;
};

}  // namespace com
