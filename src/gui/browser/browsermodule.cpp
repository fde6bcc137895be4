/*
 * Holds one IBrowserModule pointer for the process and whatever was set for it before it was
 * loaded. The setters store first and forward only if the module is there; the first Get() loads
 * it and replays the stored values, so callers may set things up before or after loading. All of
 * this goes through one function-local state.
 */
#include "browser/browsermodule.h"

#include <optional>
#include <utility>

#include "orliskutils/logstatement.h"
#include "orliskutils/programmodule.h"

// Resolved when the module's code is linked into the program itself; null otherwise.
#pragma weak dialcraft_browser_module

namespace gui {
namespace {

orlisk::LogChannel g_browserModuleChannel(L"gui");

// What the program set; what it did not set the module keeps as it has it.
struct State {
    std::optional<IBrowserModule::Settings> settings;
    std::optional<IBrowserModule::BridgeSettings> bridge;
    IBrowserModule* module = nullptr;
    // Tells a module not asked for yet from one that failed to load; `module` is null in both
    // cases.
    bool tried = false;
};

State& TheState() {
    static State state;
    return state;
}

IBrowserModule* LoadOnce() {
    if (dialcraft_browser_module != nullptr)
        return dialcraft_browser_module(IBrowserModule::kVersion);
    std::string error;
    IBrowserModule* module = BrowserModule::Load(BrowserModule::Candidates(), error);
    if (module == nullptr) {
        ORLISK_LOG(g_browserModuleChannel, orlisk::sev::error)
            << "Web pages unavailable: " << error;
    }
    return module;
}

}  // namespace

void BrowserModule::SetUp(const IBrowserModule::Settings& settings) {
    State& state = TheState();
    state.settings = settings;
    if (state.module != nullptr) state.module->SetUp(settings);
}

void BrowserModule::SetBridgeSettings(IBrowserModule::BridgeSettings bridge) {
    State& state = TheState();
    state.bridge = std::move(bridge);
    // The argument has been moved from, so the stored copy is the one to pass.
    if (state.module != nullptr) state.module->SetBridgeSettings(*state.bridge);
}

int BrowserModule::LocalApiPort() {
    const State& state = TheState();
    return state.bridge ? state.bridge->localApiPort : 0;
}

IBrowserModule* BrowserModule::Get() {
    State& state = TheState();
    if (state.tried) return state.module;
    state.tried = true;
    state.module = LoadOnce();
    if (state.module != nullptr) {
        // Settings go first: the module's SetBridgeSettings creates the runtime when there is
        // none, and a runtime that exists ignores settings passed later.
        if (state.settings) state.module->SetUp(*state.settings);
        if (state.bridge) state.module->SetBridgeSettings(*state.bridge);
        ORLISK_LOG(g_browserModuleChannel, orlisk::sev::info) << L"Browser module loaded";
    }
    return state.module;
}

IBrowserModule* BrowserModule::IfLoaded() { return TheState().module; }

void BrowserModule::Shutdown() {
    // IfLoaded rather than Get, so that ending the program does not load a module no page ever
    // needed.
    if (IBrowserModule* module = IfLoaded()) module->Shutdown();
}

IBrowserModule* BrowserModule::Load(const std::vector<std::filesystem::path>& candidates,
                                    std::string& error, int version) {
    return orlisk::ProgramModule::Load<IBrowserModule>(candidates, kEntryPoint, error, version);
}

std::vector<std::filesystem::path> BrowserModule::Candidates() {
    return orlisk::ProgramModule::Candidates(kFileName, DIALCRAFT_BROWSER_MODULE_DIR);
}

}  // namespace gui
