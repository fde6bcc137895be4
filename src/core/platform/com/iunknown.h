#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace com {

// The base of every contract interface: reference counting and interface discovery. Objects of
// the contract live on one loop and count their references without atomics.
class IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{00000000-0000-0000-C000-000000000046}");

    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// The identifier each interface answers to in QueryInterface.
template <typename Interface>
const GUID& IidOf() {
    return Interface::kIid;
}

}  // namespace com
