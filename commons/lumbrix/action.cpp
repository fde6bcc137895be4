#include "lumbrix/action.h"

#include <string>

#include "lumbrix/formattext.h"
#include "lumbrix/messagebox.h"
#include "lumbrix/smarttags.h"
#include "lumbrix/taskstring.h"
#include "platform/com/comerror.h"
#include "platform/com/taskallocator.h"

namespace lumbrix {

namespace {

constexpr int kPlaceCallVerb = 1;

}  // namespace

com::HRESULT Action::ProgId(wchar_t** progId) { return CopyOut(L"Lumbrix.Action", progId); }

com::HRESULT Action::Name(int, wchar_t** name) {
    return CopyOut(L"Dialcraft+ telephone number smart tag action", name);
}

com::HRESULT Action::Desc(int, wchar_t** desc) { return CopyOut(kSmartTagDescription, desc); }

com::HRESULT Action::SmartTagCount(int* count) {
    if (!count) return com::E_POINTER;
    *count = 1;
    return com::S_OK;
}

com::HRESULT Action::SmartTagName(int, wchar_t** name) {
    return CopyOut(kPhoneNumberSmartTag, name);
}

com::HRESULT Action::SmartTagCaption(int, int, wchar_t** caption) {
    return CopyOut(app_.GetText(107), caption);
}

com::HRESULT Action::VerbCount(const wchar_t* smartTagName, int* count) {
    if (!smartTagName || !count) return com::E_POINTER;
    if (std::wstring_view(smartTagName) == kPhoneNumberSmartTag) *count = 1;
    return com::S_OK;
}

com::HRESULT Action::VerbID(const wchar_t*, int verbIndex, int* verbId) {
    if (!verbId) return com::E_POINTER;
    *verbId = verbIndex;
    return com::S_OK;
}

com::HRESULT Action::VerbCaptionFromID(int verbId, const wchar_t*, int, wchar_t** caption) {
    if (verbId != kPlaceCallVerb) return CopyOut(L"Unknown Verb", caption);
    return CopyOut(app_.GetText(108) + app_.GetApplicationName(), caption);
}

com::HRESULT Action::VerbNameFromID(int verbId, wchar_t** name) {
    return CopyOut(verbId == kPlaceCallVerb ? L"PlaceCall" : L"UnknownVerb", name);
}

com::HRESULT Action::InvokeVerb(int, const wchar_t*, com::IUnknown*, com::ISmartTagProperties*,
                                const wchar_t* text, const wchar_t*) {
    const std::wstring caption = app_.GetText(105);
    App::FoundAppRemote found;
    try {
        found = app_.FindAppRemote();
    } catch (const com::_com_error& error) {
        // The object table itself failed: neither "running" nor "not running" can be told.
        return error.Error();
    }
    if (!found.remote) {
        ShowMessageBox(FormatText(app_.GetText(106), app_.GetApplicationName()), caption);
        return com::S_OK;
    }
    if (!found.signedIn) {
        ShowMessageBox(FormatText(app_.GetText(109), app_.GetApplicationName()), caption);
        return com::S_OK;
    }
    // A missing text is dialled as the empty number, which the program refuses.
    wchar_t* number = com::AllocCoTaskMemString(text ? text : L"");
    if (!number) return com::E_OUTOFMEMORY;
    const com::HRESULT hr = found.remote->PlaceCall(number);
    com::CoTaskMemFree(number);
    if (com::Failed(hr)) ShowMessageBox(app_.GetText(104), caption);
    return com::S_OK;
}

}  // namespace lumbrix
