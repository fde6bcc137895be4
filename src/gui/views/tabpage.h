#pragma once

#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <wx/panel.h>
#include <wx/sizer.h>

namespace gui {

class TabControl;
class TabImageController;

// One page of a main view's notebook: its tab label and images, and what it does when the
// notebook selects or leaves it. Adds itself to its tab control when made; a window of the
// notebook, destroyed by it. GUI thread.
class TabPage : public wxPanel {
public:
    using SelectionSignal = boost::signals2::signal<void(TabPage*, bool)>;

    TabPage(TabControl* parent, const std::wstring& title, int orientation,
            const std::wstring& imageKey, const std::wstring& normalImage,
            const std::wstring& selectedImage, int bitmapType);
    ~TabPage() override;

    // Runs `action` once, at the next time the page stops being the selected one.
    virtual void SetDeselectAction(boost::function<void()> action);
    virtual void OnPageSelected();
    virtual void OnPageDeselected();
    virtual void Search(const std::wstring& text);
    virtual bool ActOnEnteredText(const std::wstring& text);
    virtual bool CanActOnText(const std::wstring& text);
    // Asks the main view to focus the first contact row.
    virtual void RequestContentFocus();
    // The user asked to see the missed calls: a log page shows them; this selects the page.
    virtual void ShowMissedCalls();
    // The user asked for the inbox: a history page shows its messages; other pages have none.
    virtual void ShowInbox() {}
    // The slot gets (this page, whether it became the selected one).
    virtual boost::signals2::connection ConnectSelectionChanged(
        const SelectionSignal::slot_type& slot);

    boost::shared_ptr<TabImageController> GetImageController() const { return controller_; }
    const std::wstring& GetTitle() const { return title_; }
    const std::wstring& GetImageKey() const { return imageKey_; }
    const std::wstring& GetNormalImageName() const { return normalImage_; }
    const std::wstring& GetSelectedImageName() const { return selectedImage_; }
    int GetBitmapType() const { return bitmapType_; }

protected:
    // Makes this the notebook's selected page.
    void SelectInTabs();

    wxBoxSizer* mainSizer_;
    // For the derived pages' own listener.
    boost::signals2::scoped_connection connection_;

private:
    SelectionSignal selectionChanged_;
    std::wstring selectedImage_;
    std::wstring normalImage_;
    int bitmapType_;
    std::wstring title_;
    std::wstring imageKey_;
    boost::function<void()> deselectAction_;
    boost::shared_ptr<TabImageController> controller_;
};

}  // namespace gui
