// The engine without windows in calls with one peer, as the call bench runs it: signs in as a lab
// user; makes a first call to `target` that loads what calls need (talks two seconds, hangs up);
// then one call in each role, in the order `order` gives ("out-in" or "in-out"): out, it calls
// `target`, talks for `seconds` and hangs up; in, it answers the next incoming call and waits
// until its caller hangs up. The calls have the provisioned codecs and SRTP level, a tone of
// `tone` Hz from a file in and the far end's audio played, both at 48 kHz as a sound card runs;
// what is played is dropped, as baresip's audio bridge drops it (writing it out would be the
// bench's cost, not the program's). Each step is announced on descriptor 3: "registered" (two
// seconds before the first call), "warmed" (the first call over, two seconds before the next), then
// per call "connected", "talked" (out only, about to hang up) and "ended"; "done" once signed out
// after the last, then it exits.
//
// headless_call <lab url> <lab CA> <registrar TLS port> <registrar CA> <user> <password>
//               <target> <seconds> <processing: 0 or 1> <order> <tone Hz>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/calls/localcallchannel.h"
#include "eventwait.h"
#include "headlessphone.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "sipstack/message/nameaddr.h"

namespace {

using namespace std::chrono_literals;
constexpr int kStepFd = 3;

void Announce(const std::string& step) {
    const std::string line = step + "\n";
    if (write(kStepFd, line.data(), line.size()) < 0) std::perror("headless_call");
}

bool Fail(const char* why) {
    std::fprintf(stderr, "headless_call: %s\n", why);
    return false;
}

bool Connected(e2e::HeadlessPhone& phone, const std::shared_ptr<mdl::LocalCallChannel>& call) {
    return call &&
           phone.Await([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s);
}

// Waits until `call` has ended, then lets it go; true once the phone has let it and its voice
// engine go too.
bool Ended(orlisk::GlibEventLoop& loop, e2e::HeadlessPhone& phone,
           std::shared_ptr<mdl::LocalCallChannel>& call, std::chrono::seconds timeout) {
    // Over the talk of an incoming call, which the bench measures.
    if (!benchloop::WaitFor(
            loop, [&] { return call->IsTerminated(); }, timeout))
        return Fail("the call did not end");
    call.reset();
    return phone.EndAudio() || Fail("the voice engine outlived the call");
}

bool CallOut(orlisk::GlibEventLoop& loop, e2e::HeadlessPhone& phone, const sip::NameAddr& target,
             std::chrono::seconds talk, bool announce) {
    auto call = phone.Call(target);
    if (!Connected(phone, call)) return Fail("the outgoing call did not connect");
    if (announce) Announce("connected");
    phone.Talk(talk);
    if (announce) Announce("talked");
    call->HangupClick();
    return Ended(loop, phone, call, 10s);
}

bool CallIn(orlisk::GlibEventLoop& loop, e2e::HeadlessPhone& phone, std::chrono::seconds talk) {
    if (!phone.Await([&] { return phone.Incoming() != nullptr; }, 30s))
        return Fail("no incoming call");
    auto call = phone.Incoming();
    if (!phone.Await([&] { return call->GetState() == mdl::ILocalCallChannel::kRinging; }, 10s))
        return Fail("the incoming call did not ring");
    call->Answer();
    if (!Connected(phone, call)) return Fail("the incoming call did not connect");
    Announce("connected");
    return Ended(loop, phone, call, talk + 30s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 12) {
        std::fprintf(stderr,
                     "usage: %s <lab url> <lab CA> <registrar TLS port> <registrar CA> <user> "
                     "<password> <target> <seconds> <processing> <order> <tone Hz>\n",
                     argv[0]);
        return 2;
    }
    const sip::NameAddr target(argv[7]);
    const std::chrono::seconds talk(std::atoi(argv[8]));
    const std::string order = argv[10];
    orlisk::GlibEventLoop loop;
    e2e::HeadlessPhone phone(
        loop,
        e2e::HeadlessPhone::Lab{.serverUrl = orlisk::Utf8ToWideString(argv[1]),
                                .serverCa = argv[2],
                                .registrarTlsPort = static_cast<std::uint16_t>(std::atoi(argv[3])),
                                .registrarCa = argv[4]},
        e2e::HeadlessPhone::Options{.user = argv[5],
                                    .password = argv[6],
                                    .toneHz = std::atof(argv[11]),
                                    .deviceRateHz = 48000,
                                    .audioProcessing = std::string(argv[9]) == "1",
                                    .recordPlayout = false});
    std::string why;
    if (!phone.SignIn(why)) {
        std::fprintf(stderr, "headless_call: not registered: %s\n", why.c_str());
        return 1;
    }
    Announce("registered");
    // Idle a while first, so the idle memory can be taken; likewise after the first call.
    phone.Talk(2s);
    if (!CallOut(loop, phone, target, 2s, false)) return 1;
    Announce("warmed");
    phone.Talk(2s);
    for (const char role : order == "in-out" ? std::string("io") : std::string("oi")) {
        if (!(role == 'o' ? CallOut(loop, phone, target, talk, true) : CallIn(loop, phone, talk)))
            return 1;
        Announce("ended");
    }
    // Signed out, the registrar no longer leads a later session's calls to this one.
    if (!phone.SignOut()) {
        Fail("not signed out");
        return 1;
    }
    Announce("done");
    return 0;
}
