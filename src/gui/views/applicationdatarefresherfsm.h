#pragma once

#include <boost/statechart/event.hpp>
#include <boost/statechart/state_machine.hpp>

namespace gui {

class IViewServices;
struct Inactive;

struct EvActivated : boost::statechart::event<EvActivated> {};
struct EvDeactivated : boost::statechart::event<EvDeactivated> {};
struct EvDisable : boost::statechart::event<EvDisable> {};
struct EvSignedIn : boost::statechart::event<EvSignedIn> {};
struct EvSignedOut : boost::statechart::event<EvSignedOut> {};
struct EvRemoteSettingsUpdated : boost::statechart::event<EvRemoteSettingsUpdated> {};

// Keeps the server data behind the main window fresh while the user looks at it: the outbound
// line and its status, the diversion number, the presence shortcuts and the registered devices.
// It asks their managers when the window becomes active while signed in, at sign-in while
// active, after a new configuration, when the own presence changes, and every 60 s while active
// and signed in; inactive or signed out it asks nothing. A view with a parent disables it for
// good. The managers own the requests and their answers; nothing here waits for them. Start it
// with initiate(), then post events; GUI thread only.
class ApplicationDataRefresherFsm
    : public boost::statechart::state_machine<ApplicationDataRefresherFsm, Inactive> {
public:
    explicit ApplicationDataRefresherFsm(IViewServices& services);
    ~ApplicationDataRefresherFsm();

    // Enters the first state; defined beside the states.
    void Start();
    void Post(const boost::statechart::event_base& event);
    // The name of the current state, for logs and tests.
    const char* GetStateName() const;

    IViewServices& Services() { return services_; }

private:
    IViewServices& services_;
};

}  // namespace gui
