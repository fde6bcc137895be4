#pragma once

#include "platform/com/iunknown.h"

namespace com {

// The items selected in a main window, in the order the mail client lists them; an item may
// be of any kind.
class IOutlookSelection : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{7DD86A41-CADA-4A78-8CAA-01FB8576F876}");

    virtual HRESULT GetCount(int* count) = 0;
    // `index` counts from 1; E_INVALIDARG outside the list.
    virtual HRESULT Item(int index, IUnknown** item) = 0;

protected:
    ~IOutlookSelection() = default;
};

}  // namespace com
