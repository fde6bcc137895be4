#include <cstdlib>
#include <iostream>
#include <string>

#include "labserver.h"

namespace {

void Usage() {
    std::cerr << "usage: labserver --seed FILE --state-dir DIR --ready-file FILE [--https-port N]\n"
                 "                 [--api-https-port N] [--http-port N] [--search-list-port N]\n"
                 "                 [--registrar] [--directory-contact-list]\n"
                 "                 [--demo-user USER]\n";
}

}  // namespace

int main(int argc, char** argv) {
    labserver::LabServer::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--registrar") {
            options.registrar = true;
            continue;
        }
        if (arg == "--directory-contact-list") {
            options.directoryContactList = true;
            continue;
        }
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--seed") {
            options.seedFile = value;
        } else if (arg == "--state-dir") {
            options.stateDir = value;
        } else if (arg == "--ready-file") {
            options.readyFile = value;
        } else if (arg == "--demo-user") {
            options.demoUser = value;
        } else if (arg == "--https-port") {
            options.httpsPort = static_cast<std::uint16_t>(std::stoul(value));
        } else if (arg == "--api-https-port") {
            options.apiHttpsPort = static_cast<std::uint16_t>(std::stoul(value));
        } else if (arg == "--http-port") {
            options.httpPort = static_cast<std::uint16_t>(std::stoul(value));
        } else if (arg == "--search-list-port") {
            options.searchListPort = static_cast<std::uint16_t>(std::stoul(value));
        } else {
            Usage();
            return 2;
        }
    }
    if (options.seedFile.empty() || options.stateDir.empty() || options.readyFile.empty()) {
        Usage();
        return 2;
    }
    try {
        labserver::LabServer server(options);
        server.Run();
    } catch (const std::exception& e) {
        std::cerr << "labserver: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
