#pragma once

#include "platform/com/iunknown.h"

namespace com {

// What a main window's listener hears, on the mail client's loop.
class IOutlookExplorerEvents : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{87E79788-8A35-460B-BE27-C98897C012D6}");

    // The user changed what is selected.
    virtual HRESULT OnSelectionChange() = 0;
    // The window is closing.
    virtual HRESULT OnClose() = 0;

protected:
    ~IOutlookExplorerEvents() = default;
};

}  // namespace com
