/*
 * Publishes a tray icon and its menu as two D-Bus objects on one session-bus connection and
 * announces that connection's name to the watcher. Rebuild flattens the owner's entry tree into
 * two maps keyed by number, and hosts use those numbers when they ask for layouts and properties
 * or report clicks. A click takes the opposite way: its number is looked up and the entry found
 * goes to the owner. Changes of icon or menu are stored first and signalled afterwards, because
 * hosts answer a signal by fetching the new values through the getters and GetLayout.
 */
#include "views/statusnotifiericon.h"

#include <unistd.h>

#include <atomic>

#include <wx/image.h>

#include "desktop/busloopsource.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace gui {

namespace {

orlisk::LogChannel g_itemChannel(L"gui");

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Keeps the bus names of several icons in one process apart: the first icon of process 4242 is
// org.kde.StatusNotifierItem-4242-1, the second ends in -2.
std::atomic<int> g_itemCount{0};

}  // namespace

// Asks the bus daemon over a connection of its own that ends with the call, so no icon need exist.
// A missing bus or a failed call is logged and counts as no watcher; the sdbus::Error does not
// reach the caller.
bool StatusNotifierIcon::WatcherPresent() {
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto bus = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool present = false;
        bus->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string(kWatcherName))
            .storeResultsTo(present);
        return present;
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_itemChannel, orlisk::sev::info)
            << L"StatusNotifierIcon::WatcherPresent: " << e.getMessage();
        return false;
    }
}

// The order matters: both objects are exported and the menu is numbered before Register, so a host
// that hears of the item can read all of it at once.
StatusNotifierIcon::StatusNotifierIcon(Owner& owner, const std::string& applicationName)
    : owner_(owner), applicationName_(applicationName) {
    serviceName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                   std::to_string(++g_itemCount);
    connection_ = sdbus::createSessionBusConnection(serviceName_);
    ExportItem();
    ExportMenu();
    Rebuild();
    loop_ = std::make_unique<BusLoopSource>(*connection_);
    // A watcher that starts again (the panel restarted) has forgotten the item.
    watcherMatch_ = connection_->addMatch(
        std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                    "arg0='") +
            kWatcherName + "'",
        [this](sdbus::Message& message) {
            // The signal carries the name, its old owner and its new one. An empty new owner means
            // the watcher left, and then there is nobody to register with.
            std::string name, oldOwner, newOwner;
            message >> name >> oldOwner >> newOwner;
            if (newOwner.empty()) return;
            try {
                // An error is caught here because the constructor's caller is long gone. The item
                // stays exported, and the next watcher to take the name leads to another try.
                Register();
            } catch (const sdbus::Error& e) {
                ORLISK_LOG(g_itemChannel, orlisk::sev::warning)
                    << L"StatusNotifierIcon: the new watcher refused the item: " << e.getMessage();
            }
        });
    // Here an error does leave the constructor, so the caller learns that it has no icon.
    Register();
}

// The match and the loop go first, so that no handler is started for an object half taken down.
// The connection outlives everything made from it, as it is declared before them.
StatusNotifierIcon::~StatusNotifierIcon() {
    watcherMatch_.reset();
    loop_.reset();
    menu_.reset();
    item_.reset();
    // Giving the name up tells the watcher the item is gone.
    try {
        connection_->releaseName(serviceName_);
    } catch (const sdbus::Error&) {
        // The bus is gone, and the item with it.
    }
}

void StatusNotifierIcon::ExportItem() {
    item_ = sdbus::createObject(*connection_, kItemPath);
    // Makes a getter that owns a copy of its text, for properties that never change after export.
    auto text = [](std::string value) { return [value] { return value; }; };
    item_->registerProperty("Category")
        .onInterface(kItemInterface)
        .withGetter(text("Communications"));
    item_->registerProperty("Id").onInterface(kItemInterface).withGetter(text(applicationName_));
    item_->registerProperty("Title").onInterface(kItemInterface).withGetter(text(applicationName_));
    item_->registerProperty("Status").onInterface(kItemInterface).withGetter(text("Active"));
    item_->registerProperty("WindowId").onInterface(kItemInterface).withGetter([] {
        return std::int32_t{0};
    });
    item_->registerProperty("IconName").onInterface(kItemInterface).withGetter(text(""));
    item_->registerProperty("IconThemePath").onInterface(kItemInterface).withGetter(text(""));
    // The getter reads the member when the host asks, so SetIcon only has to replace the pixmaps
    // and signal; nothing is exported again.
    item_->registerProperty("IconPixmap").onInterface(kItemInterface).withGetter([this] {
        return pixmaps_;
    });
    item_->registerProperty("ToolTip").onInterface(kItemInterface).withGetter([this] {
        return ToolTip(std::string(), std::vector<Pixmap>(), tooltip_, std::string());
    });
    // False tells the host that a primary click is to call Activate and not to open the menu.
    item_->registerProperty("ItemIsMenu").onInterface(kItemInterface).withGetter([] {
        return false;
    });
    item_->registerProperty("Menu").onInterface(kItemInterface).withGetter([] {
        return sdbus::ObjectPath(kMenuPath);
    });
    item_->registerMethod("Activate")
        .onInterface(kItemInterface)
        .implementedAs([this](std::int32_t, std::int32_t) { owner_.OnActivate(); });
    item_->registerMethod("SecondaryActivate")
        .onInterface(kItemInterface)
        .implementedAs([](std::int32_t, std::int32_t) {});
    // Nothing to do: the host draws the menu itself from the object that the Menu property names.
    // The method is still registered so that a call gets a normal reply and not an unknown-method
    // error.
    item_->registerMethod("ContextMenu")
        .onInterface(kItemInterface)
        .implementedAs([](std::int32_t, std::int32_t) {});
    item_->registerMethod("Scroll")
        .onInterface(kItemInterface)
        .implementedAs([](std::int32_t, const std::string&) {});
    item_->registerSignal("NewIcon").onInterface(kItemInterface);
    item_->registerSignal("NewToolTip").onInterface(kItemInterface);
    item_->registerSignal("NewTitle").onInterface(kItemInterface);
    item_->registerSignal("NewStatus").onInterface(kItemInterface).withParameters<std::string>();
    // The object appears on the bus only with this call, so all properties, methods and signals
    // must be registered before it.
    item_->finishRegistration();
}

void StatusNotifierIcon::ExportMenu() {
    menu_ = sdbus::createObject(*connection_, kMenuPath);
    menu_->registerProperty("Version").onInterface(kMenuInterface).withGetter([] {
        return std::uint32_t{3};
    });
    menu_->registerProperty("TextDirection").onInterface(kMenuInterface).withGetter([] {
        return std::string("ltr");
    });
    menu_->registerProperty("Status").onInterface(kMenuInterface).withGetter([] {
        return std::string("normal");
    });
    menu_->registerProperty("IconThemePath").onInterface(kMenuInterface).withGetter([] {
        return std::vector<std::string>();
    });
    // The list of wanted property names is ignored, and each item comes with all its properties.
    menu_->registerMethod("GetLayout")
        .onInterface(kMenuInterface)
        .withInputParamNames("parentId", "recursionDepth", "propertyNames")
        .withOutputParamNames("revision", "layout")
        .implementedAs(
            [this](std::int32_t parent, std::int32_t depth, const std::vector<std::string>&) {
                // The root has no entry, so 0 is let through separately. Other unknown ids must
                // stop here, as LayoutOf would throw std::out_of_range on them.
                if (entries_.count(parent) == 0 && parent != 0)
                    throw sdbus::Error("com.canonical.dbusmenu.Error.UnknownId",
                                       "No menu item " + std::to_string(parent));
                return std::make_tuple(revision_, LayoutOf(parent, depth));
            });
    menu_->registerMethod("GetGroupProperties")
        .onInterface(kMenuInterface)
        .implementedAs(
            [this](const std::vector<std::int32_t>& ids, const std::vector<std::string>&) {
                std::vector<sdbus::Struct<std::int32_t, Properties>> result;
                // Ids that no longer exist are left out, so one stale id does not fail the whole
                // request.
                for (std::int32_t id : ids)
                    if (id == 0 || entries_.count(id) != 0)
                        result.emplace_back(id, PropertiesOf(id));
                return result;
            });
    menu_->registerMethod("GetProperty")
        .onInterface(kMenuInterface)
        .implementedAs([this](std::int32_t id, const std::string& name) {
            const Properties properties = PropertiesOf(id);
            const auto found = properties.find(name);
            // Only properties that apply to the item are there to be found: asking a plain entry
            // for toggle-state ends in this error.
            if (found == properties.end())
                throw sdbus::Error("com.canonical.dbusmenu.Error.UnknownProperty",
                                   "No property " + name);
            return found->second;
        });
    menu_->registerMethod("Event")
        .onInterface(kMenuInterface)
        .implementedAs([this](std::int32_t id, const std::string& eventId, const sdbus::Variant&,
                              std::uint32_t) { OnEvent(id, eventId); });
    menu_->registerMethod("AboutToShow")
        .onInterface(kMenuInterface)
        .implementedAs([this](std::int32_t id) {
            // Only opening the root refreshes the menu. Rebuilding for a submenu would renumber
            // the items while the host is already showing them. True tells the host to fetch the
            // layout again.
            if (id != 0) return false;
            Rebuild();
            return true;
        });
    menu_->registerSignal("LayoutUpdated")
        .onInterface(kMenuInterface)
        .withParameters<std::uint32_t, std::int32_t>();
    menu_->finishRegistration();
}

// The proxy lives just for this call. The watcher gets the bus name and finds the item at its
// standard path there; a refusal throws sdbus::Error to the caller.
void StatusNotifierIcon::Register() {
    auto watcher = sdbus::createProxy(*connection_, kWatcherName, kWatcherPath);
    watcher->callMethod("RegisterStatusNotifierItem")
        .onInterface(kWatcherName)
        .withArguments(serviceName_);
}

// Takes the owner's current menu and replaces both maps, so ids from before may now mean other
// entries or none. The higher revision lets hosts tell the layouts apart.
void StatusNotifierIcon::Rebuild() {
    const std::vector<TrayMenuEntry>& entries = owner_.RebuildMenu();
    entries_.clear();
    children_.clear();
    // Gives the root a list even when the menu is empty; LayoutOf reads it with at(), which throws
    // on a missing key.
    children_[0];
    Number(entries, 0);
    ++revision_;
}

// Numbers an entry before its children and these before its next sibling. For A, B with children C
// and D, then E, the ids are A 1, B 2, C 3, D 4, E 5; the root's list is 1, 2, 5 and that of B is
// 3, 4.
void StatusNotifierIcon::Number(const std::vector<TrayMenuEntry>& entries, std::int32_t parent) {
    for (const TrayMenuEntry& entry : entries) {
        const auto id = static_cast<std::int32_t>(entries_.size() + 1);
        entries_[id] = entry;
        children_[parent].push_back(id);
        // An entry without children needs its empty list too, for the same lookup in LayoutOf.
        children_[id];
        Number(entry.children, id);
    }
}

// A negative depth means no limit and is passed on unchanged; otherwise it drops by one a level
// and 0 leaves the children out. Depth 1 at the root gives the top entries with empty child lists.
// The id must be 0 or a known entry.
StatusNotifierIcon::Layout StatusNotifierIcon::LayoutOf(std::int32_t id, std::int32_t depth) const {
    std::vector<sdbus::Variant> children;
    if (depth != 0) {
        for (std::int32_t child : children_.at(id))
            children.emplace_back(LayoutOf(child, depth < 0 ? depth : depth - 1));
    }
    return Layout(id, PropertiesOf(id), std::move(children));
}

StatusNotifierIcon::Properties StatusNotifierIcon::PropertiesOf(std::int32_t id) const {
    Properties properties;
    if (id == 0) {
        properties["children-display"] = sdbus::Variant(std::string("submenu"));
        return properties;
    }
    const TrayMenuEntry& entry = entries_.at(id);
    // A separator has neither text nor state, so its type is all the host needs.
    if (entry.kind == TrayMenuEntry::Kind::kSeparator) {
        properties["type"] = sdbus::Variant(std::string("separator"));
        return properties;
    }
    properties["label"] = sdbus::Variant(orlisk::ToNarrowString(entry.label));
    properties["enabled"] = sdbus::Variant(entry.enabled);
    if (entry.kind == TrayMenuEntry::Kind::kCheckItem) {
        properties["toggle-type"] = sdbus::Variant(std::string("checkmark"));
        properties["toggle-state"] = sdbus::Variant(std::int32_t{entry.checked ? 1 : 0});
    }
    if (entry.kind == TrayMenuEntry::Kind::kSubmenu)
        properties["children-display"] = sdbus::Variant(std::string("submenu"));
    return properties;
}

// Hosts report hovering, opening and closing here as well; only clicks matter. The id may be out
// of date or the entry disabled since the host drew it, and then the click is logged and dropped.
void StatusNotifierIcon::OnEvent(std::int32_t id, const std::string& eventId) {
    if (eventId != "clicked") return;
    const auto found = entries_.find(id);
    if (found == entries_.end() || !found->second.enabled) {
        ORLISK_LOG(g_itemChannel, orlisk::sev::info)
            << L"StatusNotifierIcon::OnEvent: no enabled item " << id;
        return;
    }
    // The handler may rebuild the menu and with it the entry.
    const TrayMenuEntry entry = found->second;
    owner_.OnMenuEntry(entry);
}

bool StatusNotifierIcon::SetIcon(const wxImage& image, const std::wstring& tooltip) {
    std::vector<std::uint8_t> argb;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    argb.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The protocol wants the bytes of each pixel as alpha, red, green, blue, rows from the
            // top. An image without alpha counts as opaque, so a pure red pixel becomes 255, 255,
            // 0, 0.
            argb.push_back(image.HasAlpha() ? image.GetAlpha(x, y) : 255);
            argb.push_back(image.GetRed(x, y));
            argb.push_back(image.GetGreen(x, y));
            argb.push_back(image.GetBlue(x, y));
        }
    }
    // The new icon and tooltip are kept even if signalling fails below, so a host that asks later
    // still gets them.
    pixmaps_ = {Pixmap(width, height, std::move(argb))};
    tooltip_ = orlisk::ToNarrowString(tooltip);
    try {
        item_->emitSignal("NewIcon").onInterface(kItemInterface);
        item_->emitSignal("NewToolTip").onInterface(kItemInterface);
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_itemChannel, orlisk::sev::warning)
            << L"StatusNotifierIcon::SetIcon: " << e.getMessage();
        return false;
    }
    return true;
}

void StatusNotifierIcon::InvalidateMenu() {
    Rebuild();
    try {
        // Parent 0 marks the whole menu as changed, which fits because Rebuild may have renumbered
        // every entry.
        menu_->emitSignal("LayoutUpdated")
            .onInterface(kMenuInterface)
            .withArguments(revision_, std::int32_t{0});
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_itemChannel, orlisk::sev::warning)
            << L"StatusNotifierIcon::InvalidateMenu: " << e.getMessage();
    }
}

}  // namespace gui
