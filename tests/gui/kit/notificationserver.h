#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

namespace guitest {

// A desktop notification server on the test's session bus (org.freedesktop.Notifications) that
// keeps what it was asked to show; the test clicks a notice or lets it expire, and the server
// tells its clients as a real one does. Runs on its own bus thread; the test's calls are
// thread-safe.
class NotificationServer {
public:
    struct Notice {
        std::uint32_t id = 0;
        std::string application;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::int32_t timeoutMs = 0;
    };

    NotificationServer();
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    std::vector<Notice> Notices() const;
    // The user clicks the notice: its default action, then its closing.
    void Click(std::uint32_t id);
    void Expire(std::uint32_t id);

private:
    void Emit(std::uint32_t id, std::uint32_t closeReason, bool click);

    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    mutable std::mutex mutex_;
    std::vector<Notice> notices_;
};

}  // namespace guitest
