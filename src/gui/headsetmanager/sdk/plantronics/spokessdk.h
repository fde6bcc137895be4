// The second headset maker's runtime as the program calls it: a session manager hands out
// sessions; a session's call-command interface tells the runtime of the program's calls, and the
// call-event sinks added to a session hear the headsets' call events on the runtime's own thread,
// never inside a call of the program's. Every operation returns 0 on success.
#pragma once

#include <cstdint>

namespace spokes {

// One call of the program, as the runtime knows it.
class ICall {
public:
    virtual std::int32_t getId() const = 0;
    virtual void setId(std::int32_t id) = 0;
    virtual std::int32_t getConferenceId() const = 0;
    virtual void setConferenceId(std::int32_t id) = 0;
    virtual bool getInConference() const = 0;
    virtual void setInConference(bool inConference) = 0;
    virtual ~ICall() = default;
};

// The far party of one call, as the runtime may show it.
class IContact {
public:
    virtual std::int32_t getId() const = 0;
    virtual void setId(std::int32_t id) = 0;
    virtual const wchar_t* getName() const = 0;
    virtual void setName(const wchar_t* text) = 0;
    virtual const wchar_t* getFriendlyName() const = 0;
    virtual void setFriendlyName(const wchar_t* text) = 0;
    virtual const wchar_t* getSipUri() const = 0;
    virtual void setSipUri(const wchar_t* text) = 0;
    virtual const wchar_t* getEmail() const = 0;
    virtual void setEmail(const wchar_t* text) = 0;
    virtual const wchar_t* getPhone() const = 0;
    virtual void setPhone(const wchar_t* text) = 0;
    virtual const wchar_t* getWorkPhone() const = 0;
    virtual void setWorkPhone(const wchar_t* text) = 0;
    virtual const wchar_t* getMobilePhone() const = 0;
    virtual void setMobilePhone(const wchar_t* text) = 0;
    virtual const wchar_t* getHomePhone() const = 0;
    virtual void setHomePhone(const wchar_t* text) = 0;
    virtual ~IContact() = default;
};

// A headset's call event: the runtime's number of the call and the state 0 to 34.
struct CallStateEventArgs {
    std::int32_t callId = 0;
    std::int32_t state = 0;
};

// A headset asking to place a call.
struct CallRequestEventArgs {
    const IContact* contact = nullptr;
};

class ICallEvents {
public:
    virtual bool OnCallStateChanged(const CallStateEventArgs& args) = 0;
    virtual bool OnCallRequest(const CallRequestEventArgs& args) = 0;
    virtual ~ICallEvents() = default;
};

// What the program tells the runtime of its calls; the runtime reads the objects during the call
// only.
class ICallCommand {
public:
    virtual std::int32_t incomingCall(ICall* call, IContact* contact, std::int32_t ringTone,
                                      std::int32_t audioRoute) = 0;
    virtual std::int32_t outgoingCall(ICall* call, IContact* contact, std::int32_t audioRoute) = 0;
    virtual std::int32_t answeredCall(ICall* call) = 0;
    virtual std::int32_t insertCall(ICall* call, IContact* contact) = 0;
    virtual std::int32_t setAudioRoute(ICall* call, std::int32_t audioRoute) = 0;
    virtual std::int32_t holdCall(ICall* call) = 0;
    virtual std::int32_t resumeCall(ICall* call) = 0;
    virtual std::int32_t terminateCall(ICall* call) = 0;
    virtual std::int32_t muteCall(bool muted) = 0;
    virtual ~ICallCommand() = default;
};

class ISession {
public:
    virtual std::int32_t getSessionNumber(std::int32_t* number) = 0;
    // Owned by the session.
    virtual std::int32_t getCallCommand(ICallCommand** command) = 0;
    virtual std::int32_t addCallEventSink(ICallEvents* sink) = 0;
    virtual std::int32_t removeCallEventSink(ICallEvents* sink) = 0;
    virtual ~ISession() = default;
};

// Which session the headsets' own buttons belong to.
class IDefaultSession {
public:
    virtual std::int32_t setDefaultSession(std::int32_t sessionNumber) = 0;
    virtual ~IDefaultSession() = default;
};

class ISessionManager {
public:
    // The session stays the manager's; unregistering releases it.
    virtual std::int32_t registerSession(const wchar_t* name, ISession** session) = 0;
    virtual std::int32_t unregisterSession(ISession* session) = 0;
    virtual std::int32_t getDefaultSession(IDefaultSession** defaults) = 0;
    // With `enabled` 1 the session's calls are followed by the headsets.
    virtual std::int32_t setCallControl(std::int32_t sessionNumber, std::int32_t enabled) = 0;
    virtual ~ISessionManager() = default;
};

}  // namespace spokes

std::int32_t InitSpokesRuntime();
std::int32_t ShutDownSpokesRuntime();
// The manager stays the runtime's.
std::int32_t getSessionManager(spokes::ISessionManager** manager);
