// The engine without windows in one call, as the call bench runs it: signs in as a lab user,
// calls `target` with the provisioned codecs and SRTP level (a tone from a file in, the far
// end's audio recorded), talks for `seconds` and hangs up. It announces each step on descriptor
// 3: "registered" (two seconds before it calls), "connected", "talked" (about to hang up), "ended";
// then idles until SIGTERM.
//
// headless_call <lab url> <lab CA> <registrar TLS port> <registrar CA> <user> <password>
//               <target> <seconds> <processing: 0 or 1>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/calls/localcallchannel.h"
#include "headlessphone.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "sipstack/message/nameaddr.h"

namespace {

constexpr int kStepFd = 3;

void Announce(const std::string& step) {
    const std::string line = step + "\n";
    if (write(kStepFd, line.data(), line.size()) < 0) std::perror("headless_call");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 10) {
        std::fprintf(stderr,
                     "usage: %s <lab url> <lab CA> <registrar TLS port> <registrar CA> <user> "
                     "<password> <target> <seconds> <processing>\n",
                     argv[0]);
        return 2;
    }
    orlisk::GlibEventLoop loop;
    e2e::HeadlessPhone phone(
        loop,
        e2e::HeadlessPhone::Lab{.serverUrl = orlisk::Utf8ToWideString(argv[1]),
                                .serverCa = argv[2],
                                .registrarTlsPort = static_cast<std::uint16_t>(std::atoi(argv[3])),
                                .registrarCa = argv[4]},
        e2e::HeadlessPhone::Options{
            .user = argv[5], .password = argv[6], .audioProcessing = std::string(argv[9]) == "1"});
    std::string why;
    if (!phone.SignIn(why)) {
        std::fprintf(stderr, "headless_call: not registered: %s\n", why.c_str());
        return 1;
    }
    Announce("registered");
    // Idle for a while first, so the idle memory can be taken.
    phone.Talk(std::chrono::seconds(2));
    auto call = phone.Call(sip::NameAddr(argv[7]));
    if (!phone.Await([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; },
                     std::chrono::seconds(30))) {
        std::fprintf(stderr, "headless_call: the call did not connect\n");
        return 1;
    }
    Announce("connected");
    phone.Talk(std::chrono::seconds(std::atoi(argv[8])));
    Announce("talked");
    call->HangupClick();
    phone.Await([&] { return call->IsTerminated(); }, std::chrono::seconds(10));
    Announce("ended");
    phone.Await([] { return false; }, std::chrono::minutes(2));
    return 0;
}
