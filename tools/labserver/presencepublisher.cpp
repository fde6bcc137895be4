#include "presencepublisher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

#include "json.h"
#include "xmltext.h"

namespace labserver {

namespace {

// How long kamailio keeps the published state [s]; longer than any test.
constexpr const char* kExpires = "3600";

void SendDatagram(std::uint16_t port, const std::string& payload) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) < 0) {
        std::cerr << "labserver: presence publish to port " << port << " failed\n";
    }
    ::close(fd);
}

}  // namespace

void PresencePublisher::SetServer(std::uint16_t rpcPort, std::uint16_t proxyPort) {
    std::lock_guard lock(mutex_);
    server_ = Server{rpcPort, proxyPort};
}

std::string PresencePublisher::PersonDocument(const std::string& entity, const Person& person) {
    std::string activities = "<rpid:activities";
    if (person.expiration == "nextworkingday") {
        activities += " until=\"untilnextworkingday\"";
    } else if (!person.expiration.empty() && person.expiration != "never") {
        activities += " until=\"" + XmlEscape(person.expiration) + "\"";
    }
    if (!person.available.empty())
        activities += " available=\"" + XmlEscape(person.available) + "\"";
    activities += ">" + Element("tp:activity", person.activity) + "</rpid:activities>";
    const std::string card = person.card && !person.card->empty()
                                 ? "<c:card xmlns:c=\"urn:ietf:params:xml:ns:pidf:cipid\">" +
                                       XmlEscape(*person.card) + "</c:card>"
                                 : std::string();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
           "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" "
           "xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" "
           "xmlns:tp=\"http://www.orlisk.com/orlisk-presence\" entity=\"" +
           XmlEscape(entity) +
           // kamailio's publisher insists on a tuple.
           "\" xmlns:caps=\"urn:ietf:params:xml:ns:pidf:caps\">"
           "<tuple id=\"lab\"><status><basic>open</basic></status>" +
           person.tupleExtras + "</tuple><dm:person id=\"lab\">" + Element("dm:note", person.note) +
           activities + Element("tp:role", person.role) + card + person.personExtras +
           "</dm:person></presence>";
}

bool PresencePublisher::HasServer() {
    std::lock_guard lock(mutex_);
    return server_.has_value();
}

void PresencePublisher::Publish(const std::string& userId, const std::string& domain,
                                const Person& person) {
    const std::string entity = "sip:" + userId + "@" + domain;
    // One id per user keeps one publication per user.
    Send(entity, "presence", "application/pidf+xml", "lab-" + userId,
         PersonDocument(entity, person));
}

void PresencePublisher::PublishDialogs(const std::string& userId, const std::string& domain,
                                       const std::string& document) {
    Send("sip:" + userId + "@" + domain, "dialog", "application/dialog-info+xml",
         "lab-calls-" + userId, document);
}

void PresencePublisher::PublishMessageSummary(const std::string& userId, const std::string& domain,
                                              const std::string& summary) {
    Send("sip:" + userId + "@" + domain, "message-summary", "application/simple-message-summary",
         "lab-messages-" + userId, summary);
}

void PresencePublisher::Send(const std::string& entity, const std::string& event,
                             const std::string& contentType, const std::string& id,
                             const std::string& body) {
    std::optional<Server> server;
    {
        std::lock_guard lock(mutex_);
        server = server_;
    }
    if (!server) return;
    const std::string proxy =
        "sip:127.0.0.1:" + std::to_string(server->proxyPort) + ";transport=tcp";
    // pua_rpc's parameters: presentity, expires, event, content type, id, ETag, outbound proxy,
    // extra headers, body ("." for none).
    const std::string params[] = {entity, kExpires, event, contentType, id, ".", proxy, ".", body};
    std::string request = "{\"jsonrpc\":\"2.0\",\"method\":\"pua.send_publish\",\"params\":[";
    for (const std::string& param : params) {
        if (&param != params) request += ",";
        request += JsonQuote(param);
    }
    request += "],\"id\":1}";
    SendDatagram(server->rpcPort, request);
}

}  // namespace labserver
