#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace labserver {

// Hands a user's own presence, and the user's calls, to the lab's presence server (kamailio), so
// that its watchers are told: a PIDF person document (or a dialog-info document) sent as the RPC
// "pua.send_publish" (pua_rpc over jsonrpcs) in one UDP datagram to the server's RPC port on
// loopback; kamailio then PUBLISHes it to itself through `proxy`. Without a server set nothing is
// sent. Thread-safe.
class PresencePublisher {
public:
    struct Person {
        std::string activity;
        std::string expiration;  // "never", "nextworkingday" or an ISO UTC time
        std::string available;   // "true", "false" or ""
        std::string note;
        std::string role;
        // The address of the user's vCard; unset: the publisher's default (OwnPresenceService
        // names a seeded user's own card), empty: none.
        std::optional<std::string> card{};
        // Further elements of the person and of its tuple, already XML.
        std::string personExtras{};
        std::string tupleExtras{};
    };

    // Only loopback ports; `proxyPort` is the server's SIP TCP port.
    void SetServer(std::uint16_t rpcPort, std::uint16_t proxyPort);
    bool HasServer();
    void Publish(const std::string& userId, const std::string& domain, const Person& person);
    // The user's calls as a dialog-info document (RFC 4235), for the user's "myCalls" watchers.
    void PublishDialogs(const std::string& userId, const std::string& domain,
                        const std::string& document);

    // The user's message summary (RFC 3842), for the user's "message-summary" subscribers.
    void PublishMessageSummary(const std::string& userId, const std::string& domain,
                               const std::string& summary);

    // The PIDF document of `person` for "sip:userId@domain".
    static std::string PersonDocument(const std::string& entity, const Person& person);

private:
    // One publication of `event` for "sip:userId@domain", replacing the earlier one under `id`.
    void Send(const std::string& entity, const std::string& event, const std::string& contentType,
              const std::string& id, const std::string& body);

    struct Server {
        std::uint16_t rpcPort;
        std::uint16_t proxyPort;
    };
    std::mutex mutex_;
    std::optional<Server> server_;
};

}  // namespace labserver
