#include "app/appremote.h"

#include "calls/icallmanager.h"
#include "engine/core/ilocalcallmanager.h"
#include "orliskutils/logstatement.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"
#include "views/calloptions.h"

namespace {

orlisk::LogChannel g_remoteChannel(L"general");

void FreePlace(com::OutlookAnswerPlace& place) {
    com::CoTaskMemFree(place.type);
    com::CoTaskMemFree(place.label);
    com::CoTaskMemFree(place.uri);
    place = {};
}

}  // namespace

const std::vector<std::pair<std::int32_t, std::wstring>>& AppRemote::GetStringResourceTable() {
    static const std::vector<std::pair<std::int32_t, std::wstring>> kTable = {
        {100, L"Click to launch %1%"},
        {101, L"Call: \"%1%\""},
        {102, L"Call: <select a Contact>"},
        {103, L"Call with %1%"},
        {104, L"An error occurred placing the call"},
        {105, L"Can't place call"},
        {106, L"%1% is not running. Please start %1% and try again"},
        {107, L"Call"},
        {108, L"    using "},
        {109, L"%1% must be signed in. Please ensure network connectivity with the server."}};
    return kTable;
}

AppRemote::AppRemote(Services services) : services_(std::move(services)) {}

bool AppRemote::SignedIn() const { return services_.signedIn && services_.signedIn(); }

com::HRESULT AppRemote::GetStatus(com::tagStatus* status) {
    if (status == nullptr) return com::E_POINTER;
    *status = SignedIn() ? com::SignedIn : com::SignedOut;
    return com::S_OK;
}

com::HRESULT AppRemote::PlaceCall(const wchar_t* number) {
    if (number == nullptr) return com::E_POINTER;
    if (!SignedIn()) {
        ORLISK_LOG(g_remoteChannel, orlisk::sev::info) << L"AppRemote::PlaceCall: not signed in";
        return com::S_FALSE;
    }
    try {
        const sip::NameAddr target = services_.toNameAddr(number);
        mdl::ILocalCallManager* calls = services_.localCalls();
        if (calls == nullptr) return com::E_FAIL;
        ORLISK_LOG(g_remoteChannel, orlisk::sev::info) << L"AppRemote::PlaceCall: " << number;
        calls->CreateOutgoing(target, true);
        return com::S_OK;
    } catch (const sip::ParseException& e) {
        ORLISK_LOG(g_remoteChannel, orlisk::sev::info)
            << L"AppRemote::PlaceCall: not an address: " << number << L": " << e.what();
        return com::E_INVALIDARG;
    }
}

com::HRESULT AppRemote::PlaceCallUsingAnswerPlace(const wchar_t* number, const wchar_t* label) {
    if (number == nullptr) return com::E_POINTER;
    if (!SignedIn()) return com::S_FALSE;
    if (services_.showMainWindow) services_.showMainWindow();
    try {
        const sip::NameAddr target = services_.toNameAddr(number);
        const std::unique_ptr<mdl::ICallManager> coordinator = services_.makeCallManager();
        // The add-in passes the answer place's type ("soft" is this computer).
        coordinator->GetCallOptions()->device = label ? label : L"";
        ORLISK_LOG(g_remoteChannel, orlisk::sev::info)
            << L"AppRemote::PlaceCallUsingAnswerPlace: " << number << L" at "
            << coordinator->GetCallOptions()->device;
        coordinator->PlaceCall(target, nullptr, nullptr, true);
        return com::S_OK;
    } catch (const sip::ParseException& e) {
        ORLISK_LOG(g_remoteChannel, orlisk::sev::info)
            << L"AppRemote::PlaceCallUsingAnswerPlace: not an address: " << number << L": "
            << e.what();
        return com::E_INVALIDARG;
    }
}

com::HRESULT AppRemote::GetAnswerPlaces(int* len, com::OutlookAnswerPlace** ap) {
    if (!SignedIn()) return com::E_FAIL;
    if (len == nullptr || ap == nullptr) return com::E_POINTER;
    const std::vector<mdl::AnswerPlaceInfo> places =
        services_.answerPlaces ? services_.answerPlaces() : std::vector<mdl::AnswerPlaceInfo>{};
    auto* array = static_cast<com::OutlookAnswerPlace*>(
        com::CoTaskMemAlloc(places.size() * sizeof(com::OutlookAnswerPlace)));
    if (array == nullptr) return com::E_OUTOFMEMORY;
    for (std::size_t i = 0; i < places.size(); ++i) {
        array[i] = {com::AllocCoTaskMemString(places[i].type),
                    com::AllocCoTaskMemString(places[i].label),
                    com::AllocCoTaskMemString(places[i].uri)};
        if (!array[i].type || !array[i].label || !array[i].uri) {
            for (std::size_t j = 0; j <= i; ++j) FreePlace(array[j]);
            com::CoTaskMemFree(array);
            return com::E_OUTOFMEMORY;
        }
    }
    *len = static_cast<int>(places.size());
    *ap = array;
    return com::S_OK;
}

com::HRESULT AppRemote::GetStringResources(int* count, com::OutlookStringResource** resources) {
    if (count == nullptr || resources == nullptr) return com::E_POINTER;
    const auto& table = GetStringResourceTable();
    auto* array = static_cast<com::OutlookStringResource*>(
        com::CoTaskMemAlloc(table.size() * sizeof(com::OutlookStringResource)));
    if (array == nullptr) return com::E_OUTOFMEMORY;
    for (std::size_t i = 0; i < table.size(); ++i) {
        array[i] = {table[i].first, com::AllocCoTaskMemString(table[i].second)};
        if (array[i].text == nullptr) {
            for (std::size_t j = 0; j < i; ++j) com::CoTaskMemFree(array[j].text);
            com::CoTaskMemFree(array);
            return com::E_OUTOFMEMORY;
        }
    }
    *count = static_cast<int>(table.size());
    *resources = array;
    return com::S_OK;
}

com::HRESULT AppRemote::RegisterInRunningObjectTable(com::IObjectTable& table) {
    std::uint32_t cookie = 0;
    const com::HRESULT hr =
        table.Register(com::kAppRemoteItemName, static_cast<com::IAppRemote*>(this), &cookie);
    if (com::Succeeded(hr)) cookie_ = cookie;
    return hr;
}

com::HRESULT AppRemote::RevokeFromRunningObjectTable(com::IObjectTable& table) {
    if (cookie_ == 0) return com::S_OK;
    const com::HRESULT hr = table.Revoke(cookie_);
    if (com::Succeeded(hr)) cookie_ = 0;
    return hr;
}
