// The stand-in mail client: it loads the add-ins the per-user registry lists for start-up, on
// one GLib loop, and answers tests on the session bus as org.dialcraft.MailHost. With
// --register or --unregister it runs a library's registration entry instead.
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "addinregistry.h"
#include "loadedaddin.h"
#include "platform/com/hresult.h"
#include "platform/com/registrystore.h"

namespace {

constexpr char kBusName[] = "org.dialcraft.MailHost";
constexpr char kObjectPath[] = "/org/dialcraft/MailHost";

int Register(const std::string& option, const std::string& library) {
    const char* entry = option == "--register" ? "DllRegisterServer" : "DllUnregisterServer";
    try {
        const com::HRESULT hr = mailhost::CallRegistrationEntry(library, entry);
        if (com::Failed(hr)) {
            std::fprintf(stderr, "mailhost: %s of %s failed: 0x%08X\n", entry, library.c_str(),
                         static_cast<unsigned>(hr));
            return 1;
        }
        return 0;
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "mailhost: %s\n", error.what());
        return 2;
    }
}

std::vector<std::unique_ptr<mailhost::LoadedAddin>> LoadStartupAddins() {
    std::vector<std::unique_ptr<mailhost::LoadedAddin>> addins;
    std::vector<std::string> libraries;
    try {
        libraries =
            mailhost::StartupAddinLibraries(com::RegistryStore(com::RegistryStore::DefaultPath()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mailhost: no add-ins, the registry is unreadable: %s\n",
                     error.what());
    }
    for (const std::string& library : libraries) {
        try {
            addins.push_back(std::make_unique<mailhost::LoadedAddin>(library));
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "mailhost: add-in not loaded: %s\n", error.what());
        }
    }
    return addins;
}

int Run() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto addins = LoadStartupAddins();
    std::vector<std::string> loaded;
    for (const auto& addin : addins) loaded.push_back(addin->Library());

    auto connection = sdbus::createSessionBusConnection(kBusName);
    auto object = sdbus::createObject(*connection, kObjectPath);
    object->registerMethod("ListAddins")
        .onInterface(kBusName)
        .withOutputParamNames("libraries")
        .implementedAs([&loaded] { return loaded; });
    object->finishRegistration();
    connection->enterEventLoopAsync();

    const auto quit = [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    g_main_loop_run(loop);

    connection->leaveEventLoop();
    object.reset();
    addins.clear();
    g_main_loop_unref(loop);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && (args[0] == "--register" || args[0] == "--unregister"))
        return Register(args[0], args[1]);
    if (!args.empty()) {
        std::fprintf(stderr, "usage: mailhost [--register LIBRARY | --unregister LIBRARY]\n");
        return 2;
    }
    try {
        return Run();
    } catch (const sdbus::Error& error) {
        std::fprintf(stderr, "mailhost: no session bus: %s\n", error.getMessage().c_str());
        return 1;
    }
}
