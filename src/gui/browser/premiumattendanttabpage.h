#pragma once

#include <string>

#include "browser/widgettabpage.h"

namespace gui {

// The premium attendant's web page, first in its view's notebook. The tab keeps the label
// "Premium Attendant" whatever title the page reports. GUI thread only.
class PremiumAttendantTabPage final : public WidgetTabPage {
public:
    PremiumAttendantTabPage(TabControl* parent, const std::wstring& url);
    ~PremiumAttendantTabPage() override;

    void OnTitleChanged(const std::wstring&) override {}
};

}  // namespace gui
