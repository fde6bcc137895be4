#include "browser/widgetpanel.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include "browser/cefwidgetwindow.h"

namespace gui {

namespace {

template <typename Signal, typename Slot>
WidgetWindow::Connection Hold(Signal& signal, const Slot& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
}

}  // namespace

WidgetPanel::WidgetPanel(wxWindow* parent, const std::wstring& url, const WindowFactory& factory)
    : AbstractPanel(parent, nullptr, wxVERTICAL, wxBOTH), url_(url) {
    sizer_ = new wxBoxSizer(wxVERTICAL);
    window_ = factory ? factory(this)
                      : CreateWidgetWindow(this, wxID_ANY, wxGetTranslation(L"Loading..."),
                                           wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
                                           "WidgetWindow");
    if (window_ != nullptr) {
        windowStarted_ = window_->ConnectLoadStarted([this] { loadStarted_(); });
        windowFailed_ = window_->ConnectLoadFailed(
            [this](int code, const std::wstring& text) { loadFailed_(code, text); });
        windowFinished_ = window_->ConnectLoadFinished([this] { loadFinished_(); });
        // Each new page learns again whether its tab is the one shown.
        windowTitle_ = window_->ConnectTitleChanged([this](const std::wstring& title) {
            titleChanged_(title);
            if (window_ != nullptr) window_->SetEnabled(active_);
        });
        sizer_->Add(window_, 1, wxEXPAND);
        window_->LoadUrl(url_);
    }
    AddToMainSizer(sizer_, wxSizerFlags(1).Expand());
    SetAutoLayout(true);
    Layout();
}

WidgetPanel::~WidgetPanel() {
    windowStarted_.reset();
    windowFinished_.reset();
    windowFailed_.reset();
    windowTitle_.reset();
}

void WidgetPanel::SetUrl(const std::wstring& url) {
    url_ = url;
    if (window_ != nullptr) window_->LoadUrl(url_);
}

void WidgetPanel::Activate() {
    active_ = true;
    if (window_ != nullptr) window_->SetEnabled(true);
}

void WidgetPanel::Deactivate() {
    active_ = false;
    if (window_ != nullptr) window_->SetEnabled(false);
}

void WidgetPanel::ExecuteScript(const std::wstring& script) {
    if (window_ != nullptr) window_->ExecuteScript(script);
}

WidgetWindow::Connection WidgetPanel::ConnectPageRequest(
    const WidgetWindow::PageRequestSignal::slot_type& slot) {
    return window_ != nullptr ? window_->ConnectPageRequest(slot) : nullptr;
}

WidgetWindow::Connection WidgetPanel::ConnectLoadStarted(
    const WidgetWindow::LoadStartedSignal::slot_type& slot) {
    return Hold(loadStarted_, slot);
}

WidgetWindow::Connection WidgetPanel::ConnectLoadFinished(
    const WidgetWindow::LoadFinishedSignal::slot_type& slot) {
    return Hold(loadFinished_, slot);
}

WidgetWindow::Connection WidgetPanel::ConnectLoadFailed(
    const WidgetWindow::LoadFailedSignal::slot_type& slot) {
    return Hold(loadFailed_, slot);
}

WidgetWindow::Connection WidgetPanel::ConnectTitleChanged(
    const WidgetWindow::TitleChangedSignal::slot_type& slot) {
    return Hold(titleChanged_, slot);
}

}  // namespace gui
