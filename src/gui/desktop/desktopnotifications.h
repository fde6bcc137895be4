#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <sdbus-c++/sdbus-c++.h>
#include <boost/signals2/signal.hpp>

namespace gui {

class BusLoopSource;

// Pop-up notices through the desktop's notification server (org.freedesktop.Notifications on
// the session bus). Only the latest notice is followed: a click on it (its default action)
// fires `clicked`, its expiry fires `timedOut`; a notice closed another way fires neither.
// GUI thread; the server's signals are dispatched there.
class DesktopNotifications {
public:
    DesktopNotifications();
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // False when no notification server took the notice.
    bool Show(const std::wstring& applicationName, const std::wstring& title,
              const std::wstring& text, int timeoutMs);

    boost::signals2::signal<void()> clicked;
    boost::signals2::signal<void()> timedOut;

private:
    bool Connect();
    void OnActionInvoked(std::uint32_t id, const std::string& action);
    void OnClosed(std::uint32_t id, std::uint32_t reason);

    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> server_;
    std::unique_ptr<BusLoopSource> loop_;
    std::uint32_t latest_ = 0;
};

}  // namespace gui
