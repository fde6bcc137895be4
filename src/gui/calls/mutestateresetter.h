#pragma once

#include <memory>

#include <boost/signals2/connection.hpp>

namespace mdl {
class ILocalCallManager;
class ISoundSettings;
}  // namespace mdl

namespace gui {

// Turns the microphone mute off when the last call on this computer has ended, so that a mute
// switched on during a call does not carry over into the next one. The application keeps one
// for the signed-in account; both services must outlive it. GUI thread only.
class MuteStateResetter {
public:
    MuteStateResetter(mdl::ILocalCallManager& calls, mdl::ISoundSettings& sound);
    MuteStateResetter(const MuteStateResetter&) = delete;
    MuteStateResetter& operator=(const MuteStateResetter&) = delete;

    void OnCallTerminated();

private:
    mdl::ILocalCallManager& calls_;
    mdl::ISoundSettings& sound_;
    std::shared_ptr<boost::signals2::scoped_connection> terminatedConnection_;
};

}  // namespace gui
