#include "browser/servicesbrowser.h"

#include <stdexcept>

#include <wx/frame.h>

#include "browser/browserframeimpl.h"
#include "orliskutils/logstatement.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

namespace {

orlisk::LogChannel g_servicesBrowserChannel(L"gui");

}  // namespace

ServicesBrowser::ServicesBrowser(Services services) : services_(std::move(services)) {}

ServicesBrowser::~ServicesBrowser() {
    // Taken out first: a frame that closes at once must not reach the map.
    std::map<std::wstring, Entry> frames;
    frames.swap(frames_);
    for (auto& [url, entry] : frames) {
        entry.closed.reset();
        entry.frame->Close(false);
    }
}

BrowserFrameImpl* ServicesBrowser::FindFrame(const std::wstring& url) const {
    const auto found = frames_.find(url);
    return found == frames_.end() ? nullptr : found->second.frame;
}

void ServicesBrowser::OpenServiceUrl(const std::wstring& title, const std::wstring& url) {
    if (BrowserFrameImpl* open = FindFrame(url)) {
        open->Raise();
        return;
    }
    wxWindow* parent = services_.parent ? services_.parent() : nullptr;
    auto* frame = new BrowserFrameImpl(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                                       wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER,
                                       "browserframe");
    frame->SetSize(kWidth, kHeight);
    frame->CentreOnScreen();
    try {
        frame->SetIcons(GetResourceLoader().GetIconBundle(L"App.ico", wxBITMAP_TYPE_ICO));
    } catch (const std::invalid_argument&) {
        ORLISK_LOG(g_servicesBrowserChannel, orlisk::sev::error)
            << L"gui::ServicesBrowser LoadIcon failed";
    }
    frame->CreateMenuBar();
    if (services_.credentials) {
        const auto [userName, password] = services_.credentials();
        frame->SetCredentials(userName, password);
    }
    frame->SetTitle(title);
    frame->LoadUrl(url);
    frame->Show();
    frame->Raise();
    frames_[url] = Entry{
        frame, std::make_shared<boost::signals2::scoped_connection>(
                   frame->ConnectClosed([this](BrowserFrame* closed) { OnFrameClosed(closed); }))};
}

void ServicesBrowser::OnFrameClosed(BrowserFrame* frame) {
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
        if (it->second.frame != frame) continue;
        frames_.erase(it);
        return;
    }
}

}  // namespace gui
