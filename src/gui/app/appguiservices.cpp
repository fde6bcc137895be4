#include "app/appguiservices.h"

#include <wx/colour.h>

#include "contacts/contactcardactions.h"
#include "contacts/contactinfocontrol.h"
#include "engine/account/useraccount.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "toolkit/resourceloader2.h"

AppGuiServices::AppGuiServices(AppSettings& appSettings, mdl::SettingsManager& settings,
                               std::function<std::shared_ptr<mdl::IUserAccount>()> account,
                               std::function<mdl::ICallManager*()> calls)
    : appSettings_(appSettings),
      settings_(settings),
      account_(std::move(account)),
      calls_(std::move(calls)),
      previous_(gui::SetGuiServices(this)) {}

AppGuiServices::~AppGuiServices() {
    gui::SetGuiServices(previous_);
    loader_.reset();
}

void AppGuiServices::CreateResourceLoader() {
    loader_ = std::make_unique<gui::ResourceLoader2>(settings_.GetSettingsFolder(false).wstring());
}

void AppGuiServices::DeleteResourceLoader() { loader_.reset(); }

const mdl::IRemoteSettings* AppGuiServices::GetRemoteSettings() {
    const auto account = account_();
    if (!account || account->GetRemoteSettingsManager() == nullptr) return nullptr;
    return account->GetRemoteSettingsManager()->GetRemoteSettings().get();
}

mdl::ILocalCallManager* AppGuiServices::GetLocalCallManager() {
    const auto account = std::dynamic_pointer_cast<mdl::UserAccount>(account_());
    return account ? account->GetLocalCallManager() : nullptr;
}

mdl::labels::IPhoneLabelManager* AppGuiServices::GetPhoneLabelManager() {
    const auto account = std::dynamic_pointer_cast<mdl::UserAccount>(account_());
    return account ? account->GetPhoneLabelManager() : nullptr;
}

std::shared_ptr<wxEvtHandler> AppGuiServices::CreateContactInfoControl(wxWindow* parent,
                                                                       wxSizer* sizer,
                                                                       mdl::ContactInfo* record,
                                                                       bool clickableLabels) {
    return gui::MakeDetailsContactCard(parent, sizer, record, clickableLabels, calls_);
}

wxColour AppGuiServices::GetColour(const std::wstring& key, const wxColour& fallback) const {
    const AppSettings::Colour none{fallback.Red(), fallback.Green(), fallback.Blue()};
    const AppSettings::Colour colour = appSettings_.GetColour(key, none);
    return wxColour(colour.red, colour.green, colour.blue);
}

int AppGuiServices::GetSashPosition(const std::wstring& viewName, int fallback) const {
    return settings_.GetSashPosition(viewName, fallback);
}

void AppGuiServices::SetSashPosition(const std::wstring& viewName, int position) {
    settings_.SetSashPosition(viewName, position);
}
