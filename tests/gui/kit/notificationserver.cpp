#include "kit/notificationserver.h"

#include <map>
#include <tuple>

namespace guitest {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The test's own controls; signals go out from the server's bus thread.
constexpr const char* kControl = "org.dialcraft.test.NoticeControl";

}  // namespace

NotificationServer::NotificationServer() {
    connection_ = sdbus::createSessionBusConnection(kName);
    object_ = sdbus::createObject(*connection_, kPath);
    object_->registerMethod("Notify").onInterface(kName).implementedAs(
        [this](const std::string& application, std::uint32_t replaces, const std::string&,
               const std::string& summary, const std::string& body,
               const std::vector<std::string>& actions,
               const std::map<std::string, sdbus::Variant>&, std::int32_t timeout) {
            std::lock_guard lock(mutex_);
            const std::uint32_t id =
                replaces != 0 ? replaces : static_cast<std::uint32_t>(notices_.size() + 1);
            notices_.push_back({id, application, summary, body, actions, timeout});
            return id;
        });
    object_->registerMethod("CloseNotification")
        .onInterface(kName)
        .implementedAs([this](std::uint32_t id) { Emit(id, 3, false); });
    object_->registerMethod("GetCapabilities").onInterface(kName).implementedAs([] {
        return std::vector<std::string>{"actions", "body"};
    });
    object_->registerMethod("GetServerInformation").onInterface(kName).implementedAs([] {
        return std::make_tuple(std::string("testnotices"), std::string("dialcraft"),
                               std::string("1"), std::string("1.2"));
    });
    object_->registerSignal("ActionInvoked")
        .onInterface(kName)
        .withParameters<std::uint32_t, std::string>();
    object_->registerSignal("NotificationClosed")
        .onInterface(kName)
        .withParameters<std::uint32_t, std::uint32_t>();
    object_->registerMethod("Click").onInterface(kControl).implementedAs(
        [this](std::uint32_t id) { Emit(id, 2, true); });
    object_->registerMethod("Expire").onInterface(kControl).implementedAs(
        [this](std::uint32_t id) { Emit(id, 1, false); });
    object_->finishRegistration();
    connection_->enterEventLoopAsync();
}

NotificationServer::~NotificationServer() {
    connection_->leaveEventLoop();
    object_.reset();
}

std::vector<NotificationServer::Notice> NotificationServer::Notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

void NotificationServer::Emit(std::uint32_t id, std::uint32_t closeReason, bool click) {
    if (click)
        object_->emitSignal("ActionInvoked")
            .onInterface(kName)
            .withArguments(id, std::string("default"));
    object_->emitSignal("NotificationClosed").onInterface(kName).withArguments(id, closeReason);
}

void NotificationServer::Click(std::uint32_t id) {
    auto control = sdbus::createProxy(sdbus::createSessionBusConnection(), kName, kPath);
    control->callMethod("Click").onInterface(kControl).withArguments(id);
}

void NotificationServer::Expire(std::uint32_t id) {
    auto control = sdbus::createProxy(sdbus::createSessionBusConnection(), kName, kPath);
    control->callMethod("Expire").onInterface(kControl).withArguments(id);
}

}  // namespace guitest
