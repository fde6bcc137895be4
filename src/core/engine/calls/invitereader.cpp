#include "engine/calls/invitereader.h"

#include <charconv>
#include <limits>

#include "orliskutils/textconversion.h"
#include "sipstack/message/extensionheader.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

namespace {

const sip::ExtensionParameter p_intercom("intercom");

std::wstring Param(const sip::Parameters& params, const char* name) {
    const sip::ExtensionParameter parameter(name);
    return params.exists(parameter) ? orlisk::Utf8ToWideString(params.param(parameter))
                                    : std::wstring();
}

// A whole signed 32-bit decimal number, else `fallback`.
int ToInt(const std::string& text, int fallback) {
    std::string_view digits(text);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return fallback;
    return value;
}

int IntParam(const sip::Parameters& params, const char* name) {
    const sip::ExtensionParameter parameter(name);
    return params.exists(parameter) ? ToInt(params.param(parameter), 0) : 0;
}

// The first value of an extension header is exactly `value`.
bool FirstValueIs(const sip::SipMessage& message, const char* header, const char* value) {
    const sip::ExtensionHeader name(header);
    if (!message.exists(name) || message.header(name).empty()) return false;
    return message.header(name).front().value() == value;
}

}  // namespace

bool InviteReader::HasIntercomParameter(const sip::Uri& uri) {
    return uri.exists(p_intercom) && uri.param(p_intercom) == "true";
}

bool InviteReader::IsIntercom(const sip::SipMessage& invite) {
    try {
        return invite.exists(sip::h_To) && HasIntercomParameter(invite.header(sip::h_To).uri());
    } catch (const sip::ParseException&) {
        return false;
    }
}

bool InviteReader::ReadDiversions(const sip::SipMessage& invite, std::vector<DiversionInfo>& out) {
    if (!invite.exists(sip::h_Diversions)) return false;
    for (const auto& value : invite.header(sip::h_Diversions)) {
        try {
            DiversionInfo info;
            info.divertingParty = value;
            info.reason = Param(value, "reason");
            info.privacy = Param(value, "privacy");
            info.screen = Param(value, "screen");
            info.counter = IntParam(value, "counter");
            info.limit = IntParam(value, "limit");
            out.push_back(std::move(info));
        } catch (const sip::ParseException&) {
            // A malformed value names no diversion; the others still count.
        }
    }
    return true;
}

bool InviteReader::ReadSubject(const sip::SipMessage& invite, std::wstring& out) {
    if (!invite.exists(sip::h_Subject)) return false;
    try {
        out = orlisk::Utf8ToWideString(invite.header(sip::h_Subject).value());
    } catch (const sip::ParseException&) {
        return false;
    }
    return true;
}

std::optional<sip::NameAddr> InviteReader::ReadAcdSupport(const sip::SipMessage& invite,
                                                          const std::string& domain) {
    const sip::ExtensionHeader header("Orlisk-ACD-Support");
    if (!invite.exists(header) || invite.header(header).empty()) return std::nullopt;
    try {
        sip::NameAddr address(invite.header(header).front().value());
        if (address.uri().scheme() == "tel") {
            sip::Uri sipUri("sip:" + address.uri().user() + "@" + domain);
            address.uri() = sipUri;
        }
        return address;
    } catch (const sip::ParseException&) {
        return std::nullopt;
    }
}

bool InviteReader::ReadAlertInfo(const sip::SipMessage& invite, AlertInfo& out) {
    if (!invite.exists(sip::h_AlertInfos)) return false;
    try {
        const auto& values = invite.header(sip::h_AlertInfos);
        if (values.empty()) return false;
        const sip::GenericUri& first = values.front();
        out.text = orlisk::Utf8ToWideString(first.uri());
        const sip::ExtensionParameter info("info");
        out.autoAnswer = first.exists(info) && first.param(info) == "alert-autoanswer";
        out.delayMs = IntParam(first, "delay");
    } catch (const sip::ParseException&) {
        return false;
    }
    return true;
}

bool InviteReader::Requires(const sip::SipMessage& invite, const std::string& tag) {
    if (!invite.exists(sip::h_Requires)) return false;
    try {
        for (const auto& token : invite.header(sip::h_Requires))
            if (token.value() == tag) return true;
    } catch (const sip::ParseException&) {
    }
    return false;
}

int InviteReader::AutoAnswerDelay(const sip::SipMessage& invite, bool intercom,
                                  const AnswerPolicy& policy) {
    if (intercom) {
        AlertInfo alert;
        return ReadAlertInfo(invite, alert) && alert.autoAnswer ? alert.delayMs : 0;
    }
    // RFC 5373: the callee's policy decides whether a caller may ask for an automatic answer.
    if (policy.headerAnswerMode && (FirstValueIs(invite, "Priv-Answer-Mode", "Auto") ||
                                    FirstValueIs(invite, "Answer-Mode", "Auto")))
        return 0;
    return policy.userAutoAnswer ? kUserAutoAnswerDelayMs : -1;
}

}  // namespace mdl
