#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "sip_manager/bodies/getoptional.h"
#include "sipstack/message/uri.h"

namespace mdl {

// One tuple of a presence document (RFC 3863 section 4.1.2 with the RFC 5196 capabilities):
// basic status, device, supported features and contact. Optional members follow PidfData's
// getter rule. A value, copied into its document; copies share the contact, which is never
// changed in place (an absent URI would take as much room as a present one).
class PidfTuple {
public:
    enum Duplex { full = 0, half = 1, receiveOnly = 2, sendOnly = 3 };

    explicit PidfTuple(const std::wstring& id) : id_(id) {}

    std::wstring GetId() const { return id_; }
    void SetOpen(const bool& open) { open_ = open; }
    bool GetOpen(bool& open) const { return GetOptional(open_, open); }
    void SetDeviceId(const std::wstring& deviceId) { deviceId_ = deviceId; }
    bool GetDeviceId(std::wstring& deviceId) const { return GetOptional(deviceId_, deviceId); }
    void SetMessaging(const bool& messaging) { messaging_ = messaging; }
    bool GetMessaging(bool& messaging) const { return GetOptional(messaging_, messaging); }
    void SetSms(const bool& sms) { sms_ = sms; }
    bool GetSms(bool& sms) const { return GetOptional(sms_, sms); }
    // 0 full, 1 half, 2 receive-only, 3 send-only.
    void SetDuplex(const int& duplex) { duplex_ = duplex; }
    bool GetDuplex(int& duplex) const { return GetOptional(duplex_, duplex); }
    void SetAudio(const bool& audio) { audio_ = audio; }
    bool GetAudio(bool& audio) const { return GetOptional(audio_, audio); }
    void SetDescription(const std::wstring& description) { description_ = description; }
    bool GetDescription(std::wstring& description) const {
        return GetOptional(description_, description);
    }
    void SetContact(const sip::Uri& contact) {
        contact_ = std::make_shared<const sip::Uri>(contact);
    }
    bool GetContact(sip::Uri& contact) const {
        if (!contact_) return false;
        contact = *contact_;
        return true;
    }

    // The contacts compare as URIs.
    bool operator==(const PidfTuple& other) const {
        const auto fields = [](const PidfTuple& t) {
            return std::tie(t.id_, t.open_, t.deviceId_, t.messaging_, t.sms_, t.duplex_, t.audio_,
                            t.description_);
        };
        const bool sameContact =
            contact_ && other.contact_ ? *contact_ == *other.contact_ : contact_ == other.contact_;
        return fields(*this) == fields(other) && sameContact;
    }

private:
    std::wstring id_;
    std::optional<bool> open_;
    std::optional<std::wstring> deviceId_;
    std::optional<bool> messaging_;
    std::optional<bool> sms_;
    std::optional<int> duplex_;
    std::optional<bool> audio_;
    std::optional<std::wstring> description_;
    std::shared_ptr<const sip::Uri> contact_;
};

}  // namespace mdl
