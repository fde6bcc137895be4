/*
 * Creates SMS windows on request and keeps track of which contact already has one. A contact's
 * window is entered in a map under its remote identity and leaves it through the window's own
 * closed signal or through a change of server address or user name, which closes the mapped
 * windows together. Group windows get only a held connection, so neither the lookup nor the mass
 * close reaches them.
 */
#include "chat/smsframemanager.h"

#include "chat/smsframe.h"
#include "engine/core/contact.h"
#include "engine/core/isettingsmanager.h"

namespace gui {
namespace {

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

}  // namespace

SmsFrameManager::SmsFrameManager(mdl::ISmsManager& sms, mdl::ISettingsManager* settings)
    : sms_(sms) {
    if (settings == nullptr) return;
    // Either key changing closes the contact windows; with null settings neither connection is
    // made.
    serverAddress_ = settings->ConnectSettingChanged(L"/server/address", [this] { CloseAll(); });
    userName_ = settings->ConnectSettingChanged(L"/server/user-name", [this] { CloseAll(); });
}

SmsFrameManager::~SmsFrameManager() = default;

SmsFrame* SmsFrameManager::FindWindow(const mdl::RemoteId& id) const {
    for (const auto& [key, entry] : windows_)
        if (key == id) return entry.window;
    return nullptr;
}

void SmsFrameManager::OpenSmsFrame(std::shared_ptr<mdl::Contact> contact, const std::wstring&,
                                   const std::wstring& text) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!contact) return;
    // Taken before the contact is moved into the window, because the map entry below still needs
    // the key.
    const mdl::RemoteId id = contact->GetRemoteId();
    if (SmsFrame* window = FindWindow(id)) {
        // The window already open is only brought back to view: `text` is not put in it, so what
        // was typed there stays.
        window->Restore();
        window->Raise();
        return;
    }
    const std::wstring title = L"SMS " + wxGetTranslation(contact->GetDisplayName()).ToStdWstring();
    auto* window =
        new SmsFrame(sms_, std::move(contact), nullptr, wxID_ANY, title, wxDefaultPosition,
                     wxSize(kWidth, kHeight), wxDEFAULT_FRAME_STYLE, "frame");
    if (!text.empty()) window->SetMessageText(text);
    windows_.erase(id);
    windows_.emplace(id, Entry{window, window->ConnectClosed(
                                           [this](SmsFrame* closing) { OnFrameClosed(closing); })});
    window->Show();
}

void SmsFrameManager::OpenGroupSmsFrame(
    const std::vector<std::shared_ptr<mdl::Contact>>& contacts) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    auto* window =
        new SmsFrame(sms_, contacts, nullptr, wxID_ANY, Tr(L"SMS group"), wxDefaultPosition,
                     wxSize(kWidth, kHeight), wxDEFAULT_FRAME_STYLE, "frame");
    // A connection reads as disconnected once its window, and the signal in it, is gone; dead ones
    // are swept here because closing a group window removes nothing.
    std::erase_if(groupClosed_, [](const auto& c) { return !c.connected(); });
    groupClosed_.emplace_back(
        window->ConnectClosed([this](SmsFrame* closing) { OnFrameClosed(closing); }));
    window->Show();
}

// A group window matches no entry, so for it the loop ends without a change.
void SmsFrameManager::OnFrameClosed(SmsFrame* window) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second.window == window) {
            windows_.erase(it);
            return;
        }
    }
}

void SmsFrameManager::CloseAll() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    // The toolkit destroys top-level windows later; forgetting them now keeps a request that
    // comes before then from raising a window that is going.
    const auto windows = std::move(windows_);
    windows_.clear();
    // The local map's connections are cut when this method returns, so these windows, deleted
    // later, no longer report back.
    for (const auto& [key, entry] : windows) entry.window->Destroy();
}

}  // namespace gui
