#pragma once

#include "platform/com/iunknown.h"

namespace com {

// What a listener to one item hears, on the mail client's loop.
class IOutlookItemEvents : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{4746AD8F-8467-4B54-8223-74D7BE3D5BF8}");

    // The property under that object-model name changed.
    virtual HRESULT OnPropertyChange(const wchar_t* name) = 0;

protected:
    ~IOutlookItemEvents() = default;
};

}  // namespace com
