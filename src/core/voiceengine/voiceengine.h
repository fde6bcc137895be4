#pragma once

#include "voiceengine/commontypes.h"

namespace voe {

class ITraceCallback;

// Our voice engine (docs/voiceengine.md), with the interface shape that the media layer
// drives. Create() makes one; its ten interfaces are fetched with
// each interface's GetInterface(engine) and given back with Release(). Delete() destroys the
// engine once every interface has been released (a Delete with interfaces still held returns
// false and the engine goes when the last one is released).
class VoiceEngine {
public:
    static VoiceEngine* Create();
    // Sets `engine` to null. False when interfaces are still held.
    static bool Delete(VoiceEngine*& engine);

    // Process-wide trace settings. A null callback stops trace delivery; `filter` is a mask of
    // TraceLevel bits.
    static int SetTraceFilter(unsigned int filter);
    static int SetTraceFile(const char* fileNameUtf8, bool addFileCounter = false);
    static int SetTraceCallback(ITraceCallback* callback);

protected:
    VoiceEngine() = default;
    virtual ~VoiceEngine() = default;
};

}  // namespace voe
