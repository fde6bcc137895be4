#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/media/preferedrtpencryptionlevel.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "mediacalldriver.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/userprofile.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "toneanalysis.h"
#include "voiceengine/fileaudiodevice.h"
#include "voiceengine/realtimeaudioclock.h"

namespace mediatest {

inline constexpr double kOurTone = 600;
inline constexpr double kAmplitude = 10000;
// Half the tone's RMS must arrive; a codec, packing or key mismatch leaves noise or nothing.
inline constexpr double kMinimumToneRms = 0.5 * kAmplitude / 1.41421356;

// Our side of calls with a real peer, one case of `Case` per test: a running loopback agent and
// our voice engine on file devices on a real-time clock, its microphone a kOurTone tone
// ("ours.wav" in the test's folder) and what it hears written to "heard.wav"; the test's GUI
// loop runs the driver of our calls.
template <class Case>
class PeerMediaTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        agent_ = StartLoopbackAgent();
        settings_.Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        voetest::WriteToneWav(dir_.Path() / "ours.wav", 16000, kOurTone, kAmplitude, 30);
    }

    void TearDown() override {
        driver_.reset();
        agent_.reset();
    }

    // Our engine provisioned with `codecs`, in order, and the driver of our calls as `profile`.
    void startOurSide(const std::vector<std::string>& codecs, mdl::PreferedRTPEncryptionLevel level,
                      std::shared_ptr<sip::UserProfile> profile) {
        std::string provisioning = "<user-info><configuration-settings><codecs>";
        for (const std::string& codec : codecs) provisioning += "<codec name=\"" + codec + "\"/>";
        remote_ = std::make_unique<mdl::RemoteSettings>(
            provisioning + "</codecs></configuration-settings></user-info>");
        device_ = std::make_unique<voe::FileAudioDevice>(
            clock_, voe::FileAudioDevice::Options{.input = dir_.Path() / "ours.wav",
                                                  .output = dir_.Path() / "heard.wav",
                                                  .playoutRateHz = 16000});
        engine_ = std::make_shared<mdl::VoiceEngine>(&settings_, remote_.get(), device_.get());
        driver_ =
            std::make_unique<MediaCallDriver>(agent_->GetDum(), engine_, std::move(profile), level);
    }

    testsupport::TempDir dir_;
    testsupport::VirtualEventLoop gui_;
    std::unique_ptr<mdl::UserAgentStack> agent_;
    testsupport::MemorySettingsManager settings_;
    voe::RealTimeAudioClock clock_;
    std::unique_ptr<mdl::RemoteSettings> remote_;
    std::unique_ptr<voe::FileAudioDevice> device_;
    std::shared_ptr<mdl::VoiceEngine> engine_;
    std::unique_ptr<MediaCallDriver> driver_;
};

}  // namespace mediatest
