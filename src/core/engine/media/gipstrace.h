#pragma once

#include <string>

#include "voiceengine/itracecallback.h"

namespace mdl {

// Routes the voice engine's trace lines into the program log ("voiceengine" channel). Only
// API-call lines are kept: the engine traces every packet otherwise. Called on any engine thread;
// it keeps no state.
class GipsTrace final : public voe::ITraceCallback {
public:
    struct Record {
        int severity;  // orlisk::sev
        std::string text;
    };

    void Print(voe::TraceLevel level, const char* message, int length) override;

    // The record a trace line becomes; false for lines that are dropped.
    static bool Format(int level, const char* message, int length, Record& record);
};

}  // namespace mdl
