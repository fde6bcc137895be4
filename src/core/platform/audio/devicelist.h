#pragma once

#include <map>
#include <string>

namespace wave {

// The sound devices of one direction: device index to display name, ascending by index. It
// holds real devices only; the system's default device is marked by its index, not by an entry
// of its own.
class DeviceList : public std::map<int, std::wstring> {
public:
    using std::map<int, std::wstring>::map;

    // The index of the system's default device, or -1 when it is unknown or not listed.
    int DefaultIndex() const { return defaultIndex_; }
    void SetDefaultIndex(int index) { defaultIndex_ = index; }

private:
    int defaultIndex_ = -1;
};

}  // namespace wave
