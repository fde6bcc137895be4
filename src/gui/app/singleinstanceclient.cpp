/*
 * Lets a new start find out whether another instance holds the lock and, if so, pass its request
 * on over a socket. The two steps are separate calls, and the topic sent has to match the one
 * SingleInstanceServer accepts.
 */
#include "app/singleinstanceclient.h"

#include <wx/snglinst.h>

#include "app/singleinstanceconnection.h"
#include "app/singleinstanceserver.h"
#include "orliskutils/logstatement.h"

namespace {
orlisk::LogChannel channel(L"general");
}

SingleInstanceClient::SingleInstanceClient() = default;

SingleInstanceClient::~SingleInstanceClient() = default;

bool SingleInstanceClient::IsAnotherInstanceRunning(const std::filesystem::path& folder) {
    // The checker is made on the first call and kept, since destroying it would give up the lock;
    // later calls ignore `folder`.
    if (!checker_) {
        checker_ = std::make_unique<wxSingleInstanceChecker>();
        if (!checker_->Create(kLockName, wxString(folder.wstring()))) {
            ORLISK_LOG(channel, orlisk::sev::error)
                << L"Single instance: cannot use the lock in " << folder.wstring();
        }
    }
    return checker_->IsAnotherRunning();
}

bool SingleInstanceClient::SendToRunningInstance(const std::filesystem::path& socket,
                                                 const std::wstring& message) {
    // wxWidgets takes a service name containing a slash as a Unix socket path, so the host address
    // plays no part.
    std::unique_ptr<wxConnectionBase> connection(
        MakeConnection(L"127.0.0.1", wxString(socket.wstring()), SingleInstanceServer::kTopic));
    if (!connection) return false;
    connection->Execute(wxString(message));
    connection->Disconnect();
    return true;
}

// The sending end has no request handler, so an execute request arriving here is ignored.
wxConnectionBase* SingleInstanceClient::OnMakeConnection() { return new SingleInstanceConnection; }
