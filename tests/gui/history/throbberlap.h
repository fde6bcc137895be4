#pragma once

#include <functional>

#include "history/throbbertimer.h"
#include "kit/frametest.h"

// Polls a throbbing control's frame until it has gone once round and back to its start. A
// loaded machine may run several frames between two looks, so only the way forward is checked:
// every frame seen is one of the twelve and the steps between them add up to a whole lap.
inline bool AwaitThrobberLap(const std::function<int()>& frame) {
    constexpr int kFrames = gui::ThrobberTimer::kFrames;
    int previous = frame();
    int travelled = 0;
    bool valid = previous >= 1 && previous <= kFrames;
    const bool lapped = guitest::PumpUntil([&] {
        const int now = frame();
        if (now < 1 || now > kFrames) valid = false;
        if (now != previous) {
            travelled += (now - previous + kFrames) % kFrames;
            previous = now;
        }
        return !valid || travelled > kFrames;
    });
    return lapped && valid;
}
