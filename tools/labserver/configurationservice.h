#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The provisioned configuration: GET /dialcraft/userinfo.xml?version=a.b.c.d[&t=ticket] answers
// each seeded user's `user-info` document, to Basic authentication as "userId" or
// "userId@domain" with the seeded password over https, or to a device activation ticket "t"
// granted for that user. The document's service addresses point back at the lab, at the origin
// asked or one the test names. Tests change a user's document through the admin API (expiry,
// display name, removing the ticket API address, the origin of the service addresses, the ACD
// login address, the features, the conference factory, recording and park addresses);
// faults (401/403 with a Warning, 500, a malformed body, delays) come from fault injection.
// Thread-safe.
class ConfigurationService {
public:
    // What a test changed of a user's document.
    struct Overrides {
        std::optional<int> expires;  // seconds; default 86400
        std::optional<std::string> displayName;
        bool withoutTicketsUrl = false;
        std::optional<std::string> srtpSupport;  // default "true"
        // Where the ticket and REST addresses point (a split deployment); default: the origin
        // the document was asked on.
        std::optional<std::string> apiBase;
        // The ACD queue login address; default: the lab's own, "" provisions none.
        std::optional<std::string> acdLoginUrl;
        // The communication history address; default: the lab's own, "" provisions none (the
        // client then keeps the call log).
        std::optional<std::string> commLogUrl;
        // The page where contacts are added; default: none.
        std::string editContactsUrl;
        // Provisioned feature names, each enabled.
        std::vector<std::string> features;
        // The warning against emergency calls: its flag and text; default: not provisioned (the
        // client's own default, on without a text, applies).
        std::optional<bool> emergencyWarningEnabled;
        std::optional<std::string> emergencyWarningText;
        // The versions the server requires of and recommends to the client, and the page the
        // new version is downloaded from; default: none.
        std::optional<std::string> requiredVersion;
        std::optional<std::string> recommendedVersion;
        std::optional<std::string> upgradeDownloadUrl;
        // The legal information and privacy policy pages; default: none.
        std::optional<std::string> legalUrl;
        std::optional<std::string> privacyUrl;
        // The user's language; default "en".
        std::optional<std::string> language;
        // [ms] how often the history lists poll; default 10000.
        std::optional<int> callLogRefreshMs;
        std::optional<int> publishExpires;
        // Where the meet's conference factory, the recording service and the park server
        // answer (the SIP peers a test starts for them); default: the lab domain's
        // "conference-factory", "recording" and "park" users, "" provisions none.
        std::optional<std::string> conferenceFactoryUri;
        std::optional<std::string> recordingUri;
        std::optional<std::string> callParkUri;
        // Where the account's contact list is subscribed (a test's own list server); default:
        // none, and the account subscribes its "myContacts" list at the lab's registrar.
        std::optional<std::string> contactListUri;
        // Where the account subscribes its call list; default: none, and the account subscribes
        // "myCalls" at the lab's registrar.
        std::optional<std::string> callListUri;
        // The Exchange server the client reads calendars from and how many seconds before an
        // appointment a colleague counts as soon busy; default: not provisioned.
        std::optional<std::string> exchangeUrl;
        std::optional<int> exchangeBusyThreshold;
        // The provisioned presence activities in order, each an id, availability ("1", "0" or
        // "" for none) and display name; default: "available" (the default) and "busy".
        struct Activity {
            std::string id, available, name;
        };
        std::optional<std::vector<Activity>> activities;
        // The roles calls may be placed with, each an id and a name; default: "sales" and
        // "support".
        struct Role {
            std::string id, name;
        };
        std::optional<std::vector<Role>> roles;
        // The phones click-to-call may ring first; default: the user's desk phone and mobile.
        struct AnswerPlace {
            std::string type, label, uri;
        };
        std::optional<std::vector<AnswerPlace>> answerPlaces;
        // Provision the service pages the menus open (inbox, meet booking, call routing, night
        // mode, own home, profile) at the lab's own small pages; default: none.
        bool servicePages = false;
        // Those pages (with servicePages) behind Basic authentication as "user@domain"; default:
        // open.
        bool signedServicePages = false;
        // The SIP proxy the client is told to use; default: the lab's domain.
        std::optional<std::string> proxy;
        // The switches of the optional views; default: not provisioned.
        std::optional<bool> acdView, attendantView;
        // The send-SMS address; default: the lab's own, "" provisions none.
        std::optional<std::string> sendSmsUrl;
        // The longest SMS text; default 160.
        std::optional<int> smsCharacterLimit;
        // The numbers an SMS may be sent from, each a number and a description, provisioned as
        // lines of service "sms" in this order; a line of another service (a voice line) may
        // stand among them; default: none.
        struct SmsLine {
            std::string number, description;
            std::string service = "sms";
        };
        std::vector<SmsLine> smsLines;
        // The collaboration service's Kolvex address and the page that starts a Kolvex meeting;
        // default: none.
        std::optional<std::string> kolvexUrl, startKolvexUrl;
        // The web widgets' addresses, each a tab of the client, in order; default: none.
        std::vector<std::string> widgets;
        // The user's country; default "GB", "" provisions none.
        std::optional<std::string> country;
    };

    // The configuration elements naming the service pages, each served under "/pages/<element>".
    static const std::vector<std::string>& ServicePageElements();
    // The small page served for a service page element; 404 for another name.
    static HttpResponse ServicePage(const std::string& element);

    ConfigurationService(const Seed& seed, const TicketService& tickets)
        : seed_(seed), tickets_(tickets) {}

    void AddRoutes(Router& router);
    // Replaces the user's overrides; false for an unknown user.
    bool SetOverrides(const std::string& userId, Overrides overrides);
    // Where every user's contact list is subscribed unless overridden; empty (the default): the
    // lab's registrar, which the account finds itself.
    void SetDefaultContactListUri(std::string uri);
    // The user a request authenticates as (Basic or device activation ticket "t"); null for
    // none. Other services that take the account's credentials ask here.
    const SeedUser* Authenticate(const HttpRequest& request) const;

private:
    HttpResponse Answer(const HttpRequest& request) const;
    std::string Document(const SeedUser& user, const std::string& requestBase) const;
    static std::string Activities(const Overrides& overrides);
    // The roles, the answer places and the lines an SMS may be sent from.
    static std::string CallWithChoices(const SeedUser& user, const std::string& domain,
                                       const Overrides& overrides);

    const Seed& seed_;
    const TicketService& tickets_;
    mutable std::mutex mutex_;
    std::map<std::string, Overrides> overrides_;
    std::string defaultContactListUri_;
};

}  // namespace labserver
