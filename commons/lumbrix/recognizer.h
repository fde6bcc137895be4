#pragma once

#include "lumbrix/lumbrixmodule.h"
#include "platform/com/comobject.h"
#include "platform/com/ismarttagrecognizer.h"

namespace lumbrix {

// Marks the telephone numbers in the text the office host hands over with the add-in's
// smart-tag type. Holds no state but a lock on the module.
class Recognizer final : public com::ComObject<com::ISmartTagRecognizer> {
public:
    com::HRESULT ProgId(wchar_t** progId) override;
    com::HRESULT Name(int locale, wchar_t** name) override;
    com::HRESULT Desc(int locale, wchar_t** desc) override;
    com::HRESULT SmartTagCount(int* count) override;
    com::HRESULT SmartTagName(int index, wchar_t** name) override;
    com::HRESULT SmartTagDownloadURL(int index, wchar_t** url) override;
    // Commits one smart tag per number, positions counted in characters from 1.
    com::HRESULT Recognize(const wchar_t* text, int dataType, int locale,
                           com::ISmartTagRecognizerSite* site) override;

private:
    LumbrixModule::ObjectLock lock_;
};

}  // namespace lumbrix
