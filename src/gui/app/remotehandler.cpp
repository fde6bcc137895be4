/*
 * Creates the remote object, connects to the session bus, attaches the connection to the GUI loop
 * and then registers the object in a table on that connection. Each step needs the one before it,
 * and the destructor undoes them in reverse.
 */
#include "app/remotehandler.h"

#include <sdbus-c++/sdbus-c++.h>

#include "desktop/busloopsource.h"
#include "orliskutils/logstatement.h"
#include "platform/com/busobjecttable.h"

namespace {

orlisk::LogChannel g_handlerChannel(L"general");

}  // namespace

RemoteHandler::RemoteHandler(AppRemote::Services services)
    : remote_(new AppRemote(std::move(services))) {
    try {
        connection_ = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_handlerChannel, orlisk::sev::warning)
            << L"RemoteHandler: no session bus, the mail add-in cannot reach the program: "
            << e.getMessage();
        // Leaves loop_ and table_ null, which the destructor tests for; remote_ exists all the
        // same, so IsPublished() can still be asked.
        return;
    }
    loop_ = std::make_unique<gui::BusLoopSource>(*connection_);
    table_ = std::make_unique<com::BusObjectTable>(connection_);
    const com::HRESULT hr = remote_->RegisterInRunningObjectTable(*table_);
    if (com::Failed(hr)) {
        // Most likely another instance holds the name.
        ORLISK_LOG(g_handlerChannel, orlisk::sev::warning)
            << L"RemoteHandler: the object could not be published (HRESULT 0x" << std::hex
            << static_cast<std::uint32_t>(hr) << L"); is another instance running?";
    }
}

RemoteHandler::~RemoteHandler() {
    if (table_ && com::Failed(remote_->RevokeFromRunningObjectTable(*table_)))
        ORLISK_LOG(g_handlerChannel, orlisk::sev::warning) << L"RemoteHandler: revocation failed";
    // The table and the loop source both use the connection, so they go first; connection_ is
    // released after this body, as a member.
    table_.reset();
    loop_.reset();
}
