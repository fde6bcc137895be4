#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

#include "browser/iwidgettabpagemanager.h"
#include "browser/widgetwindow.h"

namespace gui {

class WidgetTabPage;

// Drives a plain web tab: of the requests its page sends through the bridge, a call to a SIP
// address is placed; the rest are left alone. Requests that are no JSON or name no event type
// are logged and dropped. GUI thread; the page outlives the manager or its Stop.
class WidgetTabPageManager : public IWidgetTabPageManager {
public:
    explicit WidgetTabPageManager(WidgetTabPage* page);
    ~WidgetTabPageManager() override;
    WidgetTabPageManager(const WidgetTabPageManager&) = delete;
    WidgetTabPageManager& operator=(const WidgetTabPageManager&) = delete;

    void Start() override;
    void Stop() override;
    // One request text of the page.
    virtual void OnCollaborationCallback(const std::wstring& request);

protected:
    virtual void DoHandleCallback(const std::wstring& type,
                                  const boost::property_tree::wptree& message);
    WidgetTabPage* GetPage() const { return page_; }

private:
    WidgetTabPage* page_;
    WidgetWindow::Connection pageRequest_;
};

}  // namespace gui
