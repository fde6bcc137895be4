#include "historyservice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <vector>

#include "crypto.h"
#include "xmltext.h"

namespace labserver {

namespace {

constexpr std::size_t kMaxGeneratedItems = 100'000;
const std::vector<std::string> kAllTypes = {
    "INCOMING_CALL", "OUTGOING_CALL", "MISSED_CALL", "VOICEMAIL", "FAX", "RECORDING", "IM"};

std::string UtcText(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Item n starts n minutes after 2026-01-01T08:00:00Z.
std::string StartTime(std::int64_t id) {
    return UtcText(1767254400 + static_cast<std::time_t>(id) * 60);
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

// The samples of `seconds` of a tone at 8 kHz.
std::vector<std::int16_t> Tone(double frequency, int seconds = 1) {
    constexpr int kRate = 8000;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(kRate * seconds));
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] =
            static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * frequency * n / kRate));
    }
    return samples;
}

// A RIFF WAVE file of 8 kHz mono samples: `format` 1 is 16-bit PCM, 7 is 8-bit G.711 mu-law.
std::string Wav(std::uint16_t format, const std::string& data) {
    constexpr std::uint32_t kRate = 8000;
    const std::uint16_t bytesPerSample = format == 1 ? 2 : 1;
    std::string wav = "RIFF";
    PutLittleEndian(wav, static_cast<std::uint32_t>(36 + data.size()), 4);
    wav += "WAVEfmt ";
    PutLittleEndian(wav, 16, 4);
    PutLittleEndian(wav, format, 2);
    PutLittleEndian(wav, 1, 2);  // mono
    PutLittleEndian(wav, kRate, 4);
    PutLittleEndian(wav, kRate * bytesPerSample, 4);
    PutLittleEndian(wav, bytesPerSample, 2);
    PutLittleEndian(wav, bytesPerSample * 8, 2);
    wav += "data";
    PutLittleEndian(wav, static_cast<std::uint32_t>(data.size()), 4);
    return wav + data;
}

std::string PcmWav(double frequency, int seconds = 1) {
    std::string data;
    for (std::int16_t sample : Tone(frequency, seconds)) {
        PutLittleEndian(data, static_cast<std::uint16_t>(sample), 2);
    }
    return Wav(1, data);
}

// ITU-T G.711 mu-law of one 16-bit sample.
std::uint8_t MuLaw(std::int16_t sample) {
    constexpr int kBias = 0x84, kClip = 32635;
    const int sign = sample < 0 ? 0x80 : 0;
    int magnitude = std::min(std::abs(static_cast<int>(sample)), kClip) + kBias;
    int exponent = 7;
    for (int mask = 0x4000; !(magnitude & mask) && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0f;
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::string MuLawWav(double frequency) {
    std::string data;
    for (std::int16_t sample : Tone(frequency)) data += static_cast<char>(MuLaw(sample));
    return Wav(7, data);
}

// GSM 6.10 has no small encoder of our own: sox makes the file once (empty when it cannot, which
// the lab answers with 500 rather than a wrong file).
std::string GsmWav(double frequency) {
    const std::string command = "sox -q -n -r 8000 -c 1 -e gsm-full-rate -t wav - synth 1 sine " +
                                std::to_string(static_cast<int>(frequency)) + " vol 0.25";
    std::string wav;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            wav.append(buffer, n);
        }
        if (pclose(pipe) != 0) wav.clear();
    }
    return wav;
}

// A WAVE header naming a format no decoder knows, then noise: it downloads fine and cannot play.
std::string CorruptWav() {
    std::string data;
    for (int n = 0; n < 4000; ++n) data += static_cast<char>((n * 7919) & 0xff);
    return Wav(0x3fff, data);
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
    router.Add("GET", "/history-media/[0-9]+(?:-([a-z]+))?\\.(wav|pdf)",
               [this](const HttpRequest& request, const std::smatch& m) {
                   return ServeMedia(request, m[1], m[2]);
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
                            const std::string& number) const {
    Item item;
    item.id = history.nextId++;
    item.type = type;
    item.callItemId = callItemId;
    item.duration = static_cast<int>(item.id % 300);
    item.startTime = StartTime(item.id);
    item.number = number;
    // A user's number is named as the server knows the user.
    const SeedUser* known = seed_.FindParty(number);
    item.displayName = known ? known->displayName : "Party " + number;
    if (type == "VOICEMAIL" || type == "RECORDING") {
        item.mediaPath = "/history-media/" + std::to_string(item.id) + ".wav";
    } else if (type == "FAX") {
        item.mediaPath = "/history-media/" + std::to_string(item.id) + ".pdf";
    }
    history.items.emplace(item.id, item);
}

std::int64_t HistoryService::RecordCall(const CallRecord& call) {
    std::lock_guard lock(mutex_);
    const auto append = [&](const std::string& userId, const std::string& type,
                            const std::string& party) -> std::int64_t {
        History* history = Find(userId);
        if (!history) return 0;
        const SeedUser* known = seed_.FindUser(party);
        Item item;
        item.id = history->nextId++;
        item.type = type;
        item.duration = call.durationSeconds;
        item.startTime = UtcText(call.start);
        item.number = known && !known->extension.empty() ? known->extension : party;
        item.displayName = known ? known->displayName : party;
        item.address = "sip:" + party + "@" + seed_.domain;
        // A caller the server knows nothing of cannot be called back.
        item.destination = !party.empty();
        const std::int64_t id = item.id;
        history->items.emplace(id, std::move(item));
        return id;
    };
    append(call.caller, "OUTGOING_CALL", call.callee);
    return append(call.callee, call.answered ? "INCOMING_CALL" : "MISSED_CALL", call.caller);
}

HttpResponse HistoryService::ServeMedia(const HttpRequest& request, const std::string& kind,
                                        const std::string& extension) const {
    if (!tickets_.IsValid(request.QueryValue("t"), "COMMUNICATION_LOG")) {
        return HttpResponse::Text(403, "ticket not valid for COMMUNICATION_LOG\n");
    }
    if (extension == "pdf") {
        static const std::string pdf = Pdf();
        return HttpResponse::Text(200, pdf, "application/pdf");
    }
    static const std::map<std::string, std::string> wavs = {
        {"", PcmWav(440)},    {"pcm", PcmWav(440)},      {"mulaw", MuLawWav(660)},
        {"gsm", GsmWav(880)}, {"corrupt", CorruptWav()}, {"long", PcmWav(440, 30)},
    };
    if (kind == "missing") return HttpResponse::Text(404, "no such media\n");
    const auto found = wavs.find(kind);
    if (found == wavs.end()) return HttpResponse::Text(404, "unknown media kind\n");
    if (found->second.empty()) return HttpResponse::Text(500, "sox could not make the media\n");
    return HttpResponse::Text(200, found->second, "audio/wav");
}

HttpResponse HistoryService::Serve(const HttpRequest& request, const std::string& domain,
                                   const std::string& userId) {
    if (!tickets_.IsValid(request.QueryValue("t"), "COMMUNICATION_LOG")) {
        return HttpResponse::Text(403, "ticket not valid for COMMUNICATION_LOG\n");
    }
    std::vector<std::int64_t> done;
    std::string document;
    {
        std::lock_guard lock(mutex_);
        History* history = domain == seed_.domain ? Find(userId) : nullptr;
        if (!history) return HttpResponse::Text(404, "no such history\n");
        const std::set<std::int64_t> unseen = UnseenMissedCalls(*history);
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
        const std::set<std::int64_t> left = UnseenMissedCalls(*history);
        std::set_difference(unseen.begin(), unseen.end(), left.begin(), left.end(),
                            std::back_inserter(done));
        // PUT and DELETE answer the items they leave, so that their reply is a document too.
        document = Document(*history, request, flush);
    }
    // Out of the lock: the listener records calls into this service too.
    if (!done.empty() && missedCallsDone_) missedCallsDone_(userId, done);
    return HttpResponse::Text(200, document, "application/xml; charset=utf-8");
}

std::set<std::int64_t> HistoryService::UnseenMissedCalls(const History& history) {
    std::set<std::int64_t> unseen;
    for (const auto& [id, item] : history.items)
        if (item.type == "MISSED_CALL" && !item.seen) unseen.insert(id);
    return unseen;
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
                 Element("number", item.number);
        if (!item.contactId.empty()) items += Element("contactId", item.contactId);
        if (item.destination)
            items += Element("destination",
                             item.address.empty() ? "sip:" + item.number + "@lab" : item.address);
        items += "</remoteParty></historyItem>";
    }
    const std::string generated = UtcText(std::time(nullptr));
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
        const std::string media = request.QueryValue("media");
        if (media.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
            return HttpResponse::Text(400, "unknown media kind\n");
        }
        const std::string number = request.QueryValue("number");
        Append(*history, type, callItemId, number.empty() ? "1002" : number);
        Item& added = history->items.rbegin()->second;
        added.mediaUrl = request.QueryValue("url");
        // A party the server knows no name of.
        if (request.QueryValue("anonymous") == "true") added.displayName.clear();
        if (const std::string name = request.QueryValue("name"); !name.empty())
            added.displayName = name;
        added.contactId = request.QueryValue("contactId");
        // "none": a party the server gives no number or no destination of.
        if (number == "none") added.number.clear();
        if (request.QueryValue("destination") == "none") added.destination = false;
        if (!media.empty() && !added.mediaPath.empty()) {
            const auto dot = added.mediaPath.rfind('.');
            added.mediaPath.insert(dot, "-" + media);
        }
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
