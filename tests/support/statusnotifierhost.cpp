#include "support/statusnotifierhost.h"

#include <future>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

#include "orliskutils/textconversion.h"

namespace testsupport {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenu = "com.canonical.dbusmenu";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

using Properties = std::map<std::string, sdbus::Variant>;
using Layout = sdbus::Struct<std::int32_t, Properties, std::vector<sdbus::Variant>>;
using Pixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTipValue = sdbus::Struct<std::string, std::vector<Pixmap>, std::string, std::string>;

}  // namespace

// Runs `call` on a thread of its own while the waiter runs here.
template <class Call>
auto StatusNotifierHost::Wait(Call call) {
    auto result = std::async(std::launch::async, std::move(call));
    waiter_([&result] {
        return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    return result.get();
}

sdbus::Variant StatusNotifierHost::Get(const std::string& item, const char* path,
                                       const char* interface, const char* name) {
    return Wait([&] {
        auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), item, path);
        sdbus::Variant value;
        proxy->callMethod("Get")
            .onInterface(kProperties)
            .withArguments(std::string(interface), std::string(name))
            .storeResultsTo(value);
        return value;
    });
}

namespace {

StatusNotifierHost::MenuItem ItemOf(const Layout& layout) {
    StatusNotifierHost::MenuItem item;
    item.id = layout.get<0>();
    for (const auto& [key, value] : layout.get<1>()) {
        if (key == "label") item.label = orlisk::Utf8ToWideString(value.get<std::string>());
        if (key == "type") item.separator = value.get<std::string>() == "separator";
        if (key == "enabled") item.enabled = value.get<bool>();
        if (key == "toggle-state") item.toggleState = value.get<std::int32_t>();
    }
    for (const sdbus::Variant& child : layout.get<2>())
        item.children.push_back(ItemOf(child.get<Layout>()));
    return item;
}

}  // namespace

StatusNotifierHost::StatusNotifierHost(Waiter waiter) : waiter_(std::move(waiter)) {
    if (!waiter_) {
        waiter_ = [](const std::function<bool()>& done) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
    }
    connection_ = sdbus::createSessionBusConnection(kWatcher);
    watcher_ = sdbus::createObject(*connection_, "/StatusNotifierWatcher");
    watcher_->registerMethod("RegisterStatusNotifierItem")
        .onInterface(kWatcher)
        .implementedAs([this](const std::string& service) {
            std::lock_guard lock(mutex_);
            items_.push_back(service);
        });
    watcher_->registerMethod("RegisterStatusNotifierHost")
        .onInterface(kWatcher)
        .implementedAs([](const std::string&) {});
    watcher_->registerProperty("RegisteredStatusNotifierItems")
        .onInterface(kWatcher)
        .withGetter([this] {
            std::lock_guard lock(mutex_);
            return items_;
        });
    watcher_->registerProperty("IsStatusNotifierHostRegistered")
        .onInterface(kWatcher)
        .withGetter([] { return true; });
    watcher_->registerProperty("ProtocolVersion").onInterface(kWatcher).withGetter([] {
        return std::int32_t{0};
    });
    watcher_->finishRegistration();
    layoutMatch_ = connection_->addMatch(
        std::string("type='signal',interface='") + kMenu + "',member='LayoutUpdated'",
        [this](sdbus::Message&) {
            std::lock_guard lock(mutex_);
            ++layoutUpdates_;
        });
    connection_->enterEventLoopAsync();
}

StatusNotifierHost::~StatusNotifierHost() {
    connection_->leaveEventLoop();
    layoutMatch_.reset();
    watcher_.reset();
}

std::vector<std::string> StatusNotifierHost::Items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

bool StatusNotifierHost::WaitForItems(std::size_t count, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    waiter_([&] { return Items().size() >= count || std::chrono::steady_clock::now() > end; });
    return Items().size() >= count;
}

std::size_t StatusNotifierHost::LayoutUpdates() const {
    std::lock_guard lock(mutex_);
    return layoutUpdates_;
}

std::wstring StatusNotifierHost::ToolTip(const std::string& item) {
    const auto value = Get(item, "/StatusNotifierItem", kItem, "ToolTip").get<ToolTipValue>();
    return orlisk::Utf8ToWideString(value.get<2>());
}

StatusNotifierHost::Icon StatusNotifierHost::IconPixmap(const std::string& item) {
    const auto pixmaps =
        Get(item, "/StatusNotifierItem", kItem, "IconPixmap").get<std::vector<Pixmap>>();
    if (pixmaps.empty()) return {};
    const Pixmap& pixmap = pixmaps.front();
    Icon icon{pixmap.get<0>(), pixmap.get<1>(), 0};
    const auto& bytes = pixmap.get<2>();
    const std::size_t at =
        (static_cast<std::size_t>(icon.height / 2) * icon.width + icon.width / 2) * 4;
    if (at + 3 < bytes.size())
        icon.centre = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                      (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    return icon;
}

std::vector<StatusNotifierHost::MenuItem> StatusNotifierHost::Menu(const std::string& item) {
    const std::string path =
        Get(item, "/StatusNotifierItem", kItem, "Menu").get<sdbus::ObjectPath>();
    const Layout layout = Wait([&] {
        auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), item, path);
        bool changed = false;
        proxy->callMethod("AboutToShow")
            .onInterface(kMenu)
            .withArguments(std::int32_t{0})
            .storeResultsTo(changed);
        std::uint32_t revision = 0;
        Layout root;
        proxy->callMethod("GetLayout")
            .onInterface(kMenu)
            .withArguments(std::int32_t{0}, std::int32_t{-1}, std::vector<std::string>())
            .storeResultsTo(revision, root);
        return root;
    });
    return ItemOf(layout).children;
}

StatusNotifierHost::MenuItem StatusNotifierHost::Find(const std::vector<MenuItem>& menu,
                                                      const std::wstring& label) {
    for (const MenuItem& item : menu) {
        if (item.label == label) return item;
        try {
            return Find(item.children, label);
        } catch (const std::out_of_range&) {
        }
    }
    throw std::out_of_range("no menu entry " + orlisk::ToNarrowString(label));
}

void StatusNotifierHost::Click(const std::string& item, std::int32_t id) {
    Wait([&] {
        auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), item, "/MenuBar");
        proxy->callMethod("Event").onInterface(kMenu).withArguments(
            id, std::string("clicked"), sdbus::Variant(std::int32_t{0}), std::uint32_t{0});
        return 0;
    });
}

void StatusNotifierHost::Activate(const std::string& item) {
    Wait([&] {
        auto proxy =
            sdbus::createProxy(sdbus::createSessionBusConnection(), item, "/StatusNotifierItem");
        proxy->callMethod("Activate")
            .onInterface(kItem)
            .withArguments(std::int32_t{0}, std::int32_t{0});
        return 0;
    });
}

}  // namespace testsupport
