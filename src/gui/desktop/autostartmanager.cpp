#include "gui/desktop/autostartmanager.h"

#include "gui/desktop/autostartmanagerimpl.h"
#include "gui/desktop/desktopentry.h"

std::unique_ptr<AutoStartManager> AutoStartManager::Create() {
    return std::make_unique<AutoStartManagerImpl>(gui::DesktopEntry::CurrentExecutable());
}
