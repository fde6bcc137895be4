/*
 * Runs at most one modeless Options dialog, with open_ as the shared record of which one it is.
 * The constructor builds four pages on the dialog's own copy of the services; OnOK gathers their
 * pairs into a change set and applies the settings that live outside it. OnOK and OnCancel clear
 * open_ before asking for destruction, so a new dialog can be opened while the old one is still
 * going. The ringtone is settled separately, by CommitRingtone or DiscardRingtone.
 */
#include "preferences/preferencedialog.h"

#include <wx/intl.h>

#include "desktop/autostartexception.h"
#include "desktop/autostartmanager.h"
#include "desktop/calltomanager.h"
#include "engine/contacts/contactsearch.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/settingschangeset.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "preferences/advancedsettings.h"
#include "preferences/audiosettings.h"
#include "preferences/generalsettings.h"
#include "preferences/serversettings.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/guiservices.h"
#include "toolkit/icheckbox.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/messagedialog.h"

namespace gui {

namespace {
orlisk::LogChannel g_preferencesChannel(L"unknown");
}  // namespace

// Set by OpenOrRaise. The destructor clears it too, for a dialog that goes without OK or Cancel,
// such as with its parent.
PreferenceDialog* PreferenceDialog::open_ = nullptr;

wxBEGIN_EVENT_TABLE(PreferenceDialog, wxOutbarDialog)
    EVT_BUTTON(wxID_OK, PreferenceDialog::OnOK)
    EVT_BUTTON(wxID_CANCEL, PreferenceDialog::OnCancel)
    EVT_BUTTON(wxID_APPLY, PreferenceDialog::OnApply)
wxEND_EVENT_TABLE()

namespace {
void PutInto(mdl::SettingsChangeSet& batch, const SettingsPairs& pairs) {
    for (const auto& [key, value] : pairs) batch.SetString(key, value);
}

// Takes the first pair with this key and reads "1" as true, other text as false. Without such a
// pair it returns false and leaves value untouched, so the result must be tested before value is
// used.
bool ValueOf(const SettingsPairs& pairs, const wchar_t* key, bool& value) {
    for (const auto& [name, text] : pairs) {
        if (name == key) {
            value = text == L"1";
            return true;
        }
    }
    return false;
}

}  // namespace

void PreferenceDialog::OpenOrRaise(wxWindow* parent, const PreferenceServices& services) {
    if (open_ == nullptr) open_ = new PreferenceDialog(parent, services);
    open_->Raise();
    CentreOnActiveDisplay(open_);
    open_->Show();
}

PreferenceDialog::PreferenceDialog(wxWindow* parent, const PreferenceServices& services)
    : wxOutbarDialog(parent, wxID_ANY, _("Options"),
                     wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDEFAULT_DIALOG_STYLE, 0, 0),
      services_(services),
      parent_(parent) {
    IResourceLoader2& loader = GetResourceLoader();
    const auto add = [this, &loader](const wchar_t* image, const wxString& label,
                                     wxOutbarPanel* page, const wxString& headline) {
        AddPage(loader.GetBitmap(image, wxBITMAP_TYPE_PNG), label, page, &headline);
    };
    // The pages get services_, the member copy, not the constructor's argument: ServerSettings
    // keeps a reference, which has to stay valid as long as the page does.
    server_ = new ServerSettings(this, wxID_ANY, services_);
    add(L"settings-profile.png", _("Account"), server_, _("Account"));
    audio_ = new AudioSettings(this, wxID_ANY, services_);
    add(L"sound.png", _("Audio"), audio_, _("Audio Profile Settings"));
    general_ = new GeneralSettings(this, wxID_ANY, services_);
    add(L"general.png", _("General"), general_, _("General Settings"));
    advanced_ = new AdvancedSettings(this, wxID_ANY, services_);
    add(L"advanced.png", _("Advanced"), advanced_, _("Advanced Settings"));
    // The height follows the Advanced page, which must exist by now: a content height of 400 gives
    // a dialog 620 high.
    SetSize(wxSize(730, advanced_->GetContentHeight() + 220));
    SelectPageByLabel(_("Account"));
}

PreferenceDialog::~PreferenceDialog() {
    // A newer dialog may have taken the place by the time this one is deleted; the comparison
    // keeps its pointer from being erased.
    if (open_ == this) open_ = nullptr;
}

void PreferenceDialog::OnOK(wxCommandEvent&) {
    open_ = nullptr;
    mdl::IAppSettingsManager& store = *services_.settings;
    // Written when this handler returns, after the notices and the dialog's destruction request.
    mdl::SettingsChangeSet batch(store, 1);
    PutInto(batch, server_->CollectSettings());
    PutInto(batch, audio_->CollectSettings());
    const SettingsPairs advanced = advanced_->CollectSettings();
    PutInto(batch, advanced);
    const bool restart = NeedsRestart(advanced);
    try {
        // An empty factory and a null manager are both skipped. A failure is only logged, so the
        // remaining steps of OK still run.
        if (auto autoStart = services_.makeAutoStart ? services_.makeAutoStart() : nullptr)
            autoStart->SetAutoStart(general_->GetAutoStartBox()->GetValue());
    } catch (const AutoStartException& e) {
        ORLISK_LOG(g_preferencesChannel, orlisk::sev::message)
            << L"PreferenceDialog::OnOK: Can't SetAutoStart: " << e.what();
    }
    std::wstring sourceName;
    if (ApplyContactSource(sourceName)) {
        wxString text = _("The settings will take effect the next time you start %1%");
        text.Replace("%1%", sourceName);
        Notice(text);
    }
    try {
        if (auto callTo = services_.makeCallTo ? services_.makeCallTo() : nullptr) {
            // xdg-mime takes a moment.
            wxBusyCursor busy;
            callTo->Register(advanced_->HandlesLinks());
        }
    } catch (const AutoStartException& e) {
        ORLISK_LOG(g_preferencesChannel, orlisk::sev::message)
            << L"PreferenceDialog::OnOK: Can't set the link handling: " << e.what();
    }
    PutInto(batch, general_->CollectSettings());
    if (restart) {
        wxString text = _("The settings will take effect the next time you restart %1%");
        text.Replace("%1%", services_.applicationName);
        Notice(text);
    }
    audio_->CommitRingtone();
    Destroy();
}

void PreferenceDialog::OnCancel(wxCommandEvent&) {
    open_ = nullptr;
    audio_->DiscardRingtone();
    Destroy();
}

void PreferenceDialog::OnApply(wxCommandEvent&) {}

// Compares the toggles collected from the Advanced page with the state the store reports now. If
// the page hands over "1" for call control while the store reports it off, the answer is true. A
// key the page did not supply counts as no change, and without remote settings or the "cti"
// feature the answer is false.
bool PreferenceDialog::NeedsRestart(const SettingsPairs& advanced) const {
    const auto remote = services_.remoteSettings ? services_.remoteSettings() : nullptr;
    if (!remote || !remote->IsFeatureEnabled(L"cti")) return false;
    bool wanted = false;
    if (ValueOf(advanced, L"/general/enable-call-control_upon_restart", wanted) &&
        wanted != services_.settings->IsCallControlEnabled())
        return true;
    return ValueOf(advanced, L"/general/enable-kolvex-preview_upon_restart", wanted) &&
           wanted != services_.settings->IsKolvexPreviewEnabled();
}

bool PreferenceDialog::ApplyContactSource(std::wstring& sourceName) {
    // The box is missing while the mail client's add-in cannot be reached, which here means
    // while the mail client is not running: the integration chosen earlier then stays as it is.
    const ICheckBox* box = general_->GetIntegrateBox();
    if (box == nullptr || !services_.makeContactSearch) return false;
    const std::unique_ptr<mdl::ContactSearch> search = services_.makeContactSearch();
    if (!search) return false;
    // The old state has to be read before SetSourceEnabled replaces it, or the two could not be
    // compared.
    const bool before = search->IsSourceEnabled();
    const bool after = box->GetValue();
    search->SetSourceEnabled(after);
    sourceName = search->GetSourceName();
    return before != after;
}

// The notice hangs on parent_ rather than on this dialog, so that destroying the dialog at the end
// of OnOK does not take the notice with it.
void PreferenceDialog::Notice(const wxString& text) {
    new MessageDialog(parent_, _("About your settings"), text, wxOK, wxART_INFORMATION);
}

}  // namespace gui
