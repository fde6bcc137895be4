#include "sipstack/dum/masterprofile.h"

#include <algorithm>

namespace sip {

MasterProfile::MasterProfile() : mAllowed{INVITE, ACK, CANCEL, BYE, OPTIONS} {
    addSupportedMimeType(INVITE, Mime("application", "sdp"));
}

std::vector<Token> MasterProfile::getAllowedMethods() const {
    std::vector<Token> tokens;
    for (MethodTypes method : mAllowed) {
        tokens.push_back(MakeToken(getMethodName(method)));
    }
    return tokens;
}

void MasterProfile::addSupportedOptionTag(const Token& tag) {
    if (!isOptionTagSupported(tag.value())) {
        mOptionTags.push_back(tag);
    }
}

void MasterProfile::addUndeclaredOptionTag(const Token& tag) {
    if (!isOptionTagSupported(tag.value())) {
        mUndeclaredOptionTags.push_back(tag);
    }
}

void MasterProfile::clearSupportedOptionTags() {
    mOptionTags.clear();
    mUndeclaredOptionTags.clear();
}

void MasterProfile::addAllowedEvent(const Token& event) {
    const bool known = std::any_of(mEvents.begin(), mEvents.end(),
                                   [&](const Token& t) { return t.value() == event.value(); });
    if (!known) {
        mEvents.push_back(event);
    }
}

bool MasterProfile::isOptionTagSupported(const std::string& tag) const {
    auto named = [&](const Token& t) { return t.value() == tag; };
    return std::any_of(mOptionTags.begin(), mOptionTags.end(), named) ||
           std::any_of(mUndeclaredOptionTags.begin(), mUndeclaredOptionTags.end(), named);
}

void MasterProfile::addSupportedMimeType(MethodTypes method, const Mime& mime) {
    if (!isMimeTypeSupported(method, mime)) {
        mMimeTypes[method].push_back(mime);
    }
}

bool MasterProfile::isMimeTypeSupported(MethodTypes method, const Mime& mime) const {
    auto it = mMimeTypes.find(method);
    if (it == mMimeTypes.end()) {
        return false;
    }
    return std::find(it->second.begin(), it->second.end(), mime) != it->second.end();
}

std::vector<Mime> MasterProfile::getSupportedMimeTypes(MethodTypes method) const {
    auto it = mMimeTypes.find(method);
    return it == mMimeTypes.end() ? std::vector<Mime>{} : it->second;
}

}  // namespace sip
