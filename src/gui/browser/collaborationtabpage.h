#pragma once

#include <string>

#include "browser/widgettabpage.h"

namespace gui {

// The "Chats" tab: the collaboration service's page, whose caption stays "Chats" whatever title
// the page announces. GUI thread.
class CollaborationTabPage : public WidgetTabPage {
public:
    CollaborationTabPage(TabControl* parent, const std::wstring& url, const std::wstring& pageName,
                         const WidgetPanel::WindowFactory& windowFactory = {});

    void OnTitleChanged(const std::wstring&) override {}
};

}  // namespace gui
