#pragma once

#include "platform/com/ismarttagproperties.h"

namespace com {

// The office host's side of one recognition: where a recognizer commits the ranges it marks.
// Positions count characters from 1.
class ISmartTagRecognizerSite : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{3C6C0443-A27D-11D3-BD33-D80C46980A07}");

    // A new, empty bag with one reference for the caller.
    virtual HRESULT GetNewPropertyBag(ISmartTagProperties** bag) = 0;
    virtual HRESULT CommitSmartTag(const wchar_t* type, int start, int length,
                                   ISmartTagProperties* bag) = 0;

protected:
    ~ISmartTagRecognizerSite() = default;
};

}  // namespace com
