#pragma once

#include <optional>
#include <string>

namespace mdl {

// One device of a presence document (RFC 4479 data model): its device id and whether its user
// is idle (RFC 4480 user-input). A tuple and a device belong together when their device ids
// are equal. Optional members follow PidfData's getter rule. A value, copied into its document.
class PidfDevice {
public:
    explicit PidfDevice(const std::wstring& id) : id_(id) {}

    std::wstring GetId() const { return id_; }
    void SetDeviceId(const std::wstring& deviceId) { deviceId_ = deviceId; }
    bool GetDeviceId(std::wstring& deviceId) const {
        if (!deviceId_) return false;
        deviceId = *deviceId_;
        return true;
    }
    void SetIdle(const bool& idle) { idle_ = idle; }
    bool GetIdle(bool& idle) const {
        if (!idle_) return false;
        idle = *idle_;
        return true;
    }

    bool operator==(const PidfDevice&) const = default;

private:
    std::wstring id_;
    std::optional<std::wstring> deviceId_;
    std::optional<bool> idle_;
};

}  // namespace mdl
