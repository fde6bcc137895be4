#include "platform/audio/voiceenvironment.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "audiotestenvironment.h"
#include "platform/audio/mixerexception.h"
#include "platform/audio/sounddevices.h"
#include "platform/linux/glibeventloop.h"
#include "support/dbussession.h"
#include "support/scopedenv.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kPlayerInterface = R"(
<node>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Pause"/>
    <method name="PlayPause"/>
  </interface>
</node>)";

// Media players on the test's session bus: one connection owning several names, with the MPRIS
// player object, counting the Pause calls each name receives. Its calls are dispatched by the
// main thread's loop.
class FakePlayers {
public:
    explicit FakePlayers(const std::string& address) {
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        EXPECT_NE(bus_, nullptr) << (error ? error->message : "");
        node_ = g_dbus_node_info_new_for_xml(kPlayerInterface, nullptr);
        static const GDBusInterfaceVTable vtable{&FakePlayers::OnCall, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, "/org/mpris/MediaPlayer2", node_->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
    }
    ~FakePlayers() {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(node_);
    }

    void Own(const std::string& name) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        ASSERT_NE(reply, nullptr) << name;
        g_variant_unref(reply);
    }

    std::map<std::string, std::string> calls;  // name -> the methods it received, in order

private:
    static void OnCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant*, GDBusMethodInvocation* invocation, void* self) {
        const char* name =
            g_dbus_message_get_destination(g_dbus_method_invocation_get_message(invocation));
        static_cast<FakePlayers*>(self)->calls[name ? name : ""] += method;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
};

TEST(VoiceEnvironment, AsksEveryMediaPlayerToPauseOnceWhenCreated) {
    testsupport::DbusSession session;
    FakePlayers players(session.Address());
    players.Own("org.mpris.MediaPlayer2.alpha");
    players.Own("org.mpris.MediaPlayer2.beta.instance42");
    players.Own("org.example.NotAPlayer");

    auto environment = wave::CreateVoiceEnvironment();
    ASSERT_TRUE(audiotest::Loop().RunUntil([&] { return players.calls.size() == 2; }, 5s));
    EXPECT_EQ(players.calls["org.mpris.MediaPlayer2.alpha"], "Pause");
    EXPECT_EQ(players.calls["org.mpris.MediaPlayer2.beta.instance42"], "Pause");

    const auto outputs = wave::GetOutputDevices();
    environment->SetSoundDevices(-1, wave::GetDeviceIdOrFirst(outputs, -1));
    environment.reset();
    EXPECT_EQ(players.calls.count("org.example.NotAPlayer"), 0u);
}

TEST(VoiceEnvironment, WithoutASessionBusItStillWorksAndAsksNobody) {
    testsupport::DbusSession session;
    FakePlayers players(session.Address());
    players.Own("org.mpris.MediaPlayer2.alpha");
    std::unique_ptr<wave::VoiceEnvironment> environment;
    {
        testsupport::ScopedEnv env;
        env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        ASSERT_NO_THROW(environment = wave::CreateVoiceEnvironment());
    }
    ASSERT_NE(environment, nullptr);
    // The environment still checks the devices it is given.
    const auto outputs = wave::GetOutputDevices();
    EXPECT_NO_THROW(environment->SetSoundDevices(-1, wave::GetDeviceIdOrFirst(outputs, -1)));
    EXPECT_THROW(environment->SetSoundDevices(-1, 99999), MixerException);
    // A later environment on the bus asks the player once: the first one asked nobody.
    auto onTheBus = wave::CreateVoiceEnvironment();
    ASSERT_TRUE(audiotest::Loop().RunUntil([&] { return !players.calls.empty(); }, 5s));
    EXPECT_EQ(players.calls["org.mpris.MediaPlayer2.alpha"], "Pause");
}

TEST(VoiceEnvironment, UnknownOutputDeviceIsReported) {
    testsupport::DbusSession session;
    auto environment = wave::CreateVoiceEnvironment();
    try {
        environment->SetSoundDevices(0, 99999);
        FAIL() << "accepted";
    } catch (const MixerException& e) {
        EXPECT_STREQ(e.what(), "VistaGetAudioEndpoint, unknown sound device id");
        EXPECT_EQ(e.Code(), 99999);
    }
    const auto outputs = wave::GetOutputDevices();
    EXPECT_NO_THROW(environment->SetSoundDevices(12345, outputs.begin()->first));
}

}  // namespace
