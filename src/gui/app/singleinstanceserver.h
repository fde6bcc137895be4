#pragma once

#include <filesystem>
#include <string>

#include <wx/ipc.h>

#include "app/singleinstanceconnection.h"

// The running instance's end of the single-instance channel: a Unix socket (0600, in the private
// runtime folder) on which later starts hand over their requests. Accepts connections whose
// topic, lower-cased, is "orliskdialcraft". Owned by the application object; GUI thread.
class SingleInstanceServer final : public wxServer {
public:
    static constexpr const wchar_t* kTopic = L"OrliskDialcraft";

    explicit SingleInstanceServer(SingleInstanceConnection::RequestHandler onRequest);

    // Listens on `socket`, replacing a stale socket file; false (logged) when it cannot.
    bool Open(const std::filesystem::path& socket);

    wxConnectionBase* OnAcceptConnection(const wxString& topic) override;

private:
    SingleInstanceConnection::RequestHandler onRequest_;
};
