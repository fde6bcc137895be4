#include "calls/callmanager.h"

#include <stdexcept>

#include <wx/intl.h>
#include <boost/format.hpp>

#include "appservices/inotificationmanager.h"
#include "engine/core/answerplaceinfo.h"
#include "engine/core/icallcontrol.h"
#include "engine/core/icallcontrolmanager.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/isettingsmanager.h"
#include "engine/media/rtpdirection.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/urltext.h"

namespace mdl {

namespace {

orlisk::LogChannel g_callManagerChannel(L"gui");

const wchar_t* const kThisComputer = L"soft";

// RFC 3261 25.1 paramchar: param-unreserved / unreserved; everything else is escaped, so that
// a value can never end the parameter or the URI.
bool IsParamChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("[]/:&+$-_.!~*'()").find(c) != std::string_view::npos;
}

void AddParameter(sip::Uri& uri, const std::string& name, const std::wstring& value) {
    uri.param(sip::ExtensionParameter(name)) =
        sip::urltext::Escape(orlisk::ToNarrowString(value), IsParamChar);
}

bool RunsHere(const std::wstring& deviceType) {
    return deviceType.empty() || deviceType == kThisComputer;
}

std::wstring Translated(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

// A failed click-to-call's notice lives this long unless the user closes it first.
constexpr int kFailureCardLife = ZiruDerAutoClose::Short;

}  // namespace

CallManager::CallManager(Services services)
    : services_(std::move(services)),
      callingCard_(std::make_unique<ZiruDerItem>(services_.cards, ZiruDerItemType::Call,
                                                 ZiruDerCloseMode::Default)) {
    options_.device = kThisComputer;
}

CallManager::~CallManager() = default;

sip::NameAddr CallManager::AddCallParameters(const sip::NameAddr& target) const {
    sip::NameAddr result = target;
    if (!options_.role.empty()) AddParameter(result.uri(), "call-with-role", options_.role);
    if (options_.bypassDiversion) AddParameter(result.uri(), "diversion-bypass", L"true");
    if (options_.intrude) AddParameter(result.uri(), "intrusion", L"true");
    return result;
}

std::optional<sip::NameAddr> CallManager::FindAnswerPlaceAddress(
    const std::wstring& deviceType) const {
    const auto settings = services_.remoteSettings();
    if (!settings) return std::nullopt;
    for (const AnswerPlaceInfo& place : settings->GetAnswerPlaces()) {
        if (place.type != deviceType) continue;
        try {
            return sip::NameAddr(sip::Uri(orlisk::ToNarrowString(place.uri)));
        } catch (const std::exception& e) {
            ORLISK_LOG(g_callManagerChannel, orlisk::sev::warning)
                << L"CallManager::FindAnswerPlaceAddress: unusable address of " << deviceType
                << L": " << e.what();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool CallManager::CallControlSupports(const std::wstring& deviceType) const {
    if (services_.settings->GetInt(L"/general/enable-call-control", 0) != 1) return false;
    const callcontrol::ICallControlManager* control = services_.callControl();
    return control != nullptr && control->SupportsCallControl(deviceType);
}

bool CallManager::IsCallControlActive() const { return CallControlSupports(options_.device); }

bool CallManager::RequestClickToCall(const sip::NameAddr& answerPlace,
                                     const sip::NameAddr& target) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    IMyCallManager* myCalls = services_.myCalls();
    if (myCalls == nullptr) {
        ORLISK_LOG(g_callManagerChannel, orlisk::sev::warning)
            << L"CallManager::RequestClickToCall: no account";
        return false;
    }
    return myCalls->GetRemoteCallManager().RequestClickToCall(answerPlace,
                                                              AddCallParameters(target));
}

void CallManager::ShowCallingCard(const sip::NameAddr& answerPlace) {
    if (IMyCallManager* myCalls = services_.myCalls()) {
        clickToCallResult_ = myCalls->GetRemoteCallManager().ConnectClickToCallResult(
            [this](int code) { OnCallSetupFailed(code); });
    }
    const sip::ExtensionParameter aptype("aptype");
    const std::wstring placeType = answerPlace.uri().exists(aptype)
                                       ? orlisk::Utf8ToWideString(answerPlace.uri().param(aptype))
                                       : std::wstring();
    std::wstring text = Translated("Calling...");
    const auto settings = services_.remoteSettings();
    if (!placeType.empty() && placeType != kThisComputer && settings) {
        text = (boost::wformat(Translated("Calling with %1%")) %
                settings->GetAnswerPlaceLabel(placeType))
                   .str();
    }
    callingCard_->ClearMembers();
    callingCard_->AddTextMember(text);
    callingCard_->Touch();
    callingCard_->Publish();
    callingCardClose_ =
        std::make_unique<AsyncExec>([this] { callingCard_->Close(); }, kCallingCardMs, true);
}

void CallManager::OnCallSetupFailed(int code) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (code == 0) return;
    ShowSetupFailure(
        (boost::wformat(Translated("Received an http error message: %1%")) % code).str(),
        ZiruDerItemType::Notice);
}

void CallManager::ShowSetupFailure(const std::wstring& details, int cardType) {
    callingCardClose_.reset();
    callingCard_->Close();
    // Owns itself from SetAutoClose on; the registry and its timer end it.
    auto* failure = new ZiruDerItem(services_.cards, cardType, ZiruDerCloseMode::Closable);
    failure->AddTextMember(Translated("Failed to setup the call"));
    failure->SetIcon(ZiruDerIcon::Exclamation);
    IZiruDerItemMember* more = failure->AddTextMember(Translated("more..."));
    moreDetails_ = more->ConnectClicked(
        [this, details] {
            if (services_.notices != nullptr) services_.notices->ShowNotification(details);
        },
        false);
    failure->SetAutoClose(kFailureCardLife);
}

// The local call manager refuses a call without a word: the user hears of it here, on a call card,
// since notices wait while a call card shows, and the call in the way has one. The options chosen
// for the call stay for the next try.
void CallManager::ReportRefusedCall(ILocalCallManager& calls, const sip::NameAddr& target) {
    const bool busy = !calls.GetOutgoingCallState();
    ORLISK_LOG(g_callManagerChannel, orlisk::sev::warning)
        << L"CallManager: the call to " << orlisk::Utf8ToWideString(target.uri().toString())
        << L" was refused: "
        << (busy ? L"another call is being set up" : L"no call can be made on this computer now");
    ShowSetupFailure(Translated(busy ? "Another call is still being set up. Call again once it "
                                       "has been answered or has ended."
                                     : "The call could not be started on this computer. Check "
                                       "that a sound device is connected and that you are "
                                       "signed in."),
                     ZiruDerItemType::Call);
}

void CallManager::WatchControlledCall(const std::shared_ptr<ILocalCallChannel>& call) {
    // Only a refused placement is a setup failure; later reports (a refused hang-up) are the
    // call row's.
    controlledCallFailure_ = call->ConnectCallFailure(
        [this](const ILocalCallChannel::ChannelPtr& failed, const std::wstring& why) {
            if (failed->GetState() == ILocalCallChannel::kFailed)
                ShowSetupFailure(why, ZiruDerItemType::Notice);
        });
}

void CallManager::PlaceCall(sip::NameAddr target, std::shared_ptr<Contact> contact,
                            const ReplaceCallInfo* replace, bool start) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const std::wstring destination = orlisk::Utf8ToWideString(target.uri().getAorNoPort());
    PlaceCall(std::move(target), destination, std::move(contact), replace, start);
}

void CallManager::PlaceCall(sip::NameAddr target, const std::wstring& destination,
                            std::shared_ptr<Contact> contact, const ReplaceCallInfo* replace,
                            bool start) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const std::wstring type = options_.device;
    if (RunsHere(type)) {
        ILocalCallManager* calls = services_.localCalls();
        if (calls == nullptr) {
            ORLISK_LOG(g_callManagerChannel, orlisk::sev::warning)
                << L"CallManager::PlaceCall: no account";
            return;
        }
        if (!calls->CreateOutgoing(AddCallParameters(target), replace, start, kRtpSendRecv,
                                   AnswerMode::Normal, true)) {
            ReportRefusedCall(*calls, target);
            return;
        }
        ResetOptions();
        return;
    }
    if (CallControlSupports(type)) {
        IMyCallManager* myCalls = services_.myCalls();
        if (myCalls == nullptr) return;
        auto call = myCalls->CreateHttpChannel(destination, std::move(contact), type, type);
        if (call && start) {
            WatchControlledCall(call);
            call->InitOutgoing();
        }
        return;
    }
    if (replace != nullptr) {
        ORLISK_LOG(g_callManagerChannel, orlisk::sev::info)
            << L"CallManager::PlaceCall: no click-to-call replaces a call";
        return;
    }
    const auto answerPlace = FindAnswerPlaceAddress(type);
    if (!answerPlace) {
        ORLISK_LOG(g_callManagerChannel, orlisk::sev::info)
            << L"CallManager::PlaceCall: no answer place of type " << type;
        return;
    }
    if (RequestClickToCall(*answerPlace, target)) ShowCallingCard(*answerPlace);
}

std::shared_ptr<ILocalCallChannel> CallManager::CallAddress(sip::NameAddr target) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const std::wstring type = options_.device;
    std::shared_ptr<ILocalCallChannel> call;
    if (RunsHere(type)) {
        if (ILocalCallManager* calls = services_.localCalls()) {
            call = calls->CreateOutgoing(AddCallParameters(target), true);
            if (!call) {
                ReportRefusedCall(*calls, target);
                return nullptr;
            }
        }
    } else if (target.uri().exists(sip::ExtensionParameter("conf-id")) || !IsCallControlActive()) {
        if (const auto answerPlace = FindAnswerPlaceAddress(type))
            RequestClickToCall(*answerPlace, target);
    } else if (IMyCallManager* myCalls = services_.myCalls()) {
        if (auto controlled = myCalls->CreateHttpChannelForAddress(target, type, type)) {
            WatchControlledCall(controlled);
            controlled->InitOutgoing();
        }
    }
    ResetOptions();
    return call;
}

std::shared_ptr<ILocalCallChannel> CallManager::DialAddress(sip::NameAddr target,
                                                            const std::wstring& postDialDigits) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    auto call = CallAddress(std::move(target));
    if (postDialDigits.empty()) return call;
    if (call) {
        postDial_.AddDigits(call, postDialDigits);
    } else if (!RunsHere(options_.device)) {
        ORLISK_LOG(g_callManagerChannel, orlisk::sev::info)
            << L"CallManager::DialAddress: the call runs elsewhere; its digits are not sent: "
            << postDialDigits;
    }
    return call;
}

std::vector<std::pair<std::wstring, std::wstring>> CallManager::GetAnswerPlaces() {
    std::vector<std::pair<std::wstring, std::wstring>> places;
    if (const auto settings = services_.remoteSettings())
        for (const AnswerPlaceInfo& place : settings->GetAnswerPlaces())
            places.emplace_back(place.label, place.type);
    return places;
}

ICallManager::Connection CallManager::ConnectOptionsReset(std::function<void()> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(optionsReset_.connect(slot));
}

void CallManager::ResetOptions() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    options_.bypassDiversion = false;
    options_.intrude = false;
    options_.role.clear();
    optionsReset_();
}

}  // namespace mdl
