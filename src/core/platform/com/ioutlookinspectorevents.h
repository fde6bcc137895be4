#pragma once

#include "platform/com/iunknown.h"

namespace com {

// What an item window's listener hears, on the mail client's loop.
class IOutlookInspectorEvents : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{FDDC0515-6ED2-4E7D-8619-A8683E368483}");

    // The window is closing.
    virtual HRESULT OnClose() = 0;

protected:
    ~IOutlookInspectorEvents() = default;
};

}  // namespace com
