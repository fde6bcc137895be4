#include "audiotestenvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "platform/linux/glibeventloop.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"

namespace audiotest {

namespace {

class AudioTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        loop = std::make_unique<orlisk::GlibEventLoop>();
        server = std::make_unique<testsupport::PulseAudioServer>();
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<orlisk::GlibEventLoop> loop;
    std::unique_ptr<testsupport::PulseAudioServer> server;
};

AudioTestEnvironment* const environment = static_cast<AudioTestEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AudioTestEnvironment));

}  // namespace

orlisk::GlibEventLoop& Loop() { return *environment->loop; }

void StopServer() { environment->server.reset(); }

void StartServer() { environment->server = std::make_unique<testsupport::PulseAudioServer>(); }

std::string Pactl(const std::string& arguments) {
    std::vector<std::string> argv{"pactl"};
    std::istringstream words(arguments);
    for (std::string word; words >> word;) argv.push_back(word);
    const auto result = testsupport::RunCommand(argv);
    EXPECT_TRUE(result.Succeeded()) << "pactl " << arguments << ": " << result.errors;
    return result.output;
}

ScopedModule::ScopedModule(const std::string& moduleAndArguments)
    : index_(Pactl("load-module " + moduleAndArguments)) {
    while (!index_.empty() && (index_.back() == '\n' || index_.back() == ' ')) index_.pop_back();
}

ScopedModule::~ScopedModule() {
    if (!index_.empty()) Pactl("unload-module " + index_);
}

int IndexOf(const wave::DeviceList& list, const std::wstring& name) {
    for (const auto& [index, n] : list)
        if (n == name) return index;
    return -1;
}

}  // namespace audiotest
