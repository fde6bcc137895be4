#pragma once

#include <memory>
#include <string>

class wxColour;
class wxEvtHandler;
class wxSizer;
class wxWindow;

namespace mdl {
struct ContactInfo;
class ILocalCallManager;
class IRemoteSettings;
}  // namespace mdl

namespace mdl::labels {
class IPhoneLabelManager;
}

namespace gui {

class IAppSettings;
class IResourceLoader2;
class IWindowSettings;

// The application-wide services the toolkit's windows reach without being handed them: the
// resource loader, the application settings (skin colours), the per-view window settings, the
// provisioned settings, the local calls, the phone labels and the contact detail rows.
// The application object implements it and installs it at start-up, before any window exists.
// GUI thread only.
class IGuiServices {
public:
    virtual ~IGuiServices() = default;

    // The one resource loader; null before it is created and after it is deleted.
    virtual IResourceLoader2* GetResourceLoader() = 0;
    virtual const IAppSettings& GetAppSettings() = 0;
    virtual IWindowSettings& GetWindowSettings() = 0;
    // The account's provisioned settings; null while no account is signed in.
    virtual const mdl::IRemoteSettings* GetRemoteSettings() = 0;
    // The account's local call manager; null while no account is signed in.
    virtual mdl::ILocalCallManager* GetLocalCallManager() = 0;
    // The account's phone labels, which name the numbers of a contact; null while no account is
    // signed in.
    virtual mdl::labels::IPhoneLabelManager* GetPhoneLabelManager() = 0;
    // The contacts user interface's detail rows of `record` (numbers by kind, e-mail, fax,
    // company, address) as a pop-up shows them: every detail, black text; added to `sizer` as
    // children of `parent`. With `clickableLabels` a number's label calls the number and the
    // e-mail's label opens a draft, as on the contacts tab; otherwise the labels are plain. The
    // control lives above the toolkit, so the application makes it; the rows belong to
    // `parent`, the returned control to the caller.
    virtual std::shared_ptr<wxEvtHandler> CreateContactInfoControl(wxWindow* parent, wxSizer* sizer,
                                                                   mdl::ContactInfo* record,
                                                                   bool clickableLabels) = 0;
};

// The installed services, or null when none are installed.
IGuiServices* GetGuiServices();

// Installs `services` (not owned; null uninstalls) and returns the ones installed before.
IGuiServices* SetGuiServices(IGuiServices* services);

// The resource loader of the installed services; throws std::logic_error when there is none,
// since every caller needs an image it cannot do without.
IResourceLoader2& GetResourceLoader();

// The skin colour `key` of the application settings, or `fallback` when it is not stored or no
// services are installed.
wxColour GetAppColour(const std::wstring& key, const wxColour& fallback);

}  // namespace gui
