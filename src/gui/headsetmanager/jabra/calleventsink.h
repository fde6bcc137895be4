#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "headsetmanager/sdk/jabra/jabrasdk.h"

namespace varno {
class CallService;
}

namespace jabra {

class JabraManager;

// Turns the headsets' translated buttons into the engine's call requests. Called by its manager
// on the runtime's thread under the Jabra lock; each report, with its request, runs whole.
class CallEventSink {
public:
    CallEventSink(varno::CallService& callService, JabraManager& manager);
    virtual ~CallEventSink() = default;
    CallEventSink(const CallEventSink&) = delete;
    CallEventSink& operator=(const CallEventSink&) = delete;

    void ButtonInDataTranslatedFunc(std::uint16_t id, Jabra_HidInput input, bool buttonInData);
    // Raw reports carry nothing the calls need.
    void ButtonInDataRawHidFunc(std::uint16_t, std::uint16_t, std::uint16_t, bool) {}

    // "OffHook", ...; a value outside the enumeration as "Input(<value>)".
    static std::string InputName(Jabra_HidInput input);

private:
    void OnOffHook(std::uint16_t id, bool buttonInData);
    void OnFlash(std::uint16_t id);
    void Request(const char* name, const std::string& callId,
                 void (varno::CallService::*request)(const std::string&));

    varno::CallService& callService_;
    JabraManager& manager_;
    std::mutex lock_;
};

}  // namespace jabra
