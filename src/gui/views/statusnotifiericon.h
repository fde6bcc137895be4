#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "views/traymenuplan.h"

class wxImage;

namespace gui {

class BusLoopSource;

// The tray icon as a StatusNotifierItem with a dbusmenu, for desktops whose notification area
// is a StatusNotifierWatcher on the session bus. Its own session-bus connection runs on the GUI
// thread; the host's requests (menu layout, menu clicks, activation) reach the owner through
// `Owner`. Created and used on the GUI thread.
class StatusNotifierIcon {
public:
    class Owner {
    public:
        virtual ~Owner() = default;
        // The menu to show now; the entries stay valid until the next call.
        virtual const std::vector<TrayMenuEntry>& RebuildMenu() = 0;
        virtual void OnMenuEntry(const TrayMenuEntry& entry) = 0;
        // The host's primary activation (a click on the icon).
        virtual void OnActivate() = 0;
    };

    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

    // Whether a watcher owns its name on the session bus.
    static bool WatcherPresent();

    // Exports the item and registers it with the watcher; throws sdbus::Error when the bus or
    // the watcher refuses.
    StatusNotifierIcon(Owner& owner, const std::string& applicationName);
    ~StatusNotifierIcon();
    StatusNotifierIcon(const StatusNotifierIcon&) = delete;
    StatusNotifierIcon& operator=(const StatusNotifierIcon&) = delete;

    // Shows `image` with `tooltip`; false when the watcher could not be told.
    bool SetIcon(const wxImage& image, const std::wstring& tooltip);
    // The facts behind the menu changed: hosts fetch it again.
    void InvalidateMenu();
    const std::string& ServiceName() const { return serviceName_; }

private:
    using Properties = std::map<std::string, sdbus::Variant>;
    using Layout = sdbus::Struct<std::int32_t, Properties, std::vector<sdbus::Variant>>;
    using Pixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
    using ToolTip = sdbus::Struct<std::string, std::vector<Pixmap>, std::string, std::string>;

    void ExportItem();
    void ExportMenu();
    void Register();
    void Rebuild();
    void Number(const std::vector<TrayMenuEntry>& entries, std::int32_t parent);
    Layout LayoutOf(std::int32_t id, std::int32_t depth) const;
    Properties PropertiesOf(std::int32_t id) const;
    void OnEvent(std::int32_t id, const std::string& eventId);

    Owner& owner_;
    std::string applicationName_;
    std::string serviceName_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> item_;
    std::unique_ptr<sdbus::IObject> menu_;
    std::unique_ptr<BusLoopSource> loop_;
    sdbus::Slot watcherMatch_;
    std::vector<Pixmap> pixmaps_;
    std::string tooltip_;
    std::uint32_t revision_ = 1;
    // dbusmenu ids: 0 is the root, then the entries in menu order, depth first.
    std::map<std::int32_t, TrayMenuEntry> entries_;
    std::map<std::int32_t, std::vector<std::int32_t>> children_;
};

}  // namespace gui
