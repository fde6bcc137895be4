#pragma once

#include "voiceengine/commontypes.h"

namespace voe {

// Receives the engine's trace lines (the adapter routes them into the program's log). Called on
// whichever engine thread produced the line, the audio and network threads included; `message` is
// not NUL-terminated beyond `length`.
class ITraceCallback {
public:
    virtual void Print(TraceLevel level, const char* message, int length) = 0;

protected:
    virtual ~ITraceCallback() = default;
};

}  // namespace voe
