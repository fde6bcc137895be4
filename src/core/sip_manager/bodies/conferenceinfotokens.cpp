#include "sip_manager/bodies/conferenceinfotokens.h"

#include <functional>
#include <map>

#include "sip_manager/bodies/adhocconfevent.h"
#include "sip_manager/bodies/bodynamespaces.h"
#include "sip_manager/bodies/bodytext.h"
#include "sipstack/message/parseexception.h"
#include "xml/parseexception.h"
#include "xml/xmltoken.h"

namespace xml::conferenceinfo {
namespace {

using mdl::AdHocConfEndpoint;
using mdl::AdHocConfEvent;
using mdl::AdHocConfParticipant;
using Children =
    std::map<std::wstring, std::function<std::shared_ptr<SaxToken>(const SaxAttributes&)>>;

std::shared_ptr<SaxToken> TextToken(std::wstring& target) {
    return std::make_shared<XmlToken<std::wstring&>>(target);
}

// An element whose children are made by name (local name).
class ContainerElement : public SaxToken {
public:
    explicit ContainerElement(Children children) : children_(std::move(children)) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        const auto found = children_.find(name.localName);
        return found == children_.end() ? nullptr : found->second(attributes);
    }

private:
    Children children_;
};

// A count: an empty text is 0, a decimal number is taken, anything else changes nothing.
class CountElement : public SaxToken {
public:
    explicit CountElement(std::function<void(int)> set) : set_(std::move(set)) {}

    void SetValue(const std::wstring& value) override {
        if (value.empty()) {
            set_(0);
        } else if (const auto count = mdl::bodytext::ToInt32(value)) {
            set_(*count);
        }
    }

private:
    std::function<void(int)> set_;
};

class EndPointElement : public ContainerElement {
public:
    EndPointElement(const SaxAttributes& attributes, AdHocConfParticipant& user)
        : ContainerElement(Children{
              {L"status", [this](const SaxAttributes&) { return TextToken(endpoint_.status); }},
              {L"call-info", [this](const SaxAttributes&) { return CallInfo(); }}}),
          user_(user) {
        endpoint_.entity = attributes.GetValueOrEmpty(L"entity");
    }

    void End() override { user_.endpoints.push_back(endpoint_); }

private:
    std::shared_ptr<SaxToken> CallInfo() {
        const auto sip = [this](const SaxAttributes&) {
            return std::make_shared<ContainerElement>(Children{
                {L"call-id", [this](const SaxAttributes&) { return TextToken(endpoint_.callId); }},
                {L"from-tag",
                 [this](const SaxAttributes&) { return TextToken(endpoint_.fromTag); }},
                {L"to-tag", [this](const SaxAttributes&) { return TextToken(endpoint_.toTag); }}});
        };
        return std::make_shared<ContainerElement>(Children{{L"sip", sip}});
    }

    AdHocConfParticipant& user_;
    AdHocConfEndpoint endpoint_;
};

class UserElement : public ContainerElement {
public:
    UserElement(const SaxAttributes& attributes, AdHocConfEvent& event)
        : ContainerElement(
              Children{{L"display-text",
                        [this](const SaxAttributes&) { return TextToken(user_.displayText); }},
                       {L"endpoint",
                        [this](const SaxAttributes& a) {
                            return std::make_shared<EndPointElement>(a, user_);
                        }}}),
          event_(event) {
        user_.entity = attributes.GetValueOrEmpty(L"entity");
    }

    void End() override { event_.AddUser(user_); }

private:
    AdHocConfEvent& event_;
    AdHocConfParticipant user_;
};

class ConferenceStateElement : public SaxToken {
public:
    explicit ConferenceStateElement(AdHocConfEvent& event) : event_(event) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.localName == L"user-count") {
            return std::make_shared<CountElement>([this](int n) { event_.SetUserCount(n); });
        }
        if (name.Is(mdl::bodyns::kVendorConferenceInfo, L"recording-state")) {
            return std::make_shared<XmlToken<std::wstring>>(
                [this](const std::wstring& state) { event_.SetRecordingState(state); });
        }
        return nullptr;
    }

private:
    AdHocConfEvent& event_;
};

class ConferenceInfoElement : public ContainerElement {
public:
    explicit ConferenceInfoElement(AdHocConfEvent& event)
        : ContainerElement(
              Children{{L"conference-description",
                        [&event](const SaxAttributes&) { return Description(event); }},
                       {L"conference-state",
                        [&event](const SaxAttributes&) {
                            return std::make_shared<ConferenceStateElement>(event);
                        }},
                       {L"users", [&event](const SaxAttributes&) { return Users(event); }}}) {}

private:
    static std::shared_ptr<SaxToken> Description(AdHocConfEvent& event) {
        const auto count = [&event](const SaxAttributes&) {
            return std::make_shared<CountElement>(
                [&event](int n) { event.SetMaximumUserCount(n); });
        };
        return std::make_shared<ContainerElement>(Children{{L"maximum-user-count", count}});
    }
    static std::shared_ptr<SaxToken> Users(AdHocConfEvent& event) {
        const auto user = [&event](const SaxAttributes& a) {
            return std::make_shared<UserElement>(a, event);
        };
        return std::make_shared<ContainerElement>(Children{{L"user", user}});
    }
};

void ReadRootAttributes(const SaxAttributes& attributes, AdHocConfEvent& event) {
    try {
        event.SetEntity(mdl::bodytext::ToUri(attributes.GetValueOrEmpty(L"entity")));
    } catch (const sip::ParseException&) {
        throw XMLSAX::ParseException("Invalid uri");
    }
    const std::wstring version = attributes.GetValueOrEmpty(L"version");
    if (version.empty()) {
        event.SetVersion(0);
    } else if (const auto number = mdl::bodytext::ToInt32(version)) {
        event.SetVersion(*number);
    }
}

}  // namespace

std::shared_ptr<SaxToken> XmlDocumentToken::CreateChild(const SaxName& name,
                                                        const SaxAttributes& attributes) {
    if (name.localName != L"conference-info") return nullptr;
    ReadRootAttributes(attributes, event_);
    return std::make_shared<ConferenceInfoElement>(event_);
}

}  // namespace xml::conferenceinfo
