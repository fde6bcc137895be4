#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browser/ibrowsermodule.h"

class wxWindow;
typedef struct _GTlsCertificate GTlsCertificate;
typedef struct _GTlsDatabase GTlsDatabase;
typedef struct _GCancellable GCancellable;
typedef struct _WebKitWebContext WebKitWebContext;

namespace gui {

class CefBrowserPanel;
class CefClientHandler;

// The process-wide set-up of the embedded browser (WebKitGTK behind wxWebView): the page
// language, the certificates it trusts beyond the system's, what the pages' bridge carries and
// which origins get it, and the one place browser panels are made. WebKit's context and the CA
// file are taken up only when a page or a certificate first needs them: the context brings up
// the GL driver and GStreamer, tens of megabytes a program without pages never uses. GUI thread.
class CefAppImpl {
public:
    using Settings = IBrowserModule::Settings;
    using BridgeSettings = IBrowserModule::BridgeSettings;

    explicit CefAppImpl(Settings settings);
    ~CefAppImpl();
    CefAppImpl(const CefAppImpl&) = delete;
    CefAppImpl& operator=(const CefAppImpl&) = delete;

    // A panel owned by `parent` showing `url`, whose browser reports to `handler`; the handler
    // must outlive the panel's browser.
    CefBrowserPanel* CreateBrowserPanel(wxWindow* parent, CefClientHandler& handler,
                                        const std::wstring& url);

    // Browsers made from now on inject the new bridge; those alive keep theirs.
    void SetBridgeSettings(BridgeSettings bridge);
    const BridgeSettings& GetBridgeSettings() const { return bridge_; }
    // The user agent: WebKit's own and the token that marks a partner application.
    std::string UserAgent(const std::string& webKitAgent) const;

    // Whether `certificate` chains to the extra CA for `host`: then WebKit is told to accept it
    // there and true is answered.
    bool AllowCertificate(GTlsCertificate* certificate, const std::string& host);
    // Runs `then` once WebKit knows the certificates of the https servers among `addresses`
    // that chain to the extra CA: each server not yet known is asked for its certificate, which
    // is checked against that CA alone for its host. WebKit asks only a page's own address
    // about a certificate it doubts; a script or frame from such a server fails without this.
    // `then` runs at once when there is no extra CA or nothing to ask, never after this object
    // is gone; a server that cannot be reached or fails the check is left to WebKit.
    void TrustServers(const std::vector<std::wstring>& addresses, std::function<void()> then);

    void AddPanel(CefBrowserPanel* panel);
    void RemovePanel(CefBrowserPanel* panel);
    // Destroys the browsers of every live panel.
    void CloseBrowsers();

private:
    Settings settings_;
    BridgeSettings bridge_;
    struct Probe;
    struct ProbeBatch;
    static void FinishProbe(Probe* probe, GTlsCertificate* certificate);
    // WebKit's default context, given the page language on the first call.
    WebKitWebContext* Context();
    // The extra CA, read on the first call; none when there is no file or it cannot be read.
    GTlsDatabase* ExtraCa();

    bool contextReady_ = false;
    bool extraCaRead_ = false;
    GTlsDatabase* extraCa_ = nullptr;
    // Cancelled when this object goes; probes under way then end without touching it.
    GCancellable* probes_ = nullptr;
    // "host:port" of the servers whose certificate WebKit was told to accept.
    std::set<std::string> trustedServers_;
    std::set<CefBrowserPanel*> panels_;
};

// Sets the embedded browser up on the first call (with `settings`) and answers the process-wide
// application object; later calls answer the same object and leave the first set-up in place.
std::shared_ptr<CefAppImpl> InitializeCef(const CefAppImpl::Settings& settings = {});
// Destroys the live browsers, then the application object.
void ShutdownCef();

}  // namespace gui
