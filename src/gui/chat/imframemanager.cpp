#include "chat/imframemanager.h"

#include "engine/core/contact.h"
#include "engine/messaging/iimchannel.h"
#include "engine/messaging/iimmanager.h"
#include "engine/messaging/immanager.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/presentity.h"

namespace gui {
namespace {
orlisk::LogChannel channel(L"gui");
}

ImFrameManager::ImFrameManager(mdl::IImManager& im, const ImFrame::Services& services,
                               std::function<wxWindow*()> mainView)
    : im_(im), services_(services), mainView_(std::move(mainView)) {
    channelCreated_ = im_.ConnectChannelCreated(
        [this](mdl::IImChannel* created, bool incoming) { OnChannelCreated(created, incoming); });
    if (services_.settings != nullptr) {
        serverAddress_ =
            services_.settings->ConnectSettingChanged(L"/server/address", [this] { CloseAll(); });
        userName_ =
            services_.settings->ConnectSettingChanged(L"/server/user-name", [this] { CloseAll(); });
    }
}

ImFrameManager::~ImFrameManager() = default;

std::wstring ImFrameManager::KeyOf(mdl::Contact& contact) {
    const auto presentity = contact.GetPresentity();
    return presentity ? mdl::ImManager::PeerKey(presentity->GetUri()) : std::wstring();
}

ImFrame* ImFrameManager::FindWindow(const std::wstring& key) const {
    const auto found = windows_.find(key);
    return found == windows_.end() ? nullptr : found->second.window;
}

void ImFrameManager::OpenChat(mdl::Contact& contact) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const std::wstring key = KeyOf(contact);
    if (key.empty()) {
        ORLISK_LOG(channel, orlisk::sev::info)
            << L"ImFrameManager::OpenChat: no presence entity for " << contact.GetDisplayName();
        return;
    }
    if (ImFrame* window = FindWindow(key)) {
        window->Restore();
        window->Raise();
        return;
    }
    // The chat names the person as the row did: a list's member is known by its card's name,
    // which the address alone does not carry.
    sip::NameAddr peer = contact.GetRemoteId().GetNameAddr();
    const std::wstring name = contact.GetDisplayName();
    if (peer.displayName().empty() && name != contact.GetNumberOrAddress())
        peer.displayName() = orlisk::ToNarrowString(name);
    // The service announces the channel before it returns, which opens its window.
    im_.OpenChannel(peer, &contact, false);
}

void ImFrameManager::OnChannelCreated(mdl::IImChannel* created, bool incoming) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    std::unique_ptr<mdl::IImChannel> owned(created);
    const std::wstring key = KeyOf(*owned->GetContact());
    boost::signals2::scoped_connection closed =
        owned->ConnectClosed([this](mdl::IImChannel* closing) { OnChannelClosing(closing); });
    auto* window =
        new ImFrame(std::move(owned), services_, mainView_ ? mainView_() : nullptr, wxID_ANY,
                    created->GetContact()->GetDisplayName(), wxDefaultPosition,
                    wxSize(kDefaultWidth, kDefaultHeight), wxDEFAULT_FRAME_STYLE, "frame");
    // A newer window of the same peer takes the key; the older one stays open, unregistered.
    windows_[key] = Entry{window, created, std::move(closed)};
    if (incoming) window->Iconize(true);
    window->Show();
}

void ImFrameManager::OnChannelClosing(mdl::IImChannel* closing) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        // Only the entry of the window going: a newer window of the peer may hold the key.
        if (it->second.channel == closing) {
            windows_.erase(it);
            return;
        }
    }
}

void ImFrameManager::CloseAll() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const auto windows = std::move(windows_);
    windows_.clear();
    for (const auto& [key, entry] : windows) entry.window->Destroy();
}

}  // namespace gui
