#pragma once

namespace gui {

// What drives one web tab of a view: started once its tab page is in place, stopped before the
// page goes. GUI thread.
class IWidgetTabPageManager {
public:
    virtual ~IWidgetTabPageManager() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

}  // namespace gui
