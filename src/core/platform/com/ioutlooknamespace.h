#pragma once

#include "platform/com/ioutlookfolder.h"

namespace com {

// The mail client's store ("MAPI" namespace).
class IOutlookNameSpace : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{D0CCBED7-FD56-4BCD-95C2-0F929A1D3EB4}");

    static constexpr int kContactsFolder = 10;

    // E_INVALIDARG for a kind the store has no folder of.
    virtual HRESULT GetDefaultFolder(int kind, IOutlookFolder** folder) = 0;

protected:
    ~IOutlookNameSpace() = default;
};

}  // namespace com
