#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class wxWebView;
class wxWebViewEvent;
class wxWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _WebKitAuthenticationRequest WebKitAuthenticationRequest;

namespace gui {

class CefAppImpl;
class ScriptCallbackHandler;

// What every embedded browser does with its page's events: pop-ups open in the user's web
// browser, failed loads show an error page, the context menu offers no navigation, downloads
// go where the user says, and the pages' bridge requests reach OnScriptCallback. Subclasses
// change what reaches their window. Attached to one browser; GUI thread (WebKitGTK reports on
// it).
class CefClientHandler {
public:
    // Opens an address in the user's default web browser.
    using Launcher = std::function<void(const std::wstring& url)>;
    // Asks where to save a download; nothing when the user declines.
    using SaveDialog = std::function<std::optional<std::filesystem::path>(
        wxWindow* parent, const std::wstring& fileName, const std::filesystem::path& folder)>;

    // WebKit's code for a load that was cut short (a new navigation, a download).
    static constexpr int kAborted = -3;

    CefClientHandler();
    virtual ~CefClientHandler();
    CefClientHandler(const CefClientHandler&) = delete;
    CefClientHandler& operator=(const CefClientHandler&) = delete;

    void SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
    void SetSaveDialog(SaveDialog dialog) { saveDialog_ = std::move(dialog); }

    // The program itself is about to load `url` into the browser: a page of the program's own
    // local web server may be entered this way, or from another of its pages, never from a
    // foreign page or through a foreign redirect.
    void ExpectLoad(const std::wstring& url);
    // Whether the browser may go to `target` (a navigation of any frame; `redirect` when a
    // server sends it there), given the last page committed and the program's loads not yet
    // decided.
    bool MayNavigate(const std::string& target, bool redirect);

    // The browser exists: its events come here until OnBeforeClose.
    virtual void OnAfterCreated(wxWebView* browser, CefAppImpl& app);
    virtual void OnBeforeClose(wxWebView* browser);

    virtual void OnBeforePopup(const std::wstring& url);
    virtual void OnLoadStart(wxWebView* browser);
    // A main-frame load ended with `status` (0 for pages not from HTTP); `referred` tells
    // whether the page's own navigation asked for it.
    virtual void OnLoadEnd(wxWebView* browser, int status, const std::wstring& statusText,
                           bool referred);
    virtual void OnLoadFinished(wxWebView* browser);
    // A main-frame load failed; answers whether the failure was dealt with (else WebKit shows
    // its own page).
    virtual bool OnLoadError(wxWebView* browser, int code, const std::wstring& text,
                             const std::wstring& url);
    virtual void OnTitleChange(wxWebView* browser, const std::wstring& title);
    // `fileName` is the suggested name cut to its base name.
    virtual void OnBeforeDownload(wxWebView* browser, const std::wstring& fileName);
    virtual void OnDownloadComplete(wxWebView* browser, const std::filesystem::path& path);
    // Answers whether the request was taken; the request is already the page's own text.
    virtual bool OnScriptCallback(wxWebView* browser, const std::wstring& request);
    // `url` is the asking origin as an address ("https://host:port/"). Answers true once the
    // request is answered or will be; false cancels it.
    virtual bool GetAuthCredentials(wxWebView* browser, bool proxy, const std::wstring& url,
                                    WebKitAuthenticationRequest* request);

    // Drops back, forward, reload and stop from a page's context menu.
    static void FilterContextMenu(WebKitContextMenu* menu);
    // The name a download is saved under: the suggested name's base name; empty when none is
    // left (the download is then refused).
    static std::wstring DownloadFileName(const std::wstring& suggested);
    // The page shown for a failed load; every text in it is HTML-escaped, since it runs at the
    // failed address's origin.
    static std::string ErrorPage(const std::wstring& url, const std::wstring& text, int code);

    wxWebView* GetAttachedBrowser() const { return browser_; }

private:
    struct Glue;

    // Whether `url` is a page of the program's own local web server.
    bool IsOwnServer(const std::string& url) const;

    void Detach();
    std::filesystem::path DownloadFolder() const;

    // The wx event bindings outlive a handler destroyed before its browser: they hold this
    // weakly.
    std::shared_ptr<CefClientHandler*> life_ = std::make_shared<CefClientHandler*>(this);
    wxWebView* browser_ = nullptr;
    WebKitWebView* native_ = nullptr;
    CefAppImpl* app_ = nullptr;
    std::unique_ptr<ScriptCallbackHandler> scripts_;
    std::set<WebKitDownload*> downloads_;
    bool mainReferred_ = false;
    // The address of the last page committed and of the last navigation let through, and the
    // program's own loads WebKit has not decided yet, oldest first: what MayNavigate decides by.
    std::string committed_;
    std::string lastTarget_;
    std::vector<std::string> expected_;
    Launcher launcher_;
    SaveDialog saveDialog_;
};

}  // namespace gui
