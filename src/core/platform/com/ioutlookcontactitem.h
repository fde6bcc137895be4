#pragma once

#include "platform/com/iunknown.h"

namespace com {

// A contact item of the mail client, its properties read by their object-model names
// ("FullName", "BusinessTelephoneNumber", ...). Other items do not answer this interface.
class IOutlookContactItem : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{00063021-0000-0000-C000-000000000046}");

    // A task-allocated copy, null when the item has no value under that name.
    virtual HRESULT GetProperty(const wchar_t* name, wchar_t** value) = 0;

protected:
    ~IOutlookContactItem() = default;
};

}  // namespace com
