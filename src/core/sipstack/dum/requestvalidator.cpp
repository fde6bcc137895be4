#include "sipstack/dum/requestvalidator.h"

#include "sipstack/dum/masterprofile.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipchars.h"
#include "sipstack/message/sipmessage.h"

namespace sip {

std::unique_ptr<SipMessage> RequestValidator::check(const SipMessage& request,
                                                    const MasterProfile& profile) {
    if (auto rejection = checkMethod(request, profile)) {
        return rejection;
    }
    if (auto rejection = checkScheme(request)) {
        return rejection;
    }
    if (auto rejection = checkRequire(request, profile)) {
        return rejection;
    }
    return checkBody(request, profile);
}

std::unique_ptr<SipMessage> RequestValidator::checkMethod(const SipMessage& request,
                                                          const MasterProfile& profile) {
    const MethodTypes method = request.method();
    if (method == ACK || method == CANCEL || profile.isMethodSupported(method)) {
        return nullptr;
    }
    return makeMethodNotAllowed(request, profile);
}

std::unique_ptr<SipMessage> RequestValidator::makeMethodNotAllowed(const SipMessage& request,
                                                                   const MasterProfile& profile) {
    auto response = Helper::makeResponse(request, 405);
    for (const Token& allowed : profile.getAllowedMethods()) {
        response->header(h_Allows).push_back(allowed);
    }
    return response;
}

std::unique_ptr<SipMessage> RequestValidator::checkScheme(const SipMessage& request) {
    const Uri& uri = request.header(h_RequestLine).uri();
    if (uri.isSip() || chars::IEquals(uri.scheme(), "tel")) {
        return nullptr;
    }
    return Helper::makeResponse(request, 416);
}

std::unique_ptr<SipMessage> RequestValidator::checkRequire(const SipMessage& request,
                                                           const MasterProfile& profile) {
    const MethodTypes method = request.method();
    if (method == ACK || method == CANCEL) {
        return nullptr;
    }
    std::unique_ptr<SipMessage> response;
    for (const Token& required : request.header(h_Requires)) {
        if (!profile.isOptionTagSupported(required.value())) {
            if (!response) {
                response = Helper::makeResponse(request, 420);
            }
            response->header(h_Unsupporteds).push_back(required);
        }
    }
    return response;
}

std::unique_ptr<SipMessage> RequestValidator::checkBody(const SipMessage& request,
                                                        const MasterProfile& profile) {
    const MethodTypes method = request.method();
    if (request.getBody().empty() || method == ACK || method == CANCEL) {
        return nullptr;
    }
    if (request.exists(h_ContentType) &&
        profile.isMimeTypeSupported(method, request.header(h_ContentType))) {
        return nullptr;
    }
    auto response = Helper::makeResponse(request, 415);
    for (const Mime& mime : profile.getSupportedMimeTypes(method)) {
        response->header(h_Accepts).push_back(mime);
    }
    return response;
}

}  // namespace sip
