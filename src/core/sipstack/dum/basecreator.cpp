#include "sipstack/dum/basecreator.h"

#include "sipstack/dum/masterprofile.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"

namespace sip {

std::unique_ptr<SipMessage> BaseCreator::makeInitialRequest(const NameAddr& target,
                                                            MethodTypes method,
                                                            const UserProfile& profile,
                                                            const MasterProfile& master) {
    auto request = std::make_unique<SipMessage>();
    request->header(h_RequestLine) = RequestLine(method, target.uri());
    Via via;
    via.transport() = target.uri().scheme() == "sips" ? "TLS" : "TCP";
    request->header(h_Vias).push_back(via);
    request->header(h_MaxForwards).value() = 70;
    request->header(h_To) = target;
    request->header(h_From) = profile.getDefaultFrom();
    request->header(h_From).param(p_tag) = Helper::computeTag();
    request->header(h_CallId).value() = Helper::computeCallId();
    request->header(h_CSeq).sequence() = 1;
    request->header(h_CSeq).setMethod(method);
    if (method != CANCEL && method != ACK) {
        addContact(*request, profile);
        addCapabilities(*request, profile, master);
    }
    return request;
}

void BaseCreator::addContact(SipMessage& request, const UserProfile& profile) {
    if (profile.gruuEnabled() && profile.hasPublicGruu()) {
        request.header(h_Contacts).push_back(NameAddr(profile.getPublicGruu()));
        return;
    }
    Uri contact;
    // A profile without a From (the master profile answering a call) still gives a SIP URI.
    const std::string& scheme = profile.getDefaultFrom().uri().scheme();
    contact.scheme() = scheme.empty() ? "sip" : scheme;
    contact.user() = profile.getDefaultFrom().uri().user();
    if (profile.clientOutboundEnabled()) {
        // RFC 5626 4.3: requests and responses in the dialog come back over the flow.
        contact.param(p_ob);
    }
    request.header(h_Contacts).push_back(NameAddr(contact));
}

void BaseCreator::addCapabilities(SipMessage& request, const UserProfile& profile,
                                  const MasterProfile& master) {
    if (profile.hasUserAgent()) {
        request.header(h_UserAgent).value() = profile.getUserAgent();
    }
    for (const Token& tag : master.getSupportedOptionTags()) {
        request.header(h_Supporteds).push_back(tag);
    }
    for (const Token& method : master.getAllowedMethods()) {
        request.header(h_Allows).push_back(method);
    }
}

}  // namespace sip
