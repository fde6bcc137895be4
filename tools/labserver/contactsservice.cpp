/*
 * Answers the contact REST requests from an in-memory book per user, holding personal contacts,
 * statuses and buddy addresses. The routes that work on one user's book go through InBook, which
 * checks the request, takes the mutex and runs a member handler; the info and vCard routes call
 * Refusal themselves, and the edit page needs no ticket. Request bodies are read with regular
 * expressions and text searches. Changes are reported through two slots: the standing slot may run
 * with the mutex held, the personal one runs after it is released.
 */
#include "contactsservice.h"

#include <regex>

#include "xmltext.h"

namespace labserver {

namespace {

const std::string kNamespace = "http://www.orlisk.com/user/contact/3.4";
const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

HttpResponse Xml(std::string body) {
    return HttpResponse::Text(200, kDeclaration + body, "application/xml; charset=utf-8");
}

// The text of the first `name` element; false when there is none.
bool ElementText(const std::string& body, const std::string& name, std::string& text) {
    // The tag must match exactly, without attributes or a prefix. In the self-closing form the
    // group takes no part in the match, so the text comes out empty while the result is still
    // true.
    const std::regex pattern("<" + name + ">([^<]*)</" + name + ">|<" + name + "/>");
    std::smatch m;
    if (!std::regex_search(body, m, pattern)) return false;
    text = m[1];
    return true;
}

// The children of the client's "personal_contact" without cid and ownerType, so that the lab
// sets both; false when the body is no personal contact.
bool PersonalContactChildren(const std::string& body, std::string& children) {
    // The whole body has to be one personal_contact element, optionally after an XML declaration;
    // the third group is what stands between its tags. A self-closing root does not match.
    static const std::regex document(
        R"(^(<\?xml[^>]*\?>)?\s*<personal_contact(\s[^>]*)?>([\s\S]*)</personal_contact>\s*$)");
    std::smatch m;
    if (!std::regex_match(body, m, document)) return false;
    static const std::regex owned(R"(<cid>[^<]*</cid>|<cid/>|<ownerType>[^<]*</ownerType>)");
    children = std::regex_replace(m[3].str(), owned, "");
    return true;
}

// Puts back the cid and ownerType that PersonalContactChildren took out. The children go in
// unescaped because they are XML already.
std::string PersonalContact(const std::string& cid, const std::string& children) {
    return "<personal_contact xmlns=\"" + kNamespace + "\">" + Element("cid", cid) +
           Element("ownerType", "user") + children + "</personal_contact>";
}

std::string ContactAttributes(const std::string* status) {
    return "<contactAttributes xmlns=\"" + kNamespace + "\">" +
           (status ? Element("contactStatus", *status) : std::string()) + "</contactAttributes>";
}

}  // namespace

ContactsService::ContactsService(const Seed& seed, const TicketService& tickets,
                                 const VcardService& vcards, StandingSlot standingChanged,
                                 PersonalSlot personalChanged)
    : seed_(seed),
      tickets_(tickets),
      vcards_(vcards),
      standingChanged_(std::move(standingChanged)),
      personalChanged_(std::move(personalChanged)) {
    // A colleague the seed lists for everyone is in every other user's buddy list from the
    // start, as its presence says.
    for (const SeedUser& listed : seed_.users) {
        if (!listed.InEveryList()) continue;
        for (const SeedUser& owner : seed_.users) {
            // Nobody is their own buddy. The full address is stored, a form Info looks up.
            if (owner.userId != listed.userId)
                books_[owner.userId].buddies.insert(listed.userId + "@" + seed_.domain);
        }
    }
}

std::vector<DirectoryService::Entry> ContactsService::PersonalMembersOf(const std::string& userId) {
    std::vector<DirectoryService::Entry> members;
    const std::lock_guard lock(mutex_);
    const auto book = books_.find(userId);
    // Looked up with find, so asking about a user without a book does not create one.
    if (book == books_.end()) return members;
    for (const auto& [cid, children] : book->second.personal) {
        std::string name = ChildText(children, "firstname").value_or("");
        const std::string last = ChildText(children, "lastname").value_or("");
        // The space goes only between two names that are both there: "Ann" and "Lee" give "Ann
        // Lee", "Lee" alone stays "Lee".
        if (!name.empty() && !last.empty()) name += " ";
        members.push_back({.userId = cid, .displayName = name + last, .extension = {}});
    }
    return members;
}

void ContactsService::StandingChanged(const std::string& id,
                                      const std::optional<std::string>& status,
                                      std::optional<bool> inList) const {
    std::string user = id.rfind("sip:", 0) == 0 ? id.substr(4) : id;
    const auto at = user.find('@');
    if (at == std::string::npos || user.substr(at + 1) != seed_.domain || !standingChanged_) return;
    user.resize(at);
    standingChanged_(user, status, inList);
}

HttpResponse ContactsService::EditContactsPage(const HttpRequest& request) {
    const std::string operation = request.QueryValue("operation");
    const std::string uri = request.QueryValue("uri");
    if (uri.empty()) return HttpResponse::Text(400, "a contact's uri is needed\n");
    if (operation == "edit") {
        return HttpResponse::Text(200,
                                  "<!DOCTYPE html><html><body><h1>Edit contact</h1><p>" +
                                      XmlEscape(uri) + "</p></body></html>",
                                  "text/html; charset=utf-8");
    }
    if (operation != "add" && operation != "remove")
        return HttpResponse::Text(400, "operation is add, remove or edit\n");
    if (operation == "remove") {
        const std::string id = uri.rfind("sip:", 0) == 0 ? uri.substr(4) : uri;
        const std::lock_guard lock(mutex_);
        // The request names no owner, so the colleague leaves every book. The lock ends with this
        // block, before the slot is called.
        for (auto& [owner, book] : books_) book.buddies.erase(id);
    }
    StandingChanged(uri, std::nullopt, operation == "add");
    return HttpResponse::Text(200, "");
}

void ContactsService::AddRoutes(Router& router) {
    const std::string segment = "([^/]+)";
    router.Add("*", "/api/personal_contacts/user/" + segment + "/" + segment + "(?:/([^/]+))?",
               [this](const HttpRequest& request, const std::smatch& m) {
                   // Domain and user are passed on still encoded, since Refusal and InBook decode
                   // them; the id is decoded here. Without the optional last segment it is empty,
                   // as Personal expects for a POST.
                   HttpResponse response =
                       InBook(request, m[1], m[2], PercentDecode(m[3]), &ContactsService::Personal);
                   // InBook has released the mutex by now, so the slot may call PersonalMembersOf,
                   // which takes it. Reads and refused changes are not reported.
                   if (request.method != "GET" && response.status / 100 == 2 && personalChanged_)
                       personalChanged_(PercentDecode(m[2]));
                   return response;
               });
    router.Add("GET", "/api/contacts/info/" + segment + "/" + segment,
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Info(request, m[1], PercentDecode(m[2]));
               });
    // A user's RDF vCard, by the user's id or SIP address; the ticket of the contact services.
    router.Add("GET", "/api/contacts/info/" + segment + "/" + segment + "/vcard",
               [this](const HttpRequest& request, const std::smatch& m) {
                   const std::string suffix = "@" + seed_.domain;
                   std::string userId = PercentDecode(m[2]);
                   // The strict size comparison keeps a bare "@domain" whole instead of turning it
                   // into an empty id.
                   if (userId.size() > suffix.size() && userId.ends_with(suffix)) {
                       userId.resize(userId.size() - suffix.size());
                   }
                   if (auto refusal = Refusal(request, m[1], userId)) return *refusal;
                   return vcards_.Card(seed_.FindUser(userId), request);
               });
    router.Add("*", "/api/contacts/update/" + segment + "/" + segment + "/" + segment,
               [this](const HttpRequest& request, const std::smatch& m) {
                   return InBook(request, m[1], m[2], PercentDecode(m[3]),
                                 &ContactsService::Status);
               });
    router.Add("GET", "/dialcraft/edit-contacts",
               [this](const HttpRequest& request, const std::smatch&) {
                   return EditContactsPage(request);
               });
    router.Add("*", "/api/buddy_list/" + segment + "/" + segment + "/" + segment,
               [this](const HttpRequest& request, const std::smatch& m) {
                   return InBook(request, m[1], m[2], PercentDecode(m[3]), &ContactsService::Buddy);
               });
}

// The ticket is checked first, so without a valid one the answer is 403 whether or not the user
// exists.
std::optional<HttpResponse> ContactsService::Refusal(const HttpRequest& request,
                                                     const std::string& domain,
                                                     const std::string& userId) const {
    if (!tickets_.IsValid(request.QueryValue("t"), "CONTACT")) {
        return HttpResponse::Text(403, "ticket not valid for CONTACT\n");
    }
    if (PercentDecode(domain) != seed_.domain || !seed_.FindUser(PercentDecode(userId))) {
        return HttpResponse::Text(404, "no such user\n");
    }
    return std::nullopt;
}

HttpResponse ContactsService::InBook(const HttpRequest& request, const std::string& domain,
                                     const std::string& userId, const std::string& id,
                                     BookHandler handler) {
    if (auto refusal = Refusal(request, domain, userId)) return *refusal;
    const std::lock_guard lock(mutex_);
    // The index operator opens an empty book on a user's first request; Refusal has already turned
    // unknown users away. The mutex stays held through the handler and any standing slot it calls,
    // and it is not recursive, so neither may call a method here that locks it again.
    return (this->*handler)(request, books_[PercentDecode(userId)], id);
}

HttpResponse ContactsService::Personal(const HttpRequest& request, Book& book,
                                       const std::string& cid) {
    const bool create = request.method == "POST";
    // A POST must come without a cid in the path and the other methods with one, so a POST with a
    // cid and a GET without one both end here.
    if (create != cid.empty()) return HttpResponse::Text(405, "method not allowed here\n");
    const auto stored = book.personal.find(cid);
    // A personal contact stored under such an address goes first; only when there is none does the
    // DELETE mean the colleague.
    if (request.method == "DELETE" && stored == book.personal.end() &&
        cid.ends_with("@" + seed_.domain)) {
        // A listed colleague, deleted by its address.
        for (auto& [owner, other] : books_) other.buddies.erase(cid);
        StandingChanged(cid, std::nullopt, false);
        return HttpResponse::Text(200, "");
    }
    if (request.method == "GET" || request.method == "DELETE") {
        if (stored == book.personal.end()) return HttpResponse::Text(404, "no such contact\n");
        if (request.method == "GET") return Xml(PersonalContact(cid, stored->second));
        book.personal.erase(stored);
        return HttpResponse::Text(200, "");
    }
    if (request.method != "PUT" && !create) {
        return HttpResponse::Text(405, "method not allowed here\n");
    }
    std::string children;
    if (!PersonalContactChildren(request.body, children)) {
        return HttpResponse::Text(400, "not a personal_contact document\n");
    }
    std::string id = cid;
    // A POST uses the body's cid when it has one, and an existing cid replaces that contact. A
    // missing or empty one is numbered from a counter shared by all users, starting at "pc-1". A
    // PUT keeps the cid of its path.
    if (create && (!ElementText(request.body, "cid", id) || id.empty())) {
        id = "pc-" + std::to_string(nextCid_++);
    }
    // Checked after the body, so an unreadable PUT for an unknown contact is answered 400, not
    // 404.
    if (!create && stored == book.personal.end()) {
        return HttpResponse::Text(404, "no such contact\n");
    }
    book.personal[id] = children;
    return Xml(PersonalContact(id, children));
}

HttpResponse ContactsService::Info(const HttpRequest& request, const std::string& domain,
                                   const std::string& id) {
    const std::string suffix = "@" + seed_.domain;
    std::string userId = id;
    if (userId.size() > suffix.size() && userId.ends_with(suffix)) {
        userId.resize(userId.size() - suffix.size());
    }
    if (auto refusal = Refusal(request, domain, userId)) return *refusal;
    const SeedUser* user = seed_.FindUser(userId);
    bool listed = false;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [owner, book] : books_) {
            listed = listed || book.buddies.count(id) || book.buddies.count(userId + suffix);
        }
    }
    // Taken from the Host header, so the card and photo addresses lead back to the name the client
    // asked; the scheme is https in every case.
    const std::string origin = "https://" + request.Header("host");
    const SeedCard& card = user->card;
    std::string body =
        "<contact xmlns=\"" + kNamespace + "\" id=\"" + XmlEscape(user->userId + suffix) + "\">" +
        Element("collaboration", "false") + Element("inCall", "false") +
        Element("inlist", listed ? "true" : "false") + Element("company", card.company) +
        Element("firstname", card.givenName) + Element("lastname", card.familyName) +
        Element("preferredNumber", user->extension) + Element("type", "user") +
        Element("vcard", origin + "/dialcraft/card/" + user->userId);
    if (card.photo) body += Element("image", origin + "/dialcraft/photo/" + user->userId + ".png");
    // This presence is fixed: the user is shown as available for voice and chat, whatever status
    // is stored.
    body += "<presence><activity>" + Element("available", "true") + Element("id", "available") +
            "</activity>" + Element("available", "true") + Element("idle", "false") +
            "<capabilities>" + Element("capability", "voice") + Element("capability", "chat") +
            "</capabilities></presence></contact>";
    return Xml(body);
}

HttpResponse ContactsService::Status(const HttpRequest& request, Book& book,
                                     const std::string& id) {
    if (request.method == "POST") {
        std::string status;
        // Only a text search for the opening tag, so an empty contactAttributes passes and clears
        // the status below.
        if (request.body.find("<contactAttributes") == std::string::npos) {
            return HttpResponse::Text(400, "not a contactAttributes document\n");
        }
        if (ElementText(request.body, "contactStatus", status)) {
            book.statuses[id] = status;
        } else {
            book.statuses.erase(id);
        }
        // An empty string here tells the slot that there is no status now, while the empty
        // optional other callers pass means it did not change. The POST then goes on to the read
        // below and is answered with what is stored.
        StandingChanged(id, status, std::nullopt);
    } else if (request.method != "GET") {
        return HttpResponse::Text(405, "method not allowed here\n");
    }
    const auto stored = book.statuses.find(id);
    return Xml(ContactAttributes(stored == book.statuses.end() ? nullptr : &stored->second));
}

HttpResponse ContactsService::Buddy(const HttpRequest& request, Book& book, const std::string& id) {
    if (request.method == "POST") {
        // Being a set, it keeps one entry when someone is added twice; the answer is 200 and the
        // slot is told both times.
        book.buddies.insert(id);
        StandingChanged(id, std::nullopt, true);
        return HttpResponse::Text(200, "");
    }
    if (request.method == "DELETE" || request.method == "GET") {
        // GET and DELETE share this check, so a repeated DELETE is answered 404 and the slot is
        // not told again.
        if (!book.buddies.count(id)) return HttpResponse::Text(404, "not in the buddy list\n");
        if (request.method == "DELETE") {
            book.buddies.erase(id);
            StandingChanged(id, std::nullopt, false);
        }
        return HttpResponse::Text(200, "");
    }
    return HttpResponse::Text(405, "method not allowed here\n");
}

}  // namespace labserver
