#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "engine/core/contactinfo.h"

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
    mdl::labels::IPhoneLabelManager* phoneLabels = nullptr;      // none unless a test sets it

    gui::IResourceLoader2* GetResourceLoader() override { return loader.get(); }
    const gui::IAppSettings& GetAppSettings() override { return appSettings; }
    gui::IWindowSettings& GetWindowSettings() override { return windowSettings; }
    const mdl::IRemoteSettings* GetRemoteSettings() override { return remoteSettings.get(); }
    mdl::ILocalCallManager* GetLocalCallManager() override { return localCallManager; }
    mdl::labels::IPhoneLabelManager* GetPhoneLabelManager() override { return phoneLabels; }

    // The contacts user interface's card, for a test that links it; none: the stand-in below.
    std::function<std::shared_ptr<wxEvtHandler>(wxWindow*, wxSizer*, mdl::ContactInfo*, bool)>
        contactCards;

    // Stands in for the contacts user interface's detail rows: a panel with a label per number
    // and the company, named "details".
    std::shared_ptr<wxEvtHandler> CreateContactInfoControl(wxWindow* parent, wxSizer* sizer,
                                                           mdl::ContactInfo* record,
                                                           bool clickableLabels) override {
        ++contactInfoControls;
        if (contactCards) return contactCards(parent, sizer, record, clickableLabels);
        auto* rows = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxBORDER_NONE, "details");
        auto* column = new wxBoxSizer(wxVERTICAL);
        const auto add = [rows, column](const std::wstring& text) {
            column->Add(new wxStaticText(rows, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0,
                                         "detail"),
                        0, wxBOTTOM, 2);
        };
        for (const auto& entry : record->workNumbers) add(L"business " + entry.number);
        for (const auto& entry : record->mobileNumbers) add(L"mobile " + entry.number);
        if (!record->company.empty()) add(L"company " + record->company);
        rows->SetSizer(column);
        sizer->Add(rows, 1, wxEXPAND | wxRIGHT | wxBOTTOM, 5);
        return std::make_shared<wxEvtHandler>();
    }
    int contactInfoControls = 0;
};

}  // namespace guitest
