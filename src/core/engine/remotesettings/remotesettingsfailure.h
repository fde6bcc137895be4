#pragma once

#include <list>
#include <optional>
#include <string>

#include "engine/remotesettings/settingsexception.h"

namespace mdl {

// Why the last configuration attempt failed: the HTTP client's transfer code or the server's
// status (with the response's header lines), a reply whose document could not be read, or
// credentials that could only have gone outside the server's https origins.
// Owned by the remote settings manager; GUI thread.
struct RemoteSettingsFailure {
    int hasTransferCode = 0;
    int transferCode = 0;
    int hasHttpStatus = 0;
    int httpStatus = 0;
    // Set when a reply with a 2xx status carried no readable configuration.
    std::optional<SettingsException> error;
    std::list<std::wstring> headerLines;
    // Where the credentials would have gone (plain http, or an origin not the server's own);
    // empty for other failures. Trying again cannot help.
    std::wstring credentialsWithheldFrom;
};

}  // namespace mdl
