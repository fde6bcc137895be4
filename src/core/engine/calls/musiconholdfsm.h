#pragma once

// The state machine of a call's music-on-hold leg. Included only by the call's sources and the
// leg's: it pulls in boost.statechart and signals2.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>
#include <boost/statechart/event_base.hpp>
#include <boost/statechart/state_machine.hpp>

namespace sip {
class NameAddr;
class SdpContents;
class SipMessage;
class UserProfile;
}  // namespace sip

namespace mdl {

class ISessionFactory;
class Session;

namespace moh {

struct Calling;
struct Terminated;

// The second INVITE dialog a held call opens to the music-on-hold server: the INVITE goes out
// without SDP, so the server makes the first offer, and from then on the call relays offers and
// answers between the server and the held party (a back-to-back user agent without local
// media). The commands run the machine at once; an exception of the session (an offer/answer
// exchange already open on the leg's dialog, say) reaches the caller and leaves the machine
// stopped: later events are dropped and the dialog stays up until the owner destroys it.
// Owned by a MusicOnHoldLeg; GUI thread only.
class MusicOnHoldFsm : public boost::statechart::state_machine<MusicOnHoldFsm, Calling> {
public:
    // Creates the leg's session and sends its INVITE.
    MusicOnHoldFsm(ISessionFactory& factory, std::shared_ptr<sip::UserProfile> profile,
                   const sip::NameAddr& server);
    // Ends the dialog (BYE, or CANCEL while unanswered) unless it has ended already.
    ~MusicOnHoldFsm();
    MusicOnHoldFsm(const MusicOnHoldFsm&) = delete;
    MusicOnHoldFsm& operator=(const MusicOnHoldFsm&) = delete;

    // Commands of the owner; dropped unless the leg is connected.
    void ProvideOffer(const sip::SdpContents& offer);
    void ProvideAnswer(const sip::SdpContents& answer);
    void RequestOffer();
    void RejectOffer(int statusCode);

    // The leg's current local SDP; empty when none has been sent.
    sip::SdpContents GetLocalSdp() const;
    // The text is the Call-ID of the leg's dialog set; false once the session has ended.
    bool IsCallId(const std::wstring& callId) const;

    // What the leg reports to its owner.
    boost::signals2::signal<void(const sip::SipMessage&, const sip::SdpContents&)> OfferReceived;
    boost::signals2::signal<void(const sip::SipMessage&, const sip::SdpContents&)> AnswerReceived;
    boost::signals2::signal<void(const sip::SipMessage&)> OfferRequired;
    // 10 ms after the leg ended; the slot may destroy the leg.
    boost::signals2::connection ConnectTerminated(std::function<void()> slot);
    // The message is the rejecting response; null when the offer got none.
    boost::signals2::signal<void(const sip::SipMessage*)> OfferRejected;

    // For the states.
    Session* GetSession() const { return session_.get(); }

private:
    // Runs one event now, or after the current one when a reaction (through the owner) asks for
    // more while the machine is busy.
    void Run(const boost::statechart::event_base& event);
    // A session report: runs its event; nothing escapes into the SIP stack's callback.
    void Report(const boost::statechart::event_base& event);

    friend struct Terminated;
    void FireTerminated();

    std::vector<boost::signals2::scoped_connection> sessionConnections_;
    // Shared, so that an emission outlives a slot that destroys the leg.
    std::shared_ptr<boost::signals2::signal<void()>> terminated_ =
        std::make_shared<boost::signals2::signal<void()>>();
    std::shared_ptr<Session> session_;
    bool running_ = false;
};

}  // namespace moh
}  // namespace mdl
