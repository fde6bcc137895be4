#include "phonelabelservice.h"

#include <array>
#include <utility>

#include "xmltext.h"

namespace labserver {

namespace {

using Label = std::pair<const char*, const char*>;

constexpr std::array<Label, 6> kEnglish = {{{"MOBILE", "Mobile"},
                                            {"WORK", "Work"},
                                            {"HOME", "Home"},
                                            {"MAIN", "Main"},
                                            {"WORK_FAX", "Work fax"},
                                            {"OTHER", "Other"}}};
constexpr std::array<Label, 6> kSwedish = {{{"MOBILE", "Mobil"},
                                            {"WORK", "Arbete"},
                                            {"HOME", "Hem"},
                                            {"MAIN", "Växel"},
                                            {"WORK_FAX", "Fax arbete"},
                                            {"OTHER", "Övrigt"}}};

}  // namespace

void PhoneLabelService::AddRoutes(Router& router) {
    router.Add("GET", "/api/personal_contacts/phone_labels/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Serve(request, PercentDecode(m[1]));
               });
}

HttpResponse PhoneLabelService::Serve(const HttpRequest& request, const std::string& domain) const {
    if (!tickets_.IsValid(request.QueryValue("t"), "CONTACT"))
        return HttpResponse::Text(403, "ticket not valid for CONTACT\n");
    if (request.Header("accept") != "application/xml; charset=utf-8")
        return HttpResponse::Text(406, "labels are XML\n");
    if (domain != seed_.domain) return HttpResponse::Text(404, "no such domain\n");
    const std::string locale = request.QueryValue("locale");
    const bool swedish = locale == "sv" || locale.rfind("sv_", 0) == 0;
    std::string out = "<phone_labels>";
    for (const auto& [value, name] : swedish ? kSwedish : kEnglish)
        out += "<phoneLabels>" + Element("labelValue", value) + Element("labelName", name) +
               "</phoneLabels>";
    return HttpResponse::Text(200, out + "</phone_labels>", "application/xml; charset=utf-8");
}

}  // namespace labserver
