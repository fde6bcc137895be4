#pragma once

#include <memory>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/connection.hpp>

#include "browser/iwidgettabpagemanager.h"
#include "browser/widgetwindow.h"

namespace gui {

class IWidgetTabManager;
class TabPage;
class WidgetTabPage;

// Drives a plain web tab: of the requests its page sends through the bridge, a call to a SIP
// address is placed; the rest are left alone. Requests that are no JSON or name no event type
// are logged and dropped. GUI thread; the page outlives the manager or its Stop.
class WidgetTabPageManager : public IWidgetTabPageManager {
public:
    // `owner` made the page and finds the other web tabs; null where nothing else is asked.
    WidgetTabPageManager(IWidgetTabManager* owner, WidgetTabPage* page);
    ~WidgetTabPageManager() override;
    WidgetTabPageManager(const WidgetTabPageManager&) = delete;
    WidgetTabPageManager& operator=(const WidgetTabPageManager&) = delete;

    void Start() override;
    void Stop() override;
    // One request text of the page.
    virtual void OnCollaborationCallback(const std::wstring& request);
    // The page's tab was selected or left.
    virtual void OnTabPageSelectionChanged(TabPage* page, bool selected);

protected:
    virtual void DoHandleCallback(const std::wstring& type,
                                  const boost::property_tree::wptree& message);
    // Reads the request as JSON and hands it on by its event type; throws when it is no JSON
    // or names none.
    void Dispatch(const std::wstring& request);
    IWidgetTabManager* GetOwner() const { return owner_; }
    WidgetTabPage* GetPage() const { return page_; }

private:
    IWidgetTabManager* owner_;
    WidgetTabPage* page_;
    WidgetWindow::Connection pageRequest_;
    std::shared_ptr<boost::signals2::scoped_connection> selection_;
};

}  // namespace gui
