#pragma once

#include <functional>
#include <string>

#include <boost/weak_ptr.hpp>

#include "browser/widgetpanel.h"
#include "presence/zirudermanager.h"

namespace mdl {
class IAlertHandler;
namespace moxtra {
class IMoxtra;
}
}  // namespace mdl

namespace gui {

// What the web tabs reach of the application beyond the view's services. GUI thread.
struct WidgetTabServices {
    // The account's collaboration credentials; null while no account runs.
    std::function<mdl::moxtra::IMoxtra*()> collaboration;
    // A key of the application settings ("appsettings.dat"); "" when it is not set.
    std::function<std::wstring(const std::wstring& key)> appSetting;
    // The user's sounds and the main window's attention; null for none.
    std::function<mdl::IAlertHandler*()> alerts;
    // Where the tabs' status cards go.
    boost::weak_ptr<mdl::IZiruDerManager> cards = mdl::ZiruDerManager::OfApplication();
    // Tells the local web server the script library its collaboration pages may load; empty
    // where no local server serves them.
    std::function<void(const std::wstring& url)> collaborationLibrary;
    // Makes each tab's window; empty for the embedded browser.
    WidgetPanel::WindowFactory windowFactory;
};

}  // namespace gui
