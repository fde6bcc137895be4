#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "views/abstractview.h"
#include "views/viewparts.h"

namespace gui {

class AbstractPanel;
class QueueInfoPanel;
class TabPage;

// The ordinary main window: one column of the ACD queues (when the user asks for them), the status
// and dial panels, the notebook of the
// contacts, calls and log pages, and the audio controls, each as far as its subsystem runs in the
// program. The pages come from makers filled in at start-up, one per slot; the notebook keeps the
// slots' order and a slot without a maker has no page. While calls exist the notebook shows the
// Calls page and goes back to the page it left when the last one ends. GUI thread only.
class StandardView final : public AbstractView {
public:
    enum class Slot { Contacts, Calls, Log };
    // Makes the page of a slot in the view's notebook (the page adds itself to it).
    using PageMaker = std::function<TabPage*(AbstractView& view, TabControl& tabs)>;
    // The search-or-dial field above the notebook, the audio controls below it, and the call list
    // of the views that show it beside the notebook.
    enum class Strip { Dial, Audio, CallList };
    // Makes a strip as a child of `parent`; the view adds it to the parent's sizer unless it
    // has placed itself.
    using StripMaker = std::function<wxWindow*(AbstractView& view, AbstractPanel& parent)>;

    explicit StandardView(wxWindow* parent = nullptr);
    ~StandardView() override;

    // The maker of a slot for every view built later; an empty one removes it.
    static void SetPageMaker(Slot slot, PageMaker maker);
    static void SetStripMaker(Strip strip, StripMaker maker);
    // The strip made for another view (the ACD bar's audio controls); null without a maker.
    static wxWindow* MakeStrip(Strip strip, AbstractView& view, AbstractPanel& parent);
    // The page of a slot made in another view's notebook; null without a maker.
    static TabPage* MakePage(Slot slot, AbstractView& view, TabControl& tabs);

    void BuildLayout() override;
    // The build of a second window beside another main view: only the search-or-dial field and
    // the notebook, without menus, toolbar, queues, status cards or audio controls.
    void BuildSecondWindow();
    // Gives the view a focus owner once shown, unless a window of the program already has one.
    bool Show(bool show = true) override;
    std::wstring GetViewName() const override { return L"Standard"; }
    TabControl* GetTabControl() override { return tabs_; }
    void ClearDialField() override { parts_.ClearDialField(); }
    void FocusDialField() override;
    std::shared_ptr<mdl::ILocalCallChannel> GetSelectedLocalCall() override {
        return parts_.GetSelectedLocalCall();
    }
    std::shared_ptr<mdl::ILocalCallChannel> GetCurrentLocalCall() override {
        return parts_.GetCurrentLocalCall();
    }
    std::weak_ptr<mdl::Contact> GetCurrentContact() override { return parts_.GetCurrentContact(); }
    std::weak_ptr<mdl::Contact> GetSelectedContact() override {
        return parts_.GetSelectedContact();
    }
    void RefreshContactRows() override { parts_.RefreshContactRows(); }
    // The log page shows the missed calls, when the view has one.
    void ShowMissedCalls() override;
    // The history page, when the log slot holds one, shows the inbox.
    void ShowHistoryPage() override;
    void CheckViewMenuItem() override;

    QueueInfoPanel* GetQueuePanel() const { return queuePanel_; }
    // The page of the slot, or null when the slot has no maker.
    TabPage* GetPage(Slot slot) const { return pages_[static_cast<size_t>(slot)]; }
    // The strip, or null when it has no maker.
    wxWindow* GetStrip(Strip strip) const { return strips_[static_cast<size_t>(strip)]; }

private:
    void SelectSlot(Slot slot);
    // The notebook's own turn to a slot as calls start and end: a control the user holds
    // outside the page shown keeps the focus (TabControl::SwitchToPage).
    void SwitchToSlot(Slot slot);
    // The slot whose page is selected; none when no page is.
    std::optional<Slot> SelectedSlot() const;
    void OnCallCreated();
    void OnCallTerminated(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    void ReturnFromCallsTab();
    void OnShowQueueSettingChanged();
    void OnActivated(wxActivateEvent& event);
    void TakeInitialFocus();
    void AddStrip(Strip strip);
    void BuildNotebook();

    QueueInfoPanel* queuePanel_ = nullptr;
    IViewServices::Connection queueSetting_;
    ViewParts parts_;
    TabControl* tabs_ = nullptr;
    std::array<TabPage*, 3> pages_{};
    std::array<wxWindow*, 3> strips_{};
    std::array<boost::signals2::scoped_connection, 3> requests_;
    std::vector<IViewServices::Connection> callWatch_;
    bool switchedToCalls_ = false;
    // Whether the view has chosen its first focus owner.
    bool focusChosen_ = false;
    // Where the notebook goes back to when the last call ends.
    std::optional<Slot> returnTo_;
};

}  // namespace gui
