#pragma once

#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace sip {
class NameAddr;
class UserProfile;
}  // namespace sip

namespace mdl {

class ISessionFactory;
class LocalCallChannel;

namespace moh {
class MusicOnHoldFsm;
}

// A held call's dialog with the music-on-hold server, as the call channel owns it: the leg's
// state machine with its reports wired to the channel, which hands them to the call state
// machine. Destroying it ends the dialog. GUI thread only.
class MusicOnHoldLeg {
public:
    // Sends the INVITE (without SDP) to `server` with the account's `profile`.
    MusicOnHoldLeg(ISessionFactory& factory, std::shared_ptr<sip::UserProfile> profile,
                   const sip::NameAddr& server, LocalCallChannel& owner);
    ~MusicOnHoldLeg();
    MusicOnHoldLeg(const MusicOnHoldLeg&) = delete;
    MusicOnHoldLeg& operator=(const MusicOnHoldLeg&) = delete;

    moh::MusicOnHoldFsm& Fsm() { return *fsm_; }

private:
    std::unique_ptr<moh::MusicOnHoldFsm> fsm_;
    // Declared last: the channel hears nothing from a leg being destroyed.
    std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace mdl
