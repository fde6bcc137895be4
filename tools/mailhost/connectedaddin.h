#pragma once

#include <memory>

#include "addinregistry.h"
#include "loadedaddin.h"
#include "platform/com/comptr.h"
#include "platform/com/idtextensibility2.h"

namespace mailhost {

// One add-in the mail client loaded at its start and drives through the connection
// interface: connected (mode "at start-up") on construction, told that start-up is complete,
// shut down and disconnected on destruction, before its library closes. A failing connection
// call is reported on standard error; the add-in stays loaded. Lives on the host's loop.
class ConnectedAddin {
public:
    // Throws std::runtime_error or com::_com_error when the library or its class cannot be
    // loaded.
    ConnectedAddin(const StartupAddin& addin, com::IUnknown* application);
    ~ConnectedAddin();
    ConnectedAddin(const ConnectedAddin&) = delete;
    ConnectedAddin& operator=(const ConnectedAddin&) = delete;

    void StartupComplete();
    const std::string& Library() const { return library_.Library(); }

private:
    void Report(const char* call, com::HRESULT hr) const;

    LoadedAddin library_;
    com::ComPtr<com::IDTExtensibility2> connection_;
};

}  // namespace mailhost
