#pragma once

#include <memory>
#include <string>

#include "views/abstractview.h"
#include "views/viewparts.h"

namespace gui {

class PremiumAttendantViewTabPanel;
class QueueInfoPanel;

// The premium attendant's window: laid out as the standard view, but its notebook opens on the
// premium attendant's web page, where the calls are handled, followed by the contacts and history
// pages; a call brings the web page forward. No call list and no Attendant menu. GUI thread only.
class PremiumAttendantView final : public AbstractView {
public:
    PremiumAttendantView();
    ~PremiumAttendantView() override;

    void BuildLayout() override;
    std::wstring GetViewName() const override { return L"PremiumAttendant"; }
    TabControl* GetTabControl() override;
    void ClearDialField() override { parts_.ClearDialField(); }
    void FocusDialField() override;
    // The calls are handled on the web page: there is no call list to ask.
    std::shared_ptr<mdl::ILocalCallChannel> GetSelectedLocalCall() override { return nullptr; }
    std::shared_ptr<mdl::ILocalCallChannel> GetCurrentLocalCall() override { return nullptr; }
    std::weak_ptr<mdl::Contact> GetCurrentContact() override { return parts_.GetCurrentContact(); }
    std::weak_ptr<mdl::Contact> GetSelectedContact() override {
        return parts_.GetSelectedContact();
    }
    void RefreshContactRows() override { parts_.RefreshContactRows(); }
    void ShowMissedCalls() override;
    void ShowHistoryPage() override;
    void CheckViewMenuItem() override;

    QueueInfoPanel* GetQueuePanel() const { return queuePanel_; }

private:
    void OnShowQueueSettingChanged();

    QueueInfoPanel* queuePanel_ = nullptr;
    IViewServices::Connection queueSetting_;
    wxWindow* dialField_ = nullptr;
    PremiumAttendantViewTabPanel* tabPanel_ = nullptr;
    ViewParts parts_;
};

}  // namespace gui
