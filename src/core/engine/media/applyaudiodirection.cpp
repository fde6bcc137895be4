#include "engine/media/applyaudiodirection.h"

#include "engine/media/rtpdirection.h"
#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/sdp/sdpmedium.h"

namespace mdl {
namespace {

constexpr const char* kDirections[] = {"sendrecv", "recvonly", "inactive", "sendonly"};

}  // namespace

void ApplyAudioDirection(sip::SdpContents& body, int direction, const sip::SdpContents* remote) {
    for (sip::SdpMedium& medium : body.session().media()) {
        if (medium.name() != "audio") {
            medium.setPort(0);
            continue;
        }
        bool send = direction == kRtpSendOnly || direction == kRtpSendRecv;
        bool receive = direction == kRtpRecvOnly || direction == kRtpSendRecv;
        if (remote != nullptr) {
            // The last remote medium of the same kind with a direction attribute decides.
            const sip::SdpMedium* peer = nullptr;
            for (const sip::SdpMedium& candidate : remote->session().media()) {
                if (candidate.name() != medium.name()) {
                    continue;
                }
                for (const char* name : kDirections) {
                    if (candidate.exists(name)) {
                        peer = &candidate;
                    }
                }
            }
            if (peer != nullptr) {
                send = send && (peer->exists("sendrecv") || peer->exists("recvonly"));
                receive = receive && (peer->exists("sendrecv") || peer->exists("sendonly"));
            }
        }
        for (const char* name : kDirections) {
            medium.clearAttribute(name);
        }
        medium.addAttribute(send && receive ? "sendrecv"
                            : send          ? "sendonly"
                            : receive       ? "recvonly"
                                            : "inactive");
    }
    body.markChanged();
}

}  // namespace mdl
