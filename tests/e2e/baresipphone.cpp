/*
 * Runs a baresip process as a phone that tests can drive. The constructor writes a tone, the
 * configuration, the account and the contacts into a temporary directory, starts baresip on it and
 * returns once the registrar shows a new binding. Tests then send commands over a loopback TCP
 * socket and judge the outcome by the process's log and the WAV dumps in the same directory. Call
 * Stop before reading the dumps, as baresip may still be writing them.
 */
#include "baresipphone.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/loopbackaddress.h"
#include "support/waituntil.h"
#include "toneanalysis.h"

namespace e2e {

using namespace std::chrono_literals;

// The lambda refers to the server without owning it; that suffices because the other constructor
// uses `bindings` only while it runs and stores no Registrar.
BaresipPhone::BaresipPhone(testsupport::KamailioServer& registrar, Options options)
    : BaresipPhone(
          Registrar{.domain = registrar.Domain(),
                    .tcpPort = registrar.TcpPort(),
                    .bindings =
                        [&registrar](const std::string& user) { return registrar.Bindings(user); }},
          std::move(options)) {}

BaresipPhone::BaresipPhone(const Registrar& registrar, Options options)
    : aor_("sip:" + options.user + "@" + registrar.domain), user_(options.user) {
    const auto tone = dir_.Path() / "tone.wav";
    voetest::WriteToneWav(tone, options.sampleRateHz, options.toneHz, 10000, options.toneSeconds);
    // baresip listens for TLS on its SIP port + 1.
    sipPort_ = testsupport::FreeLoopbackPortPair();
    ctrlPort_ = testsupport::FreeLoopbackPort();
    std::ofstream config(dir_.Path() / "config");
    config << "poll_method\t\tepoll\nsip_listen\t\t127.0.0.1:" << sipPort_
           << "\nnet_interface\t\t127.0.0.1\naudio_player\t\t" << options.player
           << "\naudio_alert\t\talsa,null\n"
           // A mono file feeds every codec, Opus's two channels included.
           << "ausrc_srate\t\t" << options.sampleRateHz << "\nausrc_channels\t\t1\n"
           << "audio_source\t\taufile," << tone.string()
           << "\nmodule_path\t\t/usr/lib/baresip/modules\nmodule\t\t\t" << options.codecModule
           << "\nmodule\t\t\tsrtp.so\nmodule\t\t\taufile.so\nmodule\t\t\talsa.so\n"
           << "module\t\t\taubridge.so\n";
    // The dumps go to the temporary directory, where LastDump and Dumps look for them.
    if (options.dumpAudio) {
        config << "module\t\t\tsndfile.so\nsnd_path\t\t" << dir_.Path().string() << "\n";
    }
    config << "module_app\t\taccount.so\nmodule_app\t\tmenu.so\nmodule_app\t\tctrl_tcp.so\n"
           << "ctrl_tcp_listen\t\t127.0.0.1:" << ctrlPort_ << "\n"
           << options.moreConfig;
    // The menu prints a text it receives through a user interface: stdio's, on the log.
    if (!options.contacts.empty()) config << "module\t\t\tstdio.so\nmodule_app\t\tcontact.so\n";
    // Flushes the file before baresip starts: the stream itself lives until the constructor ends,
    // which is after the wait for registration.
    config.close();
    std::ofstream(dir_.Path() / "accounts")
        << "<" << aor_ << ";transport=tcp>;auth_user=" << options.user
        << ";auth_pass=" << options.password << ";outbound=\"sip:127.0.0.1:" << registrar.tcpPort
        << ";transport=tcp\";regint=600;answermode=auto"
        << (options.srtpMandatory ? ";mediaenc=srtp-mand" : "") << "\n";
    std::ofstream contacts(dir_.Path() / "contacts");
    for (const std::string& contact : options.contacts) contacts << contact << "\n";
    contacts.close();
    if (!options.contacts.empty()) {
        // Keeps what stands between the angle brackets: `Bob <sip:bob@lab>` gives `sip:bob@lab`.
        // With neither bracket both positions are npos, so the start wraps to 0, the length to
        // npos, and the whole entry is written.
        const auto open = options.contacts.front().find('<');
        const auto close = options.contacts.front().find('>');
        std::ofstream(dir_.Path() / "current_contact")
            << options.contacts.front().substr(open + 1, close - open - 1);
    }
    std::vector<std::string> argv = {"baresip", "-f", dir_.Path().string()};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    // The user may be registered already from another device (her engine, her desk): the phone
    // is up once a binding of its own joins those, and not before.
    const std::vector<std::string> earlier = registrar.bindings(options.user);
    process_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv = argv, .workingDirectory = dir_.Path(), .logFile = dir_.Path() / "baresip.log"});
    // Looks for a new binding instead of a higher count, since an earlier one may expire
    // meanwhile: {A} becoming {B} counts as registered, {A} staying {A} does not.
    const auto registered = [&] {
        const std::vector<std::string> now = registrar.bindings(options.user);
        return std::any_of(now.begin(), now.end(), [&earlier](const std::string& binding) {
            return std::find(earlier.begin(), earlier.end(), binding) == earlier.end();
        });
    };
    if (!testsupport::WaitUntil(registered, 20s)) {
        throw std::runtime_error("baresip did not register:\n" + process_->LogTail());
    }
}

BaresipPhone::~BaresipPhone() { Stop(); }

bool BaresipPhone::Command(const std::string& command, const std::string& params) {
    // Both strings go into the JSON unescaped, so callers pass text that is already valid inside a
    // JSON string.
    const std::string json =
        R"({"command":")" + command + R"(","params":")" + params + R"(","token":"t"})";
    // The length counts the JSON alone, not the colon or the closing comma: "hangup" without
    // params makes 44 bytes, sent as `44:{...},`.
    const std::string frame = std::to_string(json.size()) + ":" + json + ",";
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    // Without this limit a baresip that never answers would block the test in recv; after 10 s
    // recv fails and the command returns false.
    timeval timeout{.tv_sec = 10, .tv_usec = 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address = testsupport::LoopbackAddress(ctrlPort_);
    bool taken = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size())) {
        char reply[512];
        // The reply's content is not examined, so true means that baresip answered, not that the
        // command succeeded. A closed connection (0) or an error (-1) gives false.
        taken = recv(fd, reply, sizeof reply, 0) > 0;  // baresip has taken it once it answers
    }
    close(fd);
    return taken;
}

std::string BaresipPhone::ContactUri() const {
    return "sip:" + user_ + "@127.0.0.1:" + std::to_string(sipPort_) + ";transport=tcp";
}

bool BaresipPhone::LogHas(const std::string& text, std::size_t lines) const {
    return process_->LogTail(lines).find(text) != std::string::npos;
}

std::filesystem::path BaresipPhone::LastDump() const {
    std::filesystem::path last;
    std::filesystem::file_time_type newest{};
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
        const std::string name = entry.path().filename().string();
        // The first match is taken whatever its time, because the default `newest` is the file
        // clock's epoch, which can lie later than today's files. On equal times the entry listed
        // later wins.
        if (name.starts_with("dump-") && name.ends_with("-dec.wav") &&
            (last.empty() || entry.last_write_time() >= newest)) {
            last = entry.path();
            newest = entry.last_write_time();
        }
    }
    return last;
}

std::vector<std::filesystem::path> BaresipPhone::Dumps() const {
    // Directory iteration has no specified order, hence the sort below.
    std::vector<std::filesystem::path> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("dump-") && name.ends_with("-dec.wav")) dumps.push_back(entry.path());
    }
    // The names hold the time each was opened.
    std::sort(dumps.begin(), dumps.end());
    return dumps;
}

void BaresipPhone::Stop() {
    // May be called repeatedly, as by a test and then the destructor. The process object is kept,
    // so its log can still be asked for afterwards.
    if (process_ && process_->IsRunning()) process_->Terminate();
}

}  // namespace e2e
