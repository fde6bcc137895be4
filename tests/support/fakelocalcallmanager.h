#pragma once

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/iadhocconfchannel.h"
#include "engine/core/icallcontrol.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/media/replacecallinfo.h"

namespace testsupport {

// A local call manager for tests of its observers: the test fires its signals (created,
// terminated, state changed, hold and unhold results) with the calls it chooses. It creates no
// call (it records what it is asked to place) and admits none, and lists the calls the test puts in
// `calls`; hold and resume requests are recorded. Lives on the test's thread.
class FakeLocalCallManager : public mdl::ILocalCallManager {
public:
    // Recorded; answers with `outgoingCall`.
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, bool) override {
        outgoing.push_back(target);
        return outgoingCall;
    }
    // Recorded with the dialog it replaces; answers with `outgoingCall`.
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, const mdl::ReplaceCallInfo* replace,
                              bool, int, mdl::AnswerMode, bool) override {
        replacing.push_back({target, replace ? *replace : mdl::ReplaceCallInfo{}});
        return outgoingCall;
    }
    // Recorded; answers with `conferenceLeg`.
    ChannelPtr CreateConferenceCall(const sip::NameAddr& target,
                                    const mdl::ReplaceCallInfo* replace) override {
        conferenceCalls.push_back({target, replace ? *replace : mdl::ReplaceCallInfo{}});
        return placeConference ? placeConference(target, replace) : conferenceLeg;
    }
    std::vector<ChannelPtr> GetCalls() override { return calls; }
    std::vector<ChannelPtr> GetRingingCalls() override { return ringing; }
    ChannelPtr GetActiveCall() override { return nullptr; }
    ChannelPtr GetCall(const std::wstring&) override { return nullptr; }
    unsigned GetNonHoldedCallsCount() override { return nonHeld; }
    bool GetOutgoingCallState() override { return outgoingAllowed; }
    bool GetIncomingCallState() override { return false; }
    void HoldCalls(const std::wstring& name) override { holdRequests.push_back(name); }
    void UnholdCalls(const std::wstring& name) override { unholdRequests.push_back(name); }
    void HangupAllCalls() override {}
    void DropAllCalls() override {}
    unsigned GetCallsCount() override { return static_cast<unsigned>(calls.size()); }
    void SendDtmf(int tone) override { tones.push_back(tone); }
    bool OwnsCallId(const std::wstring& callId) override { return ownedCallIds.count(callId) > 0; }
    std::shared_ptr<mdl::adhocconf::IAdHocConfChannel> GetAdHocConfChannel() override {
        return meet;
    }
    Connection ConnectCallCreated(const CallSlot& slot) override { return Keep(created, slot); }
    Connection ConnectScreenSharingInvite(const InviteSlot& slot) override {
        return Keep(screenSharing, slot);
    }
    Connection ConnectCallTerminated(const CallSlot& slot) override {
        return Keep(terminated, slot);
    }
    Connection ConnectCallStateChanged(const CallSlot& slot) override {
        return Keep(stateChanged, slot);
    }
    boost::signals2::connection ConnectHoldResult(const ResultSlot& slot) override {
        return holdResult.connect(slot);
    }
    boost::signals2::connection ConnectUnholdResult(const ResultSlot& slot) override {
        return unholdResult.connect(slot);
    }
    std::vector<std::shared_ptr<mdl::ICallControl>> GetHoldableCalls() override { return {}; }
    std::vector<std::shared_ptr<mdl::ICallControl>> GetOwnCalls() override { return {}; }
    mdl::ISessionFactory& GetSessionFactory() override {
        if (sessionFactory == nullptr) {
            throw std::logic_error("no session factory was given to the fake call manager");
        }
        return *sessionFactory;
    }

    boost::signals2::signal<void(const ChannelPtr&)> created, terminated, stateChanged;
    boost::signals2::signal<void(const sip::SipMessage&, std::shared_ptr<mdl::Session>)>
        screenSharing;
    boost::signals2::signal<void(bool)> holdResult, unholdResult;
    unsigned nonHeld = 0;
    // What GetCalls lists, in order, and the incoming ones among them not answered yet.
    std::vector<ChannelPtr> calls;
    std::vector<ChannelPtr> ringing;
    // The targets of the plain outgoing calls asked for, and what each is answered with.
    std::vector<sip::NameAddr> outgoing;
    ChannelPtr outgoingCall;
    // The names of the calls each hold (resume) batch was asked to spare.
    std::vector<std::wstring> holdRequests, unholdRequests;
    // The DTMF tones asked for, in order.
    std::vector<int> tones;
    mdl::ISessionFactory* sessionFactory = nullptr;  // for calls that open extra legs
    // The Call-IDs the calls of this computer own.
    std::set<std::wstring> ownedCallIds;
    // The targets and replaced dialogs of the outgoing calls asked for with the full form.
    std::vector<std::pair<sip::NameAddr, mdl::ReplaceCallInfo>> replacing;
    // The same for the calls to a conference, and the call each is answered with.
    std::vector<std::pair<sip::NameAddr, mdl::ReplaceCallInfo>> conferenceCalls;
    ChannelPtr conferenceLeg;
    // When set, places (and starts) the call to a conference instead.
    std::function<ChannelPtr(const sip::NameAddr&, const mdl::ReplaceCallInfo*)> placeConference;
    bool outgoingAllowed = false;
    std::shared_ptr<mdl::adhocconf::IAdHocConfChannel> meet;

private:
    template <class Signal, class Slot>
    static Connection Keep(Signal& signal, const Slot& slot) {
        return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
    }
};

}  // namespace testsupport
