#include "views/browserframe.h"

#include <wx/menu.h>

#include "views/pagecall.h"

namespace gui {

wxBEGIN_EVENT_TABLE(BrowserFrame, wxFrame)
    EVT_CLOSE(BrowserFrame::OnClose)
    EVT_MENU(wxID_CLOSE_FRAME, BrowserFrame::OnCloseCommand)
wxEND_EVENT_TABLE();

BrowserFrame::BrowserFrame(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& position, const wxSize& size, long style,
                           const wxString& name)
    : wxFrame(parent, id, title, position, size, style, name) {}

BrowserFrame::~BrowserFrame() {
    // A frame destroyed with its parent never saw a close: its owner still hears of it.
    if (!closing_) closed_(this);
}

void BrowserFrame::CreateMenuBar() {
    auto* file = new wxMenu;
    file->Append(wxID_CLOSE_FRAME, wxGetTranslation(L"&Close"), wxString());
    auto* bar = new wxMenuBar;
    bar->Append(file, wxGetTranslation(L"&File"));
    SetMenuBar(bar);
}

boost::signals2::connection BrowserFrame::ConnectClosed(const ClosedSignal::slot_type& slot) {
    return closed_.connect(slot);
}

bool BrowserFrame::CallUri(const std::wstring& uri) { return PageCall::Place(uri); }

void BrowserFrame::OnClose(wxCloseEvent&) { CloseOnce(); }

void BrowserFrame::OnCloseCommand(wxCommandEvent&) { CloseOnce(); }

void BrowserFrame::CloseOnce() {
    // A close box clicked while the Close command is still on its way closes once.
    if (closing_) return;
    closing_ = true;
    closed_(this);
    Destroy();
}

}  // namespace gui
