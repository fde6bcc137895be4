/*
 * Fills a RemoteSettings::Values from the configuration document while a SAX parser walks through
 * it. A token stands for an open element: containers look a child's name up in a list and call the
 * matching factory, leaves hand their text to a sink, and some factories act on the start tag's
 * attributes alone. The factories are closures that hold references into the one Values object, so
 * it must stay in place until parsing ends. Values are stored as the elements are met, not
 * collected and committed at the end. Number and comma list errors are thrown from inside the
 * sinks and reach the caller as a SettingsException raised by the read method at the bottom.
 */
#include "engine/remotesettings/remotesettingshandler.h"

#include <boost/throw_exception.hpp>
#include <charconv>
#include <functional>
#include <locale>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/remotesettings/settingsexception.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "xml/parsesaxdocument.h"

namespace mdl {

namespace {

orlisk::LogChannel g_remoteSettingsHandlerChannel(L"engine");

using Values = RemoteSettings::Values;
using TokenPtr = std::shared_ptr<SaxToken>;
using Factory = std::function<TokenPtr(const SaxAttributes&)>;
using Children = std::vector<std::pair<std::wstring, Factory>>;
using TextSink = std::function<void(const std::wstring&)>;

// A value the document must give as a number is not one; fails the whole document.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A decimal 32-bit integer with an optional sign and nothing else.
std::optional<int> ParseInt32(const std::wstring& text) {
    // The text is narrowed first because from_chars works on char. It skips no white space and
    // ignores the locale, so " 5" and an empty text give no value, while "+42" gives 42 and "+-4"
    // gives none.
    std::string narrow;
    for (wchar_t c : text) {
        // This test must come before the cast: cutting a wide character down to a char could turn
        // it into a digit, as U+0130 would become 0x30, the character "0".
        if (c > 0x7f) return std::nullopt;
        narrow.push_back(static_cast<char>(c));
    }
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // One sign at most: from_chars takes "-" itself, a "+" is skipped here.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-')) return std::nullopt;
    }
    int value = 0;
    const auto result = std::from_chars(first, last, value);
    // Both tests are needed: the error code catches empty text and overflow such as "2147483648",
    // the end pointer catches trailing characters, as in "12a", where from_chars succeeds with 12
    // and stops at the "a".
    if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return value;
}

// For numbers the document may leave out but not get wrong: the throw ends the parse, and empty
// text counts as wrong too.
int StrictInt32(const std::wstring& text) {
    if (auto value = ParseInt32(text)) return *value;
    throw ConversionError("not a number");
}

// Case and spaces count: "True", "1", " true" and an empty text are all false.
bool ExactTrue(const std::wstring& text) { return text == L"true"; }

// Splits a comma list: double quotes group (and are removed), a backslash escapes a backslash,
// a quote, a comma or "n" (a line feed); any other escape fails the document. Items keep their
// spaces; empty items stay.
std::vector<std::wstring> SplitEscapedList(const std::wstring& text) {
    // The list starts with one item, so an empty text yields one empty item, not none; callers
    // test for empty text first. As an example, a,"b,c",d\,e gives the three items a then b,c then
    // d,e.
    std::vector<std::wstring> items(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // Escapes are handled before quotes and commas, so they work inside quotes as well, and an
        // escaped quote does not switch the quoting.
        if (c == L'\\') {
            if (++i == text.size()) throw ConversionError("comma list ends in an escape");
            const wchar_t next = text[i];
            if (next == L'n') {
                items.back().push_back(L'\n');
            } else if (next == L'\\' || next == L'"' || next == L',') {
                items.back().push_back(next);
            } else {
                throw ConversionError("comma list has an unknown escape");
            }
        } else if (c == L'"') {
            // Quotes may open in the middle of an item, since they just switch the meaning of
            // commas: a"b,c" is the single item ab,c.
            quoted = !quoted;
        } else if (c == L',' && !quoted) {
            items.emplace_back();
        } else {
            items.back().push_back(c);
        }
    }
    return items;
}

// An element whose text goes to a sink; its children are skipped.
class LeafToken : public SaxToken {
public:
    explicit LeafToken(TextSink sink) : sink_(std::move(sink)) {}
    void SetValue(const std::wstring& value) override { sink_(value); }

private:
    TextSink sink_;
};

// An element with listed children, tested in order; its own text, when it matters, goes to a
// sink.
class ContainerToken : public SaxToken {
public:
    explicit ContainerToken(Children children, TextSink sink = {})
        : children_(std::move(children)), sink_(std::move(sink)) {}

    // The name is compared exactly, as qualified in the document. The factory runs right here, at
    // the child's start tag, which is what lets attribute-based factories do their work before any
    // content is read. An element that is not listed gets a null token and raises no error here.
    TokenPtr CreateChild(const SaxName& name, const SaxAttributes& attributes) override {
        for (const auto& [childName, factory] : children_) {
            if (name.qualifiedName == childName) return factory(attributes);
        }
        return nullptr;
    }
    void SetValue(const std::wstring& value) override {
        // Containers without text of interest are built with an empty sink, and calling an empty
        // std::function would throw.
        if (sink_) sink_(value);
    }

private:
    Children children_;
    TextSink sink_;
};

// The sink is copied into each new token, so one factory can serve an element that occurs several
// times.
Factory Leaf(TextSink sink) {
    return [sink = std::move(sink)](const SaxAttributes&) {
        return std::make_shared<LeafToken>(sink);
    };
}

// Takes a function that makes the child list, not the list itself, so nested lists are built when
// their element opens and not all at once up front.
Factory Container(std::function<Children()> children, TextSink sink = {}) {
    return [children = std::move(children), sink = std::move(sink)](const SaxAttributes&) {
        return std::make_shared<ContainerToken>(children(), sink);
    };
}

// Runs at the start tag; the element's content is skipped.
Factory AtStart(std::function<void(const SaxAttributes&)> action) {
    // The action finishes before the token is returned; the plain SaxToken is there just to stand
    // for the element, with no sink attached.
    return [action = std::move(action)](const SaxAttributes& attributes) {
        action(attributes);
        return std::make_shared<SaxToken>();
    };
}

// Keeps a reference to the target. A repeated element overwrites the earlier text, and an empty
// text is stored as an empty string, which is not the same as unset.
Factory Text(std::optional<std::wstring>& target) {
    return Leaf([&target](const std::wstring& value) { target = value; });
}

// The conversion comes before the assignment, so a bad number throws without touching the target.
Factory Strict(std::optional<int>& target) {
    return Leaf([&target](const std::wstring& value) { target = StrictInt32(value); });
}

// A number that leaves the value as it was when the text is none; `adjust` may refuse it.
Factory Lenient(std::optional<int>& target, std::function<std::optional<int>(int)> adjust = {}) {
    // The result of `adjust` is assigned as it is, so returning an empty optional would clear the
    // target; to refuse a number, `adjust` has to hand back the current value.
    return Leaf([&target, adjust = std::move(adjust)](const std::wstring& value) {
        if (auto number = ParseInt32(value)) target = adjust ? adjust(*number) : number;
    });
}

// A view flag: exact true of the start tag's `enabled`.
Factory EnabledFlag(std::optional<bool>& target) {
    // An element without the attribute stores false instead of leaving the flag unset, so a
    // getter's default no longer applies.
    return AtStart(
        [&target](const SaxAttributes& a) { target = ExactTrue(a.GetValueOrEmpty(L"enabled")); });
}

// Built in two steps: the start tag gives the id, default mark and availability, the text gives
// the name and adds the finished record to the list. The default id is stored at the start tag
// already, and a later activity marked as default replaces it.
class ActivityToken : public SaxToken {
public:
    ActivityToken(Values& values, const SaxAttributes& attributes) : values_(values) {
        activity_.id = attributes.GetValueOrEmpty(L"id");
        activity_.isDefault = ExactTrue(attributes.GetValueOrEmpty(L"default"));
        if (activity_.isDefault) values_.defaultActivity = activity_.id;
        // A missing or malformed number becomes -1; entries made from the comma list form get 0
        // instead.
        activity_.availability = ParseInt32(attributes.GetValueOrEmpty(L"available")).value_or(-1);
    }
    void SetValue(const std::wstring& value) override {
        activity_.name = value;
        values_.activities.push_back(activity_);
    }

private:
    Values& values_;
    ActivityInfo activity_;
};

// Works in the same two steps as the activity token: attributes first, then the text completes the
// record and appends it. The last role marked as default sets the default id.
class RoleToken : public SaxToken {
public:
    RoleToken(Values& values, const SaxAttributes& attributes) : values_(values) {
        role_.id = attributes.GetValueOrEmpty(L"id");
        role_.isDefault = ExactTrue(attributes.GetValueOrEmpty(L"default"));
        if (role_.isDefault) values_.defaultRole = role_.id;
    }
    void SetValue(const std::wstring& value) override {
        role_.name = value;
        values_.roles.push_back(role_);
    }

private:
    Values& values_;
    RoleInfo role_;
};

// The first field of an id wins; a field without id is dropped.
class FieldToken : public ContainerToken {
public:
    // The sinks capture `this` before field_ is constructed, which works because they run later,
    // during parsing. The token must stay at its address for that reason; make_shared builds it in
    // place.
    explicit FieldToken(Values& values)
        : ContainerToken({{L"id", Leaf([this](const std::wstring& v) { field_.id = v; })},
                          {L"label", Leaf([this](const std::wstring& v) { field_.label = v; })}}),
          values_(values) {}
    void End() override {
        // Storing waits for the end tag, so id and label may come in either order. A field with id
        // "x" and no label gets the label "x"; emplace leaves an existing entry alone.
        if (field_.id.empty()) return;
        if (field_.label.empty()) field_.label = field_.id;
        values_.fields.emplace(field_.id, field_);
    }

private:
    Values& values_;
    FieldInfo field_;
};

// A feature is stored when its `enabled` ends, as it stands then; a later one of the same name
// replaces it.
class FeatureToken : public ContainerToken {
public:
    // Child order matters here, unlike for fields: with name, value, enabled the stored copy has
    // the value, with name, enabled, value it does not.
    explicit FeatureToken(Values& values)
        : ContainerToken({{L"name", Leaf([this](const std::wstring& v) { feature_.name = v; })},
                          {L"enabled", Leaf([this](const std::wstring& v) { OnEnabled(v); })},
                          {L"value", Leaf([this](const std::wstring& v) { feature_.value = v; })}}),
          values_(values) {}

private:
    void OnEnabled(const std::wstring& value) {
        feature_.enabled = ExactTrue(value);
        // The map holds a copy, so later changes to feature_ do not reach it. Without a name at
        // this point nothing is stored.
        if (!feature_.name.empty()) values_.features[feature_.name] = feature_;
    }

    Values& values_;
    FeatureInfo feature_;
};

template <typename T>
Factory Record(Values& values) {
    // Picks the constructor at compile time: activity and role tokens take the start tag's
    // attributes, field and feature tokens take just the values.
    return [&values](const SaxAttributes& attributes) -> TokenPtr {
        if constexpr (std::is_constructible_v<T, Values&, const SaxAttributes&>) {
            return std::make_shared<T>(values, attributes);
        } else {
            return std::make_shared<T>(values);
        }
    };
}

// Accepts two forms that feed the same list: `activity` child elements, or a comma list as the
// element's own text. The text "a,b" adds two entries, each using its item text twice, and sets no
// default activity.
Factory Activities(Values& v) {
    return Container(
        [&v] {
            return Children{{L"activity", Record<ActivityToken>(v)}};
        },
        [&v](const std::wstring& text) {
            // Without this return an empty text would add one blank entry, because the split never
            // gives fewer than one item.
            if (text.empty()) return;
            for (const auto& item : SplitEscapedList(text)) {
                v.activities.push_back(ActivityInfo{item, 0, false, item});
            }
        });
}

// Takes the same two forms as the activities; roles from the comma list are not marked as default
// and leave the default role as it was.
Factory Roles(Values& v) {
    return Container(
        [&v] {
            return Children{{L"role", Record<RoleToken>(v)}};
        },
        [&v](const std::wstring& text) {
            if (text.empty()) return;
            for (const auto& item : SplitEscapedList(text))
                v.roles.push_back(RoleInfo{item, false, item});
        });
}

Factory Codecs(Values& v) {
    auto codec = AtStart([&v](const SaxAttributes& a) {
        std::wstring name = a.GetValueOrEmpty(L"name");
        // A default-built locale copies the global one, so lowering follows the process's locale.
        // Names differing just in case, such as "PCMU" and "pcmu", then fall together in the set.
        const std::locale locale;
        for (auto& c : name) c = std::tolower(c, locale);
        v.codecs.insert(name);
    });
    // The `codec` factory is captured by value because the list function outlives this call.
    return Container(
        [codec] {
            return Children{{L"codec", codec}};
        },
        [&v](const std::wstring& text) {
            if (text.empty()) return;
            for (const auto& item : SplitEscapedList(text)) v.codecs.insert(item);
        });
}

Factory EmergencyWarning(Values& v) {
    return [&v](const SaxAttributes& a) -> TokenPtr {
        const std::wstring enabled = a.GetValueOrEmpty(L"enabled");
        // A missing or empty attribute means on: "" and "true" enable the warning, while "1" or
        // "false" disable it. The flag is set at the start tag, apart from the text.
        v.emergencyWarning.enabled = enabled.empty() || ExactTrue(enabled);
        return std::make_shared<LeafToken>(
            [&v](const std::wstring& text) { v.emergencyWarning.text = text; });
    };
}

Factory UserSettings(Values& v) {
    return Container([&v] {
        return Children{
            {L"display-name", Text(v.displayName)},
            {L"user-id", Text(v.userId)},
            {L"user-password", Text(v.userPassword)},
            {L"activities", Activities(v)},
            {L"roles", Roles(v)},
            {L"fields", Container([&v] {
                 return Children{{L"field", Record<FieldToken>(v)}};
             })},
            {L"locale", Container([&v] {
                 return Children{{L"country", Text(v.country)},
                                 {L"language", Text(v.language)},
                                 {L"variant", Text(v.variant)}};
             })},
            {L"outbound-line", Container([&v] {
                 // A line is added for each such element in document order, even when attributes
                 // are missing, which leaves those parts empty.
                 return Children{{L"line", AtStart([&v](const SaxAttributes& a) {
                                      v.outboundLines.push_back(
                                          {a.GetValueOrEmpty(L"service"),
                                           a.GetValueOrEmpty(L"phonenumber"),
                                           a.GetValueOrEmpty(L"description")});
                                  })}};
             })},
            {L"features", Container([&v] {
                 return Children{{L"feature", Record<FeatureToken>(v)}};
             })},
            {L"answerplaces", Container([&v] {
                 return Children{{L"answerplace", AtStart([&v](const SaxAttributes& a) {
                                      v.answerPlaces.push_back({a.GetValueOrEmpty(L"type"),
                                                                a.GetValueOrEmpty(L"label"),
                                                                a.GetValueOrEmpty(L"uri")});
                                  })}};
             })},
            {L"exchange-settings", Container([&v] {
                 // Malformed numbers in this group leave the setting as it was, and low ones are
                 // raised to a minimum: a period of 30 is stored as 60.
                 return Children{
                     {L"userid", Text(v.exchangeUserId)},
                     {L"url", Text(v.exchangeUrl)},
                     {L"port", Lenient(v.exchangePort,
                                       [&v](int n) {
                                           // Hands back the present value for a number out of
                                           // range, so 70000 leaves the port unset or as an
                                           // earlier element set it.
                                           return n >= 2 && n <= 65535 ? std::optional(n)
                                                                       : v.exchangePort;
                                       })},
                     {L"period", Lenient(v.exchangePeriod,
                                         [](int n) { return std::optional(std::max(n, 60)); })},
                     {L"busy-threshold", Lenient(v.exchangeBusyThreshold, [](int n) {
                          // A threshold of 599 or less becomes 600; larger ones are stored as
                          // sent.
                          return std::optional(std::max(n, 600));
                      })}};
             })},
            {L"emergency-warning", EmergencyWarning(v)}};
    });
}

// The kind is used directly as an array index, so kAddressKindCount must not be passed.
Factory Address(Values& v, RemoteSettings::AddressKind kind) { return Text(v.addresses[kind]); }

Children ConfigurationChildren(Values& v) {
    using R = RemoteSettings;
    // A new address needs both an enumerator and a row here; the element name need not resemble
    // the enumerator, as "buddy-list-uri" for kFavoriteApiUrl shows. One malformed number in a
    // Strict row fails the whole document. Note that "publish-idle" is on for the exact text "1",
    // whereas the view flags want an `enabled` attribute of "true".
    return Children{
        {L"send-tos", Strict(v.sendTos)},
        {L"session-expires", Strict(v.sessionExpires)},
        {L"rtp-start-port", Strict(v.rtpStartPort)},
        {L"rtp-stop-port", Strict(v.rtpStopPort)},
        {L"subscription-expires", Strict(v.subscriptionExpires)},
        {L"registration-expires", Strict(v.registrationExpires)},
        {L"publish-expires", Strict(v.publishExpires)},
        {L"call-log-refresh", Strict(v.callLogRefresh)},
        {L"codecs", Codecs(v)},
        {L"acd-login-url", Address(v, R::kAcdLoginUrl)},
        {L"attendant-login-url", Address(v, R::kAttendantLoginUrl)},
        {L"contact-list-uri", Address(v, R::kContactListUri)},
        {L"call-list-uri", Address(v, R::kCallListUri)},
        {L"history-url", Address(v, R::kHistoryUrl)},
        {L"call-park-uri", Address(v, R::kParkUri)},
        {L"music-on-hold-uri", Address(v, R::kMusicOnHoldUri)},
        {L"recording-uri", Address(v, R::kRecordingUri)},
        {L"conference-factory-uri", Address(v, R::kConferenceFactoryUri)},
        {L"conference-setup-uri", Address(v, R::kConferenceSetupUri)},
        {L"edit-contacts-url", Address(v, R::kEditContactsUrl)},
        {L"self-provisioning-url", Address(v, R::kSelfProvisioningUrl)},
        {L"user-profile-url", Address(v, R::kUserProfileUrl)},
        {L"unified-messaging-url", Address(v, R::kUnifiedMessagingUrl)},
        {L"set-presence-url", Address(v, R::kSetPresenceUrl)},
        {L"book-conference-url", Address(v, R::kBookConferenceUrl)},
        {L"start-kolvex-url", Address(v, R::kStartKolvexUrl)},
        {L"call-routing-url", Address(v, R::kCallRoutingUrl)},
        {L"click-to-call-url", Address(v, R::kClickToCallUrl)},
        {L"send-sms-url", Address(v, R::kSendSmsUrl)},
        {L"nightmode-url", Address(v, R::kNightmodeUrl)},
        {L"upgrade-download-url", Address(v, R::kUpgradeDownloadUrl)},
        {L"publish-idle", Leaf([&v](const std::wstring& text) { v.publishIdle = text == L"1"; })},
        {L"publish-idle-threshold", Strict(v.publishIdleThreshold)},
        {L"acd-view", EnabledFlag(v.acdView)},
        {L"attendant-view", EnabledFlag(v.attendantView)},
        {L"header-answer-mode", EnabledFlag(v.headerAnswerMode)},
        {L"tickets-url", Address(v, R::kTicketApiUrl)},
        {L"comm-log-url", Address(v, R::kCommHistoryUrl)},
        {L"phone-labels-uri", Address(v, R::kPhoneLabelsApiUrl)},
        {L"personal-contacts-uri", Address(v, R::kPersonalContactApiUrl)},
        {L"buddy-list-uri", Address(v, R::kFavoriteApiUrl)},
        {L"presence-uri", Address(v, R::kPresenceApiUrl)},
        {L"timezone-uri", Address(v, R::kTimeZoneApiUrl)},
        {L"sms-character-limit", Leaf([&v](const std::wstring& text) {
             // Text that is not a number overwrites the limit with 140; without the element the
             // limit stays unset.
             v.smsCharacterLimit = ParseInt32(text).value_or(140);
         })},
        {L"kolvex-url", Text(v.kolvexUrl)},
        {L"legal-url", Text(v.legalUrl)},
        {L"privacy-url", Text(v.privacyUrl)}};
}

Factory UserInfo(Values& v) {
    using R = RemoteSettings;
    return Container([&v] {
        return Children{
            {L"user-settings", UserSettings(v)},
            {L"sip-server-settings", Container([&v] {
                 // These three share the address table with the service addresses, although they
                 // come from their own section.
                 return Children{{L"proxy", Address(v, R::kSipProxy)},
                                 {L"realm", Address(v, R::kSipRealm)},
                                 {L"domain", Address(v, R::kSipDomain)}};
             })},
            {L"configuration-settings", Container([&v] { return ConfigurationChildren(v); })},
            {L"security-settings", Container([&v] {
                 return Children{{L"tls-support", Text(v.tlsSupport)},
                                 {L"srtp-support", Text(v.srtpSupport)}};
             })},
            {L"widgets", Container([&v] {
                 return Children{{L"widget", AtStart([&v](const SaxAttributes& a) {
                                      std::wstring url = a.GetValueOrEmpty(L"url");
                                      // Widgets without an address are dropped; the others keep
                                      // document order, and duplicates stay.
                                      if (!url.empty()) v.widgets.push_back(std::move(url));
                                  })}};
             })},
            {L"configuration-expires", Lenient(v.configurationExpires)},
            {L"server-messages", Container([&v] {
                 return Children{{L"upgrade", Container([&v] {
                                      return Children{
                                          {L"recommended-version", Text(v.recommendedVersion)},
                                          {L"required-version", Text(v.requiredVersion)}};
                                  })}};
             })}};
    });
}

}  // namespace

void RemoteSettingsHandler::Read(const std::string& utf8Document) {
    // The outer container stands for the document itself, with `user-info` as the one child it
    // knows. Its factories refer to target_, which they fill during the call below.
    auto document = std::make_shared<ContainerToken>(Children{{L"user-info", UserInfo(target_)}});
    try {
        // The document carries the user's SIP credential: a failing one is not logged.
        ParseSaxDocument(L"RemoteSettings::parse", utf8Document, document, SaxDocumentLog::Omit);
    } catch (const std::exception& e) {
        // The conversion errors thrown above carry fixed texts, so they put none of the offending
        // value into the log.
        ORLISK_LOG(g_remoteSettingsHandlerChannel, orlisk::sev::warning)
            << "RemoteSettings::parse: " << e.what();
        // Callers see one exception type whatever went wrong; the cause goes to the log alone.
        // Values read before the failure remain in target_, since nothing is rolled back here.
        BOOST_THROW_EXCEPTION(SettingsException());
    }
}

}  // namespace mdl
