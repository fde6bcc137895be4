#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mdl {

class IMediaModule;

// Loads the media module (IMediaModule) once per process, the first time something needs the
// media stack: a call's voice engine, an audio-device query, SRTP or AMR. The module is looked
// for only in fixed places: beside the executable, in the install's library folder
// (<prefix>/lib/dialcraft beside <prefix>/bin) and in the build tree it was built in; never on
// a path that comes from outside. A program that links the module's code in (tests that reach
// the voice engine's internals) uses that instead and loads nothing.
class MediaModule {
public:
    static constexpr const char* kFileName = "libdialcraft-media.so";
    static constexpr const char* kEntryPoint = "dialcraft_media_module";

    // The process's module, or null when it cannot be loaded: the reason is logged at error
    // severity the first time, and every later call answers null at once. Any thread.
    static IMediaModule* Get();
    // Get() for a caller that cannot go on without: GipsException "Voice engine unavailable"
    // (code 0) when the module cannot be had.
    static IMediaModule& Require();

    // Loads the module from the first of `candidates` that opens and has the entry point; null
    // with every candidate's reason in `error` otherwise. A loaded module stays for the life of
    // the process.
    static IMediaModule* Load(const std::vector<std::filesystem::path>& candidates,
                              std::string& error);

    // Where Get() looks, in order.
    static std::vector<std::filesystem::path> Candidates();
};

}  // namespace mdl
