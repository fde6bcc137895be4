#pragma once

#include "platform/com/contracttypes.h"
#include "platform/com/iunknown.h"

namespace com {

// The add-in's user-interface texts as the program supplies them, reached through the same
// object as IAppRemote.
class ILumbrixResources : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{EC997284-1939-401F-8ACD-FAA0121E7F37}");

    virtual HRESULT GetStringResources(int* count, OutlookStringResource** resources) = 0;

protected:
    ~ILumbrixResources() = default;
};

}  // namespace com
