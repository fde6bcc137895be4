#pragma once

#include "platform/com/icommandbarcontrol.h"

namespace com {

// The controls of a command bar or pop-up menu, in the order they show.
class ICommandBarControls : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{00197B61-C40A-4EAC-B43E-63DAF6A045E2}");

    // E_INVALIDARG for a type other than 1 (button) or 10 (pop-up).
    virtual HRESULT Add(int type, bool temporary, ICommandBarControl** control) = 0;
    virtual HRESULT GetCount(int* count) = 0;
    // `index` counts from 1; E_INVALIDARG outside the list.
    virtual HRESULT Item(int index, ICommandBarControl** control) = 0;

protected:
    ~ICommandBarControls() = default;
};

}  // namespace com
