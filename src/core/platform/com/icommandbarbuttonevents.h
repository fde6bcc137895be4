#pragma once

#include "platform/com/icommandbarcontrol.h"

namespace com {

// What a button's listener hears: the user clicked it. Raised on the mail client's loop.
class ICommandBarButtonEvents : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{B2FAED79-6F09-43FD-A975-77FE17F22752}");

    virtual HRESULT Click(ICommandBarControl* control, bool* cancelDefault) = 0;

protected:
    ~ICommandBarButtonEvents() = default;
};

}  // namespace com
