#include "historyservice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "crypto.h"
#include "xmltext.h"

namespace labserver {

namespace {

constexpr std::size_t kMaxGeneratedItems = 100'000;
const std::vector<std::string> kAllTypes = {
    "INCOMING_CALL", "OUTGOING_CALL", "MISSED_CALL", "VOICEMAIL", "FAX", "RECORDING", "IM"};

// Item n starts n minutes after 2026-01-01T08:00:00Z.
std::string StartTime(std::int64_t id) {
    std::time_t t = 1767254400 + static_cast<std::time_t>(id) * 60;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::int64_t ToId(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

std::set<std::int64_t> Ids(const HttpRequest& request) {
    std::set<std::int64_t> ids;
    for (const auto& value : request.QueryValues("itemId")) ids.insert(ToId(value));
    return ids;
}

// The types a request names; every type when it names none.
std::set<std::string> Types(const HttpRequest& request) {
    auto named = request.QueryValues("itemType");
    if (named.empty()) named = kAllTypes;
    return {named.begin(), named.end()};
}

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// One second of a 440 Hz tone, 8 kHz 16-bit mono PCM.
std::string Wav() {
    constexpr std::uint32_t kRate = 8000, kSamples = 8000;
    std::string wav = "RIFF";
    PutLittleEndian(wav, 36 + kSamples * 2, 4);
    wav += "WAVEfmt ";
    PutLittleEndian(wav, 16, 4);
    PutLittleEndian(wav, 1, 2);  // PCM
    PutLittleEndian(wav, 1, 2);  // mono
    PutLittleEndian(wav, kRate, 4);
    PutLittleEndian(wav, kRate * 2, 4);
    PutLittleEndian(wav, 2, 2);
    PutLittleEndian(wav, 16, 2);
    wav += "data";
    PutLittleEndian(wav, kSamples * 2, 4);
    for (std::uint32_t n = 0; n < kSamples; ++n) {
        const double sample = 8000.0 * std::sin(2.0 * M_PI * 440.0 * n / kRate);
        PutLittleEndian(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(sample)), 2);
    }
    return wav;
}

// A one-page PDF with its cross-reference table.
std::string Pdf() {
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
        "<< /Length 0 >>\nstream\n\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

void HistoryService::AddRoutes(Router& router) {
    router.Add("*", "/api/commlog/([^/]+)/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return Serve(request, m[1], m[2]);
               });
    router.Add("GET", "/history-media/[0-9]+\\.(wav|pdf)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return ServeMedia(request, m[1]);
               });
    router.Add("POST", "/_admin/history/([^/]+)/([a-z]+)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_)) {
                       return HttpResponse::Text(403, "admin token required\n");
                   }
                   return Admin(request, m[1], m[2]);
               });
}

HistoryService::History* HistoryService::Find(const std::string& userId) {
    if (!seed_.FindUser(userId)) return nullptr;
    auto [it, added] = histories_.try_emplace(userId);
    if (added) {
        History& h = it->second;
        Append(h, "INCOMING_CALL", 0, "1002");  // 101
        Append(h, "OUTGOING_CALL", 0, "1003");  // 102
        Append(h, "MISSED_CALL", 0, "1002");    // 103
        Append(h, "MISSED_CALL", 0, "1003");    // 104
        Append(h, "VOICEMAIL", 104, "1003");    // 105, left on the missed call 104
        Append(h, "FAX", 0, "+4420700001");     // 106
        Append(h, "INCOMING_CALL", 0, "1002");  // 107
        Append(h, "RECORDING", 107, "1002");    // 108, of the call 107
        Append(h, "IM", 0, "1002");             // 109
    }
    return &it->second;
}

void HistoryService::Append(History& history, const std::string& type, std::int64_t callItemId,
                            const std::string& number) {
    Item item;
    item.id = history.nextId++;
    item.type = type;
    item.callItemId = callItemId;
    item.duration = static_cast<int>(item.id % 300);
    item.startTime = StartTime(item.id);
    item.number = number;
    item.displayName = "Party " + number;
    if (type == "VOICEMAIL" || type == "RECORDING") {
        item.mediaPath = "/history-media/" + std::to_string(item.id) + ".wav";
    } else if (type == "FAX") {
        item.mediaPath = "/history-media/" + std::to_string(item.id) + ".pdf";
    }
    history.items.emplace(item.id, item);
}

HttpResponse HistoryService::ServeMedia(const HttpRequest& request,
                                        const std::string& extension) const {
    if (!tickets_.IsValid(request.QueryValue("t"), "COMMUNICATION_LOG")) {
        return HttpResponse::Text(403, "ticket not valid for COMMUNICATION_LOG\n");
    }
    static const std::string wav = Wav(), pdf = Pdf();
    return extension == "wav" ? HttpResponse::Text(200, wav, "audio/wav")
                              : HttpResponse::Text(200, pdf, "application/pdf");
}

HttpResponse HistoryService::Serve(const HttpRequest& request, const std::string& domain,
                                   const std::string& userId) {
    if (!tickets_.IsValid(request.QueryValue("t"), "COMMUNICATION_LOG")) {
        return HttpResponse::Text(403, "ticket not valid for COMMUNICATION_LOG\n");
    }
    std::lock_guard lock(mutex_);
    History* history = domain == seed_.domain ? Find(userId) : nullptr;
    if (!history) return HttpResponse::Text(404, "no such history\n");
    bool flush = false;
    if (request.method == "GET") {
        flush = std::exchange(history->flushPending, false);
    } else if (request.method == "PUT") {
        Update(*history, request);
    } else if (request.method == "DELETE") {
        Remove(*history, request);
    } else {
        return HttpResponse::Text(405, "method not allowed\n");
    }
    // PUT and DELETE answer the items they leave, so that their reply is a document too.
    return HttpResponse::Text(200, Document(*history, request, flush),
                              "application/xml; charset=utf-8");
}

std::string HistoryService::Document(const History& history, const HttpRequest& request,
                                     bool flushCache) {
    const std::int64_t since = ToId(request.QueryValue("since"));
    const auto types = Types(request);
    const std::string host = request.Header("host");
    std::string items;
    int count = 0;
    for (const auto& [id, item] : history.items) {
        if (id <= since || !types.contains(item.type)) continue;
        ++count;
        items += "<historyItem>" + Element("itemId", std::to_string(id)) +
                 Element("itemType", item.type) + Element("startTime", item.startTime) +
                 Element("duration", std::to_string(item.duration)) +
                 Element("isSeen", item.seen ? "true" : "false") +
                 Element("isPlayed", item.played ? "true" : "false");
        if (item.callItemId) items += Element("callItemId", std::to_string(item.callItemId));
        if (!item.mediaUrl.empty()) {
            items += Element("url", item.mediaUrl);
        } else if (!item.mediaPath.empty()) {
            items += Element("url", "https://" + host + item.mediaPath);
        }
        items += "<remoteParty>" + Element("displayName", item.displayName) +
                 Element("number", item.number) +
                 Element("destination", "sip:" + item.number + "@lab") + "</remoteParty>" +
                 "</historyItem>";
    }
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char generated[32];
    std::strftime(generated, sizeof generated, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<communicationLog>") +
           Element("flushCache", flushCache ? "true" : "false") +
           Element("generatedAt", generated) + Element("hintCount", std::to_string(count)) +
           "<historyItems>" + items + "</historyItems></communicationLog>\n";
}

void HistoryService::Update(History& history, const HttpRequest& request) {
    const bool linked = request.QueryValue("updateCallItem") == "true";
    auto apply = [&](Item& item, auto change) {
        change(item);
        if (!linked || !item.callItemId) return;
        if (auto call = history.items.find(item.callItemId); call != history.items.end()) {
            change(call->second);
        }
    };
    if (request.QueryValue("isSeen") == "true") {
        const std::int64_t until = ToId(request.QueryValue("untilItemId"));
        const auto types = Types(request);
        for (auto& [id, item] : history.items) {
            if (id <= until && types.contains(item.type)) {
                apply(item, [](Item& i) { i.seen = true; });
            }
        }
    }
    if (request.QueryValue("isPlayed") == "true") {
        for (std::int64_t id : Ids(request)) {
            if (auto it = history.items.find(id); it != history.items.end()) {
                apply(it->second, [](Item& i) { i.played = true; });
            }
        }
    }
}

void HistoryService::Remove(History& history, const HttpRequest& request) {
    const bool linked = request.QueryValue("updateCallItem") == "true";
    std::set<std::int64_t> doomed = Ids(request);
    if (doomed.empty()) {
        const std::int64_t until = ToId(request.QueryValue("untilItemId"));
        const auto types = Types(request);
        for (const auto& [id, item] : history.items) {
            if (id <= until && types.contains(item.type)) doomed.insert(id);
        }
    }
    for (std::int64_t id : doomed) {
        auto it = history.items.find(id);
        if (it == history.items.end()) continue;
        // A call loses its media's link when the media goes.
        if (linked && it->second.callItemId) {
            for (auto& [otherId, other] : history.items) {
                if (otherId == it->second.callItemId) other.callItemId = 0;
            }
        }
        history.items.erase(it);
    }
}

HttpResponse HistoryService::Admin(const HttpRequest& request, const std::string& userId,
                                   const std::string& command) {
    std::lock_guard lock(mutex_);
    History* history = Find(userId);
    if (!history) return HttpResponse::Text(404, "unknown user\n");
    if (command == "flush") {
        history->flushPending = true;
        return HttpResponse::Text(200, "flush armed\n");
    }
    if (command == "add") {
        const std::string type = request.QueryValue("type");
        if (std::find(kAllTypes.begin(), kAllTypes.end(), type) == kAllTypes.end()) {
            return HttpResponse::Text(400, "unknown type\n");
        }
        const std::int64_t callItemId = ToId(request.QueryValue("callItemId"));
        Append(*history, type, callItemId, "1002");
        history->items.rbegin()->second.mediaUrl = request.QueryValue("url");
        return HttpResponse::Text(200, std::to_string(history->nextId - 1));
    }
    if (command == "generate") {
        const std::size_t count = std::min<std::size_t>(
            static_cast<std::size_t>(ToId(request.QueryValue("count"))), kMaxGeneratedItems);
        // Every fifth item is a voicemail left on the missed call before it.
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t id = history->nextId;
            if (i % 5 == 4) {
                Append(*history, "VOICEMAIL", id - 1, "1003");
            } else {
                Append(*history, kAllTypes[(i % 5 == 3) ? 2 : i % 3], 0, "1002");
            }
        }
        return HttpResponse::Text(200, std::to_string(history->nextId - 1));
    }
    return HttpResponse::Text(404, "unknown command\n");
}

}  // namespace labserver
