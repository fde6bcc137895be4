#include "browser/browserframeimpl.h"

#include <exception>
#include <sstream>

#include <wx/sizer.h>
#include <wx/webview.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace gui {

namespace {

orlisk::LogChannel g_browserChannel(L"gui");

// The text as a JavaScript string literal.
std::wstring ScriptString(const std::wstring& text) {
    std::wstring quoted = L"\"";
    for (const wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            quoted += L'\\';
            quoted += c;
        } else if (c < 0x20 || c == 0x2028 || c == 0x2029) {
            wchar_t escape[8];
            swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + L"\"";
}

std::wstring BridgeScript(const std::wstring& versionText) {
    return L"(function() {"
           L"  if (window.OrliskDialcraft) return;"
           L"  var handler = window.webkit && window.webkit.messageHandlers &&"
           L"      window.webkit.messageHandlers." +
           orlisk::Utf8ToWideString(BrowserFrameImpl::kHandlerName) +
           L";"
           L"  window.OrliskDialcraft = {"
           L"    getVersion: function() { return " +
           ScriptString(versionText) +
           L"; },"
           L"    CallUri: function(uri) { this.sendQuery({eventType: 'CallUri', uri: uri}); },"
           L"    onCallUri: function() {},"
           L"    CloseWindow: function() { this.sendQuery({eventType: 'CloseWindow'}); },"
           L"    sendQuery: function(obj) {"
           L"      if (!obj || !handler) return;"
           L"      handler.postMessage(JSON.stringify(obj));"
           L"    }"
           L"  };"
           L"})();";
}

}  // namespace

BrowserFrameImpl::BrowserFrameImpl(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& position, const wxSize& size, long style,
                                   const wxString& name, const std::wstring& versionText)
    : BrowserFrame(parent, id, title, position, size, style, name) {
    view_ = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition, wxDefaultSize,
                           wxWebViewBackendWebKit, 0, "WidgetWindow");
    view_->AddScriptMessageHandler(kHandlerName);
    view_->AddUserScript(BridgeScript(versionText), wxWEBVIEW_INJECT_AT_DOCUMENT_START);
    view_->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, &BrowserFrameImpl::OnScriptMessage, this);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(view_, 1, wxEXPAND);
    SetSizer(sizer);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { view_->SetFocus(); });
}

void BrowserFrameImpl::LoadUrl(const std::wstring& url) { view_->LoadURL(url); }

void BrowserFrameImpl::OnScriptMessage(wxWebViewEvent& event) {
    OnScriptCallback(event.GetString().ToStdWstring());
}

void BrowserFrameImpl::OnScriptCallback(const std::wstring& request) {
    try {
        boost::property_tree::wptree tree;
        std::wistringstream text(request);
        boost::property_tree::read_json(text, tree);
        const std::wstring type = tree.get<std::wstring>(L"eventType");
        if (type == L"CallUri") {
            CallUri(tree.get<std::wstring>(L"uri"));
        } else if (type == L"CloseWindow") {
            Close(false);
        }
    } catch (const std::exception& e) {
        // Pages get no answer; a malformed request is only worth a line in the log.
        ORLISK_LOG(g_browserChannel, orlisk::sev::warning)
            << L"BrowserFrameImpl::OnScriptCallback: " << e.what();
    }
}

}  // namespace gui
