#include "smsservice.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "sip_manager/bodies/bodynamespaces.h"
#include "ticketservice.h"

namespace labserver {

namespace {

constexpr std::size_t kCharacterLimit = 160;

const std::string& SmsNamespace() {
    static const std::string ns(mdl::bodyns::kVendorSms.begin(), mdl::bodyns::kVendorSms.end());
    return ns;
}

std::string Unescape(const std::string& text) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            const std::string e(entity);
            if (text.compare(i, e.size(), e) == 0) {
                out += c;
                i += e.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::size_t Utf8Length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string Attribute(const std::string& attributes, const std::string& name, bool& found) {
    const std::regex pattern("(?:^|\\s)" + name + "=\"([^\"]*)\"");
    std::smatch m;
    found = std::regex_search(attributes, m, pattern);
    return found ? Unescape(m[1]) : std::string();
}

}  // namespace

void SmsService::AddRoutes(Router& router) {
    router.Add("POST", "/api/sms",
               [this](const HttpRequest& request, const std::smatch&) { return Serve(request); });
}

bool SmsService::Parse(const std::string& document, Message& message) {
    static const std::regex pattern(
        "^<\\?xml version=\"1\\.0\"\\?>\\s*<sms xmlns=\"([^\"]*)\"><message([^>]*)>([^<]*)"
        "</message></sms>\\s*$");
    std::smatch m;
    if (!std::regex_match(document, m, pattern) || m[1] != SmsNamespace()) return false;
    const std::string attributes = m[2];
    bool hasTo = false, hasFrom = false;
    message.to = Attribute(attributes, "to", hasTo);
    message.from = Attribute(attributes, "from", hasFrom);
    message.text = Unescape(m[3]);
    return hasTo;
}

HttpResponse SmsService::Serve(const HttpRequest& request) {
    const SeedUser* user = BasicAuthUser(request, seed_);
    if (!user) {
        return HttpResponse::BasicChallenge(seed_.domain);
    }
    Message message;
    if (!Parse(request.body, message)) return HttpResponse::Text(400, "not an sms document\n");
    std::string word = "OK";
    if (const auto seeded = seed_.smsAnswers.find(message.to); seeded != seed_.smsAnswers.end()) {
        if (std::all_of(seeded->second.begin(), seeded->second.end(),
                        [](unsigned char c) { return std::isdigit(c) != 0; }) &&
            !seeded->second.empty())
            return HttpResponse::Text(std::stoi(seeded->second), "seeded answer\n");
        return Answer(seeded->second);
    }
    const bool hasCell = std::any_of(user->card.numbers.begin(), user->card.numbers.end(),
                                     [](const SeedCard::Number& n) { return n.kind == "cell"; });
    static const std::regex number("^\\+?[0-9]{3,15}$");
    if (!hasCell) {
        word = "NO_MOBILE_PHONE";
    } else if (!std::regex_match(message.to, number)) {
        word = "INVALID_NUMBER";
    } else if (Utf8Length(message.text) > kCharacterLimit) {
        word = "MAX_LENGTH_EXCEEDED";
    }
    return Answer(word);
}

HttpResponse SmsService::Answer(const std::string& word) {
    return HttpResponse::Text(200,
                              "<?xml version=\"1.0\"?>\n<sms-response xmlns=\"" + SmsNamespace() +
                                  "\">" + word + "</sms-response>",
                              "text/xml");
}

}  // namespace labserver
