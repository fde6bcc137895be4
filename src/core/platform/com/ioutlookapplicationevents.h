#pragma once

#include "platform/com/ioutlooksearch.h"

namespace com {

// The application events an add-in may listen to: how its advanced searches end. Raised on
// the mail client's loop.
class IOutlookApplicationEvents : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{0006300E-0000-0000-C000-000000000046}");

    virtual HRESULT AdvancedSearchComplete(IOutlookSearch* search) = 0;
    virtual HRESULT AdvancedSearchStopped(IOutlookSearch* search) = 0;

protected:
    ~IOutlookApplicationEvents() = default;
};

}  // namespace com
