#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace mdl {
class Contact;
class HttpVcardFetcher;
class IContact;
class IHttpAccount;
class ILocalCallChannel;
class IRemoteSettings;
class IRemoteSettingsManager;
class ISettingsManager;
class ISmsManager;
class IUserAccount;
struct ContactInfo;
struct RemoteSettingsAction;
namespace labels {
class IPhoneLabelManager;
}
}  // namespace mdl

namespace gui {

class SmsFrameManager;

// Tells a colleague that somebody called: fills the user's call-information templates with the
// caller's name, number, card details and the time of the call, and hands the result to the
// user's mail program as a "mailto:" link or to an SMS window of its own window manager. A
// recipient whose card is not at hand yet gets the message once the card has arrived. Asks the
// server's card service after every configuration update whether it answers: that is
// `IsAvailable`. GUI thread only.
class InfoMessageManager {
public:
    // What the manager reaches of the signed-in account; each must outlive the manager.
    struct Services {
        // The fresh recipients learn their cards through its contact services.
        mdl::IUserAccount* account = nullptr;
        // The availability probe's credentials.
        mdl::IHttpAccount* http = nullptr;
        // The templates and "/server/address".
        mdl::ISettingsManager* settings = nullptr;
        // The domain and the user's display name; its updates start the probe.
        mdl::IRemoteSettingsManager* remoteSettings = nullptr;
        // The account's phone labels, which come with the sign-in; none (or null): numbers
        // with a label id are labelled by their kind.
        std::function<mdl::labels::IPhoneLabelManager*()> phoneLabels;
        mdl::ISmsManager* sms = nullptr;
        // The API ticket of the contact services.
        std::function<std::wstring()> contactTicket;
    };

    explicit InfoMessageManager(Services services);
    virtual ~InfoMessageManager();
    InfoMessageManager(const InfoMessageManager&) = delete;
    InfoMessageManager& operator=(const InfoMessageManager&) = delete;

    // An e-mail to `recipient` about `call`; a diversion of the call may name the recipient.
    void ComposeEmailForCall(std::shared_ptr<mdl::Contact> recipient,
                             std::shared_ptr<mdl::ILocalCallChannel> call);
    // An e-mail to a contact-list entry about `call`; diversions are not looked at.
    void ComposeEmailForContact(std::shared_ptr<mdl::Contact> recipient,
                                std::shared_ptr<mdl::ILocalCallChannel> call);
    void ComposeSmsForCall(std::shared_ptr<mdl::Contact> recipient,
                           std::shared_ptr<mdl::ILocalCallChannel> call);
    void ComposeSmsForContact(std::shared_ptr<mdl::Contact> recipient,
                              std::shared_ptr<mdl::ILocalCallChannel> call);

    // Whether the last probe of the card service was answered 200 or 404.
    bool IsAvailable() const { return available_; }
    // The windows of the SMS messages; null without an SMS service.
    SmsFrameManager* GetSmsFrameManager() const { return smsWindows_.get(); }

    // The address part of a "mailto:" link for a card's e-mail address: escaped so that it
    // stays one address, empty for a text that is no address.
    static std::wstring MailtoRecipient(const std::wstring& address);

    // One message being composed.
    struct IndividualContactTemplateInfo {
        enum Kind { kEmail = 0, kSms = 1 };

        Kind kind = kEmail;
        std::wstring callingName;
        std::wstring callingNumber;
        std::wstring callingTime;
        std::wstring callingDate;
        std::wstring recipientName;
        std::wstring contactInfo;
        // Held while the message waits for the target's card.
        boost::signals2::scoped_connection contactConnection;
        InfoMessageManager* manager = nullptr;
        std::shared_ptr<mdl::Contact> contact;

        void OnContactChanged();
    };

private:
    using Record = IndividualContactTemplateInfo;
    enum class Target { kRecipient, kFreshKeepingCard, kFresh };

    void Compose(Record::Kind kind, bool diversionRule, Target target,
                 std::shared_ptr<mdl::Contact> recipient,
                 const std::shared_ptr<mdl::ILocalCallChannel>& call);
    // True once the message has gone out; false while the target's card is missing.
    bool Complete(Record& record);
    void FillCallerInfo(Record& record, mdl::IContact& caller) const;
    std::wstring ContactInfoText(const mdl::ContactInfo& info) const;
    std::wstring BuildContactVcardUrl(const mdl::Contact& contact) const;
    std::wstring BuildVcardUrl(const std::wstring& id) const;
    std::wstring BuildEmailQuery(mdl::Contact& target, const Record& record) const;
    std::wstring BuildSmsText(const Record& record) const;
    std::wstring Fill(std::wstring text, const Record& record) const;
    std::wstring Template(const wchar_t* key, std::wstring (*fallback)()) const;
    std::shared_ptr<mdl::IRemoteSettings> Provisioned() const;
    void ProbeVcardService();
    void OnRemoteSettingsUpdated(const mdl::IRemoteSettings&, const mdl::IRemoteSettings&,
                                 mdl::RemoteSettingsAction*);
    void OnVcardProbeFinished(long status);
    void Forget(const Record* record);

    Services services_;
    std::shared_ptr<SmsFrameManager> smsWindows_;
    std::unique_ptr<mdl::HttpVcardFetcher> probe_;
    boost::signals2::scoped_connection probeFinished_;
    bool available_ = false;
    std::shared_ptr<boost::signals2::scoped_connection> remoteSettingsUpdated_;
    // The messages that wait for their target's card; each disconnects when it goes.
    std::vector<std::shared_ptr<Record>> waiting_;
};

}  // namespace gui
