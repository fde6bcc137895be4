#include "browser/kolvexmanager.h"

#include "views/iwidgettabmanager.h"

namespace gui {

KolvexManager::KolvexManager(IWidgetTabManager* owner, WidgetTabPage* page,
                             WidgetTabServices services)
    : CollaborationManager(owner, page, L"rooms.html", std::move(services)) {}

void KolvexManager::ActivateTab() {
    if (GetOwner() != nullptr) GetOwner()->ActivateTab(L"_MoxtraKolvex");
}

}  // namespace gui
