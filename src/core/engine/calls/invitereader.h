#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/calls/diversioninfo.h"
#include "sipstack/message/nameaddr.h"

namespace sip {
class SipMessage;
class Uri;
}  // namespace sip

namespace mdl {

// Reads what an incoming INVITE says about the call it opens: intercom, diversions (RFC 5806),
// subject, the ACD-support address, the Alert-Info auto-answer request, and the answer mode
// asked for (RFC 5373). Malformed values are skipped, never thrown. Texts are decoded as UTF-8.
class InviteReader {
public:
    // The first Alert-Info value: its URI text, whether its "info" parameter is exactly
    // "alert-autoanswer", and its "delay" parameter in ms (0 when absent or not a number).
    struct AlertInfo {
        std::wstring text;
        bool autoAnswer = false;
        int delayMs = 0;
    };
    // How the callee side decides on answering by itself.
    struct AnswerPolicy {
        // "/general/auto-answer" is 1: answer every ordinary call after 2 s.
        bool userAutoAnswer = false;
        // The provisioned configuration lets callers ask for an immediate answer with
        // Answer-Mode or Priv-Answer-Mode "Auto"; off, any caller could open the microphone.
        bool headerAnswerMode = false;
    };

    static constexpr int kUserAutoAnswerDelayMs = 2000;

    // The URI carries "intercom" with exactly the value "true".
    static bool HasIntercomParameter(const sip::Uri& uri);
    // The To URI of `invite` is an intercom URI.
    static bool IsIntercom(const sip::SipMessage& invite);
    // Appends one element per Diversion value, in header order; false without the header.
    static bool ReadDiversions(const sip::SipMessage& invite, std::vector<DiversionInfo>& out);
    static bool ReadSubject(const sip::SipMessage& invite, std::wstring& out);
    // The "Orlisk-ACD-Support" address; a tel URI becomes a SIP address in `domain`.
    static std::optional<sip::NameAddr> ReadAcdSupport(const sip::SipMessage& invite,
                                                       const std::string& domain);
    static bool ReadAlertInfo(const sip::SipMessage& invite, AlertInfo& out);
    // Whether the INVITE requires the option tag `tag`.
    static bool Requires(const sip::SipMessage& invite, const std::string& tag);
    // The call's auto-answer delay in ms; -1 when it does not answer by itself. An intercom
    // call answers at once, or after its Alert-Info's delay when that asks for an auto-answer.
    static int AutoAnswerDelay(const sip::SipMessage& invite, bool intercom,
                               const AnswerPolicy& policy);
};

}  // namespace mdl
