#include "engine/core/transfertarget.h"

#include "sipstack/message/nameaddr.h"

namespace mdl {

namespace {

RemoteId Marked(const RemoteId& target, const char* parameter) {
    sip::NameAddr address = target.GetNameAddr();
    address.uri().param(sip::ExtensionParameter(parameter)) = "true";
    RemoteId marked = target;
    marked.SetFromNameAddr(address);
    return marked;
}

}  // namespace

RemoteId MarkTransferTarget(const RemoteId& target, bool diversionBypass, bool toVoicemail) {
    RemoteId marked = target;
    if (diversionBypass) marked = Marked(target, "diversion-bypass");
    if (toVoicemail) marked = Marked(target, "transfer-to-voicemail");
    return marked;
}

}  // namespace mdl
