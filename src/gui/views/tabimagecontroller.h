#pragma once

#include <memory>

#include <boost/enable_shared_from_this.hpp>

namespace mdl {
class AsyncExec;
}

namespace gui {

class ITabControlImageList;
class TabPage;

// Paints one page's tab image: selected or normal, and the blink that draws attention to the
// tab until the page is selected. Held by its page; GUI thread.
class TabImageController : public boost::enable_shared_from_this<TabImageController> {
public:
    TabImageController(TabPage* page, ITabControlImageList* images);
    virtual ~TabImageController();

    // Blinks every 500 ms, the first tick with the selected image; nothing while blinking.
    void StartFlashing();
    // Ends the blink and leaves the selected image on the tab.
    void StopFlashing();
    void Toggle();
    bool IsFlashing() const { return timer_ != nullptr; }
    // Puts the page's selected or normal image on its tab; nothing for a key without images.
    void ShowImage(bool selected);

private:
    TabPage* page_;
    ITabControlImageList* images_;
    std::unique_ptr<mdl::AsyncExec> timer_;
    bool phase_ = false;
};

}  // namespace gui
