#include "browser/collaborationtabpage.h"

#include <wx/intl.h>

namespace gui {

CollaborationTabPage::CollaborationTabPage(TabControl* parent, const std::wstring& url,
                                           const std::wstring& pageName,
                                           const WidgetPanel::WindowFactory& windowFactory)
    : WidgetTabPage(parent, L"chat_tab.png", L"chat_tab.png", url, pageName, windowFactory) {
    WidgetTabPage::OnTitleChanged(wxGetTranslation(L"Chats").ToStdWstring());
}

}  // namespace gui
