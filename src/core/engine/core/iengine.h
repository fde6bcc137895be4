#pragma once

#include <memory>
#include <string>

#include "sip_manager/ua/isipengine.h"

namespace mdl {

class HttpManager;
class IUAServices;

// The engine as its accounts and services see it. Lives for the whole process, on the GUI
// thread.
class IEngine : public ISipEngine {
public:
    virtual ~IEngine() = default;

    // The engine's HTTP manager, kept for the life of the process; callers keep a copy or a weak
    // reference.
    virtual std::shared_ptr<HttpManager> GetHttpManager() = 0;
    // The SIP user agent; null before the engine has started (and in engines without SIP).
    virtual IUAServices* GetUserAgent() = 0;
    // The User-Agent text of SIP and HTTP requests.
    virtual const std::string& GetUserAgentString() const = 0;
    // Makes the network monitor watch the host of `serverUrl` and announce its current state
    // and local address again.
    virtual void RecheckNetwork(const std::wstring& serverUrl) = 0;
    // Reads the trusted authorities anew for the HTTPS and SIP connections made from now on
    // (open ones stay); at each configuration download and registration attempt, so that a
    // server back with another certificate is trusted again.
    virtual void RefreshTrust() = 0;
};

}  // namespace mdl
