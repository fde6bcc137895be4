/*
 * Builds a page of check boxes from the settings store and, in CollectSettings, turns their states
 * back into pairs of key and text. The constructor fills the boxes, BuildNotifications adds the
 * grid of notification boxes, and the change handlers keep dependent boxes in step with the box
 * that governs them. Auto-start and contact integration take their state from helper objects made
 * by factories in the services, when those are present. The page keeps a reference to the
 * services, so they must outlive it.
 */
#include "preferences/generalsettings.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "desktop/autostartexception.h"
#include "desktop/autostartmanager.h"
#include "engine/contacts/contactsearch.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/icheckbox.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

orlisk::LogChannel g_generalChannel(L"unknown");
const wchar_t* const kTextColour = L"preference-dialog-static-text";

// The box must exist: the pointer is not checked. The integration box, which may be null, is
// therefore not passed here.
std::wstring Flag(const ICheckBox* box) { return box->GetValue() ? L"1" : L"0"; }

}  // namespace

GeneralSettings::GeneralSettings(wxWindow* parent, wxWindowID id,
                                 const PreferenceServices& services)
    : wxOutbarPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE),
      services_(services) {
    // Either factory may be empty. Its pointer then stays null, and the code below tests for that
    // before using it.
    if (services_.makeContactSearch) contactSearch_ = services_.makeContactSearch();
    if (services_.makeAutoStart) autoStartManager_ = services_.makeAutoStart();
    const mdl::IAppSettingsManager& store = *services_.settings;
    auto* column = new wxBoxSizer(wxVERTICAL);

    autoStart_ = AddBox(column, _("Automatically start when the computer starts"));
    // Without the desktop integration the stored wish is all there is to show.
    bool autoStarting = store.GetInt(L"/general/disabled-autostart", 1) == 0;
    // The manager's answer replaces the stored one. If it throws, the assignment does not happen,
    // so the box shows the stored value and the page still opens.
    try {
        if (autoStartManager_) autoStarting = autoStartManager_->IsAutoStarting();
    } catch (const AutoStartException& e) {
        ORLISK_LOG(g_generalChannel, orlisk::sev::message)
            << L"GeneralSettings::GeneralSettings: Can't read the start at log-in: " << e.what();
    }
    autoStart_->SetValue(autoStarting);
    compact_ = AddBox(column, _("Compact contact list"));
    // The value must be exactly 1 to tick the box; any other number counts as off.
    compact_->SetValue(store.GetInt(L"/general/compact-contact-list", 0) == 1);
    autoAnswer_ = AddBox(column, _("Automatically answer incoming calls"));
    autoAnswer_->SetValue(store.GetInt(L"/general/auto-answer", 0) == 1);
    autoAnswer_->Bind(wxEVT_CHECKBOX, &GeneralSettings::OnAutoAnswerChanged, this);
    // When the source is not available no box is made and integrate_ stays null, which callers of
    // GetIntegrateBox must expect.
    if (contactSearch_ && contactSearch_->IsSourceAvailable()) {
        wxString label = _("Integrate with %1%");
        // The name is put in after translation, so a translated label may place it anywhere in the
        // sentence.
        label.Replace("%1%", contactSearch_->GetSourceName());
        integrate_ = AddBox(column, label);
        integrate_->SetValue(contactSearch_->IsSourceEnabled());
    }
    popup_ = AddBox(column, _("Popup for incoming call"));
    popup_->SetValue(store.GetInt(L"/general/popup-incoming-call", 1) == 1);
    answerWithEnter_ = AddBox(column, _("Answer with Enter"));
    // Auto-answer rules out answering with Enter. The box is shown unticked whatever the store
    // says, so CollectSettings then reports "0" for it.
    if (autoAnswer_->GetValue()) {
        answerWithEnter_->SetValue(false);
        answerWithEnter_->Enable(false);
    } else {
        answerWithEnter_->SetValue(store.GetAnswerWithEnter());
    }
    BuildNotifications(column);

    column->AddSpacer(5);
    column->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    auto* keyboardRow = new wxBoxSizer(wxHORIZONTAL);
    auto* keyboardLabel = new wxStaticText(this, wxID_ANY, _("Configure keyboard bindings:"));
    keyboardLabel->SetForegroundColour(
        Palette::Current().Ink(kTextColour, *wxBLACK, keyboardLabel->GetBackgroundColour()));
    keyboardRow->Add(keyboardLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    auto* keyboard = new wxButton(this, wxID_ANY, _("Keyboard..."));
    // Without a callback for the binding editor the button stays visible but disabled.
    keyboard->Enable(static_cast<bool>(services_.editKeyboardBindings));
    keyboard->Bind(wxEVT_BUTTON, &GeneralSettings::OnKeyboardClicked, this);
    LabelAccessible(*keyboardLabel, *keyboard);
    keyboardRow->Add(keyboard, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(keyboardRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizerAndFit(column);
}

GeneralSettings::~GeneralSettings() = default;

// Creates a check box in the page's text colour. A null sizer means the caller places the box
// itself, as the notification grid does.
ICheckBox* GeneralSettings::AddBox(wxSizer* sizer, const wxString& label) {
    ICheckBox* box = ICheckBox::Create(this, wxID_ANY, label);
    box->SetForegroundColour(
        Palette::Current().Ink(kTextColour, *wxBLACK, box->GetBackgroundColour()));
    if (sizer != nullptr) sizer->Add(box, 0, wxALL, 3);
    return box;
}

void GeneralSettings::BuildNotifications(wxSizer* column) {
    const mdl::IAppSettingsManager& store = *services_.settings;
    auto* heading = new wxStaticText(this, wxID_ANY, _("Notifications"));
    heading->SetFont(heading->GetFont().Bold());
    heading->SetForegroundColour(
        Palette::Current().Ink(kTextColour, *wxBLACK, heading->GetBackgroundColour()));
    column->Add(heading, 0, wxLEFT | wxTOP, 5);
    column->AddSpacer(5);
    column->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

    // Four columns: the row's title and its three boxes. The gaps are 5 between rows and 10
    // between columns.
    auto* grid = new wxFlexGridSizer(4, 5, 10);
    // The box parameters are references to the member pointers, so each call both adds a row and
    // sets three members. Both calls must come before the code below that uses those members.
    const auto addRow = [this, grid](const wxString& title, ICheckBox*& sound,
                                     ICheckBox*& soundInCall, ICheckBox*& visual) {
        auto* label = new wxStaticText(this, wxID_ANY, title);
        label->SetForegroundColour(
            Palette::Current().Ink(kTextColour, *wxBLACK, label->GetBackgroundColour()));
        grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
        sound = AddBox(nullptr, _("Sound"));
        soundInCall = AddBox(nullptr, _("Sound while in call"));
        visual = AddBox(nullptr, _("Visual"));
        // The row's title tells one row's "Sound" from the other's.
        for (ICheckBox* box : {sound, soundInCall, visual}) {
            grid->Add(box);
            LabelAccessible(*label, box->GetControl());
        }
    };
    addRow(_("Chat messages"), chatSound_, chatSoundInCall_, chatVisual_);
    addRow(_("Remote calls"), remoteSound_, remoteSoundInCall_, remoteVisual_);
    // With nothing stored, the chat boxes start ticked and the remote call boxes start unticked.
    chatSound_->SetValue(store.GetInt(L"/notifications/chat-sound", 1) == 1);
    chatSoundInCall_->SetValue(store.GetInt(L"/notifications/chat-sound-while-in-call", 1) == 1);
    chatVisual_->SetValue(store.GetInt(L"/notifications/chat-visual", 1) == 1);
    remoteSound_->SetValue(store.GetBool(L"/notifications/remote-calls-sound", false));
    remoteSoundInCall_->SetValue(
        store.GetBool(L"/notifications/remote-calls-sound-while-in-call", false));
    remoteVisual_->SetValue(store.GetBool(L"/notifications/remote-calls-visual", false));
    // At start-up the dependent box is enabled or disabled but keeps its stored tick, unlike in
    // the change handlers, which overwrite it.
    chatSoundInCall_->Enable(chatSound_->GetValue());
    remoteSoundInCall_->Enable(remoteSound_->GetValue());
    chatSound_->Bind(wxEVT_CHECKBOX, &GeneralSettings::OnChatSoundChanged, this);
    remoteSound_->Bind(wxEVT_CHECKBOX, &GeneralSettings::OnRemoteCallsSoundChanged, this);
    column->Add(grid, 0, wxALL, 5);
}

void GeneralSettings::OnAutoAnswerChanged(wxCommandEvent&) {
    // The tick is cleared whichever way auto-answer changes. Switching auto-answer on and off
    // again leaves the box enabled but unticked, and the user has to tick it anew.
    answerWithEnter_->SetValue(false);
    answerWithEnter_->Enable(!autoAnswer_->GetValue());
}

void GeneralSettings::OnChatSoundChanged(wxCommandEvent&) {
    // The dependent box copies the new state: ticking "Sound" also ticks "Sound while in call",
    // which the user may then untick, and unticking it clears and disables the other.
    chatSoundInCall_->SetValue(chatSound_->GetValue());
    chatSoundInCall_->Enable(chatSound_->GetValue());
}

void GeneralSettings::OnRemoteCallsSoundChanged(wxCommandEvent&) {
    // Works as for chat sounds, so an earlier choice in the dependent box is lost when the main
    // one is toggled.
    remoteSoundInCall_->SetValue(remoteSound_->GetValue());
    remoteSoundInCall_->Enable(remoteSound_->GetValue());
}

void GeneralSettings::OnKeyboardClicked(wxCommandEvent&) {
    if (services_.editKeyboardBindings) services_.editKeyboardBindings(this);
}

// Reads the boxes as they are now and changes nothing. Disabled boxes are reported too, with the
// tick they show. The auto-start pair is inverted to match how the constructor reads it: a ticked
// box gives "0".
SettingsPairs GeneralSettings::CollectSettings() const {
    return {
        {L"/general/auto-answer", Flag(autoAnswer_)},
        {L"/general/disabled-autostart", autoStart_->GetValue() ? L"0" : L"1"},
        {L"/general/popup-incoming-call", Flag(popup_)},
        {L"/general/answer-with-enter", Flag(answerWithEnter_)},
        {L"/general/compact-contact-list", Flag(compact_)},
        {L"/notifications/chat-sound", Flag(chatSound_)},
        {L"/notifications/chat-sound-while-in-call", Flag(chatSoundInCall_)},
        {L"/notifications/chat-visual", Flag(chatVisual_)},
        {L"/notifications/remote-calls-sound", Flag(remoteSound_)},
        {L"/notifications/remote-calls-sound-while-in-call", Flag(remoteSoundInCall_)},
        {L"/notifications/remote-calls-visual", Flag(remoteVisual_)},
    };
}

}  // namespace gui
