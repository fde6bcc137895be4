#pragma once

#include <string>
#include <vector>

// The origins whose top frames get the pages' bridge to the program: the program's own local
// web server, the server's pages, the collaboration pages, the premium attendant page, the
// provisioned widgets and the activation server. Everything but the local server and the
// premium attendant page (a page of this machine the user names) counts only over https: a
// page over plain http could be anyone's on the way.
class BridgeOrigins {
public:
    struct Sources {
        // The local web server's port; 0 while none runs.
        int localServerPort = 0;
        // "/server/address": a host, host:port or an address.
        std::wstring serverAddress{};
        // The collaboration pages' base address (the override, else the provisioned one).
        std::wstring collaborationBase{};
        std::wstring premiumAttendantUrl{};
        std::vector<std::wstring> widgets{};
        // The activation host: a host or an address.
        std::wstring activationHost{};
    };

    // Each origin once, as "scheme://host:port", in the order of the sources; addresses that
    // do not parse are left out.
    static std::vector<std::wstring> Collect(const Sources& sources);
};
