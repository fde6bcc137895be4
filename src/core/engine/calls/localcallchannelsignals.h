#pragma once

// The signals of a local call channel, shared by the channel's own sources only: it pulls in
// boost.signals2.

#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "engine/calls/localcallchannel.h"
#include "orliskutils/lazysignal.h"

namespace mdl {

// Each made when first connected: a call that only rings is heard on few of them.
struct LocalCallChannel::Signals {
    orlisk::LazySignal<void(const ChannelPtr&)> stateChanged;
    orlisk::LazySignal<void(ICallControl&, sip::TerminatedReason, int)> terminated;
    orlisk::LazySignal<void(const ChannelPtr&, int, int, int)> levels;
    orlisk::LazySignal<void(const ChannelPtr&, const boost::posix_time::time_duration&)> duration;
    orlisk::LazySignal<void()> stopped;
    orlisk::LazySignal<void(ICallControl&)> holdSucceeded, holdFailed, unholdSucceeded,
        unholdFailed, transferSucceeded, transferFailed;
    orlisk::LazySignal<void(const ChannelPtr&, bool)> silentMicrophone;
    orlisk::LazySignal<void(const ChannelPtr&)> holdReminder, answerRequested;
    orlisk::LazySignal<void(const ChannelPtr&, const std::wstring&)> callFailure;
    orlisk::LazySignal<void(const ChannelPtr&, long, const std::wstring&)> transferCompleted;
    orlisk::LazySignal<void(const ChannelPtr&, bool, bool, int)> recordingRequestDone;
};

}  // namespace mdl
