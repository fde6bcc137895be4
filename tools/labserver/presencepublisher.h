#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace labserver {

// Hands a user's own presence, and the user's calls, to the lab's presence server (kamailio), so
// that its watchers are told: a PIDF person document (or a dialog-info document) sent as the RPC
// "pua.publish" (pua_rpc over jsonrpcs) in an HTTP request to the server's SIP TCP port on
// loopback; kamailio then PUBLISHes it to itself and answers once the PUBLISH is answered. Each
// publication id has one PUBLISH in flight at a time: a second one would carry the ETag the first
// is about to replace, and the presence server would refuse it (412) and the document be lost;
// and the call returns once the server holds the document. Without a server set nothing is sent.
// Thread-safe.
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

    // The server's SIP TCP port on loopback.
    void SetServer(std::uint16_t sipPort);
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

    // The lock that keeps one PUBLISH of `id` in flight.
    std::mutex& InFlight(const std::string& id);

    std::mutex mutex_;
    std::optional<std::uint16_t> sipPort_;
    std::map<std::string, std::unique_ptr<std::mutex>> inFlight_;
};

}  // namespace labserver
