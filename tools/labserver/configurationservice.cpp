/*
 * Builds the XML configuration of an authenticated user from the seed, per-user overrides and
 * built-in defaults, and serves some small HTML pages. A configuration request passes through
 * Answer, which checks the version parameter, calls Authenticate, turns refused users away and
 * then has Document assemble the text with the help of Activities and CallWithChoices.
 * SetOverrides and SetDefaultContactListUri change what later documents say. mutex_ guards the
 * values they store, and Document copies these under the lock before it builds anything.
 */
#include "configurationservice.h"

#include <algorithm>

#include "crypto.h"
#include "xmltext.h"

namespace labserver {

namespace {

// The user named by a Basic Authorization header, as "userId" or "userId@domain".
const SeedUser* BasicUser(const HttpRequest& request, const Seed& seed) {
    const std::string header = request.Header("authorization");
    const std::string scheme = "Basic ";
    std::string decoded;
    // rfind with position 0 is a prefix test, and it runs first, so substr is reached only when
    // the scheme is there.
    if (header.rfind(scheme, 0) != 0 || !Base64Decode(header.substr(scheme.size()), decoded))
        return nullptr;
    // The first colon divides login and password, so a password may contain colons: "u1:a:b" is
    // login "u1" with password "a:b".
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) return nullptr;
    const SeedUser* user = seed.FindLogin(decoded.substr(0, colon));
    // An unknown login and a wrong password both give null, so callers answer them alike. The null
    // test must come first, as the comparison reads user->password.
    if (!user || !ConstantTimeEquals(user->password, decoded.substr(colon + 1))) return nullptr;
    return user;
}

}  // namespace

void ConfigurationService::AddRoutes(Router& router) {
    // Paths are regular expressions, so the dot is escaped to match only a dot.
    router.Add("GET", "/dialcraft/userinfo\\.xml",
               [this](const HttpRequest& request, const std::smatch&) { return Answer(request); });
    // Where the client sends a user whose password expired.
    router.Add("GET", "/forgot-pwd", [](const HttpRequest&, const std::smatch&) {
        return HttpResponse::Text(200,
                                  "<!DOCTYPE html>\n<html><head><title>Reset your password</title>"
                                  "</head><body><h1>Reset your password</h1><p>The lab resets no "
                                  "passwords.</p></body></html>\n",
                                  "text/html");
    });
    router.Add("GET", "/pages/([a-z-]+)",
               [](const HttpRequest&, const std::smatch& match) { return ServicePage(match[1]); });
    // The same pages for "user@domain" alone, as the server asks of its pages.
    router.Add("GET", "/pages/signed/([a-z-]+)",
               [this](const HttpRequest& request, const std::smatch& match) {
                   const std::string header = request.Header("authorization");
                   std::string decoded;
                   // This tests the form alone: for domain "d", "u1@d:pw" passes and "u1:pw" does
                   // not. BasicUser then checks the login and password, so both tests are needed.
                   const bool withDomain =
                       header.rfind("Basic ", 0) == 0 && Base64Decode(header.substr(6), decoded) &&
                       decoded.find("@" + seed_.domain + ":") != std::string::npos;
                   if (!withDomain || BasicUser(request, seed_) == nullptr)
                       return HttpResponse::BasicChallenge(seed_.domain);
                   return ServicePage(match[1]);
               });
}

HttpResponse ConfigurationService::ServicePage(const std::string& element) {
    const auto& known = ServicePageElements();
    // The name goes into the HTML unescaped, which works because only names from the fixed list
    // get past this test. The page script's own request for /pages/seen ends in this 404 too; the
    // script ignores the answer.
    if (std::find(known.begin(), known.end(), element) == known.end())
        return HttpResponse::Text(404, "no such page\n");
    return HttpResponse::Text(200,
                              "<!DOCTYPE html>\n<html><head><title>" + element +
                                  "</title></head><body><h1>" + element +
                                  "</h1><p>A service page of the lab.</p>"
                                  // What the page sees of the program's bridge comes back
                                  // as a request the journal keeps.
                                  "<script>fetch('/pages/seen?bridge=' + typeof "
                                  "window.OrliskDialcraft + '&version=' + "
                                  "encodeURIComponent(window.OrliskDialcraft ? "
                                  "OrliskDialcraft.getVersion() : ''));</script>"
                                  "</body></html>\n",
                              "text/html");
}

// ServicePage and Document share this list, so a name added here gets both a page and an entry in
// the configuration. Each name serves as an XML element and as a path segment, so it must fit the
// routes' pattern of lower-case letters and hyphens. The static is built once, on first use, and
// the reference stays valid afterwards.
const std::vector<std::string>& ConfigurationService::ServicePageElements() {
    static const std::vector<std::string> elements = {
        "unified-messaging-url", "book-conference-url",   "call-routing-url",
        "nightmode-url",         "self-provisioning-url", "user-profile-url"};
    return elements;
}

void ConfigurationService::SetDefaultContactListUri(std::string uri) {
    std::lock_guard lock(mutex_);
    defaultContactListUri_ = std::move(uri);
}

bool ConfigurationService::SetOverrides(const std::string& userId, Overrides overrides) {
    // An unknown user stores nothing and gives false. The lock is taken after this test because it
    // guards the overrides, not the seed.
    if (!seed_.FindUser(userId)) return false;
    std::lock_guard lock(mutex_);
    // The new set replaces the old one whole: a field set earlier and left out now returns to its
    // default.
    overrides_[userId] = std::move(overrides);
    return true;
}

const SeedUser* ConfigurationService::Authenticate(const HttpRequest& request) const {
    const std::string ticket = request.QueryValue("t");
    // A ticket that is present decides alone. If it leads to no user, the result is null even when
    // the request also carries a good Basic header.
    if (!ticket.empty()) return seed_.FindUser(tickets_.DeviceUser(ticket));
    return BasicUser(request, seed_);
}

// The roles calls may be placed with and the phones click-to-call may ring first; by default a
// desk phone whose address names its type and a mobile whose address does not.
std::string ConfigurationService::CallWithChoices(const SeedUser& user, const std::string& domain,
                                                  const Overrides& overrides) {
    // value_or tells "not set" from "set to an empty list": without an override there are two
    // roles, with an empty one there are none. The answer places below follow the same rule.
    const std::vector<Overrides::Role> roles = overrides.roles.value_or(
        std::vector<Overrides::Role>{{"sales", "Sales"}, {"support", "Support"}});
    // For user "u1" and domain "d" the defaults are "sip:u1-desk@d;aptype=desktop" and
    // "sip:u1-mobile@d".
    const std::vector<Overrides::AnswerPlace> places =
        overrides.answerPlaces.value_or(std::vector<Overrides::AnswerPlace>{
            {"desktop", "Desk phone", "sip:" + user.userId + "-desk@" + domain + ";aptype=desktop"},
            {"mobile", "Mobile", "sip:" + user.userId + "-mobile@" + domain}});
    std::string out = "<roles>";
    for (const auto& role : roles)
        out += "<role id=\"" + XmlEscape(role.id) + "\">" + XmlEscape(role.name) + "</role>";
    out += "</roles><answerplaces>";
    for (const auto& place : places) {
        out += "<answerplace type=\"" + XmlEscape(place.type) + "\" label=\"" +
               XmlEscape(place.label) + "\" uri=\"" + XmlEscape(place.uri) + "\"/>";
    }
    out += "</answerplaces>";
    // Text lines have no default, and their wrapper is left out when there are none, whereas the
    // roles and answerplaces elements are written even when empty.
    if (overrides.smsLines.empty()) return out;
    out += "<outbound-line>";
    for (const auto& line : overrides.smsLines) {
        out += "<line service=\"" + XmlEscape(line.service) + "\" phonenumber=\"" +
               XmlEscape(line.number) + "\" description=\"" + XmlEscape(line.description) + "\"/>";
    }
    return out + "</outbound-line>";
}

HttpResponse ConfigurationService::Answer(const HttpRequest& request) const {
    // This comes before authentication, so a request without a version gets 400, not a challenge.
    if (request.QueryValue("version").empty()) return HttpResponse::Text(400, "version missing\n");
    const SeedUser* user = Authenticate(request);
    if (!user) {
        return HttpResponse::BasicChallenge(seed_.domain);
    }
    // Zero means not refused. The test follows authentication, so only someone with the user's
    // credentials learns of the refusal and its code, which travels in the Warning header.
    if (const int code = user->RefusalCode()) {
        HttpResponse response = HttpResponse::Text(403, "user refused\n");
        response.headers.emplace_back("Warning", RefusalWarning(code));
        return response;
    }
    return HttpResponse::Text(200, Document(*user, "https://" + request.Header("host")),
                              "application/xml");
}

std::string ConfigurationService::Activities(const Overrides& overrides) {
    // No override gives the two built-in activities; an override with an empty list gives an empty
    // element.
    if (!overrides.activities) {
        return "<activities><activity id=\"available\" default=\"true\" "
               "available=\"1\">Available</activity>"
               "<activity id=\"busy\" available=\"0\">Busy</activity></activities>";
    }
    std::string out = "<activities>";
    // The first activity listed becomes the default, so the order in the override matters.
    bool first = true;
    for (const auto& a : *overrides.activities) {
        out += "<activity id=\"" + XmlEscape(a.id) + "\"" + (first ? " default=\"true\"" : "");
        // An empty value drops the attribute instead of writing it empty.
        if (!a.available.empty()) out += " available=\"" + XmlEscape(a.available) + "\"";
        out += ">" + XmlEscape(a.name) + "</activity>";
        first = false;
    }
    return out + "</activities>";
}

std::string ConfigurationService::Document(const SeedUser& user,
                                           const std::string& requestBase) const {
    // Both values are copied under one lock, so the document reflects a single moment, and the
    // long assembly below runs without holding up the setters or other requests.
    Overrides overrides;
    std::string defaultContactList;
    {
        std::lock_guard lock(mutex_);
        if (auto it = overrides_.find(user.userId); it != overrides_.end()) overrides = it->second;
        defaultContactList = defaultContactListUri_;
    }
    // An apiBase override moves every address built from `base`, the service pages included; SIP
    // addresses use the domain and do not change.
    const std::string base = overrides.apiBase.value_or(requestBase);
    // The domain is also the digest realm: it is hashed into ha1 and written as the realm element
    // at the end. The two must stay equal, or the client's digest would not match.
    const std::string& domain = seed_.domain;
    // The SIP credential is the digest HA1 (RFC 2617 section 3.2.2.2), never the password.
    const std::string ha1 = Md5Hex(user.userId + ":" + domain + ":" + user.password);
    // `settings` gathers the children of configuration-settings; the statements and lambdas below
    // append to it, so their order is the order in the document.
    std::string settings =
        Element("session-expires", "1800") + Element("rtp-start-port", "20000") +
        Element("rtp-stop-port", "20999") + Element("registration-expires", "3600") +
        Element("subscription-expires", "3600") +
        Element("publish-expires", std::to_string(overrides.publishExpires.value_or(3600))) +
        Element("call-log-refresh", std::to_string(overrides.callLogRefreshMs.value_or(10000))) +
        "<codecs><codec name=\"opus\"/><codec name=\"PCMA\"/><codec name=\"PCMU\"/><codec "
        "name=\"G722\"/><codec name=\"telephone-event\"/></codecs>" +
        Element("set-presence-url", base + "/api/presence") +
        Element("phone-labels-uri", base + "/api/personal_contacts/phone_labels") +
        Element("personal-contacts-uri", base + "/api/personal_contacts") +
        Element("presence-uri", base + "/api/presence") +
        Element("timezone-uri", base + "/api/contacts/v1/info/timezones") +
        Element("history-url", base + "/api/history") + Element("publish-idle", "1") +
        Element("publish-idle-threshold", "300") +
        Element("sms-character-limit", std::to_string(overrides.smsCharacterLimit.value_or(160))) +
        Element("click-to-call-url", base + "/api/click-to-call");
    // An override has three cases here: unset gives the address under `base`, a text replaces it,
    // and an empty text leaves the element out. The ACD login and communication log addresses work
    // the same way.
    const std::string sendSms = overrides.sendSmsUrl.value_or(base + "/api/sms");
    if (!sendSms.empty()) settings += Element("send-sms-url", sendSms);
    if (!overrides.withoutTicketsUrl) settings += Element("tickets-url", base + "/tickets");
    const std::string acdLogin = overrides.acdLoginUrl.value_or(base + "/api/acd/login");
    if (!acdLogin.empty()) settings += Element("acd-login-url", acdLogin);
    const std::string commLog = overrides.commLogUrl.value_or(base + "/api/commlog");
    if (!commLog.empty()) settings += Element("comm-log-url", commLog);
    // The fallback is the address shared by all users, which may itself be empty. An empty
    // override hides it for one user.
    const std::string contactList = overrides.contactListUri.value_or(defaultContactList);
    if (!contactList.empty()) settings += Element("contact-list-uri", contactList);
    // There is no default here, and presence alone counts, so an override set to an empty text
    // still writes the element.
    if (overrides.callListUri) settings += Element("call-list-uri", *overrides.callListUri);
    if (!overrides.editContactsUrl.empty())
        settings += Element("edit-contacts-url", overrides.editContactsUrl);
    // The parameter `user` hides the seed user and is the part before the @: an unset call-park
    // override for domain "d" gives "sip:park@d". An empty override leaves the element out.
    const auto sipService = [&](const char* element, const std::optional<std::string>& uri,
                                const char* user) {
        const std::string value = uri.value_or("sip:" + std::string(user) + "@" + domain);
        if (!value.empty()) settings += Element(element, value);
    };
    sipService("conference-factory-uri", overrides.conferenceFactoryUri, "conference-factory");
    sipService("recording-uri", overrides.recordingUri, "recording");
    sipService("call-park-uri", overrides.callParkUri, "park");
    std::string emergency;
    // Either override brings the element: a text alone counts as enabled, and a switch alone comes
    // with an empty text. A switch set to false is still written, as enabled="false".
    if (overrides.emergencyWarningEnabled || overrides.emergencyWarningText) {
        emergency =
            "<emergency-warning enabled=\"" +
            std::string(overrides.emergencyWarningEnabled.value_or(true) ? "true" : "false") +
            "\">" + XmlEscape(overrides.emergencyWarningText.value_or("")) + "</emergency-warning>";
    }
    // Gives an empty string for an unset value so that results can be joined with +. A value set
    // to an empty text still produces its element.
    const auto optional = [](const char* element, const std::optional<std::string>& value) {
        return value ? Element(element, *value) : std::string();
    };
    // Unset writes nothing, which leaves the client to its own default, while true and false are
    // both written out.
    const auto viewSwitch = [&settings](const char* element, const std::optional<bool>& enabled) {
        if (enabled) {
            settings +=
                "<" + std::string(element) + " enabled=\"" + (*enabled ? "true" : "false") + "\"/>";
        }
    };
    viewSwitch("acd-view", overrides.acdView);
    viewSwitch("attendant-view", overrides.attendantView);
    // Each address ends in the element's own name, which is what the page routes expect, for
    // example "/pages/call-routing-url". The signed variant leads to the route that insists on
    // "user@domain".
    if (overrides.servicePages) {
        for (const std::string& element : ServicePageElements())
            settings += Element(
                element,
                base + (overrides.signedServicePages ? "/pages/signed/" : "/pages/") + element);
    }
    settings += optional("upgrade-download-url", overrides.upgradeDownloadUrl) +
                optional("legal-url", overrides.legalUrl) +
                optional("privacy-url", overrides.privacyUrl) +
                optional("kolvex-url", overrides.kolvexUrl) +
                optional("start-kolvex-url", overrides.startKolvexUrl);
    std::string upgrade;
    // One version is enough for the wrapper; the other is then simply absent from it.
    if (overrides.requiredVersion || overrides.recommendedVersion) {
        upgrade = "<server-messages><upgrade>" +
                  optional("recommended-version", overrides.recommendedVersion) +
                  optional("required-version", overrides.requiredVersion) +
                  "</upgrade></server-messages>";
    }
    std::string exchange;
    // The test is whether a threshold was set, not its value, so a threshold of 0 is written.
    if (overrides.exchangeUrl || overrides.exchangeBusyThreshold) {
        exchange = "<exchange-settings>";
        if (overrides.exchangeUrl) exchange += Element("url", *overrides.exchangeUrl);
        if (overrides.exchangeBusyThreshold)
            exchange += Element("busy-threshold", std::to_string(*overrides.exchangeBusyThreshold));
        exchange += "</exchange-settings>";
    }
    std::string widgets;
    for (const std::string& url : overrides.widgets)
        widgets += "<widget url=\"" + XmlEscape(url) + "\"/>";
    // The wrapper is added last so that a user without widgets gets no empty widgets element.
    if (!widgets.empty()) widgets = "<widgets>" + widgets + "</widgets>";
    // Unset means "GB"; an empty override drops the country element and leaves the locale with its
    // language alone.
    const std::string country = overrides.country.value_or("GB");
    std::string features;
    // Only enabled features are listed; one that is off is absent, not written as false.
    for (const std::string& name : overrides.features)
        features += "<feature>" + Element("name", name) + Element("enabled", "true") + "</feature>";
    // Joins the finished pieces. An override can change the display name and the proxy, but
    // user-id, realm and domain come from the seed, since ha1 was computed from them. The pieces
    // that may be empty, such as emergency, exchange, upgrade and widgets, already carry their own
    // wrappers and vanish without a trace.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user-info><user-settings>" +
           Element("display-name", overrides.displayName.value_or(user.displayName)) +
           Element("user-id", user.userId) + Element("user-password", ha1) + Activities(overrides) +
           "<locale>" + (country.empty() ? "" : Element("country", country)) +
           Element("language", overrides.language.value_or("en")) +
           "</locale>"
           "<features>" +
           features + "</features>" + CallWithChoices(user, domain, overrides) + emergency +
           exchange + "</user-settings><sip-server-settings>" +
           Element("proxy", overrides.proxy.value_or(domain)) + Element("realm", domain) +
           Element("domain", domain) + "</sip-server-settings><configuration-settings>" + settings +
           "</configuration-settings><security-settings><tls-support>true</tls-support>" +
           Element("srtp-support", overrides.srtpSupport.value_or("true")) +
           "</security-settings>" +
           Element("configuration-expires", std::to_string(overrides.expires.value_or(86400))) +
           upgrade + widgets + "</user-info>\n";
}

}  // namespace labserver
