#include <wx/app.h>

#include "appservices/iappservices.h"

namespace mdl {

// Kept apart from the application object so that code below it can find the services without
// linking the whole shell.
IAppServices* GetAppServices() { return dynamic_cast<IAppServices*>(wxAppConsole::GetInstance()); }

}  // namespace mdl
