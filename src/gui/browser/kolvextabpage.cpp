#include "browser/kolvextabpage.h"

#include <wx/intl.h>

namespace gui {

KolvexTabPage::KolvexTabPage(TabControl* parent, const std::wstring& url,
                             const std::wstring& pageName,
                             const WidgetPanel::WindowFactory& windowFactory)
    : WidgetTabPage(parent, L"kolvex_inactive.png", L"kolvex_inactive.png", url, pageName,
                    windowFactory) {
    WidgetTabPage::OnTitleChanged(wxGetTranslation(L"Kolvex").ToStdWstring());
}

}  // namespace gui
