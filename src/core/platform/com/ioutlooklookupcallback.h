#pragma once

#include <cstdint>

#include "platform/com/contracttypes.h"
#include "platform/com/iunknown.h"

namespace com {

// Where a contact search answers. The caller owns `res` and its strings: copy what you keep.
class IOutlookLookupCallback : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{BC541DA3-A083-49AA-BEEC-1661580B66C0}");

    virtual HRESULT LookupSuccess(const wchar_t* guid, std::uint32_t res_len,
                                  std::uint32_t total_len, const OutlookContact* res) = 0;
    virtual HRESULT LookupFailure(const wchar_t* guid, HRESULT hr) = 0;

protected:
    ~IOutlookLookupCallback() = default;
};

}  // namespace com
