#pragma once

// The signals of a local call channel, shared by the channel's own sources only: it pulls in
// boost.signals2.

#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/calls/localcallchannel.h"

namespace mdl {

struct LocalCallChannel::Signals {
    boost::signals2::signal<void(const ChannelPtr&)> stateChanged;
    boost::signals2::signal<void(ICallControl&, sip::TerminatedReason, int)> terminated;
    boost::signals2::signal<void(const ChannelPtr&, int, int, int)> levels;
    boost::signals2::signal<void(const ChannelPtr&, const boost::posix_time::time_duration&)>
        duration;
    boost::signals2::signal<void()> stopped;
    boost::signals2::signal<void(ICallControl&)> holdSucceeded, holdFailed, unholdSucceeded,
        unholdFailed, transferSucceeded, transferFailed;
    boost::signals2::signal<void(const ChannelPtr&, bool)> silentMicrophone;
    boost::signals2::signal<void(const ChannelPtr&)> holdReminder, answerRequested;
    boost::signals2::signal<void(const ChannelPtr&, const std::wstring&)> callFailure;
    boost::signals2::signal<void(const ChannelPtr&, long, const std::wstring&)> transferCompleted;
    boost::signals2::signal<void(const ChannelPtr&, bool, bool, int)> recordingRequestDone;
};

}  // namespace mdl
