/*
 * Turns presence, call and message-summary documents into JSON-RPC requests and posts each over
 * its own loopback TCP connection. The public publishing methods differ in event, content type and
 * id prefix, and meet in Send. Send copies the port under mutex_, builds the request, then holds
 * the lock of that publication id while PostRpc waits for the answer and PublishStatus reads the
 * SIP status from it. An error in that exchange ends as a line on std::cerr, so a caller cannot
 * tell from the call whether its document arrived.
 */
#include "presencepublisher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "json.h"
#include "xmltext.h"

namespace labserver {

namespace {

// How long kamailio keeps the published state [s]; longer than any test.
constexpr const char* kExpires = "3600";
// How long a PUBLISH may take to be answered [s]; a busy machine answers well within it.
constexpr int kAnswerTimeoutS = 10;

// Owns one TCP descriptor, so that every throw and return in PostRpc closes it. Copying is deleted
// because two owners would close the same descriptor twice.
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // A throw here leaves the object unconstructed, so the destructor does not run and close
        // never gets the negative value.
        if (fd_ < 0) throw std::runtime_error("no socket");
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fd_; }

private:
    const int fd_;
};

// The body of the answer to the JSON-RPC `request` posted to kamailio's HTTP RPC on `port`.
std::string PostRpc(std::uint16_t port, const std::string& request) {
    Socket socket;
    // The limit holds for each recv, not for the whole answer. When it runs out, recv returns -1
    // and the loop below throws "no answer".
    const timeval timeout{kAnswerTimeoutS, 0};
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        throw std::runtime_error("no connection");
    const std::string message =
        "POST /RPC HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(request.size()) + "\r\n\r\n" + request;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // would end the process. A partly sent request counts as a failure and is not continued.
    if (::send(socket.Fd(), message.data(), message.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(message.size()))
        throw std::runtime_error("request not sent");
    std::string answer;
    char buffer[4096];
    // The end of the answer is found by its length, not by waiting for the peer to close. With the
    // blank line at offset 80 and a Content-Length of 20, the answer is complete at 104 bytes and
    // the body is the 20 bytes from offset 84.
    for (;;) {
        const std::size_t end = answer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const std::size_t length = answer.find("Content-Length: ");
            // A match beyond the blank line lies in the body and does not count as a header.
            if (length == std::string::npos || length > end)
                throw std::runtime_error("answer without Content-Length");
            // 16 is the length of "Content-Length: "; stoul stops at the carriage return after the
            // digits.
            const std::size_t size = std::stoul(answer.substr(length + 16));
            if (answer.size() >= end + 4 + size) return answer.substr(end + 4, size);
        }
        const ssize_t got = ::recv(socket.Fd(), buffer, sizeof buffer, 0);
        // Zero means that the peer closed before the answer was complete, a negative value an
        // error or the timeout.
        if (got <= 0) throw std::runtime_error("no answer");
        answer.append(buffer, static_cast<std::size_t>(got));
    }
}

// The SIP status of the PUBLISH that the RPC's answer reports; throws for an RPC error.
int PublishStatus(const std::string& answer) {
    boost::property_tree::ptree tree;
    std::istringstream in(answer);
    boost::property_tree::read_json(in, tree);
    if (const auto error = tree.get_optional<std::string>("error.message"))
        throw std::runtime_error(*error);
    // Throws when the status is missing or not a number; Send catches that like any other failure.
    return tree.get<int>("result.statusCode");
}

}  // namespace

void PresencePublisher::SetServer(std::uint16_t sipPort) {
    std::lock_guard lock(mutex_);
    sipPort_ = sipPort;
}

std::string PresencePublisher::PersonDocument(const std::string& entity, const Person& person) {
    std::string activities = "<rpid:activities";
    // The keyword gets its own spelling in the document, "never" and an empty expiration write no
    // attribute, and any other value is copied as the time.
    if (person.expiration == "nextworkingday") {
        activities += " until=\"untilnextworkingday\"";
    } else if (!person.expiration.empty() && person.expiration != "never") {
        activities += " until=\"" + XmlEscape(person.expiration) + "\"";
    }
    if (!person.available.empty())
        activities += " available=\"" + XmlEscape(person.available) + "\"";
    activities += ">" + Element("tp:activity", person.activity) + "</rpid:activities>";
    // Unset and empty give the same result here: no card element.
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
    return sipPort_.has_value();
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
    // The id prefix differs from the one in Publish, so a user's calls and presence are separate
    // publications with separate locks.
    Send("sip:" + userId + "@" + domain, "dialog", "application/dialog-info+xml",
         "lab-calls-" + userId, document);
}

void PresencePublisher::PublishMessageSummary(const std::string& userId, const std::string& domain,
                                              const std::string& summary) {
    Send("sip:" + userId + "@" + domain, "message-summary", "application/simple-message-summary",
         "lab-messages-" + userId, summary);
}

// The reference outlives the lock on mutex_ because entries are never erased and each mutex has
// its own heap allocation.
std::mutex& PresencePublisher::InFlight(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto& inFlight = inFlight_[id];
    if (!inFlight) inFlight = std::make_unique<std::mutex>();
    return *inFlight;
}

void PresencePublisher::Send(const std::string& entity, const std::string& event,
                             const std::string& contentType, const std::string& id,
                             const std::string& body) {
    // The port is copied so that mutex_ is not held during the network exchange; a later SetServer
    // affects only later sends.
    std::optional<std::uint16_t> port;
    {
        std::lock_guard lock(mutex_);
        port = sipPort_;
    }
    if (!port) return;
    const std::string proxy = "sip:127.0.0.1:" + std::to_string(*port) + ";transport=tcp";
    // pua_rpc's parameters: presentity, expires, event, content type, id, ETag, outbound proxy,
    // extra headers, body ("." for none).
    const std::string params[] = {entity, kExpires, event, contentType, id, ".", proxy, ".", body};
    std::string request = "{\"jsonrpc\":\"2.0\",\"method\":\"pua.publish\",\"params\":[";
    for (const std::string& param : params) {
        // Comparing addresses recognises the first parameter, the only one without a comma before
        // it.
        if (&param != params) request += ",";
        request += JsonQuote(param);
    }
    request += "],\"id\":1}";
    // InFlight has released mutex_ before this lock is waited for, so a slow PUBLISH blocks only
    // senders of the same id. It is held to the end of the function, past the answer.
    std::lock_guard inFlight(InFlight(id));
    try {
        const int status = PublishStatus(PostRpc(*port, request));
        if (status != 200)
            std::cerr << "labserver: " << event << " PUBLISH for " << entity << " answered "
                      << status << "\n";
    } catch (const std::exception& e) {
        std::cerr << "labserver: " << event << " PUBLISH for " << entity << " failed: " << e.what()
                  << "\n";
    }
}

}  // namespace labserver
