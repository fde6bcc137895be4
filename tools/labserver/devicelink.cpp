#include "devicelink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "json.h"
#include "loopbackport.h"

namespace labserver {

namespace {

// The RFC 4235 state a call event leaves the call in; empty for events that change none.
std::string StateAfter(const std::string& type) {
    if (type == "CALL_INCOMING" || type == "CALL_RINGING" || type == "CALL_PROGRESS")
        return "early";
    if (type == "CALL_ESTABLISHED") return "confirmed";
    return "";
}

// `destination` as a whole SIP address: the device reads any other text as a user name of its own
// domain, even one that already names a domain.
std::string SipAddress(const std::string& destination, const std::string& userAor) {
    if (destination.starts_with("sip:") || destination.starts_with("sips:")) return destination;
    if (destination.find('@') != std::string::npos) return "sip:" + destination;
    return "sip:" + destination + userAor.substr(userAor.find('@'));
}

// The user and host of a SIP address: what a party's addresses share whatever their parameters.
std::string UserAtHost(const std::string& uri) {
    std::string address = uri.substr(0, uri.find_first_of(";?>"));
    if (const auto open = address.find('<'); open != std::string::npos) address.erase(0, open + 1);
    for (const char* scheme : {"sip:", "sips:"})
        if (address.starts_with(scheme)) address.erase(0, std::string(scheme).size());
    const auto at = address.find('@');
    if (const auto colon = address.find(':', at == std::string::npos ? 0 : at);
        colon != std::string::npos)
        address.erase(colon);
    return address;
}

}  // namespace

DeviceLink::DeviceLink(std::uint16_t ctrlPort, Device device, std::string ctiPrefix,
                       Changed changed)
    : device_(std::move(device)), ctiPrefix_(std::move(ctiPrefix)), changed_(std::move(changed)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackSocketAddress(ctrlPort);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error("no control socket on port " + std::to_string(ctrlPort));
    }
    reader_ = std::thread([this] { Read(); });
}

DeviceLink::~DeviceLink() {
    shutdown(fd_, SHUT_RDWR);
    reader_.join();
    close(fd_);
}

std::string DeviceLink::Dial(const std::string& destination) {
    std::lock_guard command(commandMutex_);
    const std::string address = SipAddress(destination, device_.userAor);
    std::string ctiId;
    std::string key;
    {
        // The device names the call it dials in its first event of it, at the first provisional
        // answer other than 100 Trying, or when it ends: until then the call is the lab's own,
        // trying, under a key of its own, shown once the device sends its offer.
        std::lock_guard lock(mutex_);
        ctiId = ctiPrefix_ + std::to_string(nextCti_++);
        key = "dial " + ctiId;
        calls_[key] = Call{.ctiId = ctiId,
                           .callId = "call-" + ctiId,
                           .localTag = "lt-call-" + ctiId,
                           .direction = "initiator",
                           .state = "trying",
                           .peer = address,
                           .peerName = "",
                           .parked = false,
                           .leaving = false,
                           .movedIn = false,
                           .shown = false,
                           .confirmedAt = std::nullopt};
        dialling_.push_back(key);
    }
    if (Send("dial", address)) return ctiId;
    std::lock_guard lock(mutex_);
    calls_.erase(key);
    std::erase(dialling_, key);
    return "";
}

bool DeviceLink::Has(const std::string& ctiId) const {
    std::lock_guard lock(mutex_);
    return FindLocked(ctiId) != nullptr;
}

const DeviceLink::Call* DeviceLink::FindLocked(const std::string& ctiId) const {
    for (const auto& [callId, call] : calls_)
        if (call.ctiId == ctiId && !call.leaving) return &call;
    return nullptr;
}

bool DeviceLink::Hangup(const std::string& ctiId) { return OnCall(ctiId, "hangup", ""); }

bool DeviceLink::Transfer(const std::string& ctiId, const std::string& destination) {
    return OnCall(ctiId, "transfer", SipAddress(destination, device_.userAor));
}

bool DeviceLink::Park(const std::string& ctiId) { return SetParked(ctiId, true); }

bool DeviceLink::ResumePark(const std::string& ctiId) { return SetParked(ctiId, false); }

std::vector<std::string> DeviceLink::Parked() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> parked;
    for (const auto& [callId, call] : calls_)
        if (call.parked && !call.leaving) parked.push_back(call.ctiId);
    return parked;
}

std::optional<DeviceLink::Moving> DeviceLink::Leaving(const std::string& ctiId) const {
    std::lock_guard lock(mutex_);
    const Call* call = FindLocked(ctiId);
    if (call == nullptr) return std::nullopt;
    return Moving{.ctiId = call->ctiId,
                  .callId = call->callId,
                  .direction = call->direction,
                  .peer = call->peer,
                  .peerName = call->peerName,
                  .confirmedAt = call->confirmedAt};
}

bool DeviceLink::MoveOut(const std::string& ctiId, const std::string& destination) {
    std::lock_guard guard(commandMutex_);
    const auto setLeaving = [this, &ctiId](bool leaving) {
        std::lock_guard lock(mutex_);
        for (auto& [callId, call] : calls_)
            if (call.ctiId == ctiId) call.leaving = leaving;
    };
    {
        std::lock_guard lock(mutex_);
        if (calls_.size() != 1 || FindLocked(ctiId) == nullptr) return false;
    }
    // Before the far party can reach the other device, which then reports the call as well.
    setLeaving(true);
    if (Send("transfer", SipAddress(destination, device_.userAor))) return true;
    setLeaving(false);
    return false;
}

void DeviceLink::TakeOver(Moving moving) {
    std::lock_guard lock(mutex_);
    takeOvers_.push_back(std::move(moving));
}

void DeviceLink::Forget(const std::string& ctiId) {
    std::lock_guard lock(mutex_);
    std::erase_if(takeOvers_, [&ctiId](const Moving& moving) { return moving.ctiId == ctiId; });
}

bool DeviceLink::SetParked(const std::string& ctiId, bool parked) {
    if (!OnCall(ctiId, parked ? "hold" : "resume", "")) return false;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(calls_.begin(), calls_.end(), [&ctiId](const auto& entry) {
            return entry.second.ctiId == ctiId && !entry.second.leaving;
        });
        // The call ended while the device took the command.
        if (it == calls_.end()) return false;
        it->second.parked = parked;
    }
    changed_();
    return true;
}

bool DeviceLink::OnCall(const std::string& ctiId, const std::string& command,
                        const std::string& params) {
    std::lock_guard guard(commandMutex_);
    {
        // The device's commands act on its current call: with one call that is the one meant.
        std::lock_guard lock(mutex_);
        if (calls_.size() != 1 || FindLocked(ctiId) == nullptr) return false;
    }
    return Send(command, params);
}

bool DeviceLink::Send(const std::string& command, const std::string& params) {
    const std::string json = "{\"command\":" + JsonQuote(command) +
                             ",\"params\":" + JsonQuote(params) + ",\"token\":\"lab\"}";
    const std::string frame = std::to_string(json.size()) + ":" + json + ",";
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void DeviceLink::Read() {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
        // Netstrings: "<length>:<data>,".
        for (;;) {
            const auto colon = buffer.find(':');
            if (colon == std::string::npos) break;
            std::size_t length = 0;
            try {
                length = std::stoul(buffer.substr(0, colon));
            } catch (const std::exception&) {
                return;  // not a netstring: the link is lost
            }
            if (buffer.size() < colon + 1 + length + 1) break;
            const std::string data = buffer.substr(colon + 1, length);
            buffer.erase(0, colon + 1 + length + 1);
            boost::property_tree::ptree message;
            try {
                std::istringstream in(data);
                boost::property_tree::read_json(in, message);
            } catch (const std::exception&) {
                continue;
            }
            if (message.get<std::string>("event", "") != "true") continue;
            if (message.get<std::string>("class", "") == "call") OnEvent(message);
            if (message.get<std::string>("type", "") == "CALL_LOCAL_SDP" &&
                message.get<std::string>("direction", "") == "outgoing" &&
                message.get<std::string>("param", "") == "offer")
                OnOffer();
        }
    }
}

void DeviceLink::OnOffer() {
    {
        // The device offers a call it dials: the oldest dial not shown yet is under way.
        std::lock_guard lock(mutex_);
        const auto dial = std::find_if(dialling_.begin(), dialling_.end(),
                                       [this](const auto& key) { return !calls_.at(key).shown; });
        if (dial == dialling_.end()) return;
        calls_.at(*dial).shown = true;
    }
    changed_();
}

void DeviceLink::OnEvent(const boost::property_tree::ptree& event) {
    const std::string type = event.get<std::string>("type", "");
    const std::string callId = event.get<std::string>("id", "");
    if (callId.empty()) return;
    {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(callId);
        const bool outgoing = event.get<std::string>("direction", "") == "outgoing";
        if (it == calls_.end() && outgoing && !dialling_.empty()) {
            // The first the device says of a call it dialled: the oldest dial it has not named.
            auto dialled = calls_.extract(dialling_.front());
            dialling_.erase(dialling_.begin());
            dialled.key() = callId;
            dialled.mapped().shown = true;
            it = calls_.insert(std::move(dialled)).position;
        }
        if (type == "CALL_CLOSED") {
            if (it == calls_.end()) return;
            calls_.erase(it);
        } else {
            const std::string state = StateAfter(type);
            if (state.empty()) return;
            if (it == calls_.end()) it = calls_.emplace(callId, NewCallLocked(event, callId)).first;
            Call& call = it->second;
            // A late provisional answer never takes a call back from confirmed.
            if (call.state == "confirmed") return;
            call.state = state;
            // A call taken over keeps the time it was first answered.
            if (state == "confirmed" && !call.confirmedAt)
                call.confirmedAt = std::chrono::steady_clock::now();
        }
    }
    changed_();
}

DeviceLink::Call DeviceLink::NewCallLocked(const boost::property_tree::ptree& event,
                                           const std::string& callId) {
    Call call{.ctiId = "",
              .callId = callId,
              .localTag = "lt-" + callId,
              .direction =
                  event.get<std::string>("direction", "") == "incoming" ? "receiver" : "initiator",
              .state = "",
              .peer = event.get<std::string>("peeruri", ""),
              .peerName = event.get<std::string>("peerdisplayname", ""),
              .parked = false,
              .leaving = false,
              .movedIn = false,
              .shown = true,
              .confirmedAt = std::nullopt};
    const auto moving = std::find_if(
        takeOvers_.begin(), takeOvers_.end(),
        [&call](const Moving& m) { return UserAtHost(m.peer) == UserAtHost(call.peer); });
    if (call.direction == "receiver" && moving != takeOvers_.end()) {
        // The call it takes over, on a leg of its own.
        call.ctiId = moving->ctiId;
        call.callId = moving->callId;
        call.direction = moving->direction;
        call.peer = moving->peer;
        call.peerName = moving->peerName;
        call.movedIn = true;
        call.confirmedAt = moving->confirmedAt;
        takeOvers_.erase(moving);
    } else {
        call.ctiId = ctiPrefix_ + std::to_string(nextCti_++);
    }
    return call;
}

std::vector<DeviceLink::Report> DeviceLink::Reports() const {
    using boost::property_tree::ptree;
    std::lock_guard lock(mutex_);
    std::vector<Report> reports;
    for (const auto& [key, call] : calls_) {
        // Until it is answered here, the device it comes from reports it.
        if (!call.shown || (call.movedIn && call.state != "confirmed")) continue;
        ptree entry;
        entry.put("callId", call.callId);
        // The user's leg is the device's own: a call taken over shows a new one, which its
        // watchers see as a change where the target parameters alone would not be.
        entry.put("localTag", call.localTag);
        entry.put("direction", call.direction);
        entry.put("state", call.state);
        if (call.confirmedAt) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - *call.confirmedAt);
            entry.put("duration", seconds.count());
        }
        ptree local;
        local.put("identity", device_.userAor);
        local.put("target", device_.target);
        ptree params;
        params.put("aptype", device_.deviceType);
        params.put("orlisk-cti-initial-callid", call.ctiId);
        local.add_child("params", params);
        entry.add_child("local", local);
        ptree remote;
        remote.put("identity", call.peer);
        if (!call.peerName.empty()) remote.put("display", call.peerName);
        if (call.parked) {
            // The far party waits at the domain's park server: a new target, so that watchers,
            // who take a change of target parameters alone for no change, see the call parked.
            remote.put("target", "sip:park" + device_.userAor.substr(device_.userAor.find('@')));
            remote.put("params.orlisk-media-service", "parked");
            ptree parkedBy;
            parkedBy.put("kind", "parked-by");
            parkedBy.put("identity", device_.userAor);
            if (!device_.userName.empty()) parkedBy.put("display", device_.userName);
            ptree history;
            history.push_back({"", parkedBy});
            entry.add_child("history", history);
        } else {
            remote.put("target", call.peer);
        }
        entry.add_child("remote", remote);
        reports.push_back({call.callId, call.leaving, std::move(entry)});
    }
    return reports;
}

}  // namespace labserver
