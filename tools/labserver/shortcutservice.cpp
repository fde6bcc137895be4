#include "shortcutservice.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "crypto.h"
#include "xmltext.h"

namespace labserver {

namespace {

constexpr const char* kXml = "application/xml; charset=utf-8";

std::string Write(const std::string& id, const ShortcutService::Shortcut& s) {
    return "<presenceShortcut id=\"" + XmlEscape(id) + "\">" + Element("name", s.name) +
           Element("activityId", s.activityId) + Element("available", s.available) +
           Element("durationType", s.durationType) + Element("durationMinutes", s.durationMinutes) +
           Element("applyDiversionNumber", s.applyDiversionNumber) +
           Element("diversionPhoneNumber", s.diversionPhoneNumber) + Element("order", s.order) +
           Element("imageId", s.imageId) + "</presenceShortcut>";
}

// The client's <presenceShortcut>; none without a name.
std::optional<ShortcutService::Shortcut> Read(const std::string& body) {
    const auto name = ChildText(body, "name");
    if (!name) return std::nullopt;
    const auto text = [&body](const char* element) {
        return ChildText(body, element).value_or("");
    };
    return ShortcutService::Shortcut{*name,
                                     text("activityId"),
                                     text("available"),
                                     text("durationType"),
                                     text("durationMinutes"),
                                     text("applyDiversionNumber"),
                                     text("diversionPhoneNumber"),
                                     text("order"),
                                     text("imageId")};
}

HttpResponse Xml(int status, const std::string& document) {
    return HttpResponse::Text(status, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + document,
                              kXml);
}

}  // namespace

void ShortcutService::AddRoutes(Router& router) {
    router.Add("*", "/api/presence/shortcut/([^/]+)/([^/]+)(?:/([^/]+))?",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Serve(request, PercentDecode(m[1]), PercentDecode(m[2]),
                                PercentDecode(m[3]));
               });
    router.Add("PUT", "/_admin/shortcut-service",
               [this](const HttpRequest& request, const std::smatch&) { return Switch(request); });
}

HttpResponse ShortcutService::Switch(const HttpRequest& request) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        std::lock_guard lock(mutex_);
        enabled_ = tree.get<bool>("enabled");
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad switch: ") + e.what() + "\n");
    }
    return HttpResponse::Text(200, "");
}

HttpResponse ShortcutService::Serve(const HttpRequest& request, const std::string& domain,
                                    const std::string& user, const std::string& id) {
    std::lock_guard lock(mutex_);
    if (!enabled_) return HttpResponse::Text(404, "no shortcut service\n");
    if (!tickets_.IsValid(request.QueryValue("t"), "CONTACT"))
        return HttpResponse::Text(403, "ticket not valid for CONTACT\n");
    if (request.Header("accept") != kXml) return HttpResponse::Text(406, "shortcuts are XML\n");
    const SeedUser* seeded = domain == seed_.domain ? seed_.FindLogin(user) : nullptr;
    if (!seeded) return HttpResponse::Text(404, "no such user\n");
    auto& store = stores_[seeded->userId];
    const std::string& method = request.method;
    if (id.empty()) {
        if (method != "GET") return HttpResponse::Text(405, "method not allowed\n");
        std::string list = "<presenceShortcuts>";
        for (const auto& [key, shortcut] : store) list += Write(key, shortcut);
        return Xml(200, list + "</presenceShortcuts>");
    }
    if (method == "POST" || method == "PUT") {
        const auto shortcut = Read(request.body);
        if (!shortcut) return HttpResponse::Text(400, "no readable presenceShortcut\n");
        const bool known = store.count(id) != 0;
        if (method == "POST" && known) return HttpResponse::Text(409, "shortcut exists\n");
        if (method == "PUT" && !known) return HttpResponse::Text(404, "no such shortcut\n");
        store[id] = *shortcut;
        return Xml(method == "POST" ? 201 : 200, Write(id, *shortcut));
    }
    const auto found = store.find(id);
    if (found == store.end()) return HttpResponse::Text(404, "no such shortcut\n");
    if (method == "GET") return Xml(200, Write(id, found->second));
    if (method == "DELETE") {
        store.erase(found);
        return HttpResponse::Text(204, "");
    }
    return HttpResponse::Text(405, "method not allowed\n");
}

}  // namespace labserver
