#include "views/browserframe.h"

#include <exception>

#include <wx/menu.h>

#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/guiservices.h"

namespace gui {

namespace {

orlisk::LogChannel g_browserFrameChannel(L"gui");

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(BrowserFrame, wxFrame)
    EVT_CLOSE(BrowserFrame::OnClose)
    EVT_MENU(wxID_CLOSE_FRAME, BrowserFrame::OnCloseCommand)
wxEND_EVENT_TABLE();
// clang-format on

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

bool BrowserFrame::CallUri(const std::wstring& uri) {
    sip::NameAddr target;
    try {
        target.parse(orlisk::ToNarrowString(uri));
    } catch (const std::exception& e) {
        ORLISK_LOG(g_browserFrameChannel, orlisk::sev::warning)
            << L"BrowserFrame::CallUri: not a SIP address: " << e.what();
        return false;
    }
    const std::string& scheme = target.uri().scheme();
    if ((scheme != "sip" && scheme != "sips") || target.uri().host().empty()) {
        ORLISK_LOG(g_browserFrameChannel, orlisk::sev::warning)
            << L"BrowserFrame::CallUri: not a SIP address";
        return false;
    }
    IGuiServices* services = GetGuiServices();
    mdl::ILocalCallManager* calls = services ? services->GetLocalCallManager() : nullptr;
    if (calls == nullptr) {
        ORLISK_LOG(g_browserFrameChannel, orlisk::sev::warning)
            << L"BrowserFrame::CallUri: no account places calls";
        return false;
    }
    return calls->CreateOutgoing(target, true) != nullptr;
}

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
