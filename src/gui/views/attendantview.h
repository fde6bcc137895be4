#pragma once

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "views/abstractview.h"
#include "views/viewparts.h"

namespace mdl {
class IZiruDerManager;
}

namespace gui {

class AttendantViewTabPanel;
class MenuKeyboardHelper;
class SplitterWindow;

// The switchboard operator's window: the ACD queues and status cards along the top, the call list
// on the left of a splitter and, on its right, the search-or-dial field above the notebook of the
// contacts and history pages; the audio controls along the bottom. It has the Attendant menu and
// owns the transfers it commands. The call list, the field, the pages and the audio controls come
// from the standard view's makers; one without a maker is absent. GUI thread only.
class AttendantView final : public AbstractView {
public:
    // `cards` holds the view's status cards; none given: the application's registry.
    explicit AttendantView(boost::weak_ptr<mdl::IZiruDerManager> cards = {});
    ~AttendantView() override;

    void BuildLayout() override;
    std::wstring GetViewName() const override { return L"Attendant"; }
    TabControl* GetTabControl() override;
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
    void OnRemoteSettingsUpdated() override;
    void ShowMissedCalls() override;
    void ShowHistoryPage() override;
    void CheckViewMenuItem() override;
    // The geometry, then the stored sash.
    void RestoreState() override;
    void SaveState() override;

    // -1 puts the sash at its default place.
    void SetSashPosition(int position);
    SplitterWindow* GetSplitter() const { return splitter_; }
    AttendantViewTabPanel* GetTabPanel() const { return tabPanel_; }

private:
    // Collaboration pages need the room of a wider window.
    void ApplyCollaborationWidth();

    boost::weak_ptr<mdl::IZiruDerManager> cards_;
    SplitterWindow* splitter_ = nullptr;
    wxWindow* dialField_ = nullptr;
    AttendantViewTabPanel* tabPanel_ = nullptr;
    ViewParts parts_;
    std::unique_ptr<MenuKeyboardHelper> transfers_;
    // The contact rows' call buttons follow the current call row.
    boost::signals2::scoped_connection callRow_;
};

}  // namespace gui
