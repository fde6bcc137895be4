/*
 * Turns the signals of one WebKitGTK view, and a few wxWebView events, into calls of the handler's
 * virtual methods. OnAfterCreated connects everything with the handler as user data, the static
 * functions of Glue translate the arguments, and Detach undoes the connections through that same
 * pointer. Navigations pass through MayNavigate, which weighs the target against the loads
 * announced by ExpectLoad, the last committed address and the last target let through. Downloads
 * are signalled on the WebKit context, so they are first matched to this view and then tracked in
 * downloads_ until they finish, fail or the handler detaches.
 */
#include "browser/cefclienthandler.h"

#include <algorithm>

#include <webkit2/webkit2.h>
#include <wx/filedlg.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include "browser/cefappimpl.h"
#include "browser/scriptcallbackhandler.h"
#include "engine/http/urlorigin.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace gui {

namespace {

orlisk::LogChannel g_clientChannel(L"gui");

// GLib and libsoup answer null for a missing text, such as the phrase of a load without an HTTP
// status; it becomes an empty string here.
std::wstring Wide(const char* text) {
    return text == nullptr ? std::wstring() : orlisk::Utf8ToWideString(text);
}

// Escapes both kinds of quote as well as the markup characters, so the result fits element text
// and quoted attributes alike: <b> becomes &lt;b&gt;.
void AppendEscaped(std::string& out, const std::wstring& text) {
    for (const char c : orlisk::ToNarrowString(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

// Runs a modal dialog, so the caller waits here until the user answers; cancelling gives nullopt.
std::optional<std::filesystem::path> AskWhereToSave(wxWindow* parent, const std::wstring& fileName,
                                                    const std::filesystem::path& folder) {
    wxFileDialog dialog(parent, wxGetTranslation(L"Save As"), folder.wstring(), fileName,
                        wxFileSelectorDefaultWildcardStr, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return std::filesystem::path(dialog.GetPath().ToStdWstring());
}

}  // namespace

// The WebKit signal handlers; each finds its handler through the signal's user data.
struct CefClientHandler::Glue {
    static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, CefClientHandler* self) {
        // The committed address is kept for MayNavigate, which uses it to tell which page a
        // navigation that the program did not ask for starts from.
        if (event == WEBKIT_LOAD_COMMITTED) {
            const char* uri = webkit_web_view_get_uri(view);
            self->committed_ = uri != nullptr ? uri : "";
            return;
        }
        if (event == WEBKIT_LOAD_STARTED) {
            // Reset at the start of each load; DecidePolicy sets it again when the main response
            // arrives, and the finished event below passes it on. Without the reset, a load that
            // gets no response would report the referrer state of the one before.
            self->mainReferred_ = false;
            self->OnLoadStart(self->browser_);
            return;
        }
        if (event != WEBKIT_LOAD_FINISHED) return;
        // The status stays 0 when there is no main resource or no response to read it from, and
        // then no phrase is looked up either.
        int status = 0;
        if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
            if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
                status = static_cast<int>(webkit_uri_response_get_status_code(response));
            }
        }
        const char* phrase = status > 0 ? soup_status_get_phrase(status) : nullptr;
        self->OnLoadEnd(self->browser_, status, Wide(phrase), self->mainReferred_);
    }

    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, CefClientHandler* self) {
        // Returning FALSE leaves the decision to WebKit's default handling; only a navigation
        // refused by MayNavigate is ignored here and reported as handled with TRUE.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* target =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (self->MayNavigate(target != nullptr ? target : "",
                                  webkit_navigation_action_is_redirect(action)))
                return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Responses for frames and sub-resources are skipped, since they would overwrite the
        // referrer state of the page itself.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
        SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
        const char* referrer =
            headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
        // This branch only records whether the main request carried a non-empty Referer header;
        // the response itself is still left to WebKit.
        self->mainReferred_ = referrer != nullptr && *referrer != '\0';
        return FALSE;
    }

    static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                               CefClientHandler* self) {
        // A GError code has meaning only within its domain, so both the domain and the code are
        // matched. The two kinds of interruption are folded into kAborted, for which OnLoadError
        // shows no error page; other errors pass on their plain code.
        const bool aborted =
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
        return self->OnLoadError(self->browser_, aborted ? kAborted : error->code,
                                 Wide(error->message), Wide(uri));
    }

    static gboolean TlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                              GTlsCertificateFlags, CefClientHandler* self) {
        if (self->app_ == nullptr) return FALSE;
        GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
        // The host is copied into a string before the parsed address is released, because GLib's
        // pointer belongs to it. An address that cannot be parsed gives an empty host.
        const std::string host = parsed != nullptr && g_uri_get_host(parsed) != nullptr
                                     ? g_uri_get_host(parsed)
                                     : std::string();
        if (parsed != nullptr) g_uri_unref(parsed);
        if (!self->app_->AllowCertificate(certificate, host)) return FALSE;
        // The failed load does not resume by itself, so the address is loaded again now that the
        // certificate is accepted for this host. TRUE keeps WebKit from going on to its own error
        // handling.
        webkit_web_view_load_uri(view, uri);
        return TRUE;
    }

    static gboolean ContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult*, CefClientHandler*) {
        FilterContextMenu(menu);
        // FALSE lets WebKit show the menu, now without the removed entries; TRUE would suppress it
        // altogether.
        return FALSE;
    }

    static gboolean Authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                 CefClientHandler* self) {
        // The origin asking, not the page shown: a page's sub-resources and the next page ask
        // for themselves.
        const bool proxy = webkit_authentication_request_is_for_proxy(request);
        std::wstring origin;
        if (WebKitSecurityOrigin* asking =
                webkit_authentication_request_get_security_origin(request)) {
            const char* protocol = webkit_security_origin_get_protocol(asking);
            const char* host = webkit_security_origin_get_host(asking);
            const guint16 port = webkit_security_origin_get_port(asking);
            if (protocol != nullptr && host != nullptr) {
                origin = Wide(protocol) + L"://" + Wide(host) +
                         (port != 0 ? L":" + std::to_wstring(port) : std::wstring()) + L"/";
            }
            // The getter hands over a reference of its own, which is released once the parts are
            // copied into the string.
            webkit_security_origin_unref(asking);
        }
        if (!origin.empty() && self->GetAuthCredentials(self->browser_, proxy, origin, request)) {
            return TRUE;
        }
        // Reached when no origin could be built or GetAuthCredentials declined. The request is
        // ended here because TRUE tells WebKit that it is being dealt with, so nothing else would
        // answer it.
        webkit_authentication_request_cancel(request);
        return TRUE;
    }

    static void ProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  CefClientHandler*) {
        ORLISK_LOG(g_clientChannel, orlisk::sev::warning)
            << L"CefClientHandler: web process ended (" << static_cast<int>(reason)
            << L"), reloading";
        // The view outlives its web process; reloading gives the page a new process instead of
        // leaving the view without content.
        webkit_web_view_reload(view);
    }

    static void DownloadStarted(WebKitWebContext*, WebKitDownload* download,
                                CefClientHandler* self) {
        // The signal comes from the context, which other views can share, so a download of another
        // view is left to that view's handler.
        if (webkit_download_get_web_view(download) != self->native_) return;
        self->downloads_.insert(download);
        // Our own reference keeps the pointer in downloads_ valid until Forget releases it. The
        // three handlers below carry the raw handler pointer and are disconnected there too.
        g_object_ref(download);
        g_signal_connect(download, "decide-destination", G_CALLBACK(DecideDestination), self);
        g_signal_connect(download, "finished", G_CALLBACK(DownloadFinished), self);
        g_signal_connect(download, "failed", G_CALLBACK(DownloadFailed), self);
    }

    static gboolean DecideDestination(WebKitDownload* download, gchar* suggested,
                                      CefClientHandler* self) {
        const std::wstring name = DownloadFileName(Wide(suggested));
        // Both branches yield a temporary, so this is a copy of the configured dialog or a wrapper
        // around the default one; binding it to a const reference keeps it alive to the end of the
        // function.
        const SaveDialog& dialog =
            self->saveDialog_ ? self->saveDialog_ : SaveDialog(AskWhereToSave);
        // An empty name skips the dialog and takes the same way as a declined one: the download is
        // cancelled.
        const auto path =
            name.empty() ? std::nullopt
                         : dialog(self->browser_ != nullptr ? self->browser_->GetParent() : nullptr,
                                  name, self->DownloadFolder());
        if (!path) {
            webkit_download_cancel(download);
            return TRUE;
        }
        // WebKit takes the destination as a file URI, not as a path; DownloadFinished converts it
        // back. OnBeforeDownload then receives the suggested base name, even if the user typed
        // another one in the dialog.
        gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
        webkit_download_set_destination(download, uri);
        g_free(uri);
        self->OnBeforeDownload(self->browser_, name);
        return TRUE;
    }

    static void DownloadFinished(WebKitDownload* download, CefClientHandler* self) {
        const char* destination = webkit_download_get_destination(download);
        gchar* file =
            destination != nullptr ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
        // WebKit emits "finished" after a failure or a cancellation too, so the signal alone
        // proves nothing. Completion is reported only with a local destination, a response and at
        // least one byte received; a download of zero bytes is therefore not announced.
        const bool complete = file != nullptr &&
                              webkit_download_get_response(download) != nullptr &&
                              webkit_download_get_received_data_length(download) > 0;
        if (complete) self->OnDownloadComplete(self->browser_, std::filesystem::path(file));
        g_free(file);
        Forget(download, self);
    }

    static void DownloadFailed(WebKitDownload* download, GError* error, CefClientHandler* self) {
        ORLISK_LOG(g_clientChannel, orlisk::sev::warning)
            << L"CefClientHandler: download failed: " << error->message;
        // Forgotten now: a failed download must not read as complete when "finished" follows.
        Forget(download, self);
    }

    static void Forget(WebKitDownload* download, CefClientHandler* self) {
        // Erasing first makes a second call for the same download do nothing, so the reference is
        // dropped just once. The unref comes last because it may free the object that the
        // disconnect still needs.
        if (self->downloads_.erase(download) == 0) return;
        g_signal_handlers_disconnect_by_data(download, self);
        g_object_unref(download);
    }
};

CefClientHandler::CefClientHandler() = default;

CefClientHandler::~CefClientHandler() { Detach(); }

void CefClientHandler::OnAfterCreated(wxWebView* browser, CefAppImpl& app) {
    // A handler serves one browser at a time: a second call while one is attached changes nothing,
    // so signals are not connected twice.
    if (browser_ != nullptr) return;
    browser_ = browser;
    app_ = &app;
    native_ = static_cast<WebKitWebView*>(browser->GetNativeBackend());
    // This reference keeps the native view usable in Detach, which may run while the wx window
    // around it is already being destroyed.
    g_object_ref(native_);
    g_signal_connect(native_, "load-changed", G_CALLBACK(Glue::LoadChanged), this);
    g_signal_connect(native_, "decide-policy", G_CALLBACK(Glue::DecidePolicy), this);
    g_signal_connect(native_, "load-failed", G_CALLBACK(Glue::LoadFailed), this);
    g_signal_connect(native_, "load-failed-with-tls-errors", G_CALLBACK(Glue::TlsErrors), this);
    g_signal_connect(native_, "context-menu", G_CALLBACK(Glue::ContextMenu), this);
    g_signal_connect(native_, "authenticate", G_CALLBACK(Glue::Authenticate), this);
    g_signal_connect(native_, "web-process-terminated", G_CALLBACK(Glue::ProcessTerminated), this);
    g_signal_connect(webkit_web_view_get_context(native_), "download-started",
                     G_CALLBACK(Glue::DownloadStarted), this);
    // The bindings capture only this weak pointer. Once the handler is gone, lock() fails and the
    // events fall through without touching it.
    const std::weak_ptr<CefClientHandler*> life = life_;
    browser->Bind(wxEVT_WEBVIEW_NEWWINDOW, [life](wxWebViewEvent& event) {
        if (const auto self = life.lock()) (*self)->OnBeforePopup(event.GetURL().ToStdWstring());
    });
    browser->Bind(wxEVT_WEBVIEW_TITLE_CHANGED, [life](wxWebViewEvent& event) {
        if (const auto self = life.lock()) {
            (*self)->OnTitleChange((*self)->browser_, event.GetString().ToStdWstring());
        }
    });
    browser->Bind(wxEVT_WEBVIEW_LOADED, [life](wxWebViewEvent& event) {
        // Skipped so that other handlers of the same event still run; the destroy binding below
        // does the same.
        event.Skip();
        if (const auto self = life.lock()) (*self)->OnLoadFinished((*self)->browser_);
    });
    browser->Bind(wxEVT_DESTROY, [life, browser](wxWindowDestroyEvent& event) {
        event.Skip();
        const auto self = life.lock();
        // Destroy events of child windows propagate up to their parents, so the source is compared
        // with the browser before it is treated as closed.
        if (self && event.GetEventObject() == browser) (*self)->OnBeforeClose(browser);
    });
    const CefAppImpl::BridgeSettings& bridge = app.GetBridgeSettings();
    scripts_ = std::make_unique<ScriptCallbackHandler>(*this, browser, native_, bridge.versionText,
                                                       bridge.origins, bridge.localApiPort,
                                                       bridge.localApiKey);
}

// Must be called before the load itself, since MayNavigate searches this queue when WebKit asks
// about the navigation. Entries stay in the order asked.
void CefClientHandler::ExpectLoad(const std::wstring& url) {
    expected_.push_back(orlisk::ToNarrowString(url));
}

bool CefClientHandler::IsOwnServer(const std::string& url) const {
    const int port = app_ != nullptr ? app_->GetBridgeSettings().localApiPort : 0;
    const auto origin = mdl::UrlOrigin::Parse(orlisk::Utf8ToWideString(url));
    return port > 0 && origin && origin->scheme == "http" && origin->port == port &&
           (origin->host == "127.0.0.1" || origin->host == "localhost");
}

bool CefClientHandler::MayNavigate(const std::string& target, bool redirect) {
    // The same page: scheme, authority and path (WebKit writes the address its own way).
    const auto page = [](const std::string& url) { return url.substr(0, url.find_first_of("?#")); };
    // The program may ask a load before WebKit decided the one asked before (a stand-in page and
    // the same page with a new message): each is the program's own. WebKit decides them in the
    // order asked, so the loads asked before the one met here were cut short by it and are met
    // with it.
    const auto asked =
        redirect ? expected_.end()
                 : std::find_if(expected_.begin(), expected_.end(),
                                [&](const std::string& url) { return page(url) == page(target); });
    // Addresses outside the program's own server are always allowed; only entering its pages has a
    // condition.
    bool allowed = true;
    if (IsOwnServer(target)) {
        // A redirect is judged by the target before it, as that is where it comes from: own to own
        // passes, while own to foreign and back to own is refused at the last step. Otherwise the
        // program must have asked for the page, or an own page must be the one committed.
        allowed = redirect ? IsOwnServer(lastTarget_)
                           : asked != expected_.end() || IsOwnServer(committed_);
    }
    // A refusal returns before expected_ and lastTarget_ change, so a rejected attempt neither
    // uses up an announced load nor counts as the source of a later redirect. The log gets the
    // address without its query and fragment.
    if (!allowed) {
        ORLISK_LOG(g_clientChannel, orlisk::sev::warning)
            << L"CefClientHandler::MayNavigate: a foreign page may not enter the program's own "
               L"pages: "
            << orlisk::Utf8ToWideString(page(target));
        return false;
    }
    // Drops the matched load and those asked before it: with A, B and C waiting, meeting B leaves
    // only C. A redirect matches nothing and leaves the queue as it is.
    if (asked != expected_.end()) expected_.erase(expected_.begin(), asked + 1);
    lastTarget_ = target;
    return true;
}

void CefClientHandler::OnBeforeClose(wxWebView* browser) {
    if (browser == browser_) Detach();
}

// Safe to repeat, since a null native_ marks the detached state; both OnBeforeClose and the
// destructor come here. The script handler goes first because it was built on the view and this
// handler, and the view's reference is dropped only after its context has been used to disconnect.
void CefClientHandler::Detach() {
    if (native_ == nullptr) return;
    scripts_.reset();
    while (!downloads_.empty()) Glue::Forget(*downloads_.begin(), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_context(native_), this);
    g_signal_handlers_disconnect_by_data(native_, this);
    g_object_unref(native_);
    native_ = nullptr;
    browser_ = nullptr;
}

void CefClientHandler::OnBeforePopup(const std::wstring& url) {
    if (launcher_) {
        launcher_(url);
    } else {
        wxLaunchDefaultBrowser(url, 0);
    }
}

void CefClientHandler::OnLoadStart(wxWebView*) {}

void CefClientHandler::OnLoadEnd(wxWebView*, int, const std::wstring&, bool) {}

void CefClientHandler::OnLoadFinished(wxWebView*) {}

bool CefClientHandler::OnLoadError(wxWebView* browser, int code, const std::wstring& text,
                                   const std::wstring& url) {
    // An aborted load counts as dealt with, which leaves the current page to whatever replaced it.
    // Without a browser the failure is left to WebKit.
    if (code == kAborted || browser == nullptr) return code == kAborted;
    // The failed address is passed as the content address, so the view keeps showing it instead of
    // that of a generated page.
    webkit_web_view_load_alternate_html(native_, ErrorPage(url, text, code).c_str(),
                                        orlisk::ToNarrowString(url).c_str(), nullptr);
    return true;
}

void CefClientHandler::OnTitleChange(wxWebView* browser, const std::wstring& title) {
    // The top-level window around the browser carries the page's title.
    if (wxWindow* top = browser != nullptr ? wxGetTopLevelParent(browser) : nullptr) {
        top->SetLabel(title);
    }
}

void CefClientHandler::OnBeforeDownload(wxWebView*, const std::wstring&) {}

void CefClientHandler::OnDownloadComplete(wxWebView*, const std::filesystem::path&) {}

bool CefClientHandler::OnScriptCallback(wxWebView*, const std::wstring&) { return false; }

// The default has no credentials to offer; false makes Authenticate cancel the request.
bool CefClientHandler::GetAuthCredentials(wxWebView*, bool, const std::wstring&,
                                          WebKitAuthenticationRequest*) {
    return false;
}

void CefClientHandler::FilterContextMenu(WebKitContextMenu* menu) {
    // Works on a copy of the list, because removing an item changes the menu's own list during the
    // walk. Only the copied nodes are freed afterwards, as the items belong to the menu.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* node = items; node != nullptr; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            case WEBKIT_CONTEXT_MENU_ACTION_STOP: webkit_context_menu_remove(menu, item); break;
            default: break;
        }
    }
    g_list_free(items);
}

std::wstring CefClientHandler::DownloadFileName(const std::wstring& suggested) {
    // The server names the file; only its base name is taken, whatever folders it names.
    std::wstring name = suggested;
    // Both separators count, whatever the platform: "../a\b.pdf" becomes "b.pdf". A name ending in
    // a separator becomes empty, as do "." and "..", and DecideDestination then cancels the
    // download.
    const std::size_t slash = name.find_last_of(L"/\\");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    return name == L"." || name == L".." ? std::wstring() : name;
}

std::string CefClientHandler::ErrorPage(const std::wstring& url, const std::wstring& text,
                                        int code) {
    std::string page = "<html><body bgcolor=\"white\"><h2>Failed to load URL ";
    AppendEscaped(page, url);
    page += " with error ";
    AppendEscaped(page, text);
    page += " (" + std::to_string(code) + ").</h2></body></html>";
    return page;
}

std::filesystem::path CefClientHandler::DownloadFolder() const {
    // GLib answers null when no download folder is configured; the home folder and then the
    // temporary folder take its place. The returned strings belong to GLib and are not freed here.
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder != nullptr) return folder;
    const char* home = g_get_home_dir();
    return home != nullptr ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

}  // namespace gui
