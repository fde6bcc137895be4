#include "engine/core/remoteid.h"

#include <arpa/inet.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>

#include <boost/algorithm/string/predicate.hpp>

#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/packeduri.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipchars.h"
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
    // Host names are ASCII (RFC 3261 25.1): no locale takes part.
    return sip::chars::ToLower(host);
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

// Whether `text`, written from `written`, reads back with the same parts.
bool ReadsBackAs(const std::string& text, const sip::NameAddr& written) {
    sip::NameAddr read;
    try {
        read.parse(text);
    } catch (const sip::ParseException&) {
        return false;
    }
    return read.toString() == text && read.displayName() == written.displayName() &&
           read.isAllContacts() == written.isAllContacts() &&
           PackedUri::SameParts(read.uri(), written.uri()) &&
           PackedUri::SameParameters(read, written);
}

// UTF-8 as wide text keeps it: bytes that start no valid sequence, and NUL, are left out.
std::string AsKept(std::string_view utf8) {
    return orlisk::ToNarrowString(orlisk::Utf8ToWideString(utf8));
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
    const std::string name = AsKept(nameAddr.displayName());
    if (!name.empty()) SetText(kName, name);
    const sip::Uri& uri = nameAddr.uri();
    if (uri.scheme() == "tel" || uri.param(sip::p_user) == "phone") {
        SetText(kNumber, AsKept(uri.user()));
    }
    if (!uri.host().empty()) {
        const std::string host = CanonicalHost(uri.host());
        SetText(kAddress, AsKept(uri.user().empty() ? host : uri.user() + "@" + host));
    }
    // Header parameters such as a tag belong to the message, not to the party.
    sip::NameAddr party(uri);
    party.displayName() = nameAddr.displayName();
    KeepNameAddr(party);
}

sip::NameAddr RemoteId::GetNameAddr() const {
    if (unwritable_) return *unwritable_;
    // Only texts that read back are kept.
    const std::string_view text = Text(kNameAddr);
    return text.empty() ? sip::NameAddr() : sip::NameAddr(text);
}

void RemoteId::AddAddressFlag(const sip::ExtensionParameter& flag) {
    sip::NameAddr flagged = GetNameAddr();
    flagged.param(flag);
    KeepNameAddr(flagged);
}

void RemoteId::KeepNameAddr(const sip::NameAddr& nameAddr) {
    const std::string text = nameAddr.toString();
    unwritable_.reset();
    if (ReadsBackAs(text, nameAddr)) {
        SetText(kNameAddr, text);
    } else {
        SetText(kNameAddr, {});
        unwritable_ = std::make_shared<const sip::NameAddr>(nameAddr);
    }
}

// Compared by SIP equivalence and display name, as name-addresses are, not by text.
bool RemoteId::SameNameAddr(const RemoteId& other) const {
    if (!unwritable_ && !other.unwritable_ && Text(kNameAddr) == other.Text(kNameAddr)) return true;
    const sip::NameAddr mine = GetNameAddr();
    const sip::NameAddr theirs = other.GetNameAddr();
    return mine == theirs && mine.displayName() == theirs.displayName();
}

void RemoteId::UpdateFromMessage(const sip::SipMessage& message) {
    if (asserted_) return;
    if (!anonymous_) anonymous_ = IsWithheld(message);
    if (message.exists(sip::h_PAssertedIdentities) &&
        !message.header(sip::h_PAssertedIdentities).empty()) {
        for (const Part part : {kNumber, kAddress, kName}) SetText(part, {});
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

std::wstring RemoteId::GetPhoneNumber() const { return Wide(kNumber); }

std::wstring RemoteId::GetAddress() const { return Wide(kAddress); }

// A peer's name is shown as it reads, whatever direction controls it carries.
std::wstring RemoteId::GetDisplayName() const {
    return orlisk::NeutraliseBidiControls(Wide(kName));
}

std::wstring RemoteId::GetNumberOrAddress() const {
    return Wide(Text(kNumber).empty() ? kAddress : kNumber);
}

std::wstring RemoteId::GetDisplayString() const {
    for (const Part part : {kName, kNumber, kAddress}) {
        if (!Text(part).empty()) return orlisk::NeutraliseBidiControls(Wide(part));
    }
    return L"<error>";
}

bool RemoteId::operator==(const RemoteId& other) const {
    for (const Part part : {kNumber, kAddress}) {
        if (!Text(part).empty() && Text(part) == other.Text(part)) return true;
    }
    return false;
}

// UTF-8 orders as the code points it encodes, so the wide texts' order is kept.
bool RemoteId::operator<(const RemoteId& other) const {
    return std::tuple(Text(kNumber), Text(kAddress), Text(kName)) <
           std::tuple(other.Text(kNumber), other.Text(kAddress), other.Text(kName));
}

bool RemoteId::IsIdentical(const RemoteId& other) const {
    return Text(kNumber) == other.Text(kNumber) && Text(kAddress) == other.Text(kAddress) &&
           Text(kName) == other.Text(kName) && asserted_ == other.asserted_ && SameNameAddr(other);
}

std::string_view RemoteId::Text(Part part) const {
    std::size_t begin = 0;
    for (int before = kNumber; before < part; ++before) begin += sizes_[before];
    const std::string_view texts = texts_;
    return part == kNameAddr ? texts.substr(begin) : texts.substr(begin, sizes_[part]);
}

std::wstring RemoteId::Wide(Part part) const { return orlisk::Utf8ToWideString(Text(part)); }

void RemoteId::SetText(Part part, std::string_view text) {
    std::string texts;
    texts.reserve(texts_.size() - Text(part).size() + text.size());
    for (int each = kNumber; each <= kNameAddr; ++each) {
        texts += each == part ? text : Text(static_cast<Part>(each));
    }
    texts_ = std::move(texts);
    if (part != kNameAddr) sizes_[part] = static_cast<std::uint32_t>(text.size());
}

void RemoteId::ThrowIfEmpty() const {
    if (Text(kNumber).empty() && Text(kAddress).empty()) {
        throw std::invalid_argument("RemoteId::RemoteId, phone number and id address empty!");
    }
}

}  // namespace mdl
