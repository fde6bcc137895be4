#pragma once

namespace mdl {

// The keep-alives of the SIP flows that registrations run over (RFC 5626 4.4.1), as the engine
// sees them: the interval of stream transports, and one keep-alive on every flow at once (after
// the computer wakes, say, to find out early that a flow died). Owned by the SIP user agent for
// the whole process; used on the GUI thread.
class IKeepAliveManager {
public:
    virtual ~IKeepAliveManager() = default;

    // Seconds between keep-alives on TCP and TLS flows; accounts made afterwards use a new value.
    virtual int GetStreamKeepAliveInterval() const = 0;
    virtual void SetStreamKeepAliveInterval(int seconds) = 0;
    // One keep-alive on every tracked flow now; the regular schedule stays as it was.
    virtual void ForceRefresh() = 0;
};

}  // namespace mdl
