/*
 * Listens for new calls and opens the configured applications with the caller's number, name,
 * subject and referrer. The list is parsed from the settings at construction and then lives in
 * memory: SetApplications replaces it there, and Save writes it back. Automatic launches and
 * launches by description meet in LaunchForCall, which collects the call data, has the URI built
 * and opens it. It reports each failure as false, and only the automatic path turns that into a
 * status card.
 */
#include "preferences/externalapplicationlauncher.h"

#include <exception>

#include <wx/intl.h>
#include <boost/algorithm/string/replace.hpp>

#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/remoteid.h"
#include "engine/core/settingschangeset.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/validators.h"
#include "preferences/buildlaunchuri.h"
#include "preferences/externalapplicationlist.h"
#include "preferences/openwithdefaulthandler.h"
#include "presence/ziruderitem.h"

namespace mdl {

namespace {

orlisk::LogChannel g_launcherChannel(L"unknown");

// Looked up at each call, so the word follows the translation loaded at that time.
std::wstring Anonymous() { return _("Anonymous").ToStdWstring(); }

}  // namespace

ExternalApplicationLauncher::ExternalApplicationLauncher(ILocalCallManager& calls,
                                                         ISettingsManager& settings,
                                                         boost::weak_ptr<IZiruDerManager> cards)
    : settings_(settings), cards_(std::move(cards)) {
    subscription_ = calls.ConnectCallCreated(
        [this](const std::shared_ptr<ILocalCallChannel>& call) { OnCallCreated(call); });
    // A missing setting reads as empty text, which parses to an empty list.
    applications_ = ParseApplications(settings_.GetString(kSettingKey, L""));
}

ExternalApplicationLauncher::~ExternalApplicationLauncher() {
    // The connection is held through a shared pointer, so dropping this one need not end it. The
    // callback captures `this`, so it has to be cut off before the object goes.
    if (subscription_) subscription_->disconnect();
}

// Changes the list in memory only; without Save the stored setting keeps the old one.
void ExternalApplicationLauncher::SetApplications(
    const std::vector<ExternalApplication>& applications) {
    applications_ = applications;
}

void ExternalApplicationLauncher::Save() {
    SettingsChangeSet changes(settings_, 1);
    changes.SetString(kSettingKey, SerializeApplications(applications_));
}

// The first application with exactly this description decides, so a later one of the same name is
// not reached. Neither an unknown name nor a failed launch shows a card; the caller gets false.
bool ExternalApplicationLauncher::LaunchApplication(
    const std::wstring& description, const std::shared_ptr<ILocalCallChannel>& call) {
    for (const ExternalApplication& application : applications_) {
        if (application.description == description) return LaunchForCall(application, call);
    }
    return false;
}

bool ExternalApplicationLauncher::BuildLaunchUri(std::wstring& uri,
                                                 const ExternalApplication& application,
                                                 const std::wstring& number,
                                                 const std::wstring& name,
                                                 const std::wstring& metaText,
                                                 const std::wstring& transferredBy) const {
    // The qualification is needed: the member hides the free function of the same name, and an
    // unqualified call would recurse.
    return mdl::BuildLaunchUri(uri, application, number, name, metaText, transferredBy);
}

void ExternalApplicationLauncher::OnCallCreated(const std::shared_ptr<ILocalCallChannel>& call) {
    if (!call || !call->IsIncoming()) return;
    // Copies: an opened handler may run the event loop, and with it the editor.
    const std::vector<ExternalApplication> applications = applications_;
    for (const ExternalApplication& application : applications) {
        if (application.autoLaunch && !LaunchForCall(application, call)) {
            ShowFailureCard(application);
        }
    }
}

// Needs a call with a remote contact and returns false without one. For an anonymous caller number
// and name are both empty, so their placeholders vanish from the URI unless a rule produces a
// text.
bool ExternalApplicationLauncher::LaunchForCall(
    const ExternalApplication& application, const std::shared_ptr<ILocalCallChannel>& call) const {
    if (!call) return false;
    const std::shared_ptr<IContact> contact = call->GetRemoteContact();
    if (!contact) return false;
    const bool anonymous = contact->RemoteIdRef().IsAnonymous();
    const std::wstring anonymousWord = Anonymous();

    std::wstring number = contact->GetNumberOrAddress();
    // The contact may carry the translated word in place of a number; it must not be passed on as
    // if it could be dialled.
    if (anonymous || number == anonymousWord) number.clear();
    std::wstring name = contact->GetDisplayName();
    // A display name that is itself a phone number says nothing about who is calling, so it is not
    // passed as a name.
    if (anonymous || orlisk::IsValidPhoneNumber(name)) name.clear();
    std::wstring transferredBy;
    RemoteId referrer;
    if (contact->GetReferredBy(referrer)) {
        // Unlike the caller, an anonymous referrer is passed as a word. This keeps it apart from a
        // call that was not transferred, where the text stays empty.
        transferredBy = referrer.IsAnonymous() ? anonymousWord : referrer.GetDisplayString();
    }

    std::wstring uri;
    if (!mdl::BuildLaunchUri(uri, application, number, name, call->GetSubject(), transferredBy)) {
        ORLISK_LOG(g_launcherChannel, orlisk::sev::error)
            << L"ExternalApplicationLauncher::LaunchForCall: a rule of " << application.description
            << L" does not compile";
        return false;
    }
    // An exception becomes an ordinary failure here, so the loop over the auto-launch applications
    // goes on with the next one.
    try {
        return OpenWithDefaultHandler(uri);
    } catch (const std::exception& error) {
        ORLISK_LOG(g_launcherChannel, orlisk::sev::error)
            << L"ExternalApplicationLauncher::LaunchForCall: " << error.what();
        return false;
    }
}

void ExternalApplicationLauncher::ShowFailureCard(const ExternalApplication& application) const {
    std::wstring text =
        _("Failed to auto launch the application named %1%. Please check the URI").ToStdWstring();
    // A translation may lack the place for the name; the general message is used then, so the user
    // is not shown a text that names no application.
    if (text.find(L"%1%") == std::wstring::npos) {
        text = _("Failed to auto launch the application. Please check your URI's").ToStdWstring();
    } else {
        boost::replace_all(text, L"%1%", application.description);
    }
    // The card owns itself from SetAutoClose on.
    auto* card = new ZiruDerItem(cards_, ZiruDerItemType::Notice, ZiruDerCloseMode::Default);
    // Icon and text are set before SetAutoClose, because the card is out of this function's hands
    // afterwards.
    card->SetIcon(ZiruDerIcon::Exclamation);
    card->AddTextMember(text);
    card->SetAutoClose(ZiruDerAutoClose::Long);
}

}  // namespace mdl
