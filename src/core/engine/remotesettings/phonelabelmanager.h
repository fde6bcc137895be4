#pragma once

#include <memory>
#include <string>

#include "engine/core/iphonelabelmanager.h"
#include "engine/rest/managerobject.h"

namespace mdl {
class IHttpManager;
class ISettingsManager;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::qmxapi {
class IApiAccess;
class IApiRequestQueue;
}  // namespace mdl::qmxapi

namespace mdl::labels {

// The account's phone labels over "{server}/api/personal_contacts/phone_labels/{domain}" with
// the query "locale" and the CONTACT ticket (added by its queue, only for the server's own
// origins). A 2xx reply that reads is kept in the setting "/configuration/phonelabels":
//   <phone_labels><phoneLabels><labelValue/><labelName/></phoneLabels>..</phone_labels>
// Built by the account, which it must not outlive; GUI thread.
class PhoneLabelManager final : public request::ManagerObject, public IPhoneLabelManager {
public:
    static constexpr const wchar_t* kSettingKey = L"/configuration/phonelabels";

    PhoneLabelManager(ISettingsManager& settings, std::weak_ptr<IHttpManager> http,
                      std::weak_ptr<qmxapi::IApiAccess> access, IUserTicketManager* tickets);
    ~PhoneLabelManager() override;

    Connection FetchLabels(const std::wstring& locale, FetchSlot slot) override;
    const Labels& GetLabels() override;
    std::shared_ptr<IPhoneLabel> FindLabel(const std::wstring& value) override;

    // The labels of a document (those before a parse error when it is not well-formed); with
    // `store`, a document that reads is kept in the setting.
    Labels ParseXml(const std::string& utf8Document, bool store);
    static Labels GetDefaultLabels();

    // Used by the requests.
    qmxapi::IApiRequestQueue& GetQueue() { return *queue_; }

private:
    ISettingsManager& settings_;
    std::weak_ptr<qmxapi::IApiAccess> access_;
    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    Labels labels_;
};

}  // namespace mdl::labels
