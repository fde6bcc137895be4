#include "browser/cefappimpl.h"

#include <webkit2/webkit2.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "browser/cefbrowserpanel.h"
#include "browser/cefclienthandler.h"
#include "orliskutils/logstatement.h"

namespace gui {

namespace {

orlisk::LogChannel g_cefChannel(L"gui");

// Marks the client as a partner application to the collaboration service's pages.
constexpr const char* kPartnerToken = "MXPartnerNativeApp";

std::shared_ptr<CefAppImpl>& Instance() {
    static std::shared_ptr<CefAppImpl> app;
    return app;
}

}  // namespace

CefAppImpl::CefAppImpl(Settings settings) : settings_(std::move(settings)) {
    WebKitWebContext* context = webkit_web_context_get_default();
    const gchar* languages[] = {settings_.language.empty() ? "en" : settings_.language.c_str(),
                                nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
    if (!settings_.extraCaFile.empty()) {
        GError* error = nullptr;
        extraCa_ = g_tls_file_database_new(settings_.extraCaFile.c_str(), &error);
        if (extraCa_ == nullptr) {
            ORLISK_LOG(g_cefChannel, orlisk::sev::error)
                << L"CefAppImpl: extra CA file not read: " << (error ? error->message : "");
            g_clear_error(&error);
        }
    }
}

CefAppImpl::~CefAppImpl() {
    CloseBrowsers();
    if (extraCa_ != nullptr) g_object_unref(extraCa_);
}

CefBrowserPanel* CefAppImpl::CreateBrowserPanel(wxWindow* parent, CefClientHandler& handler,
                                                const std::wstring& url) {
    auto* panel = new CefBrowserPanel(parent, Instance());
    panel->LoadUrl(url);
    wxWebView* view = wxWebView::New(panel, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition,
                                     wxDefaultSize, wxWebViewBackendWebKit, 0, "cefsimple");
    auto* native = static_cast<WebKitWebView*>(view->GetNativeBackend());
    WebKitSettings* webSettings = webkit_web_view_get_settings(native);
    webkit_settings_set_user_agent(webSettings,
                                   UserAgent(webkit_settings_get_user_agent(webSettings)).c_str());
    panel->SetView(view);
    handler.OnAfterCreated(view, *this);
    return panel;
}

void CefAppImpl::SetBridgeSettings(BridgeSettings bridge) { bridge_ = std::move(bridge); }

std::string CefAppImpl::UserAgent(const std::string& webKitAgent) const {
    return webKitAgent + " " + kPartnerToken;
}

bool CefAppImpl::AllowCertificate(GTlsCertificate* certificate, const std::string& host) {
    if (extraCa_ == nullptr || certificate == nullptr || host.empty()) return false;
    GSocketConnectable* identity = g_network_address_new(host.c_str(), 0);
    GError* error = nullptr;
    const GTlsCertificateFlags flags = g_tls_database_verify_chain(
        extraCa_, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
        G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    g_object_unref(identity);
    g_clear_error(&error);
    if (flags != 0) {
        ORLISK_LOG(g_cefChannel, orlisk::sev::warning)
            << L"CefAppImpl: certificate refused for " << host.c_str() << L", flags " << flags;
        return false;
    }
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), certificate,
                                                      host.c_str());
    return true;
}

void CefAppImpl::AddPanel(CefBrowserPanel* panel) { panels_.insert(panel); }

void CefAppImpl::RemovePanel(CefBrowserPanel* panel) { panels_.erase(panel); }

void CefAppImpl::CloseBrowsers() {
    const std::set<CefBrowserPanel*> panels = panels_;
    for (CefBrowserPanel* panel : panels) panel->DestroyBrowser();
}

std::shared_ptr<CefAppImpl> InitializeCef(const CefAppImpl::Settings& settings) {
    std::shared_ptr<CefAppImpl>& app = Instance();
    if (!app) app = std::make_shared<CefAppImpl>(settings);
    return app;
}

void ShutdownCef() {
    std::shared_ptr<CefAppImpl>& app = Instance();
    if (!app) return;
    app->CloseBrowsers();
    app.reset();
}

}  // namespace gui
