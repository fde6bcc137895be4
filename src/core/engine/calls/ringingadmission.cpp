#include "engine/calls/ringingadmission.h"

#include <optional>
#include <utility>

#include "engine/media/remotesdpcheck.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {

RingingAdmission::RingingAdmission(InviteReader::AnswerPolicy answerPolicy,
                                   std::shared_ptr<const CodecNegotiator> negotiator,
                                   PreferedRTPEncryptionLevel encryption)
    : answerPolicy_(answerPolicy), negotiator_(std::move(negotiator)), encryption_(encryption) {}

bool RingingAdmission::MayRing(const sip::SipMessage& invite) const {
    if (InviteReader::Requires(invite, "x-orlisk-screensharing")) return false;
    if (InviteReader::IsIntercom(invite)) return false;
    if (InviteReader::AutoAnswerDelay(invite, false, answerPolicy_) >= 0) return false;
    // The same media check as the admission's; an INVITE without SDP passes it there too.
    if (const auto* offer = dynamic_cast<const sip::SdpContents*>(invite.getContents())) {
        return !CheckRemoteSdp(*offer, std::nullopt) &&
               negotiator_->IsMediaPossible(*offer, encryption_);
    }
    return true;
}

}  // namespace mdl
