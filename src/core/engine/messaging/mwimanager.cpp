/*
 * Keeps the account's waiting-message counts in step with a subscription to its own address. An
 * update copies the counts into one array and then fires the updated signal; an end zeroes the
 * array and fires the terminated signal. The getters only read that array, so a listener can fetch
 * the new values from inside the signal. Both kinds of stop share one path that lets the
 * subscription go, zeroes and signals.
 */
#include "engine/messaging/mwimanager.h"

#include "engine/core/iengine.h"
#include "engine/core/iuaservices.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/stoppablesubscription.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/imwisubscription.h"
#include "sip_manager/ua/imwiuac.h"
#include "sipstack/dum/userprofile.h"

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"messaging");

}  // namespace

MwiManager::MwiManager(IUserAccount* account) : account_(account) {}

MwiManager::~MwiManager() = default;

IMwiManager::Connection MwiManager::ConnectMessagesUpdated(std::function<void()> slot) {
    return updated_.connect(std::move(slot));
}

IMwiManager::Connection MwiManager::ConnectMessagesTerminated(std::function<void()> slot) {
    return ended_.connect(std::move(slot));
}

void MwiManager::GetVoiceMessages(MessageCount& count) { Get(kVoice, count); }
void MwiManager::GetFaxMessages(MessageCount& count) { Get(kFax, count); }
void MwiManager::GetMissedCallsMessages(MessageCount& count) { Get(kMissedCalls, count); }
void MwiManager::GetCallRecordingMessages(MessageCount& count) { Get(kCallRecording, count); }

void MwiManager::Get(Class which, MessageCount& count) const {
    // Still set after a stop, so from the first start on the getters write zeros instead of
    // leaving the argument alone.
    if (counts_) {
        count.newCount = (*counts_)[which].newMessages;
        count.oldCount = (*counts_)[which].oldMessages;
    }
}

void MwiManager::DoStart() {
    // Creates the array before the handlers are connected, because OnMessagesUpdated dereferences
    // it unchecked.
    Zero();
    std::shared_ptr<sip::UserProfile> profile = account_->GetUserProfile();
    address_ = profile->getDefaultFrom();
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"MwiManager::DoStart, using uri " << orlisk::Utf8ToWideString(address_.toString());
    subscription_ =
        account_->GetEngine()->GetUserAgent()->GetMwiUac().Subscribe(address_.uri(), profile);
    AddStoppable(std::make_shared<StoppableSubscription>(subscription_));
    updatedConnection_ = subscription_->ConnectOnUpdated([this] { OnMessagesUpdated(); });
    endedConnection_ = subscription_->ConnectOnTerminated(
        [this](long, const std::wstring&) { OnMessagesTerminated(); });
}

void MwiManager::OnMessagesUpdated() {
    subscription_->GetVoiceMessage((*counts_)[kVoice]);
    subscription_->GetFaxMessage((*counts_)[kFax]);
    subscription_->GetMissedCallsMessage((*counts_)[kMissedCalls]);
    subscription_->GetCallRecordingMessage((*counts_)[kCallRecording]);
    // Fired after all four classes are read, so a listener does not see a half-updated set.
    updated_();
}

// The SIP layer renews the subscription; until then nothing is known to be waiting.
void MwiManager::OnMessagesTerminated() {
    Zero();
    ended_();
}

void MwiManager::Zero() { counts_.emplace(); }

void MwiManager::DoStop() {
    ORLISK_LOG(g_channel, orlisk::sev::info) << L"MwiManager::DoStop";
    Stopping();
}

void MwiManager::DoForceStop() {
    ORLISK_LOG(g_channel, orlisk::sev::info) << L"MwiManager::DoForceStop";
    Stopping();
}

void MwiManager::Stopping() {
    address_ = sip::NameAddr();
    // The handlers go first: OnMessagesUpdated uses subscription_, which is null after the reset
    // below.
    updatedConnection_.disconnect();
    endedConnection_.disconnect();
    subscription_.reset();
    Zero();
    // Sent on every stop, even if the subscription's own end was already reported.
    ended_();
}

}  // namespace mdl
