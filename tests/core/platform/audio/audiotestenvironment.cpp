/*
 * Gives the audio tests one event loop and one private PulseAudio server, and the means to change
 * and observe that server. Control goes through pactl, whose text output is parsed for module
 * indexes and stream counts. Sound is judged by recording a sink's monitor with parec and
 * measuring the strength of one frequency in each 10 ms window of the file.
 */
#include "audiotestenvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>
#include <vector>

#include "platform/linux/glibeventloop.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/waituntil.h"

namespace audiotest {

namespace {

class AudioTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The loop is made before the server, and only the server is stopped in TearDown, so the
        // loop outlasts it.
        loop = std::make_unique<orlisk::GlibEventLoop>();
        server = std::make_unique<testsupport::PulseAudioServer>();
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<orlisk::GlibEventLoop> loop;
    std::unique_ptr<testsupport::PulseAudioServer> server;
};

// Registration happens during static initialization, before the tests run. GoogleTest owns the
// object and deletes it; this pointer only gives the functions below access.
AudioTestEnvironment* const environment = static_cast<AudioTestEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AudioTestEnvironment));

// Goertzel: the amplitude of `frequency` in the window, 1.0 for a full-scale sine.
double Amplitude(const std::int16_t* samples, std::size_t count, double frequency) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / Recorder::kRate);
    double previous = 0, beforePrevious = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Dividing by 32768 scales 16-bit samples to the range from -1 to just under 1.
        const double current = samples[i] / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // Rounding can push a power near zero slightly below it, hence the clamp before the square
    // root. A full-scale sine on a whole number of periods has magnitude count / 2: with 480
    // samples that is 240, and 2 * 240 / 480 gives 1.0.
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

// The recording streams the server has open.
int SourceOutputs() {
    std::istringstream lines(Pactl("list short source-outputs"));
    int count = 0;
    for (std::string line; std::getline(lines, line);) ++count;
    return count;
}

}  // namespace

orlisk::GlibEventLoop& Loop() { return *environment->loop; }

void StopServer() { environment->server.reset(); }

// The new server is constructed before the assignment destroys an old one, so call StopServer
// first or the two overlap.
void StartServer() { environment->server = std::make_unique<testsupport::PulseAudioServer>(); }

// Arguments are split at whitespace with no regard to quotes, so a single argument cannot contain
// a space. A failure is recorded without ending the test, and the output is still returned.
std::string Pactl(const std::string& arguments) {
    std::vector<std::string> argv{"pactl"};
    std::istringstream words(arguments);
    for (std::string word; words >> word;) argv.push_back(word);
    const auto result = testsupport::RunCommand(argv);
    EXPECT_TRUE(result.Succeeded()) << "pactl " << arguments << ": " << result.errors;
    return result.output;
}

// pactl prints the new module's index with a line end, which is trimmed so that the index can be
// put into the unload command.
ScopedModule::ScopedModule(const std::string& moduleAndArguments)
    : index_(Pactl("load-module " + moduleAndArguments)) {
    while (!index_.empty() && (index_.back() == '\n' || index_.back() == ' ')) index_.pop_back();
}

ScopedModule::~ScopedModule() {
    // The index is empty when loading printed nothing, and then there is nothing to unload.
    if (!index_.empty()) Pactl("unload-module " + index_);
}

int StreamsOn(int sinkIndex) {
    std::istringstream lines(Pactl("list short sink-inputs"));
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string input;
        int sink = -1;
        // The first two columns are the stream's index and its sink's index; a line that does not
        // parse is not counted.
        if (fields >> input >> sink && sink == sinkIndex) ++count;
    }
    return count;
}

int IndexOf(const wave::DeviceList& list, const std::wstring& name) {
    for (const auto& [index, n] : list)
        if (n == name) return index;
    return -1;
}

// Members initialize in declaration order, so the streams are counted before parec starts.
// Otherwise its own stream could be in the count and the wait below would never see a rise.
Recorder::Recorder(const std::string& sink)
    : file_(dir_.Path() / "recorded.raw"),
      streamsBefore_(SourceOutputs()),
      parec_({.argv = {"parec", "-d", sink + ".monitor", "--raw", "--rate=48000", "--channels=1",
                       "--format=s16le", "--latency-msec=20"},
              .logFile = dir_.Path() / "parec.log",
              .outputFile = file_}) {
    const bool recording = testsupport::WaitUntil(
        [this] { return SourceOutputs() > streamsBefore_; }, std::chrono::seconds(10));
    EXPECT_TRUE(recording) << parec_.LogTail();
}

Recorder::~Recorder() { parec_.Terminate(); }

std::vector<double> Recorder::Windows(double frequency) const {
    std::ifstream in(file_, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(raw.size() / 2);
    // An odd trailing byte from a write in progress is left out by the division above. The bytes
    // are copied as they are, so s16le needs a little-endian host.
    if (!samples.empty()) std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    std::vector<double> windows;
    constexpr std::size_t kWindow = kRate / 100;
    // Only full windows of 480 samples count: 1000 samples give two windows, and the last 40 wait
    // for a later call.
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow)
        windows.push_back(Amplitude(samples.data() + at, kWindow, frequency));
    return windows;
}

// Adds 0.01 s for each matching window, both limits included; the windows need not be adjacent.
double Recorder::SecondsOf(double frequency, double minLevel, double maxLevel) const {
    double seconds = 0;
    for (const double level : Windows(frequency))
        if (level >= minLevel && level <= maxLevel) seconds += 0.01;
    return seconds;
}

}  // namespace audiotest
