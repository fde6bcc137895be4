#pragma once

#include <memory>

#include "addinregistry.h"
#include "loadedaddin.h"
#include "platform/com/comptr.h"
#include "platform/com/idtextensibility2.h"

namespace mailhost {

// One add-in the mail client loaded and drives through the connection interface: connected on
// construction, either with the mail client's start (start-up completion follows) or later from
// the user's add-in list; disconnected when the user unloads it or, failing that, when the mail
// client shuts down, always before its library closes. A failing connection call is reported on
// standard error; the add-in stays loaded. Lives on the host's loop.
class ConnectedAddin {
public:
    // Throws std::runtime_error or com::_com_error when the library or its class cannot be
    // loaded.
    ConnectedAddin(const StartupAddin& addin, com::IUnknown* application, int connectMode);
    ~ConnectedAddin();
    ConnectedAddin(const ConnectedAddin&) = delete;
    ConnectedAddin& operator=(const ConnectedAddin&) = delete;

    void StartupComplete();
    // The user unloads the add-in: disconnected now, without the shutdown notice.
    void UserClose();
    const StartupAddin& Addin() const { return addin_; }

private:
    void Report(const char* call, com::HRESULT hr) const;

    StartupAddin addin_;
    LoadedAddin library_;
    com::ComPtr<com::IDTExtensibility2> connection_;
};

}  // namespace mailhost
