/*
 * Downloads, parses and keeps phone labels. FetchLabels sends a request object that stays in the
 * manager's list until its reply arrives; the request hands the body to ParseXml, which stores a
 * readable document in the settings. Nested SAX tokens walk down from the root to the two texts of
 * a label and fill one list, owned by ParseXml, by reference. GetLabels loads labels_ from the
 * stored document on first use, or from built-in defaults, and FindLabel searches that list.
 */
#include "engine/remotesettings/phonelabelmanager.h"

#include "engine/core/isettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/remotesettings/fetchlabelsrequest.h"
#include "engine/remotesettings/phonelabel.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iapiaccess.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"
#include "xml/xmltoken.h"

namespace mdl::labels {

namespace {

orlisk::LogChannel g_channel(L"engine");

// One <phoneLabels>: a label once both texts are there.
class XmlLabel final : public SaxToken {
public:
    explicit XmlLabel(IPhoneLabelManager::Labels& labels) : labels_(labels) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        // The text tokens get references to the members, which End then reads.
        if (name.localName == L"labelValue")
            return std::make_shared<XmlToken<std::wstring&>>(value_);
        if (name.localName == L"labelName") return std::make_shared<XmlToken<std::wstring&>>(name_);
        return nullptr;
    }
    void End() override {
        if (!value_.empty() && !name_.empty())
            labels_.push_back(std::make_shared<PhoneLabel>(value_, name_));
    }

private:
    IPhoneLabelManager::Labels& labels_;
    std::wstring value_;
    std::wstring name_;
};

// The content of the root: makes a new XmlLabel for each <phoneLabels>, so the texts of one label
// cannot mix with those of the next.
class XmlLabels final : public SaxToken {
public:
    explicit XmlLabels(IPhoneLabelManager::Labels& labels) : labels_(labels) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.localName != L"phoneLabels") return nullptr;
        return std::make_shared<XmlLabel>(labels_);
    }

private:
    IPhoneLabelManager::Labels& labels_;
};

// The document level: gives a token only for the root <phone_labels>.
class XmlLabelDocument final : public SaxToken {
public:
    explicit XmlLabelDocument(IPhoneLabelManager::Labels& labels) : labels_(labels) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.localName != L"phone_labels") return nullptr;
        return std::make_shared<XmlLabels>(labels_);
    }

private:
    IPhoneLabelManager::Labels& labels_;
};

}  // namespace

PhoneLabelManager::PhoneLabelManager(ISettingsManager& settings, std::weak_ptr<IHttpManager> http,
                                     std::weak_ptr<qmxapi::IApiAccess> access,
                                     IUserTicketManager* tickets)
    : settings_(settings),
      access_(std::move(access)),
      queue_(qmxapi::MakeApiRequestQueue(std::move(http), tickets)) {}

PhoneLabelManager::~PhoneLabelManager() = default;

IPhoneLabelManager::Connection PhoneLabelManager::FetchLabels(const std::wstring& locale,
                                                              FetchSlot slot) {
    const auto access = access_.lock();
    // The access is held weakly. Once it is gone nothing is sent, the slot is not called and the
    // caller gets an empty connection.
    if (!access) return {};
    orlisk::UrlQuery query(access->GetServerAddress() + L"/api/personal_contacts/phone_labels/" +
                           orlisk::UrlEscape(access->GetDomain(), true));
    // An empty locale is sent as "en".
    query.AddParameter(L"locale", orlisk::UrlEscape(locale.empty() ? L"en" : locale, true));
    auto request = std::make_shared<FetchLabelsRequest>(*this, query.ToString());
    // Listed before it is sent, because the list keeps the request alive until OnCompleted removes
    // it.
    AddRequest(request);
    // Connected before Execute, so that even a reply delivered at once would reach the slot.
    Connection connection = request->Connect(std::move(slot));
    request->Execute();
    // Dropping this scoped connection only detaches the slot; the request still runs and its reply
    // is still stored.
    return connection;
}

IPhoneLabelManager::Labels PhoneLabelManager::ParseXml(const std::string& utf8Document,
                                                       bool store) {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"xml:" << utf8Document;
    Labels labels;
    try {
        ParseSaxDocument(L"PhoneLabelManager::ParseXml", utf8Document,
                         std::make_shared<XmlLabelDocument>(labels));
    } catch (const XMLSAX::ParseException&) {
        return labels;  // logged by the parser; nothing is stored
    } catch (const XMLSAX::InternalException&) {
        // Here the labels read so far are dropped too, unlike after a parse error.
        return {};
    }
    if (store) {
        SettingsChangeSet change(settings_, 1);
        // The document itself is stored, not the labels, so GetLabels can read it back through
        // this same method.
        change.SetString(kSettingKey, orlisk::Utf8ToWideString(utf8Document));
    }
    return labels;
}

const IPhoneLabelManager::Labels& PhoneLabelManager::GetLabels() {
    // The list is not empty after the first call, since the defaults supply eight labels, so the
    // setting is parsed only once.
    if (!labels_.empty()) return labels_;
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"Reading phone labels from settings";
    // The text comes from the setting itself and is not written back. Without a setting, the empty
    // root yields no labels and the defaults follow.
    labels_ = ParseXml(
        orlisk::ToNarrowString(settings_.GetString(kSettingKey, L"<phone_labels></phone_labels>")),
        false);
    if (labels_.empty()) labels_ = GetDefaultLabels();
    return labels_;
}

// Compares the value exactly: among the defaults "WORK" finds the label named "Work", while "work"
// finds none and gives null.
std::shared_ptr<IPhoneLabel> PhoneLabelManager::FindLabel(const std::wstring& value) {
    for (const auto& label : GetLabels()) {
        if (label->GetValue() == value) return label;
    }
    return nullptr;
}

IPhoneLabelManager::Labels PhoneLabelManager::GetDefaultLabels() {
    ORLISK_LOG(g_channel, orlisk::sev::warning)
        << L"Generating default phone labels, not able to fetch phone labels from server";
    // Each pair is value, then name, the order the PhoneLabel constructor takes.
    static const std::pair<const wchar_t*, const wchar_t*> kDefaults[] = {
        {L"HOME", L"Home"},   {L"WORK", L"Work"},         {L"MOBILE", L"Mobile"},
        {L"MAIN", L"Main"},   {L"WORK_FAX", L"Work fax"}, {L"HOME_FAX", L"Home fax"},
        {L"PAGER", L"Pager"}, {L"OTHER", L"Other"}};
    Labels labels;
    for (const auto& [value, name] : kDefaults)
        labels.push_back(std::make_shared<PhoneLabel>(value, name));
    return labels;
}

}  // namespace mdl::labels
