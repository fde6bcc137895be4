#pragma once

#include <memory>
#include <string>

#include <sdbus-c++/IObject.h>

#include "platform/com/comptr.h"
#include "platform/com/iappremote.h"
#include "platform/com/ilumbrixresources.h"

namespace com {

// Serves on the bus what an object answers of IAppRemote and ILumbrixResources: each wire call
// becomes one call of the object, and the [out] memory it hands back is freed once marshalled.
// Calls arrive on whichever thread runs the connection's loop.
class AppRemoteAdaptor {
public:
    AppRemoteAdaptor(sdbus::IConnection& connection, const std::string& objectPath,
                     const ComPtr<IUnknown>& object);
    AppRemoteAdaptor(const AppRemoteAdaptor&) = delete;
    AppRemoteAdaptor& operator=(const AppRemoteAdaptor&) = delete;

private:
    void RegisterAppRemote();
    void RegisterResources();

    ComPtr<IAppRemote> remote_;
    ComPtr<ILumbrixResources> resources_;
    std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace com
