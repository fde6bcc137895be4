#include "gui/desktop/calltomanager.h"

#include "gui/desktop/calltomanagerimpl.h"
#include "gui/desktop/desktopentry.h"

std::unique_ptr<CallToManager> CallToManager::Create() {
    return std::make_unique<CallToManagerImpl>(gui::DesktopEntry::CurrentExecutable());
}
