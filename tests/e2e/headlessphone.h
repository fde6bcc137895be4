#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/core/ilocalcallchannel.h"
#include "support/tempdir.h"

namespace orlisk {
class GlibEventLoop;
}
namespace sip {
class NameAddr;
}
namespace testsupport {
class KamailioServer;
class LabServerProcess;
class LoopbackNetwork;
class MemorySettingsManager;
}  // namespace testsupport
namespace voe {
class FileAudioDevice;
class RealTimeAudioClock;
}  // namespace voe

namespace mdl {
class CertStore;
class IAlertHandler;
class IRemoteSettings;
class ISoundSettings;
class Engine;
class ILocalCallManager;
class LocalCallChannel;
class UserAccount;
class VoiceEngine;
}  // namespace mdl

namespace e2e {

// The engine without windows as one lab user: signs in to the lab server (configuration over
// HTTPS) and the lab registrar over TLS, and runs calls whose audio comes from a WAV tone of its
// own and goes to a WAV recording, on a real-time clock (or runs on the sound server, see
// Options::soundSettings). The calls are the account's local call manager's, made and admitted
// by it as in the program (the provisioned codecs and SRTP level, the account's SIP identity,
// the other calls held for a new one); each call's reported states are recorded in order. Lives
// on the test's thread, which runs `loop`.
class HeadlessPhone final {
public:
    struct Options {
        std::string user = "alice";
        std::string password = "alice-secret";
        double toneHz = 600;
        // The rate of the file devices (the tone played and the recording), as a sound card's.
        int deviceRateHz = 16000;
        // Echo cancelling, noise suppression and gain control, as the program runs them; off,
        // they would shape the pure tones measured.
        bool audioProcessing = false;
        // The far end's audio written to Recording(); off, the played audio is taken at the
        // device's rate and dropped, as a peer that only plays it does.
        bool recordPlayout = true;
        // The SIP proxy to register with instead of the lab registrar (a presence server).
        std::wstring sipProxy{};
        // Off for a presence server that sends its NOTIFYs straight to the Contact, without
        // looking a GRUU up: the account's services then subscribe without one from the start.
        bool gruu = true;
        // The sound settings the calls follow, as the program's calls follow its own: with them
        // the calls' audio runs on the sound server's devices that they name (and moves when
        // they change) instead of the tone and recording files. Not owned; outlives the phone.
        mdl::ISoundSettings* soundSettings = nullptr;
        // What rings and plays the calls' tones, as the program's alert handler does; none: the
        // calls are silent.
        std::shared_ptr<mdl::IAlertHandler> alertHandler{};
        // The local web server on loopback from this port (0: none), its key in
        // `localApiKeyFolder`, its WebSocket clients given the event types of `localApiEvents`
        // as "/general/local-api-events" names them.
        int localApiPort = 0;
        std::filesystem::path localApiKeyFolder{};
        std::wstring localApiEvents{};
    };
    // Where the lab's servers are and the CAs they are trusted by.
    struct Lab {
        std::wstring serverUrl;
        std::filesystem::path serverCa;
        std::uint16_t registrarTlsPort = 0;
        std::filesystem::path registrarCa;
    };

    HeadlessPhone(orlisk::GlibEventLoop& loop, testsupport::LabServerProcess& lab,
                  testsupport::KamailioServer& registrar, Options options);
    HeadlessPhone(orlisk::GlibEventLoop& loop, const Lab& lab, Options options);
    ~HeadlessPhone();
    HeadlessPhone(const HeadlessPhone&) = delete;
    HeadlessPhone& operator=(const HeadlessPhone&) = delete;

    // Signs in and waits until registered; false otherwise, with the account's state and each
    // failed registration's answer in `why`.
    bool SignIn(std::string& why);
    // Signs out and waits until the un-REGISTER is done.
    bool SignOut();
    // The account events so far (`mdl::UserAccountEvent` types), in order.
    const std::vector<int>& AccountEvents() const { return accountEvents_; }
    mdl::UserAccount& Account() { return *account_; }
    mdl::Engine& Engine() { return *engine_; }
    // Reports the loss (or return) of the network to the account as its monitor would.
    void SetNetworkConnected(bool connected);

    // A new outgoing call to `target` from the account's call manager, its INVITE sent once the
    // other calls are held when `holdOthers`; null when the manager refuses it.
    std::shared_ptr<mdl::LocalCallChannel> Call(const sip::NameAddr& target,
                                                bool holdOthers = false);
    // The last incoming call the call manager admitted, once one arrived.
    std::shared_ptr<mdl::LocalCallChannel> Incoming() const { return incoming_; }
    mdl::ILocalCallManager& CallManager() { return *callManager_; }
    // The states `call` reported, in order.
    std::vector<int> StatesOf(const mdl::ILocalCallChannel& call) const;
    // Waits until the call manager has let its ended calls go, forgets the calls and lets the
    // voice engine and its devices go: the recording is then complete. False while a call is
    // still held (and with it the voice engine); the devices are kept then.
    bool EndAudio();
    // Lets go of the calls that have ended, as a window drops their rows; the voice engine goes
    // once the call manager has let them go too.
    void ForgetEndedCalls();
    const std::filesystem::path& Recording() const { return recording_; }
    // The voice engine of the calls; null while no call holds it.
    std::shared_ptr<mdl::VoiceEngine> GetVoiceEngine() const { return voiceEngine_.lock(); }

    // Runs the loop until `done` answers true or `timeout` passes.
    bool Await(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs the loop for `duration` of real time.
    void Talk(std::chrono::milliseconds duration);

private:
    struct CallRecord;
    // The call manager's maker: a voice engine on new file devices.
    std::shared_ptr<mdl::VoiceEngine> MakeVoiceEngine();
    void Follow(const std::shared_ptr<mdl::LocalCallChannel>& call);

    orlisk::GlibEventLoop& loop_;
    testsupport::TempDir dir_;
    Options options_;
    std::filesystem::path recording_;
    std::shared_ptr<testsupport::MemorySettingsManager> settings_;
    std::unique_ptr<mdl::CertStore> labTrust_;
    std::shared_ptr<mdl::IRemoteSettings> provisioned_;
    std::shared_ptr<testsupport::LoopbackNetwork> network_;
    std::shared_ptr<mdl::Engine> engine_;
    std::shared_ptr<mdl::UserAccount> account_;
    std::vector<int> accountEvents_;
    // Each failed registration's status, reason phrase and Warning.
    std::vector<std::string> registrationFailures_;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> connections_;
    mdl::ILocalCallManager* callManager_ = nullptr;
    std::shared_ptr<boost::signals2::scoped_connection> callCreated_;
    std::unique_ptr<voe::RealTimeAudioClock> clock_;
    std::unique_ptr<voe::FileAudioDevice> device_;
    std::weak_ptr<mdl::VoiceEngine> voiceEngine_;
    std::vector<std::unique_ptr<CallRecord>> calls_;
    std::shared_ptr<mdl::LocalCallChannel> incoming_;
};

}  // namespace e2e
