#pragma once

#include "platform/com/ioutlookinspector.h"

namespace com {

// What a listener to the item windows hears, on the mail client's loop.
class IOutlookInspectorsEvents : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{FAFFF5D6-AF9E-4702-9184-0ECF842FF46D}");

    virtual HRESULT NewInspector(IOutlookInspector* inspector) = 0;

protected:
    ~IOutlookInspectorsEvents() = default;
};

}  // namespace com
