#include "ticketservice.h"

#include "crypto.h"

namespace labserver {

const SeedUser* BasicAuthUser(const HttpRequest& request, const Seed& seed) {
    const std::string header = request.Header("authorization");
    const std::string scheme = "Basic ";
    if (header.rfind(scheme, 0) != 0) return nullptr;
    std::string decoded;
    if (!Base64Decode(header.substr(scheme.size()), decoded)) return nullptr;
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) return nullptr;
    const std::string login = decoded.substr(0, colon);
    const std::size_t at = login.rfind('@');
    if (at == std::string::npos || login.substr(at + 1) != seed.domain) return nullptr;
    const SeedUser* user = seed.FindUser(login.substr(0, at));
    if (!user || !ConstantTimeEquals(user->password, decoded.substr(colon + 1))) return nullptr;
    return user;
}

TicketService::TicketService(const Seed& seed) : seed_(seed) {}

void TicketService::AddRoutes(Router& router) {
    router.Add("POST", "/tickets/([^/]+)/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Issue(request, PercentDecode(m[1]), PercentDecode(m[2]));
               });
}

std::string TicketService::ExpectedCredential(const std::string& userId, const std::string& domain,
                                              const std::string& password,
                                              const std::vector<std::string>& apis) {
    const std::string ha1 = Md5Hex(userId + ":" + domain + ":" + password);
    std::string ha2Input = userId + ":";
    std::string payload;
    for (const auto& api : apis) {
        ha2Input += api + ":";
        payload += ":" + api;
    }
    const std::string ha2 = Md5Hex(ha2Input + ha1);
    std::string domainPart = Base64Encode(domain);
    while (!domainPart.empty() && domainPart.back() == '=') domainPart.pop_back();
    return "D" + domainPart + "." + Base64Encode("P:" + ha2 + ":" + userId + payload);
}

HttpResponse TicketService::Issue(const HttpRequest& request, const std::string& domain,
                                  const std::string& userId) {
    const SeedUser* user = BasicAuthUser(request, seed_);
    if (!user || user->userId != userId || domain != seed_.domain) {
        return HttpResponse::BasicChallenge(seed_.domain);
    }
    const std::vector<std::string> apis = request.QueryValues("api");
    const std::string expected = ExpectedCredential(userId, domain, user->password, apis);
    if (apis.empty() || !ConstantTimeEquals(request.QueryValue("t"), expected)) {
        return HttpResponse::Text(403, "bad ticket credential\n");
    }
    const std::string token = RandomHex(16);
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userTicket><token>" + token +
                       "</token><allowedApis>";
    {
        std::lock_guard lock(mutex_);
        auto& granted = tokens_[token];
        for (const auto& api : user->ticketApis) {
            granted.insert(api);
            body += "<api>" + api + "</api>";
        }
    }
    body += "</allowedApis></userTicket>\n";
    return HttpResponse::Text(200, body, "application/xml");
}

bool TicketService::IsValid(const std::string& token, const std::string& api) const {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(token);
    return it != tokens_.end() && it->second.count(api) > 0;
}

void TicketService::Grant(const std::string& token, const std::vector<std::string>& apis,
                          const std::string& userId) {
    std::lock_guard lock(mutex_);
    tokens_[token].insert(apis.begin(), apis.end());
    if (!userId.empty()) deviceUsers_[token] = userId;
}

std::string TicketService::DeviceUser(const std::string& token) const {
    std::lock_guard lock(mutex_);
    auto it = deviceUsers_.find(token);
    return it == deviceUsers_.end() ? std::string() : it->second;
}

void TicketService::RevokeAll() {
    std::lock_guard lock(mutex_);
    tokens_.clear();
    deviceUsers_.clear();
}

}  // namespace labserver
