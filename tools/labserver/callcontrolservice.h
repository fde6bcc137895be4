#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

class DeviceLink;

// The call-control API below /api/call/remote/{domain}/{userId}/, to a ticket valid for CALLS
// or INTERNAL_CALL_CONTROL (403 with a validation body otherwise): the seeded devices
// ("list"), make call on a device type ({type}/call?destination=, answered with a fresh CTI
// call id "cti-N"), hang up, hold, resume hold, transfer and move of a call it placed, park and
// resume park of such a call (kept here and listed by GET "park"). An unknown call, device type
// or destination is refused 403 with a validation body naming the field. The devices the admin
// API links (PUT /_admin/devices/{userId}, a baresip control port each, one per device type) take
// the calls placed on their types for real (and dial for their user: POST
// /_admin/devices/{userId}/dial?destination=); their calls are published together as the user's
// calls, hang up, transfer and park on their device, and move, or resume from park, onto another
// linked device of the user. Thread-safe.
class CallControlService {
public:
    using PublishCalls =
        std::function<void(const std::string& userId, const boost::property_tree::ptree& calls)>;

    CallControlService(const Seed& seed, const TicketService& tickets, std::string adminToken,
                       PublishCalls publish);
    ~CallControlService();

    void AddRoutes(Router& router);

private:
    struct Call {
        std::string userId;
        std::string deviceType;
        std::string destination;
        bool parked = false;
    };

    HttpResponse Serve(const HttpRequest& request, const std::smatch& match);
    HttpResponse Act(const SeedUser& user, const std::string& method,
                     const std::vector<std::string>& path, const HttpRequest& request);
    HttpResponse NewCall(const SeedUser& user, const std::string& deviceType,
                         const std::string& destination);
    // The user's call `id`, or null.
    Call* Find(const SeedUser& user, const std::string& id);
    HttpResponse LinkDevice(const HttpRequest& request, const std::string& userId);
    // The device of `user` linked for `deviceType`, or null.
    DeviceLink* LinkOf(const SeedUser& user, const std::string& deviceType);
    // Publishes the calls of every device linked for the user, a moving call once.
    void PublishDevicesOf(const std::string& userId);
    // Moves the call `id` of `from` to the user's device linked for `deviceType`; the refusal, or
    // nothing once the far party is on its way there.
    std::optional<HttpResponse> Move(const SeedUser& user, DeviceLink& from,
                                     const std::string& deviceType, const std::string& id);
    // What a linked device does to its call `id`; nothing when no device has the call.
    std::optional<HttpResponse> ActOnDevice(const SeedUser& user, const std::string& id,
                                            const std::vector<std::string>& path,
                                            const HttpRequest& request);

    const Seed& seed_;
    const TicketService& tickets_;
    const std::string adminToken_;
    const PublishCalls publish_;
    // Recursive: a device reports its calls, which are published under it, while a request acts.
    std::recursive_mutex mutex_;
    // user id -> its linked devices, in the order they were linked
    std::map<std::string, std::vector<std::unique_ptr<DeviceLink>>> devices_;
    std::map<std::string, std::string> published_;  // user id -> the calls last published
    int nextDevice_ = 1;
    std::map<std::string, Call> calls_;  // CTI call id -> call
    int nextCall_ = 1;
};

}  // namespace labserver
