#include "browser/collaborationdownloadnotifier.h"

#include <any>

#include <wx/intl.h>

#include "desktop/filemanager.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "orliskutils/logstatement.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"

namespace gui {

namespace {

orlisk::LogChannel g_downloadChannel(L"WIDGETTABMANAGER");

// The notification's text; none when it carries no text.
const std::wstring* TextOf(const mdl::NotificationBase& notification) {
    return std::any_cast<std::wstring>(&notification.GetValue());
}

}  // namespace

std::shared_ptr<CollaborationDownloadNotifier> CollaborationDownloadNotifier::Instance() {
    static std::shared_ptr<CollaborationDownloadNotifier> instance =
        std::make_shared<CollaborationDownloadNotifier>();
    return instance;
}

CollaborationDownloadNotifier::CollaborationDownloadNotifier(
    boost::weak_ptr<mdl::IZiruDerManager> cards)
    : card_(std::make_unique<mdl::ZiruDerItem>(std::move(cards), mdl::ZiruDerItemType::Status,
                                               mdl::ZiruDerCloseMode::Default)) {
    notifications_ = mdl::NotificationCentre::Instance()->Connect(
        [this](std::shared_ptr<mdl::NotificationBase> notification) {
            OnNotification(notification);
        });
}

CollaborationDownloadNotifier::~CollaborationDownloadNotifier() {
    notifications_.disconnect();
    click_.disconnect();
}

void CollaborationDownloadNotifier::OnNotification(
    const std::shared_ptr<mdl::NotificationBase>& notification) {
    if (!notification) return;
    ORLISK_LOG(g_downloadChannel, orlisk::sev::trace)
        << L"CollaborationDownloadNotifier::OnNotification: " << notification->GetName();
    if (notification->GetName() == L"COLLAB_DOWNLOAD_STARTED") {
        const std::wstring* name = TextOf(*notification);
        filePath_ = name != nullptr ? *name : std::wstring();
    } else if (notification->GetName() == L"COLLAB_DOWNLOAD_COMPLETE") {
        click_.disconnect();
        card_->ClearMembers();
        card_->AddTextMember(wxGetTranslation(L"Download completed. ").ToStdWstring());
        // Without a path of its own the file keeps the name it started with.
        if (const std::wstring* path = TextOf(*notification)) filePath_ = *path;
        if (!filePath_.empty()) {
            mdl::IZiruDerItemMember* open =
                card_->AddTextMember(wxGetTranslation(L"Open containing folder").ToStdWstring());
            click_ = open->ConnectClicked([this] { OpenContainingFolder(); }, false);
        }
        card_->Touch();
        card_->Publish();
    }
}

void CollaborationDownloadNotifier::OpenContainingFolder() {
    const std::wstring file = filePath_;
    Clear();
    if (!file.empty()) ShowFileInFolder(file);
}

void CollaborationDownloadNotifier::Clear() {
    click_.disconnect();
    card_->ClearMembers();
    card_->Close();
    filePath_.clear();
}

}  // namespace gui
