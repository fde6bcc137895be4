// headsetsim [--hook-echo MS]: serves simulated Jabra headsets and the second maker's simulated
// headset on the session bus until it is ended by a signal. The hook echo defaults to 300 ms; 0
// switches it off.

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "headsetmanager/sdk/jabra/simbus.h"
#include "headsetsim.h"
#include "plantronicssim.h"

int main(int argc, char** argv) {
    std::chrono::milliseconds echo{300};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--hook-echo" && i + 1 < argc) {
            echo = std::chrono::milliseconds(std::strtol(argv[++i], nullptr, 10));
        } else {
            std::cerr << "usage: headsetsim [--hook-echo MS]\n";
            return 2;
        }
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        auto connection = sdbus::createSessionBusConnection(jabrasim::bus::kName);
        headsetsim::HeadsetSim sim(*connection, echo);
        headsetsim::PlantronicsSim plantronics(*connection);
        connection->enterEventLoopAsync();
        std::cout << "ready" << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
        connection->leaveEventLoop();
    } catch (const sdbus::Error& e) {
        std::cerr << "headsetsim: " << e.getMessage() << "\n";
        return 1;
    }
    return 0;
}
