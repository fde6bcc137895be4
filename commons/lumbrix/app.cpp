#include "lumbrix/app.h"

#include "lumbrix/appsettings.h"
#include "platform/com/comerror.h"
#include "platform/com/ilumbrixresources.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"

namespace lumbrix {

namespace {

const std::wstring kTextsSection = L"stringresources";

const std::map<int, std::wstring>& DefaultTexts() {
    static const std::map<int, std::wstring> texts = {
        {100, L"Click to launch %1%"},
        {101, L"Call: \"%1%\""},
        {102, L"Call: <select a Contact>"},
        {103, L"Call with %1%"},
        {104, L"An error occurred placing the call"},
        {105, L"Can't place call"},
        {106, L"%1% is not running. Please start %1% and try again"},
        {107, L"Call"},
        {108, L"    using "},
        {109, L"%1% must be signed in. Please ensure network connectivity with the server."},
    };
    return texts;
}

std::wstring Copy(const wchar_t* text) { return text ? text : L""; }

}  // namespace

App::Names App::ReadNames(const std::filesystem::path& moduleFolder) {
    const AppSettings settings(moduleFolder);
    Names names;
    settings.GetString(L"general", L"applicationname", L"Dialcraft+ Developer Build",
                       names.application);
    settings.GetString(L"general", L"vendorname", L"Orlisk", names.vendor);
    return names;
}

App::App(const std::filesystem::path& moduleFolder, std::shared_ptr<com::IObjectTable> table)
    : App(ReadNames(moduleFolder), std::move(table)) {}

App::App(Names names, std::shared_ptr<com::IObjectTable> table)
    : table_(std::move(table)),
      applicationName_(std::move(names.application)),
      vendorName_(std::move(names.vendor)),
      userSettings_(applicationName_),
      texts_(DefaultTexts()) {
    LoadTexts();
}

std::wstring App::GetText(int id) const {
    const auto found = texts_.find(id);
    return found == texts_.end() ? L"<Unknown string>" : found->second;
}

bool App::UpdateTexts(const std::map<int, std::wstring>& texts) {
    const auto before = texts_;
    for (const auto& [id, text] : texts) texts_[id] = text;
    if (texts_ == before) return false;
    SaveTexts();
    return true;
}

void App::LoadTexts() {
    for (auto& [id, text] : texts_)
        userSettings_.GetString(kTextsSection, std::to_wstring(id), text);
}

void App::SaveTexts() {
    for (const auto& [id, text] : texts_)
        userSettings_.SetString(kTextsSection, std::to_wstring(id), text);
}

App::FoundAppRemote App::FindAppRemote() {
    FoundAppRemote found;
    const auto object = FindRunningObject(*table_, com::kAppRemoteItemName);
    if (!object || com::Failed(object.As(&found.remote))) return found;
    com::tagStatus status = com::SignedOut;
    found.signedIn = com::Succeeded(found.remote->GetStatus(&status)) && status == com::SignedIn;
    return found;
}

bool App::FetchTexts(const com::ComPtr<com::IAppRemote>& remote) {
    com::ComPtr<com::ILumbrixResources> resources;
    if (com::Failed(remote.As(&resources))) return false;
    int count = 0;
    com::OutlookStringResource* array = nullptr;
    com::ThrowIfFailed(resources->GetStringResources(&count, &array), com::ILumbrixResources::kIid);
    std::map<int, std::wstring> texts;
    for (int i = 0; array && i < count; ++i) {
        texts[array[i].id] = Copy(array[i].text);
        com::CoTaskMemFree(array[i].text);
    }
    com::CoTaskMemFree(array);
    return UpdateTexts(texts);
}

std::vector<AnswerPlace> App::FetchAnswerPlaces(const com::ComPtr<com::IAppRemote>& remote) {
    if (!remote) throw com::_com_error(com::E_POINTER, com::IAppRemote::kIid);
    int len = 0;
    com::OutlookAnswerPlace* array = nullptr;
    com::ThrowIfFailed(remote->GetAnswerPlaces(&len, &array), com::IAppRemote::kIid);
    std::vector<AnswerPlace> places;
    for (int i = 0; array && i < len; ++i) {
        places.push_back({Copy(array[i].type), Copy(array[i].label), Copy(array[i].uri)});
        com::CoTaskMemFree(array[i].type);
        com::CoTaskMemFree(array[i].label);
        com::CoTaskMemFree(array[i].uri);
    }
    com::CoTaskMemFree(array);
    return places;
}

com::ComPtr<com::IUnknown> FindRunningObject(com::IObjectTable& table,
                                             const std::wstring& itemName) {
    std::vector<std::wstring> names;
    com::ThrowIfFailed(table.Enumerate(&names));
    for (const std::wstring& name : names) {
        if (name != itemName) continue;
        com::ComPtr<com::IUnknown> object;
        table.GetObject(name, &object);
        return object;
    }
    return {};
}

}  // namespace lumbrix
