#pragma once

#include "platform/com/ioutlookexplorer.h"

namespace com {

// What a listener to the main windows hears, on the mail client's loop.
class IOutlookExplorersEvents : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{49332798-A1B2-4BF8-B99C-FEB5FCE78827}");

    virtual HRESULT NewExplorer(IOutlookExplorer* explorer) = 0;

protected:
    ~IOutlookExplorersEvents() = default;
};

}  // namespace com
