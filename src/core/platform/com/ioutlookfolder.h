#pragma once

#include "platform/com/iunknown.h"

namespace com {

// A folder of the mail client's store.
class IOutlookFolder : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{19B8BD8C-5131-47C1-8C6B-C852547AF4AC}");

    // The folder's path in the store ("\\Mailbox\Contacts"), task-allocated.
    virtual HRESULT FolderPath(wchar_t** path) = 0;

protected:
    ~IOutlookFolder() = default;
};

}  // namespace com
