#include "engine/core/remoteid.h"

#include <arpa/inet.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include "orliskutils/textconversion.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

// Host names compare without case and IPv6 literals have many spellings; the address keeps one.
std::string CanonicalHost(const std::string& host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        const std::string literal = host.substr(1, host.size() - 2);
        in6_addr address{};
        char text[INET6_ADDRSTRLEN] = {};
        if (inet_pton(AF_INET6, literal.c_str(), &address) == 1 &&
            inet_ntop(AF_INET6, &address, text, sizeof text) != nullptr) {
            return "[" + std::string(text) + "]";
        }
    }
    return boost::algorithm::to_lower_copy(host);
}

bool IsWithheld(const sip::SipMessage& message) {
    // "Privacy: user;id" reads as the token "user" with the parameter "id".
    std::set<std::string> tokens;
    if (message.exists(sip::h_Privacies)) {
        for (const sip::Token& token : message.header(sip::h_Privacies)) {
            tokens.insert(token.value());
            for (const sip::Parameter& parameter : token.getParameters()) {
                tokens.insert(parameter.name);
            }
        }
    } else {
        tokens.insert("none");
    }
    for (const std::string& token : tokens) {
        if (token != "none") return true;
    }
    return false;
}

bool SameParameters(const sip::Parameters& a, const sip::Parameters& b) {
    return std::equal(a.getParameters().begin(), a.getParameters().end(), b.getParameters().begin(),
                      b.getParameters().end(),
                      [](const sip::Parameter& x, const sip::Parameter& y) {
                          return x.name == y.name && x.value == y.value && x.quoted == y.quoted;
                      });
}

// Whether `text`, written from `written`, reads back with the same parts.
bool ReadsBackAs(const std::string& text, const sip::NameAddr& written) {
    sip::NameAddr read;
    try {
        read.parse(text);
    } catch (const sip::ParseException&) {
        return false;
    }
    const sip::Uri& a = read.uri();
    const sip::Uri& b = written.uri();
    return read.toString() == text && read.displayName() == written.displayName() &&
           read.isAllContacts() == written.isAllContacts() &&
           std::tie(a.scheme(), a.user(), a.password(), a.host(), a.opaque()) ==
               std::tie(b.scheme(), b.user(), b.password(), b.host(), b.opaque()) &&
           a.port() == b.port() && SameParameters(a, b) && SameParameters(read, written);
}

}  // namespace

RemoteId::RemoteId(const sip::NameAddr& nameAddr, bool anonymous) : anonymous_(anonymous) {
    SetFromNameAddr(nameAddr);
    ThrowIfEmpty();
}

RemoteId::RemoteId(const sip::SipMessage& message) { UpdateFromMessage(message); }

RemoteId::RemoteId(const sip::Uri& uri, const std::wstring& displayName) {
    sip::NameAddr nameAddr(uri);
    nameAddr.displayName() = orlisk::ToNarrowString(displayName);
    SetFromNameAddr(nameAddr);
}

RemoteId RemoteId::FromCaller(const sip::NameAddr& caller) {
    const sip::Uri& uri = caller.uri();
    const bool anonymous = boost::iequals(uri.user(), "anonymous") ||
                           boost::iequals(uri.host(), "anonymous.invalid") ||
                           boost::iequals(caller.displayName(), "anonymous");
    return RemoteId(caller, anonymous);
}

void RemoteId::SetFromNameAddr(const sip::NameAddr& nameAddr) {
    const std::wstring name = orlisk::Utf8ToWideString(nameAddr.displayName());
    if (!name.empty()) displayName_ = name;
    const sip::Uri& uri = nameAddr.uri();
    if (uri.scheme() == "tel" || uri.param(sip::p_user) == "phone") {
        phoneNumber_ = orlisk::Utf8ToWideString(uri.user());
    }
    if (!uri.host().empty()) {
        const std::string host = CanonicalHost(uri.host());
        address_ = orlisk::Utf8ToWideString(uri.user().empty() ? host : uri.user() + "@" + host);
    }
    // Header parameters such as a tag belong to the message, not to the party.
    sip::NameAddr party(uri);
    party.displayName() = nameAddr.displayName();
    KeepNameAddr(party);
}

sip::NameAddr RemoteId::GetNameAddr() const {
    if (unwritable_) return *unwritable_;
    // Only texts that read back are kept.
    return nameAddrText_.empty() ? sip::NameAddr() : sip::NameAddr(nameAddrText_);
}

void RemoteId::AddAddressFlag(const sip::ExtensionParameter& flag) {
    sip::NameAddr flagged = GetNameAddr();
    flagged.param(flag);
    KeepNameAddr(flagged);
}

void RemoteId::KeepNameAddr(const sip::NameAddr& nameAddr) {
    nameAddrText_ = nameAddr.toString();
    unwritable_.reset();
    if (!ReadsBackAs(nameAddrText_, nameAddr)) {
        nameAddrText_.clear();
        unwritable_ = std::make_shared<const sip::NameAddr>(nameAddr);
    }
}

// Compared by SIP equivalence and display name, as name-addresses are, not by text.
bool RemoteId::SameNameAddr(const RemoteId& other) const {
    if (!unwritable_ && !other.unwritable_ && nameAddrText_ == other.nameAddrText_) return true;
    const sip::NameAddr mine = GetNameAddr();
    const sip::NameAddr theirs = other.GetNameAddr();
    return mine == theirs && mine.displayName() == theirs.displayName();
}

void RemoteId::UpdateFromMessage(const sip::SipMessage& message) {
    if (asserted_) return;
    if (!anonymous_) anonymous_ = IsWithheld(message);
    if (message.exists(sip::h_PAssertedIdentities) &&
        !message.header(sip::h_PAssertedIdentities).empty()) {
        phoneNumber_.clear();
        address_.clear();
        displayName_.clear();
        for (const sip::NameAddr& asserted : message.header(sip::h_PAssertedIdentities)) {
            SetFromNameAddr(asserted);
        }
        asserted_ = true;
    } else {
        SetFromNameAddr(message.isRequest() ? message.header(sip::h_From)
                                            : message.header(sip::h_To));
    }
    ThrowIfEmpty();
}

const std::wstring& RemoteId::GetNumberOrAddress() const {
    return phoneNumber_.empty() ? address_ : phoneNumber_;
}

std::wstring RemoteId::GetDisplayString() const {
    if (!displayName_.empty()) return displayName_;
    if (!phoneNumber_.empty()) return phoneNumber_;
    if (!address_.empty()) return address_;
    return L"<error>";
}

bool RemoteId::operator==(const RemoteId& other) const {
    if (!phoneNumber_.empty() && phoneNumber_ == other.phoneNumber_) return true;
    return !address_.empty() && address_ == other.address_;
}

bool RemoteId::operator<(const RemoteId& other) const {
    return std::tie(phoneNumber_, address_, displayName_) <
           std::tie(other.phoneNumber_, other.address_, other.displayName_);
}

bool RemoteId::IsIdentical(const RemoteId& other) const {
    return phoneNumber_ == other.phoneNumber_ && address_ == other.address_ &&
           displayName_ == other.displayName_ && asserted_ == other.asserted_ &&
           SameNameAddr(other);
}

void RemoteId::ThrowIfEmpty() const {
    if (phoneNumber_.empty() && address_.empty()) {
        throw std::invalid_argument("RemoteId::RemoteId, phone number and id address empty!");
    }
}

}  // namespace mdl
