// The engine without windows as the callee of the ringing bench: signs in as a lab user and lets
// every incoming call ring until its caller gives up, as the program does with nobody at the
// desk (the account's local call manager admits it, makes the voice engine and the call channel,
// and lets both go once the call has ended and no other holds the voice engine). Silent: no alert
// handler. Announces "registered" on descriptor 3, then runs until SIGTERM.
//
// headless_ringing <lab url> <lab CA> <registrar TLS port> <registrar CA> <user> <password>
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

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: %s <lab url> <lab CA> <registrar TLS port> <registrar CA> <user> "
                     "<password>\n",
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
        e2e::HeadlessPhone::Options{.user = argv[5], .password = argv[6]});
    std::string why;
    if (!phone.SignIn(why)) {
        std::fprintf(stderr, "headless_ringing: not registered: %s\n", why.c_str());
        return 1;
    }
    if (write(3, "registered\n", 11) < 0) std::perror("headless_ringing");
    // The phone keeps each call it saw: they are let go once ended, as a window drops its rows.
    for (;;) {
        benchloop::WaitFor(
            loop, [&] { return phone.Incoming() != nullptr && phone.Incoming()->IsTerminated(); },
            std::chrono::hours(24));
        phone.ForgetEndedCalls();
    }
}
