// The application object's wiring of chat: the chat, SMS and call-information message windows over
// the account's messaging.
#include "app/dialcraftapp.h"

#include "calls/alerthandler.h"
#include "chat/imframemanager.h"
#include "chat/infomessagemanager.h"
#include "chat/smsframemanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/iremotesettings.h"
// Its account hands out the chat service as the SIP layer's type, which this header completes.
#include "engine/engine.h"
#include "engine/messaging/iimmanager.h"
#include "engine/settings/settingsmanager.h"
#include "views/abstractview.h"

void DialcraftApp::CreateChatServices() {
    if (mdl::ISmsManager* sms = account_->GetSmsManager())
        smsWindows_ = std::make_unique<gui::SmsFrameManager>(*sms, settings_.get());
    infoMessages_ = std::make_unique<gui::InfoMessageManager>(gui::InfoMessageManager::Services{
        .account = account_.get(),
        .http = account_.get(),
        .settings = settings_.get(),
        .remoteSettings = GetRemoteSettingsManager(),
        .phoneLabels = [this] { return account_ ? account_->GetPhoneLabelManager() : nullptr; },
        .sms = account_->GetSmsManager(),
        .contactTicket = [this] { return ContactTicket(); }});
    auto* im = dynamic_cast<mdl::IImManager*>(account_->GetImManager().get());
    if (im == nullptr) return;
    chats_ = std::make_unique<gui::ImFrameManager>(
        *im, gui::ImFrame::Services{.settings = settings_.get(), .alerts = alerts_.get()},
        [this]() -> wxWindow* { return MainView(); });
}
