#include "history/commhistorylogtabpage.h"

#include <utility>

#include <wx/intl.h>
#include <boost/algorithm/string/trim.hpp>

#include "calls/icallmanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/addressutils.h"
#include "history/commhistorypanel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/validators.h"
#include "sipstack/message/parseexception.h"

namespace gui {

namespace {

orlisk::LogChannel g_historyTabChannel(L"gui");

}  // namespace

CommHistoryLogTabPage::CommHistoryLogTabPage(TabControl* tabs, const HistoryServices& services,
                                             CommHistoryListWindow::RowMaker makeRow)
    : TabPage(tabs, _("Log").ToStdWstring(), wxVERTICAL, L"COMM_HIST_LOG_TAB", L"log_tab.png",
              L"log_tab.png", wxBITMAP_TYPE_PNG),
      services_(services) {
    panel_ = new CommHistoryPanel(this, services_, std::move(makeRow));
}

CommHistoryLogTabPage::~CommHistoryLogTabPage() = default;

// The list stands in for the base's selection handling.
void CommHistoryLogTabPage::OnPageSelected() { panel_->StartList(); }

void CommHistoryLogTabPage::OnPageDeselected() {
    panel_->StopList();
    TabPage::OnPageDeselected();
}

bool CommHistoryLogTabPage::CanActOnText(const std::wstring& text) {
    return orlisk::IsValidPhoneNumber(text);
}

bool CommHistoryLogTabPage::ActOnEnteredText(const std::wstring& text) {
    if (!orlisk::IsValidPhoneNumber(text)) return false;
    if (services_.account == nullptr || services_.calls == nullptr) {
        ORLISK_LOG(g_historyTabChannel, orlisk::sev::info)
            << L"CommHistoryLogTabPage: no account to call from";
        return false;
    }
    sip::NameAddr target;
    try {
        mdl::NormalizeContactUri(*services_.account, boost::trim_copy(text), target);
    } catch (const sip::ParseException& error) {
        ORLISK_LOG(g_historyTabChannel, orlisk::sev::info)
            << L"CommHistoryLogTabPage: cannot call " << text << L": "
            << orlisk::Utf8ToWideString(error.what());
        return false;
    }
    services_.calls->CallAddress(target);
    return true;
}

// The list takes the focus instead of the contacts the base would focus.
void CommHistoryLogTabPage::RequestContentFocus() { panel_->FocusList(); }

}  // namespace gui
