// The stand-in mail client: it loads the add-ins the per-user registry lists for start-up, on
// one GLib loop, applies the list again when asked, and answers tests on the session bus as
// org.dialcraft.MailHost. With --register or --unregister it runs a library's registration
// entry instead.
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "addinregistry.h"
#include "barlisting.h"
#include "connectedaddin.h"
#include "mailapplication.h"
#include "mailcontactitem.h"
#include "mailstore.h"
#include "orliskutils/textconversion.h"
#include "platform/com/hresult.h"
#include "platform/com/idtextensibility2.h"
#include "platform/com/registrystore.h"
#include "shownmessages.h"
#include "smarttaghost.h"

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

std::optional<com::RegistryStore> ReadRegistry() {
    try {
        return com::RegistryStore(com::RegistryStore::DefaultPath());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mailhost: no add-ins, the registry is unreadable: %s\n",
                     error.what());
        return std::nullopt;
    }
}

using ConnectedAddins = std::vector<std::unique_ptr<mailhost::ConnectedAddin>>;

// Connects the add-ins the registry lists and `addins` lacks, in `connectMode`; answers the ones
// it connected.
std::vector<mailhost::ConnectedAddin*> ConnectListed(
    const std::optional<com::RegistryStore>& registry, com::IUnknown* application, int connectMode,
    ConnectedAddins& addins) {
    std::vector<mailhost::ConnectedAddin*> connected;
    if (!registry) return connected;
    for (const mailhost::StartupAddin& addin : mailhost::StartupAddins(*registry)) {
        const bool known = std::any_of(addins.begin(), addins.end(),
                                       [&](const auto& held) { return held->Addin() == addin; });
        if (known) continue;
        try {
            addins.push_back(
                std::make_unique<mailhost::ConnectedAddin>(addin, application, connectMode));
            connected.push_back(addins.back().get());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "mailhost: add-in not loaded: %s\n", error.what());
        }
    }
    return connected;
}

// The user's add-in list applied while the mail client runs: add-ins no longer listed are
// unloaded, newly listed ones connected at once. An unreadable registry changes nothing.
void ReloadAddins(com::IUnknown* application, ConnectedAddins& addins) {
    const auto registry = ReadRegistry();
    if (!registry) return;
    const auto listed = mailhost::StartupAddins(*registry);
    for (auto held = addins.begin(); held != addins.end();) {
        if (std::find(listed.begin(), listed.end(), (*held)->Addin()) != listed.end()) {
            ++held;
            continue;
        }
        (*held)->UserClose();
        held = addins.erase(held);
    }
    ConnectListed(registry, application, com::IDTExtensibility2::kConnectAfterStartup, addins);
}

std::vector<std::string> Libraries(const ConnectedAddins& addins) {
    std::vector<std::string> libraries;
    for (const auto& addin : addins) libraries.push_back(addin->Addin().library);
    return libraries;
}

// Runs `work` on the host's loop, where the add-ins live, and waits for its result; the bus
// answers tests on a thread of its own.
template <typename Work>
auto OnLoop(Work work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            (*static_cast<decltype(task)*>(data))();
            return G_SOURCE_REMOVE;
        },
        &task);
    return result.get();
}

using TagStruct = sdbus::Struct<std::string, std::int32_t, std::int32_t>;
using MessageStruct = sdbus::Struct<std::string, std::string>;

int Run(const std::optional<std::string>& contactsFile) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Before the bus name is taken: whoever sees the host listening may stop it at once.
    const auto quit = [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    const auto store = std::make_shared<const mailhost::MailStore>(
        contactsFile ? mailhost::MailStore::FromFile(*contactsFile)
                     : mailhost::MailStore(std::vector<mailhost::MailItem>()));
    com::ComPtr<mailhost::MailApplication> application(new mailhost::MailApplication(store));
    const auto registry = ReadRegistry();
    auto* const applicationObject = static_cast<com::IOutlookApplication*>(application.Get());
    ConnectedAddins addins;
    for (auto* addin : ConnectListed(registry, applicationObject,
                                     com::IDTExtensibility2::kConnectAtStartup, addins))
        addin->StartupComplete();
    auto smartTags = registry ? std::make_unique<mailhost::SmartTagHost>(*registry)
                              : std::make_unique<mailhost::SmartTagHost>();

    auto connection = sdbus::createSessionBusConnection(kBusName);
    auto object = sdbus::createObject(*connection, kObjectPath);
    object->registerMethod("ListAddins")
        .onInterface(kBusName)
        .withOutputParamNames("libraries")
        .implementedAs([&addins] { return OnLoop([&] { return Libraries(addins); }); });
    object->registerMethod("ReloadAddins")
        .onInterface(kBusName)
        .withOutputParamNames("libraries")
        .implementedAs([&] {
            return OnLoop([&] {
                ReloadAddins(applicationObject, addins);
                return Libraries(addins);
            });
        });
    object->registerMethod("Recognize")
        .onInterface(kBusName)
        .withInputParamNames("text")
        .withOutputParamNames("tags")
        .implementedAs([&smartTags](const std::string& text) {
            return OnLoop([&] {
                std::vector<TagStruct> tags;
                for (const auto& tag : smartTags->Recognize(orlisk::Utf8ToWideString(text)))
                    tags.emplace_back(orlisk::ToNarrowString(tag.type), tag.start, tag.length);
                return tags;
            });
        });
    object->registerMethod("InvokeVerb")
        .onInterface(kBusName)
        .withInputParamNames("verb", "text")
        .withOutputParamNames("result")
        .implementedAs([&smartTags](std::int32_t verb, const std::string& text) {
            return OnLoop([&] {
                return static_cast<std::int32_t>(
                    smartTags->InvokeVerb(verb, orlisk::Utf8ToWideString(text)));
            });
        });
    object->registerMethod("RunningSearches")
        .onInterface(kBusName)
        .withOutputParamNames("tags")
        .implementedAs([&application] {
            return OnLoop([&] {
                std::vector<std::string> tags;
                for (const auto& tag : application->RunningSearches())
                    tags.push_back(orlisk::ToNarrowString(tag));
                return tags;
            });
        });
    object->registerMethod("SearchFilters")
        .onInterface(kBusName)
        .withOutputParamNames("filters")
        .implementedAs([&application] {
            return OnLoop([&] {
                std::vector<std::string> filters;
                for (const auto& filter : application->SearchFilters())
                    filters.push_back(orlisk::ToNarrowString(filter));
                return filters;
            });
        });
    object->registerMethod("StopSearch")
        .onInterface(kBusName)
        .withInputParamNames("tag")
        .withOutputParamNames("stopped")
        .implementedAs([&application](const std::string& tag) {
            return OnLoop([&] { return application->StopSearch(orlisk::Utf8ToWideString(tag)); });
        });
    object->registerMethod("HoldSearches")
        .onInterface(kBusName)
        .withInputParamNames("hold")
        .implementedAs(
            [&application](bool hold) { OnLoop([&] { application->HoldSearches(hold); }); });
    // The main windows, counted from 1 as the mail client does.
    const auto window = [&application](std::int32_t index) -> mailhost::MailExplorer* {
        const auto& windows = application->Explorers().Windows();
        if (index < 1 || index > static_cast<std::int32_t>(windows.size())) {
            throw sdbus::Error("org.dialcraft.MailHost.Error.NoWindow",
                               "no main window " + std::to_string(index));
        }
        return windows[static_cast<std::size_t>(index - 1)].Get();
    };
    object->registerMethod("OpenExplorer")
        .onInterface(kBusName)
        .withInputParamNames("folder")
        .withOutputParamNames("window")
        .implementedAs([&application](const std::string& folder) {
            return OnLoop([&] {
                application->Explorers().Open(orlisk::Utf8ToWideString(folder));
                return static_cast<std::int32_t>(application->Explorers().Windows().size());
            });
        });
    object->registerMethod("CloseExplorer")
        .onInterface(kBusName)
        .withInputParamNames("window")
        .implementedAs([&](std::int32_t index) {
            OnLoop([&] {
                window(index);
                application->Explorers().Close(index);
            });
        });
    object->registerMethod("SelectItems")
        .onInterface(kBusName)
        .withInputParamNames("window", "names")
        .implementedAs([&](std::int32_t index, const std::vector<std::string>& names) {
            OnLoop([&] {
                std::vector<com::ComPtr<com::IUnknown>> items;
                for (const auto& name : names) {
                    auto item = application->FindItem(orlisk::Utf8ToWideString(name));
                    if (!item) {
                        throw sdbus::Error("org.dialcraft.MailHost.Error.NoItem",
                                           "no item named " + name);
                    }
                    items.push_back(std::move(*item));
                }
                window(index)->Select(std::move(items));
            });
        });
    object->registerMethod("ListBars")
        .onInterface(kBusName)
        .withInputParamNames("window")
        .withOutputParamNames("json")
        .implementedAs([&](std::int32_t index) {
            return OnLoop([&] { return mailhost::ListBars(window(index)->Bars()); });
        });
    // `path` picks a bar, then a control on it, then controls inside pop-ups, each from 1.
    const auto click = [](const mailhost::WindowBars& windowBars,
                          const std::vector<std::int32_t>& path) {
        const auto bars = windowBars.Bars();
        const auto noControl = [] {
            return sdbus::Error("org.dialcraft.MailHost.Error.NoControl",
                                "no control at that path");
        };
        if (path.size() < 2 || path[0] < 1 || path[0] > static_cast<std::int32_t>(bars.size())) {
            throw noControl();
        }
        auto controls = bars[static_cast<std::size_t>(path[0] - 1)]->Controls();
        com::ComPtr<mailhost::BarControl> control;
        for (std::size_t step = 1; step < path.size(); ++step) {
            if (path[step] < 1 || path[step] > static_cast<std::int32_t>(controls.size()))
                throw noControl();
            control = controls[static_cast<std::size_t>(path[step] - 1)];
            controls = control->Children();
        }
        return static_cast<std::int32_t>(control->Click());
    };
    object->registerMethod("ClickControl")
        .onInterface(kBusName)
        .withInputParamNames("window", "path")
        .withOutputParamNames("result")
        .implementedAs([&](std::int32_t index, const std::vector<std::int32_t>& path) {
            return OnLoop([&] { return click(window(index)->Bars(), path); });
        });
    // The item windows, counted from 1 in the order they opened.
    const auto itemWindow = [&application](std::int32_t index) -> mailhost::MailInspector* {
        const auto& windows = application->Inspectors().Windows();
        if (index < 1 || index > static_cast<std::int32_t>(windows.size())) {
            throw sdbus::Error("org.dialcraft.MailHost.Error.NoWindow",
                               "no item window " + std::to_string(index));
        }
        return windows[static_cast<std::size_t>(index - 1)].Get();
    };
    object->registerMethod("OpenItem")
        .onInterface(kBusName)
        .withInputParamNames("name")
        .withOutputParamNames("window")
        .implementedAs([&application](const std::string& name) {
            return OnLoop([&] {
                auto item = application->FindItem(orlisk::Utf8ToWideString(name));
                if (!item) {
                    throw sdbus::Error("org.dialcraft.MailHost.Error.NoItem",
                                       "no item named " + name);
                }
                application->Inspectors().Open(std::move(*item));
                return static_cast<std::int32_t>(application->Inspectors().Windows().size());
            });
        });
    object->registerMethod("CloseItem")
        .onInterface(kBusName)
        .withInputParamNames("window")
        .implementedAs([&](std::int32_t index) {
            OnLoop([&] {
                itemWindow(index);
                application->Inspectors().Close(index);
            });
        });
    // The user edits a property of the contact shown in an item window.
    object->registerMethod("EditItem")
        .onInterface(kBusName)
        .withInputParamNames("window", "property", "value")
        .implementedAs(
            [&](std::int32_t index, const std::string& property, const std::string& value) {
                OnLoop([&] {
                    com::ComPtr<com::IOutlookContactItem> contact;
                    if (com::Failed(itemWindow(index)->Item().As(&contact))) {
                        throw sdbus::Error(
                            "org.dialcraft.MailHost.Error.NoContact",
                            "item window " + std::to_string(index) + " shows no contact");
                    }
                    static_cast<mailhost::MailContactItem*>(contact.Get())
                        ->SetProperty(orlisk::Utf8ToWideString(property),
                                      orlisk::Utf8ToWideString(value));
                });
            });
    object->registerMethod("ListItemBars")
        .onInterface(kBusName)
        .withInputParamNames("window")
        .withOutputParamNames("json")
        .implementedAs([&](std::int32_t index) {
            return OnLoop([&] { return mailhost::ListBars(itemWindow(index)->Bars()); });
        });
    object->registerMethod("ClickItemControl")
        .onInterface(kBusName)
        .withInputParamNames("window", "path")
        .withOutputParamNames("result")
        .implementedAs([&](std::int32_t index, const std::vector<std::int32_t>& path) {
            return OnLoop([&] { return click(itemWindow(index)->Bars(), path); });
        });
    object->registerMethod("MessageBoxes")
        .onInterface(kBusName)
        .withOutputParamNames("messages")
        .implementedAs([] {
            std::vector<MessageStruct> messages;
            for (const auto& shown : mailhost::ShownMessages())
                messages.emplace_back(shown.text, shown.caption);
            return messages;
        });
    object->finishRegistration();
    connection->enterEventLoopAsync();
    g_main_loop_run(loop);

    connection->leaveEventLoop();
    object.reset();
    smartTags.reset();
    addins.clear();
    application.Reset();
    g_main_loop_unref(loop);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && (args[0] == "--register" || args[0] == "--unregister"))
        return Register(args[0], args[1]);
    std::optional<std::string> contacts;
    if (args.size() == 2 && args[0] == "--contacts") {
        contacts = args[1];
    } else if (!args.empty()) {
        std::fprintf(stderr,
                     "usage: mailhost [--contacts FIXTURE | --register LIBRARY | --unregister "
                     "LIBRARY]\n");
        return 2;
    }
    try {
        return Run(contacts);
    } catch (const sdbus::Error& error) {
        std::fprintf(stderr, "mailhost: no session bus: %s\n", error.getMessage().c_str());
        return 1;
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "mailhost: %s\n", error.what());
        return 1;
    }
}
