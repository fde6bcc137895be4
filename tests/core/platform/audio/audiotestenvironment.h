#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/devicelist.h"
#include "support/childprocess.h"
#include "support/tempdir.h"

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

// The playback streams the server has open on the sink of `sinkIndex`.
int StreamsOn(int sinkIndex);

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

// Records a sink's monitor with parec (mono, 48 kHz) into a file that grows while it runs.
class Recorder {
public:
    static constexpr int kRate = 48000;

    explicit Recorder(const std::string& sink);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The 10 ms windows recorded so far, by their amplitude at `frequency` (1.0 for a full-scale
    // sine).
    std::vector<double> Windows(double frequency) const;
    // Seconds recorded so far of a tone of `frequency` at a level in [minLevel, maxLevel].
    double SecondsOf(double frequency, double minLevel, double maxLevel) const;

private:
    testsupport::TempDir dir_;
    std::filesystem::path file_;
    int streamsBefore_;
    testsupport::ChildProcess parec_;
};

}  // namespace audiotest
