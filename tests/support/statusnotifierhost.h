#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

namespace testsupport {

// A notification area on the test's session bus: the StatusNotifierWatcher, which items register
// with, and the host's side, which reads an item's icon, tooltip and dbusmenu and clicks its
// entries. The watcher runs on its own bus thread; the reading and clicking calls wait through
// `Waiter`, which for an item in the test's own process runs its GUI loop meanwhile. Test thread.
class StatusNotifierHost {
public:
    // Returns once `done` answers true (or gives up after a long while).
    using Waiter = std::function<void(const std::function<bool()>& done)>;

    struct MenuItem {
        std::int32_t id = 0;
        std::wstring label;
        bool separator = false;
        bool enabled = true;
        int toggleState = -1;  // -1 without a check mark
        std::vector<MenuItem> children;
    };
    struct Icon {
        int width = 0;
        int height = 0;
        // The centre pixel as 0xAARRGGBB.
        std::uint32_t centre = 0;
    };

    explicit StatusNotifierHost(Waiter waiter = {});
    ~StatusNotifierHost();
    StatusNotifierHost(const StatusNotifierHost&) = delete;
    StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

    // The bus names registered so far, in order.
    std::vector<std::string> Items() const;
    // Waits until `count` items have registered; false when they do not.
    bool WaitForItems(std::size_t count, std::chrono::milliseconds timeout);
    // The menu layout changes items have announced so far.
    std::size_t LayoutUpdates() const;
    std::wstring ToolTip(const std::string& item);
    Icon IconPixmap(const std::string& item);
    std::vector<MenuItem> Menu(const std::string& item);
    // The entry labelled `label`, at any depth; throws when there is none.
    static MenuItem Find(const std::vector<MenuItem>& menu, const std::wstring& label);
    void Click(const std::string& item, std::int32_t id);
    void Activate(const std::string& item);

private:
    template <class Call>
    auto Wait(Call call);
    sdbus::Variant Get(const std::string& item, const char* path, const char* interface,
                       const char* name);

    Waiter waiter_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> watcher_;
    mutable std::mutex mutex_;
    std::vector<std::string> items_;
    std::size_t layoutUpdates_ = 0;
    sdbus::Slot layoutMatch_;
};

}  // namespace testsupport
