#include "ownpresenceservice.h"

#include <regex>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "callsdocument.h"
#include "colleaguepresence.h"
#include "crypto.h"
#include "json.h"
#include "xmltext.h"

namespace labserver {

namespace {

constexpr const char* kNamespace = "http://www.orlisk.com/user/contact/3.4";

// The owner's user id, or "" when the address names no seeded user of `domain`.
std::string OwnerId(const Seed& seed, std::string owner) {
    if (owner.rfind("sip:", 0) == 0) owner.erase(0, 4);
    const auto at = owner.find('@');
    if (at == std::string::npos || owner.substr(at + 1) != seed.domain) return {};
    const SeedUser* user = seed.FindUser(owner.substr(0, at));
    return user ? user->userId : std::string();
}

// The text of the first element with this local name, whatever its prefix; "" when absent.
std::string PrefixedChildText(const std::string& xml, const std::string& name) {
    const std::regex pattern("<(?:[A-Za-z][A-Za-z0-9_.-]*:)?" + name +
                             "(?:\\s[^>]*)?>([^<]*)</(?:[A-Za-z][A-Za-z0-9_.-]*:)?" + name + ">");
    std::smatch match;
    return std::regex_search(xml, match, pattern) ? XmlUnescape(match[1]) : std::string();
}

// The value of an attribute of the first element with this local name; "" when absent.
std::string PrefixedAttribute(const std::string& xml, const std::string& element,
                              const std::string& attribute) {
    const std::regex pattern("<(?:[A-Za-z][A-Za-z0-9_.-]*:)?" + element + "\\s[^>]*\\b" +
                             attribute + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(xml, match, pattern) ? XmlUnescape(match[1]) : std::string();
}

}  // namespace

void OwnPresenceService::AddRoutes(Router& router) {
    router.Add("POST", "/api/presence",
               [this](const HttpRequest& request, const std::smatch&) { return Post(request); });
    router.Add("PUT", "/api/contacts/info/([^/]+)/([^/]+)/presence",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Put(request, PercentDecode(m[1]), PercentDecode(m[2]));
               });
    router.Add(
        "GET", "/_admin/presence/([^/]+)",
        [this](const HttpRequest& request, const std::smatch& m) { return Get(request, m[1]); });
    router.Add("POST", "/_admin/presence/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return PublishColleague(request, PercentDecode(m[1]));
               });
    router.Add("PUT", "/_admin/calls/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return PublishCalls(request, PercentDecode(m[1]));
               });
    router.Add("PUT", "/_admin/presence-server",
               [this](const HttpRequest& request, const std::smatch&) {
                   return SetPresenceServer(request);
               });
}

void OwnPresenceService::UsePresenceServer(std::uint16_t sipPort) {
    publisher_.SetServer(sipPort);
    for (const SeedUser& user : seed_.users) {
        if (!user.presence) continue;
        {
            // Known as a colleague, so that a change of standing publishes it again; one a test
            // described already stays as described.
            std::lock_guard lock(mutex_);
            colleagues_.try_emplace(user.userId,
                                    Colleague{*user.presence, false, user.presenceDescription});
        }
        Publish(user.userId, *user.presence);
    }
}

void OwnPresenceService::SetCardOrigin(std::string origin) {
    std::lock_guard lock(mutex_);
    cardOrigin_ = std::move(origin);
}

void OwnPresenceService::Publish(const std::string& userId, PresencePublisher::Person person) {
    {
        std::lock_guard lock(mutex_);
        if (!person.card && seed_.FindUser(userId) && !cardOrigin_.empty())
            person.card = cardOrigin_ + "/dialcraft/card/" + userId;
        presenceDocuments_[userId] =
            PresencePublisher::PersonDocument("sip:" + userId + "@" + seed_.domain, person);
    }
    publisher_.Publish(userId, seed_.domain, person);
}

std::string OwnPresenceService::PresenceDocumentOf(const std::string& userId) {
    std::lock_guard lock(mutex_);
    const auto found = presenceDocuments_.find(userId);
    return found != presenceDocuments_.end() ? found->second : std::string();
}

HttpResponse OwnPresenceService::Put(const HttpRequest& request, const std::string& domain,
                                     const std::string& owner) {
    if (!tickets_.IsValid(request.QueryValue("t"), "USER"))
        return HttpResponse::Text(403, "ticket not valid for USER\n");
    std::string userId = domain == seed_.domain ? OwnerId(seed_, owner) : std::string();
    std::optional<PresencePublisher::Person> colleague;
    if (userId.empty() && domain == seed_.domain) {
        // A colleague whose presence a test published: the address is "user@domain", no scheme.
        const auto at = owner.find('@');
        std::lock_guard lock(mutex_);
        const auto known = at == std::string::npos || owner.substr(at + 1) != seed_.domain
                               ? colleagues_.end()
                               : colleagues_.find(owner.substr(0, at));
        if (known != colleagues_.end()) {
            if (known->second.locked)
                return HttpResponse::Text(401, "not allowed to set this user's presence\n");
            userId = known->first;
            colleague = known->second.person;
        }
    }
    if (userId.empty()) return HttpResponse::Text(404, "no such user\n");
    if (request.Header("content-type") != "application/xml; charset=utf-8")
        return HttpResponse::Text(415, "presence is XML\n");
    const std::string& body = request.body;
    const std::string open = std::string("<presence xmlns=\"") + kNamespace + "\">";
    if (body.rfind(open, 0) != 0 || !body.ends_with("</presence>"))
        return HttpResponse::Text(400, "not a presence document\n");
    State state;
    state.activity = ChildText(body, "id").value_or("");
    state.expiration = ChildText(body, "expiration").value_or("");
    state.available = ChildText(body, "available").value_or("");
    state.note = ChildText(body, "note").value_or("");
    state.role = ChildText(body, "role").value_or("");
    state.forcePremappedDiversion = request.QueryValue("forcePremappedDiversion") == "true";
    if (colleague) {
        {
            std::lock_guard lock(mutex_);
            states_[userId] = state;
        }
        // What the PUT leaves out stays as it was.
        auto kept = [&body](const char* name, std::string& field, const std::string& value) {
            if (body.find(std::string("<") + name + ">") != std::string::npos) field = value;
        };
        kept("activity", colleague->activity, state.activity);
        kept("expiration", colleague->expiration, state.expiration);
        kept("available", colleague->available, state.available);
        kept("note", colleague->note, state.note);
        kept("role", colleague->role, state.role);
        {
            std::lock_guard lock(mutex_);
            colleagues_[userId].person = *colleague;
        }
        Publish(userId, *colleague);
        return HttpResponse::Text(200, "");
    }
    Store(userId, state);
    return HttpResponse::Text(200, "");
}

HttpResponse OwnPresenceService::Post(const HttpRequest& request) {
    const SeedUser* user = configuration_.Authenticate(request);
    if (!user) return HttpResponse::BasicChallenge(seed_.domain);
    if (request.Header("content-type").rfind("text/xml", 0) != 0)
        return HttpResponse::Text(415, "presence is a PIDF document\n");
    const std::string& body = request.body;
    if (body.find("urn:ietf:params:xml:ns:pidf") == std::string::npos)
        return HttpResponse::Text(400, "not a presence document\n");
    if (PrefixedAttribute(body, "presence", "entity") != "sip:" + user->userId + "@" + seed_.domain)
        return HttpResponse::Text(403, "a user sets only its own presence\n");
    State state;
    state.activity = PrefixedChildText(body, "activity");
    state.note = PrefixedChildText(body, "note");
    state.role = PrefixedChildText(body, "role");
    state.expiration = PrefixedAttribute(body, "activities", "untilnextworkingday") == "true"
                           ? "nextworkingday"
                           : PrefixedAttribute(body, "activities", "until");
    Store(user->userId, state);
    return HttpResponse::Text(200, "");
}

void OwnPresenceService::Store(const std::string& userId, const State& state) {
    {
        std::lock_guard lock(mutex_);
        states_[userId] = state;
    }
    Publish(userId, {state.activity, state.expiration, state.available, state.note, state.role});
}

HttpResponse OwnPresenceService::Get(const HttpRequest& request, const std::string& userId) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    std::lock_guard lock(mutex_);
    const auto it = states_.find(userId);
    if (it == states_.end()) return HttpResponse::Text(404, "no presence set\n");
    const State& s = it->second;
    return HttpResponse::Text(
        200,
        "{\"activity\":" + JsonQuote(s.activity) + ",\"expiration\":" + JsonQuote(s.expiration) +
            ",\"available\":" + JsonQuote(s.available) + ",\"note\":" + JsonQuote(s.note) +
            ",\"role\":" + JsonQuote(s.role) +
            ",\"forcePremappedDiversion\":" + (s.forcePremappedDiversion ? "true" : "false") + "}",
        "application/json");
}

HttpResponse OwnPresenceService::PublishColleague(const HttpRequest& request,
                                                  const std::string& userId) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    if (userId.empty() || userId.find_first_of("@:/ ") != std::string::npos)
        return HttpResponse::Text(400, "a user id of the lab's domain\n");
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        const PresencePublisher::Person person = ColleaguePresence(tree);
        {
            std::lock_guard lock(mutex_);
            colleagues_[userId] = {person, tree.get<bool>("locked", false), tree};
        }
        Publish(userId, person);
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad presence: ") + e.what() + "\n");
    }
    return HttpResponse::Text(200, "");
}

HttpResponse OwnPresenceService::PublishCalls(const HttpRequest& request,
                                              const std::string& userId) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    if (userId.empty() || userId.find_first_of("@:/ ") != std::string::npos)
        return HttpResponse::Text(400, "a user id of the lab's domain\n");
    if (!publisher_.HasServer()) return HttpResponse::Text(409, "no presence server named\n");
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        PublishCallsOf(userId, tree);
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad calls: ") + e.what() + "\n");
    }
    return HttpResponse::Text(200, "");
}

void OwnPresenceService::PublishCallsOf(const std::string& userId,
                                        const boost::property_tree::ptree& calls) {
    if (!publisher_.HasServer()) return;
    std::string document;
    {
        std::lock_guard lock(mutex_);
        document =
            CallsDocument("sip:" + userId + "@" + seed_.domain, callsVersions_[userId]++, calls);
        callsDocuments_[userId] = document;
    }
    publisher_.PublishDialogs(userId, seed_.domain, document);
}

std::string OwnPresenceService::CallsDocumentOf(const std::string& userId) {
    std::lock_guard lock(mutex_);
    const auto found = callsDocuments_.find(userId);
    return found != callsDocuments_.end() ? found->second : std::string();
}

void OwnPresenceService::SetColleagueStanding(const std::string& userId,
                                              const std::optional<std::string>& status,
                                              std::optional<bool> inList) {
    PresencePublisher::Person person;
    {
        std::lock_guard lock(mutex_);
        const auto known = colleagues_.find(userId);
        if (known == colleagues_.end()) return;
        boost::property_tree::ptree& description = known->second.description;
        if (status && status->empty())
            description.erase("contactStatus");
        else if (status)
            description.put("contactStatus", *status);
        if (inList) description.put("inList", *inList);
        // The presence a PUT set since stays.
        const PresencePublisher::Person kept = known->second.person;
        person = ColleaguePresence(description);
        person.activity = kept.activity;
        person.expiration = kept.expiration;
        person.available = kept.available;
        person.note = kept.note;
        person.role = kept.role;
        known->second.person = person;
    }
    Publish(userId, person);
}

HttpResponse OwnPresenceService::SetPresenceServer(const HttpRequest& request) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        const auto proxyPort = tree.get<std::uint16_t>("proxyPort");
        // The seed's presences too, as the lab's own registrar gets them.
        if (tree.get<bool>("publishSeed", false))
            UsePresenceServer(proxyPort);
        else
            publisher_.SetServer(proxyPort);
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad presence server: ") + e.what() + "\n");
    }
    return HttpResponse::Text(200, "");
}

}  // namespace labserver
