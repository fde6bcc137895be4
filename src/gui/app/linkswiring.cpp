// The application object's wiring of links from outside: callto: and tel: addresses, F8 dialling,
// the mail add-in's object on the session bus and the hand-over of a later start to the running
// instance.
#include "app/dialcraftapp.h"

#include <algorithm>
#include <exception>

#include <wx/msgdlg.h>
#include <boost/algorithm/string/trim.hpp>

#include "app/remotehandler.h"
#include "app/runtimefolder.h"
#include "app/singleinstanceclient.h"
#include "app/singleinstanceserver.h"
#include "app/urirequest.h"
#include "calls/alerthandler.h"
#include "calls/callmanager.h"
#include "desktop/autostartexception.h"
#include "desktop/calltomanager.h"
#include "desktop/f8dialhook.h"
#include "engine/account/useraccount.h"
#include "engine/core/addressutils.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/useraccountevent.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/validators.h"
#include "platform/asyncexec.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/messagedialog.h"
#include "views/abstractview.h"

namespace {

orlisk::LogChannel general(L"general");

// How long a number from outside waits for the account to register before it is dropped.
constexpr int kPendingCallMs = 90000;
constexpr const wchar_t* kSocketName = L"instance.sock";

// The registered state of the account's events.
constexpr int kRegisteredEvent = 2;

std::filesystem::path InstanceSocket() { return RuntimeFolder() / kSocketName; }

}  // namespace

void DialcraftApp::StartDesktopIntegration() {
    // At every start, as the options show what the desktop has: a link opened anywhere calls.
    linkRegistration_ = std::jthread([] {
        try {
            CallToManager::Create()->Register(true);
        } catch (const AutoStartException& e) {
            ORLISK_LOG(general, orlisk::sev::warning)
                << L"Cannot handle callto: and tel: links: " << e.what();
        }
    });
    f8Dial_ = std::make_unique<gui::F8DialHook>(
        *settings_, [this](const std::wstring& address) { HandleUri(address); });
}

void DialcraftApp::HandleUri(const std::wstring& text) {
    const UriRequest request = UriRequest::Parse(text);
    switch (request.kind) {
        case UriRequest::Kind::None: return;
        case UriRequest::Kind::Activation:
            request.ApplyActivation(*appSettings_, [this](const std::wstring& host) {
                return ConfirmActivationHost(host);
            });
            return;
        case UriRequest::Kind::Dial: break;
    }
    // A selection dialled with F8 often ends in a line break; one inside the text would be
    // dropped with the other characters that are not dialled, joining two numbers into a third,
    // so the dial-string check refuses it.
    const std::wstring dialString = boost::trim_copy(request.dialString);
    if (!orlisk::IsDialString(dialString) || !orlisk::IsValidPhoneNumber(dialString)) {
        ORLISK_LOG(general, orlisk::sev::info)
            << L"DialcraftApp::HandleUri: not a number: " << dialString.substr(0, 64);
        wxWindow* parent = MainView();
        new MessageDialog(parent, applicationName_, _("Can't place call"), wxOK, wxART_INFORMATION);
        return;
    }
    const auto event = account_ ? account_->GetLastEvent() : nullptr;
    if (event && event->type == kRegisteredEvent)
        PlaceCall(dialString);
    else
        HoldPendingCall(dialString);
}

void DialcraftApp::PlaceCall(const std::wstring& dialString) {
    const UriRequest::DialParts parts = UriRequest::SplitPostDial(dialString);
    sip::Uri target = account_->GetAor().uri();
    target.user() = orlisk::ToNarrowString(orlisk::StripNonDialCharacters(parts.number));
    ORLISK_LOG(general, orlisk::sev::info) << L"Placing a call requested from outside";
    // Where the user chose to take calls, like a number dialled in the main window.
    if (parts.postDialDigits.empty()) {
        callManager_->PlaceCall(sip::NameAddr(target), nullptr, nullptr, true);
        return;
    }
    callManager_->DialAddress(sip::NameAddr(target), parts.postDialDigits);
}

void DialcraftApp::HoldPendingCall(const std::wstring& dialString) {
    pendingCall_ = dialString;
    pendingCallExpiry_ =
        std::make_unique<mdl::AsyncExec>([this] { pendingCall_.clear(); }, kPendingCallMs, true);
}

bool DialcraftApp::ConfirmActivationHost(const std::wstring& host) {
    const wxString name = applicationName_.empty() ? wxString("Dialcraft") : applicationName_;
    const int answer = wxMessageBox(
        wxString::Format(_("A link asks %s to sign in through the activation host \"%s\" from "
                           "now on. Do you trust this host?"),
                         name, host),
        name, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    return answer == wxYES;
}

bool DialcraftApp::CheckSingleInstance() {
    std::filesystem::path socket;
    try {
        socket = InstanceSocket();
    } catch (const std::exception& e) {
        ORLISK_LOG(general, orlisk::sev::error) << L"Single instance: " << e.what();
        return true;
    }
    instanceClient_ = std::make_unique<SingleInstanceClient>();
    const bool another = instanceClient_->IsAnotherInstanceRunning(socket.parent_path());
    if (another && !noSingleInstanceCheck_) {
        // A bare start only raises the running instance.
        std::vector<std::wstring> requests = linkRequests_;
        if (requests.empty()) requests.push_back(L"callto:");
        const bool sent = std::all_of(requests.begin(), requests.end(), [&](const auto& request) {
            return instanceClient_->SendToRunningInstance(socket, request);
        });
        if (sent) {
            ORLISK_LOG(general, orlisk::sev::info)
                << L"Handed the start over to the running instance";
            handedOver_ = true;
            return false;
        }
        // The lock's holder does not answer: its lock is stale.
        ORLISK_LOG(general, orlisk::sev::warning)
            << L"Single instance: the lock is held but nobody answers; starting anyway";
        instanceClient_.reset();
        std::filesystem::remove(socket.parent_path() / SingleInstanceClient::kLockName);
        instanceClient_ = std::make_unique<SingleInstanceClient>();
        instanceClient_->IsAnotherInstanceRunning(socket.parent_path());
    } else if (another) {
        // A second instance on purpose: the channel stays the first one's.
        ORLISK_LOG(general, orlisk::sev::info)
            << L"Single instance: another instance runs; opening no channel";
        return true;
    }
    instanceServer_ = std::make_unique<SingleInstanceServer>(
        [this](const std::wstring& request) { OnSecondStart(request); });
    instanceServer_->Open(socket);
    return true;
}

void DialcraftApp::OnSecondStart(const std::wstring& request) {
    ORLISK_LOG(general, orlisk::sev::info) << L"A later start handed over a request";
    if (!request.empty() && request != L"callto:" && request != L"tel:") {
        HandleUri(request);
        return;
    }
    if (wxWindow* top = GetTopWindow()) top->Raise();
}

void DialcraftApp::StartRemoteHandler() {
    remoteHandler_ = std::make_unique<RemoteHandler>(
        AppRemote::Services{.signedIn = [this] { return account_ && account_->IsSignedIn(); },
                            .toNameAddr =
                                [this](const std::wstring& number) {
                                    sip::NameAddr address;
                                    mdl::NormalizeContactUri(*account_, number, address);
                                    return address;
                                },
                            .localCalls = [this] { return GetLocalCallManager(); },
                            .showMainWindow = [this] { alerts_->ShowMainWindow(true); },
                            .makeCallManager = [this]() -> std::unique_ptr<mdl::ICallManager> {
                                return std::make_unique<mdl::CallManager>(CallManagerServices());
                            },
                            .answerPlaces = [this] { return AnswerPlaces(); }});
}
