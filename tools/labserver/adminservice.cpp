#include "adminservice.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "crypto.h"
#include "json.h"

namespace labserver {

AdminService::AdminService(std::string token, RequestJournal& journal, FaultInjector& faults,
                           TicketService& tickets, ConfigurationService& configuration,
                           const Seed& seed, const DeviceActivationService& activation)
    : token_(std::move(token)),
      journal_(journal),
      faults_(faults),
      tickets_(tickets),
      configuration_(configuration),
      seed_(seed),
      activation_(activation) {}

bool AdminService::Authorised(const HttpRequest& request) const {
    return ConstantTimeEquals(request.Header("x-lab-admin-token"), token_);
}

void AdminService::AddRoutes(Router& router) {
    // Wraps a handler with the admin-token check.
    auto guarded = [this](auto handler) {
        return [this, handler](const HttpRequest& request, const std::smatch& match) {
            if (!Authorised(request)) return HttpResponse::Text(403, "admin token required\n");
            return handler(request, match);
        };
    };
    router.Add("GET", "/_admin/health", guarded([](const HttpRequest&, const std::smatch&) {
                   return HttpResponse::Text(200, "ok\n");
               }));
    router.Add("GET", "/_admin/journal", guarded([this](const HttpRequest&, const std::smatch&) {
                   return HttpResponse::Text(200, journal_.ToJson(), "application/json");
               }));
    router.Add("DELETE", "/_admin/journal", guarded([this](const HttpRequest&, const std::smatch&) {
                   journal_.Clear();
                   return HttpResponse::Text(200, "cleared\n");
               }));
    router.Add("POST", "/_admin/faults",
               guarded([this](const HttpRequest& request, const std::smatch&) {
                   return ArmFault(request);
               }));
    router.Add("DELETE", "/_admin/faults", guarded([this](const HttpRequest&, const std::smatch&) {
                   faults_.Clear();
                   return HttpResponse::Text(200, "cleared\n");
               }));
    router.Add("POST", "/_admin/tickets",
               guarded([this](const HttpRequest& request, const std::smatch&) {
                   return GrantTicket(request);
               }));
    router.Add("POST", "/_admin/configuration",
               guarded([this](const HttpRequest& request, const std::smatch&) {
                   return SetConfiguration(request);
               }));
    router.Add("GET", "/_admin/activation-code",
               guarded([this](const HttpRequest& request, const std::smatch&) {
                   const std::string code = activation_.PendingCode(
                       request.QueryValue("uid"), request.QueryValue("instanceId"));
                   if (code.empty()) return HttpResponse::Text(404, "no code sent\n");
                   return HttpResponse::Text(200, "{\"code\":" + JsonQuote(code) + "}",
                                             "application/json");
               }));
    router.Add("POST", "/_admin/tickets/revoke",
               guarded([this](const HttpRequest&, const std::smatch&) {
                   tickets_.RevokeAll();
                   return HttpResponse::Text(200, "revoked\n");
               }));
}

HttpResponse AdminService::GrantTicket(const HttpRequest& request) {
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        const auto token = tree.get<std::string>("token");
        if (token.empty()) return HttpResponse::Text(400, "bad ticket: empty token\n");
        std::vector<std::string> apis;
        if (auto list = tree.get_child_optional("apis")) {
            for (const auto& api : *list) apis.push_back(api.second.get_value<std::string>());
        } else {
            apis = Seed::AllApis();
        }
        const auto userId = tree.get<std::string>("userId", "");
        if (!userId.empty() && !seed_.FindUser(userId))
            return HttpResponse::Text(400, "bad ticket: unknown user\n");
        tickets_.Grant(token, apis, userId);
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad ticket: ") + e.what() + "\n");
    }
    return HttpResponse::Text(200, "granted\n");
}

HttpResponse AdminService::SetConfiguration(const HttpRequest& request) {
    ConfigurationService::Overrides overrides;
    std::string userId;
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        userId = tree.get<std::string>("userId");
        if (auto expires = tree.get_optional<int>("expires")) overrides.expires = *expires;
        if (auto name = tree.get_optional<std::string>("displayName"))
            overrides.displayName = *name;
        overrides.withoutTicketsUrl = tree.get<bool>("withoutTicketsUrl", false);
        if (auto srtp = tree.get_optional<std::string>("srtpSupport"))
            overrides.srtpSupport = *srtp;
        if (auto base = tree.get_optional<std::string>("apiBase")) overrides.apiBase = *base;
        if (auto acd = tree.get_optional<std::string>("acdLoginUrl")) overrides.acdLoginUrl = *acd;
        if (auto log = tree.get_optional<std::string>("commLogUrl")) overrides.commLogUrl = *log;
        overrides.editContactsUrl = tree.get<std::string>("editContactsUrl", "");
        if (auto warning = tree.get_child_optional("emergencyWarning")) {
            overrides.emergencyWarningEnabled = warning->get<bool>("enabled", true);
            overrides.emergencyWarningText = warning->get<std::string>("text", "");
        }
        const auto text = [&tree](const char* key, std::optional<std::string>& value) {
            if (auto given = tree.get_optional<std::string>(key)) value = *given;
        };
        text("requiredVersion", overrides.requiredVersion);
        text("recommendedVersion", overrides.recommendedVersion);
        text("upgradeDownloadUrl", overrides.upgradeDownloadUrl);
        text("legalUrl", overrides.legalUrl);
        text("privacyUrl", overrides.privacyUrl);
        text("language", overrides.language);
        text("country", overrides.country);
        text("kolvexUrl", overrides.kolvexUrl);
        text("startKolvexUrl", overrides.startKolvexUrl);
        if (auto widgets = tree.get_child_optional("widgets")) {
            for (const auto& [key, widget] : *widgets)
                overrides.widgets.push_back(widget.get_value<std::string>());
        }
        if (auto refresh = tree.get_optional<int>("callLogRefresh"))
            overrides.callLogRefreshMs = *refresh;
        if (auto expires = tree.get_optional<int>("publishExpires"))
            overrides.publishExpires = *expires;
        if (auto uri = tree.get_optional<std::string>("conferenceFactoryUri"))
            overrides.conferenceFactoryUri = *uri;
        if (auto uri = tree.get_optional<std::string>("recordingUri"))
            overrides.recordingUri = *uri;
        if (auto uri = tree.get_optional<std::string>("callParkUri")) overrides.callParkUri = *uri;
        text("contactListUri", overrides.contactListUri);
        text("callListUri", overrides.callListUri);
        if (auto exchange = tree.get_child_optional("exchange")) {
            if (auto url = exchange->get_optional<std::string>("url")) overrides.exchangeUrl = *url;
            if (auto threshold = exchange->get_optional<int>("busyThreshold"))
                overrides.exchangeBusyThreshold = *threshold;
        }
        if (auto activities = tree.get_child_optional("activities")) {
            overrides.activities.emplace();
            for (const auto& [key, a] : *activities) {
                overrides.activities->push_back({a.get<std::string>("id"),
                                                 a.get<std::string>("available", ""),
                                                 a.get<std::string>("name")});
            }
        }
        if (auto roles = tree.get_child_optional("roles")) {
            overrides.roles.emplace();
            for (const auto& [key, r] : *roles)
                overrides.roles->push_back({r.get<std::string>("id"), r.get<std::string>("name")});
        }
        if (auto places = tree.get_child_optional("answerPlaces")) {
            overrides.answerPlaces.emplace();
            for (const auto& [key, p] : *places) {
                overrides.answerPlaces->push_back({p.get<std::string>("type"),
                                                   p.get<std::string>("label"),
                                                   p.get<std::string>("uri")});
            }
        }
        overrides.servicePages = tree.get<bool>("servicePages", false);
        overrides.signedServicePages = tree.get<bool>("signedServicePages", false);
        text("proxy", overrides.proxy);
        if (auto acd = tree.get_optional<bool>("acdView")) overrides.acdView = *acd;
        if (auto attendant = tree.get_optional<bool>("attendantView"))
            overrides.attendantView = *attendant;
        text("sendSmsUrl", overrides.sendSmsUrl);
        if (auto limit = tree.get_optional<int>("smsCharacterLimit"))
            overrides.smsCharacterLimit = *limit;
        if (auto lines = tree.get_child_optional("smsLines")) {
            for (const auto& [key, line] : *lines) {
                overrides.smsLines.push_back({line.get<std::string>("number"),
                                              line.get<std::string>("description", ""),
                                              line.get<std::string>("service", "sms")});
            }
        }
        if (auto features = tree.get_child_optional("features")) {
            for (const auto& [key, feature] : *features)
                overrides.features.push_back(feature.get_value<std::string>());
        }
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad configuration: ") + e.what() + "\n");
    }
    if (!configuration_.SetOverrides(userId, std::move(overrides))) {
        return HttpResponse::Text(400, "bad configuration: unknown user\n");
    }
    return HttpResponse::Text(200, "configured\n");
}

HttpResponse AdminService::ArmFault(const HttpRequest& request) {
    boost::property_tree::ptree tree;
    try {
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        FaultInjector::Fault fault;
        fault.pathPrefix = tree.get<std::string>("path");
        fault.method = tree.get<std::string>("method", "");
        fault.bodyContains = tree.get<std::string>("bodyContains", "");
        fault.delay = std::chrono::milliseconds(tree.get<int>("delayMs", 0));
        if (auto status = tree.get_optional<int>("status")) fault.status = *status;
        fault.body = tree.get<std::string>("body", "");
        fault.contentType = tree.get<std::string>("contentType", "text/plain");
        fault.drop = tree.get<bool>("drop", false);
        fault.delayAnswer = tree.get<bool>("delayAnswer", false);
        fault.times = tree.get<int>("times", -1);
        if (auto headers = tree.get_child_optional("headers")) {
            for (const auto& h : *headers)
                fault.headers.emplace_back(h.first, h.second.get_value<std::string>());
        }
        faults_.Arm(std::move(fault));
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad fault: ") + e.what() + "\n");
    }
    return HttpResponse::Text(200, "armed\n");
}

}  // namespace labserver
