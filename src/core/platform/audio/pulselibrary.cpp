#include "platform/audio/pulselibrary.h"

#include <stdexcept>

namespace wave {

namespace {

struct OpenedPulse {
    const PulseLibrary* library = nullptr;
    std::string error;
};

OpenedPulse OpenPulse() {
    try {
        return {new PulseLibrary(PulseLibrary::kFileName), {}};
    } catch (const std::exception& e) {
        return {nullptr, e.what()};
    }
}

}  // namespace

PulseLibrary::PulseLibrary(std::string file) : library_(std::move(file)) {
#define DIALCRAFT_PULSE_FUNCTION(name) library_.Resolve(name, "pa_" #name);
    DIALCRAFT_PULSE_FUNCTIONS(DIALCRAFT_PULSE_FUNCTION)
#undef DIALCRAFT_PULSE_FUNCTION
}

const PulseLibrary& PulseLibrary::Get() {
    // Never destroyed: what is destroyed at exit (the shared connection) still calls into it.
    static const OpenedPulse opened = OpenPulse();
    if (!opened.library) throw std::runtime_error(opened.error);
    return *opened.library;
}

}  // namespace wave
