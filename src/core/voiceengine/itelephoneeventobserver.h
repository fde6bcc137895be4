#pragma once

namespace voe {

// Told of RFC 4733 events received on a channel, on the thread that handed the packet in: once
// when an event starts and once when its end packet arrives.
class ITelephoneEventObserver {
public:
    virtual void OnReceivedTelephoneEventOutOfBand(int channel, int eventCode, bool endOfEvent) = 0;

protected:
    virtual ~ITelephoneEventObserver() = default;
};

}  // namespace voe
