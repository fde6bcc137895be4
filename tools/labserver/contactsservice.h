#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "directoryservice.h"
#include "router.h"
#include "seed.h"
#include "ticketservice.h"
#include "vcardservice.h"

namespace labserver {

// The contact REST API for seeded users, with a ticket good for CONTACT ("t"; 403 otherwise)
// and 404 for another domain or an unknown user. What clients change is kept for the run:
// - personal contacts under /api/personal_contacts/user/{domain}/{userId}[/{cid}]: POST stores
//   the "personal_contact" body (an empty cid gets "pc-N") and answers it with the cid and
//   ownerType "user"; GET answers the stored document or 404; PUT replaces it (404 when none);
//   DELETE removes it and answers 200 with an empty body (404 when none);
// - /api/contacts/info/{domain}/{id}: the seeded user "id" (or "id@domain") as a "contact"
//   document built from its card, with "inlist" true when someone put it in a buddy list;
// - /api/contacts/update/{domain}/{userId}/{id}: GET answers the stored "contactAttributes",
//   POST stores the body's "contactStatus" and answers it;
// - /api/buddy_list/{domain}/{userId}/{id}: POST adds (200), DELETE removes (200, 404 when
//   absent), GET answers 200 when listed and 404 otherwise;
// - a personal contact's DELETE by "userId@domain" (how a listed colleague is deleted) takes
//   the colleague off every buddy list and answers 200;
// - the edit-contacts page a test provisions, GET /dialcraft/edit-contacts?operation=..&uri=..
//   (no ticket: the page is the server's web site): "add" and "remove" answer 200 and put the
//   colleague of the SIP "uri" in or out of the list; "edit" serves a small HTML page; any other
//   operation or a missing uri is answered 400.
// After every change of a colleague's standing (status, buddy list, deletion, the page)
// `standingChanged` is told the colleague's user id, its new status (empty: none) when that
// changed, and its new in-list flag when that changed, so that the colleague's presence follows.
// A user's personal contacts are members of the user's contact list (`PersonalMembersOf`), and
// `personalChanged` is told the user's id after each change of them.
// Path segments are percent-decoded. A body it cannot read is answered 400. Thread-safe.
class ContactsService {
public:
    using StandingSlot =
        std::function<void(const std::string& userId, const std::optional<std::string>& status,
                           std::optional<bool> inList)>;

    using PersonalSlot = std::function<void(const std::string& userId)>;

    ContactsService(const Seed& seed, const TicketService& tickets, const VcardService& vcards,
                    StandingSlot standingChanged, PersonalSlot personalChanged = {});

    void AddRoutes(Router& router);
    // The user's personal contacts as members of a list: each by its id, named by its first and
    // last name.
    std::vector<DirectoryService::Entry> PersonalMembersOf(const std::string& userId);

private:
    struct Book {
        std::map<std::string, std::string> personal;  // cid -> the contact's inner XML
        std::map<std::string, std::string> statuses;  // id -> status text
        std::set<std::string> buddies;
    };

    using BookHandler = HttpResponse (ContactsService::*)(const HttpRequest& request, Book& book,
                                                          const std::string& id);

    // 403 without a CONTACT ticket, 404 for another domain or an unknown user; none otherwise.
    std::optional<HttpResponse> Refusal(const HttpRequest& request, const std::string& domain,
                                        const std::string& userId) const;
    // Runs `handler` on the user's book under the lock, unless the request is refused.
    HttpResponse InBook(const HttpRequest& request, const std::string& domain,
                        const std::string& userId, const std::string& id, BookHandler handler);
    HttpResponse Personal(const HttpRequest& request, Book& book, const std::string& cid);
    HttpResponse Info(const HttpRequest& request, const std::string& domain, const std::string& id);
    HttpResponse Status(const HttpRequest& request, Book& book, const std::string& id);
    HttpResponse Buddy(const HttpRequest& request, Book& book, const std::string& id);
    HttpResponse EditContactsPage(const HttpRequest& request);
    // Tells `standingChanged_` about the colleague "userId@domain" or "sip:userId@domain".
    void StandingChanged(const std::string& id, const std::optional<std::string>& status,
                         std::optional<bool> inList) const;

    const Seed& seed_;
    const TicketService& tickets_;
    const VcardService& vcards_;
    StandingSlot standingChanged_;
    PersonalSlot personalChanged_;
    std::mutex mutex_;
    std::map<std::string, Book> books_;  // userId -> book
    int nextCid_ = 1;
};

}  // namespace labserver
