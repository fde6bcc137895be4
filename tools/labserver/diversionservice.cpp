#include "diversionservice.h"

#include <regex>

#include "xmltext.h"

namespace labserver {

namespace {

constexpr const char* kXml = "application/xml; charset=utf-8";
constexpr const char* kMappingsNamespace = "http://schemas.dialcraft.org/user/calls/3.4";

std::string Unescape(std::string text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : kEntities) {
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), character);
    }
    return text;
}

std::string Attribute(const std::string& element, const std::string& name) {
    const std::regex value(name + "=\"([^\"]*)\"");
    std::smatch m;
    return std::regex_search(element, m, value) ? Unescape(m[1]) : std::string();
}

HttpResponse Xml(const std::string& document) { return HttpResponse::Text(200, document, kXml); }

}  // namespace

void DiversionService::AddRoutes(Router& router) {
    router.Add("*", "/api/diversion/([^/]+)/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Number(request, PercentDecode(m[1]), PercentDecode(m[2]));
               });
    router.Add("*", "/api/activitydiversionmapping/([^/]+)/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Mappings(request, PercentDecode(m[1]), PercentDecode(m[2]));
               });
}

std::vector<DiversionService::Mapping> DiversionService::ParseMappings(const std::string& body) {
    std::vector<Mapping> mappings;
    const std::regex element("<diversion-mapping\\b[^>]*>");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), element);
         it != std::sregex_iterator(); ++it) {
        const std::string text = it->str();
        mappings.emplace_back(Attribute(text, "activityId"), Attribute(text, "phoneNumber"));
    }
    return mappings;
}

std::variant<std::string, HttpResponse> DiversionService::Admit(const HttpRequest& request,
                                                                const std::string& domain,
                                                                const std::string& user) const {
    const std::string ticket = request.QueryValue("t");
    if (!tickets_.IsValid(ticket, "CONTACT") && !tickets_.IsValid(ticket, "CALLS"))
        return HttpResponse::Text(403, "ticket not valid for CONTACT or CALLS\n");
    if (request.Header("accept") != kXml) return HttpResponse::Text(406, "diversion is XML\n");
    const SeedUser* seeded = domain == seed_.domain ? seed_.FindLogin(user) : nullptr;
    if (!seeded) return HttpResponse::Text(404, "no such user\n");
    return seeded->userId;
}

HttpResponse DiversionService::Number(const HttpRequest& request, const std::string& domain,
                                      const std::string& user) {
    auto admitted = Admit(request, domain, user);
    if (auto* refusal = std::get_if<HttpResponse>(&admitted)) return *refusal;
    const std::string& userId = std::get<std::string>(admitted);
    std::lock_guard lock(mutex_);
    std::string& number = numbers_[userId];
    if (request.method == "POST") {
        const std::string phoneNumber = request.QueryValue("phoneNumber");
        if (phoneNumber.empty()) return HttpResponse::Text(400, "phoneNumber missing\n");
        number = phoneNumber;
    } else if (request.method == "DELETE") {
        number.clear();
    } else if (request.method != "GET") {
        return HttpResponse::Text(405, "method not allowed\n");
    }
    return Xml(number.empty() ? "<diversion-number/>" : Element("diversion-number", number));
}

HttpResponse DiversionService::Mappings(const HttpRequest& request, const std::string& domain,
                                        const std::string& user) {
    auto admitted = Admit(request, domain, user);
    if (auto* refusal = std::get_if<HttpResponse>(&admitted)) return *refusal;
    const std::string& userId = std::get<std::string>(admitted);
    std::lock_guard lock(mutex_);
    auto& stored = mappings_[userId];
    if (request.method == "POST") {
        if (request.body.find("<diversion-mappings") == std::string::npos)
            return HttpResponse::Text(400, "no diversion-mappings document\n");
        stored = ParseMappings(request.body);
    } else if (request.method != "GET") {
        return HttpResponse::Text(405, "method not allowed\n");
    }
    std::string out = std::string("<diversion-mappings xmlns=\"") + kMappingsNamespace + "\">";
    for (const auto& [activity, number] : stored) {
        out += "<diversion-mapping activityId=\"" + XmlEscape(activity) + "\" phoneNumber=\"" +
               XmlEscape(number) + "\"/>";
    }
    return Xml(out + "</diversion-mappings>");
}

}  // namespace labserver
