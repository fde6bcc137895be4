#pragma once

#include <string>

#include "browser/widgettabpage.h"

namespace gui {

// The Kolvex tab: the collaboration service's rooms page, whose caption stays "Kolvex" whatever
// title the page announces. GUI thread.
class KolvexTabPage : public WidgetTabPage {
public:
    KolvexTabPage(TabControl* parent, const std::wstring& url, const std::wstring& pageName,
                  const WidgetPanel::WindowFactory& windowFactory = {});

    void OnTitleChanged(const std::wstring&) override {}
};

}  // namespace gui
