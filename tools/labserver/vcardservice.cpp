#include "vcardservice.h"

#include <map>

#include "configurationservice.h"
#include "xmltext.h"

namespace labserver {
namespace {

const std::string kTypes = "http://www.w3.org/2001/vcard-rdf/3.0#";

std::string Type(const std::string& type) {
    return "<rdf:type rdf:resource=\"" + kTypes + type + "\"/>";
}

// The vCard types of a seeded number kind.
const std::vector<std::string>& KindTypes(const std::string& kind) {
    static const std::map<std::string, std::vector<std::string>> kinds = {
        {"work", {"work", "voice"}},
        {"home", {"home", "voice"}},
        {"cell", {"cell", "voice"}},
        {"other", {"voice"}},
        {"workfax", {"fax", "work"}},
        {"homefax", {"fax", "home"}},
        {"fax", {"fax"}},
        {"pref", {"pref"}}};
    static const std::vector<std::string> none;
    const auto it = kinds.find(kind);
    return it == kinds.end() ? none : it->second;
}

std::string Resource(const std::string& name, const std::string& inner) {
    return "<" + name + " rdf:parseType=\"Resource\">" + inner + "</" + name + ">";
}

}  // namespace

void VcardService::AddRoutes(Router& router) {
    router.Add(
        "GET", "/dialcraft/getvcard", [this](const HttpRequest& request, const std::smatch&) {
            if (!configuration_.Authenticate(request) && !digest_.Authenticate(request)) {
                HttpResponse response = HttpResponse::Text(401, "authentication required\n");
                response.headers.emplace_back("WWW-Authenticate", digest_.Challenge());
                response.headers.emplace_back("WWW-Authenticate",
                                              "Basic realm=\"" + seed_.domain + "\"");
                return response;
            }
            const std::string id = request.QueryValue("id");
            const std::string suffix = "@" + seed_.domain;
            const bool local = id.size() > suffix.size() &&
                               id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0;
            return Card(local ? seed_.FindUser(id.substr(0, id.size() - suffix.size())) : nullptr,
                        request);
        });
    router.Add("GET", "/dialcraft/card/([a-z0-9.-]+)",
               [this](const HttpRequest& request, const std::smatch& match) {
                   return Card(seed_.FindUser(match[1].str()), request);
               });
    router.Add("GET", "/dialcraft/userphoto",
               [this](const HttpRequest& request, const std::smatch&) {
                   std::string id = request.QueryValue("id");
                   const std::string suffix = "@" + seed_.domain;
                   if (id.size() > suffix.size() && id.ends_with(suffix))
                       id.resize(id.size() - suffix.size());
                   const SeedUser* user = seed_.FindUser(id);
                   if (!user || !user->card.photo || request.QueryValue("ver").empty()) {
                       return HttpResponse::Text(404, "no picture\n");
                   }
                   return HttpResponse::Text(200, JpegPicture(), "image/jpeg");
               });
    router.Add("GET", "/dialcraft/photo/([a-z0-9.-]+)\\.png",
               [this](const HttpRequest&, const std::smatch& match) {
                   const SeedUser* user = seed_.FindUser(match[1].str());
                   if (!user || !user->card.photo) return HttpResponse::Text(404, "no picture\n");
                   return HttpResponse::Text(200, Picture(), "image/png");
               });
}

const std::string& VcardService::JpegPicture() {
    // An 8x8 blue JPEG.
    static const unsigned char bytes[] = {
        0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00,
        0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x06, 0x04, 0x05, 0x06, 0x05,
        0x04, 0x06, 0x06, 0x05, 0x06, 0x07, 0x07, 0x06, 0x08, 0x0a, 0x10, 0x0a, 0x0a, 0x09, 0x09,
        0x0a, 0x14, 0x0e, 0x0f, 0x0c, 0x10, 0x17, 0x14, 0x18, 0x18, 0x17, 0x14, 0x16, 0x16, 0x1a,
        0x1d, 0x25, 0x1f, 0x1a, 0x1b, 0x23, 0x1c, 0x16, 0x16, 0x20, 0x2c, 0x20, 0x23, 0x26, 0x27,
        0x29, 0x2a, 0x29, 0x19, 0x1f, 0x2d, 0x30, 0x2d, 0x28, 0x30, 0x25, 0x28, 0x29, 0x28, 0xff,
        0xdb, 0x00, 0x43, 0x01, 0x07, 0x07, 0x07, 0x0a, 0x08, 0x0a, 0x13, 0x0a, 0x0a, 0x13, 0x28,
        0x1a, 0x16, 0x1a, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28,
        0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28,
        0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28,
        0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x08,
        0x00, 0x08, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00,
        0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x06, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00,
        0x14, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x06, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda, 0x00, 0x0c,
        0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x9c, 0x00, 0xe8, 0x49, 0xff,
        0xd9};
    static const std::string picture(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return picture;
}

const std::string& VcardService::Picture() {
    // A 1x1 PNG.
    static const std::string picture(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00"
        "\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78"
        "\x9c\x63\x50\x48\x58\x00\x00\x01\xc4\x01\x21\x62\x5f\x8a\xfd\x00\x00\x00\x00\x49\x45"
        "\x4e\x44\xae\x42\x60\x82",
        69);
    return picture;
}

HttpResponse VcardService::Card(const SeedUser* user, const HttpRequest& request) const {
    if (!user) return HttpResponse::Text(404, "no such user\n");
    return HttpResponse::Text(200, Document(*user, "https://" + request.Header("host")),
                              "application/rdf+xml");
}

std::string VcardService::Document(const SeedUser& user, const std::string& origin) const {
    const SeedCard& card = user.card;
    // The formatted name is the card's names in the order people write them.
    std::string formatted = card.givenName;
    if (!formatted.empty() && !card.familyName.empty()) formatted += ' ';
    formatted += card.familyName;
    std::string body = formatted.empty() ? std::string() : Element("vCard:FN", formatted);
    body += Resource("vCard:N", Element("vCard:Given", card.givenName) +
                                    Element("vCard:Family", card.familyName));
    for (const SeedCard::Number& number : card.numbers) {
        std::string inner = Element("rdf:value", number.number);
        for (const std::string& type : KindTypes(number.kind)) inner += Type(type);
        if (!number.label.empty()) inner += Element("orlisk:phoneLabel", number.label);
        body += Resource("vCard:TEL", inner);
    }
    if (!card.email.empty()) {
        body += Resource("vCard:EMAIL", Element("rdf:value", card.email) + Type("internet"));
    }
    if (!card.company.empty() || !card.department.empty()) {
        body += Resource("vCard:ORG", Element("vCard:Orgname", card.company) +
                                          Element("vCard:Orgunit", card.department));
    }
    if (card.photo) {
        body += "<vCard:PHOTO rdf:resource=\"" +
                XmlEscape(origin + "/dialcraft/photo/" + user.userId + ".png") + "\"/>";
    }
    body += Resource("orlisk:sip",
                     Element("rdf:value", user.userId + "@" + seed_.domain) + Type("internet"));
    for (const SeedCard::Field& field : card.fields) {
        body += "<orlisk:field orlisk:id=\"" + XmlEscape(field.id) + "\" orlisk:name=\"" +
                XmlEscape(field.name) + "\">" + XmlEscape(field.value) + "</orlisk:field>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns:vCard=\"http://www.w3.org/2001/vcard-rdf/3.0#\" "
           "xmlns:orlisk=\"http://lab.dialcraft.test/vcard#\">\n<rdf:Description>" +
           body + "</rdf:Description></rdf:RDF>\n";
}

}  // namespace labserver
