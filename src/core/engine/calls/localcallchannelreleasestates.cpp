// The release states: a call declined, failed or hung up by either side.

#include <string>
#include <vector>

#include "engine/calls/ialerthandler.h"
#include "engine/calls/localcallchannelstates.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/extensionheader.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/token.h"

namespace mdl {

namespace {

using State = ILocalCallChannel::State;

// The values of one Reason header line (RFC 3326 2), split at the commas outside quotes.
std::vector<std::string> SplitValues(const std::string& line) {
    std::vector<std::string> values(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') quoted = !quoted;
        if (quoted && c == '\\' && i + 1 < line.size()) {
            values.back() += c;
            values.back() += line[++i];
            continue;
        }
        if (c == ',' && !quoted) {
            values.emplace_back();
            continue;
        }
        values.back() += c;
    }
    return values;
}

// The ITU-T Q.850 cause of the first Reason value of protocol "Q.850" (exactly) that has one;
// empty when none does.
std::string Q850Cause(const sip::SipMessage& request) {
    static const sip::ExtensionHeader reasonHeader("Reason");
    static const sip::ExtensionParameter causeParameter("cause");
    if (!request.exists(reasonHeader)) return {};
    for (const auto& line : request.header(reasonHeader)) {
        for (const std::string& text : SplitValues(line.value())) {
            const auto first = text.find_first_not_of(" \t");
            if (first == std::string::npos) continue;
            try {
                const sip::Token value(
                    text.substr(first, text.find_last_not_of(" \t") + 1 - first));
                if (value.value() != "Q.850" || !value.exists(causeParameter)) continue;
                return value.param(causeParameter);
            } catch (const sip::ParseException&) {
                continue;
            }
        }
    }
    return {};
}

// What the user is shown for a call the far end ended with `request` (BYE or CANCEL).
std::wstring DisconnectText(const sip::SipMessage* request) {
    const std::string cause = request != nullptr ? Q850Cause(*request) : std::string();
    if (cause.empty() || cause == "16") return L"Disconnected";  // normal call clearing
    if (cause == "17") return L"Busy";
    if (cause == "21") return L"Declined";
    if (cause == "18") return L"User unavailable";  // no user responding
    return L"Q.850 Cause=" + orlisk::Utf8ToWideString(cause);
}

}  // namespace

sc::result Rejecting::react(const EvRejectingEntry&) {
    Channel().DoRejectingEntry();
    return discard_event();
}

Failed::~Failed() { Channel().DoFailedExit(); }

sc::result Failed::react(const EvHangupCalled&) { return RemoveSoon(); }
sc::result Failed::react(const EvHeadsetTerminateCall&) { return RemoveSoon(); }
sc::result Failed::react(const EvFailedEntry&) {
    Channel().DoFailedEntry();
    return discard_event();
}

sc::result Failed::RemoveSoon() {
    Channel().ScheduleDelayedRemoval(1);
    return discard_event();
}

sc::result DisconnectingOutgoing::react(const EvDisconnectingOutgoingEntry&) {
    LocalCallChannel& channel = Channel();
    channel.DoDisconnectingOutgoingEntry();
    channel.GetAlertHandler().PlayHangupSound();
    channel.SetStatus(State::kTerminated);
    return discard_event();
}

DisconnectingIncoming::DisconnectingIncoming(my_context ctx)
    : Base(ctx, fsm::kDisconnectingIncoming),
      text_(DisconnectText(Channel().GetTerminatingRequest())) {}

sc::result DisconnectingIncoming::react(const EvDisconnectingIncomingEntry&) {
    LocalCallChannel& channel = Channel();
    channel.DoDisconnectingIncomingEntry();
    if (channel.WasConnected()) channel.GetAlertHandler().PlayHangupSound();
    channel.SetStatus(State::kTerminated);
    return discard_event();
}

}  // namespace mdl
