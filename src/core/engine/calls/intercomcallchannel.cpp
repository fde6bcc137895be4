#include "engine/calls/intercomcallchannel.h"

#include <utility>

#include "engine/calls/isdpchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/settingschangeset.h"
#include "engine/media/gipsexception.h"
#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl {

namespace {

orlisk::LogChannel g_engine(L"engine");

const wchar_t* const kProfileKey = L"/Audio/Profile";
const wchar_t* const kSpeaker = L"Speaker";
const wchar_t* const kHeadset = L"Headset";

// 480 Temporarily Unavailable (RFC 3261 21.4.18): the callee cannot take the call now.
constexpr int kCannotTakeTheCall = 480;

}  // namespace

IntercomCallChannel::IntercomCallChannel(std::wstring name, IUserAccount& account,
                                         std::shared_ptr<IAlertHandler> alertHandler,
                                         std::unique_ptr<ISdpChannel> sdp)
    : LocalCallChannel(std::move(name), account, std::move(alertHandler), std::move(sdp), false),
      outgoing_(1) {}

IntercomCallChannel::IntercomCallChannel(std::wstring name, IUserAccount& account,
                                         std::shared_ptr<IAlertHandler> alertHandler,
                                         std::unique_ptr<ISdpChannel> sdp,
                                         ILocalCallManager& manager, std::wstring subject,
                                         int autoAnswerDelayMs)
    : LocalCallChannel(std::move(name), account, std::move(alertHandler), std::move(sdp),
                       std::move(subject), autoAnswerDelayMs),
      outgoing_(0) {
    SetLocalCallManager(&manager);
    SetUpIncoming(manager);
}

// The call plays on the loudspeaker while it lasts, unless another call is up: that one keeps
// the device the user chose.
void IntercomCallChannel::SetUpIncoming(ILocalCallManager& manager) {
    if (manager.GetNonHoldedCallsCount() == 0) {
        try {
            ISettingsManager& settings = *GetUserAccount().GetSettingsManager();
            savedProfile_ = settings.GetString(kProfileKey, L"");
            if (savedProfile_ == kSpeaker) {
                savedProfile_.clear();
            } else if (savedProfile_ == kHeadset) {
                SettingsChangeSet changes(settings, 1);
                changes.SetString(kProfileKey, kSpeaker);
            }
        }
        ORLISK_CATCH_ALL
    }
    try {
        SetMicrophoneMute(true);
    } catch (const GipsException& e) {
        ORLISK_LOG(g_engine, orlisk::sev::error)
            << L"IntercomCallChannel::SetUpIncoming. Incoming. Can't MuteMic. Caugh't "
               L"GipsException: "
            << orlisk::Utf8ToWideString(e.what()) << L", " << e.Code();
        // An intercom call is taken at once: with an open microphone it would broadcast the
        // room, so it is not taken at all.
        RefuseIncoming(kCannotTakeTheCall);
    }
}

IntercomCallChannel::~IntercomCallChannel() {
    if (savedProfile_.empty()) return;
    try {
        ISettingsManager& settings = *GetUserAccount().GetSettingsManager();
        if (settings.GetString(kProfileKey, L"") != savedProfile_) {
            SettingsChangeSet changes(settings, 1);
            changes.SetString(kProfileKey, savedProfile_);
        }
    }
    ORLISK_CATCH_ALL
    savedProfile_.clear();
}

void IntercomCallChannel::SetStatus(const State& state) { StoreStateAndSignal(state); }

}  // namespace mdl
