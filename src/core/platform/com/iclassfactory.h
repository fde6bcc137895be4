#pragma once

#include "platform/com/iunknown.h"

namespace com {

// Makes the objects of one class of an in-process server; a host gets it from the library's
// DllGetClassObject.
class IClassFactory : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{00000001-0000-0000-C000-000000000046}");

    // CLASS_E_NOAGGREGATION when `outer` is given and the class cannot be aggregated.
    virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

}  // namespace com
