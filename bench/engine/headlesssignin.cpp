// The engine without windows, as the sign-in bench starts it: signs in with the stored server
// address and credentials, and writes each step of the sign-in on descriptor 3 as a line
// "<step> <CLOCK_MONOTONIC milliseconds>": "main" on entering main, then the account events
// "getting-configuration" (the network check passed), "configuration-received", "registering"
// and last "registered". It then idles until SIGTERM (the end of the session), un-registers
// and exits. With
// DIALCRAFT_BENCH_LOG_DIR set, the engine's log (millisecond times) goes to a file in that folder,
// to see where a sign-in spends its time. As the program does, the engine keeps one certificate
// store for HTTPS and SIP, trusting the system's authorities and those of one extra CA file.
//
// headless_signin <lab url> <extra CA file> <SIP proxy URI> <user> <password> <work folder>
#include <glib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/account/useraccount.h"
#include "engine/core/useraccountevent.h"
#include "engine/engine.h"
#include "orliskutils/logging.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "platform/linux/linuxsecurity.h"
#include "support/memorysettingsmanager.h"
#include "support/nophonelabels.h"

namespace {

constexpr int kReadyFd = 3;

void Announce(const char* step) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %.3f\n", step,
                                     static_cast<double>(now.tv_sec) * 1e3 + now.tv_nsec / 1e6);
    if (write(kReadyFd, line, static_cast<std::size_t>(length)) < 0) std::perror("headless_signin");
}

// The account events the bench times, by the name it reads.
const char* StepName(int event) {
    switch (event) {
        case mdl::UserAccountEvent::kGettingConfiguration: return "getting-configuration";
        case mdl::UserAccountEvent::kConfigurationReceived: return "configuration-received";
        case mdl::UserAccountEvent::kRegistering: return "registering";
        case mdl::UserAccountEvent::kRegistered: return "registered";
        default: return nullptr;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Announce("main");
    if (argc != 7) {
        std::fprintf(
            stderr, "usage: %s <lab url> <extra CA file> <proxy> <user> <password> <work folder>\n",
            argv[0]);
        return 2;
    }
    const std::filesystem::path work = argv[6];
    std::shared_ptr<orlisk::Logging> logging;
    if (const char* logFolder = std::getenv("DIALCRAFT_BENCH_LOG_DIR")) {
        logging = orlisk::Logging::Instance();
        try {
            logging->EnableFileOutput(orlisk::Utf8ToWideString(logFolder), L"headless_signin");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: no log in %s: %s\n", argv[0], logFolder, e.what());
            return 2;
        }
    }
    orlisk::GlibEventLoop loop;

    auto settings = std::make_shared<testsupport::MemorySettingsManager>();
    settings->Seed(L"/server/address", orlisk::Utf8ToWideString(argv[1]));
    settings->Seed(L"/server/user-name", orlisk::Utf8ToWideString(argv[4]));
    settings->Seed(L"/server/user-pwd", orlisk::Utf8ToWideString(argv[5]));
    settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(argv[3]));

    mdl::LinuxSecurity::Options protection;
    protection.keyFile = work / "data-protection.key";
    protection.useSecretService = false;
    auto security = std::make_shared<mdl::LinuxSecurity>(protection);

    auto engine = std::make_shared<mdl::Engine>(settings);
    engine->SetCertificatePath((work / "certs").wstring());
    engine->SetUserAgentString("dialcraft-bench/1.0");
    mdl::EngineOptions options;
    options.extraCaFile = orlisk::Utf8ToWideString(argv[2]);
    engine->StartWithOptions(options);

    auto account = engine->CreateUserAccount(std::make_shared<testsupport::NoPhoneLabels>(),
                                             mdl::RemoteSettingsManager::Options{security, {}});
    bool registered = false;
    auto onEvent = account->ConnectOnEvent([&](std::shared_ptr<mdl::UserAccountEvent> event) {
        const char* step = StepName(event->type);
        if (!step || registered) return;
        registered = event->type == mdl::UserAccountEvent::kRegistered;
        Announce(step);
    });
    bool stopped = false;
    auto onStopped = account->ConnectOnStopped([&] { stopped = true; });
    account->SignIn();
    // SIGTERM reaches the account as the end of the session through the power monitor. Each
    // iteration sleeps until a source is due, so the idle engine wakes only for its own timers.
    while (!stopped) g_main_context_iteration(loop.Context(), TRUE);
    return 0;
}
