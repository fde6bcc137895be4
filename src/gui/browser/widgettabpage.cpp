#include "browser/widgettabpage.h"

#include <algorithm>
#include <utility>

#include <wx/intl.h>

#include "browser/cefappimpl.h"
#include "browser/cefbrowserpanel.h"
#include "browser/cefwidgetwindow.h"
#include "engine/core/iremotesettings.h"
#include "orliskutils/urlescape.h"
#include "platform/asyncexec.h"
#include "platform/timezones.h"
#include "toolkit/guiservices.h"
#include "views/tabcontrol.h"

namespace gui {

namespace {

std::wstring Escaped(const std::wstring& text) { return orlisk::UrlEscape(text, true); }

}  // namespace

WidgetTabPage::WidgetTabPage(TabControl* parent, const std::wstring& normalImage,
                             const std::wstring& selectedImage, const std::wstring& url,
                             const std::wstring& pageName,
                             const WidgetPanel::WindowFactory& windowFactory)
    : TabPage(parent, wxGetTranslation(L"Loading...").ToStdWstring(), wxVERTICAL, pageName,
              normalImage, selectedImage, wxBITMAP_TYPE_PNG) {
    // The panel is a child window of this page and goes with it, so panel_ is not deleted here.
    panel_ = new WidgetPanel(this, url, windowFactory);
    mainSizer_->Add(panel_, 1, wxEXPAND);
    loadStarted_ = panel_->ConnectLoadStarted([this] { started_ = true; });
    loadFinished_ = panel_->ConnectLoadFinished([this] { OnLoadFinished(); });
    loadFailed_ = panel_->ConnectLoadFailed(
        [this](int code, const std::wstring& message) { OnLoadFailed(code, message); });
    titleChanged_ =
        panel_->ConnectTitleChanged([this](const std::wstring& title) { OnTitleChanged(title); });
}

WidgetTabPage::~WidgetTabPage() {
    // The callbacks capture this, so the timer and the connections go before the members they
    // touch.
    reloadTimer_.reset();
    loadStarted_.reset();
    loadFinished_.reset();
    loadFailed_.reset();
    titleChanged_.reset();
}

void WidgetTabPage::SetUrl(const std::wstring& url) {
    standIn_ = false;
    Load(url);
}

void WidgetTabPage::ShowStandIn(const std::wstring& url) {
    standIn_ = true;
    Load(url);
}

void WidgetTabPage::Load(const std::wstring& url) {
    // Both flags are set before the panel is asked, so a start signal raised inside SetUrl is not
    // overwritten afterwards.
    loading_ = true;
    started_ = false;
    panel_->SetUrl(url);
}

void WidgetTabPage::ExecuteScript(const std::wstring& script) {
    if (!loading_ && !standIn_ && loadingCount_ == 0) {
        panel_->ExecuteScript(script);
        return;
    }
    // Scripts are compared by their full text and keep their first place: asking for a, b, a runs
    // a and then b.
    if (std::find(waitingScripts_.begin(), waitingScripts_.end(), script) == waitingScripts_.end())
        waitingScripts_.push_back(script);
}

void WidgetTabPage::RunWaitingScripts() {
    // The queue is emptied before the first script runs, so a script queued meanwhile lands in the
    // new vector and does not disturb this loop.
    for (const std::wstring& script : std::exchange(waitingScripts_, {}))
        panel_->ExecuteScript(script);
}

WidgetWindow::Connection WidgetTabPage::ConnectPageRequest(
    const WidgetWindow::PageRequestSignal::slot_type& slot) {
    return panel_->ConnectPageRequest(slot);
}

void WidgetTabPage::OnPageSelected() {
    panel_->Activate();
    TabPage::OnPageSelected();
}

void WidgetTabPage::OnPageDeselected() {
    panel_->Deactivate();
    TabPage::OnPageDeselected();
}

// If address A fails, A is remembered, the count becomes 1 and the loading page is loaded. If the
// reload of A fails too, the panel's address equals A, so the count becomes 2 and a new loading
// page is loaded. If the loading page itself fails, the address differs from A: the count still
// rises, but only the timer is armed.
void WidgetTabPage::OnLoadFailed(int code, const std::wstring& message) {
    // While a loading page is shown its own failures keep the address that failed first, and
    // load no other loading page: with the local server down that would fail again at once, in
    // a loop that never rests. The reload below still comes.
    const bool loadingPageFailed = loadingCount_ > 0 && panel_->GetUrl() != rememberedUrl_;
    if (loadingCount_ == 0) rememberedUrl_ = panel_->GetUrl();
    // Raised before BuildLoadingUrl, which reads both the count and the remembered address.
    ++loadingCount_;
    // A title heard from the attempt that just failed must not show later.
    titleWhileRecovering_.clear();
    if (!loadingPageFailed) Load(BuildLoadingUrl(code, message));
    // Each failure drops the pending timer, so the wait counts from the latest one.
    reloadTimer_.reset();
    reloadTimer_ = std::make_unique<mdl::AsyncExec>([this] { OnReloadTimer(); }, kReloadMs, true);
}

void WidgetTabPage::OnReloadTimer() { Load(rememberedUrl_); }

void WidgetTabPage::OnLoadFinished() {
    // A finish heard before the load asked last started is an earlier load's, which that one cut
    // short or which ended while it was being asked.
    if (started_) loading_ = false;
    // A finish of the loading page has another address, so it leaves the count and the remembered
    // address alone and the recovery goes on.
    if (loadingCount_ >= 1 && panel_->GetUrl() == rememberedUrl_) {
        loadingCount_ = 0;
        rememberedUrl_.clear();
        // The page that came back may have named itself before its load finished.
        if (!titleWhileRecovering_.empty()) ShowTitle(std::exchange(titleWhileRecovering_, {}));
    }
    Layout();
    // Same conditions as in ExecuteScript. A finished loading page clears loading_ but leaves the
    // count at 1 or more, so the queue stays.
    if (!loading_ && !standIn_ && loadingCount_ == 0) RunWaitingScripts();
}

void WidgetTabPage::OnTitleChanged(const std::wstring& title) {
    if (title.starts_with(L"https://") || title.starts_with(L"http://") || title == L"about:blank")
        return;
    if (loadingCount_ >= 1) {
        // A loading page's title never shows; the failed page's own, reloading, waits for its load.
        if (panel_->GetUrl() == rememberedUrl_) titleWhileRecovering_ = title;
        return;
    }
    ShowTitle(title);
}

void WidgetTabPage::ShowTitle(const std::wstring& title) {
    auto* tabs = dynamic_cast<TabControl*>(GetParent());
    if (tabs == nullptr || tabs->GetPageCount() == 0) return;
    const size_t index = tabs->IndexOfPage(this);
    // An index of -1 means the control does not hold this page, and then no label is changed.
    if (index != static_cast<size_t>(-1)) tabs->SetPageText(index, title);
}

// Language "de" and country "AT" give the locale "de-AT", no country gives "de", and without
// services or remote settings the value is empty.
std::wstring WidgetTabPage::BuildLoadingUrl(int code, const std::wstring& message) const {
    std::wstring locale;
    if (IGuiServices* services = GetGuiServices()) {
        if (const mdl::IRemoteSettings* remote = services->GetRemoteSettings()) {
            locale = remote->GetLanguage();
            if (const std::wstring country = remote->GetCountry(); !country.empty())
                locale += L"-" + country;
        }
    }
    // The count already includes the current failure, so failures 1 to 4 in a row send spinner=1
    // and the fifth sends spinner=0.
    const int port = InitializeCef()->GetBridgeSettings().localApiPort;
    return L"http://127.0.0.1:" + std::to_wstring(port) + L"/loading.html?message=" +
           Escaped(message) + L"&status=" + std::to_wstring(code) + L"&locale=" + Escaped(locale) +
           L"&timezone=" + Escaped(GetLocalTimeZoneId()) + L"&spinner=" +
           (loadingCount_ <= kSpinnerPages ? L"1" : L"0") + L"&href=" + Escaped(rememberedUrl_);
}

wxWebView* WidgetTabPage::GetWebView() const {
    // The cast gives null when the window factory made another kind of window.
    auto* window = dynamic_cast<CefWidgetWindow*>(panel_->GetWindow());
    return window != nullptr && window->GetPanel() != nullptr ? window->GetPanel()->GetView()
                                                              : nullptr;
}

}  // namespace gui
