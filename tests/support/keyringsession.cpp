#include "support/keyringsession.h"

#include <gtest/gtest.h>

#include "support/dbussession.h"
#include "support/runcommand.h"
#include "support/waituntil.h"

namespace testsupport {

namespace {

const std::string kService = "org.freedesktop.secrets";

}  // namespace

KeyringSession::KeyringSession(const DbusSession& bus, const std::string& password,
                               std::chrono::milliseconds startTimeout)
    : busAddress_(bus.Address()), password_(password) {
    const auto home = dir_.Path() / "home";
    const auto runtime = dir_.Path() / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // --unlock reads the password from stdin and creates the login keyring with it on first use;
    // --foreground keeps the daemon as our child, so we own its lifetime.
    daemon_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
        .workingDirectory = dir_.Path(),
        .logFile = dir_.Path() / "gnome-keyring.log",
        .input = password,
        .environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                        {"HOME", home.string()},
                        {"XDG_CONFIG_HOME", (home / ".config").string()},
                        {"XDG_DATA_HOME", (home / ".local/share").string()},
                        {"XDG_CACHE_HOME", (home / ".cache").string()},
                        {"XDG_RUNTIME_DIR", runtime.string()}}});
    const bool ready = WaitUntil(
        [this] {
            if (!daemon_->IsRunning()) daemon_->Fail("exited during start-up");
            return LoginCollectionUnlocked();
        },
        startTimeout);
    if (!ready) daemon_->Fail("the login collection was not unlocked within the start-up time");
}

void KeyringSession::LockLoginCollection() const {
    const auto locked =
        RunCommand({"dbus-send", "--session", "--print-reply", "--dest=" + kService,
                    "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                    "array:objpath:/org/freedesktop/secrets/collection/login"},
                   {.environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}}});
    EXPECT_TRUE(locked.Succeeded()) << locked.errors;
}

void KeyringSession::UnlockLoginCollection() const {
    // A plain session: the password travels as it is, over the test's private bus.
    const std::string script = R"py(
import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
service = "org.freedesktop.secrets"
opened = bus.call_sync(service, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                       "OpenSession", GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))),
                       None, 0, -1, None)
secret = GLib.Variant("(oayays)", (opened.unpack()[1], b"", sys.stdin.buffer.read(), "text/plain"))
bus.call_sync(service, "/org/freedesktop/secrets",
              "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
              "UnlockWithMasterPassword",
              GLib.Variant.new_tuple(GLib.Variant("o", "/org/freedesktop/secrets/collection/login"),
                                     secret),
              None, 0, -1, None)
)py";
    const auto unlocked = RunCommand({"/usr/bin/python3", "-c", script},
                                     {.input = password_,
                                      .environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}},
                                      .timeout = kScriptTimeout});
    EXPECT_TRUE(unlocked.Succeeded()) << unlocked.errors;
    EXPECT_TRUE(LoginCollectionUnlocked());
}

bool KeyringSession::LoginCollectionUnlocked() const {
    const CommandOptions onBus{.environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}}};
    // Asking the service before it owns its name would make the bus activate a second,
    // locked keyring daemon, so check the owner first.
    const auto owner = RunCommand(
        {"dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + kService},
        onBus);
    if (!owner.Succeeded() || owner.output.find("true") == std::string::npos) return false;
    const auto locked = RunCommand(
        {"dbus-send", "--session", "--print-reply=literal", "--dest=" + kService,
         "/org/freedesktop/secrets/collection/login", "org.freedesktop.DBus.Properties.Get",
         "string:org.freedesktop.Secret.Collection", "string:Locked"},
        onBus);
    return locked.Succeeded() && locked.output.find("false") != std::string::npos;
}

}  // namespace testsupport
