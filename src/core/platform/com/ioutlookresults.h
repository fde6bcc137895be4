#pragma once

#include "platform/com/iunknown.h"

namespace com {

// The items a finished search found, walked from the first; an item may be of any kind.
class IOutlookResults : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{02FCDF66-20F1-4BE9-ACFD-4C8FF7375199}");

    // S_OK and a null item past the last one.
    virtual HRESULT GetFirst(IUnknown** item) = 0;
    virtual HRESULT GetNext(IUnknown** item) = 0;

protected:
    ~IOutlookResults() = default;
};

}  // namespace com
