#include "calls/hangupparticipant.h"

#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/remoteid.h"
#include "engine/media/replacecallinfo.h"
#include "engine/media/rtpdirection.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sipstack/message/nameaddr.h"

namespace gui {

HangupParticipant::HangupParticipant(mdl::AdHocConfParticipant participant)
    : m_participantData(std::move(participant)) {}

HangupParticipant::~HangupParticipant() = default;

bool HangupParticipant::Start(mdl::ILocalCallManager& calls) {
    if (m_call || m_participantData.endpoints.empty()) return true;
    const mdl::AdHocConfEndpoint& endpoint = m_participantData.endpoints.front();
    const sip::NameAddr target{sip::Uri(orlisk::ToNarrowString(endpoint.entity))};
    const mdl::RemoteId identity(target.uri(), m_participantData.displayText);
    mdl::ReplaceCallInfo replace;
    replace.callId = orlisk::ToNarrowString(endpoint.callId);
    replace.fromTag = orlisk::ToNarrowString(endpoint.fromTag);
    replace.toTag = orlisk::ToNarrowString(endpoint.toTag);
    replace.remoteId = identity.GetNameAddr();
    m_call = calls.CreateOutgoing(target, &replace, true, mdl::kRtpSendRecv,
                                  mdl::AnswerMode::Normal, false);
    if (!m_call) return false;
    m_callStateConnection = m_call->ConnectStateChanged(
        [this](const std::shared_ptr<mdl::ILocalCallChannel>&) { OnCallStateChanged(); });
    return true;
}

bool HangupParticipant::IsDone() const {
    return m_hungUp || (m_call && m_call->GetState() == mdl::ILocalCallChannel::kTerminated);
}

// The hang-up waits for the next tick: the call is inside its own state report now.
void HangupParticipant::OnCallStateChanged() {
    if (!m_call || m_call->GetState() != mdl::ILocalCallChannel::kConnected) return;
    m_hangupTimer = std::make_unique<mdl::AsyncExec>([this] { HangUpCall(); }, 0, true);
}

void HangupParticipant::HangUpCall() {
    m_hungUp = true;
    m_call->Hangup();
}

}  // namespace gui
