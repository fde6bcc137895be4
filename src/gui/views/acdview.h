#pragma once

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "views/dockingframe.h"

class wxButton;
class wxMenu;

namespace mdl {
class IZiruDerManager;
}

namespace gui {

class ActiveCallPanel;
class QueueInfoPanel;
class StandardView;

// The call-centre agent's bar: the ACD queues, the status cards and the in-call panel, with
// "Help Me" (a call to the help number of the shown call, else to the agent's manager) and
// "Call..." (a second, standard window with the search field and the notebook). Docked at the
// top or the bottom of the screen, or an ordinary frame; the View menu's "Dock" submenu moves it.
// GUI thread only.
class AcdView final : public wxDockingFrame {
public:
    // `cards` holds the bar's status cards; none given: the application's registry.
    explicit AcdView(boost::weak_ptr<mdl::IZiruDerManager> cards = {});
    ~AcdView() override;

    void BuildLayout() override;
    std::wstring GetViewName() const override { return L"ACD"; }
    TabControl* GetTabControl() override;
    void CloseForExit() override;
    void ClearDialField() override {}
    void FocusDialField() override {}
    std::shared_ptr<mdl::ILocalCallChannel> GetSelectedLocalCall() override { return nullptr; }
    std::shared_ptr<mdl::ILocalCallChannel> GetCurrentLocalCall() override { return nullptr; }
    std::weak_ptr<mdl::Contact> GetCurrentContact() override { return {}; }
    std::weak_ptr<mdl::Contact> GetSelectedContact() override { return {}; }
    void RefreshContactRows() override;
    void ShowMissedCalls() override;
    void ShowHistoryPage() override;
    void GoToInputField() override;
    void GoToCalls() override;
    void GoToContacts() override;
    void RestoreState() override;
    void SaveState() override;
    void CheckViewMenuItem() override;
    void Dock(int edge) override;

    // Raises the second window, or opens one.
    StandardView* OpenStandardWindow();
    // The second window; null while none is open.
    StandardView* GetStandardWindow() const { return standard_; }
    ActiveCallPanel* GetActiveCallPanel() const { return callPanel_; }
    QueueInfoPanel* GetQueuePanel() const { return queuePanel_; }
    wxButton* GetHelpButton() const { return helpMe_; }
    // Calls the help number, or posts the "No Help number available" card.
    void OnHelpMe();

private:
    void OnAccountEvent(int type);
    void OnDockCommand(wxCommandEvent& event);
    void OnHelpMeButton(wxCommandEvent& event);
    void OnCallButton(wxCommandEvent& event);
    void OnMaximize(wxMaximizeEvent& event);

    boost::weak_ptr<mdl::IZiruDerManager> cards_;
    wxMenu* dockMenu_ = nullptr;
    wxButton* helpMe_ = nullptr;
    StandardView* standard_ = nullptr;
    std::wstring managerNumber_;
    std::shared_ptr<boost::signals2::scoped_connection> accountEvents_;
    boost::signals2::scoped_connection helpAvailable_;
    boost::signals2::scoped_connection standardClosing_;
    ActiveCallPanel* callPanel_ = nullptr;
    QueueInfoPanel* queuePanel_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
