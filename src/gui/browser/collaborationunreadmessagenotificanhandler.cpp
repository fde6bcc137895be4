#include "browser/collaborationunreadmessagenotificanhandler.h"

#include "orliskutils/logstatement.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"

namespace gui {

namespace {

orlisk::LogChannel g_widgetTabsChannel(L"WIDGETTABMANAGER");

}  // namespace

CollaborationUnreadMessageNotificanHandler::CollaborationUnreadMessageNotificanHandler(
    boost::weak_ptr<mdl::IZiruDerManager> cards)
    : card_(std::make_unique<mdl::ZiruDerItem>(std::move(cards), mdl::ZiruDerItemType::Status,
                                               mdl::ZiruDerCloseMode::Default)) {}

CollaborationUnreadMessageNotificanHandler::~CollaborationUnreadMessageNotificanHandler() {
    click_.disconnect();
}

void CollaborationUnreadMessageNotificanHandler::OnNewMessageReceived(const std::wstring& text) {
    ORLISK_LOG(g_widgetTabsChannel, orlisk::sev::trace) << L"Received new message: " << text;
    click_.disconnect();
    card_->ClearMembers();
    mdl::IZiruDerItemMember* member = card_->AddTextMember(text);
    click_ = member->ConnectClicked(
        [this] {
            if (activate_) activate_();
        },
        false);
    card_->Touch();
    card_->Publish();
}

void CollaborationUnreadMessageNotificanHandler::ClearNotification() {
    ORLISK_LOG(g_widgetTabsChannel, orlisk::sev::trace) << L"Clearing notifications";
    click_.disconnect();
    card_->ClearMembers();
    card_->Close();
}

}  // namespace gui
