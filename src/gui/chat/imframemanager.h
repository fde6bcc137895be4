#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "chat/iimframemanager.h"
#include "chat/imframe.h"
#include "orliskutils/threadchecker.h"

class wxWindow;

namespace mdl {
class IImChannel;
class IImManager;
}  // namespace mdl

namespace gui {

// Keeps at most one chat window per peer, keyed by the peer's address of record: it opens a
// window for every conversation the instant-message service announces (minimised when a message
// from a new peer made it), raises the existing one when the user opens a chat again, and
// destroys every chat window when the signed-in server or user changes. It does not own the
// windows (the toolkit does) and forgets one when its channel closes. Made by the application
// at start-up for the account's service, which outlives it; GUI thread only.
class ImFrameManager final : public IImFrameManager {
public:
    static constexpr int kDefaultWidth = 500;
    static constexpr int kDefaultHeight = 600;

    // `mainView` answers the window new chat windows cascade from (may answer null).
    ImFrameManager(mdl::IImManager& im, const ImFrame::Services& services,
                   std::function<wxWindow*()> mainView);
    ~ImFrameManager() override;
    ImFrameManager(const ImFrameManager&) = delete;
    ImFrameManager& operator=(const ImFrameManager&) = delete;

    void OpenChat(mdl::Contact& contact) override;
    // The chat window of the peer with this address-of-record key; null when none is open.
    ImFrame* FindWindow(const std::wstring& key) const;
    std::size_t CountWindows() const { return windows_.size(); }
    // Destroys every chat window (deferred, as the toolkit destroys top-level windows) without
    // the close that would store geometry or tell the peer typing stopped.
    void CloseAll();
    // The key a contact's chat is filed under: its presence entity's address of record; empty
    // for a contact without one.
    static std::wstring KeyOf(mdl::Contact& contact);

private:
    struct Entry {
        ImFrame* window;
        const mdl::IImChannel* channel;  // the window's, to tell it among the peer's
        boost::signals2::scoped_connection closed;
    };

    void OnChannelCreated(mdl::IImChannel* channel, bool incoming);
    void OnChannelClosing(mdl::IImChannel* channel);

    mdl::IImManager& im_;
    ImFrame::Services services_;
    std::function<wxWindow*()> mainView_;
    boost::signals2::scoped_connection channelCreated_;
    std::shared_ptr<boost::signals2::scoped_connection> serverAddress_;
    std::shared_ptr<boost::signals2::scoped_connection> userName_;
    std::map<std::wstring, Entry> windows_;
    // Where the engine raises the signals this object hears; checked in debug builds.
    orlisk::ThreadChecker threadChecker_;
};

}  // namespace gui
