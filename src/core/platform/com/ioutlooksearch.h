#pragma once

#include "platform/com/ioutlookresults.h"

namespace com {

// One advanced search of the mail client.
class IOutlookSearch : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{1C0AEF79-B813-4DEA-9F81-7F017E8BE239}");

    // The tag the search was started with, task-allocated; null for none.
    virtual HRESULT Tag(wchar_t** tag) = 0;
    virtual HRESULT Results(IOutlookResults** results) = 0;

protected:
    ~IOutlookSearch() = default;
};

}  // namespace com
