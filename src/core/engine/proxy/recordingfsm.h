#pragma once

// The state machine of a recording leg. Included only by the leg's sources: it pulls in
// boost.statechart and signals2.

#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/statechart/event_base.hpp>
#include <boost/statechart/state_machine.hpp>

namespace mdl {

class RecordingChannel;
class Session;

namespace rec {

struct Initial;

// Follows the session of one recording leg from its INVITE to its end: Initial, Calling,
// Proceeding, Connected, Disconnecting, Terminated. Each state does its entry work in reaction
// to an entry event it posts from its constructor, once the machine has settled in it. Events
// that arrive while an event is being handled (a listener of the leg calling back) run after
// it. Owned by its RecordingChannel; GUI thread only.
class RecordingFsm : public boost::statechart::state_machine<RecordingFsm, Initial> {
public:
    explicit RecordingFsm(RecordingChannel& owner);
    // Leaves the current state and stops listening to the session.
    ~RecordingFsm();
    RecordingFsm(const RecordingFsm&) = delete;
    RecordingFsm& operator=(const RecordingFsm&) = delete;

    void Init();
    void Hangup();
    // Listens to `session`'s reports from now on; nothing with a null session.
    void ConnectSession(const std::shared_ptr<Session>& session);
    // Stops hearing the session's end: the leg ends it itself.
    void DisconnectTerminated();

    RecordingChannel& Owner() { return owner_; }

private:
    // Runs one event now, or after the current one while the machine is busy.
    void Run(const boost::statechart::event_base& event);
    // A session report: runs its event; nothing escapes into the SIP stack's callback.
    void Report(const boost::statechart::event_base& event);

    RecordingChannel& owner_;
    std::vector<boost::signals2::scoped_connection> sessionConnections_;
    boost::signals2::scoped_connection terminatedConnection_;
    bool running_ = false;
};

}  // namespace rec
}  // namespace mdl
