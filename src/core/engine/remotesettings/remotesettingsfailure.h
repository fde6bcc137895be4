#pragma once

#include <list>
#include <optional>
#include <string>

#include "engine/remotesettings/settingsexception.h"

namespace mdl {

// Why the last configuration attempt failed: the HTTP client's transfer code or the server's
// status (with the response's header lines), or a reply whose document could not be read.
// Owned by the remote settings manager; GUI thread.
struct RemoteSettingsFailure {
    int hasTransferCode = 0;
    int transferCode = 0;
    int hasHttpStatus = 0;
    int httpStatus = 0;
    // Set when a reply with a 2xx status carried no readable configuration.
    std::optional<SettingsException> error;
    std::list<std::wstring> headerLines;
};

}  // namespace mdl
