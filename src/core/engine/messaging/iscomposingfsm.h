#pragma once

// The two is-composing machines of an instant-message conversation (RFC 3994): the outgoing one
// turns the user's typing into "active" and "idle" indications, the incoming one turns the
// peer's indications and texts into the channel's remote-composing signals. Included only by
// the channel's and the machines' own sources: it pulls in boost.statechart.

#include <memory>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/event.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/state_machine.hpp>

namespace mdl {

class AsyncExec;
class ImChannel;

struct EvComposing : boost::statechart::event<EvComposing> {};
struct EvComposingStopped : boost::statechart::event<EvComposingStopped> {};
struct EvMessageCompleted : boost::statechart::event<EvMessageCompleted> {};
struct EvOutgoingIdleEntry : boost::statechart::event<EvOutgoingIdleEntry> {};
struct EvOutgoingActiveEntry : boost::statechart::event<EvOutgoingActiveEntry> {};
struct EvIncomingIdleEntry : boost::statechart::event<EvIncomingIdleEntry> {};
struct EvIncomingActiveEntry : boost::statechart::event<EvIncomingActiveEntry> {};

struct OutgoingIdle;
struct OutgoingActive;
struct IncomingIdle;
struct IncomingActive;

// "active" goes out when typing starts and every two minutes while it lasts; "idle" when the
// input empties or after a pause. Owned by its channel; GUI thread.
class IsComposingOutgoingFsm
    : public boost::statechart::state_machine<IsComposingOutgoingFsm, OutgoingIdle> {
public:
    static constexpr int kRefreshSeconds = 120;
    static constexpr int kIdleAfterMs = 15000;

    explicit IsComposingOutgoingFsm(ImChannel* owner) : owner_(owner) {}
    virtual ~IsComposingOutgoingFsm();

    void SendActive();
    void SendIdle();

private:
    ImChannel* owner_;
};

// Shows the peer as composing from an "active" until an "idle", a text, or two minutes without
// a refresh. Owned by its channel; GUI thread.
class IsComposingIncomingFsm
    : public boost::statechart::state_machine<IsComposingIncomingFsm, IncomingIdle> {
public:
    static constexpr int kActiveTimeoutMs = 120000;

    explicit IsComposingIncomingFsm(ImChannel* owner) : owner_(owner) {}
    virtual ~IsComposingIncomingFsm();

    ImChannel* Owner() const { return owner_; }

private:
    ImChannel* owner_;
};

struct OutgoingIdle : boost::statechart::state<OutgoingIdle, IsComposingOutgoingFsm> {
    using reactions = boost::mpl::list<boost::statechart::custom_reaction<EvOutgoingIdleEntry>,
                                       boost::statechart::custom_reaction<EvComposing>,
                                       boost::statechart::custom_reaction<EvComposingStopped>>;

    explicit OutgoingIdle(my_context context);
    ~OutgoingIdle();

    boost::statechart::result react(const EvOutgoingIdleEntry&);
    boost::statechart::result react(const EvComposing&);
    boost::statechart::result react(const EvComposingStopped&);
};

struct OutgoingActive : boost::statechart::state<OutgoingActive, IsComposingOutgoingFsm> {
    using reactions = boost::mpl::list<boost::statechart::custom_reaction<EvOutgoingActiveEntry>,
                                       boost::statechart::custom_reaction<EvComposing>,
                                       boost::statechart::custom_reaction<EvComposingStopped>,
                                       boost::statechart::custom_reaction<EvMessageCompleted>>;

    explicit OutgoingActive(my_context context);
    ~OutgoingActive();

    boost::statechart::result react(const EvOutgoingActiveEntry&);
    boost::statechart::result react(const EvComposing&);
    boost::statechart::result react(const EvComposingStopped&);
    boost::statechart::result react(const EvMessageCompleted&);

    void OnRefreshTimer();
    void OnIdleTimer();

private:
    void StartRefreshTimer();
    void StartIdleTimer();

    std::unique_ptr<AsyncExec> refreshTimer_;
    std::unique_ptr<AsyncExec> idleTimer_;
};

struct IncomingIdle : boost::statechart::state<IncomingIdle, IsComposingIncomingFsm> {
    using reactions = boost::mpl::list<boost::statechart::custom_reaction<EvIncomingIdleEntry>,
                                       boost::statechart::custom_reaction<EvComposing>,
                                       boost::statechart::custom_reaction<EvComposingStopped>>;

    explicit IncomingIdle(my_context context);
    ~IncomingIdle();

    boost::statechart::result react(const EvIncomingIdleEntry&);
    boost::statechart::result react(const EvComposing&);
    boost::statechart::result react(const EvComposingStopped&);
};

struct IncomingActive : boost::statechart::state<IncomingActive, IsComposingIncomingFsm> {
    using reactions = boost::mpl::list<boost::statechart::custom_reaction<EvIncomingActiveEntry>,
                                       boost::statechart::custom_reaction<EvComposing>,
                                       boost::statechart::custom_reaction<EvComposingStopped>,
                                       boost::statechart::custom_reaction<EvMessageCompleted>>;

    explicit IncomingActive(my_context context);
    ~IncomingActive();

    boost::statechart::result react(const EvIncomingActiveEntry&);
    boost::statechart::result react(const EvComposing&);
    boost::statechart::result react(const EvComposingStopped&);
    boost::statechart::result react(const EvMessageCompleted&);

    void OnActiveTimeout();

private:
    void StartActiveTimeout();

    std::unique_ptr<AsyncExec> activeTimeout_;
};

}  // namespace mdl
