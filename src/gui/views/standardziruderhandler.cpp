/*
 * Keeps the main view's status cards in step with the account by turning engine events into text,
 * icons and links on cards in the registry. An account event is first translated into a
 * SignInOutcome by the Describe helpers, and UpdateConnectionCards then redraws the status and
 * error cards from that outcome alone. Message counts and the list of queues drive their own cards
 * through separate connections, and failure codes from presence publishing and the contact list
 * become short-lived notices. Standing cards belong to the handler and are refilled or closed,
 * while notices own themselves and can outlast it. GetViewServices must already return an object
 * when the handler is built, because the constructor dereferences it unchecked.
 */
#include "views/standardziruderhandler.h"

#include <boost/format.hpp>

#include <wx/intl.h>

#include "desktop/browserlauncher.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/core/emergencywarninginfo.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/useraccountevent.h"
#include "engine/http/curllibrary.h"
#include "engine/messaging/imwimanager.h"
#include "engine/messaging/iqueuemanager.h"
#include "engine/remotesettings/remotesettingsfailure.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "presence/iziruderitemmember.h"
#include "presence/presenceziruderitem.h"
#include "presence/ziruderitem.h"
#include "views/abstractview.h"
#include "views/viewownpresenceservices.h"

namespace gui {

namespace {

orlisk::LogChannel g_cardsChannel(L"gui");

// The four cards held in unique_ptr members are created with kStandingCard, the self-owning
// notices with kNoticeCard.
constexpr int kNoticeCard = 1;
constexpr int kStandingCard = 3;
constexpr int kStaysOpen = 0;
constexpr int kExclamationIcon = 1;
// Auto-close after 30 seconds and after 30 minutes.
constexpr int kShortAutoClose = 1;
constexpr int kLongAutoClose = 2;

// wxGetTranslation gives back the text it was passed when the catalog has no entry, so a missing
// translation shows the English wording.
std::wstring T(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

// Placeholders are numbered, so a translation may reorder them. Boost.Format throws when the
// values outnumber the placeholders it expects, so a translation must not drop the highest one.
// With 3, "%1% missed calls" becomes "3 missed calls".
template <typename... Values>
std::wstring Format(const char* text, const Values&... values) {
    // The fold expression feeds the values in argument order, the first one to %1%.
    boost::wformat format(T(text));
    (format % ... % values);
    return format.str();
}

// What an account event says about sign-in: the status line, a failure with its details, and
// the help the status card offers.
struct SignInOutcome {
    // First text of the status card. It may stay empty while signInLink is set, and the card then
    // still opens for the link.
    std::wstring status;
    // Text of the error card; empty closes that card.
    std::wstring error;
    // Shown through view_.ShowNotification when the user clicks "more..."; the link is added only
    // when both this and error are filled.
    std::wstring detail;
    // Takes precedence over installLink and resetLink, since the status card carries one link at
    // most.
    bool signInLink = false;
    // Suppresses the install and reset links but not the sign-in link, and is enough by itself to
    // keep the status card open.
    bool securityAlert = false;
    bool installLink = false;
    bool resetLink = false;
};

// Why the last configuration download failed, in the user's words; nothing without a failure.
void DescribeConfigurationFailure(const mdl::RemoteSettingsFailure* failure,
                                  SignInOutcome& outcome) {
    // Leaves the outcome empty, which makes UpdateConnectionCards close both cards.
    if (failure == nullptr) return;
    outcome.status = T("Not signed in");
    // The transfer code is looked at first, then the error flag, then the HTTP status, so a
    // failure carrying several is told by the earliest. With none of them set, only "Not signed
    // in" appears, without a link.
    if (failure->hasTransferCode) {
        const int code = failure->transferCode;
        switch (code) {
            case CURLE_COULDNT_CONNECT:
                outcome.error = T("Can't connect to configuration server");
                outcome.signInLink = true;
                break;
            // Each leaves the user a way to try again: a server comes back, renews its
            // certificate, or the trust store learns its authority.
            case CURLE_OPERATION_TIMEDOUT:
                outcome.error = T("The configuration server is not responding");
                outcome.signInLink = true;
                break;
            // A bare number because current libcurl headers give CURLE_PEER_FAILED_VERIFICATION
            // the value 60. With headers that still define it as 51, this case and the next would
            // be duplicates and the switch would not compile.
            case 51:  // the peer's certificate failed verification (older libcurl)
                outcome.error = T("Security alert: Invalid configuration server certificate");
                outcome.securityAlert = true;
                outcome.signInLink = true;
                break;
            case CURLE_PEER_FAILED_VERIFICATION:
                outcome.error = T("Security alert: Unable to verify configuration server");
                outcome.securityAlert = true;
                outcome.signInLink = true;
                break;
            default:
                outcome.error = T("Failed to contact the configuration server");
                // libcurl's own description followed directly by the number, so code 6 ends in
                // "(6)".
                outcome.detail =
                    T("CURL error code: ") +
                    wxString(mdl::CurlLibrary::Get().easy_strerror(static_cast<CURLcode>(code)))
                        .ToStdWstring() +
                    L"(" + std::to_wstring(code) + L")";
                outcome.signInLink = true;
        }
    } else if (failure->error) {
        // No sign-in link here: the status card reads just "Not signed in".
        outcome.error = T("Invalid configuration file obtained from server");
    } else if (failure->hasHttpStatus) {
        const int status = failure->httpStatus;
        outcome.signInLink = true;
        // These three statuses are told as wrong credentials and carry no detail. A 500 takes the
        // other branch, and its "more..." link shows "Received an http error message: 500".
        if (status == 401 || status == 403 || status == 404) {
            outcome.error = T("The sign in failed due to invalid credentials");
        } else {
            outcome.error = T("Failed to contact the configuration server");
            outcome.detail = Format("Received an http error message: %1%", status);
        }
    }
}

// The checks run from the most specific cause to the least: account state, certificate, program
// version, unreachable registrar, timeout, then any other answer. The first two causes fill only
// the status, so the error card closes for them.
void DescribeRegistrationFailure(const mdl::UserAccountEventInfo* info,
                                 const std::wstring& requiredVersion, SignInOutcome& outcome) {
    // Missing details count as failure 0 and fall through to the last branch, which reports a
    // refused sign-in with code 0 and an empty phrase.
    const int failure = info != nullptr ? info->registrationFailure : 0;
    if (failure == 1) {
        outcome.status = T("Your account is disabled.");
        outcome.signInLink = true;
    } else if (failure == 2) {
        outcome.status = T("Your password has expired.");
        outcome.resetLink = true;
    } else if (info != nullptr && info->tlsFailure != sip::TlsFailure::Kind::kNone) {
        // No registrar answered: the connection failed on the server's certificate, which the
        // user must hear of as the sign-in dialog tells it, not as an error the registrar sent.
        outcome.status = T("Sign in failed");
        outcome.error = T("Security alert: Unable to verify the server");
        // Without signInLink the status card shows "Sign in failed" and offers no link at all.
        outcome.securityAlert = true;
    } else {
        outcome.status = T("Sign in failed");
        const int code = info != nullptr ? info->sipResponseCode : 0;
        const std::wstring phrase = info != nullptr ? info->reasonPhrase : L"";
        // The registrar failed here, not the configuration server, which had answered before
        // any registration was sent.
        if (code == 403 && phrase == L"Bad user agent version") {
            // The phrase must match exactly; a 403 with other wording ends in the general refusal
            // below. No link flag is set, so the status card carries only its text.
            outcome.error = Format("Please install version %1%.", requiredVersion);
        } else if (info != nullptr && info->registrarUnreachable) {
            outcome.error = T("Can't connect to the SIP registrar");
            outcome.detail =
                Format("The connection to the registrar failed: %1%", info->reasonText);
            outcome.signInLink = true;
        } else if (code == 408) {
            outcome.error = T("The SIP registrar is not responding");
            outcome.signInLink = true;
        } else {
            outcome.detail = Format("The registrar returned an error: %1% %2%", code, phrase);
            outcome.error = T("The SIP registrar refused the sign in");
            outcome.signInLink = true;
        }
    }
}

// Used for the unregistered event. Reason 0, which the caller also passes when details are
// missing, reads as a disconnected network; DescribeIdle gives the same number another meaning.
std::wstring LeaveText(int reason) {
    switch (reason) {
        case 1: return T("Refreshing connection");
        case 2: return T("Your account is disabled.");
        case 3: return T("Your password has expired.");
        default: return T("Network disconnected");
    }
}

void DescribeIdle(const mdl::UserAccountEventInfo* info, const std::wstring& requiredVersion,
                  SignInOutcome& outcome) {
    // Missing details become -1, not 0, because 0 selects the installation link here.
    const int reason = info != nullptr ? info->leaveReason : -1;
    if (reason == 0) {
        outcome.status = Format("Please install version %1%.", requiredVersion);
        outcome.installLink = true;
    } else if (reason == 3) {
        outcome.status = T("Your password has expired.");
        outcome.resetLink = true;
    } else {
        // For other reasons the status stays empty and only the sign-in link is offered.
        if (reason == 2) outcome.status = T("Your account is disabled.");
        outcome.signInLink = true;
    }
}

}  // namespace

StandardZiruDerHandler::StandardZiruDerHandler(
    AbstractView& view, const boost::weak_ptr<mdl::IZiruDerManager>& registry)
    : view_(view),
      registry_(registry),
      emergency_(std::make_unique<mdl::ZiruDerItem>(registry, kStandingCard, kStaysOpen)),
      messages_(std::make_unique<mdl::ZiruDerItem>(registry, kStandingCard, kStaysOpen)),
      status_(std::make_unique<mdl::ZiruDerItem>(registry, kStandingCard, kStaysOpen)),
      error_(std::make_unique<mdl::ZiruDerItem>(registry, kStandingCard, kStaysOpen)) {
    IViewServices& services = *GetViewServices();
    // Runs before the replay of the last event and does its work even when there is none.
    ConnectAccountServices();
    accountEvents_ = services.ConnectAccountEvent(
        [this](std::shared_ptr<mdl::UserAccountEvent> event) { OnUserAccountEvent(event); });
    // Without a last event the status, error and emergency cards are left as constructed until the
    // first one arrives.
    if (const auto last = services.GetLastAccountEvent()) OnUserAccountEvent(last);
    // The presence card is built from this object, so the services come first here and go last in
    // the destructor.
    ownPresenceServices_ =
        std::make_unique<ViewOwnPresenceServices>(registry, services.GetSettingsManager());
    ownPresence_ = std::make_unique<PresenceZiruDerItem>(*ownPresenceServices_);
    if (mdl::IMwiManager* mwi = services.GetMwiManager()) {
        messagesUpdated_ = mwi->ConnectMessagesUpdated([this] { UpdateMessagesCard(); });
        messagesTerminated_ = mwi->ConnectMessagesTerminated([this] { OnMessagesTerminated(); });
    }
    UpdateMessagesCard();
    queuesChanged_ = services.ConnectQueuesChanged([this] { OnQueuesChanged(); });
    OnQueuesChanged();
}

// The connections call lambdas that capture this, so they are closed while the members are still
// whole. Notices are left alone: they own themselves, and their links find alive_ expired once the
// members are destroyed.
StandardZiruDerHandler::~StandardZiruDerHandler() {
    ownPresence_.reset();
    queuesChanged_.reset();
    publishFailed_.disconnect();
    lineStateFailed_.reset();
    presenceListFailed_.reset();
    messagesUpdated_.disconnect();
    messagesTerminated_.disconnect();
    missedCallsLink_.disconnect();
    inboxLink_.disconnect();
    accountEvents_.reset();
    statusLink_.disconnect();
    errorLink_.disconnect();
}

// The event must not be null. Besides the constructor, this is the only place that looks for
// replaced managers, so one that appears between two events is picked up at the next.
void StandardZiruDerHandler::OnUserAccountEvent(
    const std::shared_ptr<mdl::UserAccountEvent>& event) {
    ConnectAccountServices();
    UpdateConnectionCards(*event);
    // Any event other than registered closes the emergency card, so it disappears during a new
    // registration and returns when that succeeds.
    UpdateEmergencyWarning(event->type == mdl::UserAccountEvent::kRegistered);
}

// Starts from a blank outcome, so nothing from the previous event survives on the two cards. That
// includes the sign-in link OnResetPasswordClicked puts on the error card.
void StandardZiruDerHandler::UpdateConnectionCards(const mdl::UserAccountEvent& event) {
    using E = mdl::UserAccountEvent;
    IViewServices& services = *GetViewServices();
    const mdl::UserAccountEventInfo* info = event.details.get();
    SignInOutcome outcome;
    switch (event.type) {
        case E::kRegistering: outcome.status = T("Signing in..."); break;
        case E::kRegistrationFailed:
            DescribeRegistrationFailure(info, services.GetRemoteSettings()->GetRequiredVersion(),
                                        outcome);
            break;
        case E::kUnregistered:
            outcome.status = LeaveText(info != nullptr ? info->leaveReason : 0);
            break;
        case E::kIdle:
            DescribeIdle(info, services.GetRemoteSettings()->GetRequiredVersion(), outcome);
            break;
        case E::kGettingConfiguration: outcome.status = T("Connecting..."); break;
        case E::kConfigurationFailed:
            DescribeConfigurationFailure(services.GetConfigurationFailure(), outcome);
            break;
        case E::kConfigurationReceived: outcome.status = T("Configured"); break;
        case E::kCreated: outcome.status = T("Network disconnected"); break;
        case 9: outcome.status = T("Terminating"); break;
        // Sets only the error, so the status card closes while the error card opens.
        case 11: outcome.error = T("Unable to add network transports"); break;
        case E::kNetworkLostKind1: outcome.status = T("Invalid server name"); break;
        case E::kNetworkLostKind2: outcome.status = T("Searching for network connection..."); break;
        default: break;  // registered among them: both cards close
    }

    // The link flag counts as well as the text: an idle event without details has an empty status
    // but signInLink set, and would otherwise lose its "Sign in" link.
    if (!outcome.status.empty() || outcome.signInLink || outcome.securityAlert) {
        status_->ClearMembers();
        // Some outcomes below add no link and never assign statusLink_, so the old click
        // connection has to be dropped here together with its member.
        statusLink_.disconnect();
        status_->AddTextMember(outcome.status);
        if (outcome.signInLink) {
            AddSignInLink(*status_, statusLink_);
        } else if (!outcome.securityAlert && outcome.installLink) {
            mdl::IZiruDerItemMember* link = status_->AddTextMember(T("Start installation."));
            link->SetToolTip(T("Click to start installation of required version"));
            statusLink_ = link->ConnectClicked([] { GetViewServices()->StartUpgrade(); }, false);
        } else if (!outcome.securityAlert && outcome.resetLink) {
            mdl::IZiruDerItemMember* link = status_->AddTextMember(T("Click to reset"));
            link->SetToolTip(T("Reset your password"));
            statusLink_ = link->ConnectClicked([this] { OnResetPasswordClicked(); }, true);
        }
        status_->Publish();
    } else {
        status_->Close();
    }

    if (!outcome.error.empty()) {
        error_->ClearMembers();
        errorLink_.disconnect();
        error_->AddTextMember(outcome.error);
        error_->SetIcon(kExclamationIcon);
        if (!outcome.detail.empty()) {
            mdl::IZiruDerItemMember* more = error_->AddTextMember(T("more..."));
            // The detail is copied into the lambda because outcome is gone by the time the user
            // clicks.
            errorLink_ = more->ConnectClicked(
                [this, detail = outcome.detail] { view_.ShowNotification(detail); }, false);
        }
        error_->Touch();
        error_->Publish();
    } else {
        error_->Close();
    }
}

// A text configured on the server is shown to a registered user wherever they are. Only the
// built-in text depends on the location: it appears for "Unknown" and is withheld for any other
// value.
void StandardZiruDerHandler::UpdateEmergencyWarning(bool registered) {
    IViewServices& services = *GetViewServices();
    const mdl::EmergencyWarningInfo warning = services.GetRemoteSettings()->GetEmergencyWarning();
    if (!registered || !warning.enabled) {
        emergency_->Close();
        return;
    }
    std::wstring text = warning.text;
    if (text.empty()) {
        // The registrar knows where the user is: emergency calls can be routed.
        if (services.GetAccountLocation() != L"Unknown") {
            emergency_->Close();
            return;
        }
        text = T("Do not use for emergency calls!");
    }
    emergency_->ClearMembers();
    emergency_->AddTextMember(text);
    emergency_->SetIcon(kExclamationIcon);
    emergency_->Publish();
}

// The click connection goes into the caller's variable, and assigning a scoped_connection
// disconnects what it held before. Card and connection must therefore belong together: status_
// with statusLink_, error_ with errorLink_.
void StandardZiruDerHandler::AddSignInLink(mdl::ZiruDerItem& card,
                                           boost::signals2::scoped_connection& click) {
    mdl::IZiruDerItemMember* link = card.AddTextMember(T("Sign in"));
    link->SetToolTip(T("Sign in"));
    click = link->ConnectClicked([] { GetViewServices()->SignIn(); }, true);
}

void StandardZiruDerHandler::OnResetPasswordClicked() {
    const std::wstring server =
        GetViewServices()->GetSettingsManager().GetString(L"/server/address", L"");
    // Without a server address there is no page to open, and the cards stay as they are.
    if (server.empty()) return;
    const std::wstring address = server + L"/forgot-pwd";
    if (!OpenInDefaultBrowser(address)) {
        ORLISK_LOG(g_cardsChannel, orlisk::sev::error)
            << L"StandardZiruDerHandler::OnResetPasswordClicked: no browser opened " << address;
    }
    // The clicked link sits on the status card, which is left untouched while its click is
    // handled. The error card is refilled with just a sign-in link, for use after the reset, until
    // the next account event redraws it.
    error_->ClearMembers();
    errorLink_.disconnect();
    AddSignInLink(*error_, errorLink_);
    error_->Publish();
}

// Compares the queues now inactive with those of the last update and posts a notice only for the
// new ones. If queue A is inactive in two updates running, the second is silent; once an update
// shows it active, A leaves the set and its next logout is told again. Queues already inactive
// when the handler is built are told at once.
void StandardZiruDerHandler::OnQueuesChanged() {
    mdl::IQueueManager* queues = GetViewServices()->GetQueueManager();
    // Keeps the remembered ids, so a missing manager does not cause repeated notices later.
    if (queues == nullptr) return;
    // Statistics arrive again and again while the user stays logged out: one notice per logout.
    std::set<std::wstring> inactive;
    for (const mdl::QueueInfo& queue : queues->GetQueues()) {
        if (queue.active || queue.reason != L"inactive") continue;
        inactive.insert(queue.id);
        if (inactiveQueues_.contains(queue.id)) continue;
        // Owns itself from SetAutoClose on.
        auto* notice = new mdl::ZiruDerItem(registry_, kNoticeCard, kStaysOpen);
        notice->AddTextMember(
            Format("You were logged out from queue %1% due to inactivity", queue.description));
        notice->SetAutoClose(kLongAutoClose);
    }
    // Replaces the set instead of adding to it, which is how a queue that is active again gets
    // forgotten.
    inactiveQueues_ = std::move(inactive);
}

// Rebuilds the whole card from the current counts on each call, so it can run at any time and in
// any order with other updates.
void StandardZiruDerHandler::UpdateMessagesCard() {
    IViewServices& services = *GetViewServices();
    mdl::MessageCount voice, fax, missed;
    if (mdl::IMwiManager* mwi = services.GetMwiManager()) {
        mwi->GetVoiceMessages(voice);
        mwi->GetFaxMessages(fax);
        mwi->GetMissedCallsMessages(missed);
    }
    messages_->ClearMembers();
    missedCallsLink_.disconnect();
    inboxLink_.disconnect();
    // Only new messages open the card; with 0 new and 5 old ones it closes.
    if (voice.newCount == 0 && fax.newCount == 0 && missed.newCount == 0) {
        messages_->Close();
        return;
    }
    if (missed.newCount > 0) {
        messages_->AddImageMember(L"ziruder_missed.png", L"");
        mdl::IZiruDerItemMember* link = messages_->AddTextMember(
            missed.newCount == 1 ? T("1 missed call")
                                 : Format("%1% missed calls", missed.newCount));
        missedCallsLink_ = link->ConnectClicked([this] { view_.ShowMissedCalls(); }, false);
    }
    // The labels leave their parenthesis open for this lambda to close, after the old count if
    // there is one. Two new and five old voice messages give "Voice Messages: (2/5)", two new and
    // no old ones "Voice Messages: (2)".
    auto count = [](const char* label, const mdl::MessageCount& messages) {
        std::wstring text = Format(label, messages.newCount);
        if (messages.oldCount != 0) text += L"/" + std::to_wstring(messages.oldCount);
        return text + L")";
    };
    std::wstring summary;
    if (voice.newCount > 0) summary = count("Voice Messages: (%1%", voice);
    if (fax.newCount > 0) {
        if (!summary.empty()) summary += L"\n";
        summary += count("Fax Messages: (%1%", fax);
    }
    // Missed calls are left out, having their own entry above. Two voice messages and one fax show
    // as "3 new messages", with the split in the icon's tooltip.
    const int waiting = voice.newCount + fax.newCount;
    if (waiting > 0) {
        messages_->AddImageMember(L"new_message.png", L"")->SetToolTip(summary);
        messages_->AddTextMember(waiting == 1 ? T("1 new message")
                                              : Format("%1% new messages", waiting));
    }
    // With GetLogApi2 on, the inbox link needs a waiting voice message or fax. With it off, a
    // configured messaging address is enough, so a lone missed call also brings the link.
    const bool inbox = services.GetSettingsManager().GetLogApi2(false)
                           ? waiting > 0
                           : !services.GetRemoteSettings()->GetUnifiedMessagingUrl().empty();
    if (inbox) {
        mdl::IZiruDerItemMember* link = messages_->AddTextMember(T("Inbox"));
        link->SetToolTip(T("Goto My Inbox"));
        inboxLink_ = link->ConnectClicked([this] { view_.OpenInbox(); }, false);
    }
    messages_->Publish();
}

// Empties and closes the card without asking the manager for counts; a later UpdateMessagesCard
// fills it afresh.
void StandardZiruDerHandler::OnMessagesTerminated() {
    messages_->ClearMembers();
    missedCallsLink_.disconnect();
    inboxLink_.disconnect();
    messages_->Close();
}

// Can be called repeatedly: an unchanged manager keeps its connections, so handlers do not pile up
// and a failure is not posted twice. A changed one loses the old connections first, and a null one
// leaves none.
void StandardZiruDerHandler::ConnectAccountServices() {
    IViewServices& services = *GetViewServices();
    mdl::presence::IPersonalPresenceManager* publisher = services.GetPersonalPresenceManager();
    if (publisher != publisher_) {
        // Kept as an untyped pointer for comparison only; it is never dereferenced. The same goes
        // for contactList_.
        publisher_ = publisher;
        publishFailed_.disconnect();
        if (publisher != nullptr) {
            publishFailed_ = publisher->ConnectPublicationTerminated(
                [this](long code) { OnPublishFailed(code); });
        }
    }
    mdl::IContactListManager* contactList = services.GetContactListManager();
    if (contactList != contactList_) {
        contactList_ = contactList;
        lineStateFailed_.reset();
        presenceListFailed_.reset();
        if (contactList != nullptr) {
            presenceListFailed_ = contactList->ConnectPresenceListFailed(
                [this](long code) { OnPresenceListFailed(code); });
            lineStateFailed_ = contactList->ConnectDialogListTerminated(
                [this](long code) { OnLineStateFailed(code); });
        }
    }
}

void StandardZiruDerHandler::OnPublishFailed(long code) {
    // Codes of zero and below are passed over silently, as in OnLineStateFailed, whereas
    // OnPresenceListFailed reports them.
    if (code < 1) return;
    PostFailure(T("An error occured when contacting the server"),
                Format("Publish: The request failed: %1%", code));
}

void StandardZiruDerHandler::OnLineStateFailed(long code) {
    if (code < 1) return;
    PostFailure(T("Failed to read incall information. Retrying..."),
                Format("Line state: The request failed: %1%", code));
}

void StandardZiruDerHandler::OnPresenceListFailed(long code) {
    // The server node went away: the account starts over on another, nothing the user must know.
    if (code == 481 || code == 504) return;
    // A code of zero or less has no number worth showing, so the detail then ends in "no notify".
    const std::wstring reason = code > 0 ? std::to_wstring(code) : T("no notify");
    PostFailure(T("Failed to read your contact list. Retrying..."),
                Format("PresenceList Subscription failed: %1%", reason));
}

void StandardZiruDerHandler::PostFailure(const std::wstring& text, const std::wstring& detail) {
    // Owns itself from SetAutoClose on; its link may outlive the handler.
    auto* notice = new mdl::ZiruDerItem(registry_, kNoticeCard, kStaysOpen);
    notice->AddTextMember(text);
    notice->SetIcon(kExclamationIcon);
    notice->AddTextMember(T("more..."))
        ->ConnectClicked(
            [alive = std::weak_ptr<bool>(alive_), view = &view_, detail] {
                if (!alive.expired()) view->ShowNotification(detail);
            },
            false);
    // Has to stay the last step: text, icon and link must be in place before the notice passes out
    // of this method's hands.
    notice->SetAutoClose(kShortAutoClose);
}

}  // namespace gui
