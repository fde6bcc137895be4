#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "browser/ibrowsermodule.h"

namespace gui {

// The program's hold on the browser module (IBrowserModule): keeps the runtime's settings and
// the pages' bridge, and opens the module the first time a page is to be shown, handing it
// both. The module is looked for beside the executable, in the install's library folder and in
// the build tree it was built in (ProgramModule). A program that links the module's code in
// (tests of the pages) uses that instead and loads nothing. GUI thread.
class BrowserModule {
public:
    static constexpr const char* kFileName = "libdialcraft-browser.so";
    static constexpr const char* kEntryPoint = "dialcraft_browser_module";

    // Kept for the module; passed on at once when it is loaded already.
    static void SetUp(const IBrowserModule::Settings& settings);
    static void SetBridgeSettings(IBrowserModule::BridgeSettings bridge);
    // The local web API's port of the bridge last set; 0 when none runs or none was set.
    static int LocalApiPort();

    // The module, set up, or null when it cannot be loaded: the reason is logged at error
    // severity the first time, and later calls answer null at once.
    static IBrowserModule* Get();
    // The module when something has loaded it already; null otherwise, loading nothing.
    static IBrowserModule* IfLoaded();
    // Ends the module's runtime when it was loaded.
    static void Shutdown();

    // Loads the module from the first of `candidates` that opens and hands out an interface of
    // `version`; null with every candidate's reason in `error` otherwise.
    static IBrowserModule* Load(const std::vector<std::filesystem::path>& candidates,
                                std::string& error, int version = IBrowserModule::kVersion);
    // Where Get() looks, in order.
    static std::vector<std::filesystem::path> Candidates();
};

}  // namespace gui
