#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

namespace labserver {

// The lab's hold on one of a user's devices, a baresip phone it drives through its control
// socket (ctrl_tcp on loopback: netstrings of JSON, commands one way, events the other). It keeps
// the calls the device reports, each under a call-control id of the lab's, and reports every
// change of them as the admin API's calls ({"calls": [...]}) with the device's facts on the
// user's side (`aptype`, `orlisk-cti-initial-callid`) and, for a parked call, the far party's
// target at the domain's park server ("sip:park@domain") with `orlisk-media-service` "parked".
// Commands act on one of those calls. A reader thread follows
// the events until the link goes. Thread-safe.
class DeviceLink {
public:
    struct Device {
        std::string userAor;     // "sip:alice@domain"
        std::string target;      // the device's own address
        std::string deviceType;  // its answer place type, "desktop"
    };
    using Changed = std::function<void(const boost::property_tree::ptree& calls)>;

    // Connects to the device's control socket; throws std::runtime_error when nothing answers.
    // `ctiPrefix` starts every call-control id it hands out. `changed` runs on the reader thread.
    DeviceLink(std::uint16_t ctrlPort, Device device, std::string ctiPrefix, Changed changed);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    const Device& GetDevice() const { return device_; }
    // Dials `destination` on the device; the call-control id its call will carry, empty when the
    // device refused the command.
    std::string Dial(const std::string& destination);
    // Whether `ctiId` names a call of the device now.
    bool Has(const std::string& ctiId) const;
    // Hangs the call up, or transfers it to `destination` (RFC 3515 from the device); false when
    // there is no such call or the device refused.
    bool Hangup(const std::string& ctiId);
    bool Transfer(const std::string& ctiId, const std::string& destination);
    // Parks the call: the device holds it and the lab reports it parked until it is resumed, on
    // the same device under the same id. False when there is no such call or the device refused.
    bool Park(const std::string& ctiId);
    bool ResumePark(const std::string& ctiId);
    // The call-control ids of the device's parked calls.
    std::vector<std::string> Parked() const;

private:
    struct Call {
        std::string ctiId;
        std::string direction;  // "initiator" or "receiver"
        std::string state;      // RFC 4235: trying, early, confirmed
        std::string peer;
        std::string peerName;
        bool parked = false;
        std::optional<std::chrono::steady_clock::time_point> confirmedAt;
    };

    void Read();
    void OnEvent(const boost::property_tree::ptree& event);
    // Makes the call current on the device, then sends `command`; under commandMutex_.
    bool OnCall(const std::string& ctiId, const std::string& command, const std::string& params);
    bool Send(const std::string& command, const std::string& params);
    // Holds or resumes the call on the device, then reports it (un)parked.
    bool SetParked(const std::string& ctiId, bool parked);
    boost::property_tree::ptree CallsLocked() const;

    const Device device_;
    const std::string ctiPrefix_;
    const Changed changed_;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::map<std::string, Call> calls_;  // SIP Call-ID -> call
    std::vector<std::string> pendingDials_;
    int nextCti_ = 1;
    std::mutex commandMutex_;
};

}  // namespace labserver
