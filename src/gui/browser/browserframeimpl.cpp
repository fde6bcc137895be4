#include "browser/browserframeimpl.h"

#include <exception>
#include <sstream>

#include <wx/sizer.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "browser/cefwidgetwindow.h"
#include "orliskutils/logstatement.h"

namespace gui {

namespace {

orlisk::LogChannel g_browserChannel(L"gui");

}  // namespace

wxBEGIN_EVENT_TABLE(BrowserFrameImpl, BrowserFrame)
    EVT_SIZE(BrowserFrameImpl::OnSize)
    EVT_SET_FOCUS(BrowserFrameImpl::OnSetFocus)
    EVT_MENU(wxID_COPY, BrowserFrameImpl::OnEditCommand)
    EVT_MENU(wxID_PASTE, BrowserFrameImpl::OnEditCommand)
wxEND_EVENT_TABLE();

BrowserFrameImpl::BrowserFrameImpl(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& position, const wxSize& size, long style,
                                   const wxString& name)
    : BrowserFrame(parent, id, title, position, size, style, name) {
    window_ = CreateWidgetWindow(this, wxID_ANY, wxGetTranslation(L"Loading..."), wxDefaultPosition,
                                 wxDefaultSize, wxDEFAULT_FRAME_STYLE, "WidgetWindow");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(window_, 1, wxEXPAND);
    SetSizer(sizer);
    // The widget window raises page requests from the GUI loop, never inside WebKit's own
    // signal: a frame closing on one is not destroyed under WebKit's feet.
    pageRequest_ = window_->ConnectPageRequest(
        [this](const std::wstring& request) { OnScriptCallback(request); });
}

void BrowserFrameImpl::LoadUrl(const std::wstring& url) { window_->LoadUrl(url); }

void BrowserFrameImpl::SetCredentials(const std::wstring& userName, const std::wstring& password) {
    window_->SetCredentials(userName, password);
}

void BrowserFrameImpl::OnSize(wxSizeEvent&) { window_->SetSize(GetClientSize()); }

void BrowserFrameImpl::OnSetFocus(wxFocusEvent&) { window_->SetFocus(); }

// Copy and paste stop here: the page has its own.
void BrowserFrameImpl::OnEditCommand(wxCommandEvent&) {}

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
