/*
 * Runs the WebKit side of the pages: one application object, kept in a function-local shared
 * pointer, prepares the default web context, makes the browser panels and decides which servers
 * the optional extra CA vouches for. Trust is settled either by AllowCertificate for a certificate
 * at hand, or ahead of time by TrustServers, which opens a TLS connection to each server not yet
 * trusted. Those probes run asynchronously and end in FinishProbe, which counts down a shared
 * batch and then calls the caller back. A cancellable shared with the probes tells them when the
 * application object has gone.
 */
#include "browser/cefappimpl.h"

#include <webkit2/webkit2.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "browser/cefbrowserpanel.h"
#include "browser/cefclienthandler.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace gui {

namespace {

orlisk::LogChannel g_cefChannel(L"gui");

// Marks the client as a partner application to the collaboration service's pages.
constexpr const char* kPartnerToken = "MXPartnerNativeApp";
// How long a server may take to connect and to show its certificate.
constexpr guint kProbeTimeoutS = 10;

std::shared_ptr<CefAppImpl>& Instance() {
    static std::shared_ptr<CefAppImpl> app;
    return app;
}

}  // namespace

// Shared by the probes of one TrustServers call. `left` counts those not finished; the one that
// brings it to 0 runs `then`.
struct CefAppImpl::ProbeBatch {
    std::size_t left = 0;
    std::function<void()> then;
};

// One server asked for its certificate; owns a reference to the app's cancellable, which tells
// whether the app is still there.
struct CefAppImpl::Probe {
    Probe(CefAppImpl* owner, std::shared_ptr<ProbeBatch> of, std::string name, guint16 number)
        : app(owner),
          batch(std::move(of)),
          host(std::move(name)),
          port(number),
          cancellable(G_CANCELLABLE(g_object_ref(owner->probes_))) {}
    ~Probe() {
        if (tls != nullptr) g_object_unref(tls);
        g_object_unref(cancellable);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    std::string Server() const { return host + ":" + std::to_string(port); }

    static void Connected(GObject* client, GAsyncResult* result, gpointer data) {
        auto* probe = static_cast<Probe*>(data);
        GError* error = nullptr;
        GSocketConnection* connection =
            g_socket_client_connect_finish(G_SOCKET_CLIENT(client), result, &error);
        // A connection can arrive although the app was destroyed meanwhile, so the flag is tested
        // before `app` is touched below.
        if (connection == nullptr || g_cancellable_is_cancelled(probe->cancellable)) {
            // Fail deletes the probe, so nothing may use it afterwards; `connection` is a local
            // and still has to be released.
            probe->Fail(error);
            if (connection != nullptr) g_object_unref(connection);
            return;
        }
        // Names the server the certificate must be issued for; a certificate for another host
        // fails the handshake.
        GSocketConnectable* identity = g_network_address_new(probe->host.c_str(), probe->port);
        probe->tls = g_tls_client_connection_new(G_IO_STREAM(connection), identity, &error);
        g_object_unref(identity);
        g_object_unref(connection);
        if (probe->tls == nullptr) {
            probe->Fail(error);
            return;
        }
        // The extra CA alone decides: a server the system trusts needs nothing from here.
        g_tls_connection_set_database(G_TLS_CONNECTION(probe->tls), probe->app->extraCa_);
        g_tls_connection_handshake_async(G_TLS_CONNECTION(probe->tls), G_PRIORITY_DEFAULT,
                                         probe->cancellable, Handshaken, probe);
    }

    static void Handshaken(GObject* tls, GAsyncResult* result, gpointer data) {
        auto* probe = static_cast<Probe*>(data);
        GError* error = nullptr;
        if (!g_tls_connection_handshake_finish(G_TLS_CONNECTION(tls), result, &error)) {
            probe->Fail(error);
            return;
        }
        // The certificate belongs to the connection, which the probe holds in `tls` until
        // FinishProbe is done with it.
        FinishProbe(probe, g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls)));
    }

    // Takes over `error`, which is null when a connection arrived after cancelling, and ends the
    // probe without a certificate. After a cancel nothing is logged, since the failure says
    // nothing about the server.
    void Fail(GError* error) {
        if (!g_cancellable_is_cancelled(cancellable)) {
            ORLISK_LOG(g_cefChannel, orlisk::sev::warning)
                << L"CefAppImpl::Probe::Fail: " << Server().c_str()
                << L" not trusted beyond the system: " << (error ? error->message : "");
        }
        g_clear_error(&error);
        FinishProbe(this, nullptr);
    }

    // A bare pointer: valid only while `cancellable` is not cancelled, so test that before using
    // it.
    CefAppImpl* app;
    std::shared_ptr<ProbeBatch> batch;
    std::string host;
    guint16 port;
    GCancellable* cancellable;
    GIOStream* tls = nullptr;
};

CefAppImpl::CefAppImpl(Settings settings)
    : settings_(std::move(settings)), probes_(g_cancellable_new()) {}

WebKitWebContext* CefAppImpl::Context() {
    WebKitWebContext* context = webkit_web_context_get_default();
    if (!contextReady_) {
        contextReady_ = true;
        // The context is WebKit's shared default, so the languages are set once; an empty setting
        // means "en".
        const gchar* languages[] = {settings_.language.empty() ? "en" : settings_.language.c_str(),
                                    nullptr};
        webkit_web_context_set_preferred_languages(context, languages);
    }
    return context;
}

GTlsDatabase* CefAppImpl::ExtraCa() {
    if (extraCaRead_ || settings_.extraCaFile.empty()) return extraCa_;
    // Marked before reading, so an unreadable file is logged once and not tried again.
    extraCaRead_ = true;
    GError* error = nullptr;
    extraCa_ = g_tls_file_database_new(settings_.extraCaFile.c_str(), &error);
    if (extraCa_ == nullptr) {
        ORLISK_LOG(g_cefChannel, orlisk::sev::error)
            << L"CefAppImpl::ExtraCa: extra CA file not read: " << (error ? error->message : "");
        g_clear_error(&error);
    }
    return extraCa_;
}

CefAppImpl::~CefAppImpl() {
    // Cancelling comes first: callbacks still pending run after this object is gone, and the flag
    // is what keeps them from using it.
    g_cancellable_cancel(probes_);
    g_object_unref(probes_);
    CloseBrowsers();
    if (extraCa_ != nullptr) g_object_unref(extraCa_);
}

CefBrowserPanel* CefAppImpl::CreateBrowserPanel(wxWindow* parent, CefClientHandler& handler,
                                                const std::wstring& url) {
    // The view is made in the default context: it must have the settings first.
    Context();
    auto* panel = new CefBrowserPanel(parent, Instance(), handler);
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
    if (ExtraCa() == nullptr || certificate == nullptr || host.empty()) return false;
    GSocketConnectable* identity = g_network_address_new(host.c_str(), 0);
    GError* error = nullptr;
    const GTlsCertificateFlags flags = g_tls_database_verify_chain(
        extraCa_, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
        G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    g_object_unref(identity);
    g_clear_error(&error);
    // An error during the check also yields non-zero flags, so it counts as a refusal.
    if (flags != 0) {
        ORLISK_LOG(g_cefChannel, orlisk::sev::warning)
            << L"CefAppImpl: certificate refused for " << host.c_str() << L", flags " << flags;
        return false;
    }
    webkit_web_context_allow_tls_certificate_for_host(Context(), certificate, host.c_str());
    return true;
}

void CefAppImpl::TrustServers(const std::vector<std::wstring>& addresses,
                              std::function<void()> then) {
    // A set, so an https address without a port and one with 443 on the same host lead to one
    // probe.
    std::set<std::pair<std::string, guint16>> servers;
    for (const std::wstring& address : addresses) {
        if (ExtraCa() == nullptr) break;
        GUri* uri = g_uri_parse(orlisk::ToNarrowString(address).c_str(), G_URI_FLAGS_NONE, nullptr);
        if (uri == nullptr) continue;
        const char* scheme = g_uri_get_scheme(uri);
        const char* host = g_uri_get_host(uri);
        if (scheme != nullptr && g_ascii_strcasecmp(scheme, "https") == 0 && host != nullptr &&
            *host != '\0') {
            const int port = g_uri_get_port(uri);
            // g_uri_get_port gives -1 for an address without a port, which becomes 443, the https
            // default.
            const guint16 number = port > 0 ? static_cast<guint16>(port) : 443;
            if (!trustedServers_.contains(std::string(host) + ":" + std::to_string(number)))
                servers.emplace(host, number);
        }
        g_uri_unref(uri);
    }
    // With no extra CA, no usable address or only servers trusted earlier, `then` runs right here,
    // before TrustServers returns; otherwise it runs later, from the event loop.
    if (servers.empty()) {
        then();
        return;
    }
    // The full count is set before the first probe starts: three servers go 3, 2, 1, 0 and `then`
    // runs once.
    auto batch = std::make_shared<ProbeBatch>(ProbeBatch{servers.size(), std::move(then)});
    for (const auto& [host, port] : servers) {
        auto* probe = new Probe(this, batch, host, port);
        GSocketClient* client = g_socket_client_new();
        g_socket_client_set_timeout(client, kProbeTimeoutS);
        // Straight to the server: the desktop's proxy resolver would reach for the session bus.
        g_socket_client_set_enable_proxy(client, FALSE);
        GSocketConnectable* address = g_network_address_new(host.c_str(), port);
        g_socket_client_connect_async(client, address, probes_, Probe::Connected, probe);
        g_object_unref(address);
        g_object_unref(client);
    }
}

void CefAppImpl::FinishProbe(Probe* probe, GTlsCertificate* certificate) {
    // Takes ownership, so the probe is freed on every way out. After a cancel `app` is not touched
    // and `then` is not called.
    const std::unique_ptr<Probe> owned(probe);
    if (g_cancellable_is_cancelled(probe->cancellable)) return;
    CefAppImpl& app = *probe->app;
    if (certificate != nullptr) {
        webkit_web_context_allow_tls_certificate_for_host(app.Context(), certificate,
                                                          probe->host.c_str());
        app.trustedServers_.insert(probe->Server());
        ORLISK_LOG(g_cefChannel, orlisk::sev::info)
            << L"CefAppImpl::FinishProbe: the certificate of " << probe->Server().c_str()
            << L" chains to the extra CA";
    }
    const std::shared_ptr<ProbeBatch> batch = probe->batch;
    // Failed probes count too, so `then` runs even if no server became trusted. It comes last
    // because it may end the app; what is released after it, the probe and the batch, does not
    // belong to the app.
    if (--batch->left == 0 && batch->then) batch->then();
}

void CefAppImpl::AddPanel(CefBrowserPanel* panel) { panels_.insert(panel); }

void CefAppImpl::RemovePanel(CefBrowserPanel* panel) { panels_.erase(panel); }

void CefAppImpl::CloseBrowsers() {
    // A copy, because a panel that calls RemovePanel while it closes would otherwise invalidate
    // the loop's iterator.
    const std::set<CefBrowserPanel*> panels = panels_;
    for (CefBrowserPanel* panel : panels) panel->DestroyBrowser();
}

// `settings` count only for the call that creates the app; later calls return the existing one
// unchanged.
std::shared_ptr<CefAppImpl> InitializeCef(const CefAppImpl::Settings& settings) {
    std::shared_ptr<CefAppImpl>& app = Instance();
    if (!app) app = std::make_shared<CefAppImpl>(settings);
    return app;
}

void ShutdownCef() {
    std::shared_ptr<CefAppImpl>& app = Instance();
    if (!app) return;
    // Panels are handed the shared pointer too, so reset() alone would not end an app that one of
    // them still holds.
    app->CloseBrowsers();
    app.reset();
}

}  // namespace gui
