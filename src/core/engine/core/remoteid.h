#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sipstack/message/nameaddr.h"

namespace sip {
class SipMessage;
class Uri;
}  // namespace sip

namespace mdl {

// The identity of a remote party as calls, contacts and history exchange it: phone number, SIP
// address (user@host, no scheme, port or parameters), display name, the name-address they came
// from, and whether the identity is asserted (trusted; later messages no longer change it) or
// anonymous. A value type.
class RemoteId {
public:
    RemoteId() = default;
    // Copies never check the value: identities from server data may be empty and are still
    // copied around.
    RemoteId(const RemoteId&) = default;
    RemoteId& operator=(const RemoteId&) = default;
    // Both throw std::invalid_argument when the source yields neither number nor address.
    RemoteId(const sip::NameAddr& nameAddr, bool anonymous);
    explicit RemoteId(const sip::SipMessage& message);
    // Unchecked: `displayName` is carried over as the name-address's display name.
    RemoteId(const sip::Uri& uri, const std::wstring& displayName);

    // The identity of a caller as its request names it; anonymous when the caller withheld it
    // in the form RFC 3323 4.1.1.3 recommends ("Anonymous" <sip:anonymous@anonymous.invalid>).
    static RemoteId FromCaller(const sip::NameAddr& caller);

    // Fields the name-address does not supply keep their values.
    void SetFromNameAddr(const sip::NameAddr& nameAddr);
    // Takes the identity the message names (P-Asserted-Identity, else From of a request or To of
    // a response) unless this one is asserted; throws like the constructors.
    void UpdateFromMessage(const sip::SipMessage& message);
    void SetAsserted(bool asserted) { asserted_ = asserted; }

    // Made from the kept UTF-8 at each call.
    std::wstring GetPhoneNumber() const;
    std::wstring GetAddress() const;
    std::wstring GetDisplayName() const;
    std::wstring GetNumberOrAddress() const;
    // The display name, else the number, else the address, else "<error>".
    std::wstring GetDisplayString() const;
    // Read from the kept text at each call: a list of thousands of parties keeps only their texts.
    sip::NameAddr GetNameAddr() const;
    // Marks the party's name-address with a flag that requests to it must carry (a conference
    // focus as Refer-To "<uri>;isfocus"); the other name-address parameters stay dropped.
    void AddAddressFlag(const sip::ExtensionParameter& flag);
    bool IsAsserted() const { return asserted_; }
    bool IsAnonymous() const { return anonymous_; }

    // Same party: equal non-empty numbers, else equal non-empty addresses. Only this side's
    // fields choose the comparison, so it is not symmetric.
    bool operator==(const RemoteId& other) const;
    bool operator!=(const RemoteId& other) const { return !(*this == other); }
    // Number, then address, then display name: a strict weak ordering for map keys.
    bool operator<(const RemoteId& other) const;
    // Every field but the anonymous flag equal; tells whether a message changed an identity.
    bool IsIdentical(const RemoteId& other) const;

private:
    // The texts kept one after another in `texts_`, in this order; the name-address takes the rest.
    enum Part { kNumber, kAddress, kName, kNameAddr };

    void ThrowIfEmpty() const;
    void KeepNameAddr(const sip::NameAddr& nameAddr);
    bool SameNameAddr(const RemoteId& other) const;
    std::string_view Text(Part part) const;
    std::wstring Wide(Part part) const;
    void SetText(Part part, std::string_view text);

    // The number, address and display name as UTF-8 and the name-address as it is written (empty
    // for none), in one block: a list of thousands of parties keeps one small allocation each,
    // or none, instead of four.
    std::string texts_;
    std::array<std::uint32_t, kNameAddr> sizes_{};
    // One whose text does not read back as the same parts (parts set by hand that the parser
    // refuses or splits otherwise) is kept whole instead; shared by copies, never changed.
    std::shared_ptr<const sip::NameAddr> unwritable_;
    bool asserted_ = false;
    bool anonymous_ = false;
};

}  // namespace mdl
