/*
 * Opens the listening socket with owner-only access and gives each accepted connection a copy of
 * the request handler. Open() has to succeed before connections can arrive.
 */
#include "app/singleinstanceserver.h"

#include <sys/stat.h>

#include "orliskutils/logstatement.h"

namespace {
orlisk::LogChannel channel(L"general");
}

SingleInstanceServer::SingleInstanceServer(SingleInstanceConnection::RequestHandler onRequest)
    : onRequest_(std::move(onRequest)) {}

bool SingleInstanceServer::Open(const std::filesystem::path& socket) {
    // Created under a private umask, so no other user can connect even for a moment.
    const mode_t previous = umask(0077);
    const bool created = Create(wxString(socket.wstring()));
    // The umask belongs to the whole process, so it is restored at once, before the result is
    // looked at and on failure too.
    umask(previous);
    if (!created) {
        ORLISK_LOG(channel, orlisk::sev::error)
            << L"Single instance: cannot listen on " << socket.wstring();
        return false;
    }
    // The umask takes rights from group and others only; this also drops the owner's execute bit.
    chmod(socket.c_str(), 0600);
    return true;
}

wxConnectionBase* SingleInstanceServer::OnAcceptConnection(const wxString& topic) {
    if (topic.Lower() != wxString(kTopic).Lower()) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"Single instance: refused a connection with topic " << topic.ToStdWstring();
        // A null connection tells the toolkit to refuse the peer.
        return nullptr;
    }
    return new SingleInstanceConnection(onRequest_);
}
