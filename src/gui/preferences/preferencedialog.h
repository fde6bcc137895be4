#pragma once

#include <string>

#include "preferences/preferenceservices.h"
#include "preferences/settingspairs.h"
#include "toolkit/outbardialog.h"

class wxCommandEvent;

namespace mdl {
class ISettingsManager;
}

namespace gui {

class AdvancedSettings;
class AudioSettings;
class GeneralSettings;
class ServerSettings;

// The Options dialog: the Account, Audio, General and Advanced pages in a page bar. Modeless and
// single: OpenOrRaise builds it or brings the open one forward. OK collects every page's pairs
// into one batch, applies start-up, the mail client's contacts and the link handling, tells
// which changes wait for a later start, and has the batch written once the dialog is going;
// Cancel, Escape and the close box store nothing. A child of the main window, which owns it
// through the toolkit; the services must outlive it. GUI thread.
class PreferenceDialog : public wxOutbarDialog {
public:
    // The device names to preselect for a profile ("Speaker" or "Headset"): the stored ones
    // present on this computer, "System default device" for the others.
    struct AudioDeviceNames {
        std::wstring input;
        std::wstring output;
        std::wstring ringer;
    };
    static AudioDeviceNames GetSelectedDeviceNames(const mdl::ISettingsManager& settings,
                                                   const std::wstring& profile);

    static void OpenOrRaise(wxWindow* parent, const PreferenceServices& services);
    // The open dialog; null when none is open.
    static PreferenceDialog* GetOpen() { return open_; }

    ~PreferenceDialog() override;
    PreferenceDialog(const PreferenceDialog&) = delete;
    PreferenceDialog& operator=(const PreferenceDialog&) = delete;

    ServerSettings* GetServerPage() const { return server_; }
    AudioSettings* GetAudioPage() const { return audio_; }
    GeneralSettings* GetGeneralPage() const { return general_; }
    AdvancedSettings* GetAdvancedPage() const { return advanced_; }

private:
    PreferenceDialog(wxWindow* parent, const PreferenceServices& services);

    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    bool NeedsRestart(const SettingsPairs& advanced) const;
    // Applies the integration box where the page shows one; true when its state changed.
    bool ApplyContactSource(std::wstring& sourceName);
    void Notice(const wxString& text);

    static PreferenceDialog* open_;

    // A copy: the dialog may outlive the services it was opened with.
    const PreferenceServices services_;
    wxWindow* parent_;
    ServerSettings* server_ = nullptr;
    AudioSettings* audio_ = nullptr;
    GeneralSettings* general_ = nullptr;
    AdvancedSettings* advanced_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
