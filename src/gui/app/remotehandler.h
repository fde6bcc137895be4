#pragma once

#include <memory>

#include "app/appremote.h"
#include "app/iremotehandler.h"
#include "platform/com/comptr.h"

namespace com {
class BusObjectTable;
}
namespace gui {
class BusLoopSource;
}
namespace sdbus {
class IConnection;
}

// Publishes the AppRemote object on the session bus for the life of the application, its
// calls dispatched on the GUI thread. A bus that cannot be reached, or a name another program
// holds, is logged and the program runs on without the object. Made and deleted by the
// application object on the GUI thread.
class RemoteHandler final : public IRemoteHandler {
public:
    explicit RemoteHandler(AppRemote::Services services);
    ~RemoteHandler() override;
    RemoteHandler(const RemoteHandler&) = delete;
    RemoteHandler& operator=(const RemoteHandler&) = delete;

    bool IsPublished() const { return remote_->IsRegistered(); }

private:
    com::ComPtr<AppRemote> remote_;
    std::shared_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<gui::BusLoopSource> loop_;
    std::unique_ptr<com::BusObjectTable> table_;
};
