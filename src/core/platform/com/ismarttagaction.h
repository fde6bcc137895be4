#pragma once

#include "platform/com/ismarttagproperties.h"

namespace com {

// The verbs of smart-tag types as the office host offers and runs them. Every [out] string is
// task-allocated; the caller frees it with CoTaskMemFree.
class ISmartTagAction : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{3B744D8F-B8A5-11D3-B2CF-00500489D6A3}");

    virtual HRESULT ProgId(wchar_t** progId) = 0;
    virtual HRESULT Name(int locale, wchar_t** name) = 0;
    virtual HRESULT Desc(int locale, wchar_t** desc) = 0;
    virtual HRESULT SmartTagCount(int* count) = 0;
    virtual HRESULT SmartTagName(int index, wchar_t** name) = 0;
    virtual HRESULT SmartTagCaption(int index, int locale, wchar_t** caption) = 0;
    virtual HRESULT VerbCount(const wchar_t* smartTagName, int* count) = 0;
    virtual HRESULT VerbID(const wchar_t* smartTagName, int verbIndex, int* verbId) = 0;
    virtual HRESULT VerbCaptionFromID(int verbId, const wchar_t* applicationName, int locale,
                                      wchar_t** caption) = 0;
    virtual HRESULT VerbNameFromID(int verbId, wchar_t** name) = 0;
    virtual HRESULT InvokeVerb(int verbId, const wchar_t* applicationName, IUnknown* target,
                               ISmartTagProperties* properties, const wchar_t* text,
                               const wchar_t* xml) = 0;

protected:
    ~ISmartTagAction() = default;
};

}  // namespace com
