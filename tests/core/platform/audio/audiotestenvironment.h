#pragma once

#include <string>

#include "platform/audio/devicelist.h"

namespace orlisk {
class GlibEventLoop;
}

// What the audio tests share. The audio layer keeps process-wide objects (the server connection,
// the device monitor) bound to the loop of the thread that first used them, so every test of a
// binary runs on one main-thread loop, against one private PulseAudio server started before the
// first test and stopped after the last.
namespace audiotest {

orlisk::GlibEventLoop& Loop();

// Stop the test server and start a fresh one, for tests of a lost server. PULSE_SERVER is
// restored to what it was before the first start while no server runs.
void StopServer();
void StartServer();

// Runs pactl against the test server; returns its standard output. Fails the test when pactl
// fails.
std::string Pactl(const std::string& arguments);

// The index `list` gives the device named `name`; -1 when it lists none of that name.
int IndexOf(const wave::DeviceList& list, const std::wstring& name);

// A module loaded into the test server for the scope of a test, e.g.
// ScopedModule sink("module-null-sink sink_name=a sink_properties=device.description=A").
class ScopedModule {
public:
    explicit ScopedModule(const std::string& moduleAndArguments);
    ~ScopedModule();
    ScopedModule(const ScopedModule&) = delete;
    ScopedModule& operator=(const ScopedModule&) = delete;

private:
    std::string index_;
};

}  // namespace audiotest
