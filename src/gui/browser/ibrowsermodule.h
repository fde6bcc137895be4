#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/iservicesbrowser.h"
#include "browser/widgettabservices.h"

namespace gui {

class IWidgetTabManager;
class TabControl;
class TabPage;

// Everything the program reaches of the embedded browser (WebKitGTK behind wx's web view): the
// runtime's set-up, the web tabs, the premium attendant's page, the service pages' frames and
// the sign-ins the pages were answered. It lives in a module the program opens the first time
// it shows a page (BrowserModule), so that a window without web pages maps none of WebKit's
// libraries. The module's entry point hands out this interface; it lives as long as the
// process. GUI thread.
class IBrowserModule {
public:
    // Changed with every change of this interface, so that a module built from another
    // version of it is refused instead of called.
    static constexpr int kVersion = 1;

    struct Settings {
        // The user's "/locale/language".
        std::string language = "en";
        // Certificates chaining to this CA (the lab's test CA) are trusted for their host.
        std::filesystem::path extraCaFile;
    };

    // What the top frames of the allowed origins get in `window.OrliskDialcraft`.
    struct BridgeSettings {
        // What the pages' getVersion returns.
        std::wstring versionText;
        // Origins ("https://host:port") whose top frames get the object; no other frame does.
        std::vector<std::wstring> origins;
        // Whether an https page may be answered the window's credentials.
        std::function<bool(const std::wstring& url)> isServerOrigin;
        // The local web API's port and key, handed to pages by getLocalApi; 0 while none runs.
        int localApiPort = 0;
        std::string localApiKey;
    };

    // Sets the runtime up (the first call counts); pages made later use it.
    virtual void SetUp(const Settings& settings) = 0;
    // Browsers made from now on inject the new bridge; those alive keep theirs.
    virtual void SetBridgeSettings(BridgeSettings bridge) = 0;
    // Destroys the live browsers, then the runtime.
    virtual void Shutdown() = 0;

    // The web tabs of a view's notebook (WidgetTabManager), added after its own pages.
    virtual std::unique_ptr<IWidgetTabManager> MakeWidgetTabs(TabControl& tabs,
                                                              WidgetTabServices services) = 0;
    // The premium attendant's page at `url`, a page of `tabs`.
    virtual TabPage* MakePremiumAttendantPage(TabControl& tabs, const std::wstring& url) = 0;
    virtual std::unique_ptr<IServicesBrowser> MakeServicesBrowser(
        IServicesBrowser::Services services) = 0;
    // Forgets the HTTP sign-ins the pages were answered (PageSignInCache); true when there were.
    virtual bool ForgetPageSignIns() = 0;

protected:
    ~IBrowserModule() = default;
};

}  // namespace gui

// The module's entry point, looked up by this name: the process's one IBrowserModule, or null
// when the program asks for another `version` of the interface than the module's.
extern "C" gui::IBrowserModule* dialcraft_browser_module(int version);
