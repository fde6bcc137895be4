#pragma once

#include "platform/com/contracttypes.h"
#include "platform/com/iunknown.h"

namespace com {

// The program's side of the contract as the add-in sees it: sign-in state, placing calls and
// the user's answer places. [out] arrays and their strings belong to the caller afterwards,
// who frees them with CoTaskMemFree.
class IAppRemote : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{4BF62764-D3FF-4965-B28B-48349CAF30F6}");

    virtual HRESULT GetStatus(tagStatus* status) = 0;
    virtual HRESULT PlaceCall(const wchar_t* number) = 0;
    virtual HRESULT PlaceCallUsingAnswerPlace(const wchar_t* number, const wchar_t* label) = 0;
    virtual HRESULT GetAnswerPlaces(int* len, OutlookAnswerPlace** ap) = 0;

protected:
    ~IAppRemote() = default;
};

}  // namespace com
