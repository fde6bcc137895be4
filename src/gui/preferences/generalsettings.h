#pragma once

#include <memory>

#include "preferences/preferenceservices.h"
#include "preferences/settingspairs.h"
#include "toolkit/outbarpanel.h"

class wxCommandEvent;

namespace gui {

class ICheckBox;

// The Options dialog's "General" page: start with the session, the contact list, answering, the
// mail client's contacts, pop-ups and the notifications of chat messages and remote calls. It
// stores nothing itself: the dialog collects its pairs at OK and reads the auto-start and
// integration boxes, which act outside the settings store. A child of the dialog; GUI thread.
class GeneralSettings : public wxOutbarPanel {
public:
    GeneralSettings(wxWindow* parent, wxWindowID id, const PreferenceServices& services);
    ~GeneralSettings() override;

    SettingsPairs CollectSettings() const;

    ICheckBox* GetAutoStartBox() const { return autoStart_; }
    // Null when the mail client's contacts cannot be used on this computer.
    ICheckBox* GetIntegrateBox() const { return integrate_; }

private:
    ICheckBox* AddBox(wxSizer* sizer, const wxString& label);
    void BuildNotifications(wxSizer* column);
    void OnAutoAnswerChanged(wxCommandEvent& event);
    void OnChatSoundChanged(wxCommandEvent& event);
    void OnRemoteCallsSoundChanged(wxCommandEvent& event);
    void OnKeyboardClicked(wxCommandEvent& event);

    const PreferenceServices& services_;
    std::unique_ptr<mdl::ContactSearch> contactSearch_;
    std::unique_ptr<AutoStartManager> autoStartManager_;
    ICheckBox* autoStart_ = nullptr;
    ICheckBox* compact_ = nullptr;
    ICheckBox* autoAnswer_ = nullptr;
    ICheckBox* integrate_ = nullptr;
    ICheckBox* popup_ = nullptr;
    ICheckBox* answerWithEnter_ = nullptr;
    ICheckBox* chatSound_ = nullptr;
    ICheckBox* chatSoundInCall_ = nullptr;
    ICheckBox* chatVisual_ = nullptr;
    ICheckBox* remoteSound_ = nullptr;
    ICheckBox* remoteSoundInCall_ = nullptr;
    ICheckBox* remoteVisual_ = nullptr;
};

}  // namespace gui
