#include "platform/audio/linux/mprispauser.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orliskutils/logstatement.h"
#include "platform/audio/audiochannel.h"

namespace wave {

namespace {

constexpr std::string_view kMprisPrefix = "org.mpris.MediaPlayer2.";

// The session bus's address without ever starting a bus: the environment's, else the per-user
// bus of a systemd session. Empty when there is none, as on a machine without a desktop.
std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code error;
    return std::filesystem::is_socket(socket, error) ? "unix:path=" + socket.string()
                                                     : std::string();
}

void LogFailure(const char* what, GError* error) {
    ORLISK_LOG(g_audioChannel, orlisk::sev::info)
        << L"MprisPauser: " << what << L": " << (error ? error->message : "");
    if (error) g_error_free(error);
}

// Fire and forget, as a media key is: no answer is awaited.
void SendPause(GDBusConnection* bus, const char* name) {
    GDBusMessage* pause = g_dbus_message_new_method_call(name, "/org/mpris/MediaPlayer2",
                                                         "org.mpris.MediaPlayer2.Player", "Pause");
    g_dbus_message_set_flags(pause, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    GError* error = nullptr;
    if (!g_dbus_connection_send_message(bus, pause, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                        &error))
        LogFailure("can't send Pause", error);
    else
        ORLISK_LOG(g_audioChannel, orlisk::sev::info)
            << L"MprisPauser: asked " << name << L" to pause";
    g_object_unref(pause);
}

void PauseAll(GDBusConnection* bus, GCancellable* cancellable) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(MprisPauser::kBusTimeout.count()), cancellable, &error);
    if (!reply) return LogFailure("can't list the bus names", error);
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const char* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name))
        if (std::string_view(name).starts_with(kMprisPrefix)) SendPause(bus, name);
    g_variant_iter_free(names);
    g_variant_unref(reply);
    g_dbus_connection_flush_sync(bus, cancellable, nullptr);
}

// A private connection rather than GIO's shared one: it goes away with the work, and it is
// never tied to a bus address the process had earlier.
void Run(GCancellable* cancellable) {
    const std::string address = SessionBusAddress();
    if (address.empty()) return LogFailure("no session bus", nullptr);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &error);
    if (!bus) return LogFailure("can't connect to the session bus", error);
    PauseAll(bus, cancellable);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

}  // namespace

MprisPauser::MprisPauser() : cancellable_(g_cancellable_new()) {
    std::promise<void> finished;
    done_ = finished.get_future();
    g_object_ref(cancellable_);
    worker_ = std::thread([cancellable = cancellable_, finished = std::move(finished)]() mutable {
        Run(cancellable);
        g_object_unref(cancellable);
        finished.set_value();
    });
}

MprisPauser::~MprisPauser() {
    g_cancellable_cancel(cancellable_);
    // The worker holds its own reference to what it uses, so one that overstays is let go.
    if (done_.wait_for(2 * kBusTimeout) == std::future_status::ready) {
        worker_.join();
    } else {
        ORLISK_LOG(g_audioChannel, orlisk::sev::warning)
            << L"MprisPauser: the bus did not answer in time";
        worker_.detach();
    }
    g_object_unref(cancellable_);
}

}  // namespace wave
