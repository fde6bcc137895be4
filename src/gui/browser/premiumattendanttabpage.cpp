#include "browser/premiumattendanttabpage.h"

#include <wx/intl.h>

namespace gui {

PremiumAttendantTabPage::PremiumAttendantTabPage(TabControl* parent, const std::wstring& url)
    : WidgetTabPage(parent, L"chat_tab.png", L"log_tab.png", url, L"PREMIUMATTENDANT_TAB_PAGE") {
    WidgetTabPage::OnTitleChanged(wxGetTranslation(L"Premium Attendant").ToStdWstring());
}

PremiumAttendantTabPage::~PremiumAttendantTabPage() = default;

}  // namespace gui
