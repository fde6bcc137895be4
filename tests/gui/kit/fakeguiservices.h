#pragma once

#include <map>
#include <memory>
#include <string>

#include <wx/colour.h>

#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotesettings.h"
#include "toolkit/guiservices.h"
#include "toolkit/iappsettings.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/iwindowsettings.h"

namespace guitest {

// The application settings as a map of "colours/..." texts, parsed as the shell parses them.
class MapAppSettings final : public gui::IAppSettings {
public:
    std::map<std::wstring, std::wstring> values;

    wxColour GetColour(const std::wstring& key, const wxColour& fallback) const override {
        const auto found = values.find(L"colours/" + key);
        if (found == values.end()) return fallback;
        const wxColour colour(wxString(found->second));
        return colour.IsOk() ? colour : fallback;
    }
};

// The user settings store's sash positions, kept in memory.
class MapWindowSettings final : public gui::IWindowSettings {
public:
    std::map<std::wstring, int> sashes;  // by view name

    int GetSashPosition(const std::wstring& viewName, int fallback) const override {
        const auto found = sashes.find(viewName);
        return found == sashes.end() ? fallback : found->second;
    }
    void SetSashPosition(const std::wstring& viewName, int position) override {
        sashes[viewName] = position;
    }
};

// The application's services as the toolkit sees them, with the real resource loader.
class FakeGuiServices final : public gui::IGuiServices {
public:
    std::unique_ptr<gui::IResourceLoader2> loader;
    MapAppSettings appSettings;
    MapWindowSettings windowSettings;
    std::shared_ptr<const mdl::IRemoteSettings> remoteSettings;  // none unless a test sets it
    mdl::ILocalCallManager* localCallManager = nullptr;          // none unless a test sets it

    gui::IResourceLoader2* GetResourceLoader() override { return loader.get(); }
    const gui::IAppSettings& GetAppSettings() override { return appSettings; }
    gui::IWindowSettings& GetWindowSettings() override { return windowSettings; }
    const mdl::IRemoteSettings* GetRemoteSettings() override { return remoteSettings.get(); }
    mdl::ILocalCallManager* GetLocalCallManager() override { return localCallManager; }
};

}  // namespace guitest
