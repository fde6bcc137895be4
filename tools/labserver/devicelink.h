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

#include <boost/property_tree/ptree.hpp>

namespace labserver {

// The lab's hold on one of a user's devices, a baresip phone it drives through its control
// socket (ctrl_tcp on loopback: netstrings of JSON, commands one way, events the other). It keeps
// the calls the device reports, each under a call-control id of the lab's, and reports every
// change of them as the admin API's calls ({"calls": [...]}) with the device's facts on the
// user's side (`aptype`, `orlisk-cti-initial-callid`) and, for a parked call, the far party's
// target at the domain's park server ("sip:park@domain") with `orlisk-media-service` "parked"
// and the user in its history as the one who parked it. A call it dials shows as trying from the
// device's offer on, before the device names it. A call moves between two of the user's
// devices by the far party's transfer to the other one, which reports it as the same call (the
// dialog watchers know, the same id) once it has taken it. Commands act on one of those calls. A
// reader thread follows the events until the link goes. Thread-safe.
class DeviceLink {
public:
    struct Device {
        std::string userAor;     // "sip:alice@domain"
        std::string target;      // the device's own address
        std::string deviceType;  // its answer place type, "desktop"
        std::string userName;    // the user's display name, if any
    };
    // A call on its way from one device to another: what the device that takes it reports.
    struct Moving {
        std::string ctiId;
        std::string callId;  // the call id of the dialog watchers know the call by
        std::string direction;
        std::string peer;
        std::string peerName;
        std::optional<std::chrono::steady_clock::time_point> confirmedAt;
    };
    // One call as the user's calls document shows it (an entry of the admin API's "calls").
    struct Report {
        std::string callId;
        bool leaving = false;  // it has moved on to another device, which reports it too
        boost::property_tree::ptree entry;
    };
    using Changed = std::function<void()>;

    // Connects to the device's control socket; throws std::runtime_error when nothing answers.
    // `ctiPrefix` starts every call-control id it hands out. `changed` runs whenever the calls
    // change, on the reader thread or the caller's.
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
    // The call `ctiId` as it would move; none when the device has no such call.
    std::optional<Moving> Leaving(const std::string& ctiId) const;
    // Transfers the far party of the call to `destination`, another device of the user; false
    // when there is no such call or the device refused.
    bool MoveOut(const std::string& ctiId, const std::string& destination);
    // The next call the far party of `moving` makes to this device is that call, once answered.
    void TakeOver(Moving moving);
    // Takes back a TakeOver that will not come.
    void Forget(const std::string& ctiId);
    // The device's calls now.
    std::vector<Report> Reports() const;

private:
    struct Call {
        std::string ctiId;
        std::string callId;     // as reported: the device's own, the lab's for a call it dialled,
                                // or the one a moved call had
        std::string localTag;   // of the user's leg
        std::string direction;  // "initiator" or "receiver"
        std::string state;      // RFC 4235: trying, early, confirmed
        std::string peer;
        std::string peerName;
        bool parked = false;
        bool leaving = false;  // handed to another device
        bool movedIn = false;  // taken over from another device
        bool shown = true;     // a dial, once the device sends its offer
        std::optional<std::chrono::steady_clock::time_point> confirmedAt;
    };

    void Read();
    void OnEvent(const boost::property_tree::ptree& event);
    void OnOffer();
    // Makes the call current on the device, then sends `command`; under commandMutex_.
    bool OnCall(const std::string& ctiId, const std::string& command, const std::string& params);
    bool Send(const std::string& command, const std::string& params);
    // Holds or resumes the call on the device, then reports it (un)parked.
    bool SetParked(const std::string& ctiId, bool parked);
    // A call the device reports first; under mutex_.
    Call NewCallLocked(const boost::property_tree::ptree& event, const std::string& callId);
    // The device's call `ctiId`, or null; under mutex_.
    const Call* FindLocked(const std::string& ctiId) const;

    const Device device_;
    const std::string ctiPrefix_;
    const Changed changed_;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::map<std::string, Call> calls_;  // SIP Call-ID (or the lab's key of a dial) -> call
    std::vector<std::string> dialling_;  // the keys of dials the device has not named yet
    std::vector<Moving> takeOvers_;
    int nextCti_ = 1;
    std::mutex commandMutex_;
};

}  // namespace labserver
