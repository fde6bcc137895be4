#pragma once

#include "platform/com/ismarttagrecognizersite.h"

namespace com {

// A smart-tag recognizer as the office host drives it. Every [out] string is task-allocated;
// the caller frees it with CoTaskMemFree.
class ISmartTagRecognizer : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{3C6C0440-A27D-11D3-BD33-D80C46980A07}");

    virtual HRESULT ProgId(wchar_t** progId) = 0;
    virtual HRESULT Name(int locale, wchar_t** name) = 0;
    virtual HRESULT Desc(int locale, wchar_t** desc) = 0;
    virtual HRESULT SmartTagCount(int* count) = 0;
    virtual HRESULT SmartTagName(int index, wchar_t** name) = 0;
    virtual HRESULT SmartTagDownloadURL(int index, wchar_t** url) = 0;
    virtual HRESULT Recognize(const wchar_t* text, int dataType, int locale,
                              ISmartTagRecognizerSite* site) = 0;

protected:
    ~ISmartTagRecognizer() = default;
};

}  // namespace com
