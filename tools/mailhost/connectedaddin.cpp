#include "connectedaddin.h"

#include <cstdio>

#include "platform/com/guid.h"

namespace mailhost {

ConnectedAddin::ConnectedAddin(const StartupAddin& addin, com::IUnknown* application,
                               int connectMode)
    : addin_(addin),
      library_(addin.library),
      connection_(library_.CreateObject<com::IDTExtensibility2>(com::GuidFromString(addin.clsid))) {
    Report("OnConnection", connection_->OnConnection(application, connectMode, nullptr));
}

ConnectedAddin::~ConnectedAddin() {
    if (!connection_) return;
    Report("OnBeginShutdown", connection_->OnBeginShutdown());
    Report("OnDisconnection",
           connection_->OnDisconnection(com::IDTExtensibility2::kDisconnectHostShutdown));
    connection_.Reset();
}

void ConnectedAddin::StartupComplete() {
    Report("OnStartupComplete", connection_->OnStartupComplete());
}

void ConnectedAddin::UserClose() {
    if (!connection_) return;
    Report("OnDisconnection",
           connection_->OnDisconnection(com::IDTExtensibility2::kDisconnectUserClosed));
    connection_.Reset();
}

void ConnectedAddin::Report(const char* call, com::HRESULT hr) const {
    if (com::Failed(hr))
        std::fprintf(stderr, "mailhost: %s of %s failed: 0x%08X\n", call,
                     library_.Library().c_str(), static_cast<unsigned>(hr));
}

}  // namespace mailhost
