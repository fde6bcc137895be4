#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <wx/event.h>
#include <wx/eventfilter.h>

#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"

// Answers the ringing call on Enter, anywhere in the program, when the user's setting allows it.
// It follows the local calls, remembers the last one that started ringing, and answers it on the
// next Enter unless another key or a mouse button came in between (disarmed: a user typing or
// clicking elsewhere must not answer by accident). Keys that only move the focus or hold a
// modifier, and keys let go, are no typing: a user coming back with Alt+Tab or walking the window
// with Tab still answers the call already ringing; so is anything done while the setting is off,
// such as the clicks that turn it on. Calls are watched by name: the Call-ID is empty until the
// INVITE is out. Owned by the application object, which feeds it every event of the program
// through `FilterEvent`; GUI thread. The call manager outlives it.
class AnswerWithEnter {
public:
    static constexpr int kEnter = 13;

    AnswerWithEnter(mdl::ILocalCallManager& calls, std::function<bool()> enabled);
    AnswerWithEnter(const AnswerWithEnter&) = delete;
    AnswerWithEnter& operator=(const AnswerWithEnter&) = delete;

    // The application's event filter: wxEventFilter::Event_Processed when the event answered a
    // call (it is then consumed), else Event_Skip.
    int FilterEvent(const wxEvent& event);
    // A key press: true when it answered a call (the key is then consumed).
    bool OnKey(int keyCode);
    // Any other key or a mouse button; nothing while the setting is off.
    void Disarm();

private:
    void OnCallCreated(const mdl::ILocalCallChannel::ChannelPtr& call);
    void OnCallStateChanged(const mdl::ILocalCallChannel::ChannelPtr& call);
    void OnCallTerminated(const mdl::ILocalCallChannel::ChannelPtr& call);

    std::function<bool()> enabled_;
    bool armed_ = true;
    std::map<std::wstring, mdl::ILocalCallChannel::Connection> watched_;
    std::weak_ptr<mdl::ILocalCallChannel> candidate_;
    // Last: they go first, so no slot runs on a half-destroyed object.
    mdl::ILocalCallManager::Connection created_;
    mdl::ILocalCallManager::Connection terminated_;
};
